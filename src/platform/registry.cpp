/*
 * Implements the Win32 registry calls on top of a transactional key store. A handle stands for a
 * store, a key id, the stored root above that key and the access granted at opening. Calls on a
 * key run through OnKey, which resolves the handle, checks rights, locks the store and opens a
 * transaction; the call's body then does its work and commits. HKEY_LOCAL_MACHINE, HKEY_USERS and
 * HKEY_DYN_DATA are stored, while the other usable roots are views onto paths below the first two.
 * RegistryBatch joins several calls into one transaction by holding the store's mutex until it
 * ends.
 */
#include "platform/registry.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/faults.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/registry_store.h"

namespace platform {

namespace {

using regstore::KeyId;
using regstore::Store;
using regstore::StoreError;

// A counter rather than a flag, so that RegistryAsSystem scopes can nest; per thread, so one
// thread's exemption does not reach the others.
thread_local int as_system_depth = 0;
// Text of this thread's latest store failure. Successful calls and plain codes such as
// ERROR_FILE_NOT_FOUND leave the old text in place.
thread_local std::string last_detail;
// Stores of this thread's open batches, innermost last. While an entry is here, this thread holds
// that store's mutex.
thread_local std::vector<std::shared_ptr<Store>> batch_stores;

// Standard and generic rights as winnt.h numbers them.
constexpr REGSAM kDelete = 0x00010000u;
constexpr REGSAM kWriteDac = 0x00040000u;
constexpr REGSAM kWriteOwner = 0x00080000u;
constexpr REGSAM kGenericRead = 0x80000000u;
constexpr REGSAM kGenericWrite = 0x40000000u;
constexpr REGSAM kGenericExecute = 0x20000000u;
constexpr REGSAM kGenericAll = 0x10000000u;
// Holds specific rights without the generic bits, so a request must pass through MapGeneric before
// it is tested against this mask.
constexpr REGSAM kWriteRights =
    KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | kDelete | kWriteDac | kWriteOwner;

// What an open handle refers to.
struct OpenKey {
  // Shared ownership: the store stays open at least as long as a handle refers to it.
  std::shared_ptr<Store> store;
  KeyId id = 0;
  // The root the key is really stored under, e.g. HKEY_LOCAL_MACHINE for a key opened through
  // HKEY_CLASSES_ROOT. WriteDenied needs it and so does not have to walk up the parents.
  KeyId stored_root = 0;
  REGSAM access = 0;
};

// The mutex guards both the map and the counter. Numbers start at 0x1000 and go up by 4 (0x1000,
// 0x1004, 0x1008); closing a handle does not free its number for the next key, so a stale handle
// is reported as invalid.
struct HandleTable {
  std::mutex mutex;
  std::map<HKEY, OpenKey> keys;
  HKEY next = 0x1000;
};

// The table is not destroyed at exit, so static objects can still close their keys in their
// destructors.
HandleTable& Handles() {
  static HandleTable* table = new HandleTable;
  return *table;
}

// Runs with the store's mutex held when called from an OnKey body, so the lock order is store
// first, then table. Code holding the table's mutex must not lock a store.
HKEY AddKeyHandle(OpenKey key) {
  auto& table = Handles();
  std::lock_guard<std::mutex> lock(table.mutex);
  HKEY h = table.next;
  table.next += 4;
  table.keys.emplace(h, std::move(key));
  return h;
}

// Relies on the predefined handles being numbered without gaps from HKEY_CLASSES_ROOT to
// HKEY_DYN_DATA.
bool IsPredefined(HKEY key) { return key >= HKEY_CLASSES_ROOT && key <= HKEY_DYN_DATA; }

// Changes ASCII letters alone, whatever the locale; bytes from 0x80 up stay as they are.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Rights matter on NT outside a RegistryAsSystem scope. On the 95 family each handle passes every
// check.
bool ChecksOn() { return as_system_depth == 0 && CurrentMachine().IsNT(); }

bool UserIsAdmin() {
  // "Yes" or "TRUE" count as well, since the text is lowered first; any text other than these
  // three words means no administrator.
  std::string v = Lower(CurrentMachine().Setting("Machine", "Admin", "yes"));
  return v == "yes" || v == "1" || v == "true";
}

// Windows refuses a non-administrator every change under HKEY_LOCAL_MACHINE.
bool WriteDenied(KeyId stored_root) {
  return ChecksOn() && stored_root == regstore::kHklm && !UserIsAdmin();
}

// Replaces the generic bits with the specific rights they stand for: kGenericRead | KEY_SET_VALUE
// becomes KEY_READ | KEY_SET_VALUE. Granted compares specific bits, so a generic bit left in would
// satisfy nothing.
REGSAM MapGeneric(REGSAM sam) {
  if (sam & kGenericRead) sam |= KEY_READ;
  if (sam & kGenericWrite) sam |= KEY_WRITE;
  if (sam & kGenericExecute) sam |= KEY_EXECUTE;
  if (sam & kGenericAll) sam |= KEY_ALL_ACCESS;
  return sam & ~(kGenericRead | kGenericWrite | kGenericExecute | kGenericAll);
}

// The access a new handle gets, or nullopt when the request is refused.
std::optional<REGSAM> GrantAccess(KeyId stored_root, REGSAM sam) {
  bool deny_writes = WriteDenied(stored_root);
  // MAXIMUM_ALLOWED is not refused: a non-administrator under HKEY_LOCAL_MACHINE gets full access
  // less the write rights, so the opening succeeds and a later change fails.
  if (sam & MAXIMUM_ALLOWED) return deny_writes ? KEY_ALL_ACCESS & ~kWriteRights : KEY_ALL_ACCESS;
  sam = MapGeneric(sam);
  // An explicit request is all or nothing; one write right too many refuses the whole of it.
  if (deny_writes && (sam & kWriteRights)) return std::nullopt;
  return sam;
}

// All the needed bits must be present; a call that needs 0 passes with any handle.
bool Granted(const OpenKey& key, REGSAM needed) {
  return !ChecksOn() || (key.access & needed) == needed;
}

// The result is the name of the key below HKEY_USERS that HKEY_CURRENT_USER shows, so another user
// setting switches that view to another subtree.
std::string CurrentUserName() {
  std::string user = CurrentMachine().Setting("Machine", "User", "User");
  return user.empty() ? ".DEFAULT" : user;
}

// The stored path behind a view root.
struct ViewPath {
  KeyId stored_root;
  std::vector<std::string> components;
};

// Returns nullopt for roots that are stored themselves. Resolve and IsStructural dereference the
// result unchecked, so a further view root needs its case here before they may ask for it.
std::optional<ViewPath> ViewOf(HKEY root) {
  switch (root) {
    case HKEY_CLASSES_ROOT:
      return ViewPath{regstore::kHklm, {"Software", "Classes"}};
    case HKEY_CURRENT_CONFIG:
      return ViewPath{regstore::kHklm,
                      {"System", "CurrentControlSet", "Hardware Profiles", "Current"}};
    case HKEY_CURRENT_USER:
      return ViewPath{regstore::kHku, {CurrentUserName()}};
    default:
      return std::nullopt;
  }
}

// Ids of the keys along a view's path (the view root last), as far as they exist.
std::vector<KeyId> FindViewPath(Store& store, const ViewPath& view) {
  // The stored root comes first, so a complete path gives one id more than it has components:
  // HKEY_CLASSES_ROOT with Software and Classes gives 3.
  std::vector<KeyId> ids{view.stored_root};
  KeyId id = view.stored_root;
  for (auto& name : view.components) {
    auto child = store.FindChild(id, name);
    if (!child) break;
    id = child->id;
    ids.push_back(id);
  }
  return ids;
}

// A view root always exists, as on Windows; it is made on first use.
KeyId EnsureView(Store& store, const ViewPath& view) {
  {
    // Tries with a reading transaction first, as the view mostly exists already. The inner block
    // ends it before the writing one begins.
    Store::Txn txn(store, false);
    auto ids = FindViewPath(store, view);
    if (ids.size() == view.components.size() + 1) return ids.back();
  }
  Store::Txn txn(store, true);
  KeyId id = view.stored_root;
  for (auto& name : view.components) {
    auto child = store.FindChild(id, name);
    // Keys that exist are kept and the missing rest is made: with Software present, just Classes
    // is added. They are not volatile, so DeleteVolatileRegistryKeys leaves the view in place.
    id = child ? child->id : store.CreateChild(id, name, "", false);
  }
  txn.Commit();
  return id;
}

// Is `id` a stored root, a view root or a key on the way to one? Those cannot
// be deleted.
bool IsStructural(Store& store, KeyId id) {
  if (id == regstore::kHklm || id == regstore::kHku || id == regstore::kHkdd) return true;
  // Four is the length of the longest view path, that of HKEY_CURRENT_CONFIG. A longer view path
  // would need a higher limit here.
  if (store.Depth(id, 4) > 4) return false;  // below every view root
  for (HKEY view : {HKEY_CLASSES_ROOT, HKEY_CURRENT_CONFIG, HKEY_CURRENT_USER}) {
    // The ids include the keys along the way, so HKEY_LOCAL_MACHINE\Software and
    // \System\CurrentControlSet are protected as well as the view roots themselves.
    auto ids = FindViewPath(store, *ViewOf(view));
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) return true;
  }
  return false;
}

// The key behind a handle, predefined or open. The store's mutex is not held.
LONG Resolve(HKEY hKey, OpenKey* out) {
  if (IsPredefined(hKey)) {
    if (hKey == HKEY_PERFORMANCE_DATA) return ERROR_INVALID_HANDLE;
    if (hKey == HKEY_DYN_DATA && CurrentMachine().IsNT()) return ERROR_INVALID_HANDLE;
    out->store = Store::Current();
    // Predefined handles carry every right, so a change through one is stopped by WriteDenied and
    // not by Granted.
    out->access = KEY_ALL_ACCESS;
    if (hKey == HKEY_LOCAL_MACHINE) {
      out->id = out->stored_root = regstore::kHklm;
    } else if (hKey == HKEY_USERS) {
      out->id = out->stored_root = regstore::kHku;
    } else if (hKey == HKEY_DYN_DATA) {
      out->id = out->stored_root = regstore::kHkdd;
    } else {
      auto view = *ViewOf(hKey);
      // EnsureView runs its own transactions and needs the mutex for both; they are finished
      // before OnKey begins the call's transaction.
      std::lock_guard<std::recursive_mutex> lock(out->store->mutex());
      out->id = EnsureView(*out->store, view);
      out->stored_root = view.stored_root;
    }
    return ERROR_SUCCESS;
  }
  auto& table = Handles();
  // The entry is copied out under the lock. If another thread closes the handle afterwards, this
  // call still has its own reference to the store.
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.keys.find(hKey);
  if (it == table.keys.end()) return ERROR_INVALID_HANDLE;
  *out = it->second;
  return ERROR_SUCCESS;
}

// REQUIRES: a Txn open. A handle's key may have been deleted since it opened.
LONG CheckAlive(Store& store, const OpenKey& key) {
  return store.Key(key.id) ? ERROR_SUCCESS : ERROR_KEY_DELETED;
}

// Walks `parts` down from the key in `*id`; ERROR_FILE_NOT_FOUND when one is missing.
LONG FindSubKey(Store& store, const std::vector<std::string>& parts, KeyId* id) {
  // With no parts `*id` stays the starting key. On failure it holds the deepest key found, so
  // callers pass a copy.
  for (const auto& part : parts) {
    auto child = store.FindChild(*id, part);
    if (!child) return ERROR_FILE_NOT_FOUND;
    *id = child->id;
  }
  return ERROR_SUCCESS;
}

// Splits a subkey path. Null or empty: no components (the key itself).
LONG SplitPath(const char* sub_key, std::vector<std::string>* parts) {
  parts->clear();
  if (!sub_key || !*sub_key) return ERROR_SUCCESS;
  std::string path(sub_key);
  if (path.front() == '\\') return ERROR_BAD_PATHNAME;
  // One trailing backslash is forgiven: "Software\App\" gives Software and App. A doubled one,
  // inside or at the end, leaves an empty part and is refused below. The path cannot become empty
  // here, because a lone backslash was refused above.
  if (path.back() == '\\') path.pop_back();
  size_t start = 0;
  while (true) {
    size_t end = path.find('\\', start);
    std::string part = path.substr(start, end == std::string::npos ? end : end - start);
    if (part.empty()) return ERROR_BAD_PATHNAME;
    parts->push_back(std::move(part));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// Runs one call: SQLite failures become the registry error codes.
template <class F>
LONG Guard(F&& body) {
  try {
    return body();
  } catch (const StoreError& e) {
    last_detail = e.detail;
    return e.code;
  } catch (const std::bad_alloc&) {
    return ERROR_NOT_ENOUGH_MEMORY;
  } catch (const std::exception& e) {
    // Other exceptions become a code too, since callers of these functions look for a LONG and not
    // for an exception.
    last_detail = e.what();
    return ERROR_BADDB;
  }
}

// What a call on a key asks before its own work.
struct KeyCall {
  bool write = false;        // the call's transaction writes
  bool admin_only = false;   // a change: refused to a non-administrator under HKLM
  REGSAM needed = 0;         // rights the handle must carry
  bool has_sub_key = false;  // `sub_key` is split into `KeyContext::parts`
  // May be null; SplitPath then gives no parts and the call works on the handle's own key.
  const char* sub_key = nullptr;
};

// What the opening steps found; valid inside the body only.
struct KeyContext {
  Store& store;
  const OpenKey& key;                     // the handle's key, alive
  const std::vector<std::string>& parts;  // the subkey path, when the call has one
  Store::Txn& txn;                        // the body commits it when it succeeds
};

// The opening steps every registry call on a key shares: SQLite failures
// turned into codes, the handle resolved, the subkey path split, the rights
// checked, the store locked, the call's transaction begun and the key found
// still alive. Then `body(KeyContext&)` does the call's own work.
template <class F>
LONG OnKey(HKEY hKey, const KeyCall& call, F&& body) {
  return Guard([&]() -> LONG {
    OpenKey key;
    // Must come before the store is locked: it takes the table's mutex and may create a view root
    // in a transaction of its own.
    if (LONG rc = Resolve(hKey, &key)) return rc;
    std::vector<std::string> parts;
    if (call.has_sub_key)
      if (LONG rc = SplitPath(call.sub_key, &parts)) return rc;
    // Tested apart from the handle's rights, because predefined handles carry all of them.
    if (call.admin_only && WriteDenied(key.stored_root)) return ERROR_ACCESS_DENIED;
    if (!Granted(key, call.needed)) return ERROR_ACCESS_DENIED;
    Store& store = *key.store;
    // Declared before the transaction so that, destroyed in reverse order, the transaction ends
    // while the store is still locked. The mutex is recursive, which lets a thread inside a
    // RegistryBatch make these calls.
    std::lock_guard<std::recursive_mutex> lock(store.mutex());
    Store::Txn txn(store, call.write);
    if (LONG rc = CheckAlive(store, key)) return rc;
    KeyContext context{store, key, parts, txn};
    return body(context);
  });
}

// Copies a name into a character buffer of *cch characters (NUL included).
// Too small: as much as fits, and false.
bool CopyName(const std::string& name, char* buffer, DWORD* cch) {
  // On entry `*cch` counts the NUL, on success it does not: "Software" needs 9 and gives back 8.
  // With 5 the buffer gets "Soft" and its NUL, and `*cch` stays 5.
  if (*cch < name.size() + 1) {
    // With 0 there is no room even for the NUL, and `*cch - 1` would wrap round to a huge length.
    if (*cch > 0) {
      std::memcpy(buffer, name.data(), *cch - 1);
      buffer[*cch - 1] = '\0';
    }
    return false;
  }
  std::memcpy(buffer, name.data(), name.size());
  buffer[name.size()] = '\0';
  *cch = static_cast<DWORD>(name.size());
  return true;
}

// Stores value data following RegQueryValueExA's buffer rules.
LONG CopyData(const std::string& data, BYTE* buffer, DWORD* cb) {
  if (!cb) return buffer ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  DWORD size = static_cast<DWORD>(data.size());
  // Without a buffer this is a question for the size and succeeds. With one too small, say 4 bytes
  // for 10, nothing is copied, `*cb` becomes 10 and the caller can try again.
  if (buffer) {
    if (*cb < size) {
      *cb = size;
      return ERROR_MORE_DATA;
    }
    if (size) std::memcpy(buffer, data.data(), size);
  }
  *cb = size;
  return ERROR_SUCCESS;
}

// Splits the 64-bit time into halves without converting units, so `t` must already count as
// FILETIME does. 0x100000002 gives high 1 and low 2.
void ToFiletime(std::int64_t t, FILETIME* ft) {
  ft->dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(t) & 0xffffffffu);
  ft->dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(t) >> 32);
}

}  // namespace

// Walks the path, opening the keys that exist and making the others, all in one transaction: if a
// later part fails, the keys made before it are not committed. An empty path opens the key itself
// again.
LONG RegCreateKeyExA(HKEY hKey, const char* lpSubKey, DWORD, const char* lpClass, DWORD dwOptions,
                     REGSAM samDesired, const void*, HKEY* phkResult, DWORD* lpdwDisposition) {
  if (FaultInjected(FaultOp::RegistryWrite)) return static_cast<LONG>(GetLastError());
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  // Neither `needed` nor `admin_only` is set, because the same call also opens existing keys,
  // which a non-administrator may do. The loop checks the right to write when a key has to be
  // made.
  KeyCall call{.write = true, .has_sub_key = true, .sub_key = lpSubKey};
  return OnKey(hKey, call, [&](KeyContext& c) -> LONG {
    const OpenKey& parent = c.key;
    Store& store = c.store;
    const auto& parts = c.parts;
    const bool want_volatile = (dwOptions & REG_OPTION_VOLATILE) != 0;
    // Settled before anything is made, so a refused request leaves no new key behind.
    auto access = GrantAccess(parent.stored_root, samDesired);
    if (!access) return ERROR_ACCESS_DENIED;
    // No key can lie deeper than the limit, so a longer path needs no look-up.
    if (parts.size() > static_cast<size_t>(kMaxKeyDepth)) return ERROR_INVALID_PARAMETER;
    KeyId id = parent.id;
    bool parent_volatile = store.Key(id)->is_volatile;
    bool created = false;
    int depth = -1;  // of `id`, counted once the first key is to be made
    for (size_t i = 0; i < parts.size(); ++i) {
      if (auto child = store.FindChild(id, parts[i])) {
        id = child->id;
        parent_volatile = child->is_volatile;
        continue;
      }
      if (depth < 0) depth = store.Depth(id, kMaxKeyDepth);
      if (depth + 1 > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
      ++depth;
      // Windows checks the parent key's security here, not the rights of the
      // handle it was reached through, so only the administrator rule applies.
      if (WriteDenied(parent.stored_root)) return ERROR_ACCESS_DENIED;
      // Volatile keys are removed by DeleteVolatileRegistryKeys; a lasting key below one would
      // lose its parent.
      if (parent_volatile && !want_volatile) return ERROR_CHILD_MUST_BE_VOLATILE;
      bool last = i + 1 == parts.size();
      // The class goes to the last key alone, while volatility applies to each key made on the
      // way.
      id = store.CreateChild(id, parts[i], last && lpClass ? lpClass : "", want_volatile);
      parent_volatile = want_volatile;
      created = true;
    }
    // Commits before the handle is added, so a failed commit leaves no handle in the table.
    c.txn.Commit();
    *phkResult = AddKeyHandle({parent.store, id, parent.stored_root, *access});
    if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
  });
}

LONG RegOpenKeyExA(HKEY hKey, const char* lpSubKey, DWORD, REGSAM samDesired, HKEY* phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  KeyCall call{.has_sub_key = true, .sub_key = lpSubKey};
  return OnKey(hKey, call, [&](KeyContext& c) -> LONG {
    const OpenKey& parent = c.key;
    KeyId id = parent.id;
    if (LONG rc = FindSubKey(c.store, c.parts, &id)) return rc;
    c.txn.Commit();
    // The new rights follow from the request and the root. What the parent handle was opened with
    // does not limit them.
    auto access = GrantAccess(parent.stored_root, samDesired);
    if (!access) return ERROR_ACCESS_DENIED;
    *phkResult = AddKeyHandle({parent.store, id, parent.stored_root, *access});
    return ERROR_SUCCESS;
  });
}

// Asks for MAXIMUM_ALLOWED, so a non-administrator can still open an existing key under
// HKEY_LOCAL_MACHINE, with reading rights, and is not refused outright.
LONG RegCreateKeyA(HKEY hKey, const char* lpSubKey, HKEY* phkResult) {
  return RegCreateKeyExA(hKey, lpSubKey, 0, nullptr, REG_OPTION_NON_VOLATILE, MAXIMUM_ALLOWED,
                         nullptr, phkResult, nullptr);
}

LONG RegOpenKeyA(HKEY hKey, const char* lpSubKey, HKEY* phkResult) {
  return RegOpenKeyExA(hKey, lpSubKey, 0, MAXIMUM_ALLOWED, phkResult);
}

LONG RegCloseKey(HKEY hKey) {
  // Predefined handles have no entry in the table, so there is nothing to release and they stay
  // usable.
  if (IsPredefined(hKey)) return ERROR_SUCCESS;
  OpenKey released;  // the store may close with it: outside the table's lock
  auto& table = Handles();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.keys.find(hKey);
  if (it == table.keys.end()) return ERROR_INVALID_HANDLE;
  released = std::move(it->second);
  table.keys.erase(it);
  return ERROR_SUCCESS;
}

LONG RegQueryValueExA(HKEY hKey, const char* lpValueName, DWORD*, DWORD* lpType, BYTE* lpData,
                      DWORD* lpcbData) {
  // Checked at the start; CopyData would notice it too, but after the look-up and after `*lpType`
  // had been written.
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  return OnKey(hKey, {.needed = KEY_QUERY_VALUE}, [&](KeyContext& c) -> LONG {
    std::string name = lpValueName ? lpValueName : "";
    auto value = c.store.Value(c.key.id, name);
    c.txn.Commit();
    if (!value) {
      // The 95 family answers the unset default value as an empty string.
      if (!name.empty() || CurrentMachine().IsNT()) return ERROR_FILE_NOT_FOUND;
      // One NUL byte, so the size reported is 1. The answer is not stored, and RegEnumValueA does
      // not list it.
      value = regstore::ValueRow{"", REG_SZ, std::string(1, '\0')};
    }
    // Set before the data is copied, so the caller learns the type even along with
    // ERROR_MORE_DATA.
    if (lpType) *lpType = value->type;
    return CopyData(value->data, lpData, lpcbData);
  });
}

LONG RegSetValueExA(HKEY hKey, const char* lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
  if (FaultInjected(FaultOp::RegistryWrite)) return static_cast<LONG>(GetLastError());
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  KeyCall call{.write = true, .admin_only = true, .needed = KEY_SET_VALUE};
  return OnKey(hKey, call, [&](KeyContext& c) -> LONG {
    // The length comes from `cbData`, so NUL bytes inside the data are kept and no terminator is
    // added. Null data with size 0 stores an empty value.
    std::string_view data(reinterpret_cast<const char*>(lpData), lpData ? cbData : 0);
    c.store.SetValue(c.key.id, lpValueName ? lpValueName : "", dwType, data);
    c.txn.Commit();
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValueA(HKEY hKey, const char* lpValueName) {
  if (FaultInjected(FaultOp::RegistryWrite)) return static_cast<LONG>(GetLastError());
  KeyCall call{.write = true, .admin_only = true, .needed = KEY_SET_VALUE};
  return OnKey(hKey, call, [&](KeyContext& c) -> LONG {
    // Null and "" both name the default value. Returning here leaves the transaction uncommitted.
    if (!c.store.DeleteValue(c.key.id, lpValueName ? lpValueName : "")) return ERROR_FILE_NOT_FOUND;
    c.txn.Commit();
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteKeyA(HKEY hKey, const char* lpSubKey) {
  if (FaultInjected(FaultOp::RegistryWrite)) return static_cast<LONG>(GetLastError());
  // Null is refused, but "" passes and means the handle's own key.
  if (!lpSubKey) return ERROR_INVALID_PARAMETER;
  KeyCall call{.write = true, .has_sub_key = true, .sub_key = lpSubKey};
  return OnKey(hKey, call, [&](KeyContext& c) -> LONG {
    Store& store = c.store;
    KeyId id = c.key.id;
    // Looked up before the rights are checked, so a missing key gives ERROR_FILE_NOT_FOUND to a
    // non-administrator too.
    if (LONG rc = FindSubKey(store, c.parts, &id)) return rc;
    if (IsStructural(store, id) || WriteDenied(c.key.stored_root)) return ERROR_ACCESS_DENIED;
    // NT removes only a key without subkeys; the 95 family takes the subtree.
    if (CurrentMachine().IsNT() && store.HasChildren(id)) return ERROR_ACCESS_DENIED;
    // Handles still open on the removed keys stay in the table; calls through them get
    // ERROR_KEY_DELETED from CheckAlive.
    store.DeleteTree(id);
    c.txn.Commit();
    return ERROR_SUCCESS;
  });
}

LONG RegEnumKeyExA(HKEY hKey, DWORD dwIndex, char* lpName, DWORD* lpcchName, DWORD*, char* lpClass,
                   DWORD* lpcchClass, FILETIME* lpftLastWriteTime) {
  if (!lpName || !lpcchName) return ERROR_INVALID_PARAMETER;
  return OnKey(hKey, {.needed = KEY_ENUMERATE_SUB_KEYS}, [&](KeyContext& c) -> LONG {
    // The position is looked up afresh on each call and no cursor is kept, so keys made or deleted
    // between calls can shift the numbering.
    auto child = c.store.ChildAt(c.key.id, dwIndex);
    c.txn.Commit();
    if (!child) return ERROR_NO_MORE_ITEMS;
    // Both sizes are checked before either copy, so ERROR_MORE_DATA leaves the name and class
    // buffers untouched.
    if (*lpcchName < child->name.size() + 1) return ERROR_MORE_DATA;
    if (lpClass && lpcchClass && *lpcchClass < child->cls.size() + 1) return ERROR_MORE_DATA;
    CopyName(child->name, lpName, lpcchName);
    if (lpClass && lpcchClass) CopyName(child->cls, lpClass, lpcchClass);
    if (lpftLastWriteTime) ToFiletime(child->mtime, lpftLastWriteTime);
    return ERROR_SUCCESS;
  });
}

// The size is passed by value, so the caller does not get the name's length back.
LONG RegEnumKeyA(HKEY hKey, DWORD dwIndex, char* lpName, DWORD cchName) {
  return RegEnumKeyExA(hKey, dwIndex, lpName, &cchName, nullptr, nullptr, nullptr, nullptr);
}

LONG RegEnumValueA(HKEY hKey, DWORD dwIndex, char* lpValueName, DWORD* lpcchValueName, DWORD*,
                   DWORD* lpType, BYTE* lpData, DWORD* lpcbData) {
  if (!lpValueName || !lpcchValueName) return ERROR_INVALID_PARAMETER;
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  return OnKey(hKey, {.needed = KEY_QUERY_VALUE}, [&](KeyContext& c) -> LONG {
    auto value = c.store.ValueAt(c.key.id, dwIndex);
    c.txn.Commit();
    if (!value) return ERROR_NO_MORE_ITEMS;
    // Too small a buffer gets the shortened name, but neither type nor data. On success the count
    // drops the NUL ("Count" needs 6, gives 5), so a caller retrying for larger data must set it
    // again.
    if (!CopyName(value->name, lpValueName, lpcchValueName)) return ERROR_MORE_DATA;
    if (lpType) *lpType = value->type;
    return CopyData(value->data, lpData, lpcbData);
  });
}

LONG RegQueryInfoKeyA(HKEY hKey, char* lpClass, DWORD* lpcchClass, DWORD*, DWORD* lpcSubKeys,
                      DWORD* lpcbMaxSubKeyLen, DWORD* lpcbMaxClassLen, DWORD* lpcValues,
                      DWORD* lpcbMaxValueNameLen, DWORD* lpcbMaxValueLen,
                      DWORD* lpcbSecurityDescriptor, FILETIME* lpftLastWriteTime) {
  return OnKey(hKey, {.needed = KEY_QUERY_VALUE}, [&](KeyContext& c) -> LONG {
    auto row = *c.store.Key(c.key.id);
    auto counts = c.store.Counts(c.key.id);
    c.txn.Commit();
    // A class buffer that is too small ends the call before any of the counts is written.
    if (lpClass && lpcchClass && !CopyName(row.cls, lpClass, lpcchClass)) return ERROR_MORE_DATA;
    // Without a buffer the class length is given, not counting the NUL.
    if (!lpClass && lpcchClass) *lpcchClass = static_cast<DWORD>(row.cls.size());
    if (lpcSubKeys) *lpcSubKeys = counts.subkeys;
    if (lpcbMaxSubKeyLen) *lpcbMaxSubKeyLen = counts.max_subkey_len;
    if (lpcbMaxClassLen) *lpcbMaxClassLen = counts.max_class_len;
    if (lpcValues) *lpcValues = counts.values;
    if (lpcbMaxValueNameLen) *lpcbMaxValueNameLen = counts.max_value_name_len;
    if (lpcbMaxValueLen) *lpcbMaxValueLen = counts.max_value_len;
    if (lpcbSecurityDescriptor) *lpcbSecurityDescriptor = 0;
    if (lpftLastWriteTime) ToFiletime(row.mtime, lpftLastWriteTime);
    return ERROR_SUCCESS;
  });
}

// Writes nothing itself, as changes are committed by their own call or batch. It still reports a
// bad handle or a deleted key.
LONG RegFlushKey(HKEY hKey) {
  return OnKey(hKey, {}, [&](KeyContext& c) -> LONG {
    c.txn.Commit();
    return ERROR_SUCCESS;
  });
}

namespace {
struct RootName {
  HKEY key;
  const char* full;
  const char* abbreviation;
};
// Serves both directions: RootKeyName gives the full name, RootKeyFromName accepts either. Entries
// must be in capitals, because the name looked for is put in capitals before comparing.
constexpr RootName kRootNames[] = {
    {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT", "HKCR"},
    {HKEY_CURRENT_USER, "HKEY_CURRENT_USER", "HKCU"},
    {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE", "HKLM"},
    {HKEY_USERS, "HKEY_USERS", "HKU"},
    {HKEY_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA", "HKPD"},
    {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG", "HKCC"},
    {HKEY_DYN_DATA, "HKEY_DYN_DATA", "HKDD"},
};
}  // namespace

std::string RootKeyName(HKEY key) {
  for (auto& r : kRootNames)
    if (r.key == key) return r.full;
  return "";
}

// The whole name must match, so a caller cuts "HKLM\Software" at the backslash first. When nothing
// matches, `*key` is left alone.
bool RootKeyFromName(const std::string& name, HKEY* key) {
  std::string upper = regstore::Upper(name);
  for (auto& r : kRootNames)
    if (upper == r.full || upper == r.abbreviation) {
      *key = r.key;
      return true;
    }
  return false;
}

RegistryAsSystem::RegistryAsSystem() { ++as_system_depth; }
RegistryAsSystem::~RegistryAsSystem() { --as_system_depth; }

// Locks the store by hand and keeps it locked after returning, so other threads' calls on this
// store wait until the batch ends. The batch must end on the thread that began it, as that thread
// owns the mutex and the list entry.
RegistryBatch::RegistryBatch() {
  std::shared_ptr<Store> store;
  try {
    store = Store::Current();
    store->mutex().lock();
    try {
      store->BeginBatch();
    } catch (...) {
      // No destructor runs for an object whose constructor throws, so the mutex has to be released
      // here.
      store->mutex().unlock();
      throw;
    }
  } catch (const StoreError& e) {
    last_detail = e.detail;
    throw std::runtime_error("cannot begin a registry transaction: " + e.detail);
  }
  batch_stores.push_back(std::move(store));
  open_ = true;
}

void RegistryBatch::Commit() {
  if (!open_) return;
  // Cleared first, so that after a failed commit the destructor does not roll back and unlock a
  // second time.
  open_ = false;
  // Takes the innermost entry, so nested batches must end in the reverse order of their beginning.
  // The local reference keeps the store alive until its mutex is unlocked.
  auto store = std::move(batch_stores.back());
  batch_stores.pop_back();
  try {
    store->CommitBatch();
  } catch (const StoreError& e) {
    store->mutex().unlock();
    last_detail = e.detail;
    throw std::runtime_error("cannot commit the registry changes: " + e.detail);
  }
  store->mutex().unlock();
}

// A batch left without Commit, for example through an exception, is undone as a whole.
RegistryBatch::~RegistryBatch() {
  if (!open_) return;
  auto store = std::move(batch_stores.back());
  batch_stores.pop_back();
  store->RollbackBatch();
  store->mutex().unlock();
}

// Works on the whole current store without a handle, so no access rights are checked here.
LONG DeleteVolatileRegistryKeys() {
  return Guard([&]() -> LONG {
    auto store = Store::Current();
    std::lock_guard<std::recursive_mutex> lock(store->mutex());
    Store::Txn txn(*store, true);
    store->DeleteVolatile();
    txn.Commit();
    return ERROR_SUCCESS;
  });
}

LONG CheckRegistry() {
  return Guard([&]() -> LONG {
    auto store = Store::Current();
    std::lock_guard<std::recursive_mutex> lock(store->mutex());
    Store::Txn txn(*store, false);
    // Looks at the three stored roots alone: each must exist and have parent 0. Keys and values
    // below them are not examined.
    for (KeyId root : {regstore::kHklm, regstore::kHku, regstore::kHkdd}) {
      auto row = store->Key(root);
      if (!row || row->parent != 0) {
        last_detail = RegistryFileName() + ": the stored root keys are missing";
        return ERROR_BADDB;
      }
    }
    txn.Commit();
    return ERROR_SUCCESS;
  });
}

std::string RegistryFileName() { return (CurrentMachine().root() / "registry.db").string(); }

// Belongs to the calling thread and is worth reading just after a failed call, as later successes
// do not clear it.
std::string RegistryErrorDetail() { return last_detail; }

}  // namespace platform

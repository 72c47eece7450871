/*
 * Keeps the DDE client instances in one table, where each owns its strings, conversations and data
 * handles, so that erasing an instance frees them together. Handles are the addresses of heap
 * objects, and a call looks one up in the tables before dereferencing it. The usual path is
 * DdeInitializeA, string handles for service and topic, DdeConnect, transactions on the
 * conversation, then release. Public calls hold dde_mutex while they use the tables, also during
 * the Program Manager's work, and the helpers expect it to be held.
 */
#include "platform/dde.h"

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/names.h"
#include "platform/progman.h"

namespace platform {

struct DdeStringHandle {
  DWORD instance;
  std::string text;
};
struct DdeConversation {
  DWORD instance;
  // Each conversation has its own ProgramManager object, which lives until disconnect or until the
  // instance is erased.
  ProgramManager server;
};
struct DdeDataHandle {
  DWORD instance;
  std::string bytes;
};

namespace {

struct Instance {
  PFNCALLBACK callback = nullptr;
  // Set by failures and cleared by DdeGetLastError; a call that succeeds leaves an earlier error
  // in place.
  UINT last_error = DMLERR_NO_ERROR;
  // The unique_ptr keeps each object at a fixed address while the map changes, which lets that
  // address serve as both key and handle.
  std::map<HSZ, std::unique_ptr<DdeStringHandle>> strings;
  std::map<HCONV, std::unique_ptr<DdeConversation>> conversations;
  std::map<HDDEDATA, std::unique_ptr<DdeDataHandle>> data;
};

std::mutex dde_mutex;
std::map<DWORD, Instance> instances;
DWORD next_instance = 1;
// The handle an execute transaction answers with: "TRUE", as Windows gives.
HDDEDATA const kExecuted = reinterpret_cast<HDDEDATA>(1);

Instance* Find(DWORD id) {
  auto it = instances.find(id);
  return it == instances.end() ? nullptr : &it->second;
}

// Sets the instance's error and returns `result`.
template <class T>
T Fail(Instance& inst, UINT error, T result) {
  inst.last_error = error;
  return result;
}

// A conversation handle comes without an instance identifier, so the instances are searched in
// turn. `owner` is written only on a match; callers test the result before using it.
DdeConversation* FindConversation(HCONV conv, Instance** owner) {
  for (auto& [id, inst] : instances)
    if (auto it = inst.conversations.find(conv); it != inst.conversations.end()) {
      *owner = &inst;
      return it->second.get();
    }
  return nullptr;
}

DdeDataHandle* FindData(HDDEDATA data, Instance** owner) {
  for (auto& [id, inst] : instances)
    if (auto it = inst.data.find(data); it != inst.data.end()) {
      *owner = &inst;
      return it->second.get();
    }
  return nullptr;
}

// Looks in this instance alone, so a string handle created by another instance is rejected.
bool ValidString(const Instance& inst, HSZ hsz) { return inst.strings.count(hsz) != 0; }

}  // namespace

UINT DdeInitializeA(DWORD* pidInst, PFNCALLBACK pfnCallback, DWORD, DWORD) {
  // A nonzero *pidInst is refused, so an instance that is already running cannot be initialised
  // again through the same variable.
  if (!pidInst || *pidInst != 0 || !pfnCallback) return DMLERR_INVALIDPARAMETER;
  std::lock_guard<std::mutex> lock(dde_mutex);
  const DWORD id = next_instance++;
  instances[id].callback = pfnCallback;
  *pidInst = id;
  return DMLERR_NO_ERROR;
}

BOOL DdeUninitialize(DWORD idInst) {
  std::lock_guard<std::mutex> lock(dde_mutex);
  return instances.erase(idInst) ? 1 : 0;
}

HSZ DdeCreateStringHandleA(DWORD idInst, const char* psz, int) {
  std::lock_guard<std::mutex> lock(dde_mutex);
  Instance* inst = Find(idInst);
  // With no instance there is nowhere to record an error, so only the null result tells the
  // caller.
  if (!inst) return nullptr;
  if (!psz || std::string(psz).size() > 255)
    return Fail(*inst, DMLERR_INVALIDPARAMETER, static_cast<HSZ>(nullptr));
  // Equal texts are not shared: creating "PROGMAN" twice gives two handles, and each is freed
  // separately.
  auto handle = std::make_unique<DdeStringHandle>(DdeStringHandle{idInst, psz});
  HSZ hsz = handle.get();
  inst->strings[hsz] = std::move(handle);
  return hsz;
}

BOOL DdeFreeStringHandle(DWORD idInst, HSZ hsz) {
  std::lock_guard<std::mutex> lock(dde_mutex);
  Instance* inst = Find(idInst);
  if (!inst) return 0;
  if (!inst->strings.erase(hsz)) return Fail(*inst, DMLERR_INVALIDPARAMETER, 0);
  return 1;
}

HCONV DdeConnect(DWORD idInst, HSZ hszService, HSZ hszTopic, const void*) {
  std::lock_guard<std::mutex> lock(dde_mutex);
  Instance* inst = Find(idInst);
  if (!inst) return nullptr;
  if ((hszService && !ValidString(*inst, hszService)) || !hszTopic || !ValidString(*inst, hszTopic))
    return Fail(*inst, DMLERR_INVALIDPARAMETER, static_cast<HCONV>(nullptr));
  // A null service passes at once, but the topic must always name the server. The handles were
  // validated above, so reading their text here is valid.
  const bool progman = (!hszService || EqualNoCase(hszService->text, "PROGMAN")) &&
                       EqualNoCase(hszTopic->text, "PROGMAN");
  if (!progman || !ProgramManagerRuns())
    return Fail(*inst, DMLERR_NO_CONV_ESTABLISHED, static_cast<HCONV>(nullptr));
  auto conv = std::make_unique<DdeConversation>();
  conv->instance = idInst;
  HCONV h = conv.get();
  inst->conversations[h] = std::move(conv);
  return h;
}

BOOL DdeDisconnect(HCONV hConv) {
  std::lock_guard<std::mutex> lock(dde_mutex);
  Instance* inst = nullptr;
  if (!FindConversation(hConv, &inst)) return 0;
  // Data handles from earlier requests belong to the instance, not the conversation, so they
  // remain readable after this.
  inst->conversations.erase(hConv);
  return 1;
}

HDDEDATA DdeClientTransaction(const BYTE* pData, DWORD cbData, HCONV hConv, HSZ hszItem, UINT wFmt,
                              UINT wType, DWORD, DWORD* pdwResult) {
  std::lock_guard<std::mutex> lock(dde_mutex);
  if (pdwResult) *pdwResult = 0;
  Instance* inst = nullptr;
  DdeConversation* conv = FindConversation(hConv, &inst);
  if (!conv) return nullptr;
  if (wType == XTYP_EXECUTE) {
    if (!pData) return Fail(*inst, DMLERR_INVALIDPARAMETER, static_cast<HDDEDATA>(nullptr));
    std::string text(reinterpret_cast<const char*>(pData), cbData);
    // cbData may include a terminating NUL, or more bytes after it; the command ends at the first
    // one.
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    if (!conv->server.Execute(text))
      return Fail(*inst, DMLERR_NOTPROCESSED, static_cast<HDDEDATA>(nullptr));
    if (pdwResult) *pdwResult = DDE_FACK;
    // This marker is not an entry in the data table, so DdeAccessData answers null for it and
    // DdeFreeDataHandle accepts it without erasing.
    return kExecuted;
  }
  if (wType == XTYP_REQUEST) {
    if (!hszItem || !ValidString(*inst, hszItem))
      return Fail(*inst, DMLERR_INVALIDPARAMETER, static_cast<HDDEDATA>(nullptr));
    std::optional<std::string> answer;
    // With another format the request is not made and the answer stays empty, which ends as
    // DMLERR_NOTPROCESSED below.
    if (wFmt == CF_TEXT) answer = conv->server.Request(hszItem->text);
    if (!answer) return Fail(*inst, DMLERR_NOTPROCESSED, static_cast<HDDEDATA>(nullptr));
    // The NUL is part of the stored bytes, so an answer "ABC" is reported by DdeAccessData as 4
    // bytes.
    auto data = std::make_unique<DdeDataHandle>(DdeDataHandle{conv->instance, *answer + '\0'});
    HDDEDATA h = data.get();
    inst->data[h] = std::move(data);
    if (pdwResult) *pdwResult = DDE_FACK;
    return h;
  }
  return Fail(*inst, DMLERR_NOTPROCESSED, static_cast<HDDEDATA>(nullptr));
}

BYTE* DdeAccessData(HDDEDATA hData, DWORD* pcbDataSize) {
  std::lock_guard<std::mutex> lock(dde_mutex);
  Instance* inst = nullptr;
  DdeDataHandle* data = FindData(hData, &inst);
  if (!data) return nullptr;
  if (pcbDataSize) *pcbDataSize = static_cast<DWORD>(data->bytes.size());
  // The pointer goes into the handle's own string and outlives the lock; it ends with
  // DdeFreeDataHandle or DdeUninitialize.
  return reinterpret_cast<BYTE*>(data->bytes.data());
}

BOOL DdeUnaccessData(HDDEDATA hData) {
  std::lock_guard<std::mutex> lock(dde_mutex);
  Instance* inst = nullptr;
  // Access takes no count or lock on the data, so there is nothing to undo and only the handle is
  // checked.
  return FindData(hData, &inst) ? 1 : 0;
}

BOOL DdeFreeDataHandle(HDDEDATA hData) {
  std::lock_guard<std::mutex> lock(dde_mutex);
  if (hData == kExecuted) return 1;
  Instance* inst = nullptr;
  if (!FindData(hData, &inst)) return 0;
  inst->data.erase(hData);
  return 1;
}

UINT DdeGetLastError(DWORD idInst) {
  std::lock_guard<std::mutex> lock(dde_mutex);
  Instance* inst = Find(idInst);
  if (!inst) return DMLERR_DLL_NOT_INITIALIZED;
  const UINT error = inst->last_error;
  inst->last_error = DMLERR_NO_ERROR;
  return error;
}

}  // namespace platform

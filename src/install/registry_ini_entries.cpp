#include "install/registry_ini_entries.h"

#include <cstring>
#include <set>
#include <vector>

#include "install/delete_guard.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/regedit4.h"
#include "platform/registry.h"
#include "startup/common_functions.h"
#include "startup/constants.h"
#include "startup/entry_selection.h"
#include "startup/globals.h"
#include "startup/ini_functions.h"
#include "startup/install_support.h"
#include "startup/messages.h"
#include "startup/path_functions.h"
#include "startup/reg_functions.h"
#include "startup/setup_data.h"

namespace setup {

namespace {

// ---- INI ----

// The file the profile calls use for `filename`: WIN.INI for "", the Windows
// directory for a bare name.
std::string IniFilePath(const std::string& filename) {
  const std::string name = filename.empty() ? "WIN.INI" : filename;
  return PathExtractPath(name).empty() ? AddBackslash(GetWinDir()) + name : name;
}

// Before the run first changes an INI file: a copy of it (times and
// attributes too) that rollback puts back, or for a new file a record that
// rollback deletes it. Whole files, because putting values back one by one
// cannot give back the file's layout (comments, blank lines, order). False
// when the copy cannot be made; nothing may be written then.
// `kept` holds the files this step already keeps (upper case).
bool KeepIniFile(TInstallRun& run, const std::string& filename, std::set<std::string>& kept) {
  const std::string path = platform::GetFullPathName(IniFilePath(filename));
  if (kept.count(UpperCaseAnsi(path))) return true;
  if (!FileExists(path)) {
    run.UninstLog.Add(utRollbackDeleteFile, {path}, 0);
    kept.insert(UpperCaseAnsi(path));
    return true;
  }
  const std::string backup = GenerateUniqueName(PathExtractPath(path), ".bak");
  if (!platform::CopyFileA(path.c_str(), backup.c_str(), 1)) return false;
  run.UninstLog.Add(utRollbackRestoreFile, {backup, path}, 0);
  kept.insert(UpperCaseAnsi(path));
  return true;
}

void CreateIniEntry(TInstallRun& run, const TIniEntryRec& entry, std::set<std::string>& kept) {
  const std::string section = ExpandConst(entry.Section);
  const std::string key = ExpandConst(entry.Entry);
  const std::string value = ExpandConst(entry.Value);
  const std::string filename = ExpandConst(entry.Filename);

  const bool write =
      !key.empty() && entry.Options.Has(ieHasValue) &&
      !(entry.Options.Has(ieCreateKeyIfDoesntExist) && IniKeyExists(section, key, filename));
  // Kept also when only uninstall records follow: rollback processes them.
  while (!(KeepIniFile(run, filename, kept) &&
           (!write || SetIniString(section, key, value, filename))) &&
         !AbortRetryIgnore(FmtSetupMessage1(msgErrorIniEntry, filename),
                           SetupMessages[msgEntryAbortRetryIgnore])) {
  }

  if (entry.Options.Has(ieUninsDeleteEntireSection))
    run.UninstLog.Add(utIniDeleteSection, {filename, section}, 0);
  if (entry.Options.Has(ieUninsDeleteSectionIfEmpty))
    run.UninstLog.Add(utIniDeleteSection, {filename, section}, 1);
  if (entry.Options.Has(ieUninsDeleteEntry) && !key.empty())
    run.UninstLog.Add(utIniDeleteEntry, {filename, section, key}, 0);
}

// ---- Registry ----

class TKey {
 public:
  TKey() = default;
  ~TKey() {
    if (h_) platform::RegCloseKey(h_);
  }
  TKey(const TKey&) = delete;
  TKey& operator=(const TKey&) = delete;
  platform::HKEY* out() { return &h_; }
  platform::HKEY get() const { return h_; }

 private:
  platform::HKEY h_ = 0;
};

constexpr platform::REGSAM kEntryAccess =
    platform::KEY_QUERY_VALUE | platform::KEY_SET_VALUE | platform::KEY_ENUMERATE_SUB_KEYS;

bool KeyExists(platform::HKEY root, const std::string& subkey) {
  TKey key;
  return platform::RegOpenKeyExA(root, subkey.c_str(), 0, platform::KEY_QUERY_VALUE, key.out()) ==
         platform::ERROR_SUCCESS;
}

std::string TypeBytes(platform::DWORD type) {
  std::string b(4, '\0');
  for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = static_cast<char>(type >> (8 * i));
  return b;
}

// Records value `name` of the open key as it is now, so rollback sets it
// back; an absent value is recorded with no data, so rollback deletes it.
void KeepRegValue(TInstallRun& run, platform::HKEY key, std::uint32_t root,
                  const std::string& subkey, const std::string& name) {
  std::string old;
  if (RegValueExists(key, name)) {
    platform::DWORD type = 0, size = 0;
    for (;;) {
      std::string data(size, '\0');
      const platform::LONG r = platform::RegQueryValueExA(
          key, name.c_str(), nullptr, &type,
          reinterpret_cast<platform::BYTE*>(size ? data.data() : nullptr), &size);
      if (r == platform::ERROR_SUCCESS && data.size() >= size) {
        data.resize(size);
        old = TypeBytes(type) + data;
        break;
      }
      if (r != platform::ERROR_SUCCESS && r != platform::ERROR_MORE_DATA)
        throw Exception(FmtSetupMessage(msgErrorRegWriteKey, {RootKeyNameOf(root), subkey}));
    }
  }
  run.UninstLog.Add(utRollbackRestoreRegValue, {subkey, name, old},
                    static_cast<std::int32_t>(root));
}

// Records the key tree as it is now (when it exists), so rollback restores
// it after the run deletes it.
void KeepRegKeyTree(TInstallRun& run, std::uint32_t root, const std::string& subkey) {
  if (!KeyExists(root, subkey)) return;
  const std::string text = platform::ExportRegEdit4(platform::RootKeyName(root) + "\\" + subkey);
  run.UninstLog.Add(utRollbackRestoreRegKey, {subkey, text}, static_cast<std::int32_t>(root));
}

// Creates or opens `subkey`; every key on its path that does not exist yet is
// recorded first (parents before children) so rollback removes what the run
// made.
platform::LONG CreateKeyKept(TInstallRun& run, std::uint32_t root, const std::string& subkey,
                             TKey& key) {
  if (!KeyExists(root, subkey)) {
    bool missing = false;
    for (std::size_t end = 0; end != std::string::npos;) {
      end = subkey.find('\\', end + (end ? 1 : 0));
      const std::string prefix = subkey.substr(0, end);
      if (prefix.empty()) continue;
      if (!missing && KeyExists(root, prefix)) continue;
      missing = true;
      run.UninstLog.Add(utRollbackDeleteRegKey, {prefix}, static_cast<std::int32_t>(root));
    }
  }
  return platform::RegCreateKeyExA(root, subkey.c_str(), 0, nullptr, 0, kEntryAccess, nullptr,
                                   key.out(), nullptr);
}

void DeleteValueKept(TInstallRun& run, platform::HKEY key, std::uint32_t root,
                     const std::string& subkey, const std::string& name) {
  if (!RegValueExists(key, name)) return;
  KeepRegValue(run, key, root, subkey, name);
  platform::RegDeleteValueA(key, name.c_str());
}

// The data to write and its type; false when the entry writes no value.
bool ValueData(const TRegistryEntryRec& entry, platform::HKEY key, const std::string& name,
               platform::DWORD& type, std::string& data) {
  const bool wants_old = entry.ValueData.find("{olddata}") != std::string::npos;
  switch (entry.Typ) {
    case rtString:
    case rtExpandString: {
      type = entry.Typ == rtString ? platform::REG_SZ : platform::REG_EXPAND_SZ;
      std::string old;
      platform::DWORD old_type = 0;
      if (wants_old && RegQueryStringValue(key, name, old) &&
          platform::RegQueryValueExA(key, name.c_str(), nullptr, &old_type, nullptr, nullptr) ==
              platform::ERROR_SUCCESS) {
        if (entry.Options.Has(rgPreserveStringType)) type = old_type;
      } else {
        old.clear();
      }
      data = ExpandConstEx(entry.ValueData, {{"olddata", old}});
      data += '\0';
      return true;
    }
    case rtMultiString: {
      type = platform::REG_MULTI_SZ;
      std::string old;
      if (!wants_old || !RegQueryMultiStringValue(key, name, old)) old.clear();
      data = ExpandConstEx(entry.ValueData, {{"olddata", old}, {"break", std::string(1, '\0')}});
      if (data.empty() || data.back() != '\0') data += '\0';
      data += '\0';
      return true;
    }
    case rtDWord:
      type = platform::REG_DWORD;
      data = entry.ValueData.substr(0, 4);
      data.resize(4, '\0');
      return true;
    case rtBinary:
      type = platform::REG_BINARY;
      data = entry.ValueData;
      return true;
    default:
      return false;
  }
}

// One try at the entry. Raises the error the user is to see.
void AttemptRegistryEntry(TInstallRun& run, const TRegistryEntryRec& entry,
                          const std::string& subkey, const std::string& name) {
  const std::uint32_t root = entry.RootKey;
  const auto& opt = entry.Options;
  if (opt.Has(rgDeleteKey)) {
    if (IsUnsafeDeleteKey(root, subkey)) throw EUnsafeDeleteTarget(root, subkey);
    KeepRegKeyTree(run, root, subkey);
    RegDeleteKeyIncludingSubkeys(root, subkey);
    if (entry.Typ == rtNone) return;
  }
  if (opt.Has(rgDeleteValue) && entry.Typ == rtNone) {
    TKey key;
    if (platform::RegOpenKeyExA(root, subkey.c_str(), 0,
                                platform::KEY_QUERY_VALUE | platform::KEY_SET_VALUE,
                                key.out()) == platform::ERROR_SUCCESS)
      DeleteValueKept(run, key.get(), root, subkey, name);
    return;
  }

  TKey key;
  platform::LONG r;
  if (!opt.Has(rgDontCreateKey))
    r = CreateKeyKept(run, root, subkey, key);
  else if (entry.Typ != rtNone)
    r = platform::RegOpenKeyExA(root, subkey.c_str(), 0, kEntryAccess, key.out());
  else
    r = platform::ERROR_FILE_NOT_FOUND;
  if (r != platform::ERROR_SUCCESS) {
    if (opt.Has(rgNoError) || (opt.Has(rgDontCreateKey) && r == platform::ERROR_FILE_NOT_FOUND))
      return;
    throw Exception(FmtSetupMessage(msgErrorRegCreateKey, {RootKeyNameOf(root), subkey}));
  }

  if (opt.Has(rgDeleteValue)) DeleteValueKept(run, key.get(), root, subkey, name);
  if (entry.Typ == rtNone) return;
  if (opt.Has(rgCreateValueIfDoesntExist) && RegValueExists(key.get(), name)) return;
  platform::DWORD type = 0;
  std::string data;
  if (!ValueData(entry, key.get(), name, type, data)) return;
  KeepRegValue(run, key.get(), root, subkey, name);
  if (platform::RegSetValueExA(
          key.get(), name.c_str(), 0, type, reinterpret_cast<const platform::BYTE*>(data.data()),
          static_cast<platform::DWORD>(data.size())) != platform::ERROR_SUCCESS &&
      !opt.Has(rgNoError))
    throw Exception(FmtSetupMessage(msgErrorRegWriteKey, {RootKeyNameOf(root), subkey}));
}

// Whether the run made `subkey` or a key above it (rollback then removes all).
bool CreatedByRun(const TInstallRun& run, std::uint32_t root, const std::string& subkey) {
  for (const TUninstallRec& rec : run.UninstLog.Records) {
    if (rec.Typ != utRollbackDeleteRegKey || static_cast<std::uint32_t>(rec.ExtraData) != root)
      continue;
    const std::string made = DecodeUninstallStrings(rec.Data, 1).at(0);
    if (SameTextAnsi(made, subkey) || (subkey.size() > made.size() && subkey[made.size()] == '\\' &&
                                       SameTextAnsi(subkey.substr(0, made.size()), made)))
      return true;
  }
  return false;
}

// Rollback processes the uninstall records too. Each is preceded by what
// puts back the state it finds now, so rollback undoes only what the run did
// (an entry may ask to delete at uninstall a key or value that was there
// before).
void KeepForUninstallRecord(TInstallRun& run, TUninstallRecTyp typ, std::uint32_t root,
                            const std::string& subkey, const std::string& name) {
  if (CreatedByRun(run, root, subkey)) return;
  TKey key;
  if (platform::RegOpenKeyExA(root, subkey.c_str(), 0,
                              platform::KEY_QUERY_VALUE | platform::KEY_ENUMERATE_SUB_KEYS,
                              key.out()) != platform::ERROR_SUCCESS)
    return;
  platform::DWORD subkeys = 0, values = 0;
  switch (typ) {
    case utRegDeleteEntireKey:
      KeepRegKeyTree(run, root, subkey);
      break;
    case utRegDeleteKeyIfEmpty:
      if (platform::RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, &subkeys, nullptr,
                                     nullptr, &values, nullptr, nullptr, nullptr,
                                     nullptr) == platform::ERROR_SUCCESS &&
          subkeys == 0 && values == 0)
        KeepRegKeyTree(run, root, subkey);
      break;
    case utRegDeleteValue:
      if (RegValueExists(key.get(), name)) KeepRegValue(run, key.get(), root, subkey, name);
      break;
    default:  // utRegClearValue writes the value even where it was missing
      KeepRegValue(run, key.get(), root, subkey, name);
  }
}

void CreateRegistryEntry(TInstallRun& run, const TRegistryEntryRec& entry) {
  const std::string subkey = ExpandConst(entry.Subkey);
  const std::string name = ExpandConst(entry.ValueName);
  // A key the uninstaller would refuse to delete is refused now, before the
  // run writes anything of the entry.
  if ((entry.Options.Has(rgUninsDeleteEntireKey) ||
       entry.Options.Has(rgUninsDeleteEntireKeyIfEmpty)) &&
      IsUnsafeDeleteKey(entry.RootKey, subkey))
    throw EUnsafeDeleteTarget(entry.RootKey, subkey);
  for (;;) {
    try {
      AttemptRegistryEntry(run, entry, subkey, name);
    } catch (const EAbort&) {
      throw;
    } catch (const std::exception& e) {
      if (!AbortRetryIgnore(std::string(e.what()) + ".", SetupMessages[msgEntryAbortRetryIgnore]))
        continue;
    }
    break;
  }
  const std::uint32_t root = entry.RootKey;
  auto record = [&](TUninstallRecTyp typ, const std::vector<std::string>& strings) {
    KeepForUninstallRecord(run, typ, root, subkey, name);
    run.UninstLog.Add(typ, strings, static_cast<std::int32_t>(root));
  };
  if (entry.Options.Has(rgUninsDeleteEntireKey)) record(utRegDeleteEntireKey, {subkey});
  if (entry.Options.Has(rgUninsDeleteEntireKeyIfEmpty)) record(utRegDeleteKeyIfEmpty, {subkey});
  if (entry.Options.Has(rgUninsDeleteValue)) record(utRegDeleteValue, {subkey, name});
  if (entry.Options.Has(rgUninsClearValue)) record(utRegClearValue, {subkey, name});
}

}  // namespace

void CreateIniEntries(TInstallRun& run) {
  std::set<std::string> kept;
  for (const auto& e : EntryLists[seIni]) {
    const auto& entry = static_cast<const TIniEntryRec&>(*e);
    if (ShouldProcessEntry(entry.Components, entry.Tasks, entry.Check))
      CreateIniEntry(run, entry, kept);
  }
  UpdateProgress(run, false, 1000);
}

void CreateRegistryEntries(TInstallRun& run) {
  for (const auto& e : EntryLists[seRegistry]) {
    const auto& entry = static_cast<const TRegistryEntryRec&>(*e);
    if (ShouldProcessEntry(entry.Components, entry.Tasks, entry.Check))
      CreateRegistryEntry(run, entry);
  }
  UpdateProgress(run, false, 1000);
}

void KeepRegValueForRollback(TInstallRun& run, std::uint32_t root, const std::string& subkey,
                             const std::string& name) {
  if (!KeyExists(root, subkey)) {
    for (std::size_t end = 0; end != std::string::npos;) {
      end = subkey.find('\\', end + (end ? 1 : 0));
      const std::string prefix = subkey.substr(0, end);
      if (!prefix.empty() && !KeyExists(root, prefix))
        run.UninstLog.Add(utRollbackDeleteRegKey, {prefix}, static_cast<std::int32_t>(root));
    }
    // The value goes before its key can.
    run.UninstLog.Add(utRollbackRestoreRegValue, {subkey, name, ""},
                      static_cast<std::int32_t>(root));
    return;
  }
  TKey key;
  if (platform::RegOpenKeyExA(root, subkey.c_str(), 0, platform::KEY_QUERY_VALUE, key.out()) !=
      platform::ERROR_SUCCESS)
    return;
  KeepRegValue(run, key.get(), root, subkey, name);
}

void KeepIniValueForRollback(TInstallRun& run, const std::string& file, const std::string& section,
                             const std::string& key) {
  if (IniKeyExists(section, key, file))
    run.UninstLog.Add(utRollbackRestoreIniValue,
                      {file, section, key, GetIniString(section, key, "", file)}, 0);
  else
    run.UninstLog.Add(utRollbackDeleteIni, {file, section, key}, 0);
}

}  // namespace setup

// Undoing an uninstall log: the rollback of a failed installation and the
// uninstaller's work, record by record from the last to the first.
#include "install/uninstall_processing.h"

#include <cstdio>
#include <set>

#include "install/delete_guard.h"
#include "install/log_file.h"
#include "install/progman_undo.h"
#include "install/reg_key.h"
#include "install/uninstall_log.h"
#include "platform/files.h"
#include "platform/fonts.h"
#include "platform/last_error.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/regedit4.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "platform/typelib.h"
#include "startup/common_functions.h"
#include "startup/ini_functions.h"
#include "startup/install_support.h"
#include "startup/messages.h"
#include "startup/path_functions.h"
#include "startup/platform_checks.h"
#include "startup/reg_functions.h"
#include "startup/source_stream_file.h"

namespace setup {

using namespace platform;

namespace {

// Takes the last record of the log, undoes it, erases it and repeats until nothing is left.
// PerformUninstall runs this loop and goes on after an exception, so one bad entry does not stop
// the rest. TUndo carries what must outlive a single record: the result, the folders removed or
// refused, the run-once ids and the shell notifications held back to the end. Its from_uninstaller
// flag separates the two jobs, and several record types act in just one of them.
constexpr char kSharedDlls[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
constexpr char kFonts95[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";

// The cast to unsigned keeps the bit pattern of a root such as 0x80000002, which is negative as a
// signed 32-bit number. The check comes before a registry call is made, and its exception makes
// PerformUninstall count the record as failed.
HKEY RootOf(std::int32_t extra_data) {
  const HKEY root = static_cast<std::uint32_t>(extra_data);
  // A log names only predefined keys; any other number is not a key of ours.
  if (RootKeyNameOf(root).empty())
    throw Exception(FmtSetupMessage(msgErrorRegOpenKey, {"$" + std::to_string(root), ""}));
  return root;
}

// C:\App\a.txt gives C:\App, while C:\a.txt keeps the backslash of its root, C:\.
std::string DirOf(const std::string& path) {
  return RemoveBackslashUnlessRoot(PathExtractPath(path));
}

// An INI file left with no bytes at all once its last entry went holds
// nothing anyone could lose; leaving it would be the application's litter.
void DeleteIfEmptyIni(const std::string& filename) {
  if (filename.empty()) return;  // WIN.INI stays whatever it holds
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA(filename.c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return;
  FindClose(h);
  // Both halves of the size must be zero, since a file of exactly 4 GB has a low half of 0.
  if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && data.nFileSizeHigh == 0 &&
      data.nFileSizeLow == 0)
    DeleteFileA(filename.c_str());
}

// Deletes the key when it has neither subkeys nor values; a key that does not
// open counts as gone. False when the key could not be read or deleted.
bool DeleteKeyIfEmpty(HKEY root, const std::string& subkey) {
  DWORD subkeys = 0, values = 0;
  {
    // The block ends the key object's life, and with it the open handle, before RegDeleteKeyA is
    // called on the same key.
    TRegKey key;
    if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ, key.Out()) != ERROR_SUCCESS) return true;
    if (RegQueryInfoKeyA(key.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                         nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      return false;
  }
  // A key with one subkey or value gives true without reaching RegDeleteKeyA, so a key kept for
  // its content is not a failure.
  return subkeys != 0 || values != 0 || RegDeleteKeyA(root, subkey.c_str()) == ERROR_SUCCESS;
}

// The working state of one PerformUninstall call.
struct TUndo {
  TUndo(TUninstallLog& l, bool uninstaller) : log(l), from_uninstaller(uninstaller) {}
  TUninstallLog& log;
  bool from_uninstaller;
  // Starts true and is only ever set to false, so one failed record settles the return value while
  // the work goes on.
  bool result = true;
  // Set when there is a completion callback. Without one there is no second attempt, so the
  // folders that refuse to go are not collected.
  bool want_failed_dirs = false;
  bool assoc_changed = false;
  TSimpleStringList change_notify_dirs, run_once_ids, removed_dirs, failed_dirs;
  // Opened at the first Program Manager record, closed when the call ends.
  TProgmanUndo progman;
  // Program groups the rollback leaves (utRollbackKeepProgmanGroup), by
  // upper-case name.
  std::set<std::string> kept_groups;

  bool DeleteFileNotify(const std::string& filename, bool notify);
  void RunRecords(std::list<TUninstallRec>::iterator from);
  void DeleteDirOrFiles(const std::vector<std::string>& s, std::int32_t flags);
  void DeleteFileRecord(const std::vector<std::string>& s, std::int32_t flags);
  void Process(TUninstallRec& rec, std::list<TUninstallRec>::iterator it);
  void ProcessRollbackOnly(const TUninstallRec& rec, const std::vector<std::string>& s);
};

// Gives true when the file is gone afterwards, even if it was not there to begin with. For
// Guide.hlp, the Guide.GID and Guide.FTS that Windows Help makes beside it go first, and failing
// to delete them does not count.
bool TUndo::DeleteFileNotify(const std::string& filename, bool notify) {
  if (filename.size() >= 4 && SameTextAnsi(filename.substr(filename.size() - 4), ".HLP")) {
    const std::string base = filename.substr(0, filename.size() - 4);
    DeleteFileA((base + ".GID").c_str());
    DeleteFileA((base + ".FTS").c_str());
  }
  if (!FileExists(filename)) return true;
  if (!DeleteFileA(filename.c_str())) {
    // An installed read-only file is the application's own: it goes too.
    const DWORD attrs = GetFileAttributesA(filename.c_str());
    if (GetLastError() != ERROR_ACCESS_DENIED || attrs == INVALID_FILE_ATTRIBUTES ||
        !(attrs & FILE_ATTRIBUTE_READONLY))
      return false;
    SetFileAttributesA(filename.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
    if (!DeleteFileA(filename.c_str())) {
      // The second attempt failed too, so the read-only bit is put back and the file keeps the
      // attributes it had.
      SetFileAttributesA(filename.c_str(), attrs);
      return false;
    }
  }
  if (notify) {
    SHChangeNotify(SHCNE_DELETE, SHCNF_PATHA, filename.c_str(), nullptr);
    // The folder's refresh is queued and not sent at once, so removing 50 files from one folder
    // ends in a single update.
    change_notify_dirs.AddIfDoesntExist(DirOf(filename));
  }
  return true;
}

// Runs the commands from `from` back to the start of the log in one pass. They thus start before
// the records between them are undone, while files that those records delete are still in place.
// Process later skips them as utRunDone.
void TUndo::RunRecords(std::list<TUninstallRec>::iterator from) {
  // A reverse iterator refers to the element before its base, so the base must be the one after
  // `from` for the walk to begin at `from` itself.
  for (auto it = std::make_reverse_iterator(std::next(from)); it != log.Records.rend(); ++it) {
    if (it->Typ != utRun) continue;
    // Marked before decoding and running, so a record that throws here is not tried again when the
    // main loop gets to it.
    it->Typ = utRunDone;
    const std::vector<std::string> s = DecodeUninstallStrings(it->Data);
    auto str = [&](std::size_t i) { return i < s.size() ? s[i] : std::string(); };
    const std::string run_once_id = str(3);
    // Of two records with the same id, the one later in the log runs, as the walk goes backward.
    // An empty id opts out of this check.
    if (!run_once_id.empty() && run_once_ids.IndexOf(run_once_id) >= 0) continue;
    const std::int32_t flags = it->ExtraData;
    int show = SW_SHOWNORMAL;
    if (flags & utRun_RunMinimized) show = SW_SHOWMINNOACTIVE;
    if (flags & utRun_RunMaximized) show = SW_SHOWMAXIMIZED;
    int error_code = 0;
    bool ok;
    if (flags & utRun_ShellExec)
      ok = InstShellExec(str(0), str(1), str(2), show, error_code);
    else
      ok = InstExec(str(0), str(1), str(2), !(flags & utRun_NoWait),
                    (flags & utRun_WaitUntilIdle) != 0, show, {}, error_code);
    if (!ok) result = false;
    // The id is remembered even after a failure, so an earlier record with the same id does not
    // serve as a second try.
    if (!run_once_id.empty()) run_once_ids.Add(run_once_id);
  }
}

// DelTree walks the tree, and its callback passes folder removals to DeleteDirWithWait, which
// records them in removed_dirs. A rollback passes over entries flagged Extra, as they belong to
// the uninstall.
void TUndo::DeleteDirOrFiles(const std::vector<std::string>& s, std::int32_t flags) {
  if (!from_uninstaller && (flags & utDeleteDirOrFiles_Extra)) return;
  const std::string path = s.empty() ? std::string() : s[0];
  if (IsUnsafeDeleteTarget(path)) throw EUnsafeDeleteTarget(path);
  // No directory being removed may be the current one.
  SetCurrentDirectoryA(GetWinDir().c_str());
  const bool is_dir = flags & utDeleteDirOrFiles_IsDir;
  TSimpleStringList* failed = want_failed_dirs ? &failed_dirs : nullptr;
  const bool ok = DelTree(path, is_dir, flags & utDeleteDirOrFiles_DeleteFiles,
                          flags & utDeleteDirOrFiles_DeleteSubdirsAlso,
                          [this, failed](const std::string& dir, void*) {
                            return DeleteDirWithWait(dir, removed_dirs, failed);
                          });
  // A folder that stays holds what the installation did not make (or its
  // own files, tried again after the completion callback): not a failure.
  if (!ok) return;
  if (is_dir && (flags & utDeleteDirOrFiles_CallChangeNotify)) {
    SHChangeNotify(SHCNE_RMDIR, SHCNF_PATHA, path.c_str(), nullptr);
    change_notify_dirs.AddIfDoesntExist(DirOf(RemoveBackslash(path)));
  }
}

// The strings are the final name, the temporary name, the font's name and the font resource.
// Pending temporary files, files that existed before and shared files are sorted out first.
// Registrations are undone after that, and the file itself goes last.
void TUndo::DeleteFileRecord(const std::vector<std::string>& s, std::int32_t flags) {
  auto str = [&](std::size_t i) { return i < s.size() ? s[i] : std::string(); };
  const std::string name = str(0), temp_name = str(1);
  if (IsUnsafeDeleteTarget(name)) throw EUnsafeDeleteTarget(name);
  const bool notify = flags & utDeleteFile_CallChangeNotify;
  // With name a.dll and temporary name x.tmp, a rollback targets x.tmp, while the uninstaller
  // targets a.dll.
  const std::string target = !from_uninstaller && !temp_name.empty() ? temp_name : name;
  const bool target_is_name = target == name;
  // A rollback always removes its own pending temporary file and takes its
  // move back, whatever the file's flags (a shared file that existed before
  // has no flag 1); the file it was to replace stays.
  if (!target_is_name) {
    // The pending move is cancelled before its source is deleted. The shared count is kept under
    // the final name, so `name` is lowered and not `target`.
    CancelRestartReplace(target);
    if (flags & utDeleteFile_SharedFile) DecrementSharedCount(name);
    if (!DeleteFileNotify(target, notify)) result = false;
    return;
  }
  // A rollback takes back the shared count but leaves the file. The uninstaller does not stop here
  // and goes on to the checks below.
  if (!from_uninstaller && (flags & utDeleteFile_ExistedBeforeInstall)) {
    if (flags & utDeleteFile_SharedFile) DecrementSharedCount(name);
    return;
  }
  if (flags & utDeleteFile_SharedFile) {
    // Leaving here also skips unregistering and font removal, which programs still using the file
    // depend on.
    if (!DecrementSharedCount(name)) return;
    if (!FileExists(target)) return;
    // The log's virtual method has the last word, and is asked just for a file that still exists.
    // A refusal keeps the file although its count is already gone.
    if (target_is_name && !log.ShouldRemoveSharedFile(name)) return;
  }
  // Unregistering must come before the delete, because the code that does it is loaded from the
  // file itself. Its outcome does not change the result.
  if ((flags & utDeleteFile_RegisteredServer) && target_is_name) UnregisterServer(name);
  if ((flags & utDeleteFile_RegisteredTypeLib) && target_is_name) UnregisterTypeLib(name);
  if (flags & utDeleteFile_IsFont) {
    const std::string font_name = str(2);
    if (!UsingWinNT()) {
      TRegKey key;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kFonts95, 0, KEY_SET_VALUE, key.Out()) == ERROR_SUCCESS)
        RegDeleteValueA(key.Get(), font_name.c_str());
      else
        result = false;
    } else {
      DeleteIniEntry("Fonts", font_name, "");
    }
    // The font is released before its file is deleted, as a loaded font can hold the file open.
    if (RemoveFontResourceA(str(3).c_str())) BroadcastFontChange();
  }
  if (!DeleteFileNotify(target, notify)) result = false;
}

// Since the log is undone backward, a value overwritten twice is first set to the old data of the
// second record and then to that of the first, which is the original.
void TUndo::ProcessRollbackOnly(const TUninstallRec& rec, const std::vector<std::string>& s) {
  auto str = [&](std::size_t i) { return i < s.size() ? s[i] : std::string(); };
  switch (rec.Typ) {
    case utRollbackRestoreFile: {
      // The backup of a file or of a whole directory the run moved aside.
      const std::string backup = str(0), original = str(1);
      if (!FileOrDirExists(backup)) return;
      const DWORD attrs = GetFileAttributesA(original.c_str());
      // The file now in place may be read-only, and a replacing move fails on such a file, so the
      // bit is cleared first.
      if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesA(original.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
      // Without the flag that allows copying, this is a pure rename, so backup and original must
      // lie on the same volume.
      if (!MoveFileExA(backup.c_str(), original.c_str(), MOVEFILE_REPLACE_EXISTING))
        throw Exception(
            FileErrorText(original, SetupMessages[msgErrorRenamingTemp], GetLastError()));
      return;
    }
    case utRollbackRestoreRegValue: {
      const HKEY root = RootOf(rec.ExtraData);
      const std::string typed = str(2);
      if (typed.empty()) {
        // The value did not exist before the run: it goes.
        TRegKey key;
        if (RegOpenKeyExA(root, str(0).c_str(), 0, KEY_SET_VALUE, key.Out()) == ERROR_SUCCESS)
          RegDeleteValueA(key.Get(), str(1).c_str());
        return;
      }
      // Exactly 4 bytes are valid and restore a value that has no data.
      if (typed.size() < 4) throw EUninstallDataCorrupted();
      DWORD type = 0;
      // Low byte first: 04 00 00 00 gives type 4, REG_DWORD. The cast through unsigned char keeps
      // a byte of 0x80 or more from being sign-extended into the higher bits.
      for (int i = 0; i < 4; ++i) type |= DWORD{static_cast<unsigned char>(typed[i])} << (8 * i);
      TRegKey key;
      LONG e = RegCreateKeyExA(root, str(0).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_SET_VALUE, nullptr, key.Out(), nullptr);
      if (e == ERROR_SUCCESS)
        e = RegSetValueExA(key.Get(), str(1).c_str(), 0, type,
                           reinterpret_cast<const BYTE*>(typed.data() + 4),
                           static_cast<DWORD>(typed.size() - 4));
      if (e != ERROR_SUCCESS)
        throw Exception(FmtSetupMessage(msgErrorRegWriteKey, {RootKeyNameOf(root), str(0)}));
      return;
    }
    case utRollbackDeleteRegKey: {
      if (!DeleteKeyIfEmpty(RootOf(rec.ExtraData), str(0))) result = false;
      return;
    }
    case utRollbackRestoreRegKey: {
      // A REGEDIT4 text names its own keys, so the root serves to reject a bad record early and to
      // word the error.
      const HKEY root = RootOf(rec.ExtraData);
      try {
        ImportRegEdit4(str(1));
      } catch (const RegEdit4Error&) {
        throw Exception(FmtSetupMessage(msgErrorRegCreateKey, {RootKeyNameOf(root), str(0)}));
      }
      return;
    }
    case utRollbackRestoreIniValue:
      if (!SetIniString(str(1), str(2), str(3), str(0)))
        throw Exception(FmtSetupMessage1(msgErrorIniEntry, str(0)));
      return;
    case utRollbackDeleteIni:
      // The most specific name present decides: {a.ini, Main, Lang} removes one key, {a.ini, Main}
      // the section and {a.ini} the file, whatever it then holds.
      if (!str(2).empty())
        DeleteIniEntry(str(1), str(2), str(0));
      else if (!str(1).empty())
        DeleteIniSection(str(1), str(0));
      else if (!str(0).empty() && !DeleteFileNotify(str(0), false))
        result = false;
      return;
    case utRollbackDeleteFile:
      // A folder the run made that the uninstaller keeps: removed when empty.
      if (DirExists(str(0))) {
        if (!RemoveDirectoryA(RemoveBackslash(str(0)).c_str())) result = false;
      } else if (!DeleteFileNotify(str(0), false)) {
        result = false;
      }
      return;
    case utRollbackRestoreProgmanItem:
      progman.Execute(str(1));
      return;
    case utRollbackKeepProgmanGroup:
      // Undone before the group's own record, which comes earlier in the log.
      kept_groups.insert(UpperCaseAnsi(str(0)));
      return;
    default:
      break;
  }
}

// Failures take two forms: an exception, which PerformUninstall handles, or result set to false
// without a message. Strings absent from the end of a record read as empty through `str`.
void TUndo::Process(TUninstallRec& rec, std::list<TUninstallRec>::iterator it) {
  const std::vector<std::string> s = DecodeUninstallStrings(rec.Data);
  auto str = [&](std::size_t i) { return i < s.size() ? s[i] : std::string(); };
  // In the uninstaller these types go on to the default case below and are rejected as unknown.
  // utRunDone, 0xFFF0, passes the type test too; the uninstaller skips it in the switch.
  if (IsRollbackOnly(rec.Typ) && !from_uninstaller) {
    ProcessRollbackOnly(rec, s);
    return;
  }
  switch (rec.Typ) {
    case utStartInstall:
    case utEndInstall:
    case utMutexCheck:
    case utRunDone:
      return;
    case utUserDefined:
      throw Exception(FmtSetupMessage1(msgUninstallUnknownEntry, "utUserDefined:" + str(0)));
    case utRun:
      if (from_uninstaller) RunRecords(it);
      return;
    case utDeleteDirOrFiles:
      DeleteDirOrFiles(s, rec.ExtraData);
      return;
    case utDeleteFile:
      DeleteFileRecord(s, rec.ExtraData);
      return;
    case utDeleteGroupOrItem:
      // An empty second string means the group as a whole, so the items inside a kept group are
      // still deleted.
      if (str(1).empty() && !from_uninstaller && kept_groups.count(UpperCaseAnsi(str(0)))) return;
      progman.DeleteGroupOrItem(str(0), str(1));
      return;
    case utIniDeleteEntry:
      DeleteIniEntry(str(1), str(2), str(0));
      DeleteIfEmptyIni(str(0));
      return;
    case utIniDeleteSection:
      // With the lowest bit of ExtraData set, the section goes only when empty; otherwise it goes
      // with its contents.
      if (!(rec.ExtraData & 1) || IsIniSectionEmpty(str(1), str(0)))
        DeleteIniSection(str(1), str(0));
      DeleteIfEmptyIni(str(0));
      return;
    case utRegDeleteEntireKey: {
      const HKEY root = RootOf(rec.ExtraData);
      // The check must precede the delete, which takes the whole subtree and keeps no copy.
      if (IsUnsafeDeleteKey(root, str(0))) throw EUnsafeDeleteTarget(root, str(0));
      {
        TRegKey key;
        if (RegOpenKeyExA(root, str(0).c_str(), 0, KEY_READ, key.Out()) != ERROR_SUCCESS) return;
      }
      if (!RegDeleteKeyIncludingSubkeys(root, str(0))) result = false;
      return;
    }
    case utRegClearValue: {
      TRegKey key;
      if (RegOpenKeyExA(RootOf(rec.ExtraData), str(0).c_str(), 0, KEY_SET_VALUE, key.Out()) !=
          ERROR_SUCCESS)
        return;
      // One NUL byte as REG_SZ is an empty string, so the value is blanked and not removed. If it
      // is missing, the call creates it.
      const BYTE empty = 0;
      if (RegSetValueExA(key.Get(), str(1).c_str(), 0, REG_SZ, &empty, 1) != ERROR_SUCCESS)
        result = false;
      return;
    }
    case utRegDeleteKeyIfEmpty: {
      if (!DeleteKeyIfEmpty(RootOf(rec.ExtraData), str(0))) result = false;
      return;
    }
    case utRegDeleteValue: {
      TRegKey key;
      if (RegOpenKeyExA(RootOf(rec.ExtraData), str(0).c_str(), 0,
                        KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_ENUMERATE_SUB_KEYS,
                        key.Out()) != ERROR_SUCCESS)
        return;
      if (RegValueExists(key.Get(), str(1)) &&
          RegDeleteValueA(key.Get(), str(1).c_str()) != ERROR_SUCCESS)
        result = false;
      return;
    }
    case utDecrementSharedCount:
      DecrementSharedCount(str(0));
      return;
    case utRefreshFileAssoc:
      // Only noted here, so that several such records lead to one announcement after the loop.
      assoc_changed = true;
      return;
    default: {
      char hex[16];
      std::snprintf(hex, sizeof hex, "$%X", static_cast<unsigned>(rec.Typ));
      throw Exception(FmtSetupMessage1(msgUninstallUnknownEntry, hex));
    }
  }
}

}  // namespace

// Leaves Records empty. After the loop the callback runs, then the refused folders get another
// try, and the queued refreshes come last so that they show the final state.
bool TUninstallLog::PerformUninstall(bool call_from_uninstaller,
                                     const std::function<void()>& completion_callback) {
  TUndo undo(*this, call_from_uninstaller);
  undo.want_failed_dirs = static_cast<bool>(completion_callback);
  const int start_count = Count();
  while (!Records.empty()) {
    StatusUpdate(start_count, Count());
    auto it = std::prev(Records.end());
    try {
      // Process may change the type of earlier records but does not add or remove records, so `it`
      // stays valid for the erase below.
      undo.Process(*it, it);
    } catch (const EAbort&) {
      undo.result = false;
    } catch (const std::exception& e) {
      undo.result = false;
      HandleException(e);
    }
    Records.erase(it);
  }
  StatusUpdate(start_count, 0);
  if (undo.assoc_changed) SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  if (completion_callback) {
    completion_callback();
    // Another refusal is not recorded and does not change the result.
    for (int i = 0; i < undo.failed_dirs.Count(); ++i)
      DeleteDirWithWait(undo.failed_dirs.Get(i), undo.removed_dirs, nullptr);
  }
  for (int i = 0; i < undo.change_notify_dirs.Count(); ++i) {
    const std::string& dir = undo.change_notify_dirs.Get(i);
    if (DirExists(dir))
      SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHA | SHCNF_FLUSH, dir.c_str(), nullptr);
  }
  return undo.result;
}

// Keeps the type it found: the string 3 becomes the string 2, and a DWORD 3 a DWORD 2. A missing
// key is created, and the file then simply has no count.
bool DecrementSharedCount(const std::string& filename) {
  TRegKey key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSharedDlls, 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, key.Out(),
                      nullptr) != ERROR_SUCCESS)
    throw Exception(FmtSetupMessage(msgErrorRegOpenKey, {"HKEY_LOCAL_MACHINE", kSharedDlls}));
  DWORD type = 0, size = 0;
  if (RegQueryValueExA(key.Get(), filename.c_str(), nullptr, &type, nullptr, &size) !=
      ERROR_SUCCESS)
    return false;
  // Stands for a count that exists but cannot be read. It drops to 1, so the file is taken as
  // still in use and 1 is stored as a DWORD.
  std::int32_t count = 2;
  DWORD write_type = REG_DWORD;
  if (type == REG_SZ) {
    std::string text;
    std::int32_t n = 0;
    if (RegQueryStringValue(key.Get(), filename, text) && StrToInt32(text, n)) {
      count = n;
      write_type = REG_SZ;
    }
  } else if ((type == REG_BINARY && size >= 1 && size <= 4) || (type == REG_DWORD && size == 4)) {
    // Zeroed so that a shorter binary value is padded: the single byte 05 reads as 5.
    BYTE data[4] = {};
    DWORD got = size;
    if (RegQueryValueExA(key.Get(), filename.c_str(), nullptr, nullptr, data, &got) ==
        ERROR_SUCCESS) {
      // Low byte first: 02 01 00 00 is 0x102, or 258. The top byte is shifted as unsigned because
      // 0x80 or more would not fit a signed int there.
      count = static_cast<std::int32_t>(data[0] | (data[1] << 8) | (data[2] << 16) |
                                        (std::uint32_t{data[3]} << 24));
      write_type = type;
    }
  }
  --count;
  // A stored 1 gives 0 and a stored 0 gives -1; both remove the value.
  if (count <= 0) {
    RegDeleteValueA(key.Get(), filename.c_str());
    return true;
  }
  if (write_type == REG_SZ) {
    const std::string text = std::to_string(count);
    RegSetValueExA(key.Get(), filename.c_str(), 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
  } else {
    const BYTE data[4] = {static_cast<BYTE>(count), static_cast<BYTE>(count >> 8),
                          static_cast<BYTE>(count >> 16), static_cast<BYTE>(count >> 24)};
    RegSetValueExA(key.Get(), filename.c_str(), 0, write_type, data, 4);
  }
  return false;
}

bool UnregisterServer(const std::string& filename) {
  // Keeps the system from stopping the run with a message box when the library cannot load. The
  // mode holds for the whole process, so the old one is put back at the end.
  const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  bool ok = false;
  if (HMODULE lib = LoadLibraryA(filename.c_str())) {
    using TDllUnregisterServer = std::int32_t (*)();
    if (FARPROC proc = GetProcAddress(lib, "DllUnregisterServer"))
      ok = reinterpret_cast<TDllUnregisterServer>(proc)() >= 0;
    // Freed with or without the export, since a library still loaded would keep DeleteFileRecord
    // from deleting the file.
    FreeLibrary(lib);
  }
  SetErrorMode(old_mode);
  return ok;
}

bool UnregisterTypeLib(const std::string& filename) {
  ITypeLib* lib = nullptr;
  if (LoadTypeLib(GetFullPathName(filename).c_str(), &lib) != S_OK) return false;
  TLIBATTR* attr = nullptr;
  bool ok = false;
  if (lib->GetLibAttr(&attr) == S_OK) {
    ok = platform::UnRegisterTypeLib(attr->guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid,
                                     attr->syskind) == S_OK;
    // The attributes belong to the library object, so they are handed back before it is released.
    lib->ReleaseTLibAttr(attr);
  }
  lib->Release();
  return ok;
}

bool DeleteDirWithWait(const std::string& dir, TSimpleStringList& removed,
                       TSimpleStringList* failed) {
  const std::string prefix = dir + "\\";
  for (int round = 0; round < 20; ++round) {
    bool waiting = false;
    for (int i = 0; i < removed.Count() && !waiting; ++i) {
      const std::string& r = removed.Get(i);
      waiting = r.compare(0, prefix.size(), prefix) == 0 && DirExists(r);
    }
    if (!waiting) break;
    Sleep(250);
  }
  // Tried even when the 20 rounds, 5 seconds in all, ran out. A success is listed so that the
  // later call for the parent folder can wait for it.
  if (RemoveDirectoryA(dir.c_str())) {
    removed.AddIfDoesntExist(dir);
    return true;
  }
  if (failed) failed->AddIfDoesntExist(dir);
  return false;
}

}  // namespace setup

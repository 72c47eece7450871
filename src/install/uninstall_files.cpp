/*
 * Gives an installation its uninstaller: the numbered files, the messages, the registry key and
 * the log records for uninstall-time work. The steps share one TInstallRun, which carries the file
 * names and the growing UninstLog. ChooseUninstallFiles has to come first because the other file
 * steps and the UninstallString value use the names it sets. The messages are appended to the file
 * under its final name, so ReplaceUninstallerExe must have run before them. Rollback records go
 * into the same log as the permanent ones.
 */
#include "install/uninstall_files.h"

#include <cctype>
#include <cstring>

#include "install/delete_guard.h"
#include "install/log_file.h"
#include "install/reg_key.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "platform/regedit4.h"
#include "platform/registry.h"
#include "startup/command_line.h"
#include "startup/common_functions.h"
#include "startup/constants.h"
#include "startup/entry_selection.h"
#include "startup/globals.h"
#include "startup/install_support.h"
#include "startup/messages.h"
#include "startup/msg_box.h"
#include "startup/path_functions.h"
#include "startup/reg_functions.h"
#include "startup/setup_records.h"

namespace setup {

using namespace platform;

namespace {

constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr char kKeySuffix[] = "_ks1";
// With the 250 ms pause in RetryFileOp, ten retries give a locked file about 2.5 seconds to become
// free.
constexpr int kSilentRetries = 10;

// Repeats a file operation until it succeeds: a few quiet retries in the
// silent modes, then the Retry/Cancel box (Cancel is its default, so an
// unattended run that cannot go on ends instead of asking forever).
template <typename Op>
void RetryFileOp(const std::string& filename, TSetupMessageID message, Op op) {
  // From 10, the first ten failures each sleep and the eleventh shows the box. After that the
  // counter stays at or below zero, so each further failure asks again at once.
  int quiet = SetupHeader.InstallMode != imNormal ? kSilentRetries : 0;
  while (!op()) {
    // Read before Sleep or MsgBox, since either may change the thread's last error.
    const DWORD code = GetLastError();
    if (quiet-- > 0) {
      Sleep(250);
      continue;
    }
    if (MsgBox(FileErrorText(filename, SetupMessages[message], code), "", mbError,
               MB_RETRYCANCEL | MB_DEFBUTTON2) == IDCANCEL)
      throw EAbort();
  }
}

// Moves an existing file aside and records how to put it back.
void KeepForRollback(TInstallRun& run, const std::string& filename, TSetupMessageID message) {
  // The backup gets its name in the file's own directory, so the move is a plain rename on the
  // same volume and no data is copied.
  const std::string backup = GenerateUniqueName(PathExtractPath(filename), ".tmp");
  RetryFileOp(filename, message, [&] { return MoveFileA(filename.c_str(), backup.c_str()) != 0; });
  // Added only after the move has succeeded, so a Cancel leaves no record of a backup that was
  // never made. The backup path must be the first string: TUninstallLog::Commit deletes the file
  // named there.
  run.UninstLog.Add(utRollbackRestoreFile, {backup, filename}, 0);
}

// Opens `subkey` under `root`, creating it and its missing parents; each key
// made here is recorded so that rollback removes it again.
LONG CreateKeyRecorded(TInstallRun& run, HKEY root, const std::string& subkey, REGSAM access,
                       HKEY* result) {
  // Tests ever longer prefixes of the path. For A\B\C with only A present, A opens, A\B does not,
  // and records are added for A\B and then A\B\C. Once one level is missing the deeper ones cannot
  // exist, so they are recorded without a probe.
  std::size_t pos = 0;
  bool missing = false;
  while (pos != std::string::npos) {
    pos = subkey.find('\\', pos + 1);
    const std::string part = subkey.substr(0, pos);
    if (!missing) {
      HKEY probe = 0;
      if (RegOpenKeyExA(root, part.c_str(), 0, KEY_QUERY_VALUE, &probe) == ERROR_SUCCESS) {
        RegCloseKey(probe);
        continue;
      }
      missing = true;
    }
    run.UninstLog.Add(utRollbackDeleteRegKey, {part}, static_cast<std::int32_t>(root));
  }
  // One call creates the key and all its missing parents. The records are already in the log by
  // then, and the result code goes back to the caller, which decides what to raise.
  return RegCreateKeyExA(root, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                         result, nullptr);
}

// Accepts the base name, the first three characters of kKeySuffix and one to three digits. For the
// base name App, head is 6 and names of 7 to 9 characters qualify: App_ks1 and App_ks12 match,
// while App_ks, App_ks1234 and App_ksx do not.
bool IsStaleKeyName(const std::string& name) {
  const std::string& base = UninstallRegKeyBaseName;
  const std::size_t head = base.size() + 3;
  if (name.size() <= head || name.size() > head + 3) return false;
  if (name.compare(0, base.size(), base) != 0 || name.compare(base.size(), 3, kKeySuffix, 3) != 0)
    return false;
  for (std::size_t i = head; i < name.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

// Deletes this application's uninstall keys under `root`, each kept as
// REGEDIT4 text for rollback. Names are enumerated as Windows lists them;
// the index stays after a deletion, as the next key moves up.
void RemoveStaleKeys(TInstallRun& run, HKEY root, HKEY uninstall_key) {
  DWORD index = 0;
  for (;;) {
    char name[4096];
    DWORD len = sizeof name;
    if (RegEnumKeyExA(uninstall_key, index, name, &len, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    if (!IsStaleKeyName(name)) {
      // The index moves on only past keys that stay: foreign names, keys that could not be
      // exported and keys that could not be deleted. Without the step in each of these cases the
      // loop would read the same key forever.
      ++index;
      continue;
    }
    const std::string subkey = std::string(kUninstallKey) + "\\" + name;
    std::string saved;
    try {
      saved = ExportRegEdit4(RootKeyNameOf(root) + "\\" + subkey);
    } catch (const RegEdit4Error&) {
      ++index;  // what cannot be kept is not deleted
      continue;
    }
    // The record goes in before the deletion, so a key that is gone always has its saved text in
    // the log. If the deletion fails, pop_back takes off exactly this record, as nothing else is
    // added in between.
    run.UninstLog.Add(utRollbackRestoreRegKey, {subkey, saved}, static_cast<std::int32_t>(root));
    if (!RegDeleteKeyIncludingSubkeys(uninstall_key, name)) {
      run.UninstLog.Records.pop_back();
      ++index;
    }
  }
}

std::string ComponentsNotChosen() {
  std::vector<std::string> names;
  for (const auto& e : EntryLists[seComponent]) {
    const auto& c = static_cast<const TComponentEntryRec&>(*e);
    bool chosen = false;
    for (const std::string& n : ChosenComponents) chosen = chosen || SameTextAnsi(n, c.Name);
    if (!chosen) names.push_back(c.Name);
  }
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

std::string TasksNotChosen() {
  std::string out;
  for (const auto& e : EntryLists[seTask]) {
    const auto& t = static_cast<const TTaskEntryRec&>(*e);
    // A task ruled out by the chosen components is left out altogether, so the list names only
    // tasks that could have been chosen and were not.
    if (!ShouldProcessEntry(&ChosenComponents, nullptr, t.Components, "", "")) continue;
    bool chosen = false;
    for (const std::string& n : ChosenTasks) chosen = chosen || SameTextAnsi(n, t.Name);
    if (!chosen) out += (out.empty() ? "" : ",") + t.Name;
  }
  return out;
}

// Appends the low byte first: 0x1234 becomes 34 12 00 00.
void LE32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
}

}  // namespace

// Scans the directory once to learn which numbers are in use, then tries the used ones for a log
// of this AppId, unless the mode is lmNew, and finally takes the lowest free one. The directory is
// created first because the empty .dat may have to be written into it.
void ChooseUninstallFiles(TInstallRun& run) {
  const std::string dir = ExpandConst(SetupHeader.UninstallFilesDir);
  CreateDirs(run, dir, 0);
  bool used[1000] = {};
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((AddBackslash(dir) + "unins???.*").c_str(), &data);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      const std::string name = data.cFileName;
      if (name.size() >= 9 && SameTextAnsi(name.substr(0, 5), "unins") &&
          std::isdigit(static_cast<unsigned char>(name[5])) &&
          std::isdigit(static_cast<unsigned char>(name[6])) &&
          std::isdigit(static_cast<unsigned char>(name[7])) && name[8] == '.')
        used[std::stoi(name.substr(5, 3))] = true;
    } while (FindNextFileA(h, &data));
    FindClose(h);
  }
  // Sets all three names from one number, padded to three digits: 7 gives unins007.exe,
  // unins007.dat and unins007.msg. It touches no file, so it can be called for each candidate.
  auto take = [&](int n) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%.3d", n);
    const std::string base = AddBackslash(dir) + "unins" + digits;
    run.UninstallExeFilename = base + ".exe";
    run.UninstallDataFilename = base + ".dat";
    run.UninstallMsgFilename = base + ".msg";
  };
  if (SetupHeader.UninstallLogMode != lmNew) {
    for (int n = 0; n < 1000; ++n) {
      if (!used[n]) continue;
      take(n);
      if (FileExists(run.UninstallDataFilename) &&
          TUninstallLog::CanAppend(run.UninstallDataFilename, SetupHeader.AppId)) {
        // In the modes other than lmAppend the number is reused but the flag stays false.
        // UninstallDataCreated is not set here, because the .dat was there before this run.
        run.AppendToExistingLog = SetupHeader.UninstallLogMode == lmAppend;
        return;
      }
    }
  }
  for (int n = 0; n < 1000; ++n) {
    if (used[n]) continue;
    take(n);
    // The empty file reserves the number on disk, and the rollback record removes it again if the
    // run fails. CanAppend refuses an empty file, so such a leftover would not be mistaken for a
    // log.
    WriteNewFile(run.UninstallDataFilename, "");
    run.UninstallDataCreated = true;
    run.UninstLog.Add(utRollbackDeleteFile, {run.UninstallDataFilename}, 0);
    return;
  }
  // The search for an existing log may have left the names of another application's files here.
  // They are cleared before the exception so that later cleanup cannot act on them.
  run.UninstallExeFilename.clear();
  run.UninstallDataFilename.clear();
  run.UninstallMsgFilename.clear();
  throw Exception(FmtSetupMessage1(msgErrorTooManyFilesInDir, dir));
}

void ReplaceUninstallerExe(TInstallRun& run) {
  if (run.UninstallTempExeFilename.empty()) return;
  // MoveFileA does not overwrite an existing target, so the old uninstaller has to leave the name
  // before the rename.
  if (FileOrDirExists(run.UninstallExeFilename))
    KeepForRollback(run, run.UninstallExeFilename, msgErrorReplacingExistingFile);
  RetryFileOp(run.UninstallExeFilename, msgErrorRenamingTemp, [&] {
    return MoveFileA(run.UninstallTempExeFilename.c_str(), run.UninstallExeFilename.c_str()) != 0;
  });
  // An empty name means that nothing waits to be renamed, so a second call returns at once.
  run.UninstallTempExeFilename.clear();
}

void WriteUninstallerMessages(TInstallRun& run) {
  if (run.UninstallExeState == 0) return;
  // A fixed block of 44 bytes: 8 for the marker, 1 for the length of the font name, 31 for the
  // name and 4 for the font size, low byte first. A name of 6 characters fills bytes 9 to 14 and
  // the rest stays zero. Cutting the name at 31 characters keeps it clear of the size at offset
  // 40.
  std::string tail(44, '\0');
  std::memcpy(tail.data(), "!ulo!000", 8);
  const std::string font = SetupFonts.DialogFontName.substr(0, 31);
  tail[8] = static_cast<char>(font.size());
  std::memcpy(tail.data() + 9, font.data(), font.size());
  for (int i = 0; i < 4; ++i)
    tail[40 + i] =
        static_cast<char>(static_cast<std::uint32_t>(SetupFonts.DialogFontSize) >> (8 * i));
  const auto raw = SetupMessagesRawData();
  const std::string messages(reinterpret_cast<const char*>(raw.data()), raw.size());

  if (!InitDetachedMsg) {
    // The uninstaller is this run's own new file, so it is extended in place.
    TLogFile exe(run.UninstallExeFilename, TLogFile::kReadWrite);
    // Taken before anything is appended, because it is the offset at which the messages will
    // start. It is written as the last four bytes, so a reader can find the messages from the end
    // of the file: for an 80000-byte program these are 80 38 01 00.
    const std::uint64_t size = exe.Size();
    exe.SeekToEnd();
    std::string trailer = messages + tail + "KMsg";
    LE32(trailer, static_cast<std::uint32_t>(size));
    exe.Write(trailer);
    return;
  }
  if (FileOrDirExists(run.UninstallMsgFilename))
    KeepForRollback(run, run.UninstallMsgFilename, msgErrorReplacingExistingFile);
  else
    run.UninstallMsgCreated = true;
  WriteNewFile(run.UninstallMsgFilename, messages + tail);
}

void WriteUninstallRegKey(TInstallRun& run) {
  const HKEY root = IsAdmin ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  const std::string root_name = RootKeyNameOf(root);
  TRegKey uninstall;
  if (CreateKeyRecorded(run, root, kUninstallKey, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS,
                        uninstall.Out()) != ERROR_SUCCESS)
    throw Exception(FmtSetupMessage(msgErrorRegCreateKey, {root_name, kUninstallKey}));
  // An administrator's run also clears this application's keys from the current user's branch.
  // That key is only opened, not created, so when it is absent there is nothing to do.
  if (IsAdmin) {
    TRegKey user;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kUninstallKey, 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS,
                      user.Out()) == ERROR_SUCCESS)
      RemoveStaleKeys(run, HKEY_CURRENT_USER, user.Get());
  }
  // Must come before the new key is written: the name built below ends in kKeySuffix and would
  // itself count as stale.
  RemoveStaleKeys(run, root, uninstall.Get());

  const std::string subkey =
      std::string(kUninstallKey) + "\\" + UninstallRegKeyBaseName + kKeySuffix;
  // A previous key that could not be deleted above still holds the values
  // of the installation before: the rollback below would delete them, so
  // they are kept first.
  {
    TRegKey previous;
    if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_QUERY_VALUE, previous.Out()) == ERROR_SUCCESS) {
      std::string saved;
      try {
        saved = ExportRegEdit4(root_name + "\\" + subkey);
      } catch (const RegEdit4Error&) {
        throw Exception(FmtSetupMessage(msgErrorRegCreateKey, {root_name, subkey}));
      }
      run.UninstLog.Add(utRollbackRestoreRegKey, {subkey, saved}, static_cast<std::int32_t>(root));
    }
  }
  // Recorded before the key exists, so that a failure half-way through
  // writing it still removes what was written.
  run.UninstLog.Add(utRegDeleteEntireKey, {subkey}, static_cast<std::int32_t>(root));
  TRegKey key;
  if (RegCreateKeyExA(root, subkey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                      nullptr, key.Out(), nullptr) != ERROR_SUCCESS)
    throw Exception(FmtSetupMessage(msgErrorRegCreateKey, {root_name, subkey}));
  auto set = [&](const char* name, const std::string& value) {
    // The stored size includes the terminating NUL, as REG_SZ data requires.
    if (RegSetValueExA(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1)) != ERROR_SUCCESS)
      throw Exception(FmtSetupMessage(msgErrorRegWriteKey, {root_name, subkey}));
  };
  const TSetupHeaderRec& h = SetupHeader;
  set("Kovo Setup: Setup Version", "2.0.6-dev with Zem 2.0.6-dev");
  set("Kovo Setup: App Path", h.Options.Has(shCreateAppDir) ? ChosenDirValue : "");
  set("Kovo Setup: Icon Group", ChosenGroupValue);
  set("Kovo Setup: User", GetUserNameString());
  if (!ChosenSetupType.empty()) {
    set("Kovo Setup: Setup Type", ChosenSetupType);
    set("Kovo Setup: Selected Components", CommaListText(ChosenComponents));
    set("Kovo Setup: Deselected Components", ComponentsNotChosen());
  }
  if (HasTasks) {
    set("Kovo Setup: Selected Tasks", CommaListText(ChosenTasks));
    set("Kovo Setup: Deselected Tasks", TasksNotChosen());
  }
  set("DisplayName",
      (h.UninstallDisplayName.empty() ? h.AppVerName : h.UninstallDisplayName).substr(0, 63));
  if (!h.UninstallDisplayIcon.empty()) set("DisplayIcon", ExpandConst(h.UninstallDisplayIcon));
  set("UninstallString", AddQuotes(run.UninstallExeFilename));
  // Values whose header field is empty are left out of the key instead of being written as empty
  // strings.
  const std::pair<const char*, const std::string*> optional[] = {
      {"DisplayVersion", &h.AppVersion},
      {"Publisher", &h.AppPublisher},
      {"URLInfoAbout", &h.AppPublisherURL},
      {"HelpLink", &h.AppSupportURL},
      {"URLUpdateInfo", &h.AppUpdatesURL}};
  for (const auto& [name, value] : optional)
    if (!value->empty()) set(name, *value);
}

// Entries go into the log in reverse, so a reader that walks the log backwards meets them in their
// listed order. The deletion check works on the expanded name, since only then is the real target
// known, and one refused name ends the whole step with an exception.
void RecordUninstallDeleteEntries(TInstallRun& run) {
  const TEntryList& list = EntryLists[seUninstallDelete];
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const auto& d = static_cast<const TDeleteEntryRec&>(**it);
    if (!ShouldProcessEntry(d.Components, d.Tasks, d.Check)) continue;
    const std::string name = ExpandConst(d.Name);
    if (IsUnsafeDeleteTarget(name)) throw EUnsafeDeleteTarget(name);
    std::int32_t flags = 0;
    switch (d.DeleteType) {
      case dtFiles:
        flags = utDeleteDirOrFiles_Extra | utDeleteDirOrFiles_DeleteFiles;
        break;
      case dtFilesAndOrDirs:
        flags = utDeleteDirOrFiles_Extra | utDeleteDirOrFiles_DeleteFiles |
                utDeleteDirOrFiles_DeleteSubdirsAlso;
        break;
      case dtDirIfEmpty:
        flags = utDeleteDirOrFiles_Extra | utDeleteDirOrFiles_IsDir;
        break;
    }
    run.UninstLog.Add(utDeleteDirOrFiles, {name}, flags);
  }
}

void RecordUninstallRunEntries(TInstallRun& run) {
  const TEntryList& list = EntryLists[seUninstallRun];
  for (auto it = list.rbegin(); it != list.rend(); ++it) {
    const auto& r = static_cast<const TRunEntryRec&>(**it);
    if (!ShouldProcessEntry(r.Components, r.Tasks, r.Check)) continue;
    // Waiting for the program to end has no flag of its own: it is the case where neither wait bit
    // is set. Likewise, a ShowCmd other than the two tested below leaves no trace in the record.
    std::int32_t flags = 0;
    if (r.Wait == rwNoWait) flags = utRun_NoWait;
    if (r.Wait == rwWaitUntilIdle) flags = utRun_WaitUntilIdle;
    if (r.Options.Has(roShellExec)) flags |= utRun_ShellExec;
    if (r.ShowCmd == SW_SHOWMAXIMIZED) flags |= utRun_RunMaximized;
    if (r.ShowCmd == SW_SHOWMINNOACTIVE) flags |= utRun_RunMinimized;
    run.UninstLog.Add(utRun,
                      {ExpandConst(r.Filename), ExpandConst(r.Parameters),
                       ExpandConst(r.WorkingDir), ExpandConst(r.RunOnceId)},
                      flags);
  }
}

}  // namespace setup

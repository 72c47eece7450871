/*
 * Supplies what the installation steps share (cancel check, gauge, status line, retry box) and the
 * steps that delete old files and create directories. Both steps walk their entry lists, skip
 * entries that do not apply and expand constants in the names. Changes are paired with log records
 * so that a rollback can reverse them: deletions become renames through MoveAsideForRollback, and
 * CreateDirs records the directories it makes. ProcessEvents turns the shared flag
 * NeedToAbortInstall into EAbort, which ends the run.
 */
#include "install/install_steps.h"

#include <cstring>

#include "install/delete_guard.h"
#include "platform/files.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/shell_folders.h"
#include "startup/common_functions.h"
#include "startup/constants.h"
#include "startup/entry_selection.h"
#include "startup/globals.h"
#include "startup/install_support.h"
#include "startup/msg_box.h"
#include "startup/path_functions.h"
#include "startup/setup_data.h"

namespace setup {

bool NeedToAbortInstall = false;

// Three icon entries, one selected file of 5000 compressed bytes and a non-empty INI list give
// 3000 + 5000 + 1000 = 9000. Icon entries count whether or not they apply, while files are
// filtered by ShouldProcessEntry.
std::int64_t ComputeProgressMax() {
  std::int64_t max = 1000 * static_cast<std::int64_t>(EntryLists[seIcon].size());
  const auto& locations = EntryLists[seFileLocation];
  for (const auto& e : EntryLists[seFile]) {
    const auto& f = static_cast<const TFileEntryRec&>(*e);
    if (!ShouldProcessEntry(f.Components, f.Tasks, f.Check)) continue;
    // A LocationEntry outside the list, such as -1, has no stored data to measure, so ExternalSize
    // is counted instead.
    if (f.LocationEntry >= 0 && static_cast<std::size_t>(f.LocationEntry) < locations.size())
      max += static_cast<const TFileLocationRec&>(
                 *locations[static_cast<std::size_t>(f.LocationEntry)])
                 .CompressedSize;
    else
      max += f.ExternalSize;
  }
  if (!EntryLists[seIni].empty()) max += 1000;
  if (!EntryLists[seRegistry].empty()) max += 1000;
  return max;
}

void ProcessEvents(TInstallRun& run) {
  if (NeedToAbortInstall) throw EAbort();
  if (run.Progress) run.Progress->ProcessMessages();
  // Checked again because pumping the messages is what lets a cancel set the flag; without this
  // the step would run on until the next call.
  if (NeedToAbortInstall) throw EAbort();
}

void UpdateProgress(TInstallRun& run, bool absolute, std::int64_t value) {
  run.ProgressPosition = absolute ? value : run.ProgressPosition + value;
  if (run.Progress) run.Progress->SetProgress(run.ProgressPosition);
}

void SetStatus(TInstallRun& run, TSetupMessageID id) {
  if (run.Progress) run.Progress->SetStatus(SetupMessages[id]);
}

bool AbortRetryIgnore(const std::string& text1, const std::string& text2) {
  switch (MsgBox(text1 + "\r\n\r\n" + text2, "", mbError, platform::MB_ABORTRETRYIGNORE)) {
    case platform::IDRETRY:
      return false;
    case platform::IDIGNORE:
      return true;
    default:
      throw EAbort();
  }
}

// Works from the top down by calling itself for the parent. With C:\A present, C:\A\B\C creates
// and records B and then C; the call for C:\A returns early because it exists.
void CreateDirs(TInstallRun& run, const std::string& dir_in, TMakeDirFlags flags) {
  const std::string dir = RemoveBackslash(dir_in);
  // Ends the recursion at an empty path, a bare drive such as C: or a path that is its own parent.
  if (dir.empty() || dir.back() == ':' || AddBackslash(PathExtractPath(dir)) == dir) return;
  const bool existed = DirExists(dir);
  if (existed && !(flags & mdAlwaysUninstall)) return;
  if (!existed) {
    // mdAlwaysUninstall is dropped for the parents: it was asked for this directory alone, and
    // keeping it would record parents that existed before the run.
    CreateDirs(run, PathExtractPath(dir), flags & ~mdAlwaysUninstall);
    const std::string full = platform::GetFullPathName(dir);
    if (!platform::CreateDirectoryA(full.c_str(), nullptr))
      throw Exception(FmtSetupMessage1(msgErrorCreatingDir, dir));
    if (flags & mdNotifyChange) {
      platform::SHChangeNotify(platform::SHCNE_MKDIR, platform::SHCNF_PATHA, full.c_str(), nullptr);
      const std::string parent = RemoveBackslashUnlessRoot(PathExtractPath(full));
      platform::SHChangeNotify(platform::SHCNE_UPDATEDIR,
                               platform::SHCNF_PATHA | platform::SHCNF_FLUSH, parent.c_str(),
                               nullptr);
    }
  }
  std::int32_t record_flags = utDeleteDirOrFiles_IsDir;
  if (flags & mdNotifyChange) record_flags |= utDeleteDirOrFiles_CallChangeNotify;
  if (flags & (mdDeleteAfterInstall | mdNoUninstall)) {
    if (flags & mdDeleteAfterInstall) DeleteDirsAfterInstallList.push_back(dir);
    // Kept by the uninstaller (or removed at exit), but a rolled-back run
    // still takes away the directory it made.
    if (!existed) run.UninstLog.Add(utRollbackDeleteFile, {dir}, 0);
    return;
  }
  // An existing directory the author wants removed at uninstall: the flag of
  // uninstall-time entries keeps rollback from removing what was there before.
  if (existed) record_flags |= utDeleteDirOrFiles_Extra;
  run.UninstLog.Add(utDeleteDirOrFiles, {dir}, record_flags);
}

void CreateDirectories(TInstallRun& run) {
  // With an empty ChosenDirValue this returns at once; a directory that already exists is not
  // recorded, so the uninstall log does not claim it.
  CreateDirs(run, ChosenDirValue, 0);
  for (const auto& e : EntryLists[seDir]) {
    const auto& d = static_cast<const TDirEntryRec&>(*e);
    if (!ShouldProcessEntry(d.Components, d.Tasks, d.Check)) continue;
    TMakeDirFlags flags = 0;
    if (d.Options.Has(doUninsNeverUninstall)) flags |= mdNoUninstall;
    if (d.Options.Has(doDeleteAfterInstall)) flags |= mdDeleteAfterInstall;
    if (d.Options.Has(doUninsAlwaysUninstall)) flags |= mdAlwaysUninstall;
    CreateDirs(run, ExpandConst(d.DirName), flags);
  }
}

std::string MoveAsideForRollback(TInstallRun& run, const std::string& path) {
  const std::string backup = GenerateUniqueName(PathExtractPath(path), ".bak");
  if (!platform::MoveFileA(path.c_str(), backup.c_str())) return "";
  // Recorded only after the rename succeeded, so the log holds no restore for a backup that was
  // not made.
  run.UninstLog.Add(utRollbackRestoreFile, {backup, path}, 0);
  return backup;
}

namespace {

bool IsEmptyDir(const std::string& dir) {
  platform::WIN32_FIND_DATAA data;
  platform::HANDLE h = platform::FindFirstFileA((AddBackslash(dir) + "*").c_str(), &data);
  if (h == platform::INVALID_HANDLE_VALUE) return true;
  bool empty = true;
  do {
    if (std::strcmp(data.cFileName, ".") != 0 && std::strcmp(data.cFileName, "..") != 0)
      empty = false;
  } while (empty && platform::FindNextFileA(h, &data));
  platform::FindClose(h);
  return empty;
}

// What DelTree would remove, moved aside instead: matching files, with
// `subdirs` matching directories whole. Failures are ignored, as DelTree's.
void MoveAsideMatches(TInstallRun& run, const std::string& pattern, bool subdirs) {
  const std::string base = PathExtractPath(pattern);
  platform::WIN32_FIND_DATAA data;
  platform::HANDLE h = platform::FindFirstFileA(pattern.c_str(), &data);
  if (h == platform::INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    const bool is_dir = data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY;
    if (!is_dir || subdirs) MoveAsideForRollback(run, base + name);
  } while (platform::FindNextFileA(h, &data));
  platform::FindClose(h);
}

}  // namespace

void ProcessInstallDeleteEntries(TInstallRun& run) {
  for (const auto& e : EntryLists[seInstallDelete]) {
    const auto& d = static_cast<const TDeleteEntryRec&>(*e);
    if (!ShouldProcessEntry(d.Components, d.Tasks, d.Check)) continue;
    const std::string name = ExpandConst(d.Name);
    // Tested on the expanded name, since a constant may turn into a root or a system directory,
    // and before anything of this entry is moved.
    if (IsUnsafeDeleteTarget(name)) throw EUnsafeDeleteTarget(name);
    switch (d.DeleteType) {
      case dtFiles:
        MoveAsideMatches(run, name, false);
        break;
      case dtFilesAndOrDirs:
        MoveAsideMatches(run, name, true);
        break;
      case dtDirIfEmpty:
        if (DirExists(name) && IsEmptyDir(name)) MoveAsideForRollback(run, RemoveBackslash(name));
        break;
    }
  }
}

}  // namespace setup

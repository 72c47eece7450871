// The dispatchers of the runtime's file-name, file, string and time
// functions, ForceDirectories, windows and libraries, and the wizard values
// and casts.
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/library.h"
#include "platform/mutex.h"
#include "platform/paths.h"
#include "platform/time.h"
#include "scripting/cast_texts.h"
#include "scripting/library_args.h"
#include "startup/common_functions.h"
#include "startup/entry_selection.h"
#include "startup/path_functions.h"
#include "startup/setup_data.h"
#include "startup/source_stream_file.h"
#include "vcl/application.h"

namespace setup::library {

using script::SetBoolean;
using script::SetInteger;
using script::SetString;

namespace {

// Strips control characters as well as spaces. The unsigned cast matters: with a signed char,
// bytes from 0x80 up would be negative and be trimmed too. For a text of blanks only, i ends at
// size(), where substr still gives an empty string.
std::string TrimLeft(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size() && static_cast<unsigned char>(s[i]) <= ' ') ++i;
  return s.substr(i);
}

std::string TrimRight(const std::string& s) {
  std::size_t n = s.size();
  while (n > 0 && static_cast<unsigned char>(s[n - 1]) <= ' ') --n;
  return s.substr(0, n);
}

// Drops the trailing backslash except where it marks a root: "C:\Dir\" becomes "C:\Dir", but "C:\"
// stays, since "C:" would mean the drive's current folder. A lone "\" and a path ending in "\\"
// stay too.
std::string ExtractFileDir(const std::string& s) {
  std::string dir = PathExtractPath(s);
  if (dir.size() > 1 && dir.back() == '\\' && dir[dir.size() - 2] != ':' &&
      dir[dir.size() - 2] != '\\')
    dir.pop_back();
  return dir;
}

// The dot is sought in the file name alone, so one in a folder name is not taken for an extension.
// The result includes the dot, and the last one counts: "a.tar.gz" gives ".gz".
std::string ExtractFileExt(const std::string& s) {
  const std::string name = PathExtractName(s);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

// Cuts the old extension off by its length, so the folder part is kept as it was. The new one must
// bring its own dot: "a.txt" with ".bak" gives "a.bak". Without an old extension, the new one is
// simply appended.
std::string ChangeFileExt(const std::string& s, const std::string& ext) {
  return s.substr(0, s.size() - ExtractFileExt(s).size()) + ext;
}

// Tries the name as given first, then in each folder of the semicolon-separated list, in order.
// The first hit wins, and a folder of that name counts as one. Empty when nothing matches.
std::string FileSearch(const std::string& name, const std::string& dir_list) {
  if (FileOrDirExists(name)) return name;
  std::size_t start = 0;
  // The loop ends because start moves past each separator: for "A;B" it takes the values 0 and 2,
  // then 4, beyond the size of 3. Empty pieces, as from "A;;B", are skipped below.
  while (start <= dir_list.size()) {
    std::size_t end = dir_list.find(';', start);
    if (end == std::string::npos) end = dir_list.size();
    std::string dir = dir_list.substr(start, end - start);
    if (!dir.empty()) {
      // A bare "C:" gets no backslash, so it searches that drive's current folder, not its root.
      if (dir.back() != '\\' && dir.back() != ':') dir.push_back('\\');
      if (FileOrDirExists(dir + name)) return dir + name;
    }
    start = end + 1;
  }
  return {};
}

// DiskFree and DiskSize: clusters times cluster size, cut to 32 bits; -1
// when the drive cannot be queried.
std::int32_t DiskBytes(std::int32_t drive, bool total) {
  std::string root;
  // Drive 1 is A, so 3 gives 'A' + 2, "C:\"; 0 stands for the drive of the current folder.
  if (drive > 0 && drive <= 26)
    root = std::string(1, static_cast<char>('A' + drive - 1)) + ":\\";
  else if (drive == 0)
    root = PathExtractDrive(platform::GetCurrentDirectory()) + "\\";
  else
    return -1;
  platform::DWORD spc = 0, bps = 0, free_clusters = 0, total_clusters = 0;
  if (!platform::GetDiskFreeSpaceA(root.c_str(), &spc, &bps, &free_clusters, &total_clusters))
    return -1;
  // Widening the first factor makes the whole product 64-bit; in 32 bits it could overflow before
  // the cut below.
  const std::uint64_t bytes = std::uint64_t(spc) * bps * (total ? total_clusters : free_clusters);
  // Only the low 32 bits survive: 5 GiB reads as 1 GiB, and 3 GiB as -1073741824.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes));
}

// Gives the difference of the first unequal bytes, or of the lengths when one text begins the
// other: "ab" against "abcd" is -2. Only a to z are folded, so accented letters of the ANSI code
// page still differ by case.
int CompareText(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto up = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
    const int d = up(static_cast<unsigned char>(a[i])) - up(static_cast<unsigned char>(b[i]));
    if (d != 0) return d;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

// Like CompareText but without folding, which can turn the order round: "a" against "B" is 97 - 66
// = 31 here and 65 - 66 = -1 there. Callers should rely on the sign, not the size.
int CompareStr(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int d = static_cast<unsigned char>(a[i]) - static_cast<unsigned char>(b[i]);
    if (d != 0) return d;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

// Local time, month first and on a 24-hour clock. The longest form, such as "12-31-2024, 23:59",
// takes 17 characters and the terminator, well within the buffer.
std::string TimeText(bool date, bool time) {
  platform::SYSTEMTIME t;
  platform::GetLocalTime(&t);
  char buf[32];
  if (date && time)
    std::snprintf(buf, sizeof buf, "%02u-%02u-%04u, %02u:%02u", t.wMonth, t.wDay, t.wYear, t.wHour,
                  t.wMinute);
  else if (date)
    std::snprintf(buf, sizeof buf, "%02u-%02u-%04u", t.wMonth, t.wDay, t.wYear);
  else
    std::snprintf(buf, sizeof buf, "%02u:%02u", t.wHour, t.wMinute);
  return buf;
}

// The next name of the open search; closes it at the end.
std::string NextFound(TSetupLibraryState& state, bool first_found, platform::WIN32_FIND_DATAA& fd) {
  // FindFirstFileA has already put the first match in fd, so first_found skips the advance;
  // without that the first name would be lost. A null handle means no search is open, and the
  // answer is empty.
  if (!state.FindHandle) return {};
  if (!first_found && !platform::FindNextFileA(state.FindHandle, &fd)) {
    state.CloseFind();
    return {};
  }
  return fd.cFileName;
}

// Creates missing parents first: for "C:\A\B" on an empty drive it makes "C:\A", then "C:\A\B".
// The recursion stops at a folder that exists or at two characters or fewer, such as "C:". The
// outcome of CreateDirectoryA is not reported.
void ForceDirectories(std::string dir) {
  dir = RemoveBackslash(dir);
  if (dir.size() <= 2 || DirExists(dir)) return;
  const std::string parent = PathExtractPath(dir);
  // The test against dir itself stops endless recursion where a path has no shorter parent.
  if (!parent.empty() && parent != dir) ForceDirectories(parent);
  platform::CreateDirectoryA(dir.c_str(), nullptr);
}

std::string CommaText(const std::vector<std::string>& items) { return CommaListText(items); }

}  // namespace

// One chain of name tests; the first match fills the result. An unknown name leaves the result
// untouched and still returns 0.
std::uint16_t RuntimeProc(void* ud, void*, const std::string& name, TScriptVarList& p,
                          TQelVariant* r) {
  if (name == "BEEP") {
    // The machine has no loudspeaker; the terminal's bell stands in for it.
    std::fputc('\a', stderr);
  } else if (name == "TRIM") {
    SetString(r, TrimLeft(TrimRight(Str(p, 0))));
  } else if (name == "TRIMLEFT") {
    SetString(r, TrimLeft(Str(p, 0)));
  } else if (name == "TRIMRIGHT") {
    SetString(r, TrimRight(Str(p, 0)));
  } else if (name == "GETCURRENTDIR") {
    SetString(r, platform::GetCurrentDirectory());
  } else if (name == "SETCURRENTDIR") {
    SetBoolean(r, platform::SetCurrentDirectoryA(Str(p, 0).c_str()));
  } else if (name == "EXPANDFILENAME" || name == "EXPANDUNCFILENAME") {
    // The machine has no network drives, so the UNC form is the full path.
    SetString(r, platform::GetFullPathName(Str(p, 0)));
  } else if (name == "EXTRACTFILEDIR") {
    SetString(r, ExtractFileDir(Str(p, 0)));
  } else if (name == "EXTRACTFILEDRIVE") {
    SetString(r, PathExtractDrive(Str(p, 0)));
  } else if (name == "EXTRACTFILEEXT") {
    SetString(r, ExtractFileExt(Str(p, 0)));
  } else if (name == "EXTRACTFILENAME") {
    SetString(r, PathExtractName(Str(p, 0)));
  } else if (name == "EXTRACTFILEPATH") {
    SetString(r, PathExtractPath(Str(p, 0)));
  } else if (name == "CHANGEFILEEXT") {
    SetString(r, ChangeFileExt(Str(p, 0), Str(p, 1)));
  } else if (name == "FILESEARCH") {
    SetString(r, FileSearch(Str(p, 0), Str(p, 1)));
  } else if (name == "RENAMEFILE") {
    SetBoolean(r, platform::MoveFileA(Str(p, 0).c_str(), Str(p, 1).c_str()));
  } else if (name == "DELETEFILE") {
    SetBoolean(r, platform::DeleteFileA(Str(p, 0).c_str()));
  } else if (name == "CREATEDIR") {
    SetBoolean(r, platform::CreateDirectoryA(Str(p, 0).c_str(), nullptr));
  } else if (name == "REMOVEDIR") {
    SetBoolean(r, platform::RemoveDirectoryA(Str(p, 0).c_str()));
  } else if (name == "DISKFREE") {
    SetInteger(r, DiskBytes(Int(p, 0), false));
  } else if (name == "DISKSIZE") {
    SetInteger(r, DiskBytes(Int(p, 0), true));
  } else if (name == "COMPARESTR") {
    SetInteger(r, CompareStr(Str(p, 0), Str(p, 1)));
  } else if (name == "COMPARETEXT") {
    SetInteger(r, CompareText(Str(p, 0), Str(p, 1)));
  } else if (name == "FORMAT1" || name == "FORMAT2" || name == "FORMAT3" || name == "FORMAT4") {
    std::vector<std::string> args;
    // Argument 0 is the format, the rest are its values, so one branch serves all four functions
    // by counting what was passed.
    for (int i = 1; i < p.Count(); ++i) args.push_back(Str(p, i));
    SetString(r, FormatStrings(Str(p, 0), args));
  } else if (name == "GETTIMESTRING") {
    SetString(r, TimeText(false, true));
  } else if (name == "GETDATESTRING") {
    SetString(r, TimeText(true, false));
  } else if (name == "GETDATETIMESTRING") {
    SetString(r, TimeText(true, true));
  } else if (name == "SYSERRORMESSAGE") {
    SetString(r, SystemErrorText(static_cast<platform::DWORD>(Int(p, 0))));
  } else if (name == "FINDFIRST") {
    TSetupLibraryState& state = State(ud);
    // The state holds a single search, so a new one must close the old first, or its handle would
    // be overwritten and lost.
    state.CloseFind();
    platform::WIN32_FIND_DATAA fd;
    platform::HANDLE h = platform::FindFirstFileA(Str(p, 0).c_str(), &fd);
    // INVALID_HANDLE_VALUE is not null; stored, it would look like an open search to NextFound.
    if (h != platform::INVALID_HANDLE_VALUE) state.FindHandle = h;
    SetString(r, NextFound(state, true, fd));
  } else if (name == "FINDNEXT") {
    platform::WIN32_FIND_DATAA fd;
    SetString(r, NextFound(State(ud), false, fd));
  }
  return 0;
}

std::uint16_t ForceDirectoriesProc(void*, void*, const std::string& name, TScriptVarList& p,
                                   TQelVariant*) {
  if (name == "FORCEDIRECTORIES") ForceDirectories(Str(p, 0));
  return 0;
}

std::uint16_t WindowsProc(void* ud, void*, const std::string& name, TScriptVarList& p,
                          TQelVariant* r) {
  TSetupLibraryState& state = State(ud);
  // The Windows broadcast handle, which addresses all top-level windows instead of one.
  constexpr std::int32_t kBroadcast = 0xFFFF;
  if (name == "SLEEP") {
    // Zero and negative times return at once.
    if (Int(p, 0) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(Int(p, 0)));
  } else if (name == "FINDWINDOWBYCLASSNAME") {
    SetInteger(r, state.Host.FindWindowByClassName(Str(p, 0)));
  } else if (name == "FINDWINDOWBYWINDOWNAME") {
    SetInteger(r, state.Host.FindWindowByWindowName(Str(p, 0)));
  } else if (name == "SENDMESSAGE") {
    SetInteger(r, state.Host.SendMessage(Int(p, 0), Int(p, 1), Int(p, 2), Int(p, 3)));
  } else if (name == "POSTMESSAGE") {
    SetBoolean(r, state.Host.PostMessage(Int(p, 0), Int(p, 1), Int(p, 2), Int(p, 3)));
  } else if (name == "REGISTERWINDOWMESSAGE") {
    // Numbers from 0xC000 on, one per name (case ignored), as Windows gives them.
    const std::string key = UpperCaseAnsi(Str(p, 0));
    // The size is taken before the insertion, so the first name gets 0xC000 and the second 0xC001;
    // a known name keeps its number. Entries must not be removed, or a later name could receive a
    // number already in use.
    auto [it, added] = state.WindowMessages.try_emplace(
        key, 0xC000 + static_cast<std::int32_t>(state.WindowMessages.size()));
    SetInteger(r, key.empty() ? 0 : it->second);
  } else if (name == "SENDBROADCASTMESSAGE") {
    SetInteger(r, state.Host.SendMessage(kBroadcast, Int(p, 0), Int(p, 1), Int(p, 2)));
  } else if (name == "POSTBROADCASTMESSAGE") {
    SetBoolean(r, state.Host.PostMessage(kBroadcast, Int(p, 0), Int(p, 1), Int(p, 2)));
  } else if (name == "LOADDLL") {
    platform::HMODULE h = platform::LoadLibraryA(Str(p, 0).c_str());
    // The error code is read straight after the load, before another system call can replace it.
    // On success the script's variable is set to 0.
    SetInt(p, 1, h ? 0 : static_cast<std::int32_t>(platform::GetLastError()));
    SetInteger(r, static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(h)));
  } else if (name == "CALLDLLPROC") {
    platform::HMODULE h =
        reinterpret_cast<platform::HMODULE>(static_cast<std::uintptr_t>(Int(p, 0)));
    platform::FARPROC proc = platform::GetProcAddress(h, Str(p, 1).c_str());
    if (!proc) {
      // Argument 4 keeps its old value here, so a script should test the Boolean before using it.
      SetBoolean(r, false);
    } else {
      // Two 32-bit arguments and a 32-bit result: the library's own ABI on
      // this host stands for the system calling convention.
      auto fn = reinterpret_cast<std::int32_t (*)(std::int32_t, std::int32_t)>(proc);
      // The procedure's own result goes to argument 4; the Boolean says only that the procedure
      // was found and called.
      SetInt(p, 4, fn(Int(p, 2), Int(p, 3)));
      SetBoolean(r, true);
    }
  } else if (name == "FREEDLL") {
    SetBoolean(r, platform::FreeLibrary(
                      reinterpret_cast<platform::HMODULE>(static_cast<std::uintptr_t>(Int(p, 0)))));
  } else if (name == "CREATEMUTEX") {
    // Kept until Setup ends: the handle is never closed.
    platform::CreateMutexA(nullptr, false, Str(p, 0).c_str());
  }
  return 0;
}

// The wizard may not exist when a script asks, so each wizard value tests WizardExists first and
// falls back to an empty text or false.
std::uint16_t WizardValuesProc(void* ud, void*, const std::string& name, TScriptVarList& p,
                               TQelVariant* r) {
  TSetupLibraryState& state = State(ud);
  TScriptHost& host = state.Host;
  if (name == "BRINGTOFRONTANDRESTORE") {
    if (vcl::TApplication* app = vcl::Application()) {
      app->BringToFront();
      if (app->Minimized()) app->Restore();
    }
  } else if (name == "WIZARDDIRVALUE") {
    SetString(r, host.WizardExists() ? host.WizardDirValue() : std::string());
  } else if (name == "WIZARDGROUPVALUE") {
    SetString(r, host.WizardExists() ? host.WizardGroupValue() : std::string());
  } else if (name == "WIZARDNOICONS") {
    SetBoolean(r, host.WizardExists() && host.WizardNoIcons());
  } else if (name == "WIZARDSETUPTYPE") {
    SetString(r, host.WizardExists() ? host.WizardSetupType() : std::string());
  } else if (name == "WIZARDSELECTEDCOMPONENTS") {
    SetString(r, host.WizardExists() ? CommaText(host.WizardSelectedComponents(Bool(p, 0)))
                                     : std::string());
  } else if (name == "WIZARDSELECTEDTASKS") {
    SetString(
        r, host.WizardExists() ? CommaText(host.WizardSelectedTasks(Bool(p, 0))) : std::string());
  } else if (name == "WIZARDSILENT") {
    // Read from the header, not the wizard, so it works before a wizard exists; any mode but
    // imNormal counts as silent.
    SetBoolean(r, SetupHeader.InstallMode != imNormal);
  } else if (name == "CASTSTRINGTOINTEGER") {
    // Each call makes a fresh copy, even of the same text, and none is freed singly, so a script
    // that casts in a loop keeps using up low memory.
    SetInteger(r, state.Casts->Add(Str(p, 0)));
  } else if (name == "CASTINTEGERTOSTRING") {
    // A number that did not come from such a copy gives an empty text instead of a read from
    // arbitrary memory.
    SetString(r, state.Casts->Read(Int(p, 0)));
  } else if (name == "TERMINATED") {
    vcl::TApplication* app = vcl::Application();
    SetBoolean(r, app && app->Terminated());
  }
  return 0;
}

}  // namespace setup::library

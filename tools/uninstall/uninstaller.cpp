/*
 * Uninstalls an application by undoing its log, then deletes the uninstaller's own files. Run
 * loads the messages first, because the later dialogs take their texts from them, then reads the
 * log and checks its version, the user's rights and running programs. Nothing is deleted until
 * these checks and the confirmation are passed and PerformUninstall starts. The callback given to
 * it runs RemoveOwnFiles, whose results return through captured locals and help to choose the exit
 * code.
 */
#include "uninstaller.h"

#include <cstring>
#include <iostream>

#include "install/console_progress.h"
#include "install/log_file.h"
#include "install/uninstall_log.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "startup/common_functions.h"
#include "startup/install_support.h"
#include "startup/messages.h"
#include "startup/msg_box.h"
#include "startup/path_functions.h"
#include "startup/platform_checks.h"
#include "startup/version_checks.h"

namespace uninstaller {

using namespace setup;

namespace {

// A log of version 4 is still accepted; from 5 on Run refuses it.
constexpr std::int32_t kHighestLogVersion = 4;
// Bytes between the end of the messages and the last eight bytes of the program; LoadMessages
// leaves them out.
constexpr std::size_t kTailSize = 44;
constexpr char kMessagesMissing[] =
    "The uninstaller's messages are missing or damaged. The program cannot be removed.";

// Lowest byte first, whatever the host's order: 10 02 00 00 in hexadecimal gives 528. The cast to
// unsigned char prevents sign extension, and the caller must make sure that four bytes exist at
// the position.
std::uint32_t LE32(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<unsigned char>(s[at + i])} << (8 * i);
  return v;
}

// Turns an exception into false, so that LoadMessages can go on to its next source.
bool LoadRaw(const std::string& content) {
  try {
    LoadSetupMessagesFromRaw(
        {reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// The messages appended to the program itself ("...messages, tail, KMsg,
// original size"), else the detached ".msg" beside it.
bool LoadMessages(const std::string& self, const std::string& msg_file) {
  // Any failure with the appended messages, whether thrown or returned by LoadRaw, falls through
  // to the detached file.
  try {
    TLogFile exe(self, TLogFile::kRead);
    const std::uint64_t size = exe.Size();
    if (size >= 8 + kTailSize) {
      exe.Seek(size - 8);
      const std::string trailer = exe.Read(8);
      const std::uint64_t start = LE32(trailer, 4);
      // The bound keeps the unsigned subtraction below from wrapping. With a size of 10000 and a
      // start of 9000, 948 bytes are read: 10000 - 8 - 44 - 9000.
      if (trailer.compare(0, 4, "KMsg") == 0 && start + kTailSize + 8 <= size) {
        exe.Seek(start);
        if (LoadRaw(exe.Read(size - 8 - kTailSize - start))) return true;
      }
    }
  } catch (const std::exception&) {
  }
  if (!FileExists(msg_file)) return false;
  try {
    TLogFile msg(msg_file, TLogFile::kRead);
    return LoadRaw(msg.Read(msg.Size()));
  } catch (const std::exception&) {
    return false;
  }
}

// The two switches act separately here: silent answers the question about shared files, while
// very_silent only reaches the progress display. ParseArguments sets both for /VERYSILENT.
class TUninstallerLog : public TUninstallLog {
 public:
  TUninstallerLog(bool silent, bool very_silent)
      : silent_(silent), progress_(!very_silent, [] {}) {}

  void ShowProgressOf(const std::string& app_name) {
    progress_.SetStatus(FmtSetupMessage1(msgStatusUninstalling, app_name));
  }
  // The records undone so far, as a line on a terminal (nothing otherwise).
  void StatusUpdate(int starting_count, int cur_count) override {
    progress_.SetProgressMax(starting_count);
    // The count passed in is what remains: 20 records at the start and 15 left show as 5 of 20.
    progress_.SetProgress(starting_count - cur_count);
  }

  // A shared file nobody counts any more may still be needed by a program
  // that never counted it: only the user decides, and silence keeps it.
  bool ShouldRemoveSharedFile(const std::string& filename) override {
    if (silent_) return false;
    const std::string text = SetupMessages[msgConfirmDeleteSharedFile2] + "\r\n\r\n" +
                             SetupMessages[msgSharedFileNameLabel] + " " +
                             PathExtractName(filename) + "\r\n" +
                             SetupMessages[msgSharedFileLocationLabel] + " " +
                             RemoveBackslashUnlessRoot(PathExtractPath(filename));
    // No is the default button, and only an explicit Yes lets the file go.
    return MsgBox(text, SetupMessages[msgConfirmDeleteSharedFileTitle], mbConfirmation,
                  platform::MB_YESNO | platform::MB_DEFBUTTON2) == platform::IDYES;
  }

 private:
  bool silent_;
  TConsoleProgress progress_;
};

// Removes the log, the detached messages and this very program. The running
// program's file cannot be deleted directly; it is opened for deletion on
// close, which the machine carries out at once. Where even that fails it is
// left for the next start of Windows.
bool RemoveOwnFiles(const std::string& self, const std::string& dat, const std::string& msg,
                    bool& needs_restart) {
  bool ok = true;
  for (const std::string& f : {dat, msg}) {
    // A file that is already absent counts as removed, and a failed deletion does not stop the
    // loop.
    if (FileExists(f) && !platform::DeleteFileA(f.c_str())) ok = false;
  }
  if (platform::DeleteFileA(self.c_str())) return ok;
  platform::HANDLE h = platform::CreateFileA(
      self.c_str(), platform::GENERIC_READ,
      platform::FILE_SHARE_READ | platform::FILE_SHARE_WRITE | platform::FILE_SHARE_DELETE, nullptr,
      platform::OPEN_EXISTING, platform::FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h != platform::INVALID_HANDLE_VALUE) platform::CloseHandle(h);
  // The file's existence decides, not the handle, so a failed open and a close that deleted
  // nothing both lead to RestartReplace.
  if (!FileExists(self)) return ok;
  try {
    RestartReplace(self, "");
    // Reached only if RestartReplace did not throw. A deletion left for the restart does not count
    // as a failure, so ok stays as it was.
    needs_restart = true;
  } catch (const std::exception&) {
    ok = false;
  }
  return ok;
}

int Refuse(const std::string& text) {
  MsgBox(AddPeriod(text), "", mbCriticalError, platform::MB_OK);
  return kRefused;
}

}  // namespace

// Switches only ever set flags, so order and repetition do not matter. Parsing stops at the first
// unknown argument.
bool ParseArguments(const std::vector<std::string>& args, TOptions& options, std::string& error) {
  for (const std::string& a : args) {
    if (SameTextAnsi(a, "/SILENT"))
      options.silent = true;
    else if (SameTextAnsi(a, "/VERYSILENT"))
      options.silent = options.very_silent = true;
    else {
      error = "unknown argument \"" + a + "\"";
      return false;
    }
  }
  return true;
}

int Run(const std::string& self, const TOptions& options) {
  GetWindowsVersion();
  // Nothing this program removes may be its current directory.
  platform::SetCurrentDirectoryA(GetWinDir().c_str());

  const std::size_t dot = self.rfind('.');
  const std::string base =
      dot != std::string::npos && dot > self.rfind('\\') ? self.substr(0, dot) : self;
  const std::string dat = base + ".dat", msg = base + ".msg";
  if (!LoadMessages(self, msg)) {
    std::cerr << "kovo-uninstall: " << kMessagesMissing << "\n";
    // The text is built in because SetupMessages cannot be relied on at this point.
    platform::MessageBoxA(nullptr, kMessagesMissing, "Error",
                          platform::MB_OK | platform::MB_ICONSTOP);
    return kRefused;
  }
  SetMsgBoxCaption(mbInformation, SetupMessages[msgUninstallAppTitle].c_str());
  SetMsgBoxCaption(mbConfirmation, SetupMessages[msgUninstallAppTitle].c_str());
  SetMsgBoxCaption(mbError, SetupMessages[msgUninstallAppTitle].c_str());
  SetMsgBoxCaption(mbCriticalError, SetupMessages[msgUninstallAppTitle].c_str());

  if (!FileExists(dat)) return Refuse(FmtSetupMessage1(msgUninstallNotFound, dat));
  TUninstallerLog log(options.silent, options.very_silent);
  try {
    LoadUninstallLog(dat, log);
  } catch (const std::exception& e) {
    // A log that cannot be read ends the run while everything is still in place.
    return Refuse(e.what());
  }
  if (log.Version > kHighestLogVersion)
    return Refuse(FmtSetupMessage1(msgUninstallUnsupportedVer, dat));
  if ((log.Flags & ufAdminInstalled) && !IsAdminLoggedOn())
    return Refuse(SetupMessages[msgOnlyAdminCanUninstall]);

  for (const TUninstallRec& rec : log.Records) {
    if (rec.Typ != utMutexCheck) continue;
    const std::vector<std::string> s = DecodeUninstallStrings(rec.Data);
    // Cancel is the default, so an unattended run never waits on a program
    // nobody will close.
    while (!s.empty() && CheckForMutexes(s[0])) {
      // OK goes back to the mutex test, so the loop ends once the program is closed; any other
      // answer cancels before anything is removed.
      if (MsgBox(FmtSetupMessage1(msgUninstallAppRunningError, log.AppName), "", mbError,
                 platform::MB_OKCANCEL | platform::MB_DEFBUTTON2) != platform::IDOK)
        return kCancelled;
    }
  }
  if (!options.silent &&
      MsgBox(FmtSetupMessage1(msgConfirmUninstall, log.AppName), "", mbConfirmation,
             platform::MB_YESNO | platform::MB_DEFBUTTON2) != platform::IDYES)
    return kCancelled;

  // Starts as true, so it signals a failure only if the callback ran and RemoveOwnFiles returned
  // false.
  bool files_removed = true, needs_restart = false;
  log.ShowProgressOf(log.AppName);
  const bool all_removed = log.PerformUninstall(
      true, [&] { files_removed = RemoveOwnFiles(self, dat, msg, needs_restart); });
  if (!all_removed || !files_removed) {
    if (!options.silent)
      MsgBox(FmtSetupMessage1(msgUninstalledMost, log.AppName), "", mbInformation, platform::MB_OK);
    // Leftovers outrank a pending restart: kIncomplete is returned even when needs_restart is set.
    return kIncomplete;
  }
  if (!options.silent)
    MsgBox(FmtSetupMessage1(msgUninstalledAll, log.AppName), "", mbInformation, platform::MB_OK);
  return needs_restart ? kNeedsRestart : kUninstalled;
}

}  // namespace uninstaller

/*
 * Starts the programs held in the seRun entry list, in two passes over that one list. The
 * copy-step pass takes selected entries without roPostInstall and the later pass takes only
 * entries that have it, so no entry is started by both. Each pass hands its entry to RunEntry,
 * which expands the constants and starts the program directly or through the shell.
 */
#include "install/run_entries.h"

#include "platform/msgbox.h"
#include "startup/common_functions.h"
#include "startup/constants.h"
#include "startup/entry_selection.h"
#include "startup/globals.h"
#include "startup/messages.h"
#include "startup/msg_box.h"
#include "startup/setup_data.h"
#include "startup/source_stream_file.h"

namespace setup {

namespace {

void ReportNotStarted(const std::string& file, const std::string& why) {
  MsgBox(FmtSetupMessage1(msgErrorExecutingProgram, file) + "\r\n\r\n" + why, "", mbCriticalError,
         platform::MB_OK);
}

const TRunEntryRec& RunEntryAt(std::size_t i) {
  return static_cast<const TRunEntryRec&>(*EntryLists[seRun][i]);
}

}  // namespace

void RunEntry(const TRunEntryRec& entry, const TProcessMessagesProc& pump) {
  const std::string file = ExpandConst(entry.Filename);
  const std::string params = ExpandConst(entry.Parameters);
  const std::string dir = ExpandConst(entry.WorkingDir);
  int error = 0;
  if (!entry.Options.Has(roShellExec)) {
    if (entry.Options.Has(roSkipIfDoesntExist) && !FileExists(file)) return;
    // At most one of the two wait flags is true; with any other Wait value both are false and the
    // program is started without asking for a wait.
    if (!InstExec(file, params, dir, entry.Wait == rwWaitUntilTerminated,
                  entry.Wait == rwWaitUntilIdle, entry.ShowCmd, pump, error))
      ReportNotStarted(file,
                       FmtSetupMessage(msgErrorFunctionFailedWithMessage,
                                       {"CreateProcess", std::to_string(error),
                                        SystemErrorText(static_cast<platform::DWORD>(error))}));
    return;
  }
  // A document or folder is opened through the shell; it is never waited for.
  if (entry.Options.Has(roSkipIfDoesntExist) && !FileOrDirExists(file)) return;
  if (!InstShellExec(file, params, dir, entry.ShowCmd, error))
    ReportNotStarted(
        file, FmtSetupMessage(msgErrorFunctionFailed, {"ShellExecute", std::to_string(error)}));
}

void RunCopyStepEntries(const std::function<void(const std::string&)>& status,
                        const TProcessMessagesProc& pump) {
  for (std::size_t i = 0; i < EntryLists[seRun].size(); ++i) {
    const TRunEntryRec& e = RunEntryAt(i);
    if (e.Options.Has(roPostInstall) || !ShouldProcessRunEntry(&ChosenComponents, &ChosenTasks, e))
      continue;
    // An empty `status` function is allowed; the entries then run with no text shown.
    if (status) status(e.StatusMsg.empty() ? SetupMessages[msgStatusRunProgram] : e.StatusMsg);
    RunEntry(e, pump);
  }
}

void RunPostInstallEntries(const std::vector<std::size_t>& checked,
                           const TProcessMessagesProc& pump) {
  if (NeedsRestart) return;
  for (const std::size_t i : checked)
    if (i < EntryLists[seRun].size() && RunEntryAt(i).Options.Has(roPostInstall))
      RunEntry(RunEntryAt(i), pump);
}

}  // namespace setup

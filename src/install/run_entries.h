// The programs of the run entries, started once the files are in place:
// those that are not post-install when the copy step is over, the checked
// post-install ones when the Finished page is left without a needed restart.
// A program that cannot be started is reported in a box and the next entry
// follows; nothing is rolled back at this stage (the installation is committed).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "startup/install_support.h"
#include "startup/setup_records.h"

namespace setup {

// Starts one entry; waits as it says, pumping events through `pump`; reports
// its own errors.
void RunEntry(const TRunEntryRec& entry, const TProcessMessagesProc& pump);

// Every selected entry that is not post-install, in list order; `status`
// receives the text the Installing page shows for each (its StatusMsg, else
// msgStatusRunProgram).
void RunCopyStepEntries(const std::function<void(const std::string&)>& status,
                        const TProcessMessagesProc& pump);

// A post-install entry offered on the Finished page as a check box.
struct TPostInstallRunItem {
  const TRunEntryRec* Entry = nullptr;
  bool Checked = true;
};
extern std::vector<TPostInstallRunItem> PostInstallRunList;

// The selected post-install entries, all checked; none while a restart is
// needed (they are neither offered nor run then).
void BuildPostInstallRunList();
// The checked entries of PostInstallRunList, in order.
void RunPostInstallEntries(const TProcessMessagesProc& pump);

}  // namespace setup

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

// The post-install entries at these indexes of the run entries (the checked
// boxes of the Finished page), in order; none while a restart is needed
// (they are neither offered nor run then).
void RunPostInstallEntries(const std::vector<std::size_t>& checked,
                           const TProcessMessagesProc& pump);

}  // namespace setup

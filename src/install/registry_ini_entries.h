// The INI and registry steps of the run: each selected entry written in list
// order, its uninstall records made whatever the write did, and 1000 added to
// the gauge at the end of each step.
//
// What an entry overwrites or deletes (an INI value, a registry value, a key
// tree) is recorded first so rollback puts it back; what it creates along the
// way (an INI file or section, missing parent keys) is recorded so rollback
// removes it. Errors are offered as Abort/Retry/Ignore; Abort raises EAbort.
#pragma once

#include "install/install_driver.h"

namespace setup {

void CreateIniEntries(TInstallRun& run);
void CreateRegistryEntries(TInstallRun& run);

}  // namespace setup

// The INI and registry steps of the run: each selected entry written in list
// order, its uninstall records made whatever the write did, and 1000 added to
// the gauge at the end of each step.
//
// What an entry overwrites or deletes (an INI value, a registry value, a key
// tree) is recorded first so rollback puts it back; what it creates along the
// way (an INI file or section, missing parent keys) is recorded so rollback
// removes it. Errors are offered as Abort/Retry/Ignore; Abort raises EAbort.
#pragma once

#include <cstdint>
#include <string>

#include "install/install_driver.h"

namespace setup {

void CreateIniEntries(TInstallRun& run);
void CreateRegistryEntries(TInstallRun& run);

// For other steps that write single values of Windows' own (shared counts,
// font registrations): records value `name` of `subkey` under `root` as it is
// now, so rollback sets it back or deletes it; when the key itself is missing,
// the keys that will be created for it are recorded so rollback removes them.
void KeepRegValueForRollback(TInstallRun& run, std::uint32_t root, const std::string& subkey,
                             const std::string& name);
// The same for an INI value (file "" is WIN.INI).
void KeepIniValueForRollback(TInstallRun& run, const std::string& file, const std::string& section,
                             const std::string& key);

}  // namespace setup

// The driver's own steps, callable one at a time by tests: the gauge's
// maximum, the install-time deletes and the directories. PerformInstall
// (install_driver.h) runs them in its order.
#pragma once

#include <cstdint>
#include <string>

#include "install/install_driver.h"

namespace setup {

// 1000 per icon entry, the stored size of every selected file (compressed
// size, or ExternalSize for an external file), 1000 each for a non-empty INI
// and registry list. 64-bit: payloads over 2 GiB sum right.
std::int64_t ComputeProgressMax();

// The install-time delete entries. What they remove is moved aside and kept
// until the run is committed (rollback puts it back). Raises
// EUnsafeDeleteTarget for an entry naming a drive root, {win}, {sys} or
// nothing at all.
void ProcessInstallDeleteEntries(TInstallRun& run);

// The application directory, then every selected directory entry.
void CreateDirectories(TInstallRun& run);

// Renames `path` (a file or a whole directory) to a unique name in its own
// directory and records utRollbackRestoreFile so rollback renames it back and
// Commit deletes it. Returns the backup's name; "" (nothing recorded) when
// the rename fails, the system's error then in GetLastError().
std::string MoveAsideForRollback(TInstallRun& run, const std::string& path);

}  // namespace setup

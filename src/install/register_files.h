// Self-registration after the registry step: each file of RegisterFilesList
// registered now (DllRegisterServer, or as a type library), or, while a
// restart is needed, left to the registration program at the next start of
// Windows through its ".lst" list and a RunOnce value.
//
// The list file and the RunOnce value are the run's own: rollback removes
// them. Errors are offered as Abort/Retry/Ignore unless the entry asked for
// none; Abort raises EAbort.
#pragma once

#include <string>

#include "install/install_driver.h"

namespace setup {

void RegisterFiles(TInstallRun& run);

// Loads, reads the help folder of and registers the type library `filename`.
// Raises msgErrorFunctionFailed naming the call that failed.
void RegisterTypeLibrary(const std::string& filename);

}  // namespace setup

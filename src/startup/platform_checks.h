// Environment checks of start-up and the script library: administrator rights,
// running instances of the application (named mutexes), and the platform
// flags. The Windows version itself is in version_checks.h.
#pragma once

#include <string>

namespace setup {

// 95 family: always true. NT: the service control manager opens with generic
// read, write and execute access.
bool IsAdminLoggedOn();
// True when a mutex of one of the comma-separated names exists (blanks around
// the names are ignored; a comma cannot be part of a name).
bool CheckForMutexes(const std::string& names);

bool UsingWinNT();
// Both: the major version of the system's plain version call is 4 or more,
// determined once.
bool UsingWindows4();
bool UsingNewGUI();

}  // namespace setup

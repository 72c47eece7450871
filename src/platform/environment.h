// The Windows environment of the running program: the profile's [Environment]
// section, with the changes this process made (SetEnvironmentVariableA) on
// top. Names are compared without regard to letter case and keep the case
// they were first given. Changes are seen by this process and by the programs
// it starts (through EnvironmentBlock), never written back to the profile.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/windows_types.h"

namespace platform {

constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;

// Copies the value of `name` into `buffer` and returns its length without the
// NUL. When the buffer is too small: returns the size needed, NUL included,
// and copies nothing. Not set: 0 with ERROR_ENVVAR_NOT_FOUND.
DWORD GetEnvironmentVariableA(const char* name, char* buffer, DWORD size);

// Sets `name` to `value`; a null value removes the variable. FALSE with
// ERROR_INVALID_PARAMETER for an empty name or one containing '='; removing a
// variable that is not set fails with ERROR_ENVVAR_NOT_FOUND.
BOOL SetEnvironmentVariableA(const char* name, const char* value);

// Replaces each %NAME% of a set variable by its value (unset ones and a lone
// '%' stay as written). Returns the size of the result including its NUL; the
// result is copied only when that fits in `size`.
DWORD ExpandEnvironmentStringsA(const char* source, char* destination, DWORD size);

// Convenience for our own callers: the value, or "" when not set.
std::string GetEnvironmentString(const std::string& name);

// The whole environment in the order the profile gives it (changed and added
// variables included), for starting programs.
std::vector<std::pair<std::string, std::string>> EnvironmentBlock();

// Forgets this process's changes (tests, and after switching machines).
void ResetEnvironment();

}  // namespace platform

// The calling thread's last Windows error code, as Win32 keeps it.
#pragma once

#include "platform/windows_types.h"

namespace platform {

DWORD GetLastError();
void SetLastError(DWORD code);

}  // namespace platform

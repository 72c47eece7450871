/*
 * Holds the last error per thread; each thread starts at ERROR_SUCCESS.
 */
#include "platform/last_error.h"

namespace platform {

namespace {
thread_local DWORD last_error = ERROR_SUCCESS;
}

DWORD GetLastError() { return last_error; }

void SetLastError(DWORD code) { last_error = code; }

}  // namespace platform

// The handle table shared by every kind of kernel object the machine hands out
// (open files, find searches, processes, mutexes, libraries keep their own).
// CloseHandle works on any of them, as on Windows.
#pragma once

#include <memory>

#include "platform/windows_types.h"

namespace platform {

// A kernel object behind a HANDLE. Its destructor releases what it holds
// (file descriptor, flock, child process reference, ...).
class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

// Takes ownership of `object` and returns a new handle for it (never null,
// never INVALID_HANDLE_VALUE).
HANDLE AddHandle(std::unique_ptr<KernelObject> object);

// The object behind `handle` when it is open and of type T, else nullptr with
// the last error set to ERROR_INVALID_HANDLE. The pointer stays valid until
// the handle is closed.
template <class T>
T* HandleAs(HANDLE handle);

// Closes any handle; FALSE with ERROR_INVALID_HANDLE when it is not open.
BOOL CloseHandle(HANDLE handle);

// --- implementation detail ---
KernelObject* LookupHandle(HANDLE handle);
void SetLastErrorInvalidHandle();

template <class T>
T* HandleAs(HANDLE handle) {
  T* object = dynamic_cast<T*>(LookupHandle(handle));
  if (!object) SetLastErrorInvalidHandle();
  return object;
}

}  // namespace platform

#include "platform/handles.h"

#include <mutex>
#include <unordered_map>

#include "platform/last_error.h"

namespace platform {

namespace {
std::mutex table_mutex;
std::unordered_map<std::uintptr_t, std::unique_ptr<KernelObject>> table;
// Handles are small multiples of 4, as on Windows; 0 and -1 are never used.
std::uintptr_t next_handle = 4;
}  // namespace

HANDLE AddHandle(std::unique_ptr<KernelObject> object) {
  std::lock_guard<std::mutex> lock(table_mutex);
  std::uintptr_t h = next_handle;
  next_handle += 4;
  table.emplace(h, std::move(object));
  return reinterpret_cast<HANDLE>(h);
}

KernelObject* LookupHandle(HANDLE handle) {
  std::lock_guard<std::mutex> lock(table_mutex);
  auto it = table.find(reinterpret_cast<std::uintptr_t>(handle));
  return it == table.end() ? nullptr : it->second.get();
}

void SetLastErrorInvalidHandle() { SetLastError(ERROR_INVALID_HANDLE); }

BOOL CloseHandle(HANDLE handle) {
  std::unique_ptr<KernelObject> object;
  {
    std::lock_guard<std::mutex> lock(table_mutex);
    auto it = table.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == table.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    object = std::move(it->second);
    table.erase(it);
  }
  // Released outside the lock: a destructor may wait (a child process, a flush).
  object.reset();
  return 1;
}

}  // namespace platform

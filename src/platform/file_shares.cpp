// The share modes of this process's open files: which handle allows what to
// the handles that come after it, as Windows checks at every open.
#include <map>
#include <mutex>

#include "platform/file_internal.h"
#include "platform/files.h"

namespace platform::detail {

namespace {

struct OpenRecord {
  DWORD access;
  DWORD share;
};

std::mutex opens_mutex;
std::multimap<OpenKey, OpenRecord> opens;  // guarded by opens_mutex

// The share bits an access needs from every other handle of the file.
DWORD NeededShare(DWORD access) {
  DWORD need = 0;
  if (access & (GENERIC_READ | GENERIC_EXECUTE | GENERIC_ALL)) need |= FILE_SHARE_READ;
  if (access & (GENERIC_WRITE | GENERIC_ALL)) need |= FILE_SHARE_WRITE;
  if (access & (DELETE | GENERIC_ALL)) need |= FILE_SHARE_DELETE;
  return need;
}

}  // namespace

bool ShareCompatible(const OpenKey& key, DWORD access, DWORD share) {
  // A handle without read, write or delete access (attributes only) takes no
  // part in sharing, on either side, as on Windows.
  DWORD need_new = NeededShare(access);
  if (!need_new) return true;
  std::lock_guard<std::mutex> lock(opens_mutex);
  auto [begin, end] = opens.equal_range(key);
  for (auto it = begin; it != end; ++it) {
    const OpenRecord& r = it->second;
    DWORD need_old = NeededShare(r.access);
    if (!need_old) continue;
    if ((need_new & r.share) != need_new) return false;
    if ((need_old & share) != need_old) return false;
  }
  return true;
}

void RegisterOpen(const OpenKey& key, DWORD access, DWORD share) {
  std::lock_guard<std::mutex> lock(opens_mutex);
  opens.emplace(key, OpenRecord{access, share});
}

void UnregisterOpen(const OpenKey& key, DWORD access, DWORD share) {
  std::lock_guard<std::mutex> lock(opens_mutex);
  auto [begin, end] = opens.equal_range(key);
  for (auto it = begin; it != end; ++it)
    if (it->second.access == access && it->second.share == share) {
      opens.erase(it);
      return;
    }
}

bool IsOpenHere(const OpenKey& key) {
  std::lock_guard<std::mutex> lock(opens_mutex);
  return opens.count(key) > 0;
}

}  // namespace platform::detail

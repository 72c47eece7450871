/*
 * Holds the pointer behind Services() and answers disk prompts without a user. A scope object
 * installs a services object by address and puts the former one back when destroyed, so nested
 * scopes must end in reverse order.
 */
#include "startup/services.h"

#include <cstdio>
#include <cstdlib>

#include "platform/host_process.h"
#include "startup/common_functions.h"
#include "startup/path_functions.h"

namespace setup {

namespace {

const TSetupServices* g_services = nullptr;

}  // namespace

bool TUnattendedDiskPrompt::SelectDisk(int disk_number, const std::string& filename,
                                       std::string& path) {
  const std::string folders = platform::HostEnvironmentVariable("KOVO_DISKS");
  std::size_t start = 0;
  // `start` ends one past the length, which stops the loop: for "A;B" it goes 0, 2, 4. An unset or
  // empty list gives one empty folder, which is skipped, and the prompt is cancelled.
  while (start <= folders.size()) {
    std::size_t end = folders.find(';', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(start, end - start);
    start = end + 1;
    if (folder.empty() || !FileExists(AddBackslash(folder) + filename)) continue;
    path = AddBackslash(folder);
    std::fprintf(stderr, "SelectDisk %d %s -> %s\n", disk_number, filename.c_str(), path.c_str());
    return true;
  }
  std::fprintf(stderr, "SelectDisk %d %s -> cancel\n", disk_number, filename.c_str());
  return false;
}

TServicesScope::TServicesScope(const TSetupServices& services) : previous_(g_services) {
  g_services = &services;
}

TServicesScope::~TServicesScope() { g_services = previous_; }

const TSetupServices& Services() {
  if (!g_services) {
    std::fputs("Setup: internal error: the program's services are not installed\n", stderr);
    std::abort();
  }
  return *g_services;
}

}  // namespace setup

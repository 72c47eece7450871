#include "platform/faults.h"

#include <array>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>

#include "platform/file_internal.h"
#include "platform/last_error.h"
#include "platform/machine.h"

namespace platform {

namespace {

constexpr std::array<const char*, 6> kOpNames = {"OPEN",   "READ",   "WRITE",
                                                 "RENAME", "DELETE", "REGWRITE"};

std::mutex counters_mutex;
std::array<unsigned long, kOpNames.size()> counters{};  // guarded by counters_mutex

// The code for call number `n` in a list "N:code[,N:code...]", or 0.
DWORD CodeFor(const std::string& list, unsigned long n) {
  std::istringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    size_t colon = item.find(':');
    if (colon == std::string::npos) continue;
    char* end = nullptr;
    unsigned long which = std::strtoul(item.c_str(), &end, 10);
    if (end != item.c_str() + colon || which != n) continue;
    unsigned long code = std::strtoul(item.c_str() + colon + 1, &end, 10);
    if (*end == '\0' || *end == ' ') return static_cast<DWORD>(code);
  }
  return 0;
}

// KOVO_FAULTS: "write=3:112;open=1:2".
std::string FromEnvironment(const std::string& op) {
  const char* env = std::getenv("KOVO_FAULTS");
  if (!env) return "";
  std::string all;
  std::istringstream in(env);
  std::string entry;
  while (std::getline(in, entry, ';')) {
    size_t eq = entry.find('=');
    if (eq != std::string::npos && detail::UpperName(entry.substr(0, eq)) == op)
      all.append(all.empty() ? "" : ",").append(entry, eq + 1);
  }
  return all;
}

}  // namespace

bool FaultInjected(FaultOp op) {
  const auto index = static_cast<size_t>(op);
  unsigned long n;
  {
    std::lock_guard<std::mutex> lock(counters_mutex);
    n = ++counters[index];
  }
  const std::string name = kOpNames[index];
  std::string lists = CurrentMachine().Setting("Faults", name);
  std::string env = FromEnvironment(name);
  if (!env.empty()) lists.append(lists.empty() ? "" : ",").append(env);
  if (lists.empty()) return false;
  DWORD code = CodeFor(lists, n);
  if (code == 0) return false;
  SetLastError(code);
  return true;
}

void ResetFaultCounters() {
  std::lock_guard<std::mutex> lock(counters_mutex);
  counters.fill(0);
}

}  // namespace platform

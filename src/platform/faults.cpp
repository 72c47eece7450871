/*
 * Decides whether the current call of an operation must fail, and with which error. Each query
 * advances that operation's process-wide count, joins the machine's setting with the environment's
 * entries, and looks the count up in the joined list. A match sets the last error, so the caller
 * has only to return failure. One flag switches the open-ended entries off until the counters are
 * reset.
 */
#include "platform/faults.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/file_internal.h"
#include "platform/last_error.h"
#include "platform/machine.h"

namespace platform {

namespace {

// Indexed by FaultOp, so the order must match the enum. The names are upper case because
// FromEnvironment compares them with an upper-cased key.
constexpr std::array<const char*, 6> kOpNames = {"OPEN",   "READ",   "WRITE",
                                                 "RENAME", "DELETE", "REGWRITE"};

std::mutex counters_mutex;
std::array<unsigned long, kOpNames.size()> counters{};  // guarded by counters_mutex
std::atomic<bool> persistent_ended{false};

// The code for call number `n` in a list "N:code[,N+:code...]", or 0.
DWORD CodeFor(const std::string& list, unsigned long n, bool persistent_on) {
  std::istringstream in(list);
  std::string item;
  while (std::getline(in, item, ',')) {
    size_t colon = item.find(':');
    if (colon == std::string::npos) continue;
    char* end = nullptr;
    unsigned long which = std::strtoul(item.c_str(), &end, 10);
    if (end == item.c_str()) continue;
    const bool persistent = *end == '+';
    if (persistent) ++end;
    if (end != item.c_str() + colon) continue;
    // With "3:112,2+:5", call 2 gives 5, call 3 gives 112 and call 4 gives 5 again, or nothing
    // once persistent faults have ended.
    if (persistent ? !persistent_on || n < which : which != n) continue;
    unsigned long code = std::strtoul(item.c_str() + colon + 1, &end, 10);
    if (*end == '\0' || *end == ' ') return static_cast<DWORD>(code);
  }
  return 0;
}

// Adds `item` to a comma list.
void AppendItem(std::string& list, std::string_view item) {
  if (!list.empty()) list.push_back(',');
  list.append(item);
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
      AppendItem(all, std::string_view(entry).substr(eq + 1));
  }
  return all;
}

}  // namespace

bool FaultInjected(FaultOp op) {
  const auto index = static_cast<size_t>(op);
  unsigned long n;
  {
    std::lock_guard<std::mutex> lock(counters_mutex);
    // Counted before any setting is read, so calls advance the number even when no fault is
    // configured.
    n = ++counters[index];
  }
  const std::string name = kOpNames[index];
  std::string lists = CurrentMachine().Setting("Faults", name);
  std::string env = FromEnvironment(name);
  // Appended last, since CodeFor returns the first match and the profile must win.
  if (!env.empty()) AppendItem(lists, env);
  if (lists.empty()) return false;
  DWORD code = CodeFor(lists, n, !persistent_ended.load());
  if (code == 0) return false;
  SetLastError(code);
  return true;
}

void EndPersistentFaults() { persistent_ended.store(true); }

void ResetFaultCounters() {
  std::lock_guard<std::mutex> lock(counters_mutex);
  counters.fill(0);
  persistent_ended.store(false);
}

}  // namespace platform

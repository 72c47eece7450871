// The one host-specific file of this benchmark: fork, pipes, rusage and
// /proc/self, none of which the platform layer offers.
#include "child_phase.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "heap_meter.h"

namespace bench {

namespace {

// Fixed-size record the child writes to the pipe.
struct Report {
  int ok;
  char error[512];
  std::uint64_t bytes;
  std::uint32_t checksum;
  double wall_seconds;
  double cpu_seconds;
  long peak_growth_kb;
  std::size_t heap_peak_bytes;
  int peak_reset;
};

// One field of /proc/self/status in kB, read without touching the heap so the
// reading does not disturb what it measures; -1 when it is not there.
long StatusKb(const char* field) {
  static char text[8192];
  int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  const std::size_t len = std::strlen(field);
  for (char* line = text; line && *line; line = std::strchr(line, '\n')) {
    if (*line == '\n') ++line;
    if (std::strncmp(line, field, len) == 0 && line[len] == ':')
      return std::strtol(line + len + 1, nullptr, 10);
  }
  return -1;
}

// Writing 5 to clear_refs sets the peak resident set (VmHWM) back to the current one.
bool ResetPeak() {
  int fd = open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, "5", 1) == 1;
  close(fd);
  return ok;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void SetError(Report& report, const char* text) {
  std::snprintf(report.error, sizeof report.error, "%s", text);
}

[[noreturn]] void ChildMain(int fd, const std::function<void()>& Prepare,
                            const std::function<PhaseOutput()>& Work) {
  static Report report;  // static: the record itself is not the phase's memory
  std::memset(&report, 0, sizeof report);
  try {
    Prepare();
    StatusKb("VmRSS");  // touches the status buffer now rather than during the phase
    report.peak_reset = ResetPeak();
    const long start_kb = report.peak_reset ? StatusKb("VmRSS") : StatusKb("VmHWM");
    HeapResetPeak();
    const std::size_t heap_start = HeapInUse();
    const double cpu_start = CpuSeconds();
    const auto wall_start = std::chrono::steady_clock::now();
    PhaseOutput out = Work();
    const auto wall_end = std::chrono::steady_clock::now();
    report.cpu_seconds = CpuSeconds() - cpu_start;
    report.peak_growth_kb = StatusKb("VmHWM") - start_kb;
    report.heap_peak_bytes = HeapPeak() - heap_start;
    report.wall_seconds = std::chrono::duration<double>(wall_end - wall_start).count();
    report.bytes = out.bytes;
    report.checksum = out.checksum;
    report.ok = 1;
  } catch (const std::exception& e) {
    SetError(report, e.what());
  } catch (...) {
    SetError(report, "unknown exception");
  }
  const char* p = reinterpret_cast<const char*>(&report);
  std::size_t left = sizeof report;
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n <= 0) _exit(3);
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  _exit(0);
}

}  // namespace

PhaseOutcome RunPhaseInChild(const std::function<void()>& Prepare,
                             const std::function<PhaseOutput()>& Work) {
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  std::fflush(nullptr);  // the child must not print the parent's buffered output again
  pid_t pid = fork();
  if (pid < 0) {
    close(fds[0]);
    close(fds[1]);
    throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  }
  if (pid == 0) {
    close(fds[0]);
    ChildMain(fds[1], Prepare, Work);
  }
  close(fds[1]);
  Report report{};
  char* p = reinterpret_cast<char*>(&report);
  std::size_t got = 0;
  while (got < sizeof report) {
    ssize_t n = read(fds[0], p + got, sizeof report - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  PhaseOutcome outcome;
  if (got != sizeof report) {
    if (WIFSIGNALED(status))
      outcome.error = std::string("the phase died of signal ") + strsignal(WTERMSIG(status));
    else
      outcome.error =
          "the phase ended without reporting (exit " + std::to_string(WEXITSTATUS(status)) + ")";
    return outcome;
  }
  outcome.ok = report.ok != 0;
  outcome.error = report.error;
  outcome.output.bytes = report.bytes;
  outcome.output.checksum = report.checksum;
  outcome.wall_seconds = report.wall_seconds;
  outcome.cpu_seconds = report.cpu_seconds;
  outcome.peak_growth_kb = report.peak_growth_kb;
  outcome.heap_peak_bytes = report.heap_peak_bytes;
  outcome.peak_reset = report.peak_reset != 0;
  return outcome;
}

void IgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

std::string ProcessTag() { return std::to_string(getpid()); }

}  // namespace bench

#include "platform/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

int g_pipe[2] = {-1, -1};
// Set by the handler, cleared by TakeTerminationRequest; the pipe only wakes
// the loop, the flag is the truth (several signals make one request).
volatile sig_atomic_t g_requested = 0;

void OnTerminationSignal(int) {
  const int saved = errno;
  g_requested = 1;
  const char byte = 1;
  // Non-blocking: a full pipe already wakes the loop.
  [[maybe_unused]] ssize_t n = write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

std::filesystem::path OwnExecutablePath() {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : p;
}

std::string HostEnvironmentVariable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool StdErrIsTerminal() { return isatty(STDERR_FILENO) == 1; }

int InstallTerminationSignals() {
  if (g_pipe[0] >= 0) return g_pipe[0];
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return -1;
  }
  struct sigaction sa = {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  return g_pipe[0];
}

bool TakeTerminationRequest() {
  if (g_pipe[0] >= 0) {
    char buffer[64];
    while (read(g_pipe[0], buffer, sizeof buffer) > 0) {
    }
  }
  if (!g_requested) return false;
  g_requested = 0;
  return true;
}

bool TerminationRequested() { return g_requested != 0; }

}  // namespace platform

// The machine holds files and folders only: a FIFO or a device where a file
// is expected is refused at once as missing, by every call that reads one,
// and never blocks in open or reads without end.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/files.h"
#include "platform/handles.h"
#include "platform/last_error.h"
#include "platform/library.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/version_info.h"
#include "temp_machine.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;

// Runs `probe` in a child process and returns its result, or -1 when it had
// not ended after five seconds (it blocked).
int Bounded(const std::function<int()>& probe) {
  int fds[2];
  if (pipe(fds) != 0) return -2;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    int result = probe();
    if (write(fds[1], &result, sizeof result) != sizeof result) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  int result = -1;
  if (poll(&p, 1, 5000) == 1 && read(fds[0], &result, sizeof result) != sizeof result) result = -3;
  close(fds[0]);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return result;
}

TEST(SpecialFiles, AFifoOrADeviceIsRefusedAsMissingWithoutBlocking) {
  kovo_test::TempMachine machine;
  const fs::path c = machine.drive_c();
  ASSERT_EQ(mkfifo((c / "pipe.dat").c_str(), 0644), 0);
  std::vector<std::string> names = {"C:\\pipe.dat"};
  // A device node needs the right to make one; where it is missing, the FIFO stands alone.
  if (mknod((c / "zero.dat").c_str(), S_IFCHR | 0666, makedev(1, 5)) == 0)
    names.push_back("C:\\zero.dat");

  const struct {
    const char* what;
    std::function<int(const char*)> probe;  // the call's Windows error, 0 when it succeeded
  } calls[] = {
      {"CreateFileA for reading",
       [](const char* name) {
         HANDLE h =
             CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
         return h == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0;
       }},
      {"CreateFileA for writing",
       [](const char* name) {
         HANDLE h = CreateFileA(name, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
         return h == INVALID_HANDLE_VALUE ? static_cast<int>(GetLastError()) : 0;
       }},
      {"GetFileAttributesA",
       [](const char* name) {
         return GetFileAttributesA(name) == INVALID_FILE_ATTRIBUTES
                    ? static_cast<int>(GetLastError())
                    : 0;
       }},
      {"CopyFileA",
       [](const char* name) {
         return CopyFileA(name, "C:\\copy.dat", 0) ? 0 : static_cast<int>(GetLastError());
       }},
      {"GetFileVersionInfoSizeA",
       [](const char* name) {
         DWORD handle = 0;
         return GetFileVersionInfoSizeA(name, &handle) ? 0 : static_cast<int>(GetLastError());
       }},
      {"LoadLibraryA",
       [](const char* name) { return LoadLibraryA(name) ? 0 : static_cast<int>(GetLastError()); }},
      {"CreateProcessA",
       [](const char* name) {
         STARTUPINFOA si;
         PROCESS_INFORMATION pi;
         return CreateProcessA(name, nullptr, nullptr, nullptr, 0, 0, nullptr, nullptr, &si, &pi)
                    ? 0
                    : static_cast<int>(GetLastError());
       }},
      {"GetPrivateProfileStringA gives the default",
       [](const char* name) {
         char buffer[16] = {};
         GetPrivateProfileStringA("S", "k", "dflt", buffer, sizeof buffer, name);
         return std::string(buffer) == "dflt" ? static_cast<int>(ERROR_FILE_NOT_FOUND) : 0;
       }},
  };
  for (const auto& name : names)
    for (const auto& call : calls) {
      int result = Bounded([&] { return call.probe(name.c_str()); });
      EXPECT_NE(result, -1) << call.what << " " << name << ": blocked";
      EXPECT_NE(result, 0) << call.what << " " << name << ": succeeded";
      if (result != ERROR_BAD_EXE_FORMAT && result != ERROR_MOD_NOT_FOUND) {
        EXPECT_EQ(result, static_cast<int>(ERROR_FILE_NOT_FOUND)) << call.what << " " << name;
      }
    }
}

}  // namespace

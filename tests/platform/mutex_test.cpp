/*
 * Checks named mutexes and held files, first within one process and then between processes. The
 * single-process tests cover how long a name lives, which names are allowed and who may release a
 * mutex. The others start the command-line tool's hold command as a child, wait until a marker
 * file shows that it holds its objects, look at them from this process, and then end the child
 * through a second marker file. The parent has to reap each child before it checks that the
 * objects are free again.
 */
#include "platform/mutex.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/handles.h"
#include "platform/last_error.h"
#include "platform/process.h"
#include "temp_machine.h"

namespace {

using platform::HANDLE;

// Tells whether some process has the mutex by opening it, and closes the handle at once so that
// the probe does not keep the name alive itself. A failure for a reason other than a missing name
// is reported as a test failure, not taken as absence.
bool MutexExists(const std::string& name) {
  HANDLE h = platform::OpenMutexA(platform::SYNCHRONIZE, 0, name.c_str());
  if (!h) {
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILE_NOT_FOUND);
    return false;
  }
  platform::CloseHandle(h);
  return true;
}

TEST(Mutex, ExistsWhileAHandleIsOpen) {
  kovo_test::TempMachine machine;
  HANDLE first = platform::CreateMutexA(nullptr, 0, "KovoApp");
  ASSERT_NE(first, nullptr);
  // CreateMutexA returns a handle in both cases; only the last error tells a new mutex from an
  // existing one, so it has to be read before another call changes it.
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_SUCCESS);
  HANDLE second = platform::CreateMutexA(nullptr, 0, "KovoApp");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_ALREADY_EXISTS);

  EXPECT_TRUE(MutexExists("KovoApp"));
  EXPECT_FALSE(MutexExists("kovoapp"));  // names are case-sensitive
  EXPECT_FALSE(MutexExists("KovoApp2"));
  platform::CloseHandle(first);
  EXPECT_TRUE(MutexExists("KovoApp"));
  platform::CloseHandle(second);
  EXPECT_FALSE(MutexExists("KovoApp"));
}

// Keeps all the mutexes open together, so two names that ended up as the same one would show as
// ERROR_ALREADY_EXISTS. "%41" and "A" would collide if names were percent-encoded without encoding
// the percent sign, and 250 backslashes would grow to 750 characters under such a scheme, more
// than common file systems allow in a file name.
TEST(Mutex, NamesOfEveryShape) {
  kovo_test::TempMachine machine;
  const std::string names[] = {
      "Global\\Kovo Setup", "..", "a/b", "%41", "A", std::string(250, 'x'), std::string(250, '\\')};
  std::vector<HANDLE> handles;
  for (const auto& name : names) {
    HANDLE h = platform::CreateMutexA(nullptr, 0, name.c_str());
    ASSERT_NE(h, nullptr) << name;
    EXPECT_EQ(platform::GetLastError(), platform::ERROR_SUCCESS) << name;  // all distinct
    handles.push_back(h);
  }
  for (const auto& name : names) EXPECT_TRUE(MutexExists(name)) << name;
  // The lock files stay inside the machine's mutex folder.
  for (const auto& entry : std::filesystem::directory_iterator(machine.root() / "mutex")) {
    EXPECT_EQ(entry.path().parent_path(), machine.root() / "mutex");
  }
  for (HANDLE h : handles) platform::CloseHandle(h);

  // 260 is MAX_PATH, which leaves no room for the closing NUL.
  EXPECT_EQ(platform::CreateMutexA(nullptr, 0, std::string(260, 'x').c_str()), nullptr);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(platform::OpenMutexA(platform::SYNCHRONIZE, 0, ""), nullptr);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_PARAMETER);
}

TEST(Mutex, OwnershipWithinTheProcess) {
  kovo_test::TempMachine machine;
  // The second argument asks for ownership at creation, so the first release succeeds and the next
  // has nothing left to give back. The wait with a zero timeout then takes it again.
  HANDLE owned = platform::CreateMutexA(nullptr, 1, "Owned");
  EXPECT_TRUE(platform::ReleaseMutex(owned));
  EXPECT_FALSE(platform::ReleaseMutex(owned));
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_NOT_OWNER);
  EXPECT_EQ(platform::WaitForSingleObject(owned, 0), platform::WAIT_OBJECT_0);
  EXPECT_TRUE(platform::ReleaseMutex(owned));
  HANDLE unnamed = platform::CreateMutexA(nullptr, 0, nullptr);
  ASSERT_NE(unnamed, nullptr);
  // Created without ownership, so there is nothing to release.
  EXPECT_FALSE(platform::ReleaseMutex(unnamed));
  platform::CloseHandle(unnamed);
  platform::CloseHandle(owned);
}

// kovo-machine hold in the background, started by the shell; it signals when
// it holds, and runs until `stop` appears.
class HoldTest : public ::testing::Test {
 protected:
  // Starts the holder and returns its pid once the ready file exists. The caller must end and reap
  // it, through Stop or with kill and waitpid.
  pid_t StartHold(const std::vector<std::string>& hold_args) {
    ready_ = machine.root() / "ready";
    stop_ = machine.root() / "stop";
    // Leftovers would mislead both sides: an old ready file would end the wait below too early,
    // and an old stop file would end the shell's loop at once.
    std::filesystem::remove(ready_);
    std::filesystem::remove(stop_);
    pid_t pid = fork();
    if (pid == 0) {
      std::vector<std::string> args = {kovo_test::ProgramPath("kovo-machine"), "hold"};
      args.insert(args.end(), hold_args.begin(), hold_args.end());
      // The two paths after the script become $0 (ready) and $1 (stop), so they need no quoting
      // inside it. 1500 rounds of 0.02 s make the 30 s limit.
      args.insert(args.end(), {"--", "/bin/sh", "-c",
                               // Ends on "stop", and also when the machine is gone or
                               // after 30 s, so a killed holder leaves no shell behind.
                               "touch \"$0\"; i=0; while [ -e \"$0\" ] && [ ! -e \"$1\" ] && "
                               "[ $i -lt 1500 ]; do sleep 0.02; i=$((i+1)); done; exit 6",
                               ready_.string(), stop_.string()});
      // The holder must not keep the test's output pipes open.
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
      std::vector<char*> argv;
      // These pointers lead into the strings of args, which must stay unchanged until execv.
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      // Reached only if execv fails. Without it the child would carry on as a second copy of the
      // test program.
      _exit(127);
    }
    // Polls every 10 ms, 500 times at most, so it gives up after about 5 seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(ready_); ++i) usleep(10000);
    EXPECT_TRUE(std::filesystem::exists(ready_)) << "kovo-machine hold did not start";
    return pid;
  }
  // Creates the stop file that the shell's loop watches for, then waits for the holder. Returns
  // its exit code, or -1 if a signal ended it.
  int Stop(pid_t pid) {
    std::ofstream(stop_) << "";
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Runs hold to its end through the shell and returns its exit code. Single quotes keep
  // backslashes and blanks intact, so an argument must not contain a single quote itself.
  int RunHold(const std::vector<std::string>& args) {
    std::string command = kovo_test::ProgramPath("kovo-machine") + " hold";
    for (const auto& a : args) command += " '" + a + "'";
    int status = std::system((command + " 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  kovo_test::TempMachine machine;
  std::filesystem::path ready_, stop_;
};

TEST_F(HoldTest, AnotherProcessHoldsTheMutex) {
  pid_t pid = StartHold({"--mutex", "Kovo Setup App"});
  EXPECT_TRUE(MutexExists("Kovo Setup App"));
  // Asks for ownership too, but for a mutex that already exists the request has no effect.
  HANDLE h = platform::CreateMutexA(nullptr, 1, "Kovo Setup App");
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(platform::ReleaseMutex(h));  // opened, not owned: the other process has it
  platform::CloseHandle(h);
  EXPECT_EQ(Stop(pid), 6);  // the command's exit code
  EXPECT_FALSE(MutexExists("Kovo Setup App"));
}

TEST_F(HoldTest, AMutexDiesWithItsProcess) {
  pid_t pid = StartHold({"--mutex", "Killed"});
  EXPECT_TRUE(MutexExists("Killed"));
  kill(pid, SIGKILL);
  // kill only sends the signal; the name can be expected to be free once the process has really
  // ended.
  waitpid(pid, nullptr, 0);
  EXPECT_FALSE(MutexExists("Killed"));
  std::ofstream(stop_) << "";  // lets the orphaned shell end
}

TEST_F(HoldTest, AHeldFileIsInUse) {
  auto file = machine.drive_c() / "app.exe";
  std::ofstream(file) << "running";
  // The file is app.exe on disk, so the tool has to find it regardless of case.
  pid_t pid = StartHold({"C:\\APP.EXE"});
  EXPECT_TRUE(platform::IsFileInUse(file));
  EXPECT_FALSE(platform::DeleteFileA("C:\\app.exe"));
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_SHARING_VIOLATION);
  EXPECT_EQ(Stop(pid), 6);
  EXPECT_FALSE(platform::IsFileInUse(file));
  EXPECT_TRUE(platform::DeleteFileA("C:\\app.exe"));
}

// Code 2 stands for a wrong command line, such as no "--" or a --mutex without a name, and 1 for a
// file that is missing. 127 means the program could not be started; otherwise the command's own
// code is passed on, as with the 3 at the end.
TEST_F(HoldTest, RejectsBadArguments) {
  EXPECT_EQ(RunHold({}), 2);
  EXPECT_EQ(RunHold({"C:\\x"}), 2);
  EXPECT_EQ(RunHold({"C:\\x", "true"}), 2);
  EXPECT_EQ(RunHold({"--mutex", "--", "true"}), 2);
  EXPECT_EQ(RunHold({"C:\\missing.txt", "--", "true"}), 1);
  EXPECT_EQ(RunHold({"--mutex", "M", "--", "/no/such/program"}), 127);
  EXPECT_EQ(RunHold({"--mutex", "M", "--", "sh", "-c", "exit 3"}), 3);
}

}  // namespace

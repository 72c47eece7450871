/*
 * Drives the command-line splitter and joiner with tables, then starts real child processes inside
 * a temporary machine directory and checks exit codes, error codes, waits and file locks. The
 * process tests share one path: write a shell script under the drive folder, start it by its
 * Windows path, then wait for and close its handle through a helper. Results come back through
 * exit codes or files the scripts write, which the tests read from the host side. Several tests
 * depend on timing, so their sleeps and limits belong together.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/last_error.h"
#include "temp_machine.h"

namespace {

using platform::DWORD;

// One table row: a raw command line and the arguments it must split into, the program name first.
struct SplitCase {
  const char* line;
  std::vector<std::string> args;
};

TEST(CommandLine, SplitsByTheWindowsRules) {
  const SplitCase cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"prog", {"prog"}},
      {"  prog  a\tb  ", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\App\\app.exe\" x", {"C:\\Program Files\\App\\app.exe", "x"}},
      // The program name takes backslashes literally, even before its closing quote.
      {"\"C:\\dir\\\" x", {"C:\\dir\\", "x"}},
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p \"\"", {"p", ""}},
      {"p a\"b c\"d", {"p", "ab cd"}},
      {"p a\\\\b", {"p", "a\\\\b"}},        // backslashes not before a quote stay
      {"p a\\\"b", {"p", "a\"b"}},          // \" is a literal quote
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},  // \\" is one backslash, then a quote opens
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},    // \\\" is a backslash and a literal quote
      {"p \"C:\\dir\\\\\"", {"p", "C:\\dir\\"}},
      // "" inside quotes gives a quote and ends the quoted part, so the next '"' opens one.
      {"p \"a\"\"b\" c", {"p", "a\"b c"}},
      {"p \"unterminated arg", {"p", "unterminated arg"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::SplitCommandLine(c.line), c.args) << "line: " << c.line;
  }
}

// Checks the round trip instead of exact text, so the joiner may quote as it likes as long as
// splitting gives the same list. The cases hold what is easily lost: an empty argument, a lone
// tab, a lone quote, and backslashes before a quote or at the end.
TEST(CommandLine, JoinIsTheInverseOfSplit) {
  const std::vector<std::vector<std::string>> cases = {
      {"C:\\Program Files\\App\\app.exe", "plain", "two words", ""},
      {"prog", "a\"b", "ends\\", "C:\\dir with space\\", "\\\\server\\\"x\\\""},
      {"prog", "\t", "\"", "\\", "a\\\\\"b"},
  };
  for (const auto& args : cases) {
    std::string line = platform::JoinCommandLine(args);
    EXPECT_EQ(platform::SplitCommandLine(line), args) << "line: " << line;
  }
  EXPECT_EQ(platform::QuoteArgument("plain"), "plain");
  // The blank forces quotes, and the final backslash is then doubled; a single one would turn the
  // closing quote into a literal quote.
  EXPECT_EQ(platform::QuoteArgument("a b\\"), "\"a b\\\\\"");
}

class ProcessTest : public ::testing::Test {
 protected:
  // A "#!/bin/sh" program at the Windows path C:\<rel> (owner execute bit not set,
  // as an installed file has none).
  void WriteScript(const std::string& rel, const std::string& body) {
    std::string slashed = rel;
    // On the host a backslash is an ordinary file name character, so without this "App\run.exe"
    // would become one oddly named file instead of a file in a folder.
    for (char& ch : slashed) ch = ch == '\\' ? '/' : ch;
    auto host = machine.drive_c() / slashed;
    std::filesystem::create_directories(host.parent_path());
    std::ofstream(host) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(
        host, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  // Takes a host-style path with forward slashes and the exact case on disk. A file that cannot be
  // opened reads as an empty string, so callers can poll for one that does not exist yet.
  std::string ReadHost(const std::string& rel) {
    std::ifstream in(machine.drive_c() / rel);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Starts `command_line`; returns the process handle (thread handle closed).
  platform::HANDLE Start(const std::string& command_line, const char* dir = nullptr) {
    platform::STARTUPINFOA si;
    si.dwFlags = platform::STARTF_USESHOWWINDOW;
    si.wShowWindow = platform::SW_SHOWMINNOACTIVE;
    platform::PROCESS_INFORMATION pi;
    if (!platform::CreateProcessA(nullptr, command_line.c_str(), nullptr, nullptr, 0, 0, nullptr,
                                  dir, &si, &pi)) {
      // Records the failure without ending the test, which is why callers assert that the handle
      // is not null before using it.
      ADD_FAILURE() << "CreateProcessA(" << command_line
                    << ") failed: " << platform::GetLastError();
      return nullptr;
    }
    EXPECT_TRUE(platform::CloseHandle(pi.hThread));
    return pi.hProcess;
  }
  // Consumes the handle: it is closed on return and must not be used again by the caller. The wait
  // is capped at 10 seconds so that a stuck child fails the test instead of hanging it.
  DWORD WaitExit(platform::HANDLE h) {
    EXPECT_EQ(platform::WaitForSingleObject(h, 10000), platform::WAIT_OBJECT_0);
    // A value no script here exits with, so an exit code that was never filled in shows up in the
    // caller's comparison.
    DWORD code = 12345;
    EXPECT_TRUE(platform::GetExitCodeProcess(h, &code));
    platform::CloseHandle(h);
    return code;
  }
  // The error CreateProcessA leaves for a command line it refuses.
  DWORD StartError(const std::string& command_line, const char* dir = nullptr) {
    platform::STARTUPINFOA si;
    platform::PROCESS_INFORMATION pi;
    // Clears the error left by earlier calls, so the value returned comes from this attempt.
    platform::SetLastError(0);
    EXPECT_FALSE(platform::CreateProcessA(nullptr, command_line.c_str(), nullptr, nullptr, 0, 0,
                                          nullptr, dir, &si, &pi));
    return platform::GetLastError();
  }

  // The test framework builds a new fixture for each test, so scripts and output files of one test
  // are not seen by the next.
  kovo_test::TempMachine machine;
};

TEST_F(ProcessTest, RunsAScriptWithArgumentsWorkingDirectoryAndMachine) {
  // The brackets make an empty argument and inner blanks visible in the output. The relative
  // out.txt shows which working directory the child got.
  WriteScript("Program Files\\Tool\\args.sh",
              "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > out.txt\n"
              "printf '%s\\n' \"$KOVO_MACHINE\" >> out.txt\nexit 7");
  std::filesystem::create_directories(machine.drive_c() / "Work");
  // The folder was created as "Work" but is passed as "C:\work", so this also needs a lookup that
  // ignores case. In the arguments, 3\"q must arrive as 3"q and the last "" as an empty string.
  auto h = Start("\"C:\\Program Files\\Tool\\args.sh\" one \"two words\" 3\\\"q \"\"", "C:\\work");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(WaitExit(h), 7u);
  EXPECT_EQ(ReadHost("Work/out.txt"),
            "[one]\n[two words]\n[3\"q]\n[]\n" + machine.root().string() + "\n");
}

TEST_F(ProcessTest, FindsTheProgramAsWindowsDoes) {
  WriteScript("Program Files\\Tool\\prog.exe", "exit 3");
  WriteScript("WINNT\\system32\\sysprog.exe", "exit 4");
  // Unquoted with blanks: "C:\Program" does not exist, the longer prefix does;
  // ".exe" is added to a name without extension; a bare name is found in the system folder.
  EXPECT_EQ(WaitExit(Start("C:\\Program Files\\Tool\\prog arg")), 3u);
  EXPECT_EQ(WaitExit(Start("sysprog")), 4u);

  platform::STARTUPINFOA si;
  platform::PROCESS_INFORMATION pi;
  // With an application name given, the program comes from it alone; the first word of the command
  // line names nothing that exists here.
  ASSERT_TRUE(platform::CreateProcessA("C:\\Program Files\\Tool\\prog.exe", "ignored-name x",
                                       nullptr, nullptr, 0, 0, nullptr, nullptr, &si, &pi));
  platform::CloseHandle(pi.hThread);
  EXPECT_EQ(WaitExit(pi.hProcess), 3u);
}

TEST_F(ProcessTest, RefusesWhatCannotRun) {
  auto c = machine.drive_c();
  std::filesystem::create_directories(c / "Apps");
  std::ofstream(c / "Apps" / "win.exe", std::ios::binary) << "MZ\x90\0\3\0\0\0";
  std::ofstream(c / "Apps" / "readme.exe") << "just text";
  WriteScript("Apps\\ok.exe", "exit 0");

  EXPECT_EQ(StartError("C:\\Apps\\win.exe"), platform::ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(StartError("C:\\Apps\\readme.exe"), platform::ERROR_BAD_EXE_FORMAT);
  // A missing file in an existing folder and a missing folder give different errors, as this line
  // and the next show.
  EXPECT_EQ(StartError("C:\\Apps\\missing.exe"), platform::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(StartError("C:\\NoSuchDir\\x.exe"), platform::ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(StartError("C:\\Apps"), platform::ERROR_ACCESS_DENIED);
  EXPECT_EQ(StartError(""), platform::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(StartError("\\\\server\\share\\x.exe"), platform::ERROR_BAD_NETPATH);
  // The program itself is runnable, so the error can only come from the working directory.
  EXPECT_EQ(StartError("C:\\Apps\\ok.exe", "C:\\NoSuchDir"), platform::ERROR_DIRECTORY);
  // ".." stops at the drive root: this is C:\bin\sh, which the machine does not have.
  EXPECT_EQ(StartError("C:\\..\\..\\..\\..\\bin\\sh -c true"), platform::ERROR_PATH_NOT_FOUND);
}

TEST_F(ProcessTest, WaitsWithTimeoutAndTerminates) {
  WriteScript("slow.sh", "exec sleep 5");  // exec: nothing outlives the kill
  auto h = Start("C:\\slow.sh");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(platform::WaitForInputIdle(h, platform::INFINITE), 0u);
  // The child sleeps for 5 seconds, far longer than these 30 ms, so the wait has to time out and
  // the exit code still reads as active.
  EXPECT_EQ(platform::WaitForSingleObject(h, 30), platform::WAIT_TIMEOUT);
  DWORD code = 0;
  EXPECT_TRUE(platform::GetExitCodeProcess(h, &code));
  EXPECT_EQ(code, platform::STILL_ACTIVE);
  EXPECT_TRUE(platform::TerminateProcess(h, 9));
  // A second kill is refused and leaves the first exit code, 9, in place.
  EXPECT_FALSE(platform::TerminateProcess(h, 9));
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_ACCESS_DENIED);
  EXPECT_EQ(WaitExit(h), 9u);
  // WaitExit has just closed this handle, so even a wait of zero fails instead of timing out.
  EXPECT_EQ(platform::WaitForSingleObject(h, 0), platform::WAIT_FAILED);
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_INVALID_HANDLE);
}

TEST_F(ProcessTest, MessageWaitWakesTheCallerWhileTheChildRuns) {
  WriteScript("short.sh", "sleep 0.4; exit 5");
  auto h = Start("C:\\short.sh");
  ASSERT_NE(h, nullptr);
  int pumps = 0;
  DWORD r;
  auto started = std::chrono::steady_clock::now();
  // With one handle, WAIT_OBJECT_0 means the child ended and WAIT_OBJECT_0 + 1 means a wake for
  // messages, so the loop runs until the child exits.
  while ((r = platform::MsgWaitForMultipleObjects(1, &h, 0, platform::INFINITE,
                                                  platform::QS_ALLINPUT)) ==
         platform::WAIT_OBJECT_0 + 1) {
    ++pumps;
    ASSERT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  }
  EXPECT_EQ(r, platform::WAIT_OBJECT_0);
  // 400 / 50 gives about 8 wakes; asking for 3 leaves room for a slow host.
  EXPECT_GE(pumps, 3);  // about every 50 ms over 400 ms
  EXPECT_EQ(WaitExit(h), 5u);

  // Without a wake mask it is a plain wait; with a hook that reports messages it wakes at once.
  EXPECT_EQ(platform::MsgWaitForMultipleObjects(0, nullptr, 0, 20, 0), platform::WAIT_TIMEOUT);
  platform::SetMessagePendingHook([] { return true; });
  EXPECT_EQ(
      platform::MsgWaitForMultipleObjects(0, nullptr, 0, platform::INFINITE, platform::QS_ALLINPUT),
      platform::WAIT_OBJECT_0);
  // The hook is not part of the fixture, so it is cleared here to keep it from affecting later
  // waits.
  platform::SetMessagePendingHook(nullptr);
}

TEST_F(ProcessTest, ARunningProgramsFileIsInUse) {
  WriteScript("App\\run.exe", "exec sleep 0.3");
  auto h = Start("C:\\App\\run.exe");
  ASSERT_NE(h, nullptr);
  // Takes the host path, while DeleteFileA below takes the Windows path of the same file. Both
  // checks must run within the child's 0.3 seconds.
  EXPECT_TRUE(platform::IsFileInUse(machine.drive_c() / "App" / "run.exe"));
  EXPECT_FALSE(platform::DeleteFileA("C:\\App\\run.exe"));
  EXPECT_EQ(platform::GetLastError(), platform::ERROR_SHARING_VIOLATION);
  EXPECT_EQ(WaitExit(h), 0u);
  EXPECT_TRUE(platform::DeleteFileA("C:\\App\\run.exe"));
}

TEST_F(ProcessTest, ClosingTheHandleLeavesTheProgramRunning) {
  WriteScript("late.sh", "sleep 0.3; echo done > late.txt");
  auto h = Start("C:\\late.sh", "C:\\");
  ASSERT_NE(h, nullptr);
  auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(platform::CloseHandle(h));
  // A close that waited for the child would take about 300 ms, so the 200 ms limit tells the two
  // apart.
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));
  // The shell makes the file before it writes the line: wait for the line.
  for (int i = 0; i < 200 && ReadHost("late.txt") != "done\n"; ++i) platform::Sleep(25);
  // The polling above gives up after 200 rounds of 25 ms, about 5 seconds, so a child that died
  // with its handle fails here.
  EXPECT_EQ(ReadHost("late.txt"), "done\n");
}

}  // namespace

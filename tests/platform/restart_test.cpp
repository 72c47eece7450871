/*
 * Queues work for the next boot, runs it with RunBootWork, and checks the files, registry values,
 * pending flag and journal that result. The platform calls take no machine argument, so each test
 * constructs its TempMachine first and keeps it in scope until the last check. The Windows name
 * passed to it picks the rules under test: NT-style delayed moves and privileges, or WININIT.INI
 * and no tokens. The last test does the boot in a separate process, so there the two sides share
 * state only through the machine's directory.
 */
#include "platform/restart.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/files.h"
#include "platform/handles.h"
#include "platform/journal.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "platform/system_info.h"
#include "temp_machine.h"

namespace {

using namespace platform;

// A file that can't be opened reads as an empty string, so checks that a file is gone use
// std::filesystem::exists instead. Binary mode keeps line endings as they are.
std::string Slurp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The temporary stream closes at the end of the statement, so the text is written before the next
// call looks for it. It creates no directories; the parent must already exist.
void Put(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

MachineOptions Windows(const char* name) {
  MachineOptions options;
  options.windows = name;
  return options;
}

// A missing key and a missing value both give false. The null type, data and size pointers make
// the query a pure existence test.
bool HasValue(HKEY root, const char* key, const char* name) {
  HKEY k;
  if (RegOpenKeyExA(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  bool found = RegQueryValueExA(k, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(k);
  return found;
}

const char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
const char kRunOnce[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

TEST(Boot, CarriesOutNtDelayedMoves) {
  kovo_test::TempMachine machine(Windows("nt4"));
  auto c = machine.drive_c();
  Put(c / "new.dll", "new");
  Put(c / "target.dll", "old");
  Put(c / "gone.tmp", "x");
  Put(c / "kept.dll", "kept");
  Put(c / "plain.tmp", "plain");
  Put(c / "fresh.tmp", "fresh");
  // Pairs as NT keeps them; an empty destination deletes, "!" replaces.
  const std::string pairs[] = {"\\??\\C:\\new.dll",     "!\\??\\C:\\target.dll",
                               "\\??\\C:\\gone.tmp",    "",
                               "\\??\\C:\\missing.tmp", "\\??\\C:\\x.dll",
                               "\\??\\C:\\plain.tmp",   "\\??\\C:\\kept.dll"};
  // Every string gets its own terminator and one more ends the list. The empty destination after
  // gone.tmp therefore puts two NULs in the middle of the data, so a reader can't take the first
  // double NUL as the end.
  std::string data;
  for (const std::string& s : pairs) data += s + '\0';
  data += '\0';
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  ASSERT_EQ(
      RegSetValueExA(key, "PendingFileRenameOperations", 0, REG_MULTI_SZ,
                     reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size())),
      ERROR_SUCCESS);
  RegCloseKey(key);
  // The machine's own delayed move adds to the same list.
  ASSERT_TRUE(MoveFileExA("C:\\fresh.tmp", "C:\\WINNT\\fresh.dll", MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(Slurp(c / "target.dll"), "old");  // nothing happens before the restart

  BootResult result = RunBootWork();
  EXPECT_EQ(Slurp(c / "target.dll"), "new");
  EXPECT_FALSE(std::filesystem::exists(c / "new.dll"));
  EXPECT_FALSE(std::filesystem::exists(c / "gone.tmp"));
  EXPECT_EQ(Slurp(c / "WINNT" / "fresh.dll"), "fresh");
  // Without "!" an existing destination stays; a missing source fails alone.
  EXPECT_EQ(Slurp(c / "kept.dll"), "kept");
  // Of the five queued moves three succeed; the two failures are reported in list order. The
  // assert stops the test before the indexing below could run past the end.
  ASSERT_EQ(result.errors.size(), 2u);
  EXPECT_NE(result.errors[0].find("C:\\missing.tmp"), std::string::npos);
  EXPECT_NE(result.errors[1].find("C:\\plain.tmp"), std::string::npos);
  // The value goes even though two of its moves failed, so these are not retried at the next boot.
  EXPECT_FALSE(HasValue(HKEY_LOCAL_MACHINE, kSessionManager, "PendingFileRenameOperations"));
  EXPECT_TRUE(RunBootWork().errors.empty());  // done once only
}

TEST(Boot, CarriesOutWinInitRenames) {
  kovo_test::TempMachine machine(Windows("win95"));
  auto c = machine.drive_c();
  Put(c / "NEW.DLL", "new");
  Put(c / "TARGET.DLL", "old");
  Put(c / "GONE.TMP", "x");
  // Each line reads destination=source, and NUL as destination deletes the source. Two lines are
  // decoys: obeying the one under [other] would use up GONE.TMP, and obeying the one after the
  // semicolon would move NEW.DLL away before the last rename needs it. The indented and lower-case
  // headers must both be recognised.
  Put(c / "WINDOWS" / "WININIT.INI",
      "[other]\r\nC:\\TARGET.DLL=C:\\GONE.TMP\r\n"
      "  [Rename]\r\nNUL=C:\\GONE.TMP\r\n; C:\\KEEP.DLL=C:\\NEW.DLL\r\n"
      "[386Enh]\r\nx=1\r\n"
      "[rename]\r\nC:\\TARGET.DLL=C:\\NEW.DLL\r\n");  // a second section, as appended
  BootResult result = RunBootWork();
  // The streamed errors[0] is evaluated only when the check fails, and then the list has at least
  // one element.
  EXPECT_TRUE(result.errors.empty()) << result.errors[0];
  EXPECT_EQ(Slurp(c / "TARGET.DLL"), "new");
  EXPECT_FALSE(std::filesystem::exists(c / "GONE.TMP"));
  EXPECT_FALSE(std::filesystem::exists(c / "NEW.DLL"));
  EXPECT_FALSE(std::filesystem::exists(c / "WINDOWS" / "WININIT.INI"));
}

TEST(Boot, RunsRunOnceCommandsOnceInOrder) {
  kovo_test::TempMachine machine;
  auto c = machine.drive_c();
  Put(c / "step.sh", "#!/bin/sh\necho \"$1\" >> \"$KOVO_MACHINE/drives/c/log.txt\"\n");
  // A file written by Put has no execute permission, and the boot has to run this one as a
  // program.
  std::filesystem::permissions(c / "step.sh", std::filesystem::perms::owner_all);
  // A failed ASSERT_EQ in here returns from the lambda only; the test itself goes on.
  auto set = [](HKEY root, const char* name, const std::string& command) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(root, kRunOnce, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   static_cast<DWORD>(command.size() + 1));
    RegCloseKey(key);
  };
  set(HKEY_CURRENT_USER, "User", "C:\\step.sh user");
  set(HKEY_LOCAL_MACHINE, "First", "C:\\step.sh first");
  set(HKEY_LOCAL_MACHINE, "Broken", "C:\\nothing.exe");
  set(HKEY_LOCAL_MACHINE, "Second", "C:\\step.sh second");
  BootResult result = RunBootWork();
  // The machine's commands run before the user's, although the user's value was set first. The
  // broken command between them doesn't stop Second.
  EXPECT_EQ(Slurp(c / "log.txt"), "first\nsecond\nuser\n");
  ASSERT_EQ(result.errors.size(), 1u);
  EXPECT_NE(result.errors[0].find("C:\\nothing.exe"), std::string::npos);
  for (const char* name : {"First", "Broken", "Second"})
    EXPECT_FALSE(HasValue(HKEY_LOCAL_MACHINE, kRunOnce, name)) << name;
  EXPECT_FALSE(HasValue(HKEY_CURRENT_USER, kRunOnce, "User"));
  RunBootWork();
  EXPECT_EQ(Slurp(c / "log.txt"), "first\nsecond\nuser\n");
}

TEST(Restart, NtNeedsTheShutdownPrivilege) {
  kovo_test::TempMachine machine(Windows("win2000"));
  EXPECT_FALSE(ExitWindowsEx(EWX_REBOOT, 0));
  EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
  EXPECT_EQ(PendingRestart(), -1);

  HANDLE token;
  ASSERT_TRUE(OpenProcessToken(nullptr, TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
  TOKEN_PRIVILEGES privileges;
  privileges.PrivilegeCount = 1;
  ASSERT_TRUE(LookupPrivilegeValueA(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid));
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  ASSERT_TRUE(AdjustTokenPrivileges(token, 0, &privileges, 0, nullptr, nullptr));
  // AdjustTokenPrivileges can return success without having granted the privilege, so the last
  // error has to be checked too, before another call changes it.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
  EXPECT_EQ(PendingRestart(), static_cast<long>(EWX_REBOOT));
  // The 1 disables all the token's privileges. The restart is already recorded by now, so the boot
  // below still finds it.
  AdjustTokenPrivileges(token, 1, nullptr, 0, nullptr, nullptr);
  CloseHandle(token);

  RunBootWork();
  EXPECT_EQ(PendingRestart(), -1);
  auto journal = ReadJournal();
  ASSERT_FALSE(journal.empty());
  // EWX_REBOOT is 2, journalled as eight hex digits. The request comes first and the end of the
  // boot last.
  EXPECT_EQ(journal.front(), "ExitWindowsEx 0x00000002");
  EXPECT_EQ(journal.back(), "Boot finished");

  LUID luid;
  EXPECT_FALSE(LookupPrivilegeValueA(nullptr, "SeMadeUpPrivilege", &luid));
  EXPECT_EQ(GetLastError(), ERROR_NO_SUCH_PRIVILEGE);
}

// With no token to adjust, the restart is accepted without any privilege, where the NT test above
// is first refused.
TEST(Restart, NinetyFiveFamilyHasNoTokens) {
  kovo_test::TempMachine machine(Windows("win98"));
  HANDLE token;
  EXPECT_FALSE(OpenProcessToken(nullptr, TOKEN_ADJUST_PRIVILEGES, &token));
  EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
  EXPECT_TRUE(ExitWindowsEx(EWX_REBOOT, 0));
  EXPECT_EQ(PendingRestart(), static_cast<long>(EWX_REBOOT));
}

TEST(Restart, BootCommand) {
  kovo_test::TempMachine machine(Windows("win95"));
  ExitWindowsEx(EWX_REBOOT, 0);
  std::string command = kovo_test::ProgramPath("kovo-machine") + " --machine '" +
                        machine.root().string() + "' boot 2>&1";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string text;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, out)) text.append(buf, n);
  // pclose returns a wait status, not the exit code, hence WEXITSTATUS.
  int status = pclose(out);
  EXPECT_EQ(WEXITSTATUS(status), 0) << text;
  EXPECT_NE(text.find("finished"), std::string::npos) << text;
  // A new Machine on the same root reads what the child process left there.
  EXPECT_EQ(Machine(machine.root()).Setting("Restart", "Pending"), "");
  // The extra word after boot must be refused with exit code 2.
  status = std::system((kovo_test::ProgramPath("kovo-machine") + " --machine '" +
                        machine.root().string() + "' boot now 2>/dev/null")
                           .c_str());
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace

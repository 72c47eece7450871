/*
 * Runs the install helpers against a temporary machine and checks what they leave in its files and
 * registry. The fixture builds the machine, reads its Windows version and fills in the message
 * templates, in that order, before a test body starts. The version then steers RestartReplace: the
 * Windows 98 fixture expects lines in WININIT.INI, the NT one a pending move in the registry.
 * Several tests switch on a fault setting to make a chosen write fail, then switch it off before
 * they inspect the result.
 */
#include "startup/install_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "pe_builder.h"
#include "platform/faults.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/machine.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell_execute.h"
#include "startup/common_functions.h"
#include "startup/exceptions.h"
#include "startup/messages.h"
#include "startup/reg_functions.h"
#include "startup/version_checks.h"
#include "temp_machine.h"

namespace setup {
namespace {

namespace fs = std::filesystem;

// Tests see two views of one drive: the helpers under test take "C:\\" paths, while Host, Write
// and Read take paths relative to the root of that drive.
class InstallSupport : public ::testing::Test {
 protected:
  // The machine is built in the initializer list because GetWindowsVersion has to read this
  // machine's version. The two templates are set because the failing calls put their arguments
  // into them to form the exception text that tests compare.
  explicit InstallSupport(const char* windows = "nt4")
      : machine_(platform::MachineOptions{windows}) {
    GetWindowsVersion();
    SetupMessages[msgErrorFunctionFailed] = "%1 failed; code %2";
    SetupMessages[msgErrorRegOpenKey] = "Cannot open %1\\%2";
  }
  // SetupMessages is global, so the templates would otherwise leak into later tests.
  ~InstallSupport() override { SetupMessages = {}; }

  fs::path Host(const std::string& rel) { return machine_.drive_c() / rel; }
  void Write(const std::string& rel, const std::string& data) { machine_.WriteOnC(rel, data); }
  std::string Read(const std::string& rel) { return machine_.ReadOnC(rel); }

  kovo_test::TempMachine machine_;
};

// Same setup on Windows 98, where the helpers take the branch for systems without a delayed move.
class InstallSupport95 : public InstallSupport {
 protected:
  InstallSupport95() : InstallSupport("win98") {}
};

// The digits run from 0 to 9 and then A to V. Five of them hold 25 bits, so 32 is written 00010
// and the highest value, 0x1FFFFFF, is VVVVV.
TEST(UniqueNames, DigitsAreBase32) {
  EXPECT_EQ(UniqueNameDigits(1), "00001");
  EXPECT_EQ(UniqueNameDigits(32), "00010");
  EXPECT_EQ(UniqueNameDigits(0x1FFFFFF), "VVVVV");
}

TEST_F(InstallSupport, GenerateUniqueNameSkipsExistingNames) {
  // Seeding with the same number twice makes the generator start from the same counter, so the
  // second call meets the name returned by the first.
  SeedUniqueNames(77);
  std::string first = GenerateUniqueName("C:\\WINNT", ".tmp");
  ASSERT_EQ(first.rfind("C:\\WINNT\\ks-", 0), 0u) << first;
  ASSERT_EQ(first.size(), std::string("C:\\WINNT\\ks-12345.tmp").size());
  // Dropping the nine characters of "C:\\WINNT\\" leaves the bare file name, and creating that
  // file makes the name taken.
  Write("WINNT/" + first.substr(9), "x");
  SeedUniqueNames(77);
  // The directory now ends in a backslash, and the result must not contain a second one.
  std::string second = GenerateUniqueName("C:\\WINNT\\", ".tmp");
  EXPECT_NE(second, first);
  // The next counter value after the taken one.
  const std::string digits = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  std::uint32_t n = 0;
  // Turns the five digits after the 12-character prefix back into a number. The mask below wraps
  // the counter to 0 after VVVVV.
  for (char c : first.substr(12, 5)) n = n * 32 + static_cast<std::uint32_t>(digits.find(c));
  EXPECT_EQ(second, "C:\\WINNT\\ks-" + UniqueNameDigits((n + 1) & 0x1FFFFFF) + ".tmp");
}

TEST_F(InstallSupport95, RestartReplaceCreatesWinInit) {
  Write("WINDOWS/NEW.TMP", "new");
  // Each line in the rename section has the target on the left and the source on the right.
  RestartReplace("C:\\WINDOWS\\NEW.TMP", "C:\\WINDOWS\\TARGET.DLL");
  EXPECT_EQ(Read("WINDOWS/WININIT.INI"),
            "[rename]\r\nC:\\WINDOWS\\TARGET.DLL=C:\\WINDOWS\\NEW.TMP\r\n");
  // An empty target asks for deletion at restart, which is written as a rename to NUL. The earlier
  // line has to survive.
  RestartReplace("C:\\WINDOWS\\NEW.TMP", "");
  EXPECT_EQ(Read("WINDOWS/WININIT.INI"),
            "[rename]\r\nC:\\WINDOWS\\TARGET.DLL=C:\\WINDOWS\\NEW.TMP\r\n"
            "NUL=C:\\WINDOWS\\NEW.TMP\r\n");
}

TEST_F(InstallSupport95, RestartReplaceUsesShortNames) {
  Write("WINDOWS/Long Target Name.dll", "old");
  Write("WINDOWS/NEW.TMP", "new");
  // WININIT.INI is processed before long file names are available, so the existing target must be
  // written by its 8.3 name.
  RestartReplace("C:\\WINDOWS\\NEW.TMP", "C:\\WINDOWS\\Long Target Name.dll");
  EXPECT_EQ(Read("WINDOWS/WININIT.INI"),
            "[rename]\r\nC:\\WINDOWS\\LONGTA~1.DLL=C:\\WINDOWS\\NEW.TMP\r\n");
}

TEST_F(InstallSupport95, RestartReplaceAppendsToTheRenameSection) {
  // The section name matches whatever its case. The new line goes after the section's last entry,
  // before [Last], since at the end of the file it would belong to the wrong section.
  Write("WINDOWS/WININIT.INI", "[Other]\r\na=b\r\n[ReNaMe]\r\nOLD=X\r\n[Last]\r\nc=d\r\n");
  RestartReplace("C:\\WINDOWS\\NEW.TMP", "C:\\WINDOWS\\T.DLL");
  EXPECT_EQ(Read("WINDOWS/WININIT.INI"),
            "[Other]\r\na=b\r\n[ReNaMe]\r\nOLD=X\r\nC:\\WINDOWS\\T.DLL=C:\\WINDOWS\\NEW.TMP\r\n"
            "[Last]\r\nc=d\r\n");
  // No stray copy is left in the Windows directory.
  for (const auto& e : fs::directory_iterator(Host("WINDOWS")))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST_F(InstallSupport95, RestartReplaceIgnoresAnIndentedHeader) {
  // A header with blanks before it does not count, so a new section is added at the end. The bare
  // line feeds come back as CR LF because the file is rewritten line by line.
  Write("WINDOWS/WININIT.INI", "  [rename]\nOLD=X\n");
  RestartReplace("C:\\WINDOWS\\NEW.TMP", "C:\\WINDOWS\\T.DLL");
  EXPECT_EQ(Read("WINDOWS/WININIT.INI"),
            "  [rename]\r\nOLD=X\r\n[rename]\r\nC:\\WINDOWS\\T.DLL=C:\\WINDOWS\\NEW.TMP\r\n");
}

TEST_F(InstallSupport95, RestartReplaceLeavesWinInitAloneOnAWriteError) {
  const std::string before = "[rename]\r\nOLD=X\r\n";
  Write("WINDOWS/WININIT.INI", before);
  // Makes the first write from now on fail with error 112. The counters are reset after the setup
  // above, so that its own writes are not counted.
  platform::CurrentMachine().SetSetting("Faults", "write", "1:112");
  platform::ResetFaultCounters();
  EXPECT_THROW(RestartReplace("C:\\WINDOWS\\NEW.TMP", "C:\\WINDOWS\\T.DLL"), Exception);
  // The fault is lifted before the checks. The old content must be intact and no temporary file
  // left over, so a failure halfway cannot damage entries that other programs have queued.
  platform::CurrentMachine().SetSetting("Faults", "write", "");
  platform::ResetFaultCounters();
  EXPECT_EQ(Read("WINDOWS/WININIT.INI"), before);
  for (const auto& e : fs::directory_iterator(Host("WINDOWS")))
    EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

TEST_F(InstallSupport, RestartReplaceOnNTIsADelayedMove) {
  Write("WINNT/NEW.TMP", "new");
  RestartReplace("C:\\WINNT\\NEW.TMP", "C:\\WINNT\\T.DLL");
  platform::HKEY key;
  ASSERT_EQ(platform::RegOpenKeyExA(platform::HKEY_LOCAL_MACHINE,
                                    "SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                                    platform::KEY_READ, &key),
            platform::ERROR_SUCCESS);
  std::string pending;
  // The delayed move is kept as a list of strings in one registry value, so the test looks for
  // both names inside the combined text.
  EXPECT_TRUE(RegQueryMultiStringValue(key, "PendingFileRenameOperations", pending));
  platform::RegCloseKey(key);
  EXPECT_NE(pending.find("NEW.TMP"), std::string::npos);
  EXPECT_NE(pending.find("T.DLL"), std::string::npos);
}

TEST(InstallSupportNonAdmin, RestartReplaceFailureNamesMoveFileEx) {
  // The second option, false, gives a user without administrator rights. The delayed move is then
  // refused with code 5, access denied, and the message must name the call that failed.
  kovo_test::TempMachine machine(platform::MachineOptions{"nt4", false});
  GetWindowsVersion();
  SetupMessages[msgErrorFunctionFailed] = "%1 failed; code %2";
  try {
    RestartReplace("C:\\WINNT\\NEW.TMP", "C:\\WINNT\\T.DLL");
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "MoveFileEx failed; code 5");
  }
  SetupMessages = {};
}

TEST_F(InstallSupport, DelTreeWithAPatternDeletesMatchingFilesOnly) {
  Write("d/a.txt", "a");
  Write("d/b.txt", "b");
  Write("d/c.log", "c");
  // Read-only files cannot be deleted directly, so the attribute has to be cleared first.
  ASSERT_TRUE(platform::SetFileAttributesA("C:\\d\\b.txt", platform::FILE_ATTRIBUTE_READONLY));
  // A file held open without delete sharing cannot go, which does not count.
  platform::HANDLE held = platform::CreateFileA("C:\\d\\a.txt", platform::GENERIC_READ, 0, nullptr,
                                                platform::OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, platform::INVALID_HANDLE_VALUE);
  // The flags say that the path is a pattern rather than a directory, that files are deleted and
  // that subdirectories are left alone. The result is true although a.txt survives.
  EXPECT_TRUE(DelTree("C:\\d\\*.txt", false, true, false));
  // The handle is closed before the assertions, so the file is no longer held when the machine is
  // torn down.
  platform::CloseHandle(held);
  EXPECT_TRUE(fs::exists(Host("d/a.txt")));
  EXPECT_FALSE(fs::exists(Host("d/b.txt")));
  EXPECT_TRUE(fs::exists(Host("d/c.log")));
}

TEST_F(InstallSupport, DelTreeDirectoryRemoval) {
  Write("t/sub/deep/f.txt", "f");
  Write("t/g.txt", "g");
  ASSERT_TRUE(
      platform::SetFileAttributesA("C:\\t\\sub\\deep\\f.txt", platform::FILE_ATTRIBUTE_READONLY));
  // Without DeleteFiles only an empty directory goes.
  EXPECT_FALSE(DelTree("C:\\t", true, false, false));
  EXPECT_TRUE(fs::exists(Host("t")));
  // Without DeleteSubdirsAlso the subdirectory keeps the tree alive.
  EXPECT_FALSE(DelTree("C:\\t", true, true, false));
  // The failed call still did part of its work: g.txt is gone, while the file further down was not
  // reached.
  EXPECT_FALSE(fs::exists(Host("t/g.txt")));
  EXPECT_TRUE(fs::exists(Host("t/sub/deep/f.txt")));
  std::vector<std::string> removed;
  // When a callback is given, it removes the directories itself and its result reports success.
  // The last argument of DelTree is handed through to it unchanged.
  TDeleteDirProc proc = [&](const std::string& dir, void* param) {
    EXPECT_EQ(param, &removed);
    removed.push_back(dir);
    return platform::RemoveDirectoryA(dir.c_str()) != 0;
  };
  EXPECT_TRUE(DelTree("C:\\t", true, true, true, proc, &removed));
  EXPECT_FALSE(fs::exists(Host("t")));
  // The deepest directory comes first, because a directory can be removed only once it is empty.
  EXPECT_EQ(removed, (std::vector<std::string>{"C:\\t\\sub\\deep", "C:\\t\\sub", "C:\\t"}));
}

TEST_F(InstallSupport, DelayDeleteFile) {
  Write("x.txt", "x");
  // The second argument is the number of tries; one is enough for a file nobody holds open.
  DelayDeleteFile("C:\\x.txt", 1);
  EXPECT_FALSE(fs::exists(Host("x.txt")));
  DelayDeleteFile("C:\\missing\\x.txt", 100);  // ends at once: nothing to retry
}

// Opens the key, creating it if needed. The caller owns the handle and must close it.
platform::HKEY SharedDLLs() {
  platform::HKEY key;
  EXPECT_EQ(platform::RegCreateKeyExA(platform::HKEY_LOCAL_MACHINE,
                                      "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0,
                                      nullptr, 0, platform::KEY_ALL_ACCESS, nullptr, &key, nullptr),
            platform::ERROR_SUCCESS);
  return key;
}

// Each case sets up an old value, counts once and compares both the type and the raw bytes
// afterwards.
TEST_F(InstallSupport, IncrementSharedCount) {
  struct Case {
    const char* name;
    platform::DWORD type;  // REG_NONE: no value before
    std::string before;
    bool already_existed;
    platform::DWORD type_after;
    std::string after;
  };
  // Gives the four bytes of the number as they lie in memory, so that registry data can be
  // compared byte for byte.
  auto dword = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  // Without a usable old count the result is 1, or 2 when the file was already there, since its
  // earlier user counts too. A usable count keeps its type: text "3" becomes "4", and the two
  // bytes 05 00 become 6 stored in four bytes. Text that is no number, a negative value such as
  // 0xFFFFFFF0 and binary data longer than four bytes are discarded, and the count starts again as
  // a DWORD.
  const Case cases[] = {
      {"C:\\new.dll", platform::REG_NONE, "", false, platform::REG_DWORD, dword(1)},
      {"C:\\old.dll", platform::REG_NONE, "", true, platform::REG_DWORD, dword(2)},
      {"C:\\sz.dll", platform::REG_SZ, std::string("3\0", 2), false, platform::REG_SZ,
       std::string("4\0", 2)},
      {"C:\\bin.dll", platform::REG_BINARY, std::string("\x05\x00", 2), false, platform::REG_BINARY,
       dword(6)},
      {"C:\\text.dll", platform::REG_SZ, std::string("abc\0", 4), false, platform::REG_DWORD,
       dword(1)},
      {"C:\\text2.dll", platform::REG_SZ, std::string("abc\0", 4), true, platform::REG_DWORD,
       dword(2)},
      {"C:\\neg.dll", platform::REG_DWORD, dword(0xFFFFFFF0u), false, platform::REG_DWORD,
       dword(1)},
      {"C:\\dw.dll", platform::REG_DWORD, dword(7), true, platform::REG_DWORD, dword(8)},
      {"C:\\big.dll", platform::REG_BINARY, std::string(5, '\x01'), false, platform::REG_DWORD,
       dword(1)},
  };
  platform::HKEY key = SharedDLLs();
  for (const Case& c : cases) {
    if (c.type != platform::REG_NONE)
      platform::RegSetValueExA(key, c.name, 0, c.type,
                               reinterpret_cast<const platform::BYTE*>(c.before.data()),
                               static_cast<platform::DWORD>(c.before.size()));
    IncrementSharedCount(c.name, c.already_existed);
    // The size goes in as the room in the buffer and comes back as the length read, so it starts
    // at 64 again in each round.
    platform::DWORD type = 0, size = 64;
    platform::BYTE data[64];
    ASSERT_EQ(platform::RegQueryValueExA(key, c.name, nullptr, &type, data, &size),
              platform::ERROR_SUCCESS)
        << c.name;
    EXPECT_EQ(type, c.type_after) << c.name;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), size), c.after) << c.name;
  }
  // A failed write of the count is not reported. The first registry write
  // opens the key, the second sets the count: that one fails, so the count
  // stays as it was.
  platform::CurrentMachine().SetSetting("Faults", "regwrite", "2:5");
  platform::ResetFaultCounters();
  // The key is still open here with the count 8 from the table, which was 7 before its one
  // increment.
  EXPECT_NO_THROW(IncrementSharedCount("C:\\dw.dll", false));
  platform::CurrentMachine().SetSetting("Faults", "regwrite", "");
  platform::ResetFaultCounters();
  platform::DWORD type = 0, size = 4;
  std::uint32_t count = 0;
  ASSERT_EQ(platform::RegQueryValueExA(key, "C:\\dw.dll", nullptr, &type,
                                       reinterpret_cast<platform::BYTE*>(&count), &size),
            platform::ERROR_SUCCESS);
  // An increment that had gone through would show 9.
  EXPECT_EQ(count, 8u);
  platform::RegCloseKey(key);
}

TEST(InstallSupportNonAdmin, SharedCountKeyRefusedNamesTheKey) {
  // Again a user without administrator rights: opening the key for writing fails, and this is
  // raised, unlike a failed write of the count itself.
  kovo_test::TempMachine machine(platform::MachineOptions{"nt4", false});
  GetWindowsVersion();
  SetupMessages[msgErrorRegOpenKey] = "Cannot open %1\\%2";
  try {
    IncrementSharedCount("C:\\x.dll", false);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot open HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\"
                 "SharedDLLs");
  }
  SetupMessages = {};
}

TEST_F(InstallSupport, ModifyPifFile) {
  // One byte short of the smallest size accepted, 369, so the file is refused with false and left
  // unchanged.
  Write("short.pif", std::string(368, '\0'));
  EXPECT_FALSE(ModifyPifFile("C:\\short.pif", true));
  EXPECT_EQ(Read("short.pif"), std::string(368, '\0'));

  std::string pif(369, '\0');
  // The flag is bit 0x10 of the byte at offset 99; it starts out set.
  pif[99] = '\x10';
  Write("set.pif", pif);
  // The flag is already as wanted: no write happens (a failing write would raise).
  platform::CurrentMachine().SetSetting("Faults", "write", "1:5");
  platform::ResetFaultCounters();
  EXPECT_TRUE(ModifyPifFile("C:\\set.pif", true));
  // Clearing the flag needs a real write, which hits the fault and raises. The file must still
  // hold the old bytes afterwards.
  EXPECT_THROW(ModifyPifFile("C:\\set.pif", false), Exception);
  platform::CurrentMachine().SetSetting("Faults", "write", "");
  platform::ResetFaultCounters();
  EXPECT_EQ(Read("set.pif"), pif);
  // The same call works once the fault is off, and byte 99 is the one difference in the file.
  EXPECT_TRUE(ModifyPifFile("C:\\set.pif", false));
  pif[99] = '\0';
  EXPECT_EQ(Read("set.pif"), pif);

  // A file that cannot be opened raises an exception, whereas one that is too short just returns
  // false.
  EXPECT_THROW(ModifyPifFile("C:\\missing.pif", true), Exception);
}

TEST_F(InstallSupport, VersionNumbersAndLocalFileTime) {
  kovo_test::PeOptions pe;
  pe.file_version = {2, 5, 7, 1234};
  kovo_test::WritePe(Host("app.exe"), pe);
  TFileVersionNumbers n;
  ASSERT_TRUE(GetVersionNumbers("C:\\app.exe", n));
  // Two 16-bit parts share each number, the first in the high half: 2 and 5 give 0x00020005, and 7
  // and 1234 (0x4D2) give 0x000704D2.
  EXPECT_EQ(n.MS, 0x00020005u);
  EXPECT_EQ(n.LS, 0x000704D2u);
  pe.with_version = false;
  kovo_test::WritePe(Host("nover.exe"), pe);
  // Odd start values show whether a failed call writes to its output.
  n = {9, 9};
  EXPECT_FALSE(GetVersionNumbers("C:\\nover.exe", n));
  EXPECT_EQ(n.MS, 9u);  // unchanged

  platform::FILETIME t{1, 1};
  EXPECT_TRUE(GetLocalFileTime("C:\\app.exe", t));
  EXPECT_NE(t.dwHighDateTime, 1u);
  platform::FILETIME u{1, 1};
  // A directory is refused just like a missing file, and the time passed in keeps its old value.
  EXPECT_FALSE(GetLocalFileTime("C:\\WINNT", u));
  EXPECT_FALSE(GetLocalFileTime("C:\\missing", u));
  EXPECT_EQ(u.dwLowDateTime, 1u);
}

TEST_F(InstallSupport, InstExecWaitsOrNot) {
  // The pause of 0.3 seconds makes waiting visible: done.txt can exist right after the call only
  // if the call waited. The script writes to its current directory, which shows where it was
  // started.
  Write("tools/write.sh", "#!/bin/sh\nsleep 0.3\necho \"$1\" > done.txt\n");
  int error = 12345;
  int pumped = 0;
  // An empty working directory means the program's own folder. The callback has to run at least
  // once during the wait, so that a window could stay responsive.
  ASSERT_TRUE(InstExec(
      "C:\\tools\\write.sh", "first", "", true, true, 1, [&] { ++pumped; }, error));
  EXPECT_EQ(error, 12345);  // untouched on success
  EXPECT_GE(pumped, 1);
  EXPECT_EQ(Read("tools/done.txt"), "first\n");  // ran in the program's own folder

  fs::remove(Host("tools/done.txt"));
  // With waiting off and "C:\\" given as the working directory, the file appears later and in the
  // root of the drive.
  ASSERT_TRUE(InstExec("C:\\tools\\write.sh", "second", "C:\\", false, false, 1, {}, error));
  EXPECT_FALSE(fs::exists(Host("done.txt")));  // returned before the program finished
  // Polls for up to 100 times 20 milliseconds, about two seconds, instead of relying on one fixed
  // delay.
  for (int i = 0; i < 100 && !fs::exists(Host("done.txt")); ++i) platform::Sleep(20);
  EXPECT_EQ(Read("done.txt"), "second\n");

  EXPECT_FALSE(InstExec("C:\\tools\\missing.exe", "", "", true, false, 1, {}, error));
  EXPECT_EQ(error, static_cast<int>(platform::ERROR_FILE_NOT_FOUND));
}

TEST_F(InstallSupport, InstShellExec) {
  Write("readme.kovounknown", "text");
  int error = 0;
  // No program is registered for this extension, so the start fails and the error output receives
  // the shell's code.
  EXPECT_FALSE(InstShellExec("C:\\readme.kovounknown", "", "", 1, error));
  EXPECT_EQ(error, static_cast<int>(platform::SE_ERR_NOASSOC));
  Write("run.sh", "#!/bin/sh\nexit 0\n");
  // A value unlike any expected code shows that success leaves the error output alone.
  error = 77;
  EXPECT_TRUE(InstShellExec("C:\\run.sh", "", "", 1, error));
  EXPECT_EQ(error, 77);
}

TEST_F(InstallSupport, NamesOfTheMachine) {
  EXPECT_EQ(GetComputerNameString(), "KOVO");
  EXPECT_EQ(GetUserNameString(), "User");
}

// Room is added in steps of eight: eight items fill the first block and the ninth raises the
// capacity to 16. Comparison respects case, so "nine" is added beside "Nine", while a second
// "Nine" is skipped. Clear gives back the room as well as the items.
TEST(SimpleStringList, GrowsByEightAndComparesExactly) {
  TSimpleStringList list;
  EXPECT_EQ(list.Capacity(), 0);
  for (int i = 0; i < 8; ++i) list.Add("s" + std::to_string(i));
  EXPECT_EQ(list.Capacity(), 8);
  list.Add("Nine");
  EXPECT_EQ(list.Capacity(), 16);
  EXPECT_EQ(list.Count(), 9);
  EXPECT_EQ(list.IndexOf("Nine"), 8);
  EXPECT_EQ(list.IndexOf("nine"), -1);
  list.AddIfDoesntExist("Nine");
  EXPECT_EQ(list.Count(), 9);
  list.AddIfDoesntExist("nine");
  EXPECT_EQ(list.Count(), 10);
  EXPECT_EQ(list.Get(9), "nine");
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.Capacity(), 0);
}

}  // namespace
}  // namespace setup

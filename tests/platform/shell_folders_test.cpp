/*
 * Checks where the shell's special folders lie on several simulated Windows versions, how a
 * registry change moves one, and how shell change notifications are recorded. Folder wraps
 * SHGetFolderPathA so that a failed lookup is easy to tell from a path, and MakeMachine builds a
 * machine of a given Windows version. The lookups take no machine argument, so a TempMachine has
 * to be alive while they run.
 */
#include "platform/shell_folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/journal.h"
#include "platform/registry.h"
#include "temp_machine.h"

namespace {

using namespace platform;

// Returns the path on S_OK and otherwise the buffer in angle brackets. The buffer starts as
// "garbage", so a failure that empties it gives "<>" while one that leaves it alone would give
// "<garbage>".
std::string Folder(int csidl, HRESULT* result = nullptr) {
  char path[MAX_PATH] = "garbage";
  HRESULT hr = SHGetFolderPathA(nullptr, csidl, nullptr, 0, path);
  if (result) *result = hr;
  return hr == S_OK ? path : "<" + std::string(path) + ">";
}

// The caller owns the returned machine. The fixed user name Ann is what the per-user paths in the
// table contain.
kovo_test::TempMachine* MakeMachine(const char* windows) {
  MachineOptions options;
  options.windows = windows;
  options.user = "Ann";
  return new kovo_test::TempMachine(options);
}

TEST(ShellFolders, WhereEachWindowsKeepsThem) {
  struct Case {
    const char* windows;
    int csidl;
    std::string expected;  // "" = not available on that Windows
  } cases[] = {
      {"win95", CSIDL_DESKTOPDIRECTORY, "C:\\WINDOWS\\Desktop"},
      {"win95", CSIDL_PROGRAMS, "C:\\WINDOWS\\Start Menu\\Programs"},
      {"win95", CSIDL_FONTS, "C:\\WINDOWS\\Fonts"},
      {"win95", CSIDL_COMMON_DESKTOPDIRECTORY, ""},
      {"win95", CSIDL_COMMON_PROGRAMS, ""},
      {"nt4", CSIDL_STARTUP, "C:\\WINNT\\Profiles\\Ann\\Start Menu\\Programs\\Startup"},
      {"nt4", CSIDL_COMMON_PROGRAMS, "C:\\WINNT\\Profiles\\All Users\\Start Menu\\Programs"},
      {"nt4", CSIDL_COMMON_APPDATA, ""},  // not in NT 4.0's registry
      {"win2000", CSIDL_APPDATA, "C:\\Documents and Settings\\Ann\\Application Data"},
      {"win2000", CSIDL_LOCAL_APPDATA,
       "C:\\Documents and Settings\\Ann\\Local Settings\\Application Data"},
      {"win2000", CSIDL_COMMON_DOCUMENTS, "C:\\Documents and Settings\\All Users\\Documents"},
      {"win2000", CSIDL_PROGRAM_FILES_COMMON, "C:\\Program Files\\Common Files"},
      {"win2000", CSIDL_SYSTEM, "C:\\WINNT\\system32"},
      {"win2000", 0x7F, ""},
  };
  std::unique_ptr<kovo_test::TempMachine> machine;
  std::string current;
  for (const Case& c : cases) {
    // Rows are grouped by Windows version, so a machine is built once per group and shared by its
    // rows.
    if (current != c.windows) {
      // Destroys the old machine before the next one is built. The call below evaluates its
      // argument first, so without this line two machines would exist at once.
      machine.reset();
      machine.reset(MakeMachine(c.windows));
      current = c.windows;
    }
    SCOPED_TRACE(std::string(c.windows) + " csidl " + std::to_string(c.csidl));
    HRESULT hr;
    std::string path = Folder(c.csidl, &hr);
    if (c.expected.empty()) {
      EXPECT_NE(hr, S_OK);
      EXPECT_EQ(path, "<>");  // the buffer is emptied on failure
    } else {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(path, c.expected);
    }
  }
}

TEST(ShellFolders, FollowsTheRegistryAndCreatesOnRequest) {
  kovo_test::TempMachine machine;
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER,
                          "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                          0, KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  // Both paths are arrays, not pointers, so sizeof gives the full length with the terminating NUL
  // that REG_SZ data needs.
  const char moved[] = "D:\\Elsewhere\\Desk\\";
  const char here[] = "C:\\Users Desk\\Sub\\";
  ASSERT_EQ(
      RegSetValueExA(key, "Desktop", 0, REG_SZ, reinterpret_cast<const BYTE*>(here), sizeof here),
      ERROR_SUCCESS);
  HRESULT hr;
  // The registry names the folder but it is not on disk yet, so a lookup without the create flag
  // fails.
  Folder(CSIDL_DESKTOPDIRECTORY, &hr);
  EXPECT_EQ(hr, HResultFromWin32(ERROR_FILE_NOT_FOUND));
  char path[MAX_PATH];
  // The last argument asks for creation: 0 reports the missing folder as a failure, 1 makes it,
  // including the missing parent.
  EXPECT_FALSE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_DESKTOPDIRECTORY, 0));
  EXPECT_TRUE(SHGetSpecialFolderPathA(nullptr, path, CSIDL_DESKTOPDIRECTORY, 1));
  EXPECT_STREQ(path, "C:\\Users Desk\\Sub");  // without the trailing backslash
  EXPECT_TRUE(std::filesystem::is_directory(machine.drive_c() / "Users Desk" / "Sub"));
  // Now that the folder exists, the plain lookup succeeds too.
  EXPECT_EQ(Folder(CSIDL_DESKTOPDIRECTORY), "C:\\Users Desk\\Sub");

  // A folder on a drive the machine lacks cannot be created.
  ASSERT_EQ(
      RegSetValueExA(key, "Desktop", 0, REG_SZ, reinterpret_cast<const BYTE*>(moved), sizeof moved),
      ERROR_SUCCESS);
  RegCloseKey(key);
  Folder(CSIDL_DESKTOPDIRECTORY | CSIDL_FLAG_CREATE, &hr);
  EXPECT_EQ(hr, HResultFromWin32(ERROR_PATH_NOT_FOUND));
}

TEST(ShellFolders, ChangeNotificationsGoToTheJournal) {
  kovo_test::TempMachine machine;
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  SHChangeNotify(SHCNE_RENAMEITEM, SHCNF_PATHA | SHCNF_FLUSH, "C:\\a.txt", "C:\\b.txt");
  // SHCNF_IDLIST says the items are not text, so the journal line has the event name alone.
  SHChangeNotify(SHCNE_CREATE, SHCNF_IDLIST, "not a path", nullptr);
  // An event without a known name is written as eight hex digits, and the newline in the path
  // becomes a space so that the entry stays on one line.
  SHChangeNotify(0x40000, SHCNF_PATHA, "C:\\x\ny", nullptr);
  EXPECT_EQ(ReadJournal(), (std::vector<std::string>{
                               "SHChangeNotify ASSOCCHANGED",
                               "SHChangeNotify RENAMEITEM C:\\a.txt C:\\b.txt",
                               "SHChangeNotify CREATE",
                               "SHChangeNotify 0x00040000 C:\\x y",
                           }));
}

}  // namespace

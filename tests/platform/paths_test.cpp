#include "platform/paths.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "temp_machine.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    c_ = fs::canonical(m_.drive_c());
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  }
  void TearDown() override { SetCurrentDirectoryA("C:\\"); }

  void Touch(const fs::path& p) { std::ofstream(p) << "x"; }

  kovo_test::TempMachine m_;
  fs::path c_;
};

struct Hostile {
  const char* path;
  const char* host;  // relative to drive C's folder, or null when an error is expected
  DWORD error;
};

TEST_F(PathsTest, HostilePathsStayInsideOrFail) {
  const std::string long_name = "C:\\" + std::string(300, 'a');
  const std::string long_component = "C:\\" + std::string(256, 'b');
  const Hostile cases[] = {
      {"C:\\..\\..\\..\\etc\\passwd", "etc/passwd", 0},
      {"..\\..\\..\\..\\..\\x", "x", 0},
      {"C:/WINNT/../../../../root", "root", 0},
      {"/etc/passwd", "etc/passwd", 0},  // a host path is just a path on the current drive
      {"C:\\a\\.\\b\\..\\c", "a/c", 0},
      {"C:\\dir.\\file. . ", "dir/file", 0},  // trailing dots and blanks go
      {"C:\\a\\.. \\.. \\..  \\etc", "etc", 0},
      {"C:\\a\\...\\b", "a/b", 0},
      {"\\\\?\\C:\\x", "x", 0},
      {"\\\\server\\share\\f", nullptr, ERROR_BAD_NETPATH},
      {"//server/share/f", nullptr, ERROR_BAD_NETPATH},
      {"\\\\?\\UNC\\server\\share", nullptr, ERROR_BAD_NETPATH},
      {"\\\\?\\", nullptr, ERROR_PATH_NOT_FOUND},  // the prefix alone names nothing
      {"\\\\.\\PhysicalDrive0", nullptr, ERROR_BAD_NETPATH},
      {"Q:\\x", nullptr, ERROR_PATH_NOT_FOUND},
      {"", nullptr, ERROR_PATH_NOT_FOUND},
      {"C:\\a|b", nullptr, ERROR_INVALID_NAME},
      {"C:\\a\x01", nullptr, ERROR_INVALID_NAME},
      {"C:\\file.txt:stream", nullptr, ERROR_INVALID_NAME},
      {"C:\\*.txt", nullptr, ERROR_INVALID_NAME},
      {long_name.c_str(), nullptr, ERROR_FILENAME_EXCED_RANGE},
      {long_component.c_str(), nullptr, ERROR_FILENAME_EXCED_RANGE},
  };
  for (const Hostile& h : cases) {
    SCOPED_TRACE(h.path);
    SetLastError(0);
    auto tp = TranslatePath(h.path);
    if (h.host) {
      ASSERT_TRUE(tp) << GetLastError();
      EXPECT_EQ(tp->host, c_ / h.host);
    } else {
      EXPECT_FALSE(tp);
      EXPECT_EQ(GetLastError(), h.error);
    }
  }
}

TEST_F(PathsTest, SymbolicLinksMayNotLeadOut) {
  fs::path outside = kovo_test::MakeTempDir("outside");
  fs::create_directories(c_ / "inner");
  fs::create_directory_symlink(outside, c_ / "out");
  fs::create_symlink(outside / "new.txt", c_ / "dangling");
  fs::create_directory_symlink("../../..", c_ / "up");
  fs::create_directory_symlink(c_ / "inner", c_ / "in");
  fs::create_symlink("loop2", c_ / "loop1");
  fs::create_symlink("loop1", c_ / "loop2");

  for (const char* p : {"C:\\out", "C:\\OUT\\x.txt", "C:\\dangling", "C:\\up\\etc"}) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(TranslatePath(p));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  EXPECT_FALSE(TranslatePath("C:\\loop1"));
  EXPECT_EQ(GetLastError(), ERROR_CANT_RESOLVE_FILENAME);
  auto inside = TranslatePath("C:\\in\\f.txt");
  ASSERT_TRUE(inside);
  EXPECT_EQ(inside->host, c_ / "in" / "f.txt");

  // Writing through the links never creates a host file outside.
  EXPECT_EQ(CreateFileA("C:\\dangling", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_FALSE(CreateDirectoryA("C:\\out\\made", nullptr));
  EXPECT_TRUE(fs::is_empty(outside));
  fs::remove_all(outside);
}

// Confinement compares whole path components: drives/cx beside drives/c
// begins with the drive folder's name but lies outside the drive.
TEST_F(PathsTest, ASiblingFolderWithTheDrivesNameAsPrefixIsOutside) {
  const fs::path sibling = c_.parent_path() / (c_.filename().string() + "x");
  fs::create_directories(sibling / "sub");
  std::ofstream(sibling / "f.txt") << "secret";
  fs::create_directory_symlink(sibling, c_ / "abs");
  fs::create_directory_symlink("../" + sibling.filename().string(), c_ / "rel");
  fs::create_symlink(sibling / "f.txt", c_ / "file.txt");
  for (const char* p : {"C:\\abs", "C:\\abs\\f.txt", "C:\\abs\\sub\\new.txt", "C:\\rel",
                        "C:\\REL\\f.txt", "C:\\file.txt"}) {
    SCOPED_TRACE(p);
    EXPECT_FALSE(TranslatePath(p));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateFileA(p, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  EXPECT_FALSE(CreateDirectoryA("C:\\abs\\made", nullptr));
  EXPECT_FALSE(fs::exists(sibling / "made"));
  fs::remove_all(sibling);
}

// Paths pieced together from hostile parts either fail or land inside drive C:
// once every link on the way is followed.
TEST_F(PathsTest, PiecedTogetherPathsNeverLeaveTheDrive) {
  fs::path outside = kovo_test::MakeTempDir("outside");
  fs::create_directories(c_ / "in" / "deep");
  fs::create_directory_symlink(outside, c_ / "in" / "out");
  fs::create_directory_symlink("../..", c_ / "in" / "deep" / "up2");
  fs::create_symlink("/etc/passwd", c_ / "pw");
  const char* parts[] = {"..",  ".",   "\\",  "/",  "in",   "IN",           "deep", "out",
                         "up2", "pw",  "C:",  "c:", "\\\\", "\\\\?\\",      "~1",   "DEEP~1",
                         " ",   "...", ".. ", "x",  "/etc", "%SystemRoot%", ":",    "E:"};
  unsigned seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  const std::string c_root = c_.string();
  for (int i = 0; i < 5000; ++i) {
    std::string path;
    for (unsigned n = 1 + next() % 8; n > 0; --n) path += parts[next() % std::size(parts)];
    auto tp = TranslatePath(path);
    if (!tp) continue;
    std::error_code ec;
    std::string real = fs::weakly_canonical(tp->host, ec).string();
    ASSERT_TRUE(real == c_root || real.rfind(c_root + "/", 0) == 0) << path << " -> " << real;
  }
  fs::remove_all(outside);
}

TEST_F(PathsTest, LookupIgnoresCaseAndNewPartsKeepTheirs) {
  fs::create_directories(c_ / "Program Files" / "My App");
  auto tp = TranslatePath("c:\\PROGRAM FILES\\my app\\New Dir\\ReadMe.TXT");
  ASSERT_TRUE(tp);
  EXPECT_EQ(tp->host, c_ / "Program Files" / "My App" / "New Dir" / "ReadMe.TXT");
  EXPECT_EQ(tp->windows, "C:\\Program Files\\My App\\New Dir\\ReadMe.TXT");
  EXPECT_FALSE(tp->exists);
  // An exact match wins over a case-insensitive one on a case-sensitive host.
  fs::create_directories(c_ / "program files");
  EXPECT_EQ(TranslatePath("C:\\program files")->host, c_ / "program files");
}

// Entries made or removed on the host directly, right after a change through
// the API, are seen at once by name in any case.
TEST_F(PathsTest, HostChangesAreSeenAtOnce) {
  ASSERT_TRUE(CreateDirectoryA("C:\\v", nullptr));
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::string mine = "C:\\v\\Mine " + std::to_string(round) + ".txt";
    HANDLE h = CreateFileA(mine.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    ASSERT_EQ(GetFileAttributesA("C:\\v\\other.txt"), INVALID_FILE_ATTRIBUTES);
    Touch(c_ / "v" / "OTHER.TXT");
    EXPECT_NE(GetFileAttributesA("C:\\v\\other.txt"), INVALID_FILE_ATTRIBUTES);
    fs::remove(c_ / "v" / "OTHER.TXT");
    EXPECT_EQ(GetFileAttributesA("C:\\v\\other.txt"), INVALID_FILE_ATTRIBUTES);
  }
}

// Runs `change` in a child process, as another program on the machine would.
void InAnotherProcess(const std::function<void()>& change) {
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    change();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Folders resolved once are remembered; whatever changes them afterwards, in
// this process or another, a path gives what a fresh walk would.
TEST_F(PathsTest, RememberedFoldersFollowEveryChange) {
  fs::create_directories(c_ / "app" / "sub");
  Touch(c_ / "app" / "sub" / "f.txt");
  const char* file = "C:\\app\\sub\\f.txt";
  ASSERT_TRUE(TranslatePath(file)->exists);

  // A parent renamed and made again by another process.
  InAnotherProcess([&] {
    fs::rename(c_ / "app", c_ / "old");
    fs::create_directories(c_ / "app" / "sub");
  });
  EXPECT_FALSE(TranslatePath(file)->exists);
  EXPECT_EQ(TranslatePath(file)->host, c_ / "app" / "sub" / "f.txt");

  // A change of letter case on the host: the stored case comes back.
  fs::remove_all(c_ / "app");
  fs::rename(c_ / "old", c_ / "App");
  auto tp = TranslatePath(file);
  ASSERT_TRUE(tp);
  EXPECT_TRUE(tp->exists);
  EXPECT_EQ(tp->windows, "C:\\App\\sub\\f.txt");

  // A parent swapped for a link that leads out of the drive.
  ASSERT_TRUE(TranslatePath("C:\\App\\sub\\f.txt")->exists);
  fs::path outside = kovo_test::MakeTempDir("outside");
  fs::create_directories(outside / "sub");
  Touch(outside / "sub" / "f.txt");
  InAnotherProcess([&] {
    fs::rename(c_ / "App", c_ / "gone");
    fs::create_directory_symlink(outside, c_ / "App");
  });
  EXPECT_FALSE(TranslatePath("C:\\App\\sub\\f.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  fs::remove(c_ / "App");
  fs::remove_all(outside);

  // This process's own renames and removals of folders.
  ASSERT_TRUE(TranslatePath("C:\\gone\\sub\\f.txt")->exists);
  ASSERT_TRUE(MoveFileA("C:\\gone", "C:\\Moved"));
  ASSERT_TRUE(CreateDirectoryA("C:\\gone", nullptr));
  ASSERT_TRUE(CreateDirectoryA("C:\\gone\\sub", nullptr));
  EXPECT_FALSE(TranslatePath("C:\\gone\\sub\\f.txt")->exists);
  EXPECT_TRUE(TranslatePath("C:\\moved\\SUB\\f.txt")->exists);
  ASSERT_TRUE(RemoveDirectoryA("C:\\gone\\sub"));
  EXPECT_EQ(GetFileAttributesA("C:\\gone\\sub\\f.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(PathsTest, FullPathExpansion) {
  fs::create_directories(c_ / "WINNT" / "SYSTEM32");
  ASSERT_TRUE(SetCurrentDirectoryA("c:\\winnt"));
  EXPECT_EQ(GetCurrentDirectory(), "C:\\WINNT");  // the case on disk
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"system32\\x.dll", "C:\\WINNT\\system32\\x.dll"},
      {"..\\..\\..\\boot.ini", "C:\\boot.ini"},
      {"\\temp\\", "C:\\temp\\"},
      {"C:fonts", "C:\\WINNT\\fonts"},
      {"d:\\x/y", "D:\\x\\y"},
      {"D:rel", "D:\\rel"},  // a drive not visited yet starts at its root
      {"C:\\a\\.\\b\\..\\", "C:\\a\\"},
      {"C:", "C:\\WINNT"},
  };
  for (const Case& c : cases) EXPECT_EQ(GetFullPathName(c.in), c.out) << c.in;

  char buf[MAX_PATH];
  char* part = nullptr;
  DWORD n = GetFullPathNameA("a.txt", sizeof buf, buf, &part);
  EXPECT_EQ(n, std::strlen("C:\\WINNT\\a.txt"));
  EXPECT_STREQ(part, "a.txt");
  EXPECT_EQ(GetFullPathNameA("a.txt", 5, buf, nullptr), n + 1);  // size needed, NUL included
  UseMachine(m_.root());  // a process that changes machine starts at C:\ again
  EXPECT_EQ(GetCurrentDirectory(), "C:\\");
}

TEST_F(PathsTest, CurrentDirectoryErrors) {
  Touch(c_ / "file.txt");
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\missing"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\missing\\deeper"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\file.txt"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_EQ(GetCurrentDirectory(), "C:\\");
}

TEST_F(PathsTest, ShortNamesFollowTheTildeRule) {
  fs::path d = c_ / "names";
  fs::create_directories(d);
  // Created one after another: aliases are numbered in order of creation,
  // however close together the creations are.
  const char* made[] = {"Program Files", "Program Data", "readme.txt", "My File.html",
                        "a.b.c",         ".profile",     "x+y=z.text", "PROGRA~3"};
  for (const char* name : made) {
    HANDLE h = CreateFileA(("C:\\names\\" + std::string(name)).c_str(), GENERIC_WRITE, 0, nullptr,
                           CREATE_NEW, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
    CloseHandle(h);
  }
  struct Case {
    const char* name;
    const char* alias;
  };
  const Case cases[] = {
      {"Program Files", "PROGRA~1"},    {"Program Data", "PROGRA~2"},  {"readme.txt", "readme.txt"},
      {"My File.html", "MYFILE~1.HTM"}, {"a.b.c", "AB~1.C"},           {".profile", "PROFIL~1"},
      {"x+y=z.text", "X_Y_Z~1.TEX"},    {"Program Notes", "PROGRA~4"},  // not there yet: after the
                                                                        // others, skipping a real
                                                                        // PROGRA~3
  };
  for (const Case& c : cases) EXPECT_EQ(ShortNameIn(d, c.name), c.alias) << c.name;

  fs::path many = c_ / "many";
  fs::create_directories(many);
  for (int i = 0; i < 10; ++i) Touch(many / ("Long Name " + std::to_string(i)));
  EXPECT_EQ(ShortNameIn(many, "Long Name 9"), "LONGN~10");  // same instant: by name

  // An alias is fixed when the entry is made, even when one made later sorts
  // first; a renamed entry takes the first free number.
  ASSERT_TRUE(CreateDirectoryA("C:\\keep", nullptr));
  ASSERT_TRUE(CreateDirectoryA("C:\\keep\\Long Name B", nullptr));
  ASSERT_TRUE(CreateDirectoryA("C:\\keep\\Long Name A", nullptr));
  EXPECT_EQ(ShortNameIn(c_ / "keep", "Long Name A"), "LONGNA~2");
  ASSERT_TRUE(MoveFileA("C:\\keep\\Long Name B", "C:\\keep\\Long Name C"));
  EXPECT_EQ(ShortNameIn(c_ / "keep", "Long Name C"), "LONGNA~1");
  EXPECT_EQ(ShortNameIn(c_ / "keep", "Long Name A"), "LONGNA~2");
}

TEST_F(PathsTest, ShortAndLongPathNames) {
  fs::create_directories(c_ / "Program Files" / "Common Files");
  Touch(c_ / "Program Files" / "Common Files" / "shared library.dll");
  char buf[MAX_PATH];
  ASSERT_GT(
      GetShortPathNameA("c:\\program files\\common files\\shared library.dll", buf, sizeof buf),
      0u);
  EXPECT_STREQ(buf, "C:\\PROGRA~1\\COMMON~1\\SHARED~1.DLL");
  ASSERT_GT(GetLongPathNameA(buf, buf, sizeof buf), 0u);
  EXPECT_STREQ(buf, "C:\\Program Files\\Common Files\\shared library.dll");
  // A short name leads to the entry itself.
  EXPECT_EQ(TranslatePath("C:\\progra~1\\common~1")->host, c_ / "Program Files" / "Common Files");

  EXPECT_EQ(GetShortPathNameA("C:\\Program Files\\none.txt", buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetShortPathNameA("C:\\nowhere\\none.txt", buf, sizeof buf), 0u);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(PathsTest, SourceFolderBecomesReadOnlyCdrom) {
  fs::path src = kovo_test::MakeTempDir("source");
  Touch(src / "SETUP.0");
  CurrentMachine().SetSetting("Drives", "D", "removable");  // D: is taken: the next letter
  std::string root = MapSourceFolder(src);
  EXPECT_EQ(root, "E:\\");
  EXPECT_EQ(MapSourceFolder(src), "E:\\");  // the same folder keeps its letter
  EXPECT_EQ(GetDriveTypeA("E:\\"), DRIVE_CDROM);
  EXPECT_EQ(WindowsPathOfHost(src / "SETUP.0"), "E:\\SETUP.0");

  HANDLE h =
      CreateFileA("E:\\setup.0", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(CreateFileA("E:\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_WRITE_PROTECT);
  EXPECT_FALSE(DeleteFileA("E:\\SETUP.0"));
  EXPECT_EQ(GetLastError(), ERROR_WRITE_PROTECT);
  EXPECT_FALSE(CreateDirectoryA("E:\\dir", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_WRITE_PROTECT);
  EXPECT_TRUE(fs::exists(src / "SETUP.0"));

  // A folder inside a drive is reached through that drive.
  fs::create_directories(c_ / "Setup Files");
  EXPECT_EQ(MapSourceFolder(c_ / "Setup Files"), "C:\\Setup Files");
  EXPECT_EQ(MapSourceFolder(src / "missing"), "");
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  fs::remove_all(src);
}

}  // namespace

namespace {

struct ToolRun {
  int code;
  std::string out;
};

ToolRun RunPath(const std::string& machine, const std::string& winpath) {
  std::string cmd = "'" + kovo_test::ProgramPath("kovo-machine") + "' --machine '" + machine +
                    "' path '" + winpath + "' 2>&1";
  ToolRun r{-1, ""};
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  char buf[512];
  while (fgets(buf, sizeof buf, p)) r.out += buf;
  int status = pclose(p);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(KovoMachinePath, PrintsTheHostPathOrRefuses) {
  kovo_test::TempMachine m;
  ToolRun ok = RunPath(m.root().string(), "c:\\winnt\\..\\..\\Temp\\x.txt");
  EXPECT_EQ(ok.code, 0);
  EXPECT_EQ(ok.out, (fs::canonical(m.drive_c()) / "Temp" / "x.txt").string() + "\n");
  ToolRun unc = RunPath(m.root().string(), "\\\\server\\share\\x");
  EXPECT_EQ(unc.code, 1);
  EXPECT_NE(unc.out.find("error 53"), std::string::npos) << unc.out;
  EXPECT_EQ(RunPath(m.root().string(), "Q:\\x").code, 1);
}

}  // namespace

namespace {

// Programs started by the run see its source drive too.
TEST(KovoMachinePath, ChildProcessesSeeTheSourceDrive) {
  kovo_test::TempMachine m;
  fs::path src = kovo_test::MakeTempDir("source-child");
  std::ofstream(src / "SETUP.0") << "x";
  std::string root = MapSourceFolder(src);
  ASSERT_FALSE(root.empty());
  ToolRun r = RunPath(m.root().string(), root + "setup.0");
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, (fs::canonical(src) / "SETUP.0").string() + "\n");
  fs::remove_all(src);
}

// A source folder is mapped for the machine of its time: a process that
// changes machine does not take the drive (or its variable) along.
TEST(KovoMachinePath, AChangeOfMachineDropsTheSourceDrives) {
  fs::path src = kovo_test::MakeTempDir("source-change");
  std::string root;
  {
    kovo_test::TempMachine before;
    root = MapSourceFolder(src);
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(GetDriveTypeA(root.c_str()), DRIVE_CDROM);
    ASSERT_NE(std::getenv("KOVO_SOURCE_DRIVE"), nullptr);
  }
  kovo_test::TempMachine after;
  EXPECT_EQ(GetDriveTypeA(root.c_str()), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(std::getenv("KOVO_SOURCE_DRIVE"), nullptr);
  EXPECT_EQ(WindowsPathOfHost(src), "");
  EXPECT_EQ(MapSourceFolder(src), root);  // mapped anew for this machine
  fs::remove_all(src);
}

}  // namespace

/*
 * Checks the file calls by acting through the Windows-style API and then looking at the result
 * from the host side, or the reverse. Each fixture test gets its own temporary machine, with C:
 * mapped to a host folder, so tests share no files. Within a test the steps build on each other: a
 * file made, locked or marked early decides what later calls may do. A failing call is followed at
 * once by a check of GetLastError, since the next API call may replace it. The tests range from
 * opening, sharing and seeking to disk space, attributes, folders and moves, including those
 * delayed until a restart.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/drives.h"
#include "platform/handles.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "temp_machine.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// Reads a file with host streams, past the API under test. A file that can't be opened also gives
// an empty string, so an expected "" does not prove that the file exists.
std::string ReadHost(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class FilesTest : public ::testing::Test {
 protected:
  // canonical resolves links in the temporary path, so c_ names the real folder behind C:.
  void SetUp() override { c_ = fs::canonical(m_.drive_c()); }

  // Writes `text` to a new file through the API.
  void Make(const char* path, const std::string& text = "data") {
    // CREATE_ALWAYS empties a file that is already there, so Make also resets one.
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // An ASSERT in a helper leaves only the helper; the calling test goes on after the failure.
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path << " " << GetLastError();
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr));
    CloseHandle(h);
  }

  kovo_test::TempMachine m_;
  fs::path c_;
};

TEST_F(FilesTest, CreationDispositions) {
  Make("C:\\old.txt", "old");
  struct Case {
    DWORD disposition;
    const char* path;
    bool ok;
    DWORD error;  // the last error after the call
    const char* content_after;
  };
  // The rows run in order on the same disk. OPEN_ALWAYS must find "old" still intact, because the
  // later CREATE_ALWAYS row empties that file. A null last field skips the content check.
  const Case cases[] = {
      {CREATE_NEW, "C:\\old.txt", false, ERROR_FILE_EXISTS, "old"},
      {CREATE_NEW, "C:\\new1.txt", true, ERROR_SUCCESS, ""},
      {OPEN_EXISTING, "C:\\none.txt", false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, "C:\\nodir\\none.txt", false, ERROR_PATH_NOT_FOUND, nullptr},
      {CREATE_NEW, "C:\\old.txt\\x", false, ERROR_PATH_NOT_FOUND, nullptr},
      {OPEN_ALWAYS, "C:\\old.txt", true, ERROR_ALREADY_EXISTS, "old"},
      {OPEN_ALWAYS, "C:\\new2.txt", true, ERROR_SUCCESS, ""},
      {TRUNCATE_EXISTING, "C:\\none.txt", false, ERROR_FILE_NOT_FOUND, nullptr},
      {CREATE_ALWAYS, "C:\\old.txt", true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, "C:\\WINNT", false, ERROR_ACCESS_DENIED, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " disposition " + std::to_string(c.disposition));
    HANDLE h =
        CreateFileA(c.path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, c.disposition, 0, nullptr);
    // Checked before CloseHandle and also on success: opening an existing file with an ALWAYS
    // disposition succeeds but still reports ERROR_ALREADY_EXISTS.
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, c.ok);
    if (h != INVALID_HANDLE_VALUE) {
      // Opened with share mode 0, so a handle left open would make later rows on the same file
      // fail with a sharing violation.
      CloseHandle(h);
    }
    if (c.content_after) {
      EXPECT_EQ(ReadHost(*HostPath(c.path)), c.content_after);
    }
  }
}

TEST_F(FilesTest, HiddenFilesAndDeleteOnClose) {
  Make("C:\\hidden.dat");
  // This replaces the whole set, so the archive bit of the new file is gone until the file is
  // created again below.
  ASSERT_TRUE(SetFileAttributesA("C:\\hidden.dat", FILE_ATTRIBUTE_HIDDEN));
  // Re-creating a hidden file must say it stays hidden.
  EXPECT_EQ(CreateFileA("C:\\hidden.dat", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  // The same call passes once the hidden attribute is named. The file then carries hidden plus the
  // archive bit.
  HANDLE h = CreateFileA("C:\\hidden.dat", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_HIDDEN, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesA("C:\\hidden.dat"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);

  // The file must be visible while the handle is open and vanish when it closes, with no
  // DeleteFileA call.
  h = CreateFileA("C:\\scratch.tmp", GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                  FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_TRUE(fs::exists(c_ / "scratch.tmp"));
  CloseHandle(h);
  EXPECT_FALSE(fs::exists(c_ / "scratch.tmp"));
}

TEST_F(FilesTest, ReadWriteSeekAndTruncate) {
  HANDLE h =
      CreateFileA("C:\\io.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  // Ten bytes were written, so four back from the end is position 6, and the read returns "6789".
  EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_END), 6u);
  char buf[16] = {};
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "6789");
  ASSERT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));  // at the end: success, nothing read
  EXPECT_EQ(n, 0u);
  // A seek before the start is refused.
  EXPECT_EQ(SetFilePointer(h, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  LONG high = 1;  // 4 GB + 3: a sparse position past 32 bits
  // The high half 1 and low half 3 make 4294967299. The low half is returned and the high half
  // comes back through the pointer.
  EXPECT_EQ(SetFilePointer(h, 3, &high, FILE_BEGIN), 3u);
  EXPECT_EQ(high, 1);
  // Without a high half the position is plain 3. This step back matters, as SetEndOfFile cuts or
  // extends the file at the current position.
  EXPECT_EQ(SetFilePointer(h, 3, nullptr, FILE_BEGIN), 3u);
  ASSERT_TRUE(SetEndOfFile(h));
  // Starts as 7 so that the 0 checked below must have been written by GetFileSize.
  DWORD size_high = 7;
  EXPECT_EQ(GetFileSize(h, &size_high), 3u);
  EXPECT_EQ(size_high, 0u);
  EXPECT_TRUE(FlushFileBuffers(h));
  CloseHandle(h);
  EXPECT_EQ(ReadHost(c_ / "io.bin"), "012");

  h = CreateFileA("C:\\io.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(WriteFile(h, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(h);
  // The handle was closed just above, so the error is about the handle, not about access rights.
  EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(FilesTest, ShareModesBetweenHandles) {
  Make("C:\\shared.txt");
  struct Case {
    DWORD access1, share1, access2, share2;
    bool second_ok;
  };
  const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
  // Both directions must agree: each handle's access has to be allowed by the other's share mode.
  // In the fifth row the first handle writes and shares reading, the second reads and shares
  // writing, so both fit. In the fourth the second shares only reading while the first already
  // writes, so it fails.
  const Case cases[] = {
      {R, SR, R, SR, true},
      {R, SR, W, SR | SW, false},  // the first handle refuses writers
      {R, SR | SW, W, SR | SW, true},
      {W, SR, R, SR, false},  // the second refuses the first's writing
      {W, SR, R, SR | SW, true},
      {R, 0, R, SR | SW, false},  // no sharing at all
      {0, 0, R, 0, true},         // an attribute-only handle holds nothing
  };
  for (const Case& c : cases) {
    // The distance from the start of the array is the row number, which names the failing row.
    SCOPED_TRACE(std::to_string(&c - cases));
    HANDLE a =
        CreateFileA("C:\\shared.txt", c.access1, c.share1, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(a, INVALID_HANDLE_VALUE);
    HANDLE b =
        CreateFileA("C:\\shared.txt", c.access2, c.share2, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(b != INVALID_HANDLE_VALUE, c.second_ok);
    if (b == INVALID_HANDLE_VALUE) {
      EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    } else {
      CloseHandle(b);
    }
    // Both handles must be gone before the next row, or they would count in its sharing check.
    CloseHandle(a);
  }
  // Deleting and renaming need FILE_SHARE_DELETE from every open handle.
  HANDLE a = CreateFileA("C:\\shared.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  EXPECT_FALSE(DeleteFileA("C:\\shared.txt"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(MoveFileA("C:\\shared.txt", "C:\\moved.txt"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(a);
  EXPECT_TRUE(DeleteFileA("C:\\shared.txt"));
}

// Another process holding an flock makes the file "in use", as a running
// program's file is on Windows.
TEST_F(FilesTest, FileLockedByAnotherProcessIsInUse) {
  Make("C:\\running.exe", "MZ");
  Make("C:\\fresh.exe", "new");
  fs::path host = c_ / "running.exe";
  // Two pipes keep the processes in step: the child reports on ready that it holds the lock, and
  // the parent ends the child through release.
  int ready[2], release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t child = fork();
  if (child == 0) {
    close(ready[0]);
    // The child must drop its own copy of the write end. While it is open, the read below would
    // never see the end of the pipe and the child would wait until the alarm.
    close(release[1]);
    alarm(30);  // never outlive a parent that failed half-way
    int fd = open(host.c_str(), O_RDONLY);
    // The lock belongs to this open file and lasts until the child exits, so fd is kept open.
    flock(fd, LOCK_SH);
    char c = 'r';
    (void)!write(ready[1], &c, 1);
    (void)!read(release[0], &c, 1);  // until the parent closes its end
    // _exit skips destructors and exit handlers, so the child does not clean up the temporary
    // machine that the parent still uses.
    _exit(0);
  }
  // With this end closed, a child that dies early makes the read below return 0 instead of
  // blocking forever.
  close(ready[1]);
  close(release[0]);
  char c;
  // The byte arrives after the flock call, so the checks below do not race with it.
  ASSERT_EQ(read(ready[0], &c, 1), 1);

  EXPECT_TRUE(IsFileInUse(host));
  EXPECT_EQ(CreateFileA("C:\\running.exe", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(DeleteFileA("C:\\running.exe"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(MoveFileExA("C:\\running.exe", "C:\\renamed.exe", 0));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // Here the source is free and the target is in use; replacing needs both to be available.
  EXPECT_FALSE(MoveFileExA("C:\\fresh.exe", "C:\\running.exe", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(CopyFileA("C:\\fresh.exe", "C:\\running.exe", 0));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  HANDLE r = CreateFileA("C:\\running.exe", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         0, nullptr);
  EXPECT_NE(r, INVALID_HANDLE_VALUE);  // reading it stays possible
  CloseHandle(r);

  // Closing the last write end makes the child's read return, and it exits.
  close(release[1]);
  int status = 0;
  // The lock ends with the process, so the wait must come before the file is expected to be free.
  waitpid(child, &status, 0);
  EXPECT_FALSE(IsFileInUse(host));
  EXPECT_TRUE(MoveFileExA("C:\\fresh.exe", "C:\\running.exe", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadHost(host), "new");
}

TEST_F(FilesTest, WriteBeyondTheProfilesFreeSpaceIsDiskFull) {
  CurrentMachine().SetSetting("Drives", "C", "fixed,100000000,5000");
  ULARGE_INTEGER free_before;
  ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &free_before, nullptr, nullptr));
  EXPECT_EQ(free_before.QuadPart, 5000u);

  HANDLE h = CreateFileA("C:\\big.bin", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  std::string block(4000, 'x');
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, block.data(), 4000, &n, nullptr));
  // Of 5000 bytes, 4000 are used, so 2000 do not fit. The write is refused whole instead of
  // storing the 1000 that would, which is why n is 0 and the next write of 1000 succeeds.
  EXPECT_FALSE(WriteFile(h, block.data(), 2000, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_EQ(n, 0u);
  EXPECT_TRUE(WriteFile(h, block.data(), 1000, &n, nullptr));  // what is left still fits
  CloseHandle(h);
  EXPECT_EQ(fs::file_size(c_ / "big.bin"), 5000u);

  // Another program of the run counts from the same point.
  CurrentMachine().SetSetting("Drives", "C", "fixed,100000000,5000");
  // Opens the same root again. The free figure is then 5000 less the 5000 bytes already written,
  // so the count survives the change of machine object.
  UseMachine(m_.root());
  ULARGE_INTEGER free_now;
  ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &free_now, nullptr, nullptr));
  EXPECT_EQ(free_now.QuadPart, 0u);
  // The copy needs 5000 bytes and 0 are free. A failed copy must leave no partial target behind.
  EXPECT_FALSE(CopyFileA("C:\\big.bin", "C:\\copy.bin", 1));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  EXPECT_FALSE(fs::exists(c_ / "copy.bin"));

  ASSERT_TRUE(DeleteFileA("C:\\big.bin"));  // deleting gives the space back
  ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &free_now, nullptr, nullptr));
  EXPECT_EQ(free_now.QuadPart, 5000u);
}

TEST_F(FilesTest, ReadOnlyFilesRefuseWritesAndDeletion) {
  Make("C:\\ro.txt", "keep");
  ASSERT_TRUE(SetFileAttributesA("C:\\ro.txt", FILE_ATTRIBUTE_READONLY));
  // Exact equality: setting read-only alone also removes the archive bit.
  EXPECT_EQ(GetFileAttributesA("C:\\ro.txt"), FILE_ATTRIBUTE_READONLY);
  // The attribute is mirrored on the host by taking away the owner's write permission.
  EXPECT_EQ(fs::status(c_ / "ro.txt").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(CreateFileA("C:\\ro.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFileA("C:\\ro.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  Make("C:\\other.txt");
  // Leave to replace does not override a read-only target, and its content stays as it was.
  EXPECT_FALSE(MoveFileExA("C:\\other.txt", "C:\\ro.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadHost(c_ / "ro.txt"), "keep");
  // FILE_ATTRIBUTE_NORMAL clears the read-only mark, which the deletion below depends on.
  ASSERT_TRUE(SetFileAttributesA("C:\\ro.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileA("C:\\ro.txt"));
}

// Both stores of the Windows-only attributes behave alike, and follow a rename.
class AttributeStores : public FilesTest, public ::testing::WithParamInterface<const char*> {};

// Runs once per store named at the bottom of this suite. It follows one file through a rename,
// changed attributes, set times and a write, then turns to a read-only folder.
TEST_P(AttributeStores, AttributesAndCreationTimeRoundTrip) {
  // Must come before the first file is made, so that all its facts go to the store being tested.
  CurrentMachine().SetSetting("Machine", "FileFacts", GetParam());
  Make("C:\\a.txt");
  EXPECT_EQ(GetFileAttributesA("C:\\a.txt"), FILE_ATTRIBUTE_ARCHIVE);  // new files are archive
  ASSERT_TRUE(SetFileAttributesA(
      "C:\\a.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY));
  HANDLE h =
      CreateFileA("C:\\a.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  FILETIME created{};
  EXPECT_FALSE(SetFileTime(h, &created, nullptr, nullptr));  // read-only handle
  CloseHandle(h);
  // A read-only file can still be renamed, and its three attributes must be found under the new
  // name.
  ASSERT_TRUE(MoveFileA("C:\\a.txt", "C:\\b.txt"));
  EXPECT_EQ(GetFileAttributesA("C:\\b.txt"),
            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY);

  // Read-only has to go first, or opening the file for writing below would be denied.
  ASSERT_TRUE(SetFileAttributesA("C:\\b.txt", FILE_ATTRIBUTE_HIDDEN));
  h = CreateFileA("C:\\b.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // 1 January 2000 00:00 UTC and 2 January 2000.
  const FILETIME y2k{0x256D4000u, 0x01BF53EBu}, y2k1{0x4FD70000u, 0x01BF54B4u};
  // The null skips the last-access time; creation and last-write times are set.
  ASSERT_TRUE(SetFileTime(h, &y2k, nullptr, &y2k1));
  DWORD n;
  ASSERT_TRUE(WriteFile(h, "more", 4, &n, nullptr));  // writing sets archive again
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesA("C:\\b.txt"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);

  WIN32_FIND_DATAA fd;
  HANDLE f = FindFirstFileA("C:\\b.txt", &fd);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  FindClose(f);
  // The later write moves the last-write time but must leave the creation time alone. Both halves
  // are compared, so the value has to survive the store exactly.
  EXPECT_EQ(fd.ftCreationTime.dwHighDateTime, y2k.dwHighDateTime);
  EXPECT_EQ(fd.ftCreationTime.dwLowDateTime, y2k.dwLowDateTime);
  EXPECT_EQ(fs::last_write_time(c_ / "b.txt").time_since_epoch().count() != 0, true);
  h = CreateFileA("C:\\b.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  FILETIME written{};
  ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &written));
  CloseHandle(h);
  // WriteFile changed the last-write time after SetFileTime; it is now, not 2000.
  EXPECT_GT(written.dwHighDateTime, y2k1.dwHighDateTime);
  // The side file appears only when the facts are kept there; with xattr none may be created.
  EXPECT_EQ(fs::exists(m_.root() / "file_facts.ini"), std::string(GetParam()) == "sidestore");

  ASSERT_TRUE(CreateDirectoryA("C:\\dir", nullptr));
  ASSERT_TRUE(SetFileAttributesA("C:\\dir", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA("C:\\dir"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
  Make("C:\\dir\\inside.txt");  // a read-only folder still takes new files, as on Windows
  // Empties the folder again, so the refusal below is due to the read-only mark and not to
  // ERROR_DIR_NOT_EMPTY.
  ASSERT_TRUE(DeleteFileA("C:\\dir\\inside.txt"));
  EXPECT_FALSE(RemoveDirectoryA("C:\\dir"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

INSTANTIATE_TEST_SUITE_P(Stores, AttributeStores, ::testing::Values("xattr", "sidestore"));

// The last error depends on the parent: an existing folder without the name gives file not found,
// a missing folder gives path not found.
TEST_F(FilesTest, MissingPathsTellFileFromPath) {
  ASSERT_TRUE(CreateDirectoryA("C:\\there", nullptr));
  EXPECT_EQ(GetFileAttributesA("C:\\there\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesA("C:\\nowhere\\none"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(DeleteFileA("C:\\there\\none"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // DeleteFileA does not remove folders, not even empty ones.
  EXPECT_FALSE(DeleteFileA("C:\\there"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FilesTest, Directories) {
  EXPECT_TRUE(CreateDirectoryA("C:\\App", nullptr));
  EXPECT_FALSE(CreateDirectoryA("c:\\app", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryA("C:\\a\\b", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // The path has 3 + 250 = 253 characters. That is under MAX_PATH, 260, but a new folder must also
  // leave room for an 8.3 file name.
  EXPECT_FALSE(CreateDirectoryA(("C:\\" + std::string(250, 'd')).c_str(), nullptr));
  EXPECT_EQ(GetLastError(), ERROR_FILENAME_EXCED_RANGE);
  Make("C:\\App\\f.txt");
  // The different case still finds the folder, so the error is about its content.
  EXPECT_FALSE(RemoveDirectoryA("C:\\APP"));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(RemoveDirectoryA("C:\\App\\f.txt"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\App"));
  // A bare name is looked up in the current directory, so this removes C:\App\f.txt and leaves the
  // folder empty.
  ASSERT_TRUE(DeleteFileA("f.txt"));
  // Empty now, but still the current directory, which counts as being in use.
  EXPECT_FALSE(RemoveDirectoryA("C:\\App"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  // The current directory must move away before the same removal can succeed.
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  EXPECT_TRUE(RemoveDirectoryA("C:\\App"));
  EXPECT_FALSE(fs::exists(c_ / "App"));
}

TEST_F(FilesTest, MoveAndCopy) {
  Make("C:\\a.txt", "A");
  Make("C:\\b.txt", "B");
  EXPECT_FALSE(MoveFileA("C:\\a.txt", "C:\\b.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  ASSERT_TRUE(MoveFileExA("C:\\a.txt", "C:\\b.txt", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(ReadHost(c_ / "b.txt"), "A");
  // The target name already matches the source itself when case is ignored; that must not count as
  // an existing file.
  ASSERT_TRUE(MoveFileA("C:\\b.txt", "C:\\B.TXT"));  // a change of case only
  EXPECT_TRUE(fs::exists(c_ / "B.TXT"));
  // Tells the two spellings apart on a host file system that respects case.
  EXPECT_FALSE(fs::exists(c_ / "b.txt"));
  EXPECT_FALSE(MoveFileA("C:\\none.txt", "C:\\x.txt"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

  // The last argument 1 refuses an existing target, so the first copy passes and the same call
  // fails the second time.
  ASSERT_TRUE(CopyFileA("C:\\B.TXT", "C:\\c.txt", 1));
  EXPECT_FALSE(CopyFileA("C:\\B.TXT", "C:\\c.txt", 1));
  EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
  // A copy keeps the last-write time of its source.
  EXPECT_EQ(fs::last_write_time(c_ / "c.txt"), fs::last_write_time(c_ / "B.TXT"));

  // Across drives only with leave to copy.
  fs::create_directories(m_.root() / "drives" / "d");
  CurrentMachine().SetSetting("Drives", "D", "fixed");
  // Flags of 0 give no leave to copy, so a move to another drive is refused.
  EXPECT_FALSE(MoveFileExA("C:\\c.txt", "D:\\c.txt", 0));
  EXPECT_EQ(GetLastError(), ERROR_NOT_SAME_DEVICE);
  // MoveFileA brings that leave with it: the content arrives on D: and the source is gone
  // afterwards.
  ASSERT_TRUE(MoveFileA("C:\\c.txt", "D:\\c.txt"));
  EXPECT_EQ(ReadHost(m_.root() / "drives" / "d" / "c.txt"), "A");
  EXPECT_FALSE(fs::exists(c_ / "c.txt"));
}

TEST_F(FilesTest, DelayedMovesGoToTheRegistryOnNt) {
  // Nothing is moved now; none of these files was created, and the calls only add name pairs to a
  // registry value.
  ASSERT_TRUE(MoveFileExA("C:\\WINNT\\new.tmp", "C:\\WINNT\\old.dll",
                          MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
  // A null target means delete at restart and is stored as an empty second string.
  ASSERT_TRUE(MoveFileExA("C:\\WINNT\\gone.tmp", nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  // A pair after a delete must keep the delete's empty destination.
  ASSERT_TRUE(MoveFileExA("C:\\WINNT\\b.tmp", "C:\\WINNT\\b.dll", MOVEFILE_DELAY_UNTIL_REBOOT));
  HKEY key;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                          0, KEY_QUERY_VALUE, &key),
            ERROR_SUCCESS);
  char buf[512];
  // Holds the buffer's size on entry and the bytes stored on return, including the NULs.
  DWORD size = sizeof buf, type = 0;
  ASSERT_EQ(RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type,
                             reinterpret_cast<BYTE*>(buf), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, REG_MULTI_SZ);
  // Each pair is a source and a target, both ending in a NUL. The middle pair has an empty target,
  // so two NULs stand together inside the data; code that took them for the end would lose the
  // third pair.
  static const char kExpected[] =
      "\\??\\C:\\WINNT\\new.tmp\0!\\??\\C:\\WINNT\\old.dll\0"
      "\\??\\C:\\WINNT\\gone.tmp\0\0"
      "\\??\\C:\\WINNT\\b.tmp\0!\\??\\C:\\WINNT\\b.dll\0";
  // sizeof also counts the literal's own NUL, which serves as the empty string that ends a
  // REG_MULTI_SZ list.
  const std::string expected(kExpected, sizeof kExpected);
  // Compared with explicit lengths, since a C string comparison would stop after the first name.
  EXPECT_EQ(std::string(buf, size), expected);
}

TEST(FilesFamily, DelayedMovesAreNotImplementedOn95) {
  // Sets up its own Windows 95 machine instead of using the fixture, whose default machine belongs
  // to the NT family.
  kovo_test::TempMachine m({.windows = "win95"});
  EXPECT_FALSE(
      MoveFileExA("C:\\WINDOWS\\a.tmp", "C:\\WINDOWS\\a.dll", MOVEFILE_DELAY_UNTIL_REBOOT));
  EXPECT_EQ(GetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
}

}  // namespace

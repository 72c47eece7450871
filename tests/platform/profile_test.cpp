#include "platform/profile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/faults.h"
#include "platform/files.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "temp_machine.h"

namespace {

using namespace platform;

class ProfileTest : public ::testing::Test {
 protected:
  // Host path of a file in C:\WINNT (the standard NT machine's Windows folder).
  std::filesystem::path InWindows(const std::string& name) const {
    return machine_.drive_c() / "WINNT" / name;
  }
  void Put(const std::string& name, const std::string& text) const {
    std::ofstream(InWindows(name), std::ios::binary) << text;
  }
  std::string Get(const std::string& name) const {
    std::ifstream in(InWindows(name), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static std::string Read(const char* section, const char* key, const char* file,
                          const char* fallback = "dflt") {
    char buffer[256];
    DWORD n = GetPrivateProfileStringA(section, key, fallback, buffer, sizeof buffer, file);
    return std::string(buffer, n);
  }
  // A double-NUL list as its items.
  static std::vector<std::string> List(const char* section, const char* file) {
    char buffer[512];
    DWORD n = GetPrivateProfileStringA(section, nullptr, "", buffer, sizeof buffer, file);
    std::vector<std::string> items;
    for (DWORD i = 0; i < n; i += static_cast<DWORD>(items.back().size()) + 1)
      items.emplace_back(buffer + i);
    return items;
  }

  kovo_test::TempMachine machine_;
};

const char kSample[] =
    "; a comment at the top\r\n"
    "[Setup]\r\n"
    "  Name = Kovo App  \r\n"
    "Dir=C:\\Program Files\\App\r\n"
    "; Hidden=yes\r\n"
    "name=second\r\n"
    "Quoted=\"  padded  \"\r\n"
    "Single='x'\r\n"
    "Half=\"open\r\n"
    "Empty=\r\n"
    "NoEquals\r\n"
    "\r\n"
    "[ other ]\r\n"
    "Key=1\r\n"
    "[setup]\r\n"
    "Late=ignored\r\n";

TEST_F(ProfileTest, ReadsValuesAsWindowsDoes) {
  Put("sample.ini", kSample);
  struct Case {
    const char* section;
    const char* key;
    std::string expected;
  } cases[] = {
      {"Setup", "Name", "Kovo App"},  // blanks around key and value go
      {"SETUP", "name", "Kovo App"},  // case-insensitive, the first duplicate wins
      {"Setup", "Dir", "C:\\Program Files\\App"},
      {"Setup", "Hidden", "dflt"},  // a commented-out key does not exist
      {"Setup", "; Hidden", "dflt"},
      {"Setup", "Quoted", "  padded  "},  // one pair of quotes goes, what is inside stays
      {"Setup", "Single", "x"},
      {"Setup", "Half", "\"open"},  // unmatched quote stays
      {"Setup", "Empty", ""},       // present but empty: not the default
      {"other", "Key", "1"},        // section names are trimmed
      {"Setup", "Late", "dflt"},    // a later duplicate section is not read
      {"Missing", "Key", "dflt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Read(c.section, c.key, "sample.ini"), c.expected) << c.section << "/" << c.key;
}

TEST_F(ProfileTest, DefaultLosesTrailingBlanksAndMissingFileReadsEmpty) {
  EXPECT_EQ(Read("s", "k", "nothere.ini", "  keep lead  "), "  keep lead");
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Read("s", "k", "nothere.ini", nullptr), "");
}

TEST_F(ProfileTest, ListsSectionsAndKeys) {
  Put("sample.ini", kSample);
  EXPECT_EQ(List(nullptr, "sample.ini"), (std::vector<std::string>{"Setup", "other", "setup"}));
  EXPECT_EQ(List("setup", "sample.ini"),
            (std::vector<std::string>{"Name", "Dir", "name", "Quoted", "Single", "Half", "Empty",
                                      "NoEquals"}));
  EXPECT_TRUE(List("Missing", "sample.ini").empty());
}

TEST_F(ProfileTest, TruncatesValuesAndListsByTheWindowsRules) {
  Put("t.ini", "[abc]\r\nkey=123456789\r\n[defgh]\r\n");
  char buf[8];
  std::memset(buf, 'X', sizeof buf);
  EXPECT_EQ(GetPrivateProfileStringA("abc", "key", "", buf, 5, "t.ini"), 4u);  // size - 1
  EXPECT_STREQ(buf, "1234");
  // Section list "abc\0defgh\0\0" needs 11 bytes; with 8 the last name is cut
  // and followed by two NULs, and the result is size - 2.
  std::memset(buf, 'X', sizeof buf);
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "", buf, 8, "t.ini"), 6u);
  EXPECT_EQ(std::string(buf, 8), std::string("abc\0de\0\0", 8));
  EXPECT_EQ(GetPrivateProfileStringA("abc", "key", "", buf, 0, "t.ini"), 0u);
  // A name whose NUL lands on the last byte but one leaves no room for the
  // next name: nothing of it is copied, and nothing past the buffer.
  char guarded[16];
  std::memset(guarded, 'X', sizeof guarded);
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, "", guarded, 5, "t.ini"), 3u);
  EXPECT_EQ(std::string(guarded, 5), std::string("abc\0\0", 5));
  EXPECT_EQ(std::string(guarded + 5, 11), std::string(11, 'X'));
}

TEST_F(ProfileTest, ReadsIntegersAndSections) {
  Put("n.ini", "[n]\r\ndec= 42\r\nneg=-7\r\nhex=0x1F\r\ntail=12ab\r\nword=ab\r\nempty=\r\n");
  struct Case {
    const char* key;
    UINT expected;
  } cases[] = {{"dec", 42},   {"neg", static_cast<UINT>(-7)},
               {"hex", 31},   {"tail", 12},
               {"word", 0},   {"empty", 99},
               {"absent", 99}};
  for (const Case& c : cases)
    EXPECT_EQ(GetPrivateProfileIntA("n", c.key, 99, "n.ini"), c.expected) << c.key;

  Put("s.ini", "[s]\r\n a = 1 \r\n;c=3\r\nflag\r\nq=\"x\"\r\n[t]\r\nz=9\r\n");
  char buf[64];
  DWORD n = GetPrivateProfileSectionA("S", buf, sizeof buf, "s.ini");
  EXPECT_EQ(std::string(buf, n), std::string("a=1\0flag\0q=\"x\"\0", 15));
}

TEST_F(ProfileTest, WritesChangeOnlyTheirLines) {
  Put("w.ini",
      "; keep me\r\n[App]\r\nName=Old\r\n; inner comment\r\nOther=1\r\n\r\n[Next]\r\nA=1\r\n");
  ASSERT_TRUE(SetFileAttributesA("C:\\WINNT\\w.ini", FILE_ATTRIBUTE_HIDDEN));
  EXPECT_TRUE(WritePrivateProfileStringA("app", "NAME", "New", "w.ini"));
  EXPECT_EQ(GetFileAttributesA("C:\\WINNT\\w.ini") & FILE_ATTRIBUTE_HIDDEN,
            FILE_ATTRIBUTE_HIDDEN);  // the replaced file keeps its attributes
  EXPECT_TRUE(WritePrivateProfileStringA("App", "Added", "2", "w.ini"));
  EXPECT_TRUE(WritePrivateProfileStringA("Fresh", "K", "v", "w.ini"));
  EXPECT_EQ(Get("w.ini"),
            "; keep me\r\n[App]\r\nName=New\r\n; inner comment\r\nOther=1\r\nAdded=2\r\n\r\n"
            "[Next]\r\nA=1\r\n\r\n[Fresh]\r\nK=v\r\n");
}

// Each line keeps its own line end; a stray CR is no part of a value.
TEST_F(ProfileTest, MixedLineEndsSurviveWrites) {
  Put("m.ini", "[s]\nk=v\r\r\nq=\"x\"\r\nlast=1");
  EXPECT_EQ(Read("s", "k", "m.ini"), "v");
  EXPECT_EQ(Read("s", "q", "m.ini"), "x");
  EXPECT_TRUE(WritePrivateProfileStringA("s", "new", "2", "m.ini"));
  EXPECT_EQ(Get("m.ini"), "[s]\nk=v\r\r\nq=\"x\"\r\nlast=1\nnew=2\n");
  EXPECT_EQ(Read("s", "k", "m.ini"), "v");
  EXPECT_EQ(Read("s", "last", "m.ini"), "1");
}

TEST_F(ProfileTest, NullValueDeletesKeyAndNullKeyDeletesSection) {
  Put("d.ini", "[A]\nx=1\ny=2\nx=3\n[B]\nz=1\n[a]\nx=4\n");
  EXPECT_TRUE(WritePrivateProfileStringA("A", "X", nullptr, "d.ini"));
  EXPECT_EQ(Get("d.ini"), "[A]\ny=2\n[B]\nz=1\n[a]\n");  // every duplicate goes; LF kept
  EXPECT_TRUE(WritePrivateProfileStringA("a", nullptr, nullptr, "d.ini"));
  EXPECT_EQ(Get("d.ini"), "[B]\nz=1\n");
  // Deleting from a file that does not exist succeeds and creates nothing.
  EXPECT_TRUE(WritePrivateProfileStringA("A", "x", nullptr, "none.ini"));
  EXPECT_TRUE(WritePrivateProfileStringA("A", nullptr, nullptr, "none.ini"));
  EXPECT_FALSE(std::filesystem::exists(InWindows("none.ini")));
  // A flush call, and a key without a section.
  EXPECT_TRUE(WritePrivateProfileStringA(nullptr, nullptr, nullptr, "d.ini"));
  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "k", "v", "d.ini"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A line break cannot smuggle in a key or a section.
  EXPECT_FALSE(WritePrivateProfileStringA("B", "z", "1\r\n[Evil]\r\nx=1", "d.ini"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Get("d.ini"), "[B]\nz=1\n");
}

TEST_F(ProfileTest, WinIniFormAndPathsOfFiles) {
  EXPECT_TRUE(WriteProfileStringA("Kovo", "Installed", "yes"));
  EXPECT_NE(Get("WIN.INI").find("[Kovo]\r\nInstalled=yes\r\n"), std::string::npos);
  EXPECT_NE(Get("WIN.INI").find("[windows]"), std::string::npos);  // the rest of WIN.INI stays
  char buf[16];
  EXPECT_EQ(GetProfileStringA("KOVO", "installed", "", buf, sizeof buf), 3u);
  EXPECT_EQ(GetProfileIntA("kovo", "missing", 5), 5u);
  // A name with a folder is a path of the machine; a bare name lives in the Windows folder.
  EXPECT_TRUE(WritePrivateProfileStringA("s", "k", "v", "C:\\Program Files\\app.ini"));
  EXPECT_TRUE(std::filesystem::exists(machine_.drive_c() / "Program Files" / "app.ini"));
  EXPECT_EQ(Read("s", "k", "c:/program files/APP.INI"), "v");
}

TEST_F(ProfileTest, FailedWritesLeaveTheFileAsItWas) {
  Put("ro.ini", "[s]\r\nk=1\r\n");
  ASSERT_TRUE(SetFileAttributesA("C:\\WINNT\\ro.ini", FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "2", "ro.ini"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Get("ro.ini"), "[s]\r\nk=1\r\n");

  EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", "C:\\No Such Folder\\x.ini"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  Put("full.ini", "[s]\r\nk=1\r\n");
  CurrentMachine().SetSetting("Faults", "write", "1:112");
  ResetFaultCounters();
  EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "2", "full.ini"));
  EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
  CurrentMachine().SetSetting("Faults", "write", "");
  EXPECT_EQ(Get("full.ini"), "[s]\r\nk=1\r\n");
  // No temporary file is left behind.
  for (auto& entry : std::filesystem::directory_iterator(InWindows("")))
    EXPECT_EQ(entry.path().filename().string().find(".~"), std::string::npos) << entry.path();
}

// Something that is no readable file where the INI file should be (a folder,
// a FIFO) reads as no file: every read gives the defaults at once, as
// Windows' profile functions do. A write never replaces it.
TEST_F(ProfileTest, AnUnreadableFileGivesTheDefaultsAndIsNeverReplaced) {
  std::filesystem::create_directories(InWindows("folder.ini") / "inside");
  ASSERT_EQ(mkfifo(InWindows("pipe.ini").c_str(), 0644), 0);
  for (const char* file : {"folder.ini", "pipe.ini", "C:\\WINNT\\FOLDER.INI"}) {
    EXPECT_EQ(Read("s", "k", file), "dflt") << file;
    EXPECT_EQ(GetPrivateProfileIntA("s", "k", 7, file), 7u) << file;
    EXPECT_TRUE(List(nullptr, file).empty()) << file;
    char section[16];
    EXPECT_EQ(GetPrivateProfileSectionA("s", section, sizeof section, file), 0u) << file;
    EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", file)) << file;
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << file;
  }
  EXPECT_TRUE(std::filesystem::is_directory(InWindows("folder.ini") / "inside"));
  EXPECT_TRUE(std::filesystem::is_fifo(InWindows("pipe.ini")));
}

// Writers in several processes at once lose none of each other's keys.
TEST_F(ProfileTest, ConcurrentWritersKeepEveryKey) {
  constexpr int kProcesses = 3, kKeys = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int k = 0; k < kKeys; ++k)
        WritePrivateProfileStringA("s", ("p" + std::to_string(p) + "k" + std::to_string(k)).c_str(),
                                   "1", "shared.ini");
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  char buf[8];
  for (int p = 0; p < kProcesses; ++p)
    for (int k = 0; k < kKeys; ++k) {
      std::string key = "p" + std::to_string(p) + "k" + std::to_string(k);
      EXPECT_EQ(GetPrivateProfileStringA("s", key.c_str(), "", buf, sizeof buf, "shared.ini"), 1u)
          << key;
    }
}

// A process killed while it rewrites an INI file over and over leaves a
// complete file: every key with its whole value of one write or the next.
TEST_F(ProfileTest, SurvivesKillMidWrite) {
  const std::string big(200000, 'v');
  Put("crash.ini", "[s]\r\nfirst=" + big + "\r\nlast=0\r\n");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    for (int i = 1;; ++i) {
      WritePrivateProfileStringA("s", "first", (big + std::to_string(i)).c_str(), "crash.ini");
      WritePrivateProfileStringA("s", "last", std::to_string(i).c_str(), "crash.ini");
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  std::string first(300000, '\0');
  DWORD n = GetPrivateProfileStringA("s", "first", "", first.data(),
                                     static_cast<DWORD>(first.size()), "crash.ini");
  first.resize(n);
  char last[32];
  GetPrivateProfileStringA("s", "last", "", last, sizeof last, "crash.ini");
  ASSERT_GT(first.size(), big.size());
  EXPECT_EQ(first.compare(0, big.size(), big), 0);
  int i = std::stoi(first.substr(big.size()));
  int j = std::stoi(last);
  EXPECT_GT(i, 0) << "the child wrote nothing in 300 ms";
  EXPECT_TRUE(j == i || j == i - 1) << "first=" << i << " last=" << j;
}

}  // namespace

/*
 * Checks how file names are matched and listed. The first test feeds pattern and name pairs
 * straight to WildcardMatch, with no disk involved. The others build a small folder on a temporary
 * C: drive through the host file system, then search it through FindFirstFileA and its companions.
 * They cover the order of results, the facts returned for an entry, and the error that tells a
 * missing file from a missing folder.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "platform/files.h"
#include "platform/handles.h"
#include "platform/last_error.h"
#include "temp_machine.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

TEST(Wildcards, WindowsRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {
      {"*", "anything.at.all", true},
      {"*.*", "noextension", true},  // *.* also takes names without a dot
      {"*.*", ".profile", true},
      {"*.txt", "a.txt", true},
      {"*.txt", "A.TXT", true},
      {"*.txt", "a.txt.bak", false},
      {"*.txt", "a.b.txt", true},
      {"*.", "noextension", true},  // "*." means: no extension
      {"*.", "has.ext", false},
      {"readme.", "readme", true},  // a trailing dot matches the end of the name
      {"readme.", "readme.txt", false},
      {"???.txt", "ab.txt", true},  // '?' may match nothing before the dot
      {"???.txt", "abcd.txt", false},
      {"a?", "a", true},
      {"a?", "ab", true},
      {"a?", "abc", false},
      {"a*b", "axxb", true},
      {"a*b", "axxbc", false},
      {"*.t?t", "x.txt", true},
      {"*.t?t", "x.tt", false},  // inside a name a "?" needs a character
      {"data.*", "data", true},
      {"data.*", "data.1.2", true},
      {"x", "X", true},
      {"x", "xy", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

class FindTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::canonical(m_.drive_c()) / "Find";
    fs::create_directories(dir_ / "Sub Folder");
    // The names are not created in alphabetical order, so a listing in creation order would fail
    // the order test. Each file holds its own name as text, which fixes its size.
    for (const char* name : {"b.txt", "A.TXT", "index.html", "notes", "c.doc"}) {
      std::ofstream(dir_ / name) << name;
      usleep(1000);
    }
  }

  // Runs a whole search and returns the names in the order delivered. A search that cannot start
  // gives an empty list, so the caller can't tell an error from no match without GetLastError.
  std::vector<std::string> Names(const char* pattern) {
    std::vector<std::string> out;
    WIN32_FIND_DATAA d;
    HANDLE h = FindFirstFileA(pattern, &d);
    if (h == INVALID_HANDLE_VALUE) return out;
    // FindFirstFileA has already delivered one entry, so it is stored before the next is asked
    // for.
    do out.push_back(d.cFileName);
    while (FindNextFileA(h, &d));
    // Read before FindClose, which could change the last error.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return out;
  }

  kovo_test::TempMachine m_;
  fs::path dir_;
};

TEST_F(FindTest, ListsInNameOrderWithDotEntries) {
  using V = std::vector<std::string>;
  // The order ignores case: by byte value "Sub Folder" would come before "b.txt".
  EXPECT_EQ(Names("C:\\find\\*"),
            (V{".", "..", "A.TXT", "b.txt", "c.doc", "index.html", "notes", "Sub Folder"}));
  EXPECT_EQ(Names("C:\\FIND\\*.txt"), (V{"A.TXT", "b.txt"}));
  // "*." takes names without an extension, and the two dot entries count as such.
  EXPECT_EQ(Names("C:/Find/*."), (V{".", "..", "notes", "Sub Folder"}));
  // The 8.3 alias is matched too: INDEX~1.HTM answers *.htm.
  EXPECT_EQ(Names("C:\\Find\\*.htm"), (V{"index.html"}));
  EXPECT_EQ(Names("C:\\Find\\sub*"), (V{"Sub Folder"}));
  // No dot entries at a drive root.
  for (const std::string& n : Names("C:\\*")) EXPECT_NE(n[0], '.');
}

TEST_F(FindTest, FindDataCarriesFacts) {
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA("C:\\Find\\index.html", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The entry was copied into d, so it stays readable after the search is closed.
  FindClose(h);
  EXPECT_STREQ(d.cFileName, "index.html");
  EXPECT_STREQ(d.cAlternateFileName, "INDEX~1.HTM");
  // The content is "index.html", ten characters.
  EXPECT_EQ(d.nFileSizeLow, 10u);
  EXPECT_EQ(d.dwFileAttributes, FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_GT(d.ftLastWriteTime.dwHighDateTime, 0x01BF0000u);  // after 1999

  h = FindFirstFileA("C:\\Find\\Sub Folder", &d);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FindClose(h);
  // Exact equality also shows that a folder gets no archive bit.
  EXPECT_EQ(d.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_STREQ(d.cAlternateFileName, "SUBFOL~1");

  h = FindFirstFileA("C:\\Find\\b.txt", &d);
  FindClose(h);
  EXPECT_STREQ(d.cAlternateFileName, "");  // already an 8.3 name
}

TEST_F(FindTest, Errors) {
  WIN32_FIND_DATAA d;
  EXPECT_EQ(FindFirstFileA("C:\\Find\\*.xyz", &d), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileA("C:\\Nowhere\\*", &d), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  // The parent exists but is a file, so the path fails, not the name.
  EXPECT_EQ(FindFirstFileA("C:\\Find\\b.txt\\*", &d), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(FindFirstFileA("\\\\server\\share\\*", &d), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_BAD_NETPATH);
  EXPECT_EQ(FindFirstFileA("C:\\Find\\a|b", &d), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace

/*
 * Pins down the edge cases of the path and string helpers with literal inputs and results. Most
 * helpers return a new string, while StringChange and ConvertPercentStr change their argument in
 * place, so those tests reset the string between steps. No machine or shared state is involved.
 */
#include "startup/path_functions.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

struct Case {
  const char* in;
  const char* out;
};

// Drops one trailing backslash at most, so a doubled one leaves one behind. Roots keep theirs,
// because "C:" means the current directory of the drive and not its root.
TEST(PathFunctions, RemoveBackslashUnlessRoot) {
  for (const Case& c : std::initializer_list<Case>{
           {"C:\\", "C:\\"},
           {"C:\\Dir\\", "C:\\Dir"},
           {"\\", "\\"},
           {"C:\\Dir\\\\", "C:\\Dir\\"},
           {"C:", "C:"},
           {"", ""},
           {"Dir", "Dir"},
       })
    EXPECT_EQ(RemoveBackslashUnlessRoot(c.in), c.out) << c.in;
}

TEST(PathFunctions, AddAndRemoveBackslash) {
  // An empty path stays empty; a backslash added to it would turn it into the root.
  EXPECT_EQ(AddBackslash(""), "");
  EXPECT_EQ(AddBackslash("C:"), "C:\\");
  EXPECT_EQ(AddBackslash("C:\\"), "C:\\");
  // Unlike RemoveBackslashUnlessRoot, this one does not spare a root.
  EXPECT_EQ(RemoveBackslash("C:\\"), "C:");
  EXPECT_EQ(RemoveBackslash("a\\\\"), "a\\");
}

TEST(PathFunctions, AddQuotesTrimsFirstAndQuotesOnlyInnerBlanks) {
  for (const Case& c : std::initializer_list<Case>{
           {"  name.exe  ", "name.exe"},
           {"\"C:\\My App\\a.exe\"", "\"C:\\My App\\a.exe\""},
           {" C:\\My App\\a.exe ", "\"C:\\My App\\a.exe\""},
           {"\"half quoted", "\"\"half quoted\""},  // quotes at both ends or none
           {"", ""},
       })
    EXPECT_EQ(AddQuotes(c.in), c.out) << c.in;
  // Repeated quotes are stripped from both ends, not just one pair.
  EXPECT_EQ(RemoveQuotes("\"\"a b\"\""), "a b");
}

// A period is added only if the last byte is greater than '.' (0x2E). So '?' (0x3F) and digits get
// one, while ',' (0x2C), '!' (0x21) and a blank (0x20) do not.
TEST(PathFunctions, AddPeriodComparesTheLastByteWithThePeriod) {
  for (const Case& c : std::initializer_list<Case>{
           {"Done", "Done."},
           {"File 1", "File 1."},
           {"Done.", "Done."},
           {"Done,", "Done,"},
           {"Done ", "Done "},
           {"Why?", "Why?."},
           {"Stop!", "Stop!"},
           {"", ""},
       })
    EXPECT_EQ(AddPeriod(c.in), c.out) << c.in;
}

TEST(PathFunctions, StringChangeNeverRescansInsertedText) {
  std::string s = "aaa";
  // Going over the inserted "aa" again would find new matches without end.
  StringChange(s, "a", "aa");
  EXPECT_EQ(s, "aaaaaa");
  s = "abcABC";
  StringChange(s, "b", "");
  EXPECT_EQ(s, "acABC");  // case counts
  s = "x";
  // An empty search text must change nothing, as it would match at every position.
  StringChange(s, "", "y");
  EXPECT_EQ(s, "x");
}

TEST(PathFunctions, ConvertPercentStr) {
  std::string s = "a%2Cb%7cc%00";
  EXPECT_TRUE(ConvertPercentStr(s));
  // Both cases of hex digits decode, and %00 becomes a real NUL byte, so the expected value needs
  // its explicit length of 6.
  EXPECT_EQ(s, std::string("a,b|c\0", 6));
  s = "%41%4";  // the decoded part stays decoded
  EXPECT_FALSE(ConvertPercentStr(s));
  EXPECT_EQ(s, "A%4");
  s = "%zz";
  EXPECT_FALSE(ConvertPercentStr(s));
  s = "100%";
  EXPECT_FALSE(ConvertPercentStr(s));
}

TEST(PathFunctions, PathParts) {
  // The path keeps its final backslash, so path and name joined give the input again.
  EXPECT_EQ(PathExtractPath("C:\\a\\b.txt"), "C:\\a\\");
  EXPECT_EQ(PathExtractName("C:\\a\\b.txt"), "b.txt");
  EXPECT_EQ(PathExtractPath("C:b.txt"), "C:");
  EXPECT_EQ(PathExtractDrive("C:\\WINDOWS"), "C:");
  // For a network path the server and share together count as the drive.
  EXPECT_EQ(PathExtractDrive("\\\\srv\\share\\x"), "\\\\srv\\share");
  EXPECT_EQ(PathExtractDrive("WINDOWS"), "");
}

}  // namespace
}  // namespace setup

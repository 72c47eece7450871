// The main of every test program. Beside GoogleTest's own flags it takes
// --test_file=NAME: run only the tests defined in the source file NAME (for
// example setup_data_test.cpp), still narrowed by any --gtest_filter. CTest
// runs each file of a folder's program that way, as a test of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

// Adds ":suite.name" to a filter list.
void AddPattern(std::string& list, const char* suite, const char* name) {
  list += ':';
  list += suite;
  list += '.';
  list += name;
}

// Narrows the filter to the tests of `file`; false when the program has none.
bool SelectTestsOf(const std::string& file) {
  const testing::UnitTest& all = *testing::UnitTest::GetInstance();
  std::string mine, others;  // ":A.*:B.x" lists, mine by whole suites where it can
  for (int i = 0; i < all.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *all.GetTestSuite(i);
    std::string in_file, elsewhere;
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const testing::TestInfo& test = *suite.GetTestInfo(j);
      const bool here = std::filesystem::path(test.file()).filename() == file;
      AddPattern(here ? in_file : elsewhere, suite.name(), test.name());
    }
    if (elsewhere.empty() && !in_file.empty())
      AddPattern(mine, suite.name(), "*");
    else
      mine += in_file;
    others += elsewhere;
  }
  if (mine.empty()) return false;
  // A filter is "positive-negative". Without a positive part of its own the
  // file's tests are the positive part; else the other files' tests join the
  // negative one.
  const std::string filter = GTEST_FLAG_GET(filter);
  const std::size_t dash = std::min(filter.find('-'), filter.size());
  const std::string positive = filter.substr(0, dash);
  std::string negative = dash < filter.size() ? filter.substr(dash + 1) : std::string();
  if (positive.empty() || positive == "*") {
    GTEST_FLAG_SET(filter, mine.substr(1) + "-" + negative);
  } else {
    if (negative.empty() && !others.empty()) others.erase(0, 1);
    GTEST_FLAG_SET(filter, positive + "-" + negative + others);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  constexpr std::string_view kFileFlag = "--test_file=";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.substr(0, kFileFlag.size()) != kFileFlag) continue;
    const std::string file(arg.substr(kFileFlag.size()));
    if (!SelectTestsOf(file)) {
      std::fprintf(stderr, "%s: no tests of %s in this program\n", argv[0], file.c_str());
      return 1;
    }
  }
  return RUN_ALL_TESTS();
}

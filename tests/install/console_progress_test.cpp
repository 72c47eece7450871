// The console line of a very silent run.
#include "install/console_progress.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

TEST(ConsoleProgress, LineShowsPercentStatusAndTheEndOfTheFileName) {
  int pumped = 0;
  TConsoleProgress p(false, [&] { ++pumped; });
  EXPECT_EQ(p.Line(), "  0% ");
  p.SetStatus("Extracting files...");
  p.SetProgressMax(std::int64_t{3} << 32);  // sums past 32 bits
  p.SetProgress(std::int64_t{1} << 32);
  // 1 of 3 parts is 33.3 percent, cut to 33.
  EXPECT_EQ(p.Line(), " 33% Extracting files...");
  p.SetFileName("C:\\Program Files\\" + std::string(80, 'x') + "\\readme.txt");
  const std::string line = p.Line();
  // The name has 108 characters. Status and percent take 24, two spaces and the dots 5, which
  // leaves 50 for the name's end.
  EXPECT_EQ(line.size(), 79u);
  EXPECT_EQ(line.substr(0, 29), " 33% Extracting files...  ...");
  EXPECT_EQ(line.substr(line.size() - 11), "\\readme.txt");
  p.SetProgress(std::int64_t{9} << 32);  // past the maximum: clamped
  EXPECT_EQ(p.Line().substr(0, 5), "100% ");
  p.ProcessMessages();
  // One call in total, so the setters and Line did not pump messages themselves.
  EXPECT_EQ(pumped, 1);
}

TEST(ConsoleProgress, WritesNothingWhenStandardErrorIsNoTerminal) {
  testing::internal::CaptureStderr();
  {
    // The inner block ends the object before the output is read, so text written by its destructor
    // would be caught too.
    TConsoleProgress p(true, {});
    p.SetStatus("Working");
    p.SetProgressMax(10);
    p.SetProgress(5);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace setup

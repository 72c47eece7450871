/*
 * Forks several writers that append long lines to one journal at the same time, then reads it back
 * in the parent to check each line's length and each writer's total.
 */
#include "platform/journal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "temp_machine.h"

// Lines appended by several processes at once never interleave or get lost.
TEST(Journal, ConcurrentAppendsStayWhole) {
  kovo_test::TempMachine machine;
  constexpr int kProcesses = 4, kLines = 300;
  const std::string payload(900, 'p');
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kLines; ++i)
        platform::AppendJournal("Test", std::to_string(p) + " " + payload);
      // Leaves without running destructors or gtest's teardown, which are the parent's business.
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) waitpid(pid, nullptr, 0);
  std::map<std::string, int> counts;
  for (const std::string& line : platform::ReadJournal()) {
    // "Test " is 5 characters, the one-digit writer number and a blank are 2, so a whole line has
    // 907.
    ASSERT_EQ(line.size(), 5 + 2 + payload.size()) << line.substr(0, 40);
    ++counts[line.substr(0, 6)];
  }
  for (int p = 0; p < kProcesses; ++p) EXPECT_EQ(counts["Test " + std::to_string(p)], kLines);
}

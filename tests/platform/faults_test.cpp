#include "platform/faults.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/files.h"
#include "platform/handles.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "temp_machine.h"

using namespace platform;

namespace {

// Which of `calls` writes fail, and with what code.
std::vector<DWORD> WriteResults(int calls) {
  HANDLE h = CreateFileA("C:\\f.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  std::vector<DWORD> out;
  for (int i = 0; i < calls; ++i) {
    DWORD n;
    out.push_back(WriteFile(h, "x", 1, &n, nullptr) ? 0 : GetLastError());
  }
  CloseHandle(h);
  return out;
}

TEST(Faults, ProfileFailsTheNthCall) {
  kovo_test::TempMachine m;
  CurrentMachine().SetSetting("Faults", "Write", "2:112,4:29");
  EXPECT_EQ(WriteResults(5), (std::vector<DWORD>{0, 112, 0, 29, 0}));
  // A new machine counts from the start again.
  UseMachine(m.root());
  EXPECT_EQ(WriteResults(2), (std::vector<DWORD>{0, 112}));
}

// N+:code fails the Nth call and every later one until EndPersistentFaults;
// one-shot entries keep firing after it; the first entry listed decides.
TEST(Faults, PersistentFaultsFailFromTheNthCallUntilTheRollbackBegins) {
  const struct {
    const char* list;
    int before_end;  // calls made before EndPersistentFaults
    std::vector<DWORD> expected;
  } cases[] = {
      {"3+:112", 6, {0, 0, 112, 112, 112, 112}},
      {"3+:112", 3, {0, 0, 112, 0, 0, 0}},
      {"2+:5,5:29", 3, {0, 5, 5, 0, 29, 0}},
      {"4:29,2+:5", 6, {0, 5, 5, 29, 5, 5}},
      {"1+:39", 0, {0, 0}},
      {"x+:5,2+:,+:5,2++:5", 4, {0, 0, 0, 0}},  // malformed: ignored
  };
  for (const auto& c : cases) {
    kovo_test::TempMachine m;
    CurrentMachine().SetSetting("Faults", "Write", c.list);
    HANDLE h = CreateFileA("C:\\f.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<DWORD> got;
    for (size_t i = 0; i < c.expected.size(); ++i) {
      if (static_cast<int>(i) == c.before_end) EndPersistentFaults();
      DWORD n;
      got.push_back(WriteFile(h, "x", 1, &n, nullptr) ? 0 : GetLastError());
    }
    CloseHandle(h);
    EXPECT_EQ(got, c.expected) << c.list;
  }
  // A new machine arms the persistent faults again.
  kovo_test::TempMachine m;
  setenv("KOVO_FAULTS", "write=1+:112", 1);
  EXPECT_EQ(WriteResults(2), (std::vector<DWORD>{112, 112}));
  unsetenv("KOVO_FAULTS");
}

TEST(Faults, EnvironmentAddsFaultsPerOperation) {
  kovo_test::TempMachine m;
  setenv("KOVO_FAULTS", "open=2:5;rename=1:32;bogus;delete=x:1", 1);
  HANDLE h = CreateFileA("C:\\a.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(CreateFileA("C:\\a.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(MoveFileA("C:\\a.txt", "C:\\b.txt"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(MoveFileA("C:\\a.txt", "C:\\b.txt"));  // only the first rename fails
  EXPECT_TRUE(DeleteFileA("C:\\b.txt"));             // malformed entries are ignored
  unsetenv("KOVO_FAULTS");
}

}  // namespace

// kovo-machine reg export/import, snapshot and diff, run as the programs they are.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "temp_machine.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int exit_code = -1;
  std::string out, err;
};

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class MachineTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kovo_test::MakeTempDir("machine-tool");
    machine_ = dir_ / "machine";
  }

  Result Run(const std::string& args, const std::string& machine = "") {
    std::string cmd = Quote(kovo_test::ProgramPath("kovo-machine")) + " --machine " +
                      Quote(machine.empty() ? machine_.string() : machine) + " " + args + " >" +
                      Quote((dir_ / "out").string()) + " 2>" + Quote((dir_ / "err").string());
    int status = std::system(cmd.c_str());
    Result r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadAll(dir_ / "out");
    r.err = ReadAll(dir_ / "err");
    return r;
  }

  std::string File(const std::string& name, const std::string& text) {
    fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << text;
    return Quote(p.string());
  }

  fs::path dir_, machine_;
};

TEST_F(MachineTool, ImportThenExportGivesTheRegistryEditorsText) {
  ASSERT_EQ(Run("init --admin no").exit_code, 0);
  // The tool writes HKLM even for a user who may not: it acts as the system.
  Result r = Run("reg import " + File("a.reg",
                                      "REGEDIT4\r\n\r\n"
                                      "[HKEY_LOCAL_MACHINE\\Software\\Kovo]\r\n"
                                      "\"Name\"=\"Kovo \\\"Setup\\\"\"\r\n"
                                      "\"Count\"=dword:00000003\r\n"
                                      "\"Old\"=\"x\"\r\n"
                                      "[HKEY_LOCAL_MACHINE\\Software\\Kovo\\Sub]\r\n"
                                      "@=hex:00,01\r\n"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = Run("reg import " + File("b.reg",
                               "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Kovo]\n\"Old\"=-\n"
                               "[-HKEY_LOCAL_MACHINE\\Software\\Kovo\\Sub]\n"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = Run("reg export 'hklm\\software\\kovo'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out,
            "REGEDIT4\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Kovo]\r\n"
            "\"Name\"=\"Kovo \\\"Setup\\\"\"\r\n"
            "\"Count\"=dword:00000003\r\n"
            "\r\n");

  // The whole registry moves to a fresh machine unchanged.
  Result all = Run("reg export");
  ASSERT_EQ(all.exit_code, 0);
  const std::string other = (dir_ / "other").string();
  ASSERT_EQ(Run("init --windows win95", other).exit_code, 0);
  ASSERT_EQ(Run("reg import " + File("all.reg", all.out), other).exit_code, 0);
  Result copy = Run("reg export 'HKEY_LOCAL_MACHINE\\Software\\Kovo'", other);
  EXPECT_EQ(copy.out, r.out);
}

TEST_F(MachineTool, DiffExitsOneExactlyWhenSomethingChanged) {
  ASSERT_EQ(Run("init").exit_code, 0);
  const std::string snap = Quote((dir_ / "before.snap").string());
  ASSERT_EQ(Run("snapshot " + snap).exit_code, 0);
  Result same = Run("diff " + snap);
  EXPECT_EQ(same.exit_code, 0) << same.out << same.err;
  EXPECT_EQ(same.out, "");

  // WIN.INI rewritten with its own bytes: a change only with --times.
  const fs::path win_ini = machine_ / "drives" / "c" / "WINNT" / "WIN.INI";
  ASSERT_TRUE(fs::exists(win_ini));
  const std::string text = ReadAll(win_ini);
  std::ofstream(win_ini, std::ios::binary | std::ios::trunc) << text;
  same = Run("diff " + snap);
  EXPECT_EQ(same.exit_code, 0) << same.out << same.err;
  Result timed = Run("diff --times " + snap);
  EXPECT_EQ(timed.exit_code, 1) << timed.err;
  EXPECT_EQ(timed.out, "changed file C:\\WINNT\\WIN.INI: time\n");

  std::ofstream(machine_ / "drives" / "c" / "new.txt") << "new";
  ASSERT_EQ(Run("reg import " + File("c.reg", "REGEDIT4\n[HKEY_CURRENT_USER\\Kovo]\n\"v\"=\"1\"\n"))
                .exit_code,
            0);
  Result changed = Run("diff " + snap);
  EXPECT_EQ(changed.exit_code, 1) << changed.err;
  EXPECT_EQ(changed.out,
            "added file C:\\new.txt\n"
            "added key HKEY_USERS\\User\\Kovo\n"
            "added value HKEY_USERS\\User\\Kovo: \"v\"=\"1\"\n");
}

TEST_F(MachineTool, BadArgumentsAndInputsAreNamed) {
  ASSERT_EQ(Run("init").exit_code, 0);
  const struct {
    std::string args;
    int exit_code;
    const char* message;
  } cases[] = {
      {"reg", 2, "usage: kovo-machine reg"},
      {"reg frobnicate", 2, "usage: kovo-machine reg"},
      {"reg export A B", 2, "at most one KEY"},
      {"reg import", 2, "exactly one FILE"},
      {"reg export 'HKLM\\NoSuchKey'", 1, "cannot open key HKLM\\NoSuchKey: no such key"},
      {"reg import /nonexistent/x.reg", 1, "cannot read /nonexistent/x.reg"},
      {"reg import " + File("bad.reg", "REGEDIT4\n[HKEY_CURRENT_USER\\x]\n\"v\"=dword:zz\n"), 1,
       "line 3: bad hex digit in dword"},
      {"snapshot", 2, "usage: kovo-machine snapshot FILE"},
      {"diff", 2, "usage: kovo-machine diff [--times] FILE"},
      {"diff " + File("bad.snap", "not a snapshot\n"), 2, "is not a machine snapshot"},
  };
  for (auto& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << ": " << r.err;
  }
}

}  // namespace

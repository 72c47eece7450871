// kovo-machine reg export/import, snapshot and diff, run as the programs they are.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "shell_run.h"
#include "temp_machine.h"

namespace {

namespace fs = std::filesystem;

using Result = kovo_test::SeparateResult;
using kovo_test::Quote;
using kovo_test::ReadFile;

// Holds only the paths. Each test runs init itself, because the tests need different options for
// it.
class MachineTool : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kovo_test::MakeTempDir("machine-tool");
    machine_ = dir_ / "machine";
  }

  // An empty machine means the fixture's own; a test passes another path to work with a second
  // machine. When the time runs out, timeout exits with 124, a code that no test here expects, so
  // a hang shows up as a wrong exit code.
  Result Run(const std::string& args, const std::string& machine = "") {
    // timeout: a command that blocks (on a FIFO, say) fails instead of hanging the suite.
    return kovo_test::ShellApart(
        "timeout 60 " + Quote(kovo_test::ProgramPath("kovo-machine")) + " --machine " +
            Quote(machine.empty() ? machine_.string() : machine) + " " + args,
        dir_);
  }

  // Returns the path already quoted, so that the call can stand inside a command line. Binary mode
  // keeps \r\n and \n exactly as the test wrote them. A second call with the same name replaces
  // the file.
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
  // The second import only takes away: "Old"=- deletes one value and the minus after the bracket
  // deletes a whole key. Its lines end in \n alone, where the first file used \r\n, so both
  // endings must be read.
  r = Run("reg import " + File("b.reg",
                               "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Kovo]\n\"Old\"=-\n"
                               "[-HKEY_LOCAL_MACHINE\\Software\\Kovo\\Sub]\n"));
  ASSERT_EQ(r.exit_code, 0) << r.err;
  r = Run("reg export 'hklm\\software\\kovo'");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The root was asked for as hklm in lower case but comes back under its full name, and the key
  // in the case it was made with. Name stays before Count, so values are not sorted by name.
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
  // The second machine is set up as win95, so its own registry need not match the first one's;
  // only the imported key is compared.
  ASSERT_EQ(Run("init --windows win95", other).exit_code, 0);
  ASSERT_EQ(Run("reg import " + File("all.reg", all.out), other).exit_code, 0);
  // Kept apart from r, which still holds the first machine's export for the comparison below.
  Result copy = Run("reg export 'HKEY_LOCAL_MACHINE\\Software\\Kovo'", other);
  EXPECT_EQ(copy.out, r.out);
}

TEST_F(MachineTool, DiffExitsOneExactlyWhenSomethingChanged) {
  ASSERT_EQ(Run("init").exit_code, 0);
  // The snapshot lies beside the machine's folder, not on its drive, so it cannot show up as an
  // added file itself.
  const std::string snap = Quote((dir_ / "before.snap").string());
  ASSERT_EQ(Run("snapshot " + snap).exit_code, 0);
  Result same = Run("diff " + snap);
  EXPECT_EQ(same.exit_code, 0) << same.out << same.err;
  EXPECT_EQ(same.out, "");

  // WIN.INI rewritten with its own bytes: a change only with --times.
  const fs::path win_ini = machine_ / "drives" / "c" / "WINNT" / "WIN.INI";
  // Were the file missing, the rewrite below would create it and diff would see an added file
  // instead of a new time.
  ASSERT_TRUE(fs::exists(win_ini));
  const std::string text = ReadFile(win_ini);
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
  // WIN.INI still has its new time but is not listed, since --times is not given. The key was
  // imported under HKEY_CURRENT_USER and is reported at its place below HKEY_USERS, with one line
  // for the key and one for its value.
  EXPECT_EQ(changed.out,
            "added file C:\\new.txt\n"
            "added key HKEY_USERS\\User\\Kovo\n"
            "added value HKEY_USERS\\User\\Kovo: \"v\"=\"1\"\n");
}

// Eight imports at once, each one transaction of 20,000 values, with exports
// and snapshots beside them: every writer waits its turn, all succeed, and
// nothing is lost or mixed.
TEST_F(MachineTool, ConcurrentImportsAllSucceed) {
  ASSERT_EQ(Run("init").exit_code, 0);
  constexpr int kWriters = 8, kKeys = 20, kValues = 1000;
  std::string script;
  for (int w = 0; w < kWriters; ++w) {
    std::string text = "REGEDIT4\n";
    for (int k = 0; k < kKeys; ++k) {
      text += "[HKEY_LOCAL_MACHINE\\Software\\W" + std::to_string(w) + "\\K" + std::to_string(k) +
              "]\n";
      for (int v = 0; v < kValues; ++v)
        text += "\"V" + std::to_string(v) + "\"=dword:" + std::to_string(w) + "\n";
    }
    // Each writer runs in the background with its output in a file of its own. It prints nothing
    // when it succeeds; when it fails, echo puts its number and its messages on the script's
    // output.
    script += Quote(kovo_test::ProgramPath("kovo-machine")) + " --machine " +
              Quote(machine_.string()) + " reg import " +
              File("w" + std::to_string(w) + ".reg", text) + " >" +
              Quote((dir_ / ("w" + std::to_string(w) + ".err")).string()) +
              " 2>&1 || echo writer " + std::to_string(w) + " failed: $(cat " +
              Quote((dir_ / ("w" + std::to_string(w) + ".err")).string()) + ") &\n";
  }
  for (int r = 0; r < 3; ++r)
    script += Quote(kovo_test::ProgramPath("kovo-machine")) + " --machine " +
              Quote(machine_.string()) + " snapshot " + Quote((dir_ / "s.snap").string()) +
              " || echo reader failed &\n";
  // Without this the script could end, and the exports below begin, while writers are still at
  // work. A plain wait returns 0 whatever the jobs returned, so failures are seen only in the text
  // they print.
  script += "wait\n";
  std::ofstream(dir_ / "run.sh") << script;
  Result r = Run("path C:\\");  // warm: the database exists before the writers meet
  ASSERT_EQ(r.exit_code, 0);
  const std::string cmd =
      "sh " + Quote((dir_ / "run.sh").string()) + " >" + Quote((dir_ / "out").string()) + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // Empty output is the real test of success: the exit code checked above says only that the
  // script itself ran.
  EXPECT_EQ(ReadFile(dir_ / "out"), "");
  for (int w = 0; w < kWriters; ++w) {
    // Writer w stored the number w in each of its values, so a value mixed in from another writer
    // would not be counted. For writer 3 the search text is =dword:00000003, and it must occur 20
    // * 1000 = 20000 times.
    Result e = Run("reg export 'HKLM\\Software\\W" + std::to_string(w) + "'");
    ASSERT_EQ(e.exit_code, 0) << e.err;
    size_t values = 0;
    for (size_t at = 0;
         (at = e.out.find("=dword:0000000" + std::to_string(w), at)) != std::string::npos; ++at)
      ++values;
    EXPECT_EQ(values, static_cast<size_t>(kKeys * kValues)) << "writer " << w;
  }
}

// Random bytes as registry.db: every command that uses the registry says it
// is damaged and fails; init makes the machine afresh.
TEST_F(MachineTool, ADamagedRegistryIsReportedByEveryCommand) {
  ASSERT_EQ(Run("init").exit_code, 0);
  const std::string snap = Quote((dir_ / "before.snap").string());
  // Taken while the registry is still whole, so that the diff below fails because of the registry
  // and not because of its snapshot.
  ASSERT_EQ(Run("snapshot " + snap).exit_code, 0);
  // The -wal and -shm files are SQLite's companions to a database. They go too, so that nothing of
  // the old contents remains beside the junk. Removing a file that does not exist is no error.
  for (const char* name : {"registry.db", "registry.db-wal", "registry.db-shm"})
    fs::remove(machine_ / name);
  std::string junk(65536, '\0');
  std::uint32_t x = 777;
  // A fixed start value and unsigned arithmetic that wraps give the same bytes on every run, so a
  // failure can be repeated. The top byte of each step is used.
  for (char& c : junk) c = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  std::ofstream(machine_ / "registry.db", std::ios::binary) << junk;
  const std::string reg = File("x.reg", "REGEDIT4\n[HKEY_CURRENT_USER\\x]\n");
  for (const std::string& args :
       {std::string("reg export"), "reg import " + reg, "snapshot " + snap, "diff " + snap,
        std::string("programs"), std::string("uninstall x"), std::string("boot"),
        std::string("run x.exe")}) {
    Result r = Run(args);
    // For diff, 1 is also the code for changes found, so only the message below proves that it
    // stopped at the registry.
    EXPECT_EQ(r.exit_code, 1) << args;
    EXPECT_NE(r.err.find("kovo-machine: the registry of the machine is damaged (error 1009): " +
                         (machine_ / "registry.db").string()),
              std::string::npos)
        << args << ": " << r.err;
  }
  // Translating a path does not need the registry, so this must still work on the damaged machine.
  EXPECT_EQ(Run("path C:\\").exit_code, 0);
  ASSERT_EQ(Run("init").exit_code, 0);
  EXPECT_EQ(Run("reg export").exit_code, 0);
}

TEST_F(MachineTool, BadArgumentsAndInputsAreNamed) {
  ASSERT_EQ(Run("init").exit_code, 0);
  const std::string fifo = (dir_ / "pipe.reg").string();
  // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody does
  // here. The tool has to look at the kind of file before it opens it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Files that cannot be read give 1 from reg import but 2 from diff, where 1 already means that
  // something changed.
  const struct {
    std::string args;
    int exit_code;
    std::string message;
  } cases[] = {
      {"reg", 2, "usage: kovo-machine reg"},
      {"reg frobnicate", 2, "usage: kovo-machine reg"},
      {"reg export A B", 2, "at most one KEY"},
      {"reg import", 2, "exactly one FILE"},
      {"reg export 'HKLM\\NoSuchKey'", 1, "cannot open key HKLM\\NoSuchKey: no such key"},
      {"reg import /nonexistent/x.reg", 1, "cannot read /nonexistent/x.reg: no such file"},
      // Files that would block or never end are refused at once, by name.
      {"reg import " + Quote(fifo), 1,
       "cannot read " + fifo + ": it is no regular file (a FIFO or a device)"},
      {"reg import /dev/zero", 1, "cannot read /dev/zero: it is no regular file"},
      {"reg import - </dev/zero", 1, "cannot read standard input: it is a device"},
      {"reg import " + Quote(dir_.string()), 1,
       "cannot read " + dir_.string() + ": it is a folder"},
      {"diff /dev/zero", 2, "cannot read /dev/zero"},
      {"diff " + Quote(fifo), 2, "cannot read " + fifo},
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

namespace {

TEST_F(MachineTool, GroupsListsProgramManagerOnTheOldShell) {
  ASSERT_EQ(Run("init --windows nt351").exit_code, 0);
  Result r = Run("groups");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Only the text before the first "Accessories" is compared. If that name were missing, find
  // would return npos, substr would take the whole output, and a longer listing would fail the
  // comparison.
  EXPECT_EQ(r.out.substr(0, r.out.find("Accessories")),
            "Startup (personal)\n"
            "Main (common)\n"
            "  File Manager = C:\\WINNT35\\system32\\winfile.exe\n"
            "  Control Panel = C:\\WINNT35\\system32\\control.exe\n"
            "  Print Manager = C:\\WINNT35\\system32\\printman.exe\n"
            "  Command Prompt = C:\\WINNT35\\system32\\cmd.exe\n");
  r = Run("groups accessories");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The line ends in \r\n and is cut before the \n, which is why the \r belongs to the expected
  // text. The group is found although its name was given in lower case.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "\"Accessories\",Group2,2,1\r");
  EXPECT_EQ(Run("groups Nowhere").exit_code, 1);

  // Runs init over the same folder, so the machine that had Program Manager a moment ago must now
  // refuse the command.
  ASSERT_EQ(Run("init --windows nt4").exit_code, 0);
  r = Run("groups");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("not Program Manager"), std::string::npos) << r.err;
}

}  // namespace

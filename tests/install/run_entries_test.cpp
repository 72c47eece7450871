// Run entries started by the engine itself: which run in which mode, what is
// skipped, and a program that cannot start reported without stopping the rest.
#include "install/run_entries.h"

#include <gtest/gtest.h>

#include "install_fixture.h"

namespace setup::test {
namespace {

class RunEntries : public InstallFixture {
 protected:
  TRunEntryRec& AddRun(const std::string& file, const std::string& params,
                       std::initializer_list<TSetupRunOption> options) {
    auto& e = Add<TRunEntryRec>(seRun);
    e.Filename = file;
    e.Parameters = params;
    e.WorkingDir = "{app}";
    for (auto o : options) e.Options.Include(o);
    return e;
  }
  std::vector<std::string> Ran() {
    std::vector<std::string> lines;
    std::istringstream in(Read("C:\\App\\ran.txt"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // A program of the machine that notes its arguments in its working folder.
  void InstallProgram() { Write("C:\\App\\prog.exe", "#!/bin/sh\necho \"$*\" >> ran.txt\n"); }
};

TEST_F(RunEntries, EachModeRunsItsOwnEntries) {
  AddRun("{app}\\prog.exe", "always", {});
  AddRun("{app}\\prog.exe", "not-silent", {roSkipIfSilent});
  AddRun("{app}\\prog.exe", "silent", {roSkipIfNotSilent});
  AddRun("{app}\\prog.exe", "post", {roPostInstall});
  WriteAndLoad();
  InstallProgram();
  for (const TSetupInstallMode mode : {imNormal, imSilent, imVerySilent}) {
    SCOPED_TRACE(static_cast<int>(mode));
    fs::remove(Host("C:\\App\\ran.txt"));
    SetupHeader.InstallMode = mode;
    std::vector<std::string> statuses;
    int pumps = 0;
    RunCopyStepEntries([&](const std::string& s) { statuses.push_back(s); }, [&] { ++pumps; });
    RunPostInstallEntries({3}, {});
    EXPECT_EQ(Ran(), (std::vector<std::string>{"always", mode == imNormal ? "not-silent" : "silent",
                                               "post"}));
    EXPECT_EQ(statuses.size(), 2u);
    EXPECT_GT(pumps, 0);  // the wait for each program pumped events
  }
  // Only post-install entries run after the Finished page, and none while a
  // restart is needed.
  fs::remove(Host("C:\\App\\ran.txt"));
  RunPostInstallEntries({0}, {});
  NeedsRestart = true;
  RunPostInstallEntries({3}, {});
  EXPECT_FALSE(Exists("C:\\App\\ran.txt"));
}

TEST_F(RunEntries, AProgramThatCannotStartIsReportedAndTheNextFollows) {
  AddRun("{app}\\missing.exe", "", {});
  AddRun("{app}\\missing.exe", "", {roSkipIfDoesntExist});
  AddRun("{app}\\missing.doc", "", {roShellExec, roSkipIfDoesntExist});
  AddRun("{app}\\prog.exe", "after", {});
  WriteAndLoad();
  InstallProgram();
  RunCopyStepEntries({}, {});
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.find("C:\\App\\missing.exe"), std::string::npos) << boxes_[0].text;
  EXPECT_NE(boxes_[0].text.find("CreateProcess"), std::string::npos) << boxes_[0].text;
  EXPECT_EQ(Ran(), std::vector<std::string>{"after"});
}

}  // namespace
}  // namespace setup::test

// The insert-disk dialog and the folder browsers: on screen, driven by QTest,
// and unattended.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/msgbox.h"
#include "platform/paths.h"
#include "startup/messages.h"
#include "startup/setup_records.h"
#include "startup/version_checks.h"
#include "temp_machine.h"
#include "vcl_test_app.h"
#include "wizard/new_disk.h"
#include "wizard/sel_dir.h"

namespace {

using namespace setup;

// Options for a simulated machine that differs from the default in its Windows version alone.
platform::MachineOptions Windows(const char* version) {
  platform::MachineOptions o;
  o.windows = version;
  return o;
}

// Sets up a temporary machine with its own C: drive, the message texts the dialogs use, one folder
// that holds the disk file and one that does not. Dialogs stay off until a test calls
// SetSetupDialogsOffscreen, so a test that leaves it out sees the unattended behaviour.
class DialogsTest : public ::testing::Test {
 protected:
  explicit DialogsTest(const char* windows = "nt4") : machine_(Windows(windows)) {
    // machine_ is built before this body runs, so the version read here is that of the temporary
    // machine. The dialogs later choose between the old and the new shell by it.
    GetWindowsVersion();
    SetupHeader = TSetupHeaderRec{};
    SetupFonts = TSetupFontRec{};
    // The messages are global; emptying them first keeps texts of earlier tests from leaking in.
    SetupMessages.fill("");
    SetupMessages[msgChangeDiskTitle] = "Next Disk Needed";
    SetupMessages[msgPathLabel] = "&Path:";
    SetupMessages[msgButtonBrowse] = "B&rowse...";
    SetupMessages[msgButtonOK] = "OK";
    SetupMessages[msgButtonCancel] = "Cancel";
    SetupMessages[msgDirectoryNew] = "folder";
    SetupMessages[msgDirectoryOld] = "directory";
    // %1 becomes the disk number and %2 the word for a folder, which depends on the Windows
    // version.
    SetupMessages[msgSelectDiskLabel] =
        "Please insert disk %1.\r\n\r\nIf the files of this disk are in a %2 other than the one "
        "below, type its path or click Browse.";
    SetupMessages[msgFileNotInDir] =
        "The file \"%1\" is not in \"%2\". Insert the right disk or pick another %3.";
    SetupMessages[msgExitSetupMessage] = "Setup is not complete. Exit Setup?";
    SetupMessages[msgExitSetupTitle] = "Exit Setup";
    SetupMessages[msgSelectDirectory] = "Pick a Folder";
    SetupMessages[msgSelectDirectoryLabel] = "Where are the files?";
    Mkdir("C:\\Disk2");
    std::ofstream(*platform::HostPath("C:\\Disk2\\setup-2.bin")) << "slice";
    Mkdir("C:\\Empty");
    qunsetenv("KOVO_DISKS");
  }
  // Puts back the switch, the variables and the answer list, which belong to the process and would
  // otherwise carry over into the next test.
  ~DialogsTest() override {
    SetSetupDialogsOffscreen(false);
    qunsetenv("KOVO_DISKS");
    qputenv("KOVO_MSGBOX", "default");
    platform::ResetMessageBoxAnswers();
  }
  static void Mkdir(const char* windows_path) {
    std::filesystem::create_directories(*platform::HostPath(windows_path));
  }
  // Answers the next message boxes of this process from a list.
  static void AnswerBoxes(const char* answers) {
    qputenv("KOVO_MSGBOX", answers);
    // Without the reset, answers could still come from the list and position of an earlier
    // setting.
    platform::ResetMessageBoxAnswers();
  }
  kovo_test::TempMachine machine_;
};

// Runs `step` on each modal dialog of type T as it shows, until it returns
// false (the dialog is then expected to close).
template <class T>
void WhileShown(std::function<bool(T&)> step) {
  // Polls instead of waiting for a signal, because the dialog is created inside the blocking call
  // under test. Start it before that call. The application owns the timer, in case the dialog
  // never shows.
  auto* timer = new QTimer(qApp);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, [timer, step] {
    // The cast also accepts types derived from T, so asking for vcl::TForm catches every kind of
    // form.
    T* dialog = dynamic_cast<T*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    if (!step(*dialog)) timer->deleteLater();
  });
  timer->start();
}

// Types a path into the disk dialog, presses OK and returns the folder that SelectDisk gives back.
// The marker for a cancel contains characters that no Windows path may hold, so it cannot be
// mistaken for a result. `shown` counts how often the step ran, and 1 means that the path was
// accepted at the first try.
std::string SelectDiskWith(const std::string& typed, int& shown) {
  shown = 0;
  WhileShown<TNewDiskForm>([&, typed](TNewDiskForm& f) {
    ++shown;
    f.PathEdit->SetText(typed);
    f.OKButton->Click();
    return false;
  });
  std::string path = "C:\\";
  return SelectDisk(2, "setup-2.bin", path) ? path : "<cancelled>";
}

TEST_F(DialogsTest, DiskDialogGivesTheFolderWithABackslash) {
  SetSetupDialogsOffscreen(true);
  int shown = 0;
  // One backslash is added if missing, outer spaces go, ".." is resolved, and the letter case
  // stays as typed.
  const std::pair<const char*, const char*> cases[] = {
      {"C:\\Disk2", "C:\\Disk2\\"},
      {"C:\\Disk2\\", "C:\\Disk2\\"},
      {"  C:\\disk2  ", "C:\\disk2\\"},
      {"C:\\Empty\\..\\Disk2", "C:\\Disk2\\"},
  };
  for (const auto& [typed, expected] : cases) {
    EXPECT_EQ(SelectDiskWith(typed, shown), expected) << typed;
    EXPECT_EQ(shown, 1);
  }
  // A relative path is taken from the current directory.
  ASSERT_TRUE(platform::SetCurrentDirectoryA("C:\\"));
  EXPECT_EQ(SelectDiskWith("Disk2", shown), "C:\\Disk2\\");
}

TEST_F(DialogsTest, DiskDialogShowsThePromptAndStaysOpenWithoutTheFile) {
  SetSetupDialogsOffscreen(true);
  AnswerBoxes("ok,no,yes");  // file missing; exit? no; exit? yes
  std::vector<std::string> seen;
  WhileShown<TNewDiskForm>([&](TNewDiskForm& f) {
    // The size of `seen` serves as the state: 0 on the first call, 3 after the refused OK, 4 after
    // Esc was answered with No, and 5 once Cancel was answered with Yes. Each later step can run
    // only if the dialog survived the one before.
    if (seen.empty()) {
      seen.push_back(f.Caption());
      seen.push_back(f.SelectDiskLabel->Caption());
      seen.push_back(f.PathEdit->Text());
      const QImage picture = kovo_test::Grab(f);
      picture.save(
          QString::fromStdString((kovo_test::SnapshotDir() / "new_disk_form.png").string()));
      // The form has a fixed size, so a changed layout shows here before anyone compares the
      // snapshots.
      EXPECT_EQ(picture.size(), QSize(377, 169));
      f.PathEdit->SetText("C:\\Empty");
      f.OKButton->Click();  // refused: the file is not there
      return true;
    }
    if (seen.size() == 3) {
      seen.push_back("still open");
      QTest::keyClick(&f, Qt::Key_Escape);  // Exit Setup? No
      return true;
    }
    if (seen.size() == 4) {
      seen.push_back("still open after No");
      f.CancelButton->Click();  // Exit Setup? Yes
    }
    return false;
  });
  std::string path = "C:\\Somewhere";
  EXPECT_FALSE(SelectDisk(3, "setup-3.bin", path));
  // A cancelled dialog must leave the caller's path alone, even though another one was typed.
  EXPECT_EQ(path, "C:\\Somewhere");
  // Fatal, because the checks below index into the vector.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], "Next Disk Needed");
  EXPECT_EQ(seen[1],
            "Please insert disk 3.\r\n\r\nIf the files of this disk are in a folder other than the "
            "one below, type its path or click Browse.");
  EXPECT_EQ(seen[2], "C:\\Somewhere");
}

TEST_F(DialogsTest, WithKovoDisksTheUnattendedPromptAnswers) {
  SetSetupDialogsOffscreen(true);  // it could be shown, but KOVO_DISKS answers
  // The folders are tried for the file: C:\Empty lacks it, so C:\Disk2 is the answer.
  qputenv("KOVO_DISKS", "C:\\Empty;C:\\Disk2");
  std::string path = "C:\\";
  testing::internal::CaptureStderr();
  EXPECT_TRUE(SelectDisk(2, "setup-2.bin", path));
  EXPECT_EQ(path, "C:\\Disk2\\");
  EXPECT_FALSE(SelectDisk(4, "setup-4.bin", path));  // in none of them: cancelled, never a loop
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("SelectDisk 2 setup-2.bin -> C:\\Disk2\\"), std::string::npos) << said;
  EXPECT_NE(said.find("SelectDisk 4 setup-4.bin -> cancel"), std::string::npos) << said;
}

TEST_F(DialogsTest, NobodyToAnswerMeansCancel) {
  // The path already names the folder that holds the file, yet without anyone to confirm it the
  // result is a cancel.
  std::string path = "C:\\Disk2";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(SelectDisk(2, "setup-2.bin", path));  // no KOVO_DISKS, offscreen
  std::string dir = "C:\\";
  EXPECT_FALSE(BrowseForFolder("Where?", dir, nullptr));
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("BrowseForFolder [Where?] -> Cancel"), std::string::npos) << said;
}

TEST_F(DialogsTest, NewShellBrowsesWithItsOwnFolderDialog) {
  SetSetupDialogsOffscreen(true);
  Mkdir("C:\\Disk2\\Inner");
  bool sel_dir_shown = false, browsed = false;
  // One step serves both dialogs, which take turns as the active one. The disk dialog presses
  // Browse, the browser picks a folder and closes, and the disk dialog then gets its final path.
  // `browsed` separates the ticks before the browser ran from those after it.
  WhileShown<vcl::TForm>([&](vcl::TForm& f) {
    if (auto* browse = dynamic_cast<TBrowseFolderForm*>(&f)) {
      if (browsed) return true;  // closing
      browsed = true;
      EXPECT_EQ(browse->PromptLabel->Caption(), "Where are the files?");
      EXPECT_TRUE(browse->SelectedPath().empty());  // nothing is preselected
      EXPECT_FALSE(browse->OKButton->isEnabled());
      EXPECT_FALSE(browse->SelectPath("C:\\No Such Folder"));
      EXPECT_TRUE(browse->SelectPath("c:\\disk2\\inner"));
      // The path comes back with the letter case of the folders on disk, not as it was passed in.
      EXPECT_EQ(browse->SelectedPath(), "C:\\Disk2\\Inner");
      kovo_test::Grab(*browse).save(
          QString::fromStdString((kovo_test::SnapshotDir() / "browse_folder_form.png").string()));
      browse->OKButton->Click();
      return true;
    }
    if (dynamic_cast<TSelDirForm*>(&f)) sel_dir_shown = true;
    if (auto* disk = dynamic_cast<TNewDiskForm*>(&f)) {
      // The browser may be gone before its choice reaches the edit, so wait for the text to
      // change.
      if (browsed && disk->PathEdit->Text() != "C:\\Disk2\\Inner") return true;
      if (browsed) {
        // The folder just picked does not hold the disk file, so OK would be refused there.
        disk->PathEdit->SetText("C:\\Disk2");
        disk->OKButton->Click();
        return false;
      }
      // Pressed from the event loop: the browser's own loop must not run
      // inside this timer's call.
      if (!disk->property("browsing").toBool())
        QTimer::singleShot(0, disk, [disk] { disk->BrowseButton->Click(); });
      // Ticks go on while the click is still queued; the property keeps them from queuing a second
      // one, which would open another browser.
      disk->setProperty("browsing", true);
    }
    return true;
  });
  std::string path = "C:\\";
  EXPECT_TRUE(SelectDisk(2, "setup-2.bin", path));
  EXPECT_FALSE(sel_dir_shown);
}

// Runs the same setup on a machine before Windows 4, where the program's own directory form takes
// the place of the folder browser and the texts say "directory".
class OldShellDialogsTest : public DialogsTest {
 protected:
  OldShellDialogsTest() : DialogsTest("nt351") {}
};

TEST_F(OldShellDialogsTest, SelDirFormFollowsTheListAndTakesTheTypedText) {
  // Fatal, because on the newer shell the expected form would not appear and the timer would wait
  // for it in vain.
  ASSERT_FALSE(IsWin4OrLater);
  SetSetupDialogsOffscreen(true);
  Mkdir("C:\\Disk2\\Inner");
  std::vector<std::string> seen;
  WhileShown<TSelDirForm>([&](TSelDirForm& f) {
    seen.push_back(f.Caption());
    seen.push_back(f.SelectDirectoryLabel->Caption());
    seen.push_back(f.DirEdit->Text());
    // Moving the list must carry over into the edit, which the next line records.
    f.DirList->SetDirectory("C:\\Disk2\\Inner");
    seen.push_back(f.DirEdit->Text());
    const QImage picture = kovo_test::Grab(f);
    EXPECT_EQ(picture.size(), QSize(257, 233));
    picture.save(QString::fromStdString((kovo_test::SnapshotDir() / "sel_dir_form.png").string()));
    // No such folder exists on the machine; the form hands back the text of the edit as it is, not
    // the directory of the list.
    f.DirEdit->SetText("D:\\Not checked");
    f.OKButton->Click();
    return false;
  });
  std::string dir = "C:\\Disk2";
  EXPECT_TRUE(BrowseForFolder("Where?", dir, nullptr));
  EXPECT_EQ(dir, "D:\\Not checked");
  EXPECT_EQ(seen,
            (std::vector<std::string>{"Pick a Folder", "Where?", "C:\\Disk2", "C:\\Disk2\\Inner"}));
}

TEST_F(OldShellDialogsTest, DiskPromptSaysDirectoryAndCancelWithYesCloses) {
  SetSetupDialogsOffscreen(true);
  // Answers the question whether to exit Setup, which Cancel asks before the dialog closes.
  AnswerBoxes("yes");
  std::string label;
  WhileShown<TNewDiskForm>([&](TNewDiskForm& f) {
    label = f.SelectDiskLabel->Caption();
    f.CancelButton->Click();
    return false;
  });
  std::string path;
  EXPECT_FALSE(SelectDisk(2, "setup-2.bin", path));
  EXPECT_NE(label.find("in a directory other"), std::string::npos) << label;
}

}  // namespace

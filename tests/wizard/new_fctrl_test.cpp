/*
 * Checks path shortening, the label built on it, and the folder and drive lists that work
 * together. Widths are measured with the same default font that is passed to MinimizePathName, so
 * the expected cuts do not depend on fixed pixel counts. The folder tests run against a temporary
 * drive C with known folders. They open folders by call, double click and Enter, and compare the
 * listed items, their levels and the linked label.
 */
#include "wizard/new_fctrl.h"

#include <QFontMetrics>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "temp_machine.h"
#include "vcl_test_app.h"

namespace {

using namespace setup;

int Width(const std::string& s) {
  return QFontMetrics(vcl::ToQFont(vcl::TFont{})).horizontalAdvance(vcl::ToQString(s));
}

TEST(MinimizePathName, CutsLeadingFoldersThenTheDrive) {
  const std::string path = "C:\\Program Files\\My Company\\App\\setup.exe";
  const std::vector<std::string> steps = {
      path,
      "C:\\...\\My Company\\App\\setup.exe",
      "C:\\...\\App\\setup.exe",
      "C:\\...\\setup.exe",
      "...\\setup.exe",
  };
  // Each width is exactly that of the expected text, so that text must just fit while the step
  // before it is too wide.
  for (const std::string& expected : steps)
    EXPECT_EQ(MinimizePathName(path, vcl::TFont{}, Width(expected)), expected);
  // Nothing fits: the cut mark and the name stay.
  EXPECT_EQ(MinimizePathName(path, vcl::TFont{}, 1), "...\\setup.exe");
}

TEST(MinimizePathName, OtherShapesOfPath) {
  struct Case {
    const char* path;
    int width;
    const char* expected;
  } cases[] = {
      {"setup.exe", 1, "setup.exe"},  // a bare name is never cut
      {"C:\\setup.exe", Width("setup.exe"),
       "setup.exe"},  // a file in a root loses root, then drive
      {"\\\\server\\share\\dir\\f.txt", 1, "...\\f.txt"},
      {"dir\\sub\\f.txt", Width("...\\sub\\f.txt"), "...\\sub\\f.txt"},
      {"C:\\a\\b.txt", 10000, "C:\\a\\b.txt"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MinimizePathName(c.path, vcl::TFont{}, c.width), c.expected) << c.path;
}

TEST(NewPathLabel, ShowsThePathShortenedToItsWidth) {
  TNewPathLabel label(nullptr);
  // Two spare pixels are too few for the next longer form, which needs room for another folder
  // name.
  label.resize(Width("C:\\...\\setup.exe") + 2, 16);
  label.SetCaption("C:\\Program Files\\My Company\\App\\setup.exe");
  EXPECT_EQ(label.DisplayText(), "C:\\...\\setup.exe");
  EXPECT_EQ(label.Caption(), "C:\\Program Files\\My Company\\App\\setup.exe");
}

class FolderControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto c = machine.drive_c();
    for (const char* d : {"Apps/Zeta", "Apps/alpha", "Apps/Beta/Deep", "Data"})
      std::filesystem::create_directories(c / d);
    // A plain file, which the folder list must leave out.
    std::ofstream(c / "Apps" / "file.txt") << "not a folder";
  }
  kovo_test::TempMachine machine;
};

TEST_F(FolderControlsTest, DirectoryListShowsPathAndSortedSubfolders) {
  TNewDirectoryListBox list(nullptr);
  int changes = 0;
  list.OnChange = [&] { ++changes; };
  list.SetDirectory("C:\\Apps\\");
  EXPECT_EQ(list.Directory(), "C:\\Apps");
  // The root, the open folder and its three subfolders.
  ASSERT_EQ(list.Count(), 5);
  // Sorting ignores case: by byte value, alpha would come after Zeta.
  const std::vector<std::pair<std::string, int>> expected = {
      {"C:\\", 0}, {"Apps", 1}, {"alpha", 2}, {"Beta", 2}, {"Zeta", 2}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(list.Item(i), expected[static_cast<std::size_t>(i)].first);
    EXPECT_EQ(list.ItemLevel(i), expected[static_cast<std::size_t>(i)].second);
  }
  // The open folder itself is selected, not its first subfolder.
  EXPECT_EQ(list.ItemIndex(), 1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(list.ItemPath(0), "C:\\");
  EXPECT_EQ(list.ItemPath(3), "C:\\Apps\\Beta");
}

TEST_F(FolderControlsTest, OpeningItemsByDoubleClickAndEnter) {
  TNewDirectoryListBox list(nullptr);
  vcl::TLabel dir_label(nullptr);
  dir_label.SetAutoSize(false);
  dir_label.resize(400, 16);
  list.SetDirLabel(&dir_label);
  list.SetBounds(0, 0, 200, 150);
  list.SetDirectory("C:\\Apps");
  list.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));

  // The rows are the root, Apps, alpha, Beta and Zeta, so index 3 is Beta.
  const vcl::TRect beta = list.ItemRect(3);
  QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, QPoint(beta.Left + 40, beta.Top + 4));
  EXPECT_EQ(list.Directory(), "C:\\Apps\\Beta");
  EXPECT_EQ(dir_label.Caption(), "C:\\Apps\\Beta");
  EXPECT_EQ(list.Item(list.Count() - 1), "Deep");

  list.SetFocus();
  list.SetItemIndex(0);
  QTest::keyClick(&list, Qt::Key_Return);
  EXPECT_EQ(list.Directory(), "C:\\");
  // Looked up by name, since the root may hold other folders too.
  EXPECT_NE(list.IndexOf("Apps"), -1);
  EXPECT_NE(list.IndexOf("Data"), -1);
}

TEST_F(FolderControlsTest, DriveBoxListsDrivesAndDrivesTheList) {
  TNewDriveComboBox drives(nullptr);
  ASSERT_FALSE(drives.Letters().empty());
  EXPECT_EQ(drives.Letters().front(), 'C');
  EXPECT_EQ(drives.Item(0).substr(0, 3), "c: ");
  drives.SetTextCase(tcUpperCase);
  EXPECT_EQ(drives.Item(0).substr(0, 3), "C: ");

  TNewDirectoryListBox list(nullptr);
  // A folder below the root, so that an unwanted jump to the root would show.
  list.SetDirectory("C:\\Apps\\Zeta");
  drives.SetDirList(&list);
  EXPECT_EQ(drives.Drive(), 'C');
  drives.SetDrive('C');  // the same drive: nothing moves
  EXPECT_EQ(list.Directory(), "C:\\Apps\\Zeta");
}

}  // namespace

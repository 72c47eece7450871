/*
 * Checks the check list box: per-item state, mouse and keyboard input, and drawing. The fixture
 * shows a list of three items at the origin and counts OnClickCheck calls. State set by code
 * leaves the count alone, while a toggle by the user raises it by one, which lets the tests tell
 * the two apart. The drawing tests grab the viewport and look for exact colours inside rectangles
 * that the list itself reports, with the selection removed first so that highlight colours do not
 * interfere.
 */
#include "wizard/new_check_list_box.h"

#include <QTest>

#include "vcl_test_app.h"

namespace {

using setup::TNewCheckListBox;
using namespace vcl;

class CheckListBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    list = std::make_unique<TNewCheckListBox>(nullptr);
    list->SetBounds(0, 0, 200, 120);
    for (const char* name : {"Program files", "Help files", "Samples"}) list->AddItem(name);
    list->OnClickCheck = [this] { ++clicks; };
    list->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list.get()));
  }
  // A point of item `index` at `x` pixels from its left.
  QPoint At(int index, int x) const {
    const TRect r = list->ItemRect(index);
    return {r.Left + x, r.Top + r.Height() / 2};
  }
  // Three pixels past the offset is just inside the check box, while 60 pixels is well into the
  // text.
  QPoint OnCheck(int index) const { return At(index, list->Offset() + 3); }
  QPoint OnText(int index) const { return At(index, 60); }
  void Click(QPoint p) { QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, p); }

  std::unique_ptr<TNewCheckListBox> list;
  int clicks = 0;
};

TEST_F(CheckListBoxTest, OutOfRangeIndexesGiveDefaultsAndSettersDoNothing) {
  EXPECT_FALSE(list->Checked(-1));
  // The valid indexes are 0 to 2, so 3 is the first one past the end.
  EXPECT_TRUE(list->ItemEnabled(3));
  EXPECT_EQ(list->ItemObject(99), nullptr);
  EXPECT_EQ(list->State(-5), cbUnchecked);
  list->SetChecked(-1, true);
  list->SetItemEnabled(3, false);
  list->SetItemSubItem(7, "x");
  // The rejected setters did not create state for items that do not exist.
  EXPECT_EQ(list->ItemStateCount(), 0u);
}

TEST_F(CheckListBoxTest, StateObjectsAreMadeOnDemandAndOutliveTheirItems) {
  int data = 0;
  list->SetItemObject(1, &data);
  EXPECT_EQ(list->ItemStateCount(), 1u);
  EXPECT_EQ(list->ItemObject(1), &data);
  EXPECT_TRUE(list->ItemEnabled(0));  // reading does not make one
  EXPECT_EQ(list->ItemStateCount(), 1u);
  list->DeleteItem(1);
  // Deleting the item leaves its state object counted, but the item now at index 1 does not
  // inherit its pointer.
  EXPECT_EQ(list->ItemStateCount(), 1u);
  EXPECT_EQ(list->ItemObject(1), nullptr);  // "Samples" moved up, with no state yet
}

TEST_F(CheckListBoxTest, GrayedCountsAsCheckedAndCodeNeverFiresTheEvent) {
  list->SetState(0, cbGrayed);
  EXPECT_TRUE(list->Checked(0));
  list->SetChecked(1, true);
  EXPECT_EQ(list->State(1), cbChecked);
  list->SetChecked(1, false);
  EXPECT_EQ(list->State(1), cbUnchecked);
  EXPECT_EQ(clicks, 0);
}

TEST_F(CheckListBoxTest, ClicksOnTheBoxCycleTheState) {
  // With grays allowed the cycle is unchecked, grayed, checked, unchecked. Without them a grayed
  // item goes to checked and then toggles as usual.
  struct Case {
    bool allow_grayed;
    TCheckBoxState from, to;
  } cases[] = {
      {false, cbUnchecked, cbChecked}, {false, cbChecked, cbUnchecked},
      {false, cbGrayed, cbChecked},    {true, cbUnchecked, cbGrayed},
      {true, cbGrayed, cbChecked},     {true, cbChecked, cbUnchecked},
  };
  for (const auto& c : cases) {
    list->AllowGrayed = c.allow_grayed;
    list->SetState(0, c.from);
    // Compared with the count after the click, so each case must add exactly one event.
    const int before = clicks;
    Click(OnCheck(0));
    EXPECT_EQ(list->State(0), c.to) << c.allow_grayed << " from " << c.from;
    EXPECT_EQ(clicks, before + 1);
  }
}

TEST_F(CheckListBoxTest, TextClickSelectsAndDoubleClickToggles) {
  Click(OnText(1));
  EXPECT_EQ(list->ItemIndex(), 1);
  EXPECT_EQ(list->State(1), cbUnchecked);
  EXPECT_EQ(clicks, 0);
  // The two presses of a double click toggle once, not twice, so the item ends checked and the
  // count is 1.
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, OnText(2));
  EXPECT_EQ(list->ItemIndex(), 2);
  EXPECT_EQ(list->State(2), cbChecked);
  EXPECT_EQ(clicks, 1);
  // The right button toggles only over the box column.
  QTest::mouseClick(list->viewport(), Qt::RightButton, {}, OnCheck(0));
  EXPECT_EQ(list->State(0), cbChecked);
}

TEST_F(CheckListBoxTest, SpaceTogglesTheSelectedItem) {
  list->SetFocus();
  list->SetItemIndex(1);
  QTest::keyClick(list.get(), Qt::Key_Space);
  EXPECT_EQ(list->State(1), cbChecked);
  EXPECT_EQ(clicks, 1);
}

TEST_F(CheckListBoxTest, DisabledItemsAndControlIgnoreTheUser) {
  list->SetItemEnabled(0, false);
  Click(OnCheck(0));
  list->SetFocus();
  list->SetItemIndex(0);
  QTest::keyClick(list.get(), Qt::Key_Space);
  EXPECT_EQ(list->State(0), cbUnchecked);

  list->SetEnabled(false);
  // Item 1 is itself enabled, so only the disabled control can stop this click.
  Click(OnCheck(1));
  EXPECT_EQ(list->State(1), cbUnchecked);
  EXPECT_EQ(clicks, 0);
}

// Darkest pixel colours of a rectangle of the grabbed list.
bool HasColor(const QImage& img, const TRect& r, int color) {
  // Right and Bottom are exclusive here. Colours must match exactly, so blended pixels at glyph
  // edges do not count.
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x)
      if (kovo_test::PixelColor(img, x, y) == color) return true;
  return false;
}

TEST_F(CheckListBoxTest, DisabledItemDrawsInactiveGlyphAndGrayTextUnlessSelected) {
  list->SetChecked(0, true);
  list->SetChecked(1, true);
  list->SetItemEnabled(1, false);
  list->SetItemIndex(-1);
  const QImage img = kovo_test::Grab(*list->viewport());
  const TRect box0 = list->CheckRect(0), box1 = list->CheckRect(1);
  // Active glyph: white inside, black mark; inactive: face inside, gray mark.
  EXPECT_EQ(kovo_test::PixelColor(img, box0.Left + 3, box0.Top + 3), 0xFFFFFF);
  EXPECT_EQ(kovo_test::PixelColor(img, box1.Left + 3, box1.Top + 3), 0xC0C0C0);
  // Shrunk by 3 pixels on each side to keep the border of the box out of the search for the mark.
  EXPECT_TRUE(HasColor(img, box0.Inflated(-3, -3), 0x000000));
  EXPECT_FALSE(HasColor(img, box1.Inflated(-3, -3), 0x000000));
  // Starts 8 pixels past the box, so that the glyph is not taken for text.
  const TRect text0{box0.Right + 8, list->ItemRect(0).Top, 150, list->ItemRect(0).Bottom};
  const TRect text1{box1.Right + 8, list->ItemRect(1).Top, 150, list->ItemRect(1).Bottom};
  EXPECT_TRUE(HasColor(img, text0, 0x000000));
  EXPECT_FALSE(HasColor(img, text1, 0x000000));
  EXPECT_TRUE(HasColor(img, text1, 0x808080));

  list->SetItemIndex(1);
  const QImage selected = kovo_test::Grab(*list->viewport());
  EXPECT_TRUE(HasColor(selected, text1, 0xFFFFFF));  // highlight text, not gray
  EXPECT_FALSE(HasColor(selected, text1, 0x808080));
}

TEST_F(CheckListBoxTest, SubItemIsRightAlignedAndCutsTheTextShort) {
  // Sixty wide letters cannot fit in a 200-pixel list, so the text has to be cut.
  list->SetItem(0, std::string(60, 'W'));
  list->SetItemSubItem(0, "12 KB");
  list->SetItemIndex(-1);
  const QImage img = kovo_test::Grab(*list->viewport());
  const TRect item = list->ItemRect(0);
  const int offset = list->Offset();
  // One flag per pixel column. It is indexed by x, which works because the item starts at x = 0
  // and its width therefore equals Right.
  std::vector<bool> inked(static_cast<std::size_t>(item.Width()), false);
  // Starts right of the box, so that its black mark sets no flag.
  for (int x = list->CheckRect(0).Right + offset; x < item.Right; ++x)
    for (int y = item.Top; y < item.Bottom; ++y)
      if (kovo_test::PixelColor(img, x, y) == 0x000000) inked[static_cast<std::size_t>(x)] = true;
  int rightmost = -1;
  for (int x = item.Right - 1; x >= 0 && rightmost < 0; --x)
    if (inked[static_cast<std::size_t>(x)]) rightmost = x;
  // The second text ends Offset pixels before the right edge (give or take a
  // glyph's side bearing) ...
  EXPECT_LE(rightmost, item.Right - offset);
  EXPECT_GE(rightmost, item.Right - offset - 3);
  // ... and a clear gap separates it from the shortened item text.
  const int sub_width =
      QFontMetrics(ToQFont(list->Font())).horizontalAdvance(QStringLiteral("12 KB"));
  const int sub_left = item.Right - offset - sub_width;
  int gap = 0;
  // Walks left from the second text over blank columns to the end of the shortened one. A gap of
  // 40 or more would mean that too much was cut.
  for (int x = sub_left - 1; x > 0 && !inked[static_cast<std::size_t>(x)]; --x) ++gap;
  EXPECT_GE(gap, offset);
  EXPECT_LT(gap, 40);  // the text runs up to the cut
}

TEST_F(CheckListBoxTest, ItemHeightFollowsTheFontButStaysAtLeastSixteen) {
  EXPECT_EQ(list->ItemHeight(), 16);
  TFont big;
  // A negative height is the character height without internal leading, so the full line is taller
  // than 24.
  big.Height = -24;
  list->SetFont(big);
  EXPECT_GT(list->ItemHeight(), 24);
}

}  // namespace

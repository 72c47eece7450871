/*
 * Checks that radio buttons exclude each other by group name and parent, and that a click checks a
 * button but does not uncheck it. The first test works through SetChecked and counts OnClick
 * calls; the second sends simulated mouse clicks to a shown page.
 */
#include "wizard/group_radio_button.h"

#include <QTest>

#include "vcl_test_app.h"

namespace {

using setup::TGroupRadioButton;

TEST(GroupRadioButton, CheckingExcludesOnlyTheSameGroupUnderTheSameParent) {
  QWidget page, other_page;
  auto make = [](QWidget* parent, const char* group, bool checked) {
    auto* b = new TGroupRadioButton(parent);
    b->SetGroup(group);
    b->SetChecked(checked);
    return b;
  };
  TGroupRadioButton* a1 = make(&page, "Sound", true);
  TGroupRadioButton* a2 = make(&page, "Sound", false);
  // Differs from the first group only in case, so it forms a group of its own.
  TGroupRadioButton* other_case = make(&page, "sound", true);
  TGroupRadioButton* elsewhere = make(&other_page, "Sound", true);
  EXPECT_TRUE(a1->Checked());
  int a2_clicks = 0;
  a2->OnClick = [&] { ++a2_clicks; };

  a2->SetChecked(true);
  EXPECT_FALSE(a1->Checked());
  EXPECT_TRUE(a2->Checked());
  EXPECT_TRUE(other_case->Checked());
  EXPECT_TRUE(elsewhere->Checked());
  EXPECT_EQ(a2_clicks, 1);
  // The tab stop moves with the check, so Tab reaches the group at its checked button.
  EXPECT_TRUE(a2->TabStop());
  EXPECT_FALSE(a1->TabStop());
  a2->SetChecked(true);  // no change, no event
  EXPECT_EQ(a2_clicks, 1);
}

TEST(GroupRadioButton, UserClickOnlyEverChecks) {
  QWidget page;
  page.resize(200, 60);
  auto* a = new TGroupRadioButton(&page);
  auto* b = new TGroupRadioButton(&page);
  a->SetBounds(0, 0, 150, 17);
  b->SetBounds(0, 20, 150, 17);
  a->SetCaption("First");
  b->SetCaption("Second");
  a->SetChecked(true);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));

  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, 8));
  EXPECT_TRUE(b->Checked());
  EXPECT_FALSE(a->Checked());
  // Qt's own checked flag must agree with Checked(), also after the second click, where a plain
  // toggle would clear it.
  EXPECT_TRUE(b->isChecked());
  EXPECT_FALSE(a->isChecked());
  QTest::mouseClick(b, Qt::LeftButton, {}, QPoint(6, 8));
  EXPECT_TRUE(b->Checked());
  EXPECT_TRUE(b->isChecked());
}

}  // namespace

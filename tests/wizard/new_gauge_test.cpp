#include "wizard/new_gauge.h"

#include "vcl_test_app.h"

namespace {

using setup::EInvalidOperation;
using setup::TNewGauge;

struct PercentCase {
  int min, max, progress;
  const char* text;
};

TEST(NewGauge, PercentTextAndFill) {
  const PercentCase cases[] = {
      {0, 100, 0, "0 %"},
      {0, 100, 50, "50 %"},
      {0, 100, 100, "100 %"},
      {0, 3, 1, "33 %"},
      {0, 3, 2, "67 %"},
      {10, 10, 10, "0 %"},
      {-50, 50, 0, "50 %"},
      // The range does not fit in 32 bits: the percentage cannot be computed.
      {-2147483647, 2147483647, 0, "?"},
  };
  for (const auto& c : cases) {
    TNewGauge g(nullptr);
    g.SetMaxValue(c.max);
    g.SetMinValue(c.min);
    g.SetProgress(c.progress);
    EXPECT_EQ(g.PercentText(), c.text) << c.min << ".." << c.max << " at " << c.progress;
  }
}

TEST(NewGauge, EqualBoundsShowZeroAndEmptyBar) {
  TNewGauge g(nullptr);
  g.SetMaxValue(0);
  EXPECT_EQ(g.MinValue(), g.MaxValue());
  EXPECT_EQ(g.PercentText(), "0 %");
  EXPECT_EQ(g.FilledWidth(100), 0);
  g.resize(60, 20);
  const QImage img = kovo_test::Grab(g);
  // Inner area all BackColor except where the text is drawn in ForeColor.
  for (int x = 2; x < 58; ++x) {
    const int c = kovo_test::PixelColor(img, x, 3);
    EXPECT_EQ(c, vcl::clWhite) << x;
  }
}

TEST(NewGauge, HalfwayFillsHalfAndInvertsTheText) {
  TNewGauge g(nullptr);
  g.resize(104, 21);
  g.SetProgress(50);
  EXPECT_EQ(g.FilledWidth(100), 50);
  const QImage img = kovo_test::Grab(g);
  ASSERT_EQ(img.width(), 104);
  // Sunken edge: shadow top-left outside, highlight bottom-right outside.
  EXPECT_EQ(kovo_test::PixelColor(img, 0, 0), 0x808080);
  EXPECT_EQ(kovo_test::PixelColor(img, 103, 20), 0xFFFFFF);
  EXPECT_EQ(kovo_test::PixelColor(img, 1, 1), 0x000000);
  // Top row of the inner area, clear of the text: 50 pixels navy, 50 white.
  for (int x = 2; x < 52; ++x) EXPECT_EQ(kovo_test::PixelColor(img, x, 2), vcl::clNavy) << x;
  for (int x = 52; x < 102; ++x) EXPECT_EQ(kovo_test::PixelColor(img, x, 2), vcl::clWhite) << x;
  // The text "50 %" straddles the edge: over the bar it is in BackColor, over
  // the rest in ForeColor.
  int white_on_bar = 0, navy_off_bar = 0;
  for (int y = 3; y < 19; ++y) {
    for (int x = 2; x < 52; ++x) white_on_bar += kovo_test::PixelColor(img, x, y) == vcl::clWhite;
    for (int x = 52; x < 102; ++x) navy_off_bar += kovo_test::PixelColor(img, x, y) == vcl::clNavy;
  }
  EXPECT_GT(white_on_bar, 5);
  EXPECT_GT(navy_off_bar, 5);

  g.SetShowText(false);
  const QImage plain = kovo_test::Grab(g);
  for (int y = 2; y < 19; ++y) {
    EXPECT_EQ(kovo_test::PixelColor(plain, 30, y), vcl::clNavy);
    EXPECT_EQ(kovo_test::PixelColor(plain, 80, y), vcl::clWhite);
  }
}

TEST(NewGauge, TooSmallDrawsOnlyTheEdge) {
  TNewGauge g(nullptr);
  g.resize(4, 10);
  g.SetProgress(100);
  const QImage img = kovo_test::Grab(g);
  for (int y = 2; y < 8; ++y) EXPECT_NE(kovo_test::PixelColor(img, 2, y), vcl::clNavy);
}

TEST(NewGauge, BoundRulesAndTheirErrors) {
  TNewGauge g(nullptr);
  g.SetProgress(40);
  try {
    g.SetMinValue(101);
    FAIL() << "no error";
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Value must be between -2147483647 and 99");
  }
  EXPECT_EQ(g.MinValue(), 0);
  EXPECT_EQ(g.Progress(), 40);
  try {
    g.SetMaxValue(-1);
    FAIL() << "no error";
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Value must be between 1 and 2147483647");
  }
  EXPECT_EQ(g.MaxValue(), 100);

  // New bounds pull Progress along; Progress itself is clamped.
  g.SetMinValue(60);
  EXPECT_EQ(g.Progress(), 60);
  g.SetMaxValue(70);
  g.SetProgress(1000);
  EXPECT_EQ(g.Progress(), 70);
  g.SetMaxValue(65);
  EXPECT_EQ(g.Progress(), 65);
  g.SetProgress(-5);
  EXPECT_EQ(g.Progress(), 60);
  g.SetMinValue(65);  // equal bounds are allowed
  EXPECT_EQ(g.Progress(), 65);
}

}  // namespace

/*
 * Checks that the label sizes itself to its caption only while auto-size is on, and that its text
 * is painted as an embossed pair of colours, by counting pixels of a grabbed picture.
 */
#include "wizard/beveled_label.h"

#include "vcl_test_app.h"

namespace {

using setup::TBeveledLabel;

TEST(BeveledLabel, AutoSizeFitsTheCaptionPlusBordersAndKeepsItsPlace) {
  QWidget parent;
  TBeveledLabel label(&parent);
  label.SetBounds(10, 307, 5, 5);
  label.SetCaption(" Kovo Setup");
  EXPECT_EQ(label.Left(), 10);
  EXPECT_EQ(label.Top(), 307);
  // The 4 extra pixels are the borders of both sides together.
  EXPECT_EQ(label.Width(), vcl::TextWidthOf(label.Font(), " Kovo Setup") + 4);
  EXPECT_EQ(label.Height(), QFontMetrics(vcl::ToQFont(label.Font())).height() + 4);

  // From here the bounds set by hand must survive a longer caption.
  label.SetAutoSize(false);
  label.SetBounds(10, 307, 30, 10);
  label.SetCaption("A much longer caption");
  EXPECT_EQ(label.Width(), 30);
}

TEST(BeveledLabel, TextIsEmbossedInShadowAndHighlight) {
  TBeveledLabel label(nullptr);
  label.SetCaption("Setup");
  const QImage img = kovo_test::Grab(label);
  int shadow = 0, highlight = 0, black = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const int c = kovo_test::PixelColor(img, x, y);
      // Each comparison adds 1 when it holds.
      shadow += c == 0x808080;
      highlight += c == 0xFFFFFF;
      black += c == 0x000000;
    }
  EXPECT_GT(shadow, 10);
  EXPECT_GT(highlight, 3);
  // No black means that no plain copy of the text is painted.
  EXPECT_EQ(black, 0);
}

}  // namespace

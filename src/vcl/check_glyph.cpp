/*
 * Paints the glyph as two nested one-pixel rings around a 9 x 9 inside, then stamps the mark from
 * kMark pixel by pixel.
 */
#include "vcl/check_glyph.h"

#include "vcl/colors.h"

namespace vcl {

namespace {

// The mark inside the glyph, from (3, 3).
// clang-format off
constexpr const char* kMark[7] = {
    "......#",
    ".....##",
    "#...###",
    "##.###.",
    "#####..",
    ".###...",
    "..#....",
};
// clang-format on

}  // namespace

void DrawCheckGlyph(QPainter& p, int x, int y, TGlyphCheck state, bool inactive) {
  auto px = [&p, x, y](int dx, int dy, int w, int h, TColor c) {
    p.fillRect(QRect(x + dx, y + dy, w, h), ToQColor(c));
  };
  px(0, 0, 12, 1, clBtnShadow);
  px(0, 0, 1, 12, clBtnShadow);
  // The bottom and right edges run the full 13 pixels and so own the corners the 12-pixel top and
  // left edges leave free.
  px(0, 12, 13, 1, clBtnHighlight);
  px(12, 0, 1, 13, clBtnHighlight);
  px(1, 1, 10, 1, cl3DDkShadow);
  px(1, 1, 1, 10, cl3DDkShadow);
  px(1, 11, 11, 1, cl3DLight);
  px(11, 1, 1, 11, cl3DLight);
  const bool grayed = state == TGlyphCheck::Grayed;
  px(2, 2, 9, 9, inactive || grayed ? clBtnFace : clWindow);
  if (state == TGlyphCheck::Unchecked) return;
  const TColor mark = inactive || grayed ? clBtnShadow : clWindowText;
  // The '#' at row 0, column 6 lands on (9, 3).
  for (int row = 0; row < 7; ++row)
    for (int col = 0; col < 7; ++col)
      if (kMark[row][col] == '#') px(3 + col, 3 + row, 1, 1, mark);
}

}  // namespace vcl

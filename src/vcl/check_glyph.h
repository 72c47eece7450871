// The classic 13 x 13 check box glyph (the system's frame control): sunken
// white box with a black mark; grayed (three-state) and inactive boxes have
// a face-coloured inside and a gray mark.
#pragma once

#include <QPainter>

namespace vcl {

enum class TGlyphCheck { Unchecked, Checked, Grayed };

constexpr int kCheckGlyphSize = 13;

void DrawCheckGlyph(QPainter& painter, int x, int y, TGlyphCheck state, bool inactive);

}  // namespace vcl

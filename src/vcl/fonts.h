// Fonts as the forms describe them: a Windows face name and a height.
//
// Windows face names map to the metric-compatible Liberation families
// ("MS Sans Serif", "MS Shell Dlg", "Arial", "Tahoma" -> Liberation Sans,
// "Times New Roman" -> Liberation Serif, "Courier New" -> Liberation Mono).
// Text is drawn without anti-aliasing, as on the classic desktop.
#pragma once

#include <QFont>
#include <string>

#include "vcl/colors.h"

namespace vcl {

// The screen of this program is fixed at 96 pixels per inch.
constexpr int kPixelsPerInch = 96;

enum TFontStyle : unsigned { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = unsigned;

struct TFont {
  std::string Name = "MS Sans Serif";
  // Windows LOGFONT height: negative = character height in pixels, positive =
  // cell height (character plus internal leading).
  int Height = -11;
  TFontStyles Style = 0;
  TColor Color = clWindowText;

  // Point size, derived from Height at 96 dpi.
  int Size() const;
  void SetSize(int points);
};

// Windows rounded multiplication-division: a * b / c rounded half away from
// zero; -1 when c is 0.
int MulDiv(int a, int b, int c);

// Whether a face name resolves to an installed font (through the mapping above
// or as a family of its own).
bool FontExists(const std::string& name);

// The Qt font for a Windows description.
QFont ToQFont(const TFont& font);
QFont ToQFont(const std::string& name, int height, TFontStyles style);

// The cell height of a font as Windows reports it for "0" (tmHeight): ascent
// and descent each rounded up, so "MS Sans Serif" 8 and its stand-in measure
// 13, the height the setup forms are designed for.
int FontCellHeight(const TFont& font);

// Width in pixels of `text` (code page 1252) in `font`.
int TextWidthOf(const TFont& font, const std::string& text);

// Height for a size as the setup data gives it: a size of zero or more is in
// points, a negative size is a pixel height at 96 dpi.
int FontHeightForSize(int size);

// The font choice rule: `name` at `size` when installed, else `fallback_name`
// at `fallback_size`. Returns whether the requested font was found.
bool ChooseFont(TFont& font, const std::string& name, int size, const std::string& fallback_name,
                int fallback_size);

// The dialog font: "MS Shell Dlg" when installed, else "MS Sans Serif".
const std::string& DefaultDialogFontName();

}  // namespace vcl

/*
 * Turns Windows font descriptions into Qt fonts and measures text with them. A face name goes
 * through ResolveFamily both when its existence is tested and when a font is built, so the two
 * agree on what is installed. Sizes in points and heights in pixels are converted by MulDiv, which
 * fixes the rounding for the whole file.
 */
#include "vcl/fonts.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QString>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "vcl/text.h"

namespace vcl {

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// accented code page bytes can be.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The installed family that stands in for a Windows face name; empty when none.
QString ResolveFamily(const std::string& name) {
  const std::string key = Lower(name);
  const char* mapped = nullptr;
  if (key == "ms sans serif" || key == "ms shell dlg" || key == "ms shell dlg 2" ||
      key == "arial" || key == "tahoma" || key == "verdana" || key == "helvetica" ||
      key == "system")
    mapped = "Liberation Sans";
  else if (key == "times new roman" || key == "ms serif" || key == "times")
    mapped = "Liberation Serif";
  else if (key == "courier new" || key == "courier" || key == "fixedsys")
    mapped = "Liberation Mono";
  // A name outside the table is tried as a family of its own, in its original spelling.
  const QString family = mapped ? QString::fromLatin1(mapped) : ToQString(name);
  if (family.isEmpty()) return {};
  return QFontDatabase::hasFamily(family) ? family : QString();
}

}  // namespace

int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  // The 64-bit product cannot overflow. Half the divisor is added to the magnitudes and the sign
  // is put back afterwards: 8 * 96 / 72 is (768 + 36) / 72 = 11, and -8 gives -11.
  const std::int64_t p = static_cast<std::int64_t>(a) * b;
  std::int64_t q = (std::llabs(p) + std::llabs(c) / 2) / std::llabs(c);
  if ((p < 0) != (c < 0)) q = -q;
  return static_cast<int>(q);
}

// Inverts SetSize within rounding: 8 points are stored as -11, and 11 * 72 / 96 = 8.25 comes back
// as 8.
int TFont::Size() const {
  if (Height < 0) return MulDiv(-Height, 72, kPixelsPerInch);
  return MulDiv(Height, 72, kPixelsPerInch);
}

void TFont::SetSize(int points) { Height = -MulDiv(points, kPixelsPerInch, 72); }

bool FontExists(const std::string& name) { return !ResolveFamily(name).isEmpty(); }

QFont ToQFont(const std::string& name, int height, TFontStyles style) {
  QString family = ResolveFamily(name);
  if (family.isEmpty()) family = QStringLiteral("Liberation Sans");
  QFont f(family);
  f.setStyleStrategy(QFont::NoAntialias);
  f.setHintingPreference(QFont::PreferFullHinting);
  int pixels = height < 0 ? -height : height;
  if (height > 0) {
    // A cell height includes the internal leading; take the em size from the
    // family's own proportions.
    QFont probe(family);
    // Measuring at 100 pixels gives the ratio of cell to em. If ascent plus descent were 115, a
    // cell height of 16 would become 1600 / 115, rounded to 14.
    probe.setPixelSize(100);
    const QFontMetrics m(probe);
    pixels = MulDiv(height, 100, m.ascent() + m.descent());
  }
  // Qt rejects a pixel size of zero, so a height of 0 becomes 1.
  f.setPixelSize(pixels > 0 ? pixels : 1);
  f.setBold((style & fsBold) != 0);
  f.setItalic((style & fsItalic) != 0);
  f.setUnderline((style & fsUnderline) != 0);
  f.setStrikeOut((style & fsStrikeOut) != 0);
  return f;
}

QFont ToQFont(const TFont& font) { return ToQFont(font.Name, font.Height, font.Style); }

int TextWidthOf(const TFont& font, const std::string& text) {
  return QFontMetrics(ToQFont(font)).horizontalAdvance(ToQString(text));
}

int FontCellHeight(const TFont& font) {
  // Windows rounds a TrueType font's ascent and descent up to whole pixels.
  const QFontMetricsF m(ToQFont(font));
  // Each part is rounded by itself: 9.1 and 2.2 give 10 + 3 = 13, where rounding their sum would
  // give 12.
  return static_cast<int>(std::ceil(m.ascent()) + std::ceil(m.descent()));
}

// 9 points become -12; a size of -11 stays -11.
int FontHeightForSize(int size) {
  if (size >= 0) return -MulDiv(size, kPixelsPerInch, 72);
  return MulDiv(size, kPixelsPerInch, 96);
}

// Name and size are replaced together, since the fallback size belongs to the fallback face. Style
// and Color keep their values.
bool ChooseFont(TFont& font, const std::string& name, int size, const std::string& fallback_name,
                int fallback_size) {
  const bool found = FontExists(name);
  font.Name = found ? name : fallback_name;
  font.Height = FontHeightForSize(found ? size : fallback_size);
  return found;
}

const std::string& DefaultDialogFontName() {
  // Decided on the first call and kept, so that call has to come after the Qt application object
  // exists, which the font database needs.
  static const std::string name = FontExists("MS Shell Dlg") ? "MS Shell Dlg" : "MS Sans Serif";
  return name;
}

}  // namespace vcl

/*
 * Checks bitmaps, canvas drawing, colours, fonts and code page conversion against exact values.
 * Pictures are built in memory as BMP bytes, loaded and read back pixel by pixel, so no image
 * files are needed. Drawing goes to a QImage whose pixels or measured rectangles are then
 * compared. The code page is state shared by all conversions, so the test that changes it sets it
 * back at the end.
 */
#include "vcl/graphics.h"

#include "platform/machine.h"
#include "temp_machine.h"
#include "vcl/text.h"
#include "vcl_test_app.h"

namespace {

using namespace vcl;

// A 24-bit bottom-up BMP of `w` x `h` whose pixel (x, y) is colour(x, y).
std::string MakeBmp(int w, int h, const std::function<TColor(int, int)>& colour) {
  // BMP rows are padded to a multiple of 4 bytes: 3 pixels take 9 bytes and become 12, 2 pixels
  // take 6 and become 8.
  const int row = (w * 3 + 3) & ~3;
  const int size = 54 + row * h;
  // Filling with zeros covers the padding and the header fields not set below, such as the
  // compression, where 0 means plain pixels.
  std::string b(static_cast<std::size_t>(size), '\0');
  // Writes the value low byte first, as BMP headers require, whatever the byte order of the host.
  auto put32 = [&b](int at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
      b[static_cast<std::size_t>(at + i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  b[0] = 'B';
  b[1] = 'M';
  put32(2, static_cast<std::uint32_t>(size));
  // Pixels start at 54, after the 14-byte file header and the 40-byte info header.
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<std::uint32_t>(w));
  put32(22, static_cast<std::uint32_t>(h));
  // The plane count and the bits per pixel are 16-bit fields; both values fit in the low byte and
  // the high byte is already 0.
  b[26] = 1;
  b[28] = 24;
  put32(34, static_cast<std::uint32_t>(row * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const TColor c = colour(x, y);
      // The bottom row is stored first. For a 3 x 2 picture, y = 0 goes to 54 + 1 * 12 = 66 and y
      // = 1 to 54. Within a pixel the order is blue, green, red.
      const int at = 54 + (h - 1 - y) * row + x * 3;
      b[static_cast<std::size_t>(at)] = static_cast<char>(GetBValue(c));
      b[static_cast<std::size_t>(at + 1)] = static_cast<char>(GetGValue(c));
      b[static_cast<std::size_t>(at + 2)] = static_cast<char>(GetRValue(c));
    }
  return b;
}

TEST(Bitmap, LoadsABmpFromMemoryPixelForPixel) {
  // No two pixels share a colour and the channels differ, so flipped rows or swapped red and blue
  // would show up.
  auto colour = [](int x, int y) { return RGB(x * 40, y * 60, 200 - x * 10); };
  TBitmap bmp;
  bmp.LoadFromMemory(MakeBmp(3, 2, colour));  // 3 pixels: rows padded to 12 bytes
  ASSERT_EQ(bmp.Width(), 3);
  ASSERT_EQ(bmp.Height(), 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(bmp.Pixel(x, y), colour(x, y)) << x << "," << y;
}

TEST(Bitmap, NoBytesGiveAnEmptyBitmapAndBadBytesAnError) {
  TBitmap bmp(4, 4);
  bmp.LoadFromMemory(std::string());
  EXPECT_TRUE(bmp.Empty());

  bmp.LoadFromMemory(MakeBmp(2, 2, [](int, int) { return clRed; }));
  // 30 bytes end in the middle of the 54 bytes of headers, so the signature is right but the
  // picture cannot be read.
  std::string cut = MakeBmp(8, 8, [](int, int) { return clBlue; }).substr(0, 30);
  EXPECT_THROW(bmp.LoadFromMemory(cut), EInvalidGraphic);
  EXPECT_THROW(bmp.LoadFromMemory(std::string("not a picture")), EInvalidGraphic);
  EXPECT_EQ(bmp.Width(), 2);  // unchanged by the failures
  EXPECT_EQ(bmp.Pixel(1, 1), clRed);
}

TEST(Canvas, TransparentStretchReplacesTheKeyColourWithTheBrush) {
  TBitmap src;
  src.LoadFromMemory(MakeBmp(2, 1, [](int x, int) { return x == 0 ? clBlue : clYellow; }));
  QImage out(4, 2, QImage::Format_RGB32);
  {
    // The canvas lives in its own block so that it is finished with the image before the pixels
    // are read.
    TCanvas c(&out);
    c.Brush.Color = clBtnFace;
    // The key equals clBlue, the left source pixel. Each source pixel becomes a 2 x 2 block, so
    // (0, 0) shows the brush and (3, 1) the untouched yellow.
    c.StretchDrawTransparent({0, 0, 4, 2}, src, RGB(0, 0, 255));
  }
  EXPECT_EQ(kovo_test::PixelColor(out, 0, 0), 0xC0C0C0);
  EXPECT_EQ(kovo_test::PixelColor(out, 3, 1), clYellow);
}

TEST(Canvas, DrawTextMeasuresAndHonoursPrefixes) {
  QImage img(200, 50, QImage::Format_RGB32);
  TCanvas c(&img);
  // DT_CALCRECT draws nothing and writes the measured size back into the rectangle, so the height
  // can start at 0.
  TRect r{0, 0, 200, 0};
  c.DrawText("&File", r, DT_CALCRECT);
  TRect plain{0, 0, 200, 0};
  c.DrawText("File", plain, DT_CALCRECT);
  EXPECT_EQ(r.Width(), plain.Width());  // the prefix is not drawn
  TRect raw{0, 0, 200, 0};
  c.DrawText("&File", raw, DT_CALCRECT | DT_NOPREFIX);
  EXPECT_GT(raw.Width(), plain.Width());
  TRect wrapped{0, 0, 40, 0};
  c.DrawText("one two three four", wrapped, DT_CALCRECT | DT_WORDBREAK);
  // With word breaks the given width stays and the height grows, here past two lines.
  EXPECT_EQ(wrapped.Width(), 40);
  EXPECT_GT(wrapped.Height(), 2 * plain.Height());
}

TEST(Colors, SystemColoursResolveToTheClassicScheme) {
  // A TColor holds blue in the high byte and red in the low one, so 0x800000 is navy. An unknown
  // system index gives black, and the top byte of 0x02123456 is dropped.
  const std::pair<TColor, TColor> cases[] = {
      {clBtnFace, 0xC0C0C0},
      {clWindow, 0xFFFFFF},
      {clHighlight, 0x800000},
      {clBtnShadow, 0x808080},
      {clGrayText, 0x808080},
      {clWindowText, 0x000000},
      {SystemColor(99), 0x000000},
      {clTeal, 0x808000},
      {static_cast<TColor>(0x02123456), 0x123456},
  };
  for (const auto& [in, rgb] : cases) EXPECT_EQ(ColorToRGB(in), rgb) << std::hex << in;
}

TEST(Fonts, ChoiceRuleAndSizes) {
  EXPECT_TRUE(FontExists("MS Sans Serif"));
  EXPECT_TRUE(FontExists("times new roman"));
  EXPECT_FALSE(FontExists("No Such Face 123"));
  // The results match size * 96 / 72, rounded and made negative: 8 gives 10.67, so -11; 29 gives
  // 38.67, so -39. A negative size is taken as a height already.
  EXPECT_EQ(FontHeightForSize(8), -11);
  EXPECT_EQ(FontHeightForSize(29), -39);
  EXPECT_EQ(FontHeightForSize(-16), -16);
  TFont f;
  // False means that the fallback name and size were used, not that the font was left alone.
  EXPECT_FALSE(ChooseFont(f, "No Such Face 123", 20, "Arial", 29));
  EXPECT_EQ(f.Name, "Arial");
  EXPECT_EQ(f.Height, -39);
  EXPECT_TRUE(ChooseFont(f, "Courier New", 10, "Arial", 29));
  EXPECT_EQ(f.Name, "Courier New");
  EXPECT_EQ(f.Height, -13);
  EXPECT_EQ(FontCellHeight(TFont{}), 13);  // the design height of the setup forms
  // Halves round away from zero, 10.5 to 11 and -10.5 to -11, and a zero divisor gives -1.
  EXPECT_EQ(MulDiv(7, 3, 2), 11);
  EXPECT_EQ(MulDiv(-7, 3, 2), -11);
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
}

TEST(Text, CodePageRoundTrip) {
  const std::string ansi = "Caf\xE9 \x80 \x93quoted\x94";
  EXPECT_EQ(ToQString(ansi), QString::fromUtf8("Café € “quoted”"));
  EXPECT_EQ(FromQString(ToQString(ansi)), ansi);
  // Each character that the code page lacks becomes one question mark.
  EXPECT_EQ(FromQString(QString::fromUtf8("日本")), "??");
}

// 8-bit text reads in the code page the machine names, 1252 by default.
TEST(Text, DecodesInTheMachinesCodePage) {
  kovo_test::TempMachine machine;
  // 0 makes the code page be looked up again from the machine's setting, so the loop repeats it
  // after every change.
  SetAnsiCodePage(0);
  EXPECT_EQ(AnsiCodePage(), 1252u);
  EXPECT_EQ(ToQString("Caf\xE9"), QString::fromUtf8("Café"));
  // The Polish strings are split before "d" because a hex escape takes every hex digit that
  // follows, and would read \xF3d as one number. Code pages 1251 and 1253 have no "é" and give
  // "?", while 1250 has it at E9.
  const struct {
    const char* code_page;
    std::string ansi;
    const char* unicode;
    std::string back;  // what the Unicode text and an "é" give in that code page
  } cases[] = {
      {"1251", "\xC6\xE8", "Жи", "\xC6\xE8?"},
      {"1250",
       "\xA3\xF3"
       "d\x9F",
       "Łódź",
       "\xA3\xF3"
       "d\x9F\xE9"},
      {"1253", "\xC1\xE2", "Αβ", "\xC1\xE2?"},
      {"4242", "Caf\xE9", "Café", "Caf\xE9\xE9"},  // a code page Qt does not know: 1252
  };
  for (const auto& c : cases) {
    platform::CurrentMachine().SetSetting("Machine", "CodePage", c.code_page);
    SetAnsiCodePage(0);
    EXPECT_EQ(ToQString(c.ansi), QString::fromUtf8(c.unicode)) << c.code_page;
    EXPECT_EQ(FromQString(QString::fromUtf8(c.unicode) + QString::fromUtf8("é")), c.back)
        << c.code_page;
    EXPECT_EQ(AnsiCharToUnicode(static_cast<unsigned char>(c.ansi[0])),
              QString::fromUtf8(c.unicode)[0].unicode())
        << c.code_page;
  }
  // Later tests expect 1252, whatever the last case left behind.
  SetAnsiCodePage(1252);
}

}  // namespace

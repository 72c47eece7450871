// Canvas and bitmap: the drawing surface of painted controls and forms.
//
// TRect follows Windows: Right and Bottom are exclusive. A TCanvas draws on a
// QPainter it either borrows (paint events) or owns (a bitmap or image). Text
// is drawn with a transparent background.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRect>
#include <cstddef>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "vcl/colors.h"
#include "vcl/fonts.h"

namespace vcl {

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  QRect ToQRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
  static TRect FromQRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  }
  TRect Inflated(int dx, int dy) const { return {Left - dx, Top - dy, Right + dx, Bottom + dy}; }
  bool operator==(const TRect&) const = default;
};

// DrawText format flags (the Win32 values).
enum : unsigned {
  DT_LEFT = 0x0,
  DT_CENTER = 0x1,
  DT_RIGHT = 0x2,
  DT_VCENTER = 0x4,
  DT_BOTTOM = 0x8,
  DT_WORDBREAK = 0x10,
  DT_SINGLELINE = 0x20,
  DT_EXPANDTABS = 0x40,
  DT_NOCLIP = 0x100,
  DT_CALCRECT = 0x400,
  DT_NOPREFIX = 0x800,
  DT_END_ELLIPSIS = 0x8000
};

// The error of a bitmap whose bytes are not a valid image.
class EInvalidGraphic : public std::runtime_error {
 public:
  EInvalidGraphic() : std::runtime_error("Bitmap image is not valid") {}
};

class TBitmap;

class TCanvas {
 public:
  // Draws through `painter`, which must outlive the canvas.
  explicit TCanvas(QPainter& painter);
  // Draws on `device` (an image or widget) with a painter of its own.
  explicit TCanvas(QPaintDevice* device);
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  struct {
    TColor Color = clWhite;
    bool Clear = false;  // bsClear: shapes are not filled
  } Brush;
  struct {
    TColor Color = clBlack;
    int Width = 1;
  } Pen;
  TFont Font;

  QPainter& Painter() { return *painter_; }

  void FillRect(const TRect& r);   // with the brush
  void FrameRect(const TRect& r);  // one-pixel frame in the brush colour
  void Rectangle(const TRect& r);  // pen outline, brush fill
  void MoveTo(int x, int y);
  void LineTo(int x, int y);  // the end point is not drawn
  void SetPixel(int x, int y, TColor c);
  void TextOut(int x, int y, const std::string& text);
  int TextWidth(const std::string& text);
  int TextHeight(const std::string& text);
  // Win32 DrawText: returns the text height; with DT_CALCRECT only measures and
  // sets `r`'s right and bottom.
  int DrawText(const std::string& text, TRect& r, unsigned format);
  void Draw(int x, int y, const TBitmap& bitmap);
  void StretchDraw(const TRect& r, const TBitmap& bitmap);
  // As StretchDraw, with `transparent` pixels replaced by the brush colour.
  void StretchDrawTransparent(const TRect& r, const TBitmap& bitmap, TColor transparent);
  // A sunken (or raised) two-pixel 3-D edge around `r`.
  void DrawEdge3D(const TRect& r, bool sunken);
  void SetClipRect(const TRect& r);
  void ClearClip();

 private:
  void ApplyFont();
  std::unique_ptr<QPainter> owned_;
  QPainter* painter_;
  QPoint pen_pos_;
};

class TBitmap {
 public:
  TBitmap() = default;
  TBitmap(int width, int height);

  // Loads a Windows BMP file from memory. No bytes give an empty bitmap;
  // bytes that are not a BMP raise EInvalidGraphic and leave the bitmap as it was.
  void LoadFromMemory(std::span<const std::byte> bytes);
  void LoadFromMemory(const std::string& bytes);

  bool Empty() const { return image_.isNull(); }
  int Width() const { return image_.width(); }
  int Height() const { return image_.height(); }
  void SetSize(int width, int height);
  TColor Pixel(int x, int y) const;

  const QImage& Image() const { return image_; }
  QImage& Image() { return image_; }

 private:
  QImage image_;
};

}  // namespace vcl

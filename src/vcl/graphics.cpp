/*
 * Draws through a QPainter by Windows conventions, where a rectangle's right and bottom edges lie
 * outside it and text is steered by DT_ flags. A canvas either borrows a painter or owns one
 * opened on a device. Brush, Pen and Font are plain state read at the moment of each drawing call,
 * and the text methods apply Font to the painter before they draw. Bitmaps hold a 32-bit RGB
 * image, with a null image standing for an empty bitmap.
 */
#include "vcl/graphics.h"

#include <QBuffer>
#include <QFontMetrics>
#include <QImageReader>

#include "vcl/text.h"

namespace vcl {

// The painter is borrowed and must outlive the canvas.
TCanvas::TCanvas(QPainter& painter) : painter_(&painter) { ApplyFont(); }

TCanvas::TCanvas(QPaintDevice* device)
    : owned_(std::make_unique<QPainter>(device)), painter_(owned_.get()) {
  ApplyFont();
}

TCanvas::~TCanvas() = default;

void TCanvas::ApplyFont() {
  painter_->setFont(ToQFont(Font));
  painter_->setRenderHint(QPainter::Antialiasing, false);
  painter_->setRenderHint(QPainter::TextAntialiasing, false);
}

void TCanvas::FillRect(const TRect& r) {
  if (r.Width() <= 0 || r.Height() <= 0) return;
  painter_->fillRect(r.ToQRect(), ToQColor(Brush.Color));
}

// Draws a one-pixel outline in the brush colour, not the pen's, just inside the rectangle: the
// last column is Right - 1.
void TCanvas::FrameRect(const TRect& r) {
  if (r.Width() <= 0 || r.Height() <= 0) return;
  const QColor c = ToQColor(Brush.Color);
  painter_->fillRect(QRect(r.Left, r.Top, r.Width(), 1), c);
  painter_->fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), c);
  painter_->fillRect(QRect(r.Left, r.Top, 1, r.Height()), c);
  painter_->fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), c);
}

void TCanvas::Rectangle(const TRect& r) {
  if (r.Width() <= 0 || r.Height() <= 0) return;
  if (!Brush.Clear) painter_->fillRect(r.ToQRect(), ToQColor(Brush.Color));
  // FrameRect paints with the brush, so the pen colour is lent to it for the outline and the brush
  // restored afterwards.
  const TColor saved = Brush.Color;
  Brush.Color = Pen.Color;
  // A thick pen grows inwards and stops when no room is left: a 5 x 5 rectangle with a pen width
  // of 4 gets three rings.
  for (int i = 0; i < Pen.Width && r.Width() > 2 * i && r.Height() > 2 * i; ++i)
    FrameRect(r.Inflated(-i, -i));
  Brush.Color = saved;
}

void TCanvas::MoveTo(int x, int y) { pen_pos_ = QPoint(x, y); }

void TCanvas::LineTo(int x, int y) {
  const QPoint to(x, y);
  if (to != pen_pos_) {
    // Windows leaves out the last pixel; step back one pixel along the line.
    QPoint end = to;
    // A line from (0,0) to (5,0) covers pixels 0 to 4.
    if (to.x() == pen_pos_.x())
      end.ry() += to.y() > pen_pos_.y() ? -1 : 1;
    else if (to.y() == pen_pos_.y())
      end.rx() += to.x() > pen_pos_.x() ? -1 : 1;
    painter_->setPen(QPen(ToQColor(Pen.Color), Pen.Width));
    painter_->drawLine(pen_pos_, end);
  }
  // The position becomes the full end point, not the shortened one, so the next LineTo starts on
  // the pixel left out here.
  pen_pos_ = to;
}

void TCanvas::SetPixel(int x, int y, TColor c) {
  painter_->fillRect(QRect(x, y, 1, 1), ToQColor(c));
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  ApplyFont();
  painter_->setPen(ToQColor(Font.Color));
  const QFontMetrics m(painter_->font());
  // Qt places text by its baseline while y is the top of the cell, hence the added ascent.
  painter_->drawText(QPoint(x, y + m.ascent()), ToQString(text));
}

int TCanvas::TextWidth(const std::string& text) { return TextWidthOf(Font, text); }

int TCanvas::TextHeight(const std::string& text) {
  (void)text;
  // The cell height depends on the font alone, so the text plays no part.
  return FontCellHeight(Font);
}

// Translates the DT_ flags into Qt's, then either measures or draws, and returns the text height.
// r is changed only when DT_CALCRECT is given.
int TCanvas::DrawText(const std::string& text, TRect& r, unsigned format) {
  ApplyFont();
  const QFontMetrics m(painter_->font());
  QString s = ToQString(text);
  int flags = 0;
  if (format & DT_CENTER)
    flags |= Qt::AlignHCenter;
  else if (format & DT_RIGHT)
    flags |= Qt::AlignRight;
  else
    flags |= Qt::AlignLeft;
  const bool single = (format & DT_SINGLELINE) != 0;
  // As in Windows, vertical centring and bottom alignment count only together with DT_SINGLELINE;
  // other text starts at the top.
  if (single && (format & DT_VCENTER))
    flags |= Qt::AlignVCenter;
  else if (single && (format & DT_BOTTOM))
    flags |= Qt::AlignBottom;
  else
    flags |= Qt::AlignTop;
  if (single)
    flags |= Qt::TextSingleLine;
  else if (format & DT_WORDBREAK)
    flags |= Qt::TextWordWrap;
  if (format & DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
  if (!(format & DT_NOPREFIX))
    flags |= Qt::TextShowMnemonic;
  else
    s.replace(QLatin1Char('&'), QLatin1String("&&"));

  if (format & DT_CALCRECT) {
    // Wrapped text is measured within the rectangle's own width; other text gets a width large
    // enough not to limit it.
    const int width = (format & DT_WORDBREAK) && !single ? r.Width() : 100000;
    const QRect b = m.boundingRect(QRect(r.Left, r.Top, width > 0 ? width : 1, 100000), flags, s);
    // Wrapped text keeps its Right and grows downwards. Otherwise Right follows the text: 40
    // pixels of text at Left 10 give 50. Empty text still counts as one line high.
    if (!(format & DT_WORDBREAK) || single) r.Right = r.Left + b.width();
    r.Bottom = r.Top + (s.isEmpty() ? m.height() : b.height());
    return r.Height();
  }
  if ((format & DT_END_ELLIPSIS) && single) {
    const QString plain = (format & DT_NOPREFIX) ? ToQString(text) : s;
    if (m.horizontalAdvance(plain) > r.Width()) {
      s = m.elidedText(plain, Qt::ElideRight, r.Width());
      if (format & DT_NOPREFIX) s.replace(QLatin1Char('&'), QLatin1String("&&"));
    }
  }
  painter_->save();
  // Intersecting keeps a clip set earlier in force, and the save and restore around it undo both
  // clip and pen.
  if (!(format & DT_NOCLIP)) painter_->setClipRect(r.ToQRect(), Qt::IntersectClip);
  painter_->setPen(ToQColor(Font.Color));
  QRect bounds;
  QRect area = r.ToQRect();
  if (format & DT_NOCLIP) {
    // Unclipped text may run past the rectangle; give Qt room for it.
    if (single) area.setWidth(std::max(area.width(), m.horizontalAdvance(s) + 1));
    // Widening moved the right edge only, so the area is centred again on the original rectangle:
    // 40 pixels from 0, widened to 100, then run from -30 to 69.
    if (flags & Qt::AlignHCenter)
      area.moveCenter(QPoint(r.ToQRect().center().x(), area.center().y()));
  }
  painter_->drawText(area, flags, s, &bounds);
  painter_->restore();
  return bounds.height();
}

void TCanvas::Draw(int x, int y, const TBitmap& bitmap) {
  if (!bitmap.Empty()) painter_->drawImage(QPoint(x, y), bitmap.Image());
}

void TCanvas::StretchDraw(const TRect& r, const TBitmap& bitmap) {
  if (!bitmap.Empty()) painter_->drawImage(r.ToQRect(), bitmap.Image());
}

void TCanvas::StretchDrawTransparent(const TRect& r, const TBitmap& bitmap, TColor transparent) {
  if (bitmap.Empty()) return;
  // scanLine detaches the copy from shared data, so the caller's bitmap keeps its pixels.
  QImage img = bitmap.Image().convertToFormat(QImage::Format_RGB32);
  const QRgb key = ToQColor(transparent).rgb();
  const QRgb fill = ToQColor(Brush.Color).rgb();
  for (int y = 0; y < img.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    // Matching pixels are painted in the brush colour, not left out, so Brush must hold the
    // background colour. The top byte is masked off because RGB32 does not use it.
    for (int x = 0; x < img.width(); ++x)
      if ((line[x] & 0xFFFFFF) == (key & 0xFFFFFF)) line[x] = fill;
  }
  painter_->drawImage(r.ToQRect(), img);
}

void TCanvas::DrawEdge3D(const TRect& r, bool sunken) {
  if (r.Width() < 2 || r.Height() < 2) return;
  const QColor outer_tl = ToQColor(sunken ? clBtnShadow : cl3DLight);
  const QColor outer_br = ToQColor(sunken ? clBtnHighlight : cl3DDkShadow);
  const QColor inner_tl = ToQColor(sunken ? cl3DDkShadow : clBtnHighlight);
  const QColor inner_br = ToQColor(sunken ? cl3DLight : clBtnShadow);
  // The tl strips stop one pixel short, leaving the top-right and bottom-left corners to br. In a
  // 10 x 10 frame the top strip covers 0 to 8 and the right column is 9.
  auto frame = [this](const TRect& f, const QColor& tl, const QColor& br) {
    painter_->fillRect(QRect(f.Left, f.Top, f.Width() - 1, 1), tl);
    painter_->fillRect(QRect(f.Left, f.Top, 1, f.Height() - 1), tl);
    painter_->fillRect(QRect(f.Left, f.Bottom - 1, f.Width(), 1), br);
    painter_->fillRect(QRect(f.Right - 1, f.Top, 1, f.Height()), br);
  };
  frame(r, outer_tl, outer_br);
  // Two nested rings need four pixels each way; a smaller rectangle gets the outer ring alone.
  if (r.Width() >= 4 && r.Height() >= 4) frame(r.Inflated(-1, -1), inner_tl, inner_br);
}

// Replaces any earlier clip instead of intersecting with it.
void TCanvas::SetClipRect(const TRect& r) { painter_->setClipRect(r.ToQRect()); }

void TCanvas::ClearClip() { painter_->setClipping(false); }

TBitmap::TBitmap(int width, int height) { SetSize(width, height); }

// Empty input empties the bitmap. Data that does not decode as BMP throws before image_ is
// assigned, so the previous picture stays.
void TBitmap::LoadFromMemory(std::span<const std::byte> bytes) {
  if (bytes.empty()) {
    image_ = QImage();
    return;
  }
  const QByteArray data(reinterpret_cast<const char*>(bytes.data()),
                        static_cast<qsizetype>(bytes.size()));
  QImage img;
  if (!img.loadFromData(data, "BMP")) throw EInvalidGraphic();
  image_ = img.convertToFormat(QImage::Format_RGB32);
}

void TBitmap::LoadFromMemory(const std::string& bytes) {
  LoadFromMemory(
      std::span<const std::byte>(reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()));
}

// Discards the old pixels. A size of zero or less in either direction gives an empty bitmap;
// otherwise the new image is filled, as QImage leaves it uninitialised.
void TBitmap::SetSize(int width, int height) {
  if (width <= 0 || height <= 0) {
    image_ = QImage();
    return;
  }
  image_ = QImage(width, height, QImage::Format_RGB32);
  image_.fill(Qt::white);
}

TColor TBitmap::Pixel(int x, int y) const {
  // A point outside the image, or any point of an empty bitmap, reads as black.
  if (!image_.valid(x, y)) return clBlack;
  return FromQColor(QColor(image_.pixel(x, y)));
}

}  // namespace vcl

#include "wizard/wizard_images.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPolygon>

namespace setup {

namespace {

// A 3-D box in the classic face colours.
void Box(QPainter& p, int l, int t, int w, int h, QColor fill) {
  p.fillRect(l, t, w, h, fill);
  p.setPen(QColor(255, 255, 255));
  p.drawLine(l, t, l + w - 1, t);
  p.drawLine(l, t, l, t + h - 1);
  p.setPen(QColor(0, 0, 0));
  p.drawLine(l, t + h - 1, l + w - 1, t + h - 1);
  p.drawLine(l + w - 1, t, l + w - 1, t + h - 1);
  p.setPen(QColor(128, 128, 128));
  p.drawLine(l + 1, t + h - 2, l + w - 2, t + h - 2);
  p.drawLine(l + w - 2, t + 1, l + w - 2, t + h - 2);
}

// A classic computer: a grey case with its drive slot and a monitor showing
// the setup's blue with a few lines of text.
void DrawComputer(QPainter& p, int x, int y, int s) {
  const QColor face(192, 192, 192);
  Box(p, x, y, 10 * s, 8 * s, face);
  p.fillRect(x + s, y + s, 8 * s, 6 * s - s / 2, QColor(0, 0, 128));
  p.fillRect(x + 2 * s, y + 2 * s, 5 * s, s / 2 + 1, QColor(0, 128, 128));
  p.fillRect(x + 2 * s, y + 3 * s, 4 * s, s / 2 + 1, QColor(0, 128, 128));
  p.fillRect(x + 2 * s, y + 4 * s, 6 * s, s / 2 + 1, QColor(255, 255, 255));
  Box(p, x + 3 * s, y + 8 * s, 4 * s, s, face);
  Box(p, x - s, y + 9 * s, 12 * s, 3 * s, face);
  p.fillRect(x + 6 * s, y + 10 * s, 4 * s, s / 2 + 1, QColor(0, 0, 0));
  p.fillRect(x, y + 10 * s, s, s / 2 + 1, QColor(0, 255, 0));
}

// A floppy disk: its dark body, the metal shutter and the white label.
void DrawDisk(QPainter& p, int x, int y, int size) {
  p.fillRect(x, y, size, size, QColor(0, 0, 64));
  p.fillRect(x + size / 4, y, size / 2, size * 3 / 8, QColor(192, 192, 192));
  p.fillRect(x + size / 2, y + size / 16, size / 8, size / 4, QColor(0, 0, 64));
  p.fillRect(x + size / 8, y + size / 2, size * 3 / 4, size / 2 - size / 16, QColor(255, 255, 255));
  p.setPen(QColor(0, 0, 128));
  for (int line = 1; line <= 3; ++line)
    p.drawLine(x + size / 4, y + size / 2 + line * size / 10, x + size * 3 / 4,
               y + size / 2 + line * size / 10);
}

vcl::TBitmap MakeLarge() {
  vcl::TBitmap b(164, 314);
  QPainter p(&b.Image());
  QLinearGradient g(0, 0, 0, 314);
  g.setColorAt(0, QColor(0, 0, 160));
  g.setColorAt(1, QColor(0, 128, 128));
  p.fillRect(0, 0, 164, 314, g);
  // Faint rings behind the computer, as a setup's picture likes to have.
  p.setRenderHint(QPainter::Antialiasing, true);
  for (int r = 30; r <= 150; r += 24) {
    p.setPen(QPen(QColor(255, 255, 255, 28), 6));
    p.drawEllipse(QPoint(82, 200), r, r);
  }
  p.setRenderHint(QPainter::Antialiasing, false);
  DrawComputer(p, 37, 150, 9);
  DrawDisk(p, 96, 96, 40);
  return b;
}

vcl::TBitmap MakeSmall() {
  vcl::TBitmap b(55, 55);
  QPainter p(&b.Image());
  p.fillRect(0, 0, 55, 55, QColor(255, 255, 255));
  DrawComputer(p, 10, 8, 3);
  return b;
}

}  // namespace

const vcl::TBitmap& DefaultWizardImage() {
  static const vcl::TBitmap image = MakeLarge();
  return image;
}

const vcl::TBitmap& DefaultWizardSmallImage() {
  static const vcl::TBitmap image = MakeSmall();
  return image;
}

}  // namespace setup

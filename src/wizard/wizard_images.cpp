#include "wizard/wizard_images.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPolygon>

namespace setup {

namespace {

// A classic computer: a beige case with a monitor, its screen showing the
// setup's blue, and a disk going into the drive.
void DrawComputer(QPainter& p, int x, int y, int s) {
  const QColor face(192, 192, 192), light(255, 255, 255), dark(128, 128, 128), black(0, 0, 0);
  auto box = [&](int l, int t, int w, int h, QColor fill) {
    p.fillRect(l, t, w, h, fill);
    p.setPen(light);
    p.drawLine(l, t, l + w - 1, t);
    p.drawLine(l, t, l, t + h - 1);
    p.setPen(black);
    p.drawLine(l, t + h - 1, l + w - 1, t + h - 1);
    p.drawLine(l + w - 1, t, l + w - 1, t + h - 1);
    p.setPen(dark);
    p.drawLine(l + 1, t + h - 2, l + w - 2, t + h - 2);
    p.drawLine(l + w - 2, t + 1, l + w - 2, t + h - 2);
  };
  // Monitor and screen.
  box(x, y, 10 * s, 8 * s, face);
  p.fillRect(x + s, y + s, 8 * s, 6 * s - s / 2, QColor(0, 0, 128));
  p.fillRect(x + 2 * s, y + 2 * s, 5 * s, s / 2 + 1, QColor(0, 128, 128));
  p.fillRect(x + 2 * s, y + 3 * s, 4 * s, s / 2 + 1, QColor(0, 128, 128));
  p.fillRect(x + 2 * s, y + 4 * s, 6 * s, s / 2 + 1, QColor(255, 255, 255));
  // Stand and case.
  box(x + 3 * s, y + 8 * s, 4 * s, s, face);
  box(x - s, y + 9 * s, 12 * s, 3 * s, face);
  p.fillRect(x + 6 * s, y + 10 * s, 4 * s, s / 2 + 1, black);
  // The disk, half in the drive.
  const int dx = x + 6 * s + s / 2, dy = y + 10 * s - 3 * s;
  p.fillRect(dx, dy, 3 * s, 3 * s, QColor(0, 0, 0));
  p.fillRect(dx + s / 2, dy, 2 * s, s, QColor(192, 192, 192));
  p.fillRect(dx + s / 2, dy + 2 * s - s / 3, 2 * s, s, QColor(255, 255, 255));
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

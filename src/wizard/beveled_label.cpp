/*
 * Draws a one-line caption twice, a light copy under a dark one, to make it look embossed. A
 * change of caption, font or AutoSize leads to AdjustBounds, which refits the label while AutoSize
 * is on; painting then uses whatever size the label has.
 */
#include "wizard/beveled_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include "vcl/graphics.h"

namespace setup {

namespace {
// Four times the system border width and height of the classic metrics.
constexpr int kBorderExtra = 4;
}  // namespace

TBeveledLabel::TBeveledLabel(QWidget* parent) : vcl::TControl<QWidget>(parent) {
  setFocusPolicy(Qt::NoFocus);
  AdjustBounds();
}

void TBeveledLabel::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  AdjustBounds();
  update();
}

void TBeveledLabel::SetAutoSize(bool v) {
  auto_size_ = v;
  // Turning AutoSize off leaves the label at its last size.
  AdjustBounds();
}

void TBeveledLabel::changeEvent(QEvent* e) {
  vcl::TControl<QWidget>::changeEvent(e);
  if (e->type() == QEvent::FontChange) AdjustBounds();
}

void TBeveledLabel::AdjustBounds() {
  if (!auto_size_) return;
  const QFontMetrics m(vcl::ToQFont(Font()));
  const int w = m.horizontalAdvance(vcl::ToQString(caption_));
  // A caption 100 pixels wide in a font 13 pixels high gives a label of 104 by 17.
  setGeometry(x(), y(), w + kBorderExtra, m.height() + kBorderExtra);
}

void TBeveledLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  vcl::TCanvas c(painter);
  c.Font = Font();
  c.Brush.Color = Color();
  c.FillRect({0, 0, width(), height()});
  const unsigned flags = vcl::DT_NOPREFIX | vcl::DT_SINGLELINE;
  // The light copy sits one pixel right and down and must be drawn first, so that the dark text
  // covers it where they overlap.
  vcl::TRect shifted{1, 1, width() + 1, height() + 1};
  c.Font.Color = vcl::clBtnHighlight;
  c.DrawText(caption_, shifted, flags);
  vcl::TRect r{0, 0, width(), height()};
  c.Font.Color = vcl::clBtnShadow;
  c.DrawText(caption_, r, flags);
}

}  // namespace setup

/*
 * Draws a progress bar with its percentage, which changes colour where the bar passes under it.
 * The setters keep minimum <= progress <= maximum and ask for a repaint only on a real change.
 * Painting derives the text and the filled width from these three values through SafeMulDiv, and
 * PaintTo works on whatever canvas it is given, with paintEvent as the caller for the screen.
 */
#include "wizard/new_gauge.h"

#include <QPainter>
#include <cstdio>
#include <limits>
#include <optional>

namespace setup {

namespace {

using vcl::TCanvas;
using vcl::TRect;

std::string Fmt2(const char* format, long long a, long long b) {
  char buf[96];
  std::snprintf(buf, sizeof buf, format, a, b);
  return buf;
}

// MulDiv over 32-bit operands, rounded half away from zero; nothing when an
// operand or the result does not fit in 32 bits or the divisor is 0 (the
// cases the 32-bit arithmetic cannot compute).
std::optional<std::int32_t> SafeMulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
  if (c == 0 || a < lo || a > hi || b < lo || b > hi || c < lo || c > hi) return std::nullopt;
  // Two 32-bit operands give at most 2^62, so the product fits in 64 bits.
  const std::int64_t p = a * b;
  const std::int64_t ap = p < 0 ? -p : p, ac = c < 0 ? -c : c;
  // Adding half the divisor rounds to nearest: 2 * 100 / 3 is (200 + 1) / 3 = 67. Working on
  // magnitudes and restoring the sign afterwards sends halves away from zero on both sides.
  std::int64_t q = (ap + ac / 2) / ac;
  if ((p < 0) != (c < 0)) q = -q;
  if (q < lo || q > hi) return std::nullopt;
  return static_cast<std::int32_t>(q);
}

}  // namespace

TNewGauge::TNewGauge(QWidget* parent) : vcl::TControl<QWidget>(parent) {
  // Qt then does not clear the background before painting, which leaves the area to PaintTo.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  resize(100, 100);
}

void TNewGauge::SetShowText(bool v) {
  if (v == show_text_) return;
  show_text_ = v;
  update();
}

void TNewGauge::SetForeColor(vcl::TColor v) {
  if (v == fore_color_) return;
  fore_color_ = v;
  update();
}

void TNewGauge::SetBackColor(vcl::TColor v) {
  if (v == back_color_) return;
  back_color_ = v;
  update();
}

void TNewGauge::SetMinValue(std::int32_t v) {
  if (v == min_value_) return;
  if (v > max_value_)
    throw EInvalidOperation(Fmt2("Value must be between %lld and %lld", -2147483647LL,
                                 static_cast<long long>(max_value_) - 1));
  min_value_ = v;
  // The progress is pulled along so that it does not fall below the new minimum.
  if (progress_ < v) progress_ = v;
  update();
}

void TNewGauge::SetMaxValue(std::int32_t v) {
  if (v == max_value_) return;
  if (v < min_value_)
    throw EInvalidOperation(Fmt2("Value must be between %lld and %lld",
                                 static_cast<long long>(min_value_) + 1, 2147483647LL));
  max_value_ = v;
  if (progress_ > v) progress_ = v;
  update();
}

void TNewGauge::SetProgress(std::int32_t v) {
  if (v < min_value_)
    v = min_value_;
  else if (v > max_value_)
    v = max_value_;
  if (v == progress_) return;
  progress_ = v;
  update();
}

std::string TNewGauge::PercentText() const {
  // An empty range would mean dividing by zero.
  if (min_value_ == max_value_) return "0 %";
  // Widened before subtracting, so the span cannot overflow. From -1 to 2147483647 it is
  // 2147483648, too large for SafeMulDiv, and the text becomes "?".
  const auto p = SafeMulDiv(static_cast<std::int64_t>(progress_) - min_value_, 100,
                            static_cast<std::int64_t>(max_value_) - min_value_);
  if (!p) return "?";
  return std::to_string(*p) + " %";
}

// An inner width of 96 at 25 of 0 to 100 gives (2400 + 50) / 100 = 24 pixels. A span that cannot
// be computed counts as an empty bar.
int TNewGauge::FilledWidth(int inner_width) const {
  if (min_value_ == max_value_) return 0;
  const auto f = SafeMulDiv(inner_width, static_cast<std::int64_t>(progress_) - min_value_,
                            static_cast<std::int64_t>(max_value_) - min_value_);
  return f ? *f : 0;
}

void TNewGauge::PaintTo(TCanvas& canvas) const {
  canvas.DrawEdge3D({0, 0, width(), height()}, true);
  // Two pixels on each side belong to the edge.
  const int iw = width() - 4, ih = height() - 4;
  if (iw < 1 || ih < 1) return;
  const std::string text = PercentText();
  const int filled = FilledWidth(iw);
  const unsigned flags =
      vcl::DT_SINGLELINE | vcl::DT_CENTER | vcl::DT_VCENTER | vcl::DT_NOPREFIX | vcl::DT_NOCLIP;

  QImage image(iw, ih, QImage::Format_RGB32);
  {
    // Lives in its own scope so that painting on the image has ended before the image is drawn
    // below.
    TCanvas c(&image);
    c.Font = Font();
    // Fills one strip and draws the whole text clipped to it. Both calls centre the text in the
    // same full rectangle, so a digit crossed by the bar's end joins up exactly, with its colours
    // swapped there.
    auto part = [&](const TRect& r, vcl::TColor fill, vcl::TColor ink) {
      c.Brush.Color = fill;
      c.FillRect(r);
      if (!show_text_ || r.Width() <= 0) return;
      c.SetClipRect(r);
      c.Font.Color = ink;
      TRect whole{0, 0, iw, ih};
      c.DrawText(text, whole, flags);
      c.ClearClip();
    };
    part({0, 0, filled, ih}, fore_color_, back_color_);
    part({filled, 0, iw, ih}, back_color_, fore_color_);
  }
  canvas.Painter().drawImage(QPoint(2, 2), image);
}

void TNewGauge::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  TCanvas canvas(painter);
  PaintTo(canvas);
}

}  // namespace setup

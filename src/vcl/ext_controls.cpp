/*
 * Implements a bevel, a panel and a paint box that draw themselves, a stack of named pages and a
 * timer on top of Qt. Setters of the bevel and panel store the value and call update(), so the
 * change shows when Qt next delivers a paint event and paintEvent reads the stored state. The
 * notebook keeps its list of names in step with the stack's widget indices and finds pages through
 * it. Handlers assigned by the user of a control run through CallEventHandler instead of being
 * called directly.
 */
#include "vcl/ext_controls.h"

#include <QMouseEvent>
#include <QPainter>

#include "vcl/application.h"

namespace vcl {

// ---- TBevel

TBevel::TBevel(QWidget* parent) : TControl<QWidget>(parent) { setFocusPolicy(Qt::NoFocus); }

void TBevel::SetShape(TBevelShape v) {
  shape_ = v;
  update();
}

void TBevel::SetStyle(TBevelStyle v) {
  style_ = v;
  update();
}

void TBevel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QColor c1 = ToQColor(style_ == bsLowered ? clBtnShadow : clBtnHighlight);
  const QColor c2 = ToQColor(style_ == bsLowered ? clBtnHighlight : clBtnShadow);
  const int w = width(), h = height();
  // QRect::right() and bottom() name the last pixel inside, so no 1 is subtracted here. The br
  // strips come last and therefore own the top-right and bottom-left corner pixels.
  auto bevel_rect = [&painter](QRect r, const QColor& tl, const QColor& br) {
    painter.fillRect(QRect(r.left(), r.top(), r.width(), 1), tl);
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), tl);
    painter.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), br);
    painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), br);
  };
  switch (shape_) {
    case bsBox:
      bevel_rect(QRect(0, 0, w, h), c1, c2);
      break;
    case bsFrame:
      // Two single-colour outlines one pixel apart give the etched look. In a 10 x 10 control the
      // first spans pixels 0 to 8 and the second, drawn over it, 1 to 9.
      bevel_rect(QRect(0, 0, w - 1, h - 1), c1, c1);
      bevel_rect(QRect(1, 1, w - 1, h - 1), c2, c2);
      break;
    case bsTopLine:
      painter.fillRect(QRect(0, 0, w, 1), c1);
      painter.fillRect(QRect(0, 1, w, 1), c2);
      break;
    case bsBottomLine:
      painter.fillRect(QRect(0, h - 2, w, 1), c1);
      painter.fillRect(QRect(0, h - 1, w, 1), c2);
      break;
    case bsLeftLine:
      painter.fillRect(QRect(0, 0, 1, h), c1);
      painter.fillRect(QRect(1, 0, 1, h), c2);
      break;
    case bsRightLine:
      painter.fillRect(QRect(w - 2, 0, 1, h), c1);
      painter.fillRect(QRect(w - 1, 0, 1, h), c2);
      break;
    case bsSpacer:
      break;
  }
}

// ---- TPanel

TPanel::TPanel(QWidget* parent) : TControl<QWidget>(parent) { setFocusPolicy(Qt::NoFocus); }

void TPanel::SetCaption(const std::string& caption) {
  caption_ = caption;
  update();
}

void TPanel::SetBevelOuter(TPanelBevel v) {
  outer_ = v;
  update();
}

void TPanel::SetBevelInner(TPanelBevel v) {
  inner_ = v;
  update();
}

void TPanel::SetBevelWidth(int v) {
  bevel_width_ = v;
  update();
}

void TPanel::SetBorderWidth(int v) {
  border_width_ = v;
  update();
}

void TPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  TCanvas canvas(painter);
  canvas.Brush.Color = Color();
  canvas.FillRect({0, 0, width(), height()});
  TRect r{0, 0, width(), height()};
  // Draws bevel_width_ rings and shrinks r after each, so whatever follows starts inside them.
  // With a width of 2 a 100-pixel-wide panel is left with 2 to 98; bvNone leaves r alone.
  auto frame = [&](TPanelBevel bevel) {
    if (bevel == bvNone) return;
    const QColor tl = ToQColor(bevel == bvLowered ? clBtnShadow : clBtnHighlight);
    const QColor br = ToQColor(bevel == bvLowered ? clBtnHighlight : clBtnShadow);
    for (int i = 0; i < bevel_width_; ++i) {
      painter.fillRect(QRect(r.Left, r.Top, r.Width(), 1), tl);
      painter.fillRect(QRect(r.Left, r.Top, 1, r.Height()), tl);
      painter.fillRect(QRect(r.Left, r.Bottom - 1, r.Width(), 1), br);
      painter.fillRect(QRect(r.Right - 1, r.Top, 1, r.Height()), br);
      r = r.Inflated(-1, -1);
    }
  };
  frame(outer_);
  // The border is the gap between the two bevels; the caption is centred in what remains after
  // both.
  r = r.Inflated(-border_width_, -border_width_);
  frame(inner_);
  if (!caption_.empty()) {
    canvas.Font = Font();
    canvas.DrawText(caption_, r, DT_SINGLELINE | DT_CENTER | DT_VCENTER);
  }
}

// ---- TNotebook

TNotebook::TNotebook(QWidget* parent) : TControl<QStackedWidget>(parent) {}

QWidget* TNotebook::AddPage(const std::string& name) {
  auto* page = new QWidget(this);
  page->setObjectName(ToQString(name));
  // The name goes in before addWidget, which makes the first page current and signals that at
  // once. names_[i] must stay the name of widget(i), so pages are to be appended through here.
  names_.push_back(name);
  addWidget(page);
  return page;
}

// Compares exactly, case included, and returns the first match, or null for an unknown name.
QWidget* TNotebook::PageByName(const std::string& name) const {
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return widget(static_cast<int>(i));
  return nullptr;
}

void TNotebook::SetPageIndex(int index) {
  if (index >= 0 && index < count()) setCurrentIndex(index);
}

// An empty stack has index -1, which gives an empty string.
std::string TNotebook::ActivePage() const {
  const int i = currentIndex();
  return i >= 0 && i < static_cast<int>(names_.size()) ? names_[static_cast<std::size_t>(i)]
                                                       : std::string();
}

// An unknown name leaves the current page showing.
void TNotebook::SetActivePage(const std::string& name) {
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) setCurrentIndex(static_cast<int>(i));
}

// ---- TPaintBox

TPaintBox::TPaintBox(QWidget* parent) : TControl<QWidget>(parent) { setFocusPolicy(Qt::NoFocus); }

void TPaintBox::paintEvent(QPaintEvent*) {
  if (!OnPaint) return;
  QPainter painter(this);
  TCanvas canvas(painter);
  canvas.Font = Font();
  canvas.Brush.Color = Color();
  CallEventHandler([&] { OnPaint(canvas); });
}

// The event stays accepted, so Qt does not pass the release on to the parent widget.
void TPaintBox::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton && OnClick) CallEventHandler(OnClick);
}

// ---- TTimer

TTimer::TTimer() {
  // The timer starts out stopped with a period of one second. OnTimer is looked up at each tick,
  // so it may be assigned or replaced while the timer runs.
  timer_.setInterval(1000);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    if (OnTimer) CallEventHandler(OnTimer);
  });
}

void TTimer::SetInterval(int ms) { timer_.setInterval(ms); }

// Enabling a timer that already runs restarts its current period.
void TTimer::SetEnabled(bool v) {
  if (v)
    timer_.start();
  else
    timer_.stop();
}

}  // namespace vcl

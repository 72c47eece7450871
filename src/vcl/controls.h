// What every control of the forms shares: pixel bounds, Visible, Enabled,
// Tag, TabStop, focus, colour and font, on top of a Qt widget.
//
// TControl<Base> is mixed into a Qt widget class. A control's parent (a form,
// panel or notebook page) owns it, as Qt parents own their children.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "vcl/colors.h"
#include "vcl/fonts.h"
#include "vcl/text.h"

namespace vcl {

using TNotifyEvent = std::function<void()>;

enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// Palette role a control's Color paints: the window colour of edits and lists,
// the face colour of the rest.
void ApplyControlColor(QWidget* widget, TColor color, QPalette::ColorRole role);
void ApplyControlFont(QWidget* widget, const TFont& font);

// The font of a widget: its own, else its nearest parent's (ParentFont), else
// the default "MS Sans Serif" -11.
TFont FontOf(const QWidget* widget);
// The colour set on a widget or, failing that, on its nearest parent.
// With `inherit` false only the widget's own colour counts.
std::optional<TColor> ColorOf(const QWidget* widget, bool inherit = true);

template <class Base>
class TControl : public Base {
 public:
  template <class... A>
  explicit TControl(A&&... args) : Base(std::forward<A>(args)...) {}

  int Left() const { return this->x(); }
  int Top() const { return this->y(); }
  int Width() const { return this->width(); }
  int Height() const { return this->height(); }
  void SetBounds(int left, int top, int width, int height) {
    this->setGeometry(left, top, width, height);
  }
  void SetLeft(int v) { this->move(v, this->y()); }
  void SetTop(int v) { this->move(this->x(), v); }
  void SetWidth(int v) { this->resize(v, this->height()); }
  void SetHeight(int v) { this->resize(this->width(), v); }

  // The control's own flag: a visible control on a hidden parent is Visible.
  bool Visible() const {
    return this->parentWidget() ? this->isVisibleTo(this->parentWidget()) : this->isVisible();
  }
  void SetVisible(bool v) { this->setVisible(v); }
  // The control's own flag, not the state inherited from a disabled parent.
  bool Enabled() const { return !this->testAttribute(Qt::WA_ForceDisabled); }
  void SetEnabled(bool v) { this->setEnabled(v); }
  bool TabStop() const { return (this->focusPolicy() & Qt::TabFocus) != 0; }
  void SetTabStop(bool v) { this->setFocusPolicy(v ? Qt::StrongFocus : Qt::ClickFocus); }
  void SetFocus() { this->setFocus(Qt::OtherFocusReason); }
  bool Focused() const { return this->hasFocus(); }

  TFont Font() const { return FontOf(this); }
  void SetFont(const TFont& f) {
    ApplyControlFont(this, f);
    FontChanged();
    this->update();
  }
  TColor Color() const {
    if (const auto c = ColorOf(this, InheritsColor())) return *c;
    return DefaultColor();
  }
  void SetColor(TColor c) {
    ApplyControlColor(this, c, ColorRole());
    this->update();
  }

  std::intptr_t Tag = 0;

 protected:
  virtual TColor DefaultColor() const { return clBtnFace; }
  // Edits and lists keep their window colour instead of their parent's.
  virtual bool InheritsColor() const { return true; }
  virtual QPalette::ColorRole ColorRole() const { return QPalette::Window; }
  virtual void FontChanged() {}
};

// Sets the tab order of sibling controls to the order given.
void SetTabOrder(std::initializer_list<QWidget*> controls);

// Removes the accelerator marks of a caption ("&Next" -> "Next", "&&" -> "&").
std::string StripAccelChars(const std::string& caption);

}  // namespace vcl

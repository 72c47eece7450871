/*
 * Keeps its own checked state beside Qt's and does the exclusion itself, by group. Clicks and code
 * both end in SetChecked, which updates this button, unchecks the others and then reports the
 * click.
 */
#include "wizard/group_radio_button.h"

#include <QMouseEvent>

#include "vcl/application.h"

namespace setup {

TGroupRadioButton::TGroupRadioButton(QWidget* parent) : vcl::TControl<QRadioButton>(parent) {
  // Qt's own exclusion would cover all sibling buttons, whatever their group.
  setAutoExclusive(false);
  SetTabStop(false);
}

void TGroupRadioButton::SetChecked(bool v) {
  // Setting the same value again does nothing, so a click on a checked button fires no OnClick.
  if (v == checked_) return;
  checked_ = v;
  SetTabStop(v);
  setChecked(v);
  if (!v) return;
  if (QWidget* p = parentWidget()) {
    for (auto* other : p->findChildren<TGroupRadioButton*>(Qt::FindDirectChildrenOnly))
      if (other != this && other->group_ == group_) other->SetChecked(false);
  }
  // Fired last, so the handler finds the rest of the group already unchecked.
  if (OnClick) OnClick();
}

void TGroupRadioButton::SetAlignment(vcl::TAlignment v) {
  alignment_ = v;
  setLayoutDirection(v == vcl::taLeftJustify ? Qt::RightToLeft : Qt::LeftToRight);
}

void TGroupRadioButton::nextCheckState() {
  // A click only ever checks; the button's own state follows Checked.
  setChecked(checked_);
  vcl::CallEventHandler([this] { SetChecked(true); });
}

bool TGroupRadioButton::event(QEvent* e) {
  if (e->type() == QEvent::Shortcut) {
    // The accelerator moves the focus but does not check the button.
    if (isEnabled() && isVisible()) setFocus(Qt::ShortcutFocusReason);
    return true;
  }
  return vcl::TControl<QRadioButton>::event(e);
}

void TGroupRadioButton::mouseDoubleClickEvent(QMouseEvent* e) {
  vcl::TControl<QRadioButton>::mouseDoubleClickEvent(e);
  if (e->button() == Qt::LeftButton && OnDblClick) vcl::CallEventHandler(OnDblClick);
}

}  // namespace setup

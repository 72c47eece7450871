// TGroupRadioButton: a radio button that excludes only the buttons with the
// same parent and exactly the same Group string (letter case counts).
#pragma once

#include <QRadioButton>
#include <string>

#include "vcl/controls.h"

namespace setup {

class TGroupRadioButton : public vcl::TControl<QRadioButton> {
 public:
  explicit TGroupRadioButton(QWidget* parent);

  std::string Caption() const { return vcl::FromQString(text()); }
  void SetCaption(const std::string& caption) { setText(vcl::ToQString(caption)); }
  const std::string& Group() const { return group_; }
  void SetGroup(const std::string& group) { group_ = group; }
  bool Checked() const { return checked_; }
  // A new value also sets TabStop; True unchecks the group's other buttons
  // and then fires OnClick.
  void SetChecked(bool v);
  // taLeftJustify puts the text left of the circle.
  vcl::TAlignment Alignment() const { return alignment_; }
  void SetAlignment(vcl::TAlignment v);

  vcl::TNotifyEvent OnClick;
  vcl::TNotifyEvent OnDblClick;

 protected:
  void nextCheckState() override;
  bool event(QEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  std::string group_;
  bool checked_ = false;
  vcl::TAlignment alignment_ = vcl::taRightJustify;
};

}  // namespace setup

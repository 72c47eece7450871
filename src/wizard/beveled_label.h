// TBeveledLabel: the gray caption at the bottom of the wizard, drawn in the
// embossed style of disabled text. With AutoSize it fits the caption's
// extent plus 4 pixels each way, keeping its left and top.
#pragma once

#include <string>

#include "vcl/controls.h"

namespace setup {

class TBeveledLabel : public vcl::TControl<QWidget> {
 public:
  explicit TBeveledLabel(QWidget* parent);

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool v);

 protected:
  void paintEvent(QPaintEvent*) override;
  void FontChanged() override { AdjustBounds(); }
  void changeEvent(QEvent* e) override;

 private:
  void AdjustBounds();
  std::string caption_;
  bool auto_size_ = true;
};

}  // namespace setup

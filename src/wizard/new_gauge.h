// TNewGauge: the progress bar of the installing page.
//
// A sunken box with the filled part in ForeColor and the rest in BackColor;
// the percentage is drawn centred and appears inverted where the bar has
// passed. Setting MinValue above MaxValue (or MaxValue below MinValue) raises
// EInvalidOperation "Value must be between %d and %d" and changes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "startup/exceptions.h"
#include "vcl/controls.h"
#include "vcl/graphics.h"

namespace setup {

class EInvalidOperation : public Exception {
 public:
  explicit EInvalidOperation(const std::string& text) : Exception(text) {}
};

class TNewGauge : public vcl::TControl<QWidget> {
 public:
  explicit TNewGauge(QWidget* parent);

  bool ShowText() const { return show_text_; }
  void SetShowText(bool v);
  vcl::TColor ForeColor() const { return fore_color_; }
  void SetForeColor(vcl::TColor v);
  vcl::TColor BackColor() const { return back_color_; }
  void SetBackColor(vcl::TColor v);
  std::int32_t MinValue() const { return min_value_; }
  void SetMinValue(std::int32_t v);
  std::int32_t MaxValue() const { return max_value_; }
  void SetMaxValue(std::int32_t v);
  std::int32_t Progress() const { return progress_; }
  // Clamped into [MinValue, MaxValue].
  void SetProgress(std::int32_t v);

  // The percentage text ("0 %" ... "100 %", "?" when it cannot be computed).
  std::string PercentText() const;
  // Width of the filled part of an inner area `inner_width` pixels wide.
  int FilledWidth(int inner_width) const;
  // Paints the whole control on `canvas` at (0, 0).
  void PaintTo(vcl::TCanvas& canvas) const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  bool show_text_ = true;
  vcl::TColor fore_color_ = vcl::clNavy;
  vcl::TColor back_color_ = vcl::clWhite;
  std::int32_t min_value_ = 0;
  std::int32_t max_value_ = 100;
  std::int32_t progress_ = 0;
};

}  // namespace setup

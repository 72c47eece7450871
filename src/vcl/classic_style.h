// The Qt "Windows" style with the few fixes that make it look like the
// classic Windows controls.
#pragma once

#include <QProxyStyle>

namespace vcl {

class ClassicStyle : public QProxyStyle {
 public:
  ClassicStyle();
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override;
};

// Applies style, palette and default font to the running QApplication.
void ApplyClassicLook();

}  // namespace vcl

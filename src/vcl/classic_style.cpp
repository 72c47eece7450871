#include "vcl/classic_style.h"

#include <QApplication>
#include <QStyleFactory>
#include <QStyleOptionComboBox>

#include "vcl/colors.h"
#include "vcl/fonts.h"

namespace vcl {

ClassicStyle::ClassicStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}

void ClassicStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                      QPainter* painter, const QWidget* widget) const {
  if (control == CC_ComboBox) {
    // The field of a drop-down list is white on Windows, not button face.
    if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
      QStyleOptionComboBox copy(*combo);
      copy.editable = true;
      QProxyStyle::drawComplexControl(control, &copy, painter, widget);
      return;
    }
  }
  QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void ApplyClassicLook() {
  QApplication::setStyle(new ClassicStyle());
  QApplication::setPalette(ClassicPalette());
  QApplication::setFont(ToQFont("MS Sans Serif", -11, 0));
}

}  // namespace vcl

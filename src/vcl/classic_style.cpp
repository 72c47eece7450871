/*
 * Wraps Qt's "Windows" style and repaints only the combo box field and label and the check box
 * indicator; other elements fall through to QProxyStyle. A focused drop-down list is painted in
 * two calls that must agree: drawComplexControl fills the highlight and drawControl sets the text
 * colour on it. ApplyClassicLook installs the style together with the palette and the font.
 */
#include "vcl/classic_style.h"

#include <QApplication>
#include <QStyleFactory>
#include <QStyleOptionComboBox>

#include "vcl/check_glyph.h"
#include "vcl/colors.h"
#include "vcl/fonts.h"

namespace vcl {

ClassicStyle::ClassicStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Windows"))) {}

void ClassicStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                      QPainter* painter, const QWidget* widget) const {
  if (control == CC_ComboBox) {
    // The field of a drop-down list is white on Windows, not button face.
    if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option)) {
      // The option is const, so a copy is changed. The tests below read the original, since the
      // copy always says editable.
      QStyleOptionComboBox copy(*combo);
      copy.editable = true;
      QProxyStyle::drawComplexControl(control, &copy, painter, widget);
      // A focused drop-down list shows its text selected.
      if (!combo->editable && (combo->state & State_HasFocus)) {
        const QRect field = subControlRect(CC_ComboBox, combo, SC_ComboBoxEditField, widget);
        painter->fillRect(field.adjusted(1, 1, -1, -1), combo->palette.color(QPalette::Highlight));
      }
      return;
    }
  }
  QProxyStyle::drawComplexControl(control, option, painter, widget);
}

void ClassicStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                 QPainter* painter, const QWidget* widget) const {
  if (element == PE_IndicatorCheckBox) {
    // The same glyph as the check list box, with the grayed state of Windows.
    TGlyphCheck state = TGlyphCheck::Unchecked;
    if (option->state & State_On)
      state = TGlyphCheck::Checked;
    else if (option->state & State_NoChange)
      state = TGlyphCheck::Grayed;
    // A box held down gets the same face-coloured inside as a disabled one.
    const bool inactive = !(option->state & State_Enabled) || (option->state & State_Sunken);
    const QRect r = option->rect;
    // Centres the glyph: in a 20 x 17 rectangle it starts 3 pixels right and 2 down.
    DrawCheckGlyph(*painter, r.x() + (r.width() - kCheckGlyphSize) / 2,
                   r.y() + (r.height() - kCheckGlyphSize) / 2, state, inactive);
    return;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ClassicStyle::drawControl(ControlElement element, const QStyleOption* option,
                               QPainter* painter, const QWidget* widget) const {
  if (element == CE_ComboBoxLabel) {
    if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        combo && !combo->editable && (combo->state & State_HasFocus)) {
      // Save and restore keep the pen from leaking into whatever is painted next.
      painter->save();
      painter->setPen(combo->palette.color(QPalette::HighlightedText));
      QProxyStyle::drawControl(element, option, painter, widget);
      painter->restore();
      return;
    }
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

int ClassicStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                              const QWidget* widget) const {
  if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight) return kCheckGlyphSize;
  return QProxyStyle::pixelMetric(metric, option, widget);
}

void ApplyClassicLook() {
  // QApplication takes ownership of the style, so nothing here deletes it.
  QApplication::setStyle(new ClassicStyle());
  QApplication::setPalette(ClassicPalette());
  // -11 is 8 points at the fixed 96 dpi: 8 * 96 / 72 = 10.67, rounded to 11.
  QApplication::setFont(ToQFont("MS Sans Serif", -11, 0));
}

}  // namespace vcl

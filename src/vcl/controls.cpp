/*
 * Stores a widget's colour and font as dynamic properties beside its Qt palette and font, so that
 * ColorOf and FontOf can climb the parents to the nearest value set explicitly. Tab order and
 * caption marks are handled here too, without that state.
 */
#include "vcl/controls.h"

namespace vcl {

void ApplyControlColor(QWidget* widget, TColor color, QPalette::ColorRole role) {
  // Kept unresolved, so a system colour code reads back as the code and not as its RGB value.
  widget->setProperty("vclColor", static_cast<qint64>(color));
  QPalette p = widget->palette();
  p.setColor(role, ToQColor(color));
  if (role == QPalette::Base) p.setColor(QPalette::Disabled, role, ToQColor(color));
  widget->setPalette(p);
  if (role == QPalette::Window) widget->setAutoFillBackground(true);
}

void ApplyControlFont(QWidget* widget, const TFont& font) {
  widget->setProperty("vclFontName", ToQString(font.Name));
  widget->setProperty("vclFontHeight", font.Height);
  widget->setProperty("vclFontStyle", font.Style);
  widget->setProperty("vclFontColor", static_cast<qint64>(font.Color));
  widget->setFont(ToQFont(font));
  QPalette p = widget->palette();
  const QColor c = ToQColor(font.Color);
  // The disabled group is left alone, so a disabled control keeps its palette's own text colour.
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Active, role, c);
    p.setColor(QPalette::Inactive, role, c);
  }
  widget->setPalette(p);
}

TFont FontOf(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant name = w->property("vclFontName");
    // ApplyControlFont writes all four properties together, so the name alone tells whether a font
    // was set here.
    if (!name.isValid()) continue;
    TFont f;
    f.Name = FromQString(name.toString());
    f.Height = w->property("vclFontHeight").toInt();
    f.Style = w->property("vclFontStyle").toUInt();
    f.Color = static_cast<TColor>(w->property("vclFontColor").toLongLong());
    return f;
  }
  return TFont{};
}

std::optional<TColor> ColorOf(const QWidget* widget, bool inherit) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QVariant c = w->property("vclColor");
    if (c.isValid()) return static_cast<TColor>(c.toLongLong());
    if (!inherit) break;
  }
  return std::nullopt;
}

// Null entries are skipped: {a, null, b} links a to b.
void SetTabOrder(std::initializer_list<QWidget*> controls) {
  QWidget* prev = nullptr;
  for (QWidget* w : controls) {
    if (prev && w) QWidget::setTabOrder(prev, w);
    if (w) prev = w;
  }
}

// A single mark is dropped, even at the end: "A&&B&" gives "A&B".
std::string StripAccelChars(const std::string& caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      if (i + 1 < caption.size() && caption[i + 1] == '&') {
        out.push_back('&');
        ++i;
      }
      continue;
    }
    out.push_back(caption[i]);
  }
  return out;
}

}  // namespace vcl

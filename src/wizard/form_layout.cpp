/*
 * Fits a form to the dialog font and centres it. SetFormFont applies the font, measures it and, if
 * its height differs from the design height, scales the whole control tree and the client area by
 * that ratio.
 */
#include "wizard/form_layout.h"

#include <QGuiApplication>
#include <QScreen>

#include "startup/setup_records.h"
#include "wizard/main_form.h"

namespace setup {

void ScaleControls(QWidget& parent, int m, int d) {
  for (QObject* o : parent.children()) {
    auto* w = qobject_cast<QWidget*>(o);
    // Child windows, such as owned dialogs, have their own layout and are left out.
    if (!w || w->isWindow()) continue;
    const QRect g = w->geometry();
    // Edges are scaled, not widths, so a control that ends at 85 and a neighbour that starts at 85
    // still meet after rounding.
    const int left = vcl::MulDiv(g.x(), m, d), top = vcl::MulDiv(g.y(), m, d);
    const int right = vcl::MulDiv(g.x() + g.width(), m, d),
              bottom = vcl::MulDiv(g.y() + g.height(), m, d);
    if (w->property("vclFontName").isValid()) {
      vcl::TFont f = vcl::FontOf(w);
      f.Height = vcl::MulDiv(f.Height, m, d);
      vcl::ApplyControlFont(w, f);
    }
    // Set after the font, because a font change can make an auto-sized label resize itself; the
    // scaled bounds must win.
    w->setGeometry(left, top, right - left, bottom - top);
    ScaleControls(*w, m, d);
  }
}

TFormFontScale SetFormFont(vcl::TForm& form) {
  vcl::TFont font = form.Font();
  const bool found = vcl::ChooseFont(font, SetupFonts.DialogFontName, SetupFonts.DialogFontSize,
                                     vcl::DefaultDialogFontName(), 8);
  form.SetFont(font);
  const int design =
      found && SetupFonts.DialogFontBaseHeight > 0 ? SetupFonts.DialogFontBaseHeight : 13;
  const int measured = vcl::FontCellHeight(font);
  if (measured == design) return {measured, design};
  // Position and client size are read before anything is scaled. With 16 measured against 13, a
  // client area of 390 by 325 becomes 480 by 400.
  const QPoint pos = form.pos();
  const int w = form.ClientWidth(), h = form.ClientHeight();
  ScaleControls(form, measured, design);
  form.SetClientSize(vcl::MulDiv(w, measured, design), vcl::MulDiv(h, measured, design));
  form.move(pos);
  return {measured, design};
}

void CenterForm(vcl::TForm& form) {
  QRect ref;
  if (SetupHeader.Options.Has(shWindowVisible) && MainForm)
    ref = QRect(MainForm->mapToGlobal(QPoint(0, 0)), MainForm->size());
  else if (const QScreen* s = QGuiApplication::primaryScreen())
    ref = s->geometry();
  const QRect frame = form.frameGeometry();
  const int left = (ref.left() + ref.left() + ref.width()) / 2 - frame.width() / 2;
  const int top = (ref.top() + ref.top() + ref.height()) / 2 - frame.height() / 2;
  // A frame 1200 wide on a screen 1024 wide would start at 512 - 600 = -88, so it is moved to 0.
  form.move(std::max(left, 0), std::max(top, 0));
}

}  // namespace setup

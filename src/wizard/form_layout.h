// Font and placement of the setup forms: the dialog font with its rescaling,
// and centring a form on the background window.
#pragma once

#include "vcl/forms.h"

namespace setup {

// Gives `form` the dialog font of the setup data (DialogFontName at
// DialogFontSize, else the default dialog font at 8) and, when the height of
// "0" in it differs from the design height (DialogFontBaseHeight when the
// requested font was found, else 13), scales the form's controls and client
// size by measured / design, keeping the form's position. Returns both
// heights, for sizes the form computes itself.
struct TFormFontScale {
  int New = 13, Base = 13;
};
TFormFontScale SetFormFont(vcl::TForm& form);

// Scales every control under `parent` (positions, sizes, own fonts) by m / d.
void ScaleControls(QWidget& parent, int m, int d);

// Places `form` in the middle of the background window's client area (when
// the setup shows it) or of the screen; never above or left of 0.
void CenterForm(vcl::TForm& form);

}  // namespace setup

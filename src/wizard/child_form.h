// TSetupChildForm: the base of the wizard form. Its window is owned by the
// background window, so it stays above it and goes away when it is
// minimised.
#pragma once

#include "vcl/forms.h"

namespace setup {

class TSetupChildForm : public vcl::TForm {
 public:
  // `main_form` is the background window (null: a window of its own).
  explicit TSetupChildForm(vcl::TForm* main_form);

  // Set while the form must stay hidden even when the background window is
  // shown again (the wizard's keep-hidden flag).
  bool KeepHidden = false;
};

}  // namespace setup

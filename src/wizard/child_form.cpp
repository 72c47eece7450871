/*
 * Creates the form under its owner and sets its window class name.
 */
#include "wizard/child_form.h"

namespace setup {

TSetupChildForm::TSetupChildForm(vcl::TForm* main_form) : vcl::TForm(main_form) {
  SetWindowClassName("TSetupChildForm");
}

}  // namespace setup

/*
 * Holds one hook for the whole process and hands it each dialog reported; without a hook a report
 * does nothing.
 */
#include "wizard/dialog_pictures.h"

namespace setup {

namespace {

TDialogPictureHook& Hook() {
  static TDialogPictureHook hook;
  return hook;
}

}  // namespace

void SetDialogPictureHook(TDialogPictureHook hook) { Hook() = std::move(hook); }

bool DialogPicturesWanted() { return static_cast<bool>(Hook()); }

void DialogShown(QWidget& dialog, const std::string& name) {
  if (Hook()) Hook()(dialog, name);
}

}  // namespace setup

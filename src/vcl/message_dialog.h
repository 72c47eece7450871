// The machine's message boxes shown as real Qt dialogs.
//
// While a box shows, every form is disabled and forms that stay on top are
// lowered, so the box is the one window that takes input; both are undone
// afterwards, also when showing fails. The machine's answer policy still
// decides unattended runs before this dialog is ever asked; on the offscreen
// platform (nobody can see it) the default button answers and the box is
// printed, so a box never hangs.
#pragma once

#include <QImage>
#include <string>

#include "platform/msgbox.h"

namespace vcl {

// Installs / removes the dialog as the machine's message-box handler. The
// application object does both.
void InstallMessageBoxDialog();
void RemoveMessageBoxDialog();

// Shows one box and returns the button pressed (IDOK ... IDNO), or 0 with
// ERROR_INVALID_PARAMETER for an unknown button set.
int ShowMessageBoxDialog(const std::string& text, const std::string& caption, platform::UINT type);

// The box as it would show, painted without showing it (snapshots).
QImage MessageBoxPicture(const std::string& text, const std::string& caption, platform::UINT type);

// Tests only: show the dialog on the offscreen platform too (something must
// then press its button, or it waits).
void SetMessageBoxDialogOffscreen(bool show);

}  // namespace vcl

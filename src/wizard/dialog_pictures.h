// Pictures of the setup's dialogs for KOVO_SNAPSHOTS: each dialog tells the
// hook when it shows, or when it would have shown but was answered
// unattended (so CI sees the question that was put).
#pragma once

#include <QWidget>
#include <functional>
#include <string>

namespace setup {

using TDialogPictureHook = std::function<void(QWidget& dialog, const std::string& name)>;
// An empty function removes the hook.
void SetDialogPictureHook(TDialogPictureHook hook);
// Whether a hook listens (a dialog answered unattended builds itself only then).
bool DialogPicturesWanted();
void DialogShown(QWidget& dialog, const std::string& name);

}  // namespace setup

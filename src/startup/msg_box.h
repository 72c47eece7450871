// The one way the engine asks a question or shows an error: MsgBox over the
// machine's message box (platform/msgbox.h), with captions per kind.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace setup {

enum TMsgBoxType : std::uint8_t { mbInformation, mbConfirmation, mbError, mbCriticalError };

// Caption: `caption` when not empty, else the caption set for the kind, else
// "Information", "Confirm" or "Error". Style: the kind's icon or-ed with
// `buttons`, kept to 16 bits. Returns the button pressed (IDOK ... IDNO).
int MsgBox(const std::string& text, const std::string& caption, TMsgBoxType typ,
           std::uint32_t buttons);
// MsgBox with `format`'s "%s" and "%d" directives filled from `args` in order
// (each argument is text; "%d" takes it as written).
int MsgBoxFmt(const std::string& format, std::initializer_list<std::string_view> args,
              const std::string& caption, TMsgBoxType typ, std::uint32_t buttons);

// Stores a private copy of `caption` for the kind; null removes it.
void SetMsgBoxCaption(TMsgBoxType typ, const char* caption);

}  // namespace setup

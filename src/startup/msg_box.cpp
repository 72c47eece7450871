/*
 * Shows message boxes through the platform's MessageBoxA. The formatting variant expands its text
 * and then calls the plain one, so caption and icon are chosen in one place, from tables indexed
 * by the message kind.
 */
#include "startup/msg_box.h"

#include <array>
#include <optional>

#include "platform/msgbox.h"

namespace setup {

namespace {

std::array<std::optional<std::string>, 4> g_captions;

constexpr std::array<std::uint32_t, 4> kIconFlags{
    platform::MB_ICONINFORMATION, platform::MB_ICONQUESTION, platform::MB_ICONEXCLAMATION,
    platform::MB_ICONSTOP};
constexpr std::array<const char*, 4> kDefaultCaptions{"Information", "Confirm", "Error", "Error"};

}  // namespace

void SetMsgBoxCaption(TMsgBoxType typ, const char* caption) {
  if (caption)
    g_captions[typ] = std::string(caption);
  else
    g_captions[typ].reset();
}

int MsgBox(const std::string& text, const std::string& caption, TMsgBoxType typ,
           std::uint32_t buttons) {
  std::string shown = caption;
  // A stored caption counts as set even when it is empty, so the built-in one appears only if none
  // is stored.
  if (shown.empty()) shown = g_captions[typ] ? *g_captions[typ] : kDefaultCaptions[typ];
  auto style = static_cast<platform::UINT>((kIconFlags[typ] | buttons) & 0xFFFF);
  return platform::MessageBoxA(nullptr, text.c_str(), shown.c_str(), style);
}

int MsgBoxFmt(const std::string& format, std::initializer_list<std::string_view> args,
              const std::string& caption, TMsgBoxType typ, std::uint32_t buttons) {
  std::string text;
  auto arg = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size()) {
      char d = format[i + 1];
      if (d == '%') {
        text += '%';
        ++i;
        continue;
      }
      // Once the arguments run out, further directives stay in the text as written, as does a '%'
      // at the very end.
      if ((d == 's' || d == 'd') && arg != args.end()) {
        text += *arg++;
        ++i;
        continue;
      }
    }
    text += format[i];
  }
  return MsgBox(text, caption, typ, buttons);
}

}  // namespace setup

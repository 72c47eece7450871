// Conversion between the engine's 8-bit ANSI text (Windows code page 1252)
// and Qt's Unicode strings.
#pragma once

#include <QString>
#include <string>

namespace vcl {

QString ToQString(const std::string& ansi);
// The Unicode character of one code-page byte.
char16_t AnsiCharToUnicode(unsigned char c);
// Characters outside the code page become "?", as WideCharToMultiByte does.
std::string FromQString(const QString& text);

}  // namespace vcl

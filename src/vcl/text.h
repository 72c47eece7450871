// Conversion between the engine's 8-bit ANSI text and Qt's Unicode strings,
// in the machine's ANSI code page (1252 on the standard machines; a code
// page Qt does not know reads as 1252).
#pragma once

#include <QString>
#include <string>

namespace vcl {

// The code page used from now on; 0 asks the machine again on next use
// (otherwise it is asked once, on first use).
void SetAnsiCodePage(unsigned CodePage);
unsigned AnsiCodePage();

QString ToQString(const std::string& ansi);
// The Unicode character of one code-page byte (single-byte code pages).
char16_t AnsiCharToUnicode(unsigned char c);
// Characters outside the code page become "?", as WideCharToMultiByte does.
std::string FromQString(const QString& text);

}  // namespace vcl

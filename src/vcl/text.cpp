#include "vcl/text.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <array>
#include <optional>

#include "platform/system_info.h"

namespace vcl {

namespace {

// Code page 1252 differs from Latin-1 only in 0x80..0x9F; 0 marks the five
// unassigned codes, which map to themselves.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

unsigned g_code_page = 0;  // 0: not asked yet

char16_t Cp1252ToUnicode(unsigned char c) {
  if (c >= 0x80 && c <= 0x9F && kHigh[c - 0x80] != 0) return kHigh[c - 0x80];
  return c;
}

// '?' for a character outside the code page, as WideCharToMultiByte gives.
char UnicodeToCp1252(char16_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return static_cast<char>(u);
  for (std::size_t i = 0; i < kHigh.size(); ++i)
    if (kHigh[i] == u || (kHigh[i] == 0 && u == 0x80 + i)) return static_cast<char>(0x80 + i);
  return '?';
}

// Qt's name of a Windows code page other than 1252, if Qt knows it.
std::optional<QByteArray> QtCodecName(unsigned cp) {
  for (const char* prefix : {"windows-", "IBM", "cp"}) {
    QByteArray name = QByteArray(prefix) + QByteArray::number(cp);
    if (QStringDecoder(name.constData()).isValid()) return name;
  }
  return std::nullopt;
}

// The codec of the current code page; none for 1252 and for code pages Qt
// does not know, which read as 1252.
const std::optional<QByteArray>& Codec() {
  static unsigned cached_for = 0;
  static std::optional<QByteArray> codec;
  const unsigned cp = AnsiCodePage();
  if (cp != cached_for) {
    cached_for = cp;
    codec = cp == 1252 ? std::nullopt : QtCodecName(cp);
  }
  return codec;
}

}  // namespace

void SetAnsiCodePage(unsigned CodePage) { g_code_page = CodePage; }

unsigned AnsiCodePage() {
  if (g_code_page == 0) g_code_page = platform::GetACP();
  return g_code_page;
}

char16_t AnsiCharToUnicode(unsigned char c) {
  if (c < 0x80 || !Codec()) return Cp1252ToUnicode(c);
  const char byte = static_cast<char>(c);
  QStringDecoder decode(Codec()->constData());
  const QString s = decode(QByteArrayView(&byte, 1));
  return s.size() == 1 ? s[0].unicode() : u'?';
}

QString ToQString(const std::string& ansi) {
  if (Codec()) {
    QStringDecoder decode(Codec()->constData());
    return decode(QByteArrayView(ansi.data(), static_cast<qsizetype>(ansi.size())));
  }
  QString out;
  out.reserve(static_cast<qsizetype>(ansi.size()));
  for (unsigned char c : ansi) out.append(QChar(Cp1252ToUnicode(c)));
  return out;
}

std::string FromQString(const QString& text) {
  std::string out;
  out.reserve(static_cast<std::size_t>(text.size()));
  if (!Codec()) {
    for (QChar qc : text) out.push_back(UnicodeToCp1252(qc.unicode()));
    return out;
  }
  // Character by character, so one that the code page lacks becomes '?'
  // instead of the codec's own substitute.
  QStringEncoder encode(Codec()->constData());
  QStringDecoder decode(Codec()->constData());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
    const QString one = text.mid(i, n);
    const QByteArray bytes = encode(one);
    if (!bytes.isEmpty() && decode(bytes) == one)
      out.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    else
      out.push_back('?');
    i += n - 1;
  }
  return out;
}

}  // namespace vcl

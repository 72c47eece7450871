// Format1 to Format4 and the version texts of InstallOnThisVersion.
#include <cctype>

#include "script/engine.h"
#include "scripting/library_args.h"

namespace setup {

// Copies the format and replaces each "%s" with the next argument. Too few arguments throw, while
// surplus ones are ignored: "%s: 5%%" with "A" and "B" gives "A: 5%".
std::string FormatStrings(const std::string& format, const std::vector<std::string>& args) {
  // Only "%s" and "%%": the arguments are all text, and a directive the
  // format routine would read as a number or a pointer is a fault, never a
  // read of memory the script does not own.
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out.push_back(format[i]);
      continue;
    }
    // A lone '%' at the end yields NUL here, which matches no directive and so ends in the fault
    // below.
    const char d = i + 1 < format.size() ? format[i + 1] : '\0';
    if (d == '%') {
      out.push_back('%');
    } else if ((d == 's' || d == 'S') && next < args.size()) {
      out += args[next++];
    } else {
      throw script::EScriptFault("Format '" + format + "' invalid or incompatible with argument");
    }
    // Skips the directive's letter; the loop's own step has only passed the '%'.
    ++i;
  }
  return out;
}

namespace library {

namespace {

// A decimal number in [0, max] filling the whole of `s`.
bool ReadNumber(const std::string& s, std::uint32_t max, std::uint32_t& value) {
  // Six digits make at most 999999, so the sum below can't overflow before it is compared with
  // `max`.
  if (s.empty() || s.size() > 6) return false;
  value = 0;
  for (char c : s) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value <= max;
}

// Strips control characters such as tabs as well as spaces, from both ends only.
std::string TrimBlanks(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Packs "major[.minor[.build]]" as major in the top byte, minor in the next and build in the low
// 16 bits: "5.01.2195" gives 0x05010893. An optional "SP" suffix is cut off first, so that the
// rest holds only digits and dots.
bool ReadVersion(std::string s, bool allow_service_pack, std::uint32_t& version,
                 std::uint16_t& service_pack) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  service_pack = 0;
  if (std::size_t sp = s.find("sp"); sp != std::string::npos) {
    if (!allow_service_pack) return false;
    std::uint32_t n;
    if (!ReadNumber(TrimBlanks(s.substr(sp + 2)), 255, n)) return false;
    // The service pack number sits in the high byte, so "SP3" gives 0x0300; the limit of 255 keeps
    // it within 16 bits.
    service_pack = static_cast<std::uint16_t>(n << 8);
    s = TrimBlanks(s.substr(0, sp));
  }
  std::uint32_t major = 0, minor = 0, build = 0;
  const std::size_t dot = s.find('.');
  if (dot == std::string::npos) {
    if (!ReadNumber(s, 255, major)) return false;
  } else {
    if (s.back() == '.') return false;
    if (!ReadNumber(s.substr(0, dot), 255, major)) return false;
    std::string rest = s.substr(dot + 1);
    std::string minor_text = rest;
    if (std::size_t dot2 = rest.find('.'); dot2 != std::string::npos) {
      minor_text = rest.substr(0, dot2);
      if (!ReadNumber(rest.substr(dot2 + 1), 65535, build)) return false;
    }
    if (!ReadNumber(minor_text, 99, minor)) return false;
    // "4.1" means 4.10; "4.01" means 4.1.
    if (minor < 10 && minor_text.size() == 1) minor *= 10;
  }
  version = (major << 24) | (minor << 16) | build;
  return true;
}

}  // namespace

// Reads "windows,nt", where only the NT half may name a service pack: "4.1,4.0 SP6" gives
// 0x040A0000, 0x04000000 and 0x0600. `data` is assigned only after both halves parse, so a failure
// leaves it unchanged.
bool StrToSetupVersionData(const std::string& text, TSetupVersionData& data) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  std::uint16_t unused;
  TSetupVersionData d;
  if (!ReadVersion(TrimBlanks(text.substr(0, comma)), false, d.WinVersion, unused)) return false;
  if (!ReadVersion(TrimBlanks(text.substr(comma + 1)), true, d.NTVersion, d.NTServicePack))
    return false;
  data = d;
  return true;
}

}  // namespace library

}  // namespace setup

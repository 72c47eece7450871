/*
 * Checks single JSON values and converts them to the form the setup records hold. The As functions
 * share one pattern: they take the context, the value and its place in the document, and either
 * return a checked result or leave by an exception from Fail that names the file, line and key
 * path. Text bound for records goes through ToAnsi and TAnsiConverter into the code page, while
 * host paths and strings that are parsed here, such as dates and versions, stay in UTF-8.
 */
#include "manifest_values.h"

#include <iconv.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "manifest_error.h"

namespace mksetup {

using nlohmann::json;

// Always throws, so callers may use the value they checked without a further test. An error at the
// document root has no key path and shows the text alone.
void TManifestContext::Fail(const TJsonPointer& At, const std::string& Text) const {
  const std::string where = Describe(At);
  throw TManifestError(file_, source_.LineOf(At), where.empty() ? Text : where + ": " + Text);
}

// The line is that of the unknown key, while the path shown is that of the object holding it.
void TManifestContext::FailUnknownKey(const TJsonPointer& Object, const std::string& Key) const {
  const std::string where = Describe(Object);
  throw TManifestError(file_, source_.LineOf(Object / Key),
                       (where.empty() ? "" : where + ": ") + "unknown key \"" + Key + "\"");
}

// Turns a pointer into a readable path: /Files/2/Source becomes "Files[2].Source".
std::string TManifestContext::Describe(const TJsonPointer& At) {
  std::string out;
  TJsonPointer p = At;
  std::vector<std::string> parts;
  // Parts can be taken only from the end of the pointer, so they are collected backwards and
  // joined in reverse below.
  while (!p.empty()) {
    parts.push_back(p.back());
    p.pop_back();
  }
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
    // The pointer does not tell an array index from an object key made of digits, so both are
    // shown in brackets, except at the start of the path.
    const bool index = !it->empty() && it->find_first_not_of("0123456789") == std::string::npos;
    if (index && !out.empty())
      out += "[" + *it + "]";
    else
      out += (out.empty() ? "" : ".") + *it;
  }
  return out;
}

std::filesystem::path TManifestContext::Resolve(const std::string& HostPath) const {
  std::filesystem::path p(HostPath);
  return p.is_absolute() ? p : base_ / p;
}

std::string TManifestContext::ReadHostFile(const TJsonPointer& At,
                                           const std::string& HostPath) const {
  const std::filesystem::path p = Resolve(HostPath);
  std::string bytes;
  if (!ReadRegularFile(p, bytes)) Fail(At, "cannot read file \"" + p.string() + "\"");
  return bytes;
}

bool ReadRegularFile(const std::filesystem::path& Path, std::string& Bytes) {
  // A FIFO would block in open and a device such as /dev/zero never ends:
  // only regular files are read.
  std::error_code ec;
  // With the error code argument a missing or unreachable path gives false instead of an
  // exception.
  if (!std::filesystem::is_regular_file(Path, ec)) return false;
  std::ifstream in(Path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  // For an empty file this sets the fail bit of s, not of in, so the file still counts as read and
  // gives an empty string.
  s << in.rdbuf();
  if (in.bad()) return false;
  Bytes = s.str();
  return true;
}

// Refuses anything that could leave the output folder or name a stream or drive. Dots inside a
// name are allowed: "a..b" passes, ".." alone does not.
bool IsPlainFileName(std::string_view Name) {
  if (Name.empty() || Name == "." || Name == "..") return false;
  // The cast to unsigned matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
  // and be refused as a control character.
  for (char c : Name)
    if (static_cast<unsigned char>(c) < 32 ||
        std::string_view("\\/:*?\"<>|").find(c) != std::string_view::npos)
      return false;
  return true;
}

// Tries the names iconv may know the page by, "CP1252" and then "WINDOWS-1252", and keeps the
// first that opens. The descriptor is closed again, since Convert opens its own.
TAnsiConverter::TAnsiConverter(int CodePage) : code_page_(CodePage) {
  for (const char* prefix : {"CP", "WINDOWS-"}) {
    const std::string name = prefix + std::to_string(CodePage);
    iconv_t cd = iconv_open(name.c_str(), "UTF-8");
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      iconv_close(cd);
      name_ = name;
      return;
    }
  }
  throw std::invalid_argument("unknown code page " + std::to_string(CodePage));
}

bool TAnsiConverter::Convert(std::string_view Utf8, std::string& Out, char32_t& Unmappable) const {
  // A new descriptor for each call, so no shift state is carried from one text to the next.
  iconv_t cd = iconv_open(name_.c_str(), "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  std::string in(Utf8);
  Out.assign(in.size() * 4 + 16, '\0');  // a character takes at most 4 bytes in any code page
  char* inp = in.data();
  std::size_t inleft = in.size();
  char* outp = Out.data();
  std::size_t outleft = Out.size();
  const std::size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
  // The call without input writes the closing shift sequence that stateful code pages need. It is
  // skipped if the conversion itself failed, which leaves inp at the character that stopped it.
  const bool ok = r != static_cast<std::size_t>(-1) &&
                  iconv(cd, nullptr, nullptr, &outp, &outleft) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  // iconv may map a character it cannot write to a substitute and count it.
  if (ok && r == 0) {
    // outleft is the unused part of the buffer, so this cuts the padding off.
    Out.resize(Out.size() - outleft);
    return true;
  }
  // The character at the point of failure (or the first one, for a substitute).
  const auto* p = reinterpret_cast<const unsigned char*>(ok ? in.data() : inp);
  const unsigned char lead = p[0];
  // Decodes one UTF-8 character for the error message. The euro sign, E2 82 AC, has two more
  // bytes: E2 & 0x0F gives 2, then 82 makes it 0x82 and AC makes it 0x20AC.
  const int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
  Unmappable = extra == 0 ? lead : lead & (0x3F >> extra);
  for (int i = 1; i <= extra; ++i) Unmappable = Unmappable << 6 | (p[i] & 0x3F);
  return false;
}

std::string TManifestContext::ToAnsi(const TJsonPointer& At, std::string_view Utf8) const {
  std::string out;
  char32_t bad = 0;
  if (!ansi_.Convert(Utf8, out, bad)) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(bad));
    Fail(At, std::string("the character ") + code + " cannot be written in code page " +
                 std::to_string(ansi_.CodePage()));
  }
  return out;
}

// Leaves the text in UTF-8, as host paths need it.
std::string AsUtf8(const TManifestContext& C, const json& V, const TJsonPointer& At) {
  if (!V.is_string()) C.Fail(At, "expected a string");
  return V.get<std::string>();
}

// For text that is stored in the setup data: the result is in the manifest's code page, and a
// character the page lacks is an error.
std::string AsString(const TManifestContext& C, const json& V, const TJsonPointer& At) {
  return C.ToAnsi(At, AsUtf8(C, V, At));
}

// Both limits are included. A number written with a fraction or exponent, even 1.0, is not an
// integer to the JSON library and is refused.
std::int64_t AsInteger(const TManifestContext& C, const json& V, const TJsonPointer& At,
                       std::int64_t Min, std::int64_t Max) {
  if (!V.is_number_integer()) C.Fail(At, "expected an integer");
  // Must come before the signed read: 18446744073709551615 would turn into -1 there and pass any
  // range that includes -1.
  if (V.is_number_unsigned() && V.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    C.Fail(At, "integer out of range");
  const auto v = V.get<std::int64_t>();
  if (v < Min || v > Max)
    C.Fail(At, "integer out of range " + std::to_string(Min) + " to " + std::to_string(Max));
  return v;
}

namespace {

// Nine digits at most, so the value fits in 32 bits. from_chars takes no sign or space for an
// unsigned number, and the end check refuses trailing characters, as in "4a".
bool ParseNumber(std::string_view s, unsigned& out) {
  if (s.empty() || s.size() > 9) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

// Empty parts are kept, so "4..0" gives three and "" gives one; ParseNumber then refuses them. The
// parts point into the caller's text, which must outlive them.
std::vector<std::string_view> SplitDots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

// "4.0", "4.10.1998", "4.01": one minor digit counts tens, so "4.1" is 4.10
// (the way versions are shown), two digits are taken as they stand.
bool ParseWindowsVersion(std::string_view s, std::uint32_t& out) {
  if (s.empty() || s == "0") {
    out = 0;
    return true;
  }
  auto parts = SplitDots(s);
  // A lone major number such as "4" is refused; only "0" and the empty text may stand without a
  // minor number.
  if (parts.size() < 2 || parts.size() > 3) return false;
  unsigned major, minor, build = 0;
  if (!ParseNumber(parts[0], major) || major > 255) return false;
  if (parts[1].size() > 2 || !ParseNumber(parts[1], minor)) return false;
  if (parts[1].size() == 1) minor *= 10;
  if (parts.size() == 3 && (!ParseNumber(parts[2], build) || build > 65535)) return false;
  // The limits above keep the three numbers from overlapping: "4.10.1998" gives 0x040A07CE, with 4
  // and 10 in the top bytes and 1998 as 0x07CE.
  out = major << 24 | minor << 16 | build;
  return true;
}

// The minor number is taken as it stands, not as tens as in Windows versions: "6.1" gives 0x0601
// and "6" gives 0x0600.
bool ParseServicePack(std::string_view s, std::uint16_t& out) {
  auto parts = SplitDots(s);
  if (s.empty() || parts.size() > 2) return false;
  unsigned major, minor = 0;
  if (!ParseNumber(parts[0], major) || major > 255) return false;
  if (parts.size() == 2 && (!ParseNumber(parts[1], minor) || minor > 255)) return false;
  out = static_cast<std::uint16_t>(major << 8 | minor);
  return true;
}

}  // namespace

setup::TSetupVersionData AsVersion(const TManifestContext& C, const json& V,
                                   const TJsonPointer& At) {
  if (!V.is_object())
    C.Fail(At, "expected a version object such as {\"Win\": \"4.0\", \"NT\": \"4.0\"}");
  setup::TSetupVersionData out;
  for (auto it = V.begin(); it != V.end(); ++it) {
    const TJsonPointer at = At / it.key();
    const std::string text = AsUtf8(C, it.value(), at);
    // Needs no starting value: each branch sets it, except the last, which throws.
    bool ok;
    if (it.key() == "Win")
      ok = ParseWindowsVersion(text, out.WinVersion);
    else if (it.key() == "NT")
      ok = ParseWindowsVersion(text, out.NTVersion);
    else if (it.key() == "NTServicePack")
      ok = ParseServicePack(text, out.NTServicePack);
    else
      C.FailUnknownKey(At, it.key());
    if (!ok) C.Fail(at, "bad version \"" + text + "\"");
  }
  return out;
}

// Integers are taken as raw 32-bit values, so 4294967295 and -1 give the same colour. A string
// that doesn't parse falls through to the error at the end.
std::int32_t AsColor(const TManifestContext& C, const json& V, const TJsonPointer& At) {
  if (V.is_number_integer())
    return static_cast<std::int32_t>(AsInteger(C, V, At, INT32_MIN, UINT32_MAX));
  if (V.is_string()) {
    const std::string s = V.get<std::string>();
    unsigned rgb = 0;
    if (s.size() == 7 && s[0] == '#') {
      // Reads exactly the six digits after "#". They are then swapped into the Windows order with
      // red in the lowest byte: "#FF8000" becomes 0x000080FF.
      auto [p, ec] = std::from_chars(s.data() + 1, s.data() + 7, rgb, 16);
      if (ec == std::errc() && p == s.data() + 7)
        return static_cast<std::int32_t>((rgb >> 16 & 0xFF) | (rgb & 0xFF00) | (rgb & 0xFF) << 16);
    }
  }
  C.Fail(At, "expected a colour \"#RRGGBB\" or an integer");
}

namespace {

// Empty names are left out here, as AsEnum never matches them; they only hold a position in the
// numbering.
std::string NameList(std::span<const char* const> names) {
  std::string out;
  for (const char* n : names)
    if (*n) out += (out.empty() ? "" : ", ") + std::string(n);
  return out;
}

}  // namespace

// Returns the position of the name in Names; case matters.
std::uint32_t AsEnum(const TManifestContext& C, const json& V, const TJsonPointer& At,
                     std::span<const char* const> Names) {
  if (V.is_string()) {
    const std::string s = V.get<std::string>();
    for (std::size_t i = 0; i < Names.size(); ++i)
      if (*Names[i] && s == Names[i]) return static_cast<std::uint32_t>(i);
    C.Fail(At, "unknown value \"" + s + "\" (expected one of " + NameList(Names) + ")");
  }
  C.Fail(At, "expected one of " + NameList(Names));
}

// Each name sets the bit of its position: the first and third names give 1 | 4 = 5. Repeated names
// change nothing, and an empty array gives 0.
std::uint32_t AsSet(const TManifestContext& C, const json& V, const TJsonPointer& At,
                    std::span<const char* const> Names) {
  if (!V.is_array()) C.Fail(At, "expected an array of option names");
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < V.size(); ++i) bits |= 1u << AsEnum(C, V[i], At / i, Names);
  return bits;
}

std::uint32_t AsRootKey(const TManifestContext& C, const json& V, const TJsonPointer& At) {
  if (V.is_number_integer()) return static_cast<std::uint32_t>(AsInteger(C, V, At, 0, UINT32_MAX));
  // The values are the Windows root key handles, which are not consecutive: HKCC is 0x80000005, so
  // they can't be computed from the position.
  static const std::vector<std::pair<const char*, std::uint32_t>> roots = {{"HKCR", 0x80000000u},
                                                                           {"HKCU", 0x80000001u},
                                                                           {"HKLM", 0x80000002u},
                                                                           {"HKU", 0x80000003u},
                                                                           {"HKCC", 0x80000005u}};
  if (V.is_string())
    for (auto [name, value] : roots)
      if (V.get<std::string>() == name) return value;
  C.Fail(At, "expected HKCR, HKCU, HKLM, HKU, HKCC or a key handle value");
}

platform::FILETIME AsTimeStamp(const TManifestContext& C, const json& V, const TJsonPointer& At) {
  const std::string s = AsUtf8(C, V, At);
  int y, mo, d, h, mi, sec;
  char tail;
  // The extra %c catches trailing text: it would make the count 7 instead of 6. %d also accepts a
  // sign, hence the tests for negative times. Years before 1601 would give a negative tick count.
  if (std::sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &sec, &tail) != 6 ||
      y < 1601 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 ||
      sec > 59 || h < 0 || mi < 0 || sec < 0)
    C.Fail(At, "expected a time \"YYYY-MM-DD HH:MM:SS\"");
  // Days since 1601-01-01 by the civil-calendar rule.
  auto daysFromCivil = [](int y, int m, int d) {
    // Years are counted from March, so a leap day falls at the end of its year; January and
    // February belong to the year before. 1 March is day 0 of that year and 1 January is day 306.
    y -= m <= 2;
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // The calendar repeats every 400 years, which hold 146097 days. The origin of this count drops
    // out when the day number of 1601-01-01 is subtracted below.
    return static_cast<std::int64_t>(era) * 146097 + doe;
  };
  const std::int64_t days = daysFromCivil(y, mo, d) - daysFromCivil(1601, 1, 1);
  // FILETIME counts steps of 100 ns, ten million to the second. No time zone is applied.
  // 1601-01-02 00:00:00 is one day, 864000000000 ticks, stored as high 0xC9 and low 0x2A69C000.
  const std::uint64_t ticks =
      static_cast<std::uint64_t>(((days * 24 + h) * 60 + mi) * 60 + sec) * 10000000ull;
  platform::FILETIME ft;
  ft.dwLowDateTime = static_cast<std::uint32_t>(ticks);
  ft.dwHighDateTime = static_cast<std::uint32_t>(ticks >> 32);
  return ft;
}

void AsFileVersion(const TManifestContext& C, const json& V, const TJsonPointer& At,
                   std::uint32_t& MS, std::uint32_t& LS) {
  const std::string s = AsUtf8(C, V, At);
  auto parts = SplitDots(s);
  unsigned n[4] = {0, 0, 0, 0};
  // All four numbers are required; "1.2" is not filled up with zeros.
  bool ok = parts.size() == 4;
  for (std::size_t i = 0; ok && i < 4; ++i) ok = ParseNumber(parts[i], n[i]) && n[i] <= 65535;
  if (!ok) C.Fail(At, "expected a file version \"a.b.c.d\"");
  MS = n[0] << 16 | n[1];
  LS = n[2] << 16 | n[3];
}

}  // namespace mksetup

/*
 * Lays out a PE image byte by byte in a zero-filled buffer, so only fields that differ from zero
 * need writing. The version resource is built first, from the inside out, because its size decides
 * the section size, the image size and the file length. The headers are then patched in at fixed
 * offsets and the section is copied behind them. The Put helpers overwrite bytes that exist
 * already, while the Append helpers grow the vector.
 */
#include "pe_builder.h"

#include <fstream>
#include <stdexcept>

namespace kovo_test {

namespace {

void Put16(std::vector<std::uint8_t>& b, size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::vector<std::uint8_t>& b, size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}
void Pad4(std::vector<std::uint8_t>& b) {
  while (b.size() % 4) b.push_back(0);
}
void Append16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Append32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  Append16(b, v & 0xFFFF);
  Append16(b, v >> 16);
}

// One node of a VS_VERSIONINFO tree: wLength, wValueLength, wType, key, value, children.
std::vector<std::uint8_t> VersionBlock(const std::string& key, bool text,
                                       const std::vector<std::uint8_t>& value,
                                       const std::vector<std::vector<std::uint8_t>>& children) {
  // Reserves the three 16-bit header fields, which are filled in at the end when the lengths are
  // known.
  std::vector<std::uint8_t> b(6, 0);
  for (char c : key) Append16(b, static_cast<unsigned char>(c));
  Append16(b, 0);
  Pad4(b);
  b.insert(b.end(), value.begin(), value.end());
  // Padding goes before each child and not after the last, so a block's own length leaves out the
  // padding its parent adds behind it.
  for (const auto& child : children) {
    Pad4(b);
    b.insert(b.end(), child.begin(), child.end());
  }
  Put16(b, 0, static_cast<std::uint32_t>(b.size()));
  Put16(b, 2, static_cast<std::uint32_t>(text ? value.size() / 2 : value.size()));
  Put16(b, 4, text ? 1 : 0);
  return b;
}

std::vector<std::uint8_t> Utf16(const std::string& s) {
  std::vector<std::uint8_t> out;
  for (char c : s) Append16(out, static_cast<unsigned char>(c));
  Append16(out, 0);
  return out;
}

std::string Dotted(const std::array<std::uint16_t, 4>& v) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." +
         std::to_string(v[3]);
}

std::vector<std::uint8_t> VersionInfo(const PeOptions& o, size_t* fixed_at) {
  std::vector<std::uint8_t> fixed;
  Append32(fixed, 0xFEEF04BD);
  Append32(fixed, 0x00010000);
  Append32(fixed, static_cast<std::uint32_t>(o.file_version[0]) << 16 | o.file_version[1]);
  Append32(fixed, static_cast<std::uint32_t>(o.file_version[2]) << 16 | o.file_version[3]);
  Append32(fixed, static_cast<std::uint32_t>(o.product_version[0]) << 16 | o.product_version[1]);
  Append32(fixed, static_cast<std::uint32_t>(o.product_version[2]) << 16 | o.product_version[3]);
  Append32(fixed, 0x3F);           // flags mask
  Append32(fixed, 0);              // flags
  Append32(fixed, 0x00040004);     // VOS_NT_WINDOWS32
  Append32(fixed, o.dll ? 2 : 1);  // VFT_DLL / VFT_APP
  Append32(fixed, 0);
  Append32(fixed, 0);
  Append32(fixed, 0);

  // Works on a copy, because the options are const and a FileVersion string may have to be added.
  auto strings = o.strings;
  bool has_version = false;
  for (auto& [k, v] : strings) has_version |= k == "FileVersion";
  if (!has_version) strings.emplace_back("FileVersion", Dotted(o.file_version));
  std::vector<std::vector<std::uint8_t>> entries;
  for (auto& [k, v] : strings) entries.push_back(VersionBlock(k, true, Utf16(v), {}));
  auto table = VersionBlock("040904B0", true, {}, entries);
  auto string_info = VersionBlock("StringFileInfo", true, {}, {table});
  // Language and code page repeat the string table's key 040904B0; readers use this pair to find
  // the table, so the two must agree.
  std::vector<std::uint8_t> translation;
  Append16(translation, 0x0409);
  Append16(translation, 0x04B0);
  auto var = VersionBlock("Translation", false, translation, {});
  auto var_info = VersionBlock("VarFileInfo", true, {}, {var});
  // The fixed part follows the root's key "VS_VERSION_INFO" (6 + 32 bytes, padded to 40).
  *fixed_at = 40;
  return VersionBlock("VS_VERSION_INFO", false, fixed, {string_info, var_info});
}

}  // namespace

std::vector<std::uint8_t> BuildPe(const PeOptions& o, PeLayout* layout) {
  constexpr std::uint32_t kFileAlign = 0x200, kSectionAlign = 0x1000, kRsrcRva = 0x1000;
  // Both sizes include 16 data directories of 8 bytes, 128 in all, after 112 bytes of fields for
  // PE32+ or 96 for PE32.
  const std::uint32_t optional_size = o.pe32_plus ? 240 : 224;
  const std::uint32_t pe = 0x80;
  const std::uint32_t optional = pe + 24;
  const std::uint32_t sections = optional + optional_size;

  // The resource section: type -> name -> language -> data entry -> VS_VERSIONINFO.
  std::vector<std::uint8_t> rsrc;
  size_t fixed_at = 0;
  // Appends a directory with a single entry: 16 bytes of header and 8 of entry, 24 (0x18) in all.
  // The fixed offsets below rest on that size.
  auto directory = [&rsrc](std::uint32_t id, std::uint32_t target) {
    std::vector<std::uint8_t> d(16, 0);
    Put16(d, 14, 1);  // one ID entry
    rsrc.insert(rsrc.end(), d.begin(), d.end());
    Append32(rsrc, id);
    Append32(rsrc, target);
  };
  const std::uint32_t type_id = o.with_version ? 16 : 3;  // RT_ICON stands in for "something else"
  // The three directories lie at 0, 0x18 and 0x30, and the data entry at 0x48. The high bit in a
  // target marks another directory; the language level leaves it clear because it points at the
  // data entry.
  directory(type_id, 0x80000000u | 0x18);
  directory(1, 0x80000000u | 0x30);
  directory(0x0409, 0x48);
  auto info = VersionInfo(o, &fixed_at);
  // The data entry holds an address relative to the image, unlike the directory targets, which
  // count from the start of the section. Its 16 bytes end at 0x58, where the version block begins.
  Append32(rsrc, kRsrcRva + 0x58);
  Append32(rsrc, static_cast<std::uint32_t>(info.size()));
  Append32(rsrc, 0);
  Append32(rsrc, 0);
  rsrc.resize(0x58, 0);
  rsrc.insert(rsrc.end(), info.begin(), info.end());
  const auto rsrc_size = static_cast<std::uint32_t>(rsrc.size());
  // Rounds up to whole file alignment units: 700 bytes take 1024 in the file.
  const std::uint32_t rsrc_raw = (rsrc_size + kFileAlign - 1) / kFileAlign * kFileAlign;

  std::vector<std::uint8_t> b(kFileAlign + rsrc_raw, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Put32(b, 0x3C, pe);
  b[pe] = 'P';
  b[pe + 1] = 'E';
  Put16(b, pe + 4, o.pe32_plus ? 0x8664 : 0x14C);  // machine
  Put16(b, pe + 6, 1);                             // one section
  Put16(b, pe + 20, optional_size);
  std::uint32_t characteristics = 0x0002 | (o.pe32_plus ? 0x0020 : 0x0100) | (o.dll ? 0x2000 : 0);
  Put16(b, pe + 22, characteristics);

  Put16(b, optional, o.pe32_plus ? 0x20B : 0x10B);
  b[optional + 2] = 6;                // linker version
  Put32(b, optional + 16, 0);         // entry point: none, this image is never run
  Put32(b, optional + 20, kRsrcRva);  // base of code
  // PE32+ has no base of data field; its 64-bit image base starts at that offset instead.
  if (o.pe32_plus) {
    Put32(b, optional + 24, 0x40000000);  // image base (low half of 64 bits)
  } else {
    Put32(b, optional + 24, kRsrcRva);  // base of data
    Put32(b, optional + 28, 0x400000);  // image base
  }
  Put32(b, optional + 32, kSectionAlign);
  Put32(b, optional + 36, kFileAlign);
  Put16(b, optional + 40, 4);  // OS version 4.0
  Put16(b, optional + 48, 4);  // subsystem version 4.0
  // The size of the image is counted in section alignment units and includes the page of headers:
  // a 700-byte section gives 0x2000.
  Put32(b, optional + 56,
        kRsrcRva + (rsrc_size + kSectionAlign - 1) / kSectionAlign * kSectionAlign);
  Put32(b, optional + 60, kFileAlign);  // size of headers
  Put16(b, optional + 68, 2);           // Windows GUI
  // The four stack and heap sizes are 8 bytes wide in PE32+ instead of 4, which moves the
  // directory count 16 bytes further on.
  const std::uint32_t count_at = o.pe32_plus ? 108 : 92;
  if (o.pe32_plus) {
    Put32(b, optional + 72, 0x100000);  // stack reserve
    Put32(b, optional + 80, 0x1000);    // stack commit
    Put32(b, optional + 88, 0x100000);  // heap reserve
    Put32(b, optional + 96, 0x1000);    // heap commit
  } else {
    Put32(b, optional + 72, 0x100000);
    Put32(b, optional + 76, 0x1000);
    Put32(b, optional + 80, 0x100000);
    Put32(b, optional + 84, 0x1000);
  }
  Put32(b, optional + count_at, 16);
  Put32(b, optional + count_at + 4 + 2 * 8, kRsrcRva);  // data directory 2: resources
  Put32(b, optional + count_at + 4 + 2 * 8 + 4, rsrc_size);

  const char name[8] = {'.', 'r', 's', 'r', 'c', 0, 0, 0};
  for (int k = 0; k < 8; ++k) b[sections + k] = static_cast<std::uint8_t>(name[k]);
  // The true size goes here and the rounded one into the raw size field below; the section sits at
  // 0x1000 in memory but at 0x200 in the file.
  Put32(b, sections + 8, rsrc_size);
  Put32(b, sections + 12, kRsrcRva);
  Put32(b, sections + 16, rsrc_raw);
  Put32(b, sections + 20, kFileAlign);
  Put32(b, sections + 36, 0x40000040);  // initialised data, readable
  // Headers and section table must end before the section data. The larger PE32+ form ends at 128
  // + 24 + 240 + 40 = 432, within the 512 bytes available.
  if (sections + 40 > kFileAlign) throw std::logic_error("PE headers do not fit");

  std::copy(rsrc.begin(), rsrc.end(), b.begin() + kFileAlign);
  if (layout) {
    *layout = {
        pe,         optional,          sections,
        kFileAlign, kFileAlign + 0x58, static_cast<std::uint32_t>(kFileAlign + 0x58 + fixed_at)};
  }
  return b;
}

// A file that cannot be opened leaves the stream in a failed state, so the one check after the
// write reports that too.
void WritePe(const std::filesystem::path& path, const PeOptions& options) {
  auto bytes = BuildPe(options);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace kovo_test

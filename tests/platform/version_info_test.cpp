/*
 * Checks how version resources are found in PE images and read back, on two levels. Some tests
 * write a generated image to a temporary machine's drive and go through the Windows-style calls in
 * their usual order: size, information, then queries into that information. Others hand image
 * bytes straight to ExtractVersionResource, patched or cut short, and check the error it reports.
 * One test also compares the generated image with what a Python PE reader makes of it, so that
 * builder and reader cannot merely agree on the same mistake.
 */
#include "platform/version_info.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "pe_builder.h"
#include "platform/last_error.h"
#include "temp_machine.h"

namespace {

using platform::DWORD;

// What ReadVersion got. The information can be filled while ok is false: that happens when the
// block was read but its root query failed. The two numbers hold two 16-bit parts each, the higher
// part in the upper half.
struct FileVersion {
  bool ok = false;
  DWORD ms = 0, ls = 0;
  std::vector<std::uint8_t> info;
};

// The engine's way of reading a file version: size, information, root block.
FileVersion ReadVersion(const std::string& windows_path) {
  FileVersion v;
  // Starts at a value other than 0 to prove that the call writes it, also when it finds no
  // version.
  DWORD handle = 99;
  DWORD size = platform::GetFileVersionInfoSizeA(windows_path.c_str(), &handle);
  EXPECT_EQ(handle, 0u);
  if (size == 0) return v;
  v.info.resize(size);
  if (!platform::GetFileVersionInfoA(windows_path.c_str(), 0, size, v.info.data())) return v;
  void* fixed = nullptr;
  platform::UINT len = 0;
  // The pointer returned leads into v.info, so the numbers are copied out rather than the pointer
  // kept.
  if (!platform::VerQueryValueA(v.info.data(), "\\", &fixed, &len)) return v;
  EXPECT_EQ(len, sizeof(platform::VS_FIXEDFILEINFO));
  auto* ffi = static_cast<platform::VS_FIXEDFILEINFO*>(fixed);
  EXPECT_EQ(ffi->dwSignature, platform::VS_FFI_SIGNATURE);
  v.ok = true;
  v.ms = ffi->dwFileVersionMS;
  v.ls = ffi->dwFileVersionLS;
  return v;
}

// Looks up one string in information read earlier. The length reported counts the terminating NUL,
// which is left out of the result; a block that is not found gives a marker text.
std::string QueryString(FileVersion& v, const char* block) {
  void* p = nullptr;
  platform::UINT len = 0;
  if (!platform::VerQueryValueA(v.info.data(), block, &p, &len)) return "<none>";
  return std::string(static_cast<const char*>(p), len - 1);
}

class VersionInfoTest : public ::testing::Test {
 protected:
  kovo_test::TempMachine machine;
};

TEST_F(VersionInfoTest, ReadsPe32AndPe32PlusVersions) {
  for (bool plus : {false, true}) {
    kovo_test::PeOptions o;
    // Packed in pairs: 5 and 1 give 0x00050001, 2600 (0x0A28) and 65535 give 0x0A28FFFF. The last
    // part is the largest 16 bits can hold, so a sign extension would show.
    o.file_version = {5, 1, 2600, 0xFFFF};
    o.pe32_plus = plus;
    o.strings = {{"CompanyName", "Kovo Test"}, {"ProductName", "Widget"}};
    kovo_test::WritePe(machine.drive_c() / "app.exe", o);
    // The file was written as app.exe: the path lookup must ignore case, as the block names below
    // must.
    FileVersion v = ReadVersion("C:\\APP.EXE");
    ASSERT_TRUE(v.ok) << "PE32+: " << plus;
    EXPECT_EQ(v.ms, 0x00050001u);
    EXPECT_EQ(v.ls, 0x0A28FFFFu);
    EXPECT_EQ(QueryString(v, "\\StringFileInfo\\040904B0\\CompanyName"), "Kovo Test");
    EXPECT_EQ(QueryString(v, "\\stringfileinfo\\040904b0\\ProductName"), "Widget");
    // Not among the strings set above; the builder derives it from file_version.
    EXPECT_EQ(QueryString(v, "\\StringFileInfo\\040904B0\\FileVersion"), "5.1.2600.65535");
    EXPECT_EQ(QueryString(v, "\\StringFileInfo\\040904B0\\Missing"), "<none>");
    void* p = nullptr;
    platform::UINT len = 0;
    ASSERT_TRUE(platform::VerQueryValueA(v.info.data(), "\\VarFileInfo\\Translation", &p, &len));
    ASSERT_EQ(len, 4u);
    std::uint32_t translation;
    std::memcpy(&translation, p, 4);
    // Two 16-bit words in memory, language 0x0409 first and code page 0x04B0 second. Read as one
    // little-endian number they appear swapped against the block name 040904B0.
    EXPECT_EQ(translation, 0x04B00409u);
  }
}

// An independent reader of the same file: Debian's python3-pefile.
TEST_F(VersionInfoTest, AgreesWithPefile) {
  kovo_test::PeOptions o;
  // Expected as 00020007 00121092, since 18 is 0x12 and 4242 is 0x1092.
  o.file_version = {2, 7, 18, 4242};
  o.strings = {{"CompanyName", "Kovo Test"}};
  auto path = machine.root() / "checked.dll";
  o.dll = true;
  kovo_test::WritePe(path, o);
  std::string script =
      "import pefile, sys\n"
      "pe = pefile.PE(sys.argv[1])\n"
      "f = pe.VS_FIXEDFILEINFO[0]\n"
      "print('%08X %08X' % (f.FileVersionMS, f.FileVersionLS))\n"
      "for fi in pe.FileInfo[0]:\n"
      "  for st in getattr(fi, 'StringTable', []):\n"
      "    for k, v in sorted(st.entries.items()):\n"
      "      print(k.decode(), v.decode())\n";
  auto script_path = machine.root() / "check.py";
  std::ofstream(script_path) << script;
  std::string command = "/usr/bin/python3 " + script_path.string() + " " + path.string();
  // The deleter is pclose, because a stream from popen must not be closed with fclose.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, pipe.get())) out.append(buf, n);
  EXPECT_EQ(out, "00020007 00121092\nCompanyName Kovo Test\nFileVersion 2.7.18.4242\n");

  // The bytes the Python reader accepted must also pass the extractor, here called without its
  // optional error outputs.
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::uint8_t> resource;
  ASSERT_TRUE(platform::ExtractVersionResource(bytes, &resource, nullptr, nullptr));
}

TEST_F(VersionInfoTest, FilesWithoutVersionFailWithTheirReason) {
  auto c = machine.drive_c();
  kovo_test::PeOptions no_version;
  no_version.with_version = false;
  kovo_test::WritePe(c / "plain.exe", no_version);
  std::ofstream(c / "text.txt") << "no program here";
  // The literal is split because E and F are hexadecimal digits: written in one piece, the escape
  // would swallow the E.
  std::ofstream(c / "elf.so") << "\x7f"
                                 "ELF\2\1\1";
  struct Case {
    const char* path;
    DWORD error;
  } cases[] = {
      {"C:\\plain.exe", platform::ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"C:\\text.txt", platform::ERROR_BAD_EXE_FORMAT},
      {"C:\\elf.so", platform::ERROR_BAD_EXE_FORMAT},
      {"C:\\missing.dll", platform::ERROR_FILE_NOT_FOUND},
      {"C:\\NoDir\\missing.dll", platform::ERROR_PATH_NOT_FOUND},
      {"C:\\WINNT", platform::ERROR_FILE_NOT_FOUND},
  };
  for (const auto& k : cases) {
    // Cleared so that an error left by the case before cannot satisfy the check.
    platform::SetLastError(0);
    EXPECT_EQ(platform::GetFileVersionInfoSizeA(k.path, nullptr), 0u) << k.path;
    EXPECT_EQ(platform::GetLastError(), k.error) << k.path;
  }
}

// Overwrites four bytes, lowest first; the caller keeps at + 3 inside the buffer. 0x00005A4E at
// offset 0 writes 4E 5A 00 00, which turns the leading M into N.
void Put32(std::vector<std::uint8_t>& b, size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

// Damaged images: each reaches a different check and must fail there, never
// read outside the image.
TEST(VersionResource, DamagedImagesFailCleanly) {
  kovo_test::PeLayout at;
  const auto good = kovo_test::BuildPe({}, &at);
  const std::uint32_t rsrc = at.resource_section;
  // Offsets are positions in the image. In a resource directory entry the high bit of the second
  // word marks a subdirectory: 0x80FFFFF0 keeps it and fails on its range, 0x48 drops it where a
  // directory is needed, 0x80000048 sets it where a leaf is needed. The count 0xFFFF0000 means
  // 65535 numbered entries; the second patch changes type 16 to 17, so that the search does not
  // stop at the first entry. A version block length of 2 is shorter than the block's own header.
  struct Case {
    const char* name;
    size_t offset;
    std::uint32_t value;
    DWORD error;
    size_t offset2 = 0;  // a second patch when not 0
    std::uint32_t value2 = 0;
  } cases[] = {
      {"MZ signature", 0, 0x00005A4E, platform::ERROR_BAD_EXE_FORMAT},
      {"e_lfanew past the end", 0x3C, 0x7FFFFFF0, platform::ERROR_BAD_EXE_FORMAT},
      {"PE signature", at.pe_header, 0x00004550 ^ 0x01, platform::ERROR_BAD_EXE_FORMAT},
      {"optional header magic", at.optional_header, 0x0107, platform::ERROR_BAD_EXE_FORMAT},
      {"no data directories", at.optional_header + 92, 0, platform::ERROR_RESOURCE_DATA_NOT_FOUND},
      {"resource directory empty", at.optional_header + 96 + 16, 0,
       platform::ERROR_RESOURCE_DATA_NOT_FOUND},
      {"resource rva in no section", at.optional_header + 96 + 16, 0x9000,
       platform::ERROR_BAD_EXE_FORMAT},
      {"65535 sections", at.pe_header + 6, 0xFFFF | (0xE0u << 16), platform::ERROR_BAD_EXE_FORMAT},
      {"no version type", rsrc + 16, 17, platform::ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"entry count runs off the file", rsrc + 12, 0xFFFF0000, platform::ERROR_BAD_EXE_FORMAT,
       rsrc + 16, 17},
      {"type points past the section", rsrc + 20, 0x80FFFFF0, platform::ERROR_BAD_EXE_FORMAT},
      {"type is a leaf", rsrc + 20, 0x48, platform::ERROR_BAD_EXE_FORMAT},
      {"language is a directory", rsrc + 0x44, 0x80000048, platform::ERROR_BAD_EXE_FORMAT},
      {"data size huge", rsrc + 0x4C, 0x7FFFFFFF, platform::ERROR_BAD_EXE_FORMAT},
      {"data rva outside", rsrc + 0x48, 0x00FF0000, platform::ERROR_BAD_EXE_FORMAT},
      {"version block length", at.version_block, 0x00340002, platform::ERROR_BAD_EXE_FORMAT},
  };
  for (const auto& k : cases) {
    // A fresh copy for each case, so that patches do not add up.
    auto bad = good;
    Put32(bad, k.offset, k.value);
    if (k.offset2) Put32(bad, k.offset2, k.value2);
    std::vector<std::uint8_t> resource;
    DWORD error = 0;
    std::string why;
    EXPECT_FALSE(platform::ExtractVersionResource(bad, &resource, &error, &why)) << k.name;
    EXPECT_EQ(error, k.error) << k.name << ": " << why;
    EXPECT_FALSE(why.empty()) << k.name;
  }
  // Every truncation before the end of the version block fails; after it the
  // padding of the section is not needed.
  std::vector<std::uint8_t> whole;
  ASSERT_TRUE(platform::ExtractVersionResource(good, &whole, nullptr, nullptr));
  const size_t end = at.version_block + whole.size();
  // Starts with an empty image. The span shows only the first n bytes without copying, and n ==
  // end is the first length that must succeed, as the block's last byte is at end - 1.
  for (size_t n = 0; n < good.size(); ++n) {
    std::vector<std::uint8_t> resource;
    bool ok =
        platform::ExtractVersionResource(std::span(good.data(), n), &resource, nullptr, nullptr);
    EXPECT_EQ(ok, n >= end) << "length " << n;
  }
}

TEST_F(VersionInfoTest, DamagedVersionBlockGivesNoFixedInfo) {
  kovo_test::PeLayout at;
  auto bytes = kovo_test::BuildPe({}, &at);
  // Only the signature of the fixed part is hit. The root query must then fail and leave ok false,
  // while the strings, which lie elsewhere in the block, can still be queried.
  bytes[at.fixed_info] ^= 0xFF;  // signature
  std::ofstream(machine.drive_c() / "bad.exe", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  FileVersion v = ReadVersion("C:\\bad.exe");
  EXPECT_FALSE(v.ok);
  EXPECT_FALSE(v.info.empty());  // the information itself is there
  EXPECT_EQ(QueryString(v, "\\StringFileInfo\\040904B0\\CompanyName"), "Kovo Test");
}

}  // namespace

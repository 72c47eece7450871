// Fuzzes the PE version-resource reader on a file of the machine. The file
// reader and the in-memory reader must agree; every lookup in the version
// information must point inside the caller's buffer, for the buffer size
// GetFileVersionInfoSizeA asks for and for a shorter one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fuzz_machine.h"
#include "platform/last_error.h"
#include "platform/version_info.h"

namespace {

using platform::DWORD;
using platform::UINT;

constexpr const char* kFile = "C:\\fuzz.exe";
std::filesystem::path g_host;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_version_info: %s\n", what.c_str());
  std::abort();
}

// Looks `sub_block` up and checks the answer lies inside [buf, buf + size).
bool Query(std::uint8_t* buf, DWORD size, const std::string& sub_block, void** out, UINT* len) {
  if (!platform::VerQueryValueA(buf, sub_block.c_str(), out, len)) return false;
  auto* p = static_cast<std::uint8_t*>(*out);
  if (p < buf || p > buf + size || *len > static_cast<UINT>(buf + size - p))
    Fail(sub_block + ": the answer lies outside the buffer");
  return true;
}

// Every lookup a caller of the version information makes.
void QueryAll(std::uint8_t* buf, DWORD size) {
  void* p = nullptr;
  UINT len = 0;
  if (Query(buf, size, "\\", &p, &len)) {
    if (len != sizeof(platform::VS_FIXEDFILEINFO)) Fail("fixed info of the wrong size");
    platform::VS_FIXEDFILEINFO info;
    std::memcpy(&info, p, sizeof info);
    if (info.dwSignature != platform::VS_FFI_SIGNATURE) Fail("fixed info without its signature");
  }
  std::vector<std::string> tables = {"040904B0", "040904E4"};
  if (Query(buf, size, "\\VarFileInfo\\Translation", &p, &len)) {
    const auto* pairs = static_cast<const std::uint8_t*>(p);
    for (UINT k = 0; k + 4 <= len && k < 32; k += 4) {
      char name[16];
      std::snprintf(name, sizeof name, "%04X%04X", pairs[k] | pairs[k + 1] << 8,
                    pairs[k + 2] | pairs[k + 3] << 8);
      tables.push_back(name);
    }
  }
  Query(buf, size, "\\StringFileInfo", &p, &len);
  for (const std::string& table : tables)
    for (const char* name : {"CompanyName", "FileVersion", "ProductVersion", "FileDescription",
                             "OriginalFilename", ""}) {
      const std::string sub = "\\StringFileInfo\\" + table + "\\" + name;
      // A damaged file may give a value that is not text (its type field
      // says binary); read as text it must still end inside the buffer.
      if (Query(buf, size, sub, &p, &len)) {
        const size_t room = static_cast<size_t>(buf + size - static_cast<std::uint8_t*>(p));
        if (strnlen(static_cast<const char*>(p), room) == room)
          Fail(sub + ": a value read as text runs off the buffer");
      }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_host = kovo_fuzz::UseFuzzMachine("version") / "drives" / "c" / "fuzz.exe";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::ofstream(g_host, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  std::vector<std::uint8_t> resource;
  DWORD code = 0;
  std::string why;
  const bool extracted =
      platform::ExtractVersionResource(std::span(data, size), &resource, &code, &why);
  DWORD handle = 1;
  const DWORD need = platform::GetFileVersionInfoSizeA(kFile, &handle);
  if (handle != 0) Fail("the handle is not set to 0");
  if ((need != 0) != extracted) Fail("the file and memory readers disagree");
  if (!extracted) {
    if (platform::GetLastError() != code) Fail("the file reader leaves another error: " + why);
    return 0;
  }
  if (need < resource.size()) Fail("the size asked for is smaller than the resource");

  // Heap buffers of exactly the size given, so a write past them is caught.
  auto full = std::make_unique<std::uint8_t[]>(need);
  if (!platform::GetFileVersionInfoA(kFile, 0, need, full.get())) Fail("reading the info failed");
  if (std::memcmp(full.get(), resource.data(), resource.size()) != 0)
    Fail("the info is not the resource");
  QueryAll(full.get(), need);

  const DWORD shorter = 16 + static_cast<DWORD>(data[size - 1]) * (need - 16) / 256;
  if (shorter < need) {
    auto cut = std::make_unique<std::uint8_t[]>(shorter);
    if (platform::GetFileVersionInfoA(kFile, 0, shorter, cut.get())) QueryAll(cut.get(), shorter);
  }
  return 0;
}

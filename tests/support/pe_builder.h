// A small PE writer for tests: a minimal valid PE32 (or PE32+) image with one
// .rsrc section holding a version resource, as a compiler and linker would lay
// it out. Tests use it to make "Windows programs" of a given version.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kovo_test {

struct PeOptions {
  std::array<std::uint16_t, 4> file_version = {1, 0, 0, 0};  // major, minor, release, build
  std::array<std::uint16_t, 4> product_version = {1, 0, 0, 0};
  bool pe32_plus = false;
  bool dll = false;
  bool with_version = true;  // false: a resource section without RT_VERSION
  // StringFileInfo\040904B0 values; FileVersion is added from file_version when absent.
  std::vector<std::pair<std::string, std::string>> strings = {{"CompanyName", "Kovo Test"}};
};

// Where the parts of a built image lie, for tests that damage them.
struct PeLayout {
  std::uint32_t pe_header = 0;        // offset of "PE\0\0"
  std::uint32_t optional_header = 0;  // offset of the optional header
  std::uint32_t section_table = 0;
  std::uint32_t resource_section = 0;  // file offset of .rsrc (resource root directory)
  std::uint32_t version_block = 0;     // file offset of VS_VERSIONINFO
  std::uint32_t fixed_info = 0;        // file offset of VS_FIXEDFILEINFO
};

std::vector<std::uint8_t> BuildPe(const PeOptions& options, PeLayout* layout = nullptr);

// Writes BuildPe(options) to `path`.
void WritePe(const std::filesystem::path& path, const PeOptions& options);

}  // namespace kovo_test

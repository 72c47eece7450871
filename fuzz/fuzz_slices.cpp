// ExtractFileData on arbitrary slices and file-location records: any input
// either extracts exactly OriginalSize bytes whose Adler-32 matches, or raises
// a setup::Exception (corrupted source, a file error, the abort of a missing
// slice); nothing else may happen.
//
// Input:
//   byte 0: flags: bit 0 loader mode (slice 1 is the loader file, its data
//           after one leading byte); bit 1 gives each slice a valid header
//           here, so mutations reach the streams behind it;
//   bytes 1-24: the location: FirstSlice, LastSlice, StartOffset,
//           OriginalSize, CompressedSize (Int32) and Adler32 (UInt32);
//   byte 25: the number of slices (0 to 3);
//   then a 16-bit length for every slice but the last, and the slices' bytes.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_framing.h"
#include "fuzz_machine.h"
#include "install/file_extraction.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "startup/command_line.h"
#include "startup/exceptions.h"
#include "startup/messages.h"
#include "startup/setup_records.h"

namespace fs = std::filesystem;

namespace {

fs::path g_src;

std::uint32_t U32(std::string_view s, std::size_t at) {
  return std::uint32_t{static_cast<std::uint8_t>(s[at])} |
         std::uint32_t{static_cast<std::uint8_t>(s[at + 1])} << 8 |
         std::uint32_t{static_cast<std::uint8_t>(s[at + 2])} << 16 |
         std::uint32_t{static_cast<std::uint8_t>(s[at + 3])} << 24;
}

void Write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_slices: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const fs::path root = kovo_fuzz::UseFuzzMachine("slices");
  g_src = root / "drives" / "c" / "src";
  fs::create_directories(g_src);
  setup::SetupHeader.BaseFilename = "SETUP";
  setup::SourceDir = "C:\\SRC";
  setup::SetupLdrOriginalFilename = "C:\\SRC\\LOADER.EXE";
  setup::SetupMessages[setup::msgSourceIsCorrupted] = "The source file is corrupted";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  if (in.size() < 26) return 0;
  const bool loader = in[0] & 1, frame = in[0] & 2;
  setup::TFileLocationRec loc;
  loc.FirstSlice = static_cast<std::int32_t>(U32(in, 1));
  loc.LastSlice = static_cast<std::int32_t>(U32(in, 5));
  loc.StartOffset = static_cast<std::int32_t>(U32(in, 9));
  loc.OriginalSize = static_cast<std::int32_t>(U32(in, 13));
  loc.CompressedSize = static_cast<std::int32_t>(U32(in, 17));
  loc.Adler32 = U32(in, 21);
  const int count = static_cast<std::uint8_t>(in[25]) % 4;
  std::size_t pos = 26;
  std::vector<std::size_t> lengths;
  for (int i = 0; i + 1 < count; ++i) {
    if (pos + 2 > in.size()) return 0;
    lengths.push_back(static_cast<std::uint8_t>(in[pos]) |
                      static_cast<std::size_t>(static_cast<std::uint8_t>(in[pos + 1])) << 8);
    pos += 2;
  }
  std::error_code ec;
  for (int i = 1; i <= 3; ++i) fs::remove(g_src / ("SETUP-" + std::to_string(i) + ".bin"), ec);
  fs::remove(g_src / "LOADER.EXE", ec);
  for (int i = 0; i < count; ++i) {
    const std::size_t n = i + 1 < count ? std::min(lengths[i], in.size() - pos) : in.size() - pos;
    std::string slice(in.substr(pos, n));
    pos += n;
    if (frame && !loader) {
      std::string header(setup::DiskSliceID, sizeof setup::DiskSliceID);
      kovo_fuzz::PutU32(header, static_cast<std::uint32_t>(setup::SliceHeaderSize + slice.size()));
      slice = header + slice;
    }
    if (loader && i == 0)
      Write(g_src / "LOADER.EXE", "L" + slice);
    else
      Write(g_src / ("SETUP-" + std::to_string(i + 1) + ".bin"), slice);
  }
  setup::SetupLdrFileDataOffset = loader ? 1 : 0;
  setup::SliceDir = setup::SourceDir;

  platform::HANDLE dest =
      platform::CreateFileA("C:\\SRC\\DEST.BIN", platform::GENERIC_WRITE, 0, nullptr,
                            platform::CREATE_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (dest == platform::INVALID_HANDLE_VALUE) Fail("cannot create the destination");
  bool extracted = false;
  try {
    setup::ExtractFileData(loc, dest, nullptr);
    extracted = true;
  } catch (const setup::Exception&) {
  }
  platform::CloseHandle(dest);
  if (extracted) {
    std::ifstream file(g_src / "DEST.BIN", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    if (bytes.size() != static_cast<std::size_t>(loc.OriginalSize))
      Fail("extracted a file of another size than OriginalSize");
    if (adler32(adler32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                static_cast<uInt>(bytes.size())) != loc.Adler32)
      Fail("extracted a file whose Adler-32 is not the location's");
  }
  return 0;
}

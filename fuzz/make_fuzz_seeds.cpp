// Writes the seed corpus of the fuzz targets with the setup-data writer:
//   make_fuzz_seeds OUTDIR   ->  OUTDIR/<target>/<seed>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "block_writer.h"
#include "manifest.h"
#include "setup_writer.h"

namespace fs = std::filesystem;

namespace {

// The content of a stored block (chunk CRCs removed).
std::string Content(const std::string& block, std::size_t at = 0) {
  // The size is four bytes, low byte first, at offset 8 of the block. Each goes through uint8_t so
  // that a byte of 0x80 or more is not sign-extended into the others.
  const std::uint32_t size =
      static_cast<std::uint8_t>(block[at + 8]) | static_cast<std::uint8_t>(block[at + 9]) << 8 |
      static_cast<std::uint8_t>(block[at + 10]) << 16 |
      static_cast<std::uint32_t>(static_cast<std::uint8_t>(block[at + 11])) << 24;
  std::string out;
  // Each chunk is a 4-byte CRC and up to 4096 bytes of content, and the last one is cut to what is
  // still missing. A block shorter than its size field ends in substr throwing, which main
  // catches.
  for (std::size_t pos = at + 12; out.size() < size; pos += 4 + 4096)
    out += block.substr(pos + 4, std::min<std::size_t>(4096, size - out.size()));
  return out;
}

// Bytes the block takes in the file, so that the block behind it can be found: 5000 bytes of
// content make two chunks, 12 + 5000 + 8 = 5020. Empty content leaves the 12-byte header alone.
std::size_t StoredBlockSize(const std::string& block, std::size_t at) {
  const std::size_t n = Content(block, at).size();
  return 12 + n + 4 * ((n + 4095) / 4096);
}

void Put(const fs::path& dir, const std::string& name, const std::string& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_fuzz_seeds OUTDIR\n";
    return 2;
  }
  const fs::path out = argv[1];
  const fs::path src = KOVO_SOURCE_DIR;
  try {
    int n = 0;
    for (const fs::path& manifest :
         {src / "examples/demo/manifest.json", src / "tests/startup/setup_data_full.json"}) {
      for (int compression : {9, 1, -1}) {
        mksetup::TSetupProject p = mksetup::LoadManifest(manifest);
        p.Compression = compression;
        // n still holds this seed's own number here: seed1, seed3 and seed5 get the gap of 3, the
        // others none.
        p.MessagesGapSize = n % 2 ? 3 : 0;
        mksetup::LayOutFileData(p, false);
        const std::string name = "seed" + std::to_string(n++);
        // Mode bytes: see the targets. 2 = NT, 0 = 95 family.
        const std::string setup0 = mksetup::BuildSetupData(p), msg = mksetup::BuildMessagesFile(p);
        Put(out / "fuzz_setup_data", name, std::string(1, '\x02') + setup0);
        Put(out / "fuzz_messages", name, std::string(1, '\x00') + msg);
        // Content strips CRCs but does not decompress, so the bare-content seeds come from this
        // level alone.
        if (compression == -1) {
          const std::string b1 = Content(setup0, 64);
          const std::string b2 = Content(setup0, 64 + StoredBlockSize(setup0, 64));
          // n has already moved on: seed2f sees 3 and gets mode 1, seed5f sees 6 and gets mode 3.
          std::string framed(1, static_cast<char>(n % 2 ? 1 : 3));
          // Two bytes, low first, tell where b1 ends, so it must stay under 65536 bytes; b2 is
          // simply the rest.
          framed += static_cast<char>(b1.size() & 0xFF);
          framed += static_cast<char>(b1.size() >> 8);
          Put(out / "fuzz_setup_data", name + "f", framed + b1 + b2);
          Put(out / "fuzz_messages", name + "f", std::string(1, '\x02') + Content(msg));
        }
      }
    }
    // The slice reader's input (see fuzz_slices.cpp): the full setup's two
    // files over three slices, each location with the slices as written and,
    // for the loader, as one file.
    {
      mksetup::TSetupProject p = mksetup::LoadManifest(src / "tests/startup/setup_data_full.json");
      p.DiskSliceSize = 5000;
      p.SlicesPerDisk = 0;
      const std::vector<std::string> slices = mksetup::LayOutFileData(p, false);
      mksetup::TSetupProject q = mksetup::LoadManifest(src / "tests/startup/setup_data_full.json");
      q.DiskSliceSize = 0;
      const std::vector<std::string> loader = mksetup::LayOutFileData(q, true);
      // Builds one input: the flags, six 32-bit fields low byte first, the file count, the sizes,
      // then the files' bytes. With three files the bytes start at offset 30, with one at 26.
      auto seed = [&](char flags, const setup::TFileLocationRec& l,
                      const std::vector<std::string>& files) {
        std::string in(1, flags);
        for (std::uint32_t v :
             {static_cast<std::uint32_t>(l.FirstSlice), static_cast<std::uint32_t>(l.LastSlice),
              static_cast<std::uint32_t>(l.StartOffset), static_cast<std::uint32_t>(l.OriginalSize),
              static_cast<std::uint32_t>(l.CompressedSize), l.Adler32})
          for (int i = 0; i < 4; ++i) in += static_cast<char>(v >> (8 * i));
        const std::size_t n = std::min<std::size_t>(files.size(), 3);
        in += static_cast<char>(n);
        // The last file gets no size, as it runs to the end of the input. A size of 5000 is
        // written as 88 13 in hex.
        for (std::size_t i = 0; i + 1 < n; ++i) {
          in += static_cast<char>(files[i].size() & 0xFF);
          in += static_cast<char>(files[i].size() >> 8);
        }
        for (std::size_t i = 0; i < n; ++i) in += files[i];
        return in;
      };
      // One counter serves both loops, so the loader's seeds do not overwrite those of the slices.
      int k = 0;
      for (const mksetup::TFilePayload& f : p.Files)
        Put(out / "fuzz_slices", "seed" + std::to_string(k++), seed(0, f.Location, slices));
      for (const mksetup::TFilePayload& f : q.Files)
        Put(out / "fuzz_slices", "seed" + std::to_string(k++), seed(1, f.Location, loader));
    }
    // The block reader's input: a read-size byte, then two blocks.
    std::string text = "Kovo block content. ";
    // Comes to 11390 bytes, enough for three chunks when stored uncompressed, while text fits in
    // one.
    std::string big;
    for (int i = 0; i < 500; ++i) big += text + std::to_string(i);
    int k = 0;
    for (int level : {-1, 0, 9})
      for (const std::string* content : {&text, &big}) {
        // Taken before k++ below changes k. At k = 8 the product 304 wraps to 48, which is still
        // even.
        const char sizeByte = static_cast<char>(k * 38);  // even: a file of blocks
        Put(out / "fuzz_block_stream", "seed" + std::to_string(k++),
            std::string(1, sizeByte) + mksetup::MakeBlock(*content, level) +
                mksetup::MakeBlock("x", level));
        if (level >= 0)  // odd: the zlib stream alone
          Put(out / "fuzz_block_stream", "seed" + std::to_string(k++),
              std::string(1, static_cast<char>(sizeByte | 1)) +
                  mksetup::ZlibCompress(*content, level));
      }
  } catch (const std::exception& e) {
    // Seeds written before the failure stay in OUTDIR.
    std::cerr << "make_fuzz_seeds: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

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
    for (const fs::path& manifest : {src / "examples/demo/manifest.json", src / "tests/startup/setup_data_full.json"}) {
      for (int compression : {9, 1, -1}) {
        mksetup::TSetupProject p = mksetup::LoadManifest(manifest);
        p.Compression = compression;
        p.MessagesGapSize = n % 2 ? 3 : 0;
        mksetup::LayOutFileData(p, false);
        const std::string name = "seed" + std::to_string(n++);
        Put(out / "fuzz_setup_data", name, mksetup::BuildSetupData(p));
        Put(out / "fuzz_messages", name, mksetup::BuildMessagesFile(p));
      }
    }
    // The block reader's input: a read-size byte, then two blocks.
    std::string text = "Kovo block content. ";
    std::string big;
    for (int i = 0; i < 500; ++i) big += text + std::to_string(i);
    int k = 0;
    for (int level : {-1, 0, 9})
      for (const std::string* content : {&text, &big}) {
        const char sizeByte = static_cast<char>(k * 37);
        Put(out / "fuzz_block_stream", "seed" + std::to_string(k++),
            std::string(1, sizeByte) + mksetup::MakeBlock(*content, level) + mksetup::MakeBlock("x", level));
      }
  } catch (const std::exception& e) {
    std::cerr << "make_fuzz_seeds: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

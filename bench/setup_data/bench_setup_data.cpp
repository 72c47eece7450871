// bench-setup-data [--inflate-mb N] [--block-mb N] [--piece BYTES] [--repeats N]
//
// Measures InflateData and the block reader against plain zlib loops doing the
// same job over the same files, each phase in its own child process, and prints
// wall time, CPU time and the growth of the peak resident set with the ratios
// ours/reference. The compressed inputs live in files on a temporary machine,
// so they are not counted as the readers' memory.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "child_phase.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/machine_init.h"
#include "platform/windows_types.h"
#include "startup/block_stream.h"
#include "startup/inflate_data.h"
#include "startup/source_stream_file.h"
#include "workloads.h"

namespace {

struct Options {
  std::uint64_t inflate_mb = 256;
  std::uint64_t block_mb = 64;
  std::size_t piece = 512;
  int repeats = 3;
};

const char* const kStreamPath = "C:\\bench\\stream.z";
const char* const kBlockPath = "C:\\bench\\block.bin";

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument("missing value after " + std::string(arg));
    const long value = std::strtol(argv[++i], nullptr, 10);
    if (value <= 0) throw std::invalid_argument("bad value for " + std::string(arg));
    if (arg == "--inflate-mb") options.inflate_mb = static_cast<std::uint64_t>(value);
    else if (arg == "--block-mb") options.block_mb = static_cast<std::uint64_t>(value);
    else if (arg == "--piece") options.piece = static_cast<std::size_t>(value);
    else if (arg == "--repeats") options.repeats = static_cast<int>(value);
    else throw std::invalid_argument("unknown option " + std::string(arg));
  }
  // A block's sizes are 32-bit: keep the content well inside that.
  if (options.block_mb > 1024) throw std::invalid_argument("--block-mb is at most 1024");
  return options;
}

// Best time and worst memory of the repeats of one phase.
struct Summary {
  double wall = 0, cpu = 0;
  long peak_kb = 0;
  bool peak_reset = true;
  bench::PhaseOutput output;
};

void Merge(Summary& summary, const bench::PhaseOutcome& run, bool first) {
  summary.wall = first ? run.wall_seconds : std::min(summary.wall, run.wall_seconds);
  summary.cpu = first ? run.cpu_seconds : std::min(summary.cpu, run.cpu_seconds);
  summary.peak_kb = first ? run.peak_growth_kb : std::max(summary.peak_kb, run.peak_growth_kb);
  summary.peak_reset = summary.peak_reset && run.peak_reset;
  summary.output = run.output;
}

bench::PhaseOutcome MustRun(const char* name, const std::function<void()>& prepare,
                            const std::function<bench::PhaseOutput()>& work) {
  bench::PhaseOutcome outcome = bench::RunPhaseInChild(prepare, work);
  if (!outcome.ok) throw std::runtime_error(std::string(name) + ": " + outcome.error);
  return outcome;
}

std::string Ratio(double ours, double reference) {
  if (reference <= 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", ours / reference);
  return text;
}

void PrintRow(const char* name, const Summary& s) {
  std::printf("  %-34s %9.3f %9.3f %12ld\n", name, s.wall, s.cpu, s.peak_kb);
}

void PrintRatio(const Summary& ours, const Summary& reference) {
  std::printf("  %-34s %9s %9s %12s\n", "ratio ours/reference", Ratio(ours.wall, reference.wall).c_str(),
              Ratio(ours.cpu, reference.cpu).c_str(),
              Ratio(static_cast<double>(ours.peak_kb), static_cast<double>(reference.peak_kb)).c_str());
}

void Check(const char* name, const bench::PhaseOutput& got, const bench::PhaseOutput& expected) {
  if (got.bytes != expected.bytes || got.checksum != expected.checksum)
    throw std::runtime_error(std::string(name) + " delivered " + std::to_string(got.bytes) +
                             " bytes with Adler-32 " + std::to_string(got.checksum) + ", expected " +
                             std::to_string(expected.bytes) + " with " + std::to_string(expected.checksum));
}

// Runs ours and the reference alternately, `repeats` times each.
void Compare(const Options& options, const std::filesystem::path& root, const char* ours_name,
             const std::function<bench::PhaseOutput()>& ours, const char* reference_name,
             const std::function<bench::PhaseOutput()>& reference, const char* warm_path,
             const bench::PhaseOutput& expected, Summary& ours_summary, Summary& reference_summary) {
  // Opening the machine and the file once before measuring keeps the machine's
  // own start-up out of the figures.
  auto prepare = [&] {
    platform::UseMachine(root);
    setup::TFileSourceStream warm(warm_path, platform::FILE_SHARE_READ);
  };
  for (int i = 0; i < options.repeats; ++i) {
    Merge(ours_summary, MustRun(ours_name, prepare, ours), i == 0);
    Merge(reference_summary, MustRun(reference_name, prepare, reference), i == 0);
  }
  Check(ours_name, ours_summary.output, expected);
  Check(reference_name, reference_summary.output, expected);
}

int Run(const Options& options, const std::filesystem::path& root) {
  const std::uint64_t inflate_bytes = options.inflate_mb << 20;
  const std::uint64_t block_bytes = options.block_mb << 20;
  const std::filesystem::path folder = root / "drives" / "c" / "bench";

  // The inputs are made in a child too, so this process stays small and its
  // heap holds nothing the phases could reuse unmeasured.
  bench::PhaseOutput stream_content, block_content;
  MustRun("making the machine", [] {}, [&] {
    platform::CreateStandardMachine(root, {});
    std::filesystem::create_directories(folder);
    return bench::PhaseOutput{};
  });
  stream_content = MustRun("making the zlib stream", [] {}, [&] {
                     return bench::WriteZlibStreamFile(folder / "stream.z", inflate_bytes);
                   }).output;
  block_content = MustRun("making the block", [] {}, [&] {
                    return bench::WriteBlockFile(folder / "block.bin", block_bytes);
                  }).output;

  std::printf("bench-setup-data: best time and worst peak of %d runs per phase, each in its own process\n",
              options.repeats);
  std::printf("  %-34s %9s %9s %12s\n", "phase", "wall s", "cpu s", "peak +KB");

  // What opening the file and reading through the machine's file layer costs
  // by itself, so the readers' own share can be told apart.
  Summary baseline;
  for (int i = 0; i < options.repeats; ++i)
    Merge(baseline,
          MustRun("the file alone", [&] { platform::UseMachine(root); setup::TFileSourceStream warm(kBlockPath, platform::FILE_SHARE_READ); },
                  [] { return bench::OpenAndReadOneChunk(kBlockPath); }),
          i == 0);
  PrintRow("open the file, read 4096 bytes", baseline);

  Summary inflate_ours, inflate_ref;
  Compare(options, root, "InflateData", [&] { return bench::InflateWithInflateData(kStreamPath); },
          "zlib loop, two 64 KB buffers", [&] { return bench::InflateWithZlibLoop(kStreamPath); }, kStreamPath,
          stream_content, inflate_ours, inflate_ref);
  std::printf("InflateData: %llu MB content from a %.1f MB zlib stream\n",
              static_cast<unsigned long long>(options.inflate_mb),
              static_cast<double>(std::filesystem::file_size(folder / "stream.z")) / (1 << 20));
  PrintRow("InflateData", inflate_ours);
  PrintRow("zlib loop, two 64 KB buffers", inflate_ref);
  PrintRatio(inflate_ours, inflate_ref);
  std::printf("  content speed: ours %.0f MB/s, reference %.0f MB/s\n",
              static_cast<double>(options.inflate_mb) / inflate_ours.wall,
              static_cast<double>(options.inflate_mb) / inflate_ref.wall);

  Summary block_ours, block_ref;
  Compare(options, root, "BlockRead",
          [&] { return bench::ReadBlockWithBlockReader(kBlockPath, block_bytes, options.piece); },
          "zlib over the 4096-byte chunks", [&] { return bench::ReadBlockWithZlibChunks(kBlockPath); },
          kBlockPath, block_content, block_ours, block_ref);
  const std::string piece_row = "BlockRead, " + std::to_string(options.piece) + "-byte reads";
  std::printf("Block reader: %llu MB content in a %.1f MB block\n",
              static_cast<unsigned long long>(options.block_mb),
              static_cast<double>(std::filesystem::file_size(folder / "block.bin")) / (1 << 20));
  PrintRow(piece_row.c_str(), block_ours);
  PrintRow("zlib over the 4096-byte chunks", block_ref);
  PrintRatio(block_ours, block_ref);
  // zlib's inflate state is about 7 KB plus its 32 KB window.
  const long bar_kb = static_cast<long>(2 * setup::BlockChunkSize + options.piece) / 1024 + 7 + 32;
  const long own_kb = block_ours.peak_kb - baseline.peak_kb;
  std::printf("  block reader peak growth %ld KB = %.3f%% of the %llu KB content; over the file alone %ld KB"
              " (expected: chunk + window + read buffer + zlib state and window ~ %ld KB)\n",
              block_ours.peak_kb, 100.0 * static_cast<double>(block_ours.peak_kb) / static_cast<double>(block_bytes >> 10),
              static_cast<unsigned long long>(block_bytes >> 10), own_kb, bar_kb);
  std::printf("  InflateData peak growth over the file alone %ld KB (expected: two 64 KB buffers + zlib ~ %ld KB)\n",
              inflate_ours.peak_kb - baseline.peak_kb,
              static_cast<long>(2 * setup::InflateBufferSize / 1024) + 7 + 32);

  if (!inflate_ours.peak_reset || !block_ours.peak_reset)
    std::printf("note: the kernel would not reset the peak resident set; the memory figures"
                " are each child's whole peak minus its start\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  try {
    options = ParseOptions(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench-setup-data: %s\nusage: bench-setup-data [--inflate-mb N] [--block-mb N]"
                         " [--piece BYTES] [--repeats N]\n", e.what());
    return 2;
  }
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path root = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
                                     ("kovo-bench-setup-data-" + bench::ProcessTag());
  int status = 1;
  try {
    status = Run(options, root);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench-setup-data: %s\n", e.what());
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return status;
}

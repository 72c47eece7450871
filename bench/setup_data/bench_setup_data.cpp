// bench-setup-data [--inflate-mb N] [--block-mb N] [--piece BYTES] [--repeats N]
//
// Measures InflateData and the block reader against plain zlib loops doing the
// same job over the same files, each phase in its own child process, and prints
// wall time, CPU time, the exact peak of heap bytes held and the kernel's growth
// of the peak resident set, with the ratios ours/reference. The compressed
// inputs live in files on a temporary machine, so they are not counted as the
// readers' memory. Every phase's output is checked against the content's size
// and Adler-32; a mismatch ends the run with exit status 1.
#include <algorithm>
#include <charconv>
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

// The two sizes are in units of 1,048,576 bytes, since Run shifts them left by 20, while piece is
// in plain bytes. piece sets the request size for BlockRead alone; the reference loops take no
// notice of it.
struct Options {
  std::uint64_t inflate_mb = 256;
  std::uint64_t block_mb = 64;
  std::size_t piece = 512;
  int repeats = 3;
};

// These are the paths as the temporary machine sees them. Run creates the same files from the host
// side as stream.z and block.bin under drives/c/bench of the machine's root, so a name changed
// here must change there too.
const char* const kStreamPath = "C:\\bench\\stream.z";
const char* const kBlockPath = "C:\\bench\\block.bin";

// Every option takes a number, so the value is fetched and validated before the option's name is
// looked at. A lone "--piece" at the end therefore reports a missing value, and an unknown name
// followed by a bad number reports the number.
Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) throw std::invalid_argument("missing value after " + std::string(arg));
    const std::string_view text = argv[++i];
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Comparing end with the end of the text rejects trailing characters: "64k" parses as 64 but
    // stops at the k. The ceiling of 16,777,216 lets each value fit its field and keeps the later
    // shift by 20 at or below 2^44, well inside 64 bits.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0 ||
        value > (1L << 24))
      throw std::invalid_argument("bad value for " + std::string(arg) + ": " + std::string(text));
    if (arg == "--inflate-mb")
      options.inflate_mb = static_cast<std::uint64_t>(value);
    else if (arg == "--block-mb")
      options.block_mb = static_cast<std::uint64_t>(value);
    else if (arg == "--piece")
      options.piece = static_cast<std::size_t>(value);
    else if (arg == "--repeats")
      options.repeats = static_cast<int>(value);
    else
      throw std::invalid_argument("unknown option " + std::string(arg));
  }
  // The block is made in memory and its data size is a 32-bit field: keep well inside both.
  if (options.block_mb > 1024) throw std::invalid_argument("--block-mb is at most 1024");
  return options;
}

// Best time and worst memory of the repeats of one phase.
struct Summary {
  // The zeros are placeholders, not measurements. Merge must be told which run is the first so
  // that it overwrites them; otherwise the minimum of the times would stay at 0.
  double wall = 0, cpu = 0;
  std::size_t heap_bytes = 0;
  long rss_kb = 0;
  // Starts true because Merge combines it with "and": a single run that reports false makes the
  // whole summary false.
  bool peak_reset = true;
  bench::PhaseOutput output;
};

// Each figure is reduced on its own, so a summary need not describe any single run. Runs of 1.20 s
// wall with 1.10 s CPU and 1.25 s wall with 1.05 s CPU give 1.20 and 1.05.
void Merge(Summary& summary, const bench::PhaseOutcome& run, bool first) {
  summary.wall = first ? run.wall_seconds : std::min(summary.wall, run.wall_seconds);
  summary.cpu = first ? run.cpu_seconds : std::min(summary.cpu, run.cpu_seconds);
  summary.heap_bytes =
      first ? run.heap_peak_bytes : std::max(summary.heap_bytes, run.heap_peak_bytes);
  summary.rss_kb = first ? run.peak_growth_kb : std::max(summary.rss_kb, run.peak_growth_kb);
  summary.peak_reset = summary.peak_reset && run.peak_reset;
  summary.output = run.output;
}

// Turns a failure reported by the child into an exception in this process, with the phase's name
// in front of the message, so callers can use the outcome without testing ok.
bench::PhaseOutcome MustRun(const char* name, const std::function<void()>& prepare,
                            const std::function<bench::PhaseOutput()>& work) {
  bench::PhaseOutcome outcome = bench::RunPhaseInChild(prepare, work);
  if (!outcome.ok) throw std::runtime_error(std::string(name) + ": " + outcome.error);
  return outcome;
}

// Growth of the resident set can be 0, so a reference that is not positive gives "n/a" instead of
// a division by zero. Otherwise 3 against 2 gives "1.50", and a figure below 1 means ours used
// less.
std::string Ratio(double ours, double reference) {
  if (reference <= 0) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", ours / reference);
  return text;
}

// The widths 34, 8, 8, 12 and 12 are repeated in PrintRow and PrintRatio; change them together or
// the columns no longer line up.
void PrintHeading() {
  std::printf("  %-34s %8s %8s %12s %12s\n", "phase", "wall s", "cpu s", "heap peak B",
              "RSS peak +KB");
}

void PrintRow(const std::string& name, const Summary& s) {
  std::printf("  %-34s %8.3f %8.3f %12zu %12ld\n", name.c_str(), s.wall, s.cpu, s.heap_bytes,
              s.rss_kb);
}

// The strings returned by Ratio are temporaries that live until the whole printf call ends, which
// is what keeps their c_str pointers valid here.
void PrintRatio(const Summary& ours, const Summary& reference) {
  std::printf(
      "  %-34s %8s %8s %12s %12s\n", "ratio ours/reference",
      Ratio(ours.wall, reference.wall).c_str(), Ratio(ours.cpu, reference.cpu).c_str(),
      Ratio(static_cast<double>(ours.heap_bytes), static_cast<double>(reference.heap_bytes))
          .c_str(),
      Ratio(static_cast<double>(ours.rss_kb), static_cast<double>(reference.rss_kb)).c_str());
}

// The expected size and checksum come from the phase that wrote the input, so a reader is compared
// with the content as generated and not just with the other reader.
void Check(const char* name, const bench::PhaseOutput& got, const bench::PhaseOutput& expected) {
  if (got.bytes != expected.bytes || got.checksum != expected.checksum)
    throw std::runtime_error(std::string(name) + " delivered " + std::to_string(got.bytes) +
                             " bytes with Adler-32 " + std::to_string(got.checksum) +
                             ", expected " + std::to_string(expected.bytes) + " with " +
                             std::to_string(expected.checksum));
}

// Opening the machine and the file once before measuring keeps the machine's
// own start-up out of the figures.
std::function<void()> Prepare(const std::filesystem::path& root, const char* path) {
  // root is copied into the closure, but path is kept as a bare pointer, so the caller must pass
  // text that outlives it, as the two path constants do.
  return [root, path] {
    platform::UseMachine(root);
    setup::TFileSourceStream warm(path, platform::FILE_SHARE_READ);
  };
}

Summary Measure(const Options& options, const std::function<void()>& prepare, const char* name,
                const std::function<bench::PhaseOutput()>& work) {
  Summary summary;
  for (int i = 0; i < options.repeats; ++i) Merge(summary, MustRun(name, prepare, work), i == 0);
  return summary;
}

// Runs ours and the reference alternately, `repeats` times each, so a drift in
// the machine's load touches both alike.
void Compare(const Options& options, const std::function<void()>& prepare, const char* ours_name,
             const std::function<bench::PhaseOutput()>& ours, const char* reference_name,
             const std::function<bench::PhaseOutput()>& reference,
             const bench::PhaseOutput& expected, Summary& ours_summary,
             Summary& reference_summary) {
  for (int i = 0; i < options.repeats; ++i) {
    Merge(ours_summary, MustRun(ours_name, prepare, ours), i == 0);
    Merge(reference_summary, MustRun(reference_name, prepare, reference), i == 0);
  }
  // Both checks come before Run prints this comparison's rows, so a mismatch found here ends the
  // run without them.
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
  // This has to come first: the two writers below need the folder. Its result is what it leaves on
  // disk, hence the empty output.
  MustRun(
      "making the machine", [] {},
      [&] {
        platform::CreateStandardMachine(root, {});
        std::filesystem::create_directories(folder);
        return bench::PhaseOutput{};
      });
  // Only the byte count and checksum come back to this process; the content stays in the file and
  // serves as the expected result for Compare.
  stream_content =
      MustRun(
          "making the zlib stream", [] {},
          [&] { return bench::WriteZlibStreamFile(folder / "stream.z", inflate_bytes); })
          .output;
  block_content = MustRun(
                      "making the block", [] {},
                      [&] { return bench::WriteBlockFile(folder / "block.bin", block_bytes); })
                      .output;

  std::printf(
      "bench-setup-data: best time and worst peaks of %d runs per phase, each in its own process\n",
      options.repeats);
  std::printf(
      "Floor: what measuring, and reading the file through the machine, cost by themselves\n"
      "(the kernel keeps resident-set counts per CPU, so its figures carry this much noise)\n");
  PrintHeading();
  // The empty phase still goes through Prepare, so it differs from the next one only in its work.
  // The heap peak of "the file alone" is subtracted from the readers' peaks further down.
  const Summary nothing = Measure(options, Prepare(root, kBlockPath), "the empty phase",
                                  [] { return bench::PhaseOutput{}; });
  const Summary file_alone = Measure(options, Prepare(root, kBlockPath), "the file alone",
                                     [] { return bench::OpenAndReadOneChunk(kBlockPath); });
  PrintRow("nothing", nothing);
  PrintRow("open the file, read 4096 bytes", file_alone);

  Summary inflate_ours, inflate_ref;
  Compare(
      options, Prepare(root, kStreamPath), "InflateData",
      [] { return bench::InflateWithInflateData(kStreamPath); }, "the zlib loop",
      [] { return bench::InflateWithZlibLoop(kStreamPath); }, stream_content, inflate_ours,
      inflate_ref);
  std::printf("InflateData: %llu MB content from a %.1f MB zlib stream\n",
              static_cast<unsigned long long>(options.inflate_mb),
              static_cast<double>(std::filesystem::file_size(folder / "stream.z")) / (1 << 20));
  PrintHeading();
  PrintRow("InflateData", inflate_ours);
  PrintRow("zlib loop, two 64 KB buffers", inflate_ref);
  PrintRatio(inflate_ours, inflate_ref);
  // The sizes are unsigned, so the smaller of the two peaks is subtracted: 100,000 against 4,000
  // gives 96,000, while 3,000 against 4,000 gives 0 instead of wrapping round to a huge number.
  std::printf(
      "  content speed: ours %.0f MB/s, reference %.0f MB/s; heap over the file alone: %zu B"
      " (two 64 KB buffers and zlib's state and 32 KB window)\n",
      static_cast<double>(options.inflate_mb) / inflate_ours.wall,
      static_cast<double>(options.inflate_mb) / inflate_ref.wall,
      inflate_ours.heap_bytes - std::min(inflate_ours.heap_bytes, file_alone.heap_bytes));

  Summary block_ours, block_ref;
  const std::string block_name = "BlockRead, " + std::to_string(options.piece) + "-byte reads";
  // The first closure refers to locals of this function, which is sound because Compare finishes
  // all its runs before it returns.
  Compare(
      options, Prepare(root, kBlockPath), "BlockRead",
      [&] { return bench::ReadBlockWithBlockReader(kBlockPath, block_bytes, options.piece); },
      "the chunk loop", [] { return bench::ReadBlockWithZlibChunks(kBlockPath, false); },
      block_content, block_ours, block_ref);
  // Repeats the chunk loop with its flag set, so the rows show how much of the time depends on the
  // CRC routine. It runs after the comparison and not in turns with it, and its output is checked
  // separately.
  const Summary engine_crc =
      Measure(options, Prepare(root, kBlockPath), "the chunk loop with GetCRC32",
              [] { return bench::ReadBlockWithZlibChunks(kBlockPath, true); });
  Check("the chunk loop with GetCRC32", engine_crc.output, block_content);
  std::printf("Block reader: %llu MB content in a %.1f MB block\n",
              static_cast<unsigned long long>(options.block_mb),
              static_cast<double>(std::filesystem::file_size(folder / "block.bin")) / (1 << 20));
  PrintHeading();
  PrintRow(block_name, block_ours);
  PrintRow("zlib over the 4096-byte chunks", block_ref);
  PrintRatio(block_ours, block_ref);
  PrintRow("the same chunks, CRC by GetCRC32", engine_crc);
  std::printf("  %-34s %8s %8s\n", "ratio ours/that",
              Ratio(block_ours.wall, engine_crc.wall).c_str(),
              Ratio(block_ours.cpu, engine_crc.cpu).c_str());
  // Clamped at 0 in the same way as for InflateData. With the default 64 MB block, 100,000 bytes
  // over the file alone would print as 0.1490% of 67,108,864.
  const std::size_t own =
      block_ours.heap_bytes - std::min(block_ours.heap_bytes, file_alone.heap_bytes);
  std::printf(
      "  heap over the file alone: %zu B = %.4f%% of the %llu B content"
      " (one chunk, one window, the read buffer, zlib's state and 32 KB window)\n",
      own, 100.0 * static_cast<double>(own) / static_cast<double>(block_bytes),
      static_cast<unsigned long long>(block_bytes));

  if (!inflate_ours.peak_reset || !block_ours.peak_reset)
    std::printf(
        "note: the kernel would not reset the peak resident set; the memory figures"
        " are each child's whole peak minus its start\n");
  return 0;
}

}  // namespace

// Exit status 2 means bad arguments, found before anything is put on disk; 1 means that the run
// failed, and 0 that it completed.
int main(int argc, char** argv) {
  Options options;
  try {
    options = ParseOptions(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr,
                 "bench-setup-data: %s\nusage: bench-setup-data [--inflate-mb N] [--block-mb N]"
                 " [--piece BYTES] [--repeats N]\n",
                 e.what());
    return 2;
  }
  bench::IgnoreBrokenPipe();
  // An empty TMPDIR counts as unset; joined as it is, it would give a relative path and put the
  // machine in the current directory.
  const char* tmp = std::getenv("TMPDIR");
  const std::filesystem::path root = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
                                     ("kovo-bench-setup-data-" + bench::ProcessTag());
  // Stays 1 when Run throws, since the assignment below is then not reached.
  int status = 1;
  try {
    status = Run(options, root);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench-setup-data: %s\n", e.what());
  }
  // Reached after success and failure alike, as the handler above does not return. The error_code
  // overload keeps a failed removal from throwing, so the status of the run is what gets returned.
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return status;
}

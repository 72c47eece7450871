// Runs one benchmark phase in a forked child and measures it there, so each
// phase's peak memory is its own and not what an earlier phase left behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace bench {

// What a phase reports about its own work.
struct PhaseOutput {
  std::uint64_t bytes = 0;     // content bytes delivered
  std::uint32_t checksum = 0;  // Adler-32 of those bytes
};

struct PhaseOutcome {
  bool ok = false;
  std::string error;  // the phase's exception text, or how the child died
  PhaseOutput output;
  double wall_seconds = 0;
  double cpu_seconds = 0;   // user + system of the child during the work
  long peak_growth_kb = 0;  // peak resident set during the work minus resident set before it
  std::size_t heap_peak_bytes =
      0;  // most operator-new bytes held during the work beyond those held before it
  bool peak_reset = false;  // false: the kernel would not reset the peak, so the
                            // figure is the child's whole peak minus its start
};

// Forks; the child runs `Prepare` (opening the machine and the like, not
// counted), resets its resident-set and heap peaks, runs `Work` under the clock
// and reports back through a pipe. Exceptions from either become `error`.
// Throws std::runtime_error when the child cannot be started at all.
PhaseOutcome RunPhaseInChild(const std::function<void()>& Prepare,
                             const std::function<PhaseOutput()>& Work);

// Output into a closed pipe (`| head`) fails instead of killing the program,
// so it still removes its temporary files.
void IgnoreBrokenPipe();

// A name unique to this process, for temporary folders.
std::string ProcessTag();

}  // namespace bench

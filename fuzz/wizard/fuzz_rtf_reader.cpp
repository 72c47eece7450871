// Any byte string must read without a crash, and what it reads must be
// consistent: the plain text never holds more characters than the runs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wizard/rtf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = setup::ReadRtf(text);
  if (doc.has_value() != setup::IsRichText(text)) std::abort();
  if (doc) {
    std::size_t run_bytes = 0, breaks = 0;
    for (auto& p : doc->paragraphs) {
      for (auto& r : p.runs) run_bytes += r.text.size();
      ++breaks;
    }
    if (doc->PlainText().size() > run_bytes + breaks) std::abort();
  }
  return 0;
}

/*
 * Encodes setup records through one template that walks the layout table of the record's type, so
 * header, fonts and entries share a single path.
 */
#include "record_encoder.h"

#include <stdexcept>
#include <vector>

#include "byte_writer.h"
#include "startup/record_layout.h"

namespace mksetup {

using namespace setup;

namespace {

// A record in its file form, as its description lays it out.
template <typename R>
std::string Encode(const R& record) {
  TByteWriter w;
  // Text is handed a non-const record, so the const is cast away for this pass over the fields.
  for (const auto& f : LayoutOf<R>())
    if (f.Kind == TFieldKind::String) w.Str(f.Text(const_cast<R&>(record)));
  std::vector<std::uint8_t> fixed(static_cast<std::size_t>(RecordFormat<R>.FixedSize()));
  EncodeFixed(record, fixed.data());
  w.Bytes(std::string_view(reinterpret_cast<const char*>(fixed.data()), fixed.size()));
  return w.Take();
}

}  // namespace

std::string EncodeHeader(const TSetupHeaderRec& Header) { return Encode(Header); }

std::string EncodeFonts(const TSetupFontRec& Fonts) { return Encode(Fonts); }

std::string EncodeEntry(TSetupEntryType Kind, const TSetupEntry& Entry) {
  return WithEntryRecord(Kind, [&]<typename R>() {
    // The cast checks kind against object: an entry filed under another kind raises logic_error
    // rather than being encoded with a foreign layout.
    const R* e = dynamic_cast<const R*>(&Entry);
    if (!e) throw std::logic_error("entry of the wrong record type for its list");
    return Encode(*e);
  });
}

}  // namespace mksetup

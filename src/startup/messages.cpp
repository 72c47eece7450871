/*
 * Loads the 180 message texts from a checked binary block and fills numbered placeholders in them.
 * The loaders clear the old state, validate the header and its sizes, then pass one buffer holding
 * the whole data to DecodeContent, which checks both CRCs and cuts out the texts. SetupMessages
 * and RawData are shared state, set together only after the last check, so a failed load leaves
 * both empty. The layout is an 88-byte header, a 360-byte table of 16-bit lengths, a gap of
 * GapSize bytes, then the texts end to end.
 */
#include "startup/messages.h"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/files.h"
#include "startup/block_stream.h"
#include "startup/crc32.h"
#include "startup/exceptions.h"
#include "startup/source_stream_file.h"
#include "startup/zlib_errors.h"

namespace setup {

std::array<std::string, SetupMessageCount> SetupMessages;

namespace {

std::vector<std::uint8_t> RawData;

constexpr std::size_t LengthTableOffset = MessagesHeaderSize;
constexpr std::size_t LengthTableSize = 2 * SetupMessageCount;
static_assert(LengthTableOffset + LengthTableSize == MessagesTextsStart);

[[noreturn]] void RaiseCorrupted(const char* reason) {
  throw Exception(SSetupFilesCorrupted, reason);
}

// Assembles the value low byte first, whatever the host's byte order: B4 00 00 00 gives 180.
std::int32_t LoadI32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                   std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
}

// The 24 bytes after the ID.
struct TMessagesHeader {
  std::int32_t NumMessages, TotalSize, NotTotalSize, GapSize;
  std::uint32_t LengthsCRC, TextsCRC;
};

TMessagesHeader DecodeHeader(const std::uint8_t* p) {
  return {LoadI32(p),
          LoadI32(p + 4),
          LoadI32(p + 8),
          LoadI32(p + 12),
          static_cast<std::uint32_t>(LoadI32(p + 16)),
          static_cast<std::uint32_t>(LoadI32(p + 20))};
}

TMessagesHeader ReadHeader(TSourceStream& Source) {
  std::uint8_t head[MessagesHeaderSize];
  TBlockReader reader = BlockReadOpen(Source);
  BlockRead(*reader, head, sizeof head);
  BlockReadClose(*reader);
  // Zero-filled beyond the text, so the comparison also demands zeros in the rest of the 64-byte
  // field.
  char id[MessagesIDSize] = {};
  std::memcpy(id, MessagesID, sizeof MessagesID);
  TMessagesHeader h = DecodeHeader(head + MessagesIDSize);
  if (std::memcmp(head, id, MessagesIDSize) != 0) RaiseCorrupted("messages id mismatch");
  if (h.NumMessages != SetupMessageCount) RaiseCorrupted("message count not 180");
  // The complement guards the size before it is used: a TotalSize of 448 needs a NotTotalSize of
  // -449.
  if (h.NotTotalSize != ~h.TotalSize) RaiseCorrupted("total size complement mismatch");
  return h;
}

// Reads `Size` bytes in pieces, so a damaged size cannot make us allocate more
// than the block really holds.
std::vector<std::uint8_t> ReadContent(TSourceStream& Source, std::size_t Size) {
  std::vector<std::uint8_t> data;
  TBlockReader reader = BlockReadOpen(Source);
  constexpr std::size_t Piece = 65536;
  // A Size of 150000 is read as 65536, 65536 and 18928 bytes; a short block stops the growth at
  // the piece that fails.
  while (data.size() < Size) {
    std::size_t n = std::min(Piece, Size - data.size());
    data.resize(data.size() + n);
    BlockRead(*reader, data.data() + data.size() - n, n);
  }
  BlockReadClose(*reader);
  return data;
}

// Sign-extends, so FF FF becomes -1 and is caught by the check for lengths below 1.
std::int32_t LoadI16(const std::uint8_t* p) {
  return static_cast<std::int16_t>(std::uint16_t(p[0] | p[1] << 8));
}

}  // namespace

void FreeSetupMessages() {
  for (std::string& s : SetupMessages) s.clear();
  RawData = {};
}

namespace {

// Decodes the texts of content whose header was checked.
void DecodeContent(const TMessagesHeader& h, std::vector<std::uint8_t> data) {
  // The caller must have passed SizesFit: it guarantees the 448 bytes that hold the header and
  // this table.
  if (GetCRC32(data.data() + LengthTableOffset, LengthTableSize) != h.LengthsCRC)
    RaiseCorrupted("lengths crc mismatch");
  std::array<std::string, SetupMessageCount> texts;
  std::uint32_t crc = 0xFFFFFFFFu;
  // The gap is skipped and is not part of TextsCRC.
  std::size_t pos = MessagesTextsStart + static_cast<std::size_t>(h.GapSize);
  for (int i = 0; i < SetupMessageCount; ++i) {
    const std::int32_t len = LoadI16(data.data() + LengthTableOffset + 2 * i);
    if (len < 1) RaiseCorrupted("text length below 1");
    // pos never exceeds data.size(), at the start through SizesFit and later through this check,
    // so the unsigned subtraction cannot wrap.
    if (static_cast<std::size_t>(len) > data.size() - pos) RaiseCorrupted("text beyond total size");
    const auto* text = reinterpret_cast<const char*>(data.data() + pos);
    // The text ends at the first zero byte, but the CRC and pos use the full length: "Next" plus a
    // zero, length 5, gives four characters and advances by 5.
    texts[i].assign(text, strnlen(text, static_cast<std::size_t>(len)));
    crc = UpdateCRC32(crc, text, static_cast<std::size_t>(len));
    pos += static_cast<std::size_t>(len);
  }
  if (~crc != h.TextsCRC) RaiseCorrupted("texts crc mismatch");
  SetupMessages = std::move(texts);
  RawData = std::move(data);
}

// The total is tested first so that the subtraction cannot go negative. With a TotalSize of 1000
// the gap may be at most 552.
bool SizesFit(const TMessagesHeader& h) {
  return h.TotalSize >= static_cast<std::int32_t>(MessagesTextsStart) && h.GapSize >= 0 &&
         h.GapSize <= h.TotalSize - static_cast<std::int32_t>(MessagesTextsStart);
}

}  // namespace

void LoadSetupMessagesFrom(TSourceStream& Source) {
  FreeSetupMessages();
  const std::int64_t start = Source.Position();
  const TMessagesHeader h = ReadHeader(Source);
  if (h.TotalSize < static_cast<std::int32_t>(MessagesTextsStart))
    RaiseCorrupted("total size below texts");
  if (!SizesFit(h)) RaiseCorrupted("gap size beyond total size");
  // The total is read into one buffer: a total the block cannot hold is found
  // before that buffer grows.
  if (h.TotalSize > BlockUnmeasuredRequest && !BlockHoldsAtLeast(Source, start, h.TotalSize))
    throw EZlibDataError("total size beyond block");
  // TotalSize counts from the ID, so the header is read a second time as part of the whole.
  Source.Seek(start);
  DecodeContent(h, ReadContent(Source, static_cast<std::size_t>(h.TotalSize)));
}

// Raw must not be the span from SetupMessagesRawData, because that buffer is emptied before Raw is
// read. Bytes after TotalSize are ignored.
void LoadSetupMessagesFromRaw(std::span<const std::uint8_t> Raw) {
  FreeSetupMessages();
  if (Raw.size() < MessagesHeaderSize) RaiseCorrupted("raw content below header");
  char id[MessagesIDSize] = {};
  std::memcpy(id, MessagesID, sizeof MessagesID);
  const TMessagesHeader h = DecodeHeader(Raw.data() + MessagesIDSize);
  if (std::memcmp(Raw.data(), id, MessagesIDSize) != 0 || h.NumMessages != SetupMessageCount ||
      h.NotTotalSize != ~h.TotalSize || !SizesFit(h) ||
      static_cast<std::size_t>(h.TotalSize) > Raw.size())
    RaiseCorrupted("raw content header mismatch");
  DecodeContent(h, std::vector<std::uint8_t>(Raw.begin(), Raw.begin() + h.TotalSize));
}

void LoadSetupMessages(const std::string& Filename, std::uint32_t Offset,
                       platform::DWORD ShareMode) {
  // Cleared here too, so that a missing file also leaves no old messages behind.
  FreeSetupMessages();
  const platform::DWORD attr = platform::GetFileAttributesA(Filename.c_str());
  if (attr == platform::INVALID_FILE_ATTRIBUTES || (attr & platform::FILE_ATTRIBUTE_DIRECTORY))
    throw Exception(FmtMessage(SMessagesFileMissingFmt, {Filename}));
  TFileSourceStream file(Filename, ShareMode);
  file.Seek(Offset);
  LoadSetupMessagesFrom(file);
}

// The span is valid only until the next load or FreeSetupMessages.
std::span<const std::uint8_t> SetupMessagesRawData() { return RawData; }

namespace {

// Makes a single pass, so placeholders inside an inserted argument are not expanded. "%1 of %2%%"
// with 3 and 5 gives "3 of 5%".
template <typename ArgAt>
std::string Format(std::string_view text, std::size_t count, ArgAt arg) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t pct = text.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, pct - i));
    i = pct + 1;
    // Just one digit is read: "%12" is the first argument followed by "2". A number above count
    // stays as written.
    if (i < text.size() && text[i] >= '1' && static_cast<std::size_t>(text[i] - '0') <= count &&
        text[i] <= '9') {
      out.append(arg(static_cast<std::size_t>(text[i] - '1')));
      ++i;
    } else {
      out.push_back('%');
      // Skipping the second percent sign keeps "%%1" from being taken as a placeholder; it gives
      // "%1".
      if (i < text.size() && text[i] == '%') ++i;
    }
  }
  return out;
}

}  // namespace

std::string FmtMessage(std::string_view Text, std::initializer_list<std::string_view> Args) {
  return Format(Text, Args.size(), [&](std::size_t n) { return Args.begin()[n]; });
}

std::string FmtMessage(std::string_view Text, std::span<const std::string> Args) {
  return Format(Text, Args.size(), [&](std::size_t n) { return std::string_view(Args[n]); });
}

std::string FmtSetupMessage(TSetupMessageID ID, std::initializer_list<std::string_view> Args) {
  return FmtMessage(SetupMessages[ID], Args);
}

std::string FmtSetupMessage1(TSetupMessageID ID, std::string_view Arg1) {
  return FmtMessage(SetupMessages[ID], {Arg1});
}

}  // namespace setup

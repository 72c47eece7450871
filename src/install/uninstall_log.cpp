/*
 * Keeps the list of things to undo and converts it to and from the log file. Add encodes a
 * record's strings into one byte string; Save packs the records into checksummed blocks behind a
 * fixed header, and ParseUninstallLog reverses this with every length checked. Rollback-only
 * records live in memory alone: Save skips them and Commit drops them together with their backup
 * files. All numbers in the file are stored low byte first.
 */
#include "install/uninstall_log.h"

#include <cstring>

#include "install/log_file.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/last_error.h"
#include "platform/msgbox.h"
#include "startup/crc32.h"
#include "startup/install_support.h"
#include "startup/messages.h"
#include "startup/path_functions.h"
#include "startup/setup_main.h"

namespace setup {

namespace {

// The header fields follow each other without gaps up to the flags: the ID fills 0 to 63, the
// AppId 64 to 191, the AppName 192 to 319, then come three four-byte numbers and the flag byte at
// 332. Changing an offset makes existing logs unreadable.
constexpr std::size_t kIdSize = 64;
constexpr std::size_t kNameSize = 128;
constexpr std::size_t kAppIdOffset = 64;
constexpr std::size_t kAppNameOffset = 192;
constexpr std::size_t kVersionOffset = 320;
constexpr std::size_t kNumRecsOffset = 324;
constexpr std::size_t kEndOffsetOffset = 328;
constexpr std::size_t kFlagsOffset = 332;
constexpr std::size_t kCrcOffset = 444;
constexpr std::uint32_t kUncheckedCrc = 0x11111111;
// Two bytes of type, four of extra data and four of data size.
constexpr std::size_t kRecordHeaderSize = 10;

void PutLE(std::string& out, std::size_t offset, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void AppendLE(std::string& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
std::uint32_t GetLE(const std::string& in, std::size_t offset, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[offset + i])) << (8 * i);
  return v;
}

// A NUL-terminated field; a field without NUL keeps its first size-1 bytes,
// as a writer limited to size-1 characters would have stored.
std::string GetNameField(const std::string& header, std::size_t offset) {
  const char* p = header.data() + offset;
  std::size_t n = 0;
  while (n < kNameSize - 1 && p[n] != '\0') ++n;
  return std::string(p, n);
}
void PutNameField(std::string& header, std::size_t offset, const std::string& value) {
  // Clearing the whole field first removes the rest of a longer earlier name and leaves the last
  // byte as NUL, since at most 127 bytes are copied.
  std::memset(header.data() + offset, 0, kNameSize);
  std::memcpy(header.data() + offset, value.data(), std::min(value.size(), kNameSize - 1));
}

bool IdMatches(const std::string& header) {
  char id[kIdSize] = {};
  std::memcpy(id, UninstallLogID, sizeof(UninstallLogID) - 1);
  // Compares all 64 bytes, so the zero padding after the ID has to match too.
  return std::memcmp(header.data(), id, kIdSize) == 0;
}

// The sum covers only the bytes before the CRC field, so it does not depend on itself. A stored
// kUncheckedCrc is accepted without computing anything.
bool CrcMatches(const std::string& header) {
  const std::uint32_t stored = GetLE(header, kCrcOffset, 4);
  return stored == kUncheckedCrc || stored == GetCRC32(header.data(), kCrcOffset);
}

// A bounded cursor over the log's bytes: every read checks what remains.
class Cursor {
 public:
  Cursor(const std::string& data, std::size_t pos, std::size_t end)
      : data_(data), pos_(pos), end_(end) {}
  // Cannot wrap below zero, because each read calls Need before it moves pos_. The caller must
  // pass a start no greater than the end and an end within the data.
  std::size_t Left() const { return end_ - pos_; }
  std::size_t Pos() const { return pos_; }
  std::uint32_t Take(int bytes) {
    Need(static_cast<std::size_t>(bytes));
    std::uint32_t v = GetLE(data_, pos_, bytes);
    pos_ += static_cast<std::size_t>(bytes);
    return v;
  }
  std::string TakeBytes(std::size_t n) {
    Need(n);
    std::string s = data_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  void Need(std::size_t n) const {
    if (n > Left()) throw EUninstallDataCorrupted();
  }

 private:
  // Only a reference is held, so the string must outlive the cursor.
  const std::string& data_;
  std::size_t pos_, end_;
};

}  // namespace

EUninstallDataCorrupted::EUninstallDataCorrupted(const std::string& filename)
    : Exception(FmtSetupMessage1(msgUninstallDataCorrupted, filename)) {}

// Each string is preceded by its length, and 0xFF closes the list. Lengths below 0xFD take one
// byte; 0xFD announces a two-byte length and 0xFE a four-byte one. A 5-byte string starts with 05,
// a 300-byte one with FD 2C 01. An empty list is the single byte FF.
std::string EncodeUninstallStrings(const std::vector<std::string>& strings) {
  std::string out;
  for (const std::string& s : strings) {
    const std::size_t len = s.size();
    if (len < 0xFD) {
      out.push_back(static_cast<char>(len));
    } else if (len <= 0xFFFF) {
      out.push_back(static_cast<char>(0xFD));
      AppendLE(out, static_cast<std::uint32_t>(len), 2);
    } else {
      out.push_back(static_cast<char>(0xFE));
      AppendLE(out, static_cast<std::uint32_t>(len), 4);
    }
    out += s;
  }
  out.push_back(static_cast<char>(0xFF));
  return out;
}

namespace {

// Decodes up to `max_strings` strings into `out`; returns the position just
// after what was read (after the 0xFF when it came first).
std::size_t DecodeStrings(const std::string& data, int max_strings, std::vector<std::string>& out) {
  Cursor c(data, 0, data.size());
  // When the limit is reached first, the closing 0xFF is not consumed and the returned position
  // lies before it. Data that ends without 0xFF below the limit makes Take throw.
  while (static_cast<int>(out.size()) < max_strings) {
    const std::uint32_t marker = c.Take(1);
    if (marker == 0xFF) break;
    std::uint32_t len = marker;
    if (marker == 0xFD) len = c.Take(2);
    if (marker == 0xFE) {
      len = c.Take(4);
      if (len > 0x7FFFFFFF) throw EUninstallDataCorrupted();
    }
    out.push_back(c.TakeBytes(len));
  }
  return c.Pos();
}

}  // namespace

std::vector<std::string> DecodeUninstallStrings(const std::string& data, int max_strings) {
  std::vector<std::string> result;
  DecodeStrings(data, max_strings, result);
  return result;
}

void TUninstallLog::Add(TUninstallRecTyp typ, const std::vector<std::string>& strings,
                        std::int32_t extra_data) {
  Records.push_back(TUninstallRec{typ, extra_data, EncodeUninstallStrings(strings)});
  // Adding a record raises the version to at least 4, and a higher one is kept.
  if (Version < 4) Version = 4;
}

void TUninstallLog::Clear() {
  Records.clear();
  AppId.clear();
  AppName.clear();
  Flags = 0;
}

bool TUninstallLog::CanAppend(const std::string& filename, const std::string& app_id) {
  // Opening or reading may throw; every such failure simply means that this file cannot be
  // appended to. An empty .dat that only reserves a number is refused by the size check.
  try {
    TLogFile file(filename, TLogFile::kRead);
    if (file.Size() < UninstallLogHeaderSize) return false;
    const std::string header = file.Read(UninstallLogHeaderSize);
    // The file holds at most 127 characters of the AppId, so a longer one
    // still finds its own log.
    return CrcMatches(header) && IdMatches(header) &&
           GetNameField(header, kAppIdOffset) == app_id.substr(0, kNameSize - 1);
  } catch (const std::exception&) {
    return false;
  }
}

// Builds the complete file in memory and writes it in one step. When appending, the old blocks are
// carried over byte for byte without being decoded, the new blocks follow them, and the header is
// updated to cover both.
void TUninstallLog::Save(const std::string& filename, bool append, bool update_app_name) {
  std::string header(UninstallLogHeaderSize, '\0');
  std::string kept;  // the existing log's data blocks, when appending
  std::uint32_t num_recs = 0;
  if (append) {
    TLogFile old(filename, TLogFile::kRead);
    if (old.Size() < UninstallLogHeaderSize) throw EUninstallDataCorrupted(filename);
    header = old.Read(UninstallLogHeaderSize);
    const std::uint32_t end_offset = GetLE(header, kEndOffsetOffset, 4);
    // Checked before the subtraction below, which would wrap around for an offset inside the
    // header.
    if (end_offset < UninstallLogHeaderSize || end_offset > old.Size())
      throw EUninstallDataCorrupted(filename);
    kept = old.Read(end_offset - UninstallLogHeaderSize);
    num_recs = GetLE(header, kNumRecsOffset, 4);
  }

  std::string records;
  for (const TUninstallRec& rec : Records) {
    // Skipped records are not counted either, so num_recs agrees with what ParseUninstallLog will
    // find.
    if (IsRollbackOnly(rec.Typ)) continue;
    AppendLE(records, rec.Typ, 2);
    AppendLE(records, static_cast<std::uint32_t>(rec.ExtraData), 4);
    AppendLE(records, static_cast<std::uint32_t>(rec.Data.size()), 4);
    records += rec.Data;
    ++num_recs;
  }
  std::string blocks;
  // Blocks are cut by size alone, so a record may begin in one and end in the next. If the records
  // are 10 bytes longer than a full block, the second block holds n = 10. With no records there
  // are no blocks.
  for (std::size_t pos = 0; pos < records.size(); pos += UninstallLogBlockSize) {
    const std::size_t n = std::min<std::size_t>(UninstallLogBlockSize, records.size() - pos);
    AppendLE(blocks, static_cast<std::uint32_t>(n), 4);
    AppendLE(blocks, ~static_cast<std::uint32_t>(n), 4);
    AppendLE(blocks, GetCRC32(records.data() + pos, n), 4);
    blocks.append(records, pos, n);
  }

  // An append never lowers the version and never clears a flag: the higher version wins and the
  // flag bits are combined with OR.
  const std::int32_t stored_version =
      append ? static_cast<std::int32_t>(GetLE(header, kVersionOffset, 4)) : 0;
  const std::uint8_t stored_flags = append ? static_cast<std::uint8_t>(header[kFlagsOffset]) : 0;
  std::memset(header.data(), 0, kIdSize);
  std::memcpy(header.data(), UninstallLogID, sizeof(UninstallLogID) - 1);
  PutNameField(header, kAppIdOffset, AppId);
  if (!append || update_app_name) PutNameField(header, kAppNameOffset, AppName);
  PutLE(header, kVersionOffset, static_cast<std::uint32_t>(std::max(stored_version, Version)), 4);
  PutLE(header, kNumRecsOffset, num_recs, 4);
  PutLE(header, kEndOffsetOffset,
        static_cast<std::uint32_t>(UninstallLogHeaderSize + kept.size() + blocks.size()), 4);
  header[kFlagsOffset] = static_cast<char>(stored_flags | Flags);
  std::memset(header.data() + kFlagsOffset + 1, 0, kCrcOffset - kFlagsOffset - 1);
  // Must be the last change to the header, since the sum covers every field set above.
  PutLE(header, kCrcOffset, GetCRC32(header.data(), kCrcOffset), 4);

  // The old log stays whole until the new one is complete beside it.
  WriteFileReplacing(filename, header + kept + blocks);
}

// After this the replaced files can no longer be put back, because their backups are deleted.
// Records of the permanent kind stay in their order.
void TUninstallLog::Commit() {
  for (auto it = Records.begin(); it != Records.end();) {
    if (!IsRollbackOnly(it->Typ)) {
      ++it;
      continue;
    }
    if (it->Typ == utRollbackRestoreFile) {
      const std::vector<std::string> s = DecodeUninstallStrings(it->Data);
      // The first string is the backup's path, as KeepForRollback stores it.
      if (!s.empty() && !s[0].empty()) DeleteBackup(s[0]);
    }
    // erase returns the next element, so the loop does not advance the iterator itself here.
    it = Records.erase(it);
  }
}

bool TUninstallLog::ShouldRemoveSharedFile(const std::string&) { return true; }

void TUninstallLog::HandleException(const std::exception& e) {
  platform::MessageBoxA(nullptr, AddPeriod(e.what()).c_str(),
                        SetupMessages[msgUninstallAppTitle].c_str(),
                        platform::MB_ICONSTOP | platform::MB_OK);
}

void TUninstallLog::StatusUpdate(int, int) {}

void TSetupUninstallLog::HandleException(const std::exception& e) { ShowExceptionMsg(e.what()); }

// Fills `log` only after every check has passed, so an exception leaves it as it was.
void ParseUninstallLog(const std::string& bytes, TUninstallLog& log) {
  if (bytes.size() < static_cast<std::size_t>(UninstallLogHeaderSize))
    throw EUninstallDataCorrupted();
  const std::string header = bytes.substr(0, UninstallLogHeaderSize);
  if (!IdMatches(header) || !CrcMatches(header)) throw EUninstallDataCorrupted();
  const std::uint32_t num_recs = GetLE(header, kNumRecsOffset, 4);
  const std::uint32_t end_offset = GetLE(header, kEndOffsetOffset, 4);
  if (num_recs > 0x7FFFFFFF || end_offset < UninstallLogHeaderSize || end_offset > bytes.size())
    throw EUninstallDataCorrupted();

  std::string records;
  // Reading stops at end_offset; bytes after it in the file are ignored.
  Cursor blocks(bytes, UninstallLogHeaderSize, end_offset);
  while (blocks.Left() > 0) {
    const std::uint32_t size = blocks.Take(4);
    const std::uint32_t not_size = blocks.Take(4);
    const std::uint32_t crc = blocks.Take(4);
    // The size is stored twice, the second time with its bits inverted, so a damaged length is
    // noticed before it is used. A size of zero is refused as well, as Save never writes an empty
    // block.
    if (size == 0 || size > UninstallLogBlockSize || not_size != ~size)
      throw EUninstallDataCorrupted();
    const std::string data = blocks.TakeBytes(size);
    if (GetCRC32(data.data(), data.size()) != crc) throw EUninstallDataCorrupted();
    records += data;
  }

  std::list<TUninstallRec> recs;
  Cursor c(records, 0, records.size());
  // Works on the joined contents of all blocks, as records may cross block borders.
  for (std::uint32_t i = 0; i < num_recs; ++i) {
    c.Need(kRecordHeaderSize);
    TUninstallRec rec;
    rec.Typ = static_cast<TUninstallRecTyp>(c.Take(2));
    rec.ExtraData = static_cast<std::int32_t>(c.Take(4));
    const std::uint32_t data_size = c.Take(4);
    if (data_size > c.Left()) throw EUninstallDataCorrupted();
    rec.Data = c.TakeBytes(data_size);
    // Each record's strings must end where its data ends, so that nothing
    // is undone from a log whose records were cut or shifted.
    std::vector<std::string> strings;
    if (DecodeStrings(rec.Data, 0x7FFFFFFF, strings) != rec.Data.size())
      throw EUninstallDataCorrupted();
    recs.push_back(std::move(rec));
  }
  // Bytes left over mean that the record count in the header does not fit the data.
  if (c.Left() != 0) throw EUninstallDataCorrupted();

  log.Records = std::move(recs);
  log.AppId = GetNameField(header, kAppIdOffset);
  log.AppName = GetNameField(header, kAppNameOffset);
  log.Version = static_cast<std::int32_t>(GetLE(header, kVersionOffset, 4));
  log.Flags = static_cast<std::uint8_t>(header[kFlagsOffset]);
}

void LoadUninstallLog(const std::string& filename, TUninstallLog& log) {
  std::string bytes;
  {
    TLogFile file(filename, TLogFile::kRead);
    bytes = file.Read(file.Size());
  }
  try {
    ParseUninstallLog(bytes, log);
  } catch (const EUninstallDataCorrupted&) {
    // The parser sees only bytes, so the exception is raised again here with the file's name in
    // its text.
    throw EUninstallDataCorrupted(filename);
  }
}

}  // namespace setup

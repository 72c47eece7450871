/*
 * Keeps the machine's table of added fonts, with reference counts, in a text file, and reads face
 * names out of TrueType and OpenType data. Adding a font resolves its path, parses its names and
 * then updates the table; removing one works from the table alone. The table file is the shared
 * state, so both hold a TableLock from reading to writing back, or a change made by another
 * process in between would be lost.
 */
#include "platform/fonts.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>

#include "platform/file_internal.h"
#include "platform/journal.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/system_info.h"

namespace platform {

namespace {

// The casts to uint8_t keep bytes from 0x80 up from being sign-extended. The caller must make sure
// that four bytes exist at the offset.
std::uint32_t Be32(const std::string& d, size_t at) {
  return (std::uint32_t(std::uint8_t(d[at])) << 24) |
         (std::uint32_t(std::uint8_t(d[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(d[at + 2])) << 8) | std::uint8_t(d[at + 3]);
}
std::uint16_t Be16(const std::string& d, size_t at) {
  return static_cast<std::uint16_t>((std::uint8_t(d[at]) << 8) | std::uint8_t(d[at + 1]));
}

// UTF-16BE to the machine's 8-bit code page; characters it cannot hold become '?'.
std::string FromUtf16Be(const std::string& d, size_t at, size_t len) {
  std::string out;
  for (size_t i = 0; i + 1 < len; i += 2) {
    std::uint16_t c = Be16(d, at + i);
    out += c < 0x100 ? static_cast<char>(c) : '?';
  }
  return out;
}

// A name of the name table by id: the Windows US English record first, then
// any Windows record, then a Macintosh Roman one.
std::string NameRecord(const std::string& d, size_t table, size_t table_len, int id) {
  if (table_len < 6) return "";
  // The string offset in the header counts from the start of the table, not of the file.
  const size_t count = Be16(d, table + 2), strings = table + Be16(d, table + 4);
  int best_rank = 0;
  std::string best;
  for (size_t i = 0; i < count; ++i) {
    const size_t rec = table + 6 + i * 12;
    // Ends the search at the end of the table even if the header claims more records.
    if (rec + 12 > table + table_len) break;
    const int platform = Be16(d, rec), encoding = Be16(d, rec + 2), language = Be16(d, rec + 4);
    if (Be16(d, rec + 6) != id) continue;
    const size_t len = Be16(d, rec + 8), at = strings + Be16(d, rec + 10);
    if (at + len > d.size() || len == 0) continue;
    int rank = 0;
    if (platform == 3 && (encoding == 1 || encoding == 0))
      rank = language == 0x409 ? 3 : 2;
    else if (platform == 1 && encoding == 0)
      rank = 1;
    // Only a strictly better rank replaces the choice, so the first of equal records wins and a
    // record of another platform or encoding (rank 0) is never taken.
    if (rank <= best_rank) continue;
    best_rank = rank;
    best = platform == 3 ? FromUtf16Be(d, at, len) : d.substr(at, len);
  }
  return best;
}

// The host file of the font table, locked while it is read and rewritten.
class TableLock {
 public:
  // Creates an empty table on first use and waits until any other holder of the lock is done. If
  // the open fails, fd_ stays -1 and Write reports failure.
  TableLock() {
    path_ = CurrentMachine().root() / "fonttable.txt";
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  // Closing the descriptor also releases the flock.
  ~TableLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  TableLock(const TableLock&) = delete;
  TableLock& operator=(const TableLock&) = delete;

  // Each line holds file, face, full name and count, separated by tabs. A line with fewer fields
  // is skipped, so the next Write drops it.
  std::vector<FontTableEntry> Read() const {
    std::vector<FontTableEntry> entries;
    std::ifstream in(path_);
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      FontTableEntry e;
      std::string refs;
      if (std::getline(fields, e.file, '\t') && std::getline(fields, e.face, '\t') &&
          std::getline(fields, e.full, '\t') && std::getline(fields, refs)) {
        e.references = std::atoi(refs.c_str());
        entries.push_back(e);
      }
    }
    return entries;
  }

  // The file is emptied first, so a shorter table leaves no old lines behind. A partial write
  // counts as failure.
  bool Write(const std::vector<FontTableEntry>& entries) const {
    std::string text;
    for (const FontTableEntry& e : entries)
      text += e.file + '\t' + e.face + '\t' + e.full + '\t' + std::to_string(e.references) + '\n';
    if (fd_ < 0 || ::ftruncate(fd_, 0) != 0) return false;
    return ::pwrite(fd_, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// The full Windows path of a font file name; a bare name is in the Fonts folder.
std::optional<TranslatedPath> ResolveFont(const char* name) {
  // A null name is treated as an empty one. "arial.ttf" goes to the Fonts folder, while a name
  // with a slash or colon is resolved as a path.
  std::string n = name ? name : "";
  if (n.find_first_of("\\/:") == std::string::npos && !n.empty())
    n = GetWindowsDirectory() + "\\Fonts\\" + n;
  const std::string full = GetFullPathName(n);
  if (full.empty()) return std::nullopt;
  return TranslatePath(full);
}

}  // namespace

// Walks the table directory to the "name" table and takes ids 1 (family) and 4 (full name).
// Returns false for data that is cut short, of another format or without a family name.
bool ReadFontNames(const std::string& d, FontNames* names) {
  if (d.size() < 12) return false;
  size_t font = 0;
  if (d.compare(0, 4, "ttcf") == 0) {
    // A collection: its first font.
    if (Be32(d, 8) == 0 || d.size() < 16) return false;
    font = Be32(d, 12);
    if (font + 12 > d.size()) return false;
  }
  const std::uint32_t version = Be32(d, font);
  if (version != 0x00010000 && d.compare(font, 4, "true") != 0 && d.compare(font, 4, "OTTO") != 0)
    return false;
  const size_t tables = Be16(d, font + 4);
  for (size_t i = 0; i < tables; ++i) {
    // The directory follows a 12-byte header in records of 16 bytes. The table offsets in them
    // count from the start of the data, also within a collection.
    const size_t rec = font + 12 + i * 16;
    if (rec + 16 > d.size()) return false;
    if (d.compare(rec, 4, "name") != 0) continue;
    const size_t at = Be32(d, rec + 8), len = Be32(d, rec + 12);
    // Comparing the length with what is left after the offset avoids a sum that could wrap.
    if (at > d.size() || len > d.size() - at) return false;
    names->face = NameRecord(d, at, len, 1);
    names->full = NameRecord(d, at, len, 4);
    if (names->full.empty()) names->full = names->face;
    return !names->face.empty();
  }
  return false;
}

// The font is read and parsed before the lock is taken, so other processes wait only for the table
// update. Success returns 1, also for a collection.
int AddFontResourceA(const char* lpFileName) {
  auto path = ResolveFont(lpFileName);
  if (!path) return 0;
  std::string data;
  DWORD error = ERROR_SUCCESS;
  if (!detail::ReadRegularFile(path->host, &data, &error)) {
    SetLastError(error == ERROR_ACCESS_DENIED ? ERROR_FILE_NOT_FOUND : error);
    return 0;
  }
  FontNames names;
  if (!ReadFontNames(data, &names)) {
    SetLastError(ERROR_BAD_FORMAT);
    return 0;
  }
  TableLock lock;
  std::vector<FontTableEntry> entries = lock.Read();
  bool found = false;
  for (FontTableEntry& e : entries)
    if (EqualNoCase(e.file, path->windows)) {
      // Adding a listed font again only raises its count, so each add needs its own remove.
      ++e.references;
      found = true;
    }
  if (!found) entries.push_back({path->windows, names.face, names.full, 1});
  if (!lock.Write(entries)) {
    SetLastError(ERROR_WRITE_FAULT);
    return 0;
  }
  return 1;
}

// The font file need not exist any more, as only its resolved path is compared with the table.
BOOL RemoveFontResourceA(const char* lpFileName) {
  auto path = ResolveFont(lpFileName);
  if (!path) return 0;
  TableLock lock;
  std::vector<FontTableEntry> entries = lock.Read();
  for (size_t i = 0; i < entries.size(); ++i) {
    if (!EqualNoCase(entries[i].file, path->windows)) continue;
    // A count of 2 drops to 1 and the entry stays; from 1 it reaches 0 and the entry goes. Erasing
    // inside the loop is fine because both paths below return.
    if (--entries[i].references <= 0) entries.erase(entries.begin() + static_cast<long>(i));
    if (!lock.Write(entries)) {
      SetLastError(ERROR_WRITE_FAULT);
      return 0;
    }
    return 1;
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return 0;
}

// The temporary lock lives until the end of the statement, so the whole read happens under it.
std::vector<FontTableEntry> FontTable() { return TableLock().Read(); }

void BroadcastFontChange() { AppendJournal("WM_FONTCHANGE"); }

}  // namespace platform

/*
 * Finds the version block inside a PE image and answers path lookups in it. PeReader walks from
 * the MZ header to the section table and down the three-level resource tree, taking its bytes
 * through a ByteSource, so the same walk serves memory and files. The buffer calls load the block
 * from disk again at each call and hand it over with a spare area behind it. Lookups need that
 * filled buffer, since they parse the block in place and write converted strings into the spare
 * area. Inner steps pass errors up in a Failure, and only the file calls turn that into the last
 * error.
 */
#include "platform/version_info.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>

#include "platform/file_internal.h"
#include "platform/last_error.h"
#include "platform/paths.h"

namespace platform {

namespace {

// Random access to the bytes of an image, bounds-checked by the source.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Reads `len` bytes at `offset`; false when they are not all inside.
  virtual bool Read(std::uint64_t offset, size_t len, std::uint8_t* out) = 0;
};

// Views the caller's bytes without owning them, so they must outlive the source.
class SpanSource : public ByteSource {
 public:
  explicit SpanSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool Read(std::uint64_t offset, size_t len, std::uint8_t* out) override {
    // Testing offset first keeps the subtraction from wrapping. With 100 bytes, offset 90 and len
    // 20, 10 bytes are left and the read is refused.
    if (offset > bytes_.size() || len > bytes_.size() - offset) return false;
    std::memcpy(out, bytes_.data() + offset, len);
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

// Reads only the headers and the resource of a file, never the whole of it.
// Only a regular file opens (a FIFO or device would block or never end).
class FileSource : public ByteSource {
 public:
  explicit FileSource(const std::filesystem::path& path) {
    DWORD error = 0;
    fd_ = detail::OpenRegularFile(path, &error);
    struct stat st {};
    // If fstat fails the size stays 0, so reads of one byte or more are refused although ok() is
    // true.
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) size_ = static_cast<std::uint64_t>(st.st_size);
  }
  ~FileSource() override {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time.
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;
  bool ok() const { return fd_ >= 0; }
  std::uint64_t size() const override { return size_; }
  bool Read(std::uint64_t offset, size_t len, std::uint8_t* out) override {
    if (offset > size_ || len > size_ - offset) return false;
    size_t done = 0;
    // pread may return fewer bytes than asked for, so the loop goes on from what it has. A return
    // of 0 means the file has become shorter than the size taken at opening, and the read fails.
    while (done < len) {
      ssize_t n = ::pread(fd_, out + done, len - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// The phrase is not copied: each one passed to Fail is a string literal, so the pointer stays
// valid after the reader is gone.
struct Failure {
  DWORD code;
  const char* why;
};

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// Assembled byte by byte, so neither the host's byte order nor the alignment of p matters. The
// casts keep the shift of p[3] in unsigned arithmetic.
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kSubdirectory = 0x80000000u;

struct Section {
  std::uint32_t virtual_address, virtual_size, raw_size, raw_offset;
};

// Meant for one call of VersionResource: sections_ is appended to and not cleared, and the source
// is held by reference.
class PeReader {
 public:
  explicit PeReader(ByteSource& src) : src_(src) {}

  // Gives the block cut to its own length field. The contents of *out count only when the result
  // is true, because a late failure can leave bytes in it.
  bool VersionResource(std::vector<std::uint8_t>* out, Failure* fail) {
    std::uint8_t dos[64];
    if (!src_.Read(0, sizeof dos, dos) || dos[0] != 'M' || dos[1] != 'Z') {
      return Fail(fail, ERROR_BAD_EXE_FORMAT, "no MZ header");
    }
    std::uint64_t pe = Le32(dos + 0x3C);
    // The 4-byte signature and the 20-byte COFF header, which puts the optional header at pe + 24.
    std::uint8_t head[24];
    if (!src_.Read(pe, sizeof head, head) || std::memcmp(head, "PE\0\0", 4) != 0) {
      return Fail(fail, ERROR_BAD_EXE_FORMAT, "bad PE signature");
    }
    unsigned sections = Le16(head + 6);
    unsigned optional_size = Le16(head + 20);
    std::uint64_t optional = pe + 24;
    std::uint8_t magic[2];
    if (!src_.Read(optional, 2, magic))
      return Fail(fail, ERROR_BAD_EXE_FORMAT, "truncated optional header");
    // Offsets within the optional header of the directory count and of the first directory. They
    // differ because PE32+ has wider address fields.
    unsigned count_at, dirs_at;
    switch (Le16(magic)) {
      case 0x10B:
        count_at = 92, dirs_at = 96;
        break;  // PE32
      case 0x20B:
        count_at = 108, dirs_at = 112;
        break;  // PE32+
      default:
        return Fail(fail, ERROR_BAD_EXE_FORMAT, "unknown optional header magic");
    }
    std::uint8_t word[8];
    // The resource directory is the third 8-byte entry, so three must be both declared and
    // present. For PE32 that takes an optional header of at least 96 + 24 = 120 bytes, with the
    // entry at 96 + 16 = 112.
    if (optional_size < dirs_at + 24 || !src_.Read(optional + count_at, 4, word) ||
        Le32(word) < 3) {
      return Fail(fail, ERROR_RESOURCE_DATA_NOT_FOUND, "no resource directory");
    }
    if (!src_.Read(optional + dirs_at + 16, 8, word)) {
      return Fail(fail, ERROR_BAD_EXE_FORMAT, "truncated optional header");
    }
    std::uint32_t resource_rva = Le32(word);
    if (resource_rva == 0 || Le32(word + 4) == 0) {
      return Fail(fail, ERROR_RESOURCE_DATA_NOT_FOUND, "no resource directory");
    }

    // The section table starts after the declared optional header size, not after a fixed one. It
    // must be loaded before the first RvaToOffset call, which searches it.
    std::uint64_t table = optional + optional_size;
    for (unsigned k = 0; k < sections; ++k) {
      std::uint8_t s[40];
      if (!src_.Read(table + 40ull * k, sizeof s, s)) {
        return Fail(fail, ERROR_BAD_EXE_FORMAT, "section table out of bounds");
      }
      // The header stores the virtual size before the virtual address; the reads are reordered to
      // match Section.
      sections_.push_back({Le32(s + 12), Le32(s + 8), Le32(s + 16), Le32(s + 20)});
    }

    std::uint64_t root;
    if (!RvaToOffset(resource_rva, 16, &root)) {
      return Fail(fail, ERROR_BAD_EXE_FORMAT, "resource directory outside every section");
    }
    // type -> name -> language: the version resource of the first name and language.
    std::uint32_t entry;
    if (!FindEntry(root, root, kRtVersion, &entry, fail)) return false;
    if (!(entry & kSubdirectory)) return Fail(fail, ERROR_BAD_EXE_FORMAT, "bad resource tree");
    for (int level = 0; level < 2; ++level) {
      std::uint64_t dir = root + (entry & ~kSubdirectory);
      if (!FindEntry(root, dir, std::nullopt, &entry, fail)) return false;
      // The name level must lead to another directory and the language level to a data entry. Past
      // the loop the high bit of entry is therefore clear and it can be added to root as it is.
      if (((entry & kSubdirectory) != 0) != (level == 0)) {
        return Fail(fail, ERROR_BAD_EXE_FORMAT, "bad resource tree");
      }
    }
    // A data entry starts with the address and size of the data. The address is relative to the
    // image, unlike the tree's offsets, which are relative to root, so it goes through
    // RvaToOffset.
    std::uint8_t data[16];
    if (!src_.Read(root + entry, sizeof data, data)) {
      return Fail(fail, ERROR_BAD_EXE_FORMAT, "resource entry out of bounds");
    }
    std::uint32_t size = Le32(data + 4);
    std::uint64_t at;
    // A version resource is at most 64 KiB: its length field is 16 bits.
    if (size < 6 || size > 0x10000 || !RvaToOffset(Le32(data), size, &at)) {
      return Fail(fail, ERROR_BAD_EXE_FORMAT, "resource data out of bounds");
    }
    out->resize(size);
    if (!src_.Read(at, size, out->data())) {
      return Fail(fail, ERROR_BAD_EXE_FORMAT, "resource data out of bounds");
    }
    // The resource may be padded behind the block; the block's own length decides what is kept.
    // Six bytes are its three 16-bit header fields.
    std::uint16_t length = Le16(out->data());
    if (length < 6 || length > size)
      return Fail(fail, ERROR_BAD_EXE_FORMAT, "bad version block length");
    out->resize(length);
    return true;
  }

 private:
  static bool Fail(Failure* fail, DWORD code, const char* why) {
    *fail = {code, why};
    return false;
  }

  // Maps an address range to a file offset by the first section that contains its start. The whole
  // range must have bytes in the file: with raw size 0x200, delta 0x1F8 and len 16 it ends at
  // 0x208 and fails, even if the virtual size is larger. The 64-bit parameters keep the sums from
  // wrapping.
  bool RvaToOffset(std::uint64_t rva, std::uint64_t len, std::uint64_t* offset) const {
    for (const Section& s : sections_) {
      std::uint64_t extent = std::max(s.virtual_size, s.raw_size);
      if (rva >= s.virtual_address && rva - s.virtual_address < extent) {
        std::uint64_t delta = rva - s.virtual_address;
        if (delta + len > s.raw_size) return false;
        *offset = s.raw_offset + delta;
        return true;
      }
    }
    return false;
  }

  // The entry of the directory at `dir` with the numeric id `id` (any first
  // entry when no id is given).
  bool FindEntry(std::uint64_t root, std::uint64_t dir, std::optional<std::uint32_t> id,
                 std::uint32_t* entry, Failure* fail) {
    std::uint8_t head[16];
    if (dir < root || !src_.Read(dir, sizeof head, head)) {
      return Fail(fail, ERROR_BAD_EXE_FORMAT, "resource directory out of bounds");
    }
    unsigned named = Le16(head + 12), ids = Le16(head + 14);
    for (unsigned k = 0; k < named + ids; ++k) {
      std::uint8_t e[8];
      if (!src_.Read(dir + 16 + 8ull * k, sizeof e, e)) {
        return Fail(fail, ERROR_BAD_EXE_FORMAT, "resource entry out of bounds");
      }
      // Named entries come first and have the high bit set in this field, so they cannot equal a
      // numeric id.
      if (!id || Le32(e) == *id) {
        *entry = Le32(e + 4);
        return true;
      }
    }
    return Fail(fail, ERROR_RESOURCE_TYPE_NOT_FOUND, "no version resource");
  }

  ByteSource& src_;
  std::vector<Section> sections_;
};

// Rounds up to a multiple of four: 6 becomes 8, and 8 stays 8.
constexpr size_t Align4(size_t n) { return (n + 3) & ~size_t{3}; }

// Version information in a caller's buffer: the block first, then as much
// room again for the ANSI forms of its strings.
DWORD BufferSizeFor(size_t block) { return static_cast<DWORD>(Align4(block) * 2); }

bool LoadResource(const char* filename, std::vector<std::uint8_t>* out) {
  if (!filename) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  auto t = TranslatePath(filename);
  if (!t) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(t->host, ec)) {
    // An existing parent folder means only the last part of the path is wrong; otherwise the path
    // itself is.
    SetLastError(std::filesystem::is_directory(t->host.parent_path(), ec) ? ERROR_FILE_NOT_FOUND
                                                                          : ERROR_PATH_NOT_FOUND);
    return false;
  }
  FileSource src(t->host);
  if (!src.ok()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  Failure fail{};
  if (!PeReader(src).VersionResource(out, &fail)) {
    SetLastError(fail.code);
    return false;
  }
  return true;
}

// One block of a VS_VERSIONINFO tree inside [0, end) of the buffer.
struct Block {
  // All offsets here count from the start of the buffer, not of the block.
  size_t start, end;          // the block's extent
  size_t value, value_bytes;  // its value
  bool text;                  // wType 1: the value is UTF-16 text
  size_t children;            // where its children begin
  std::u16string key;
};

// Reads the block at start, which must end by limit. Lengths and the key's NUL are checked against
// the block's end, so false means the block is cut off or malformed.
bool ParseBlock(const std::uint8_t* buf, size_t start, size_t limit, Block* b) {
  if (start + 6 > limit) return false;
  size_t length = Le16(buf + start);
  if (length < 6 || length > limit - start) return false;
  b->start = start;
  b->end = start + length;
  size_t value_length = Le16(buf + start + 2);
  b->text = Le16(buf + start + 4) == 1;
  b->key.clear();
  size_t p = start + 6;
  for (;; p += 2) {
    if (p + 2 > b->end) return false;
    char16_t c = Le16(buf + p);
    if (c == 0) break;
    b->key += c;
  }
  // Padding can reach past the end of the last block, hence the clamp. A three-letter key in a
  // block at 0 has its NUL at 12, so the value starts at Align4(14) = 16.
  b->value = std::min(Align4(p + 2), b->end);
  // Text values give their length in UTF-16 units, others in bytes. A value longer than the block
  // is shortened to what the block holds.
  b->value_bytes = b->text ? value_length * 2 : value_length;
  if (b->value_bytes > b->end - b->value) b->value_bytes = b->end - b->value;
  b->children = std::min(Align4(b->value + b->value_bytes), b->end);
  return true;
}

// ASCII letters match in either case. Other bytes of name stand for the code points 0 to 255, so a
// key character above that range matches nothing.
bool KeyEquals(const std::u16string& key, const std::string& name) {
  if (key.size() != name.size()) return false;
  for (size_t k = 0; k < key.size(); ++k) {
    char16_t a = key[k];
    unsigned char c = static_cast<unsigned char>(name[k]);
    if (a < 128 && std::tolower(a) == std::tolower(c)) continue;
    if (a != c) return false;
  }
  return true;
}

}  // namespace

bool ExtractVersionResource(std::span<const std::uint8_t> image,
                            std::vector<std::uint8_t>* resource, DWORD* error_code,
                            std::string* why) {
  SpanSource src(image);
  Failure fail{};
  if (PeReader(src).VersionResource(resource, &fail)) return true;
  if (error_code) *error_code = fail.code;
  if (why) *why = fail.why;
  return false;
}

DWORD GetFileVersionInfoSizeA(const char* lptstrFilename, DWORD* lpdwHandle) {
  // Set before anything can fail, so the caller sees 0 on errors too.
  if (lpdwHandle) *lpdwHandle = 0;
  std::vector<std::uint8_t> block;
  if (!LoadResource(lptstrFilename, &block)) return 0;
  return BufferSizeFor(block.size());
}

BOOL GetFileVersionInfoA(const char* lptstrFilename, DWORD, DWORD dwLen, void* lpData) {
  if (!lpData) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::vector<std::uint8_t> block;
  if (!LoadResource(lptstrFilename, &block)) return 0;
  auto* out = static_cast<std::uint8_t*>(lpData);
  // Below 16 bytes not even a bare 6-byte header fits with its spare half, as BufferSizeFor(6) is
  // 16. The file is loaded first, so its errors take precedence over this one.
  if (dwLen < 16) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  size_t length = block.size();
  if (BufferSizeFor(length) > dwLen) {
    // A short buffer keeps the part that fits with room for its strings; the
    // length field is cut to match so lookups stay inside the buffer.
    length = std::max<size_t>((dwLen - 3) / 2, 6);
    // Rounding can make the cut longer than the block: a 9-byte block needs 24, and with dwLen 23
    // the line above gives 10.
    length = std::min(length, block.size());
    block[0] = static_cast<std::uint8_t>(length & 0xFF);
    block[1] = static_cast<std::uint8_t>(length >> 8);
  }
  std::memcpy(out, block.data(), length);
  // Clears the padding and the spare half, but nothing beyond dwLen.
  std::memset(out + length, 0, std::min<size_t>(dwLen, BufferSizeFor(length)) - length);
  return 1;
}

BOOL VerQueryValueA(const void* pBlock, const char* lpSubBlock, void** lplpBuffer, UINT* puLen) {
  if (!pBlock || !lpSubBlock || !lplpBuffer || !puLen) return 0;
  // The caller's buffer from GetFileVersionInfoA; its spare half receives ANSI text.
  auto* buf = static_cast<std::uint8_t*>(const_cast<void*>(pBlock));
  Block block{};
  size_t total = Le16(buf);
  if (!ParseBlock(buf, 0, total, &block)) return 0;

  std::string path = lpSubBlock;
  size_t pos = 0;
  bool root = true;
  // Each part of the path descends one level, replacing block with the matching child. Empty parts
  // are skipped, so "" and "\" both leave root set and a doubled backslash is harmless.
  while (pos <= path.size()) {
    size_t slash = path.find('\\', pos);
    std::string part =
        path.substr(pos, slash == std::string::npos ? std::string::npos : slash - pos);
    pos = slash == std::string::npos ? path.size() + 1 : slash + 1;
    if (part.empty()) continue;
    root = false;
    bool found = false;
    for (size_t child = block.children; child < block.end;) {
      Block b{};
      if (!ParseBlock(buf, child, block.end, &b)) break;
      if (KeyEquals(b.key, part)) {
        block = b;
        found = true;
        break;
      }
      // Siblings start on 4-byte boundaries. A parsed block is at least 6 bytes long, so the
      // search moves forward each time.
      child = Align4(b.end);
    }
    if (!found) return 0;
  }

  if (root) {
    if (block.value_bytes < sizeof(VS_FIXEDFILEINFO) ||
        Le32(buf + block.value) != VS_FFI_SIGNATURE) {
      return 0;
    }
    *lplpBuffer = buf + block.value;
    *puLen = sizeof(VS_FIXEDFILEINFO);
    return 1;
  }
  if (!block.text) {
    if (block.value_bytes == 0) return 0;
    *lplpBuffer = buf + block.value;
    *puLen = static_cast<UINT>(block.value_bytes);
    return 1;
  }
  // UTF-16 at offset o of n characters becomes ANSI at spare + o / 2, which no
  // other string's ANSI form overlaps.
  size_t spare = Align4(total);
  char* ansi = reinterpret_cast<char*>(buf + spare + block.value / 2);
  size_t n = 0;
  // Stops at the first NUL or the value's end, whichever comes first. An empty text value thus
  // succeeds with "" and a length of 1, while an empty binary one fails above.
  for (; n < block.value_bytes / 2; ++n) {
    char16_t c = Le16(buf + block.value + 2 * n);
    if (c == 0) break;
    ansi[n] = c < 0x100 ? static_cast<char>(c) : '?';
  }
  ansi[n] = '\0';
  *lplpBuffer = ansi;
  *puLen = static_cast<UINT>(n + 1);
  return 1;
}

}  // namespace platform

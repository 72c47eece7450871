/*
 * Records the machine's drives and registry as a Snapshot, stores it as lines of tab-separated
 * text, and compares two of them into lines of change. TakeSnapshot hands each drive to WalkDrive,
 * which hashes regular files through HashFile and Sha256; the registry then comes in through a
 * callback. SaveSnapshot writes with Escape and ToHex what LoadSnapshot reads back with Unescape,
 * FromHex and Number, so each pair must change together. DiffSnapshots builds its own maps and
 * does not depend on the order of the lists it gets. No state is kept between calls.
 */
#include "platform/snapshot.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/drives.h"
#include "platform/file_internal.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/registry_store.h"

namespace platform {

namespace {

// --- SHA-256 (FIPS 180-4) ---

class Sha256 {
 public:
  // Takes input in pieces of any length. Bytes gather in block_, and fill_ is below 64 again
  // whenever the call returns, so there is always room for the first padding byte.
  void Update(const unsigned char* p, size_t n) {
    length_ += n;
    while (n > 0) {
      size_t take = std::min(n, 64 - fill_);
      std::memcpy(block_.data() + fill_, p, take);
      fill_ += take;
      p += take;
      n -= take;
      if (fill_ == 64) {
        Compress(block_.data());
        fill_ = 0;
      }
    }
  }

  // Ends the message and changes the state through Update, so it can be called once per object,
  // after the last data. The padding is 0x80, zeros up to byte 56 of a block, then the length in
  // bits. With 3 bytes of data that is 52 zeros; with 60 bytes the zeros first fill up the current
  // block and then run on to byte 56 of the next.
  std::string HexDigest() {
    // Taken before the padding, because Update counts the padding bytes in length_ as well.
    std::uint64_t bits = length_ * 8;
    unsigned char pad = 0x80;
    Update(&pad, 1);
    unsigned char zero = 0;
    while (fill_ != 56) Update(&zero, 1);
    unsigned char len[8];
    // Highest byte first, as the standard wants it: i = 0 shifts by 56, i = 7 by 0.
    for (int i = 0; i < 8; ++i) len[i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    Update(len, 8);
    std::string hex;
    char buf[9];
    for (auto v : h_) {
      std::snprintf(buf, sizeof buf, "%08x", v);
      hex += buf;
    }
    return hex;
  }

 private:
  static std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

  // Mixes one block of 64 bytes into h_. The words are put together byte by byte, highest first,
  // so the result does not depend on the byte order of the host.
  void Compress(const unsigned char* p) {
    static constexpr std::uint32_t k[64] = {
        0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
        0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
        0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
        0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
        0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
        0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
        0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
        0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
        0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
        0xc67178f2};
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = (std::uint32_t{p[4 * i]} << 24) | (std::uint32_t{p[4 * i + 1]} << 16) |
             (std::uint32_t{p[4 * i + 2]} << 8) | std::uint32_t{p[4 * i + 3]};
    // Stretches the 16 words of the block to the 64 that the rounds need. Each new word reaches
    // back 16 places, so the loop has to run upwards.
    for (int i = 16; i < 64; ++i) {
      std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6],
                  h = h_[7];
    for (int i = 0; i < 64; ++i) {
      std::uint32_t t1 =
          h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
      std::uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // The rounds worked on copies. Adding them to the old state, not replacing it, chains this
    // block to the ones before.
    h_[0] += a, h_[1] += b, h_[2] += c, h_[3] += d, h_[4] += e, h_[5] += f, h_[6] += g, h_[7] += h;
  }

  // The start values the standard gives. They are set only here, so each message needs a new
  // object.
  std::array<std::uint32_t, 8> h_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::array<unsigned char, 64> block_{};
  size_t fill_ = 0;
  std::uint64_t length_ = 0;
};

std::string HashFile(const std::filesystem::path& host) {
  std::ifstream in(host, std::ios::binary);
  if (!in) throw SnapshotError("cannot read " + host.string());
  Sha256 sha;
  char buf[65536];
  // The last read normally comes up short and sets the fail bit, but gcount still tells how many
  // bytes arrived. They are hashed before the loop ends; an empty file gives the digest of no
  // bytes.
  while (in) {
    in.read(buf, sizeof buf);
    sha.Update(reinterpret_cast<unsigned char*>(buf), static_cast<size_t>(in.gcount()));
  }
  // Reaching the end of the file also stops the loop, so only bad() tells a real read error from a
  // normal end.
  if (in.bad()) throw SnapshotError("cannot read " + host.string());
  return sha.HexDigest();
}

// --- Taking ---

// The machine's own files, should a drive's folder be the machine root itself.
bool IsBookkeeping(const std::filesystem::path& host, const std::filesystem::path& root) {
  // Only direct children of the root count. A program's own "journal.txt" deeper in a drive is
  // kept. The comparison is by path text, which is why TakeSnapshot makes both sides canonical
  // first.
  if (host.parent_path() != root) return false;
  const std::string name = host.filename().string();
  // The prefix tests also catch files with something added to the name, such as a database's
  // "-wal" and "-shm" companions.
  return name.rfind("registry.db", 0) == 0 || name.rfind("journal", 0) == 0 ||
         name.rfind("machine.ini", 0) == 0 || name == "mutex" || name == "progman.ini" ||
         name == "drives";
}

// Appends the entries of one drive to `out` in the order the host lists them; TakeSnapshot sorts
// later. A drive whose folder is not there adds nothing, but an error while listing throws, so
// that a half-read drive does not pass for a whole one.
void WalkDrive(const DriveInfo& drive, const std::filesystem::path& root,
               std::vector<SnapshotFile>* out) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!fs::is_directory(drive.host_root, ec)) return;
  const std::string prefix = std::string(1, drive.letter) + ":\\";
  for (auto it = fs::recursive_directory_iterator(drive.host_root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (IsBookkeeping(it->path(), root)) {
      // Without this the walk would go down into "drives" or "mutex" although the folder itself
      // was left out.
      it.disable_recursion_pending();
      continue;
    }
    // The host path below the drive's folder becomes a Windows path: "Temp/a.txt" on drive C gives
    // "C:\Temp\a.txt".
    std::string rel = it->path().lexically_relative(drive.host_root).string();
    std::replace(rel.begin(), rel.end(), '/', '\\');
    SnapshotFile f;
    f.path = prefix + rel;
    struct stat st {};
    // lstat describes a symbolic link itself and not its target. A file deleted between listing
    // and this call is left out without an error.
    if (::lstat(it->path().c_str(), &st) != 0) continue;  // gone meanwhile
    f.directory = S_ISDIR(st.st_mode);
    DWORD attributes = GetFileAttributesA(f.path.c_str());
    // A failed query is stored as 0, since INVALID_FILE_ATTRIBUTES has all bits set and would read
    // as every attribute at once.
    f.attributes = attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes;
    if (!f.directory) {
      f.size = static_cast<std::uint64_t>(st.st_size);
      // Unix time to FILETIME: seconds and nanoseconds become steps of 100 ns, then the distance
      // from 1601 to 1970 is added. One second and 500 ns after 1970 gives 10000000 + 5 +
      // 116444736000000000.
      f.write_time = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 10000000 +
                     st.st_mtim.tv_nsec / 100 + 116444736000000000LL;
      // Opening a FIFO or a device could block, so only regular files are hashed. Other entries
      // keep an empty sha256, which LoadSnapshot accepts.
      if (S_ISREG(st.st_mode)) f.sha256 = HashFile(it->path());
    }
    out->push_back(std::move(f));
  }
  if (ec) throw SnapshotError("cannot list drive " + prefix + ": " + ec.message());
}

bool PathLess(const std::string& a, const std::string& b) {
  return regstore::Upper(a) < regstore::Upper(b);
}

// --- Saving and loading ---

// Fields are separated by tabs; the few bytes that would break a line are
// written as %XX.
std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out;
}

// Returns -1 for a character that is no hex digit; callers test for that before they use the
// value.
int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Undoes Escape, but takes %XX for any byte and in either case: "%41" gives 4 * 16 + 1 = 65, "A".
// `line` is used only for the error text.
std::string Unescape(std::string_view s, int line) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    // Both digits must lie inside the string. For "%4" i + 2 is 2, equal to the size, so it is
    // refused before s[i + 2] is read.
    if (i + 2 >= s.size() || Hex(s[i + 1]) < 0 || Hex(s[i + 2]) < 0)
      throw SnapshotError("snapshot line " + std::to_string(line) + ": bad escape");
    out += static_cast<char>(Hex(s[i + 1]) * 16 + Hex(s[i + 2]));
    i += 2;
  }
  return out;
}

std::string ToHex(std::string_view bytes) {
  std::string out;
  char buf[3];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

// Undoes ToHex. An empty string is valid and stands for a value without data; an odd number of
// digits means a damaged line.
std::string FromHex(std::string_view hex, int line) {
  if (hex.size() % 2) throw SnapshotError("snapshot line " + std::to_string(line) + ": bad data");
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    if (Hex(hex[i]) < 0 || Hex(hex[i + 1]) < 0)
      throw SnapshotError("snapshot line " + std::to_string(line) + ": bad data");
    out += static_cast<char>(Hex(hex[i]) * 16 + Hex(hex[i + 1]));
  }
  return out;
}

// Empty fields are kept, so n tabs give n + 1 fields, and the result has at least one element even
// for an empty line. LoadSnapshot relies on that when it reads f[0] and counts fields.
std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    fields.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// A number that fits its field: stoull alone would take blanks, a sign
// (" -5" wraps round) and values wider than the field, which the saver then
// writes in a form the loader refuses.
std::uint64_t Number(const std::string& s, int line, int base, std::uint64_t max) {
  if (s.empty() || Hex(s[0]) < 0)
    throw SnapshotError("snapshot line " + std::to_string(line) + ": bad number");
  size_t used = 0;
  std::uint64_t v = 0;
  try {
    v = std::stoull(s, &used, base);
  } catch (const std::exception&) {
    // stoull throws on text without digits of this base and on overflow. As `s` is not empty here,
    // 0 differs from its size and the check below reports both cases. "12x" fails there as well,
    // with 2 of 3 characters used.
    used = 0;
  }
  if (used != s.size() || v > max)
    throw SnapshotError("snapshot line " + std::to_string(line) + ": bad number");
  return v;
}

// The first line of each snapshot file. LoadSnapshot wants it letter for letter, so changing this
// text makes it refuse the files already saved.
constexpr const char* kMagic = "KOVO-SNAPSHOT 1";

// --- Diff ---

std::string AttributeLetters(DWORD a) {
  std::string s;
  if (a & FILE_ATTRIBUTE_READONLY) s += 'R';
  if (a & FILE_ATTRIBUTE_HIDDEN) s += 'H';
  if (a & FILE_ATTRIBUTE_SYSTEM) s += 'S';
  if (a & FILE_ATTRIBUTE_ARCHIVE) s += 'A';
  // Bits without a letter are shown in hex so that no difference is hidden: 0x21 gives "RA", 0x801
  // gives "R+0x800". The directory and normal bits are dropped, and if nothing else is set the
  // result is "-".
  DWORD rest = a & ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                     FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_NORMAL);
  if (rest) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%s0x%X", s.empty() ? "" : "+", rest);
    s += buf;
  }
  return s.empty() ? "-" : s;
}

// Lists the differences, joined by commas; an empty result means no change. Both entries must be
// of the same kind, because only a.directory is looked at. DiffSnapshots handles a file that
// became a directory before it calls this.
std::string FileChanges(const SnapshotFile& a, const SnapshotFile& b, const DiffOptions& options) {
  std::vector<std::string> parts;
  if (!a.directory) {
    if (a.size != b.size)
      parts.push_back("size " + std::to_string(a.size) + " -> " + std::to_string(b.size));
    if (a.sha256 != b.sha256) parts.push_back("content");
  }
  // FILE_ATTRIBUTE_NORMAL only says that no other attribute is set, so going from 0x80 to 0 is no
  // change.
  if ((a.attributes & ~FILE_ATTRIBUTE_NORMAL) != (b.attributes & ~FILE_ATTRIBUTE_NORMAL))
    parts.push_back("attributes " + AttributeLetters(a.attributes) + " -> " +
                    AttributeLetters(b.attributes));
  if (options.times && !a.directory && a.write_time != b.write_time) parts.push_back("time");
  std::string out;
  for (auto& p : parts) out += (out.empty() ? "" : ", ") + p;
  return out;
}

}  // namespace

Snapshot TakeSnapshot() {
  Snapshot s;
  std::error_code ec;
  const auto root = std::filesystem::weakly_canonical(CurrentMachine().root(), ec);
  for (const auto& drive : ListDrives()) {
    auto host_root = std::filesystem::weakly_canonical(drive.host_root, ec);
    DriveInfo d = drive;
    // If the folder's path cannot be made canonical, the path is used as the drive list gives it.
    d.host_root = ec ? drive.host_root : host_root;
    WalkDrive(d, root, &s.files);
  }
  std::stable_sort(
      s.files.begin(), s.files.end(),
      [](const SnapshotFile& a, const SnapshotFile& b) { return PathLess(a.path, b.path); });
  LONG error = 0;
  try {
    ForEachRegistryKey(
        "",
        [&](const std::string& key, const std::vector<RegEdit4Value>& values) {
          // Keys are recorded apart from values so that a key without values still shows up. Each
          // value repeats the full name of its key, which is all that links the two lists.
          s.keys.push_back(key);
          for (const auto& v : values) s.values.push_back({key, v});
        },
        &error);
  } catch (const RegEdit4Error& e) {
    // Callers then have only SnapshotError to catch, for files and registry alike.
    throw SnapshotError(e.what());
  }
  return s;
}

void SaveSnapshot(const Snapshot& snapshot, const std::filesystem::path& file) {
  // An existing file is emptied right here, so a failure later on leaves it incomplete. Binary
  // mode keeps the line ends as plain "\n" on every host.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw SnapshotError("cannot write " + file.string());
  out << kMagic << "\n";
  char buf[32];
  for (const auto& f : snapshot.files) {
    // Attributes are written in hex, while sizes, times and value types are decimal. LoadSnapshot
    // passes the matching base to Number.
    std::snprintf(buf, sizeof buf, "%X", f.attributes);
    if (f.directory)
      out << "D\t" << Escape(f.path) << "\t" << buf << "\n";
    else
      out << "F\t" << Escape(f.path) << "\t" << buf << "\t" << f.size << "\t" << f.write_time
          << "\t" << f.sha256 << "\n";
  }
  for (const auto& k : snapshot.keys) out << "K\t" << Escape(k) << "\n";
  for (const auto& v : snapshot.values)
    out << "V\t" << Escape(v.key) << "\t" << Escape(v.value.name) << "\t" << v.value.type << "\t"
        << ToHex(v.value.data) << "\n";
  // Buffered data may fail only when it is written out, on a full disk for example. The flush
  // makes that happen before the check, not in the destructor, where the error would be lost.
  out.flush();
  if (!out) throw SnapshotError("cannot write " + file.string());
}

Snapshot LoadSnapshot(const std::filesystem::path& file) {
  // Only a regular file: a FIFO would block, /dev/zero would never end.
  std::string text;
  DWORD error = 0;
  if (!detail::ReadRegularFile(file, &text, &error))
    throw SnapshotError("cannot read " + file.string());
  std::istringstream in(text);
  Snapshot s;
  std::string line;
  int number = 0;
  if (!std::getline(in, line) || line != kMagic)
    throw SnapshotError(file.string() + " is not a machine snapshot");
  ++number;
  while (std::getline(in, line)) {
    ++number;
    auto f = SplitTabs(line);
    auto bad = [&]() {
      return SnapshotError("snapshot line " + std::to_string(number) + ": damaged");
    };
    // The letter and the exact number of fields must both fit. Blank lines, unknown letters and
    // lines with a field too many or too few all end in the last branch as damaged.
    if (f[0] == "D" && f.size() == 3) {
      SnapshotFile d;
      d.directory = true;
      d.path = Unescape(f[1], number);
      d.attributes = static_cast<DWORD>(Number(f[2], number, 16, 0xFFFFFFFF));
      s.files.push_back(std::move(d));
    } else if (f[0] == "F" && f.size() == 6) {
      SnapshotFile x;
      x.path = Unescape(f[1], number);
      x.attributes = static_cast<DWORD>(Number(f[2], number, 16, 0xFFFFFFFF));
      x.size = Number(f[3], number, 10, UINT64_MAX);
      x.write_time = static_cast<std::int64_t>(Number(f[4], number, 10, INT64_MAX));
      x.sha256 = f[5];
      // Only the length is checked. Empty is allowed because entries that are not regular files
      // are saved without a hash.
      if (x.sha256.size() != 64 && !x.sha256.empty()) throw bad();
      s.files.push_back(std::move(x));
    } else if (f[0] == "K" && f.size() == 2) {
      s.keys.push_back(Unescape(f[1], number));
    } else if (f[0] == "V" && f.size() == 5) {
      SnapshotValue v;
      v.key = Unescape(f[1], number);
      v.value.name = Unescape(f[2], number);
      v.value.type = static_cast<DWORD>(Number(f[3], number, 10, 0xFFFFFFFF));
      v.value.data = FromHex(f[4], number);
      s.values.push_back(std::move(v));
    } else {
      throw bad();
    }
  }
  return s;
}

std::vector<std::string> DiffSnapshots(const Snapshot& before, const Snapshot& after,
                                       const DiffOptions& options) {
  std::vector<std::string> lines;
  auto kind = [](const SnapshotFile& f) { return f.directory ? "directory " : "file "; };

  // Files: both lists are sorted by upper-cased path.
  std::map<std::string, const SnapshotFile*> old_files, new_files;
  // Keyed by upper-cased path, so a rename that changes only the case is no difference. The maps
  // hold pointers into `before` and `after`; if two paths differ only in case, the later one wins.
  for (const auto& f : before.files) old_files[regstore::Upper(f.path)] = &f;
  for (const auto& f : after.files) new_files[regstore::Upper(f.path)] = &f;
  auto o = old_files.begin();
  auto n = new_files.begin();
  // Walks both maps in step, moving on the side with the smaller path. With A, C before and B, C
  // after: A is removed, B is added, then the two C entries are compared. The tests for the end
  // come first, so neither iterator is read past its map.
  while (o != old_files.end() || n != new_files.end()) {
    if (n == new_files.end() || (o != old_files.end() && o->first < n->first)) {
      lines.push_back("removed " + std::string(kind(*o->second)) + o->second->path);
      ++o;
    } else if (o == old_files.end() || n->first < o->first) {
      lines.push_back("added " + std::string(kind(*n->second)) + n->second->path);
      ++n;
    } else {
      const SnapshotFile& a = *o->second;
      const SnapshotFile& b = *n->second;
      // A file replaced by a directory of the same name, or the reverse, is told as two events,
      // since sizes and contents cannot be compared.
      if (a.directory != b.directory) {
        lines.push_back("removed " + std::string(kind(a)) + a.path);
        lines.push_back("added " + std::string(kind(b)) + b.path);
      } else if (std::string changes = FileChanges(a, b, options); !changes.empty()) {
        lines.push_back("changed " + std::string(kind(b)) + b.path + ": " + changes);
      }
      ++o, ++n;
    }
  }

  // Registry: keys, each followed by its values, by upper-cased name.
  struct KeyEntry {
    std::string name;
    std::map<std::string, const RegEdit4Value*> values;
  };
  auto index = [](const Snapshot& s) {
    std::map<std::string, KeyEntry> keys;
    for (const auto& k : s.keys) keys[regstore::Upper(k)].name = k;
    for (const auto& v : s.values) {
      auto& entry = keys[regstore::Upper(v.key)];
      // A value may name a key that is missing from the key list, as in a snapshot file edited by
      // hand. The entry then takes its name from the value.
      if (entry.name.empty()) entry.name = v.key;
      entry.values[regstore::Upper(v.value.name)] = &v.value;
    }
    return keys;
  };
  auto old_keys = index(before), new_keys = index(after);
  // Used when a whole key came or went: its values have no partner on the other side, so each gets
  // a line of its own.
  auto value_lines = [&](const char* verb, const KeyEntry& k) {
    for (auto& [_, v] : k.values)
      lines.push_back(std::string(verb) + " value " + k.name + ": " + FormatRegEdit4Value(*v));
  };
  auto ok = old_keys.begin();
  auto nk = new_keys.begin();
  while (ok != old_keys.end() || nk != new_keys.end()) {
    if (nk == new_keys.end() || (ok != old_keys.end() && ok->first < nk->first)) {
      lines.push_back("removed key " + ok->second.name);
      value_lines("removed", ok->second);
      ++ok;
    } else if (ok == old_keys.end() || nk->first < ok->first) {
      lines.push_back("added key " + nk->second.name);
      value_lines("added", nk->second);
      ++nk;
    } else {
      // The key is on both sides, so its values go through the same walk as the files. The key
      // itself gets no line, and the spelling from `after` is used.
      const auto& a = ok->second.values;
      const auto& b = nk->second.values;
      const std::string& key = nk->second.name;
      auto ov = a.begin();
      auto nv = b.begin();
      while (ov != a.end() || nv != b.end()) {
        if (nv == b.end() || (ov != a.end() && ov->first < nv->first)) {
          lines.push_back("removed value " + key + ": " + FormatRegEdit4Value(*ov->second));
          ++ov;
        } else if (ov == a.end() || nv->first < ov->first) {
          lines.push_back("added value " + key + ": " + FormatRegEdit4Value(*nv->second));
          ++nv;
        } else {
          // Only type and data count; a value name that changed just in case is not reported.
          if (ov->second->type != nv->second->type || ov->second->data != nv->second->data)
            lines.push_back("changed value " + key + ": " + FormatRegEdit4Value(*ov->second) +
                            " -> " + FormatRegEdit4Value(*nv->second));
          ++ov, ++nv;
        }
      }
      ++ok, ++nk;
    }
  }
  return lines;
}

}  // namespace platform

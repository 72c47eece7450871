/*
 * Translates registry keys to REGEDIT4 text and back. Export walks the keys from the top down and
 * formats the values that Walk hands to a callback. Import first parses the complete text into a
 * list of operations and then applies them in order within one RegistryBatch, which is committed
 * after the last one succeeds. Malformed text is therefore reported before any registry call that
 * writes. Failures travel as RegEdit4Error, with the line number for import, and KeyCloser
 * releases open keys when one is thrown.
 */
#include "platform/regedit4.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/file_internal.h"
#include "platform/machine.h"
#include "platform/registry_store.h"

namespace platform {

namespace {

// Closes a key handle when it goes out of scope.
struct KeyCloser {
  // Zero means that nothing is held, and the destructor then does nothing.
  HKEY key = 0;
  KeyCloser() = default;
  // The source gives up its handle, so a key moved into a vector frame is closed once.
  KeyCloser(KeyCloser&& other) noexcept : key(other.key) { other.key = 0; }
  KeyCloser& operator=(KeyCloser&& other) noexcept {
    // The swap leaves the old handle with the other object, whose destructor closes it.
    std::swap(key, other.key);
    return *this;
  }
  ~KeyCloser() {
    if (key) RegCloseKey(key);
  }
};

std::string ErrorText(LONG code) { return "error " + std::to_string(code); }

// Splits "ROOT\sub\path" into the root handle and the subkey path.
bool SplitKeyPath(const std::string& path, HKEY* root, std::string* sub, bool full_names_only) {
  size_t slash = path.find('\\');
  // Without a backslash the whole text is the root name and the subkey path becomes empty.
  std::string root_name = path.substr(0, slash);
  if (!RootKeyFromName(root_name, root)) return false;
  // Import passes true here, so a root must be spelt exactly as RootKeyName gives it; another
  // spelling that RootKeyFromName accepts is good enough for export.
  if (full_names_only && RootKeyName(*root) != root_name) return false;
  // Performance data is generated on request and is not a tree of stored keys, so it can be
  // neither exported nor imported.
  if (*root == HKEY_PERFORMANCE_DATA) return false;
  *sub = slash == std::string::npos ? "" : path.substr(slash + 1);
  return true;
}

// Reads every value of an open key, in order.
std::vector<RegEdit4Value> ReadValues(HKEY key, const std::string& where) {
  std::vector<RegEdit4Value> values;
  DWORD max_name = 0, max_data = 0;
  LONG rc = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             &max_name, &max_data, nullptr, nullptr);
  if (rc != ERROR_SUCCESS) throw RegEdit4Error("cannot read key " + where + ": " + ErrorText(rc));
  // The reported maximum leaves out the terminating NUL, which the enumeration also writes.
  std::string name(max_name + 1, '\0');
  std::string data(max_data, '\0');
  for (DWORD index = 0;; ++index) {
    DWORD cch = static_cast<DWORD>(name.size());
    DWORD cb = static_cast<DWORD>(data.size());
    DWORD type = 0;
    rc = RegEnumValueA(key, index, name.data(), &cch, nullptr, &type,
                       reinterpret_cast<BYTE*>(data.data()), &cb);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc == ERROR_MORE_DATA) {  // changed by another process meanwhile
      name.resize(name.size() * 2 + 256);
      data.resize(std::max<size_t>(cb, data.size() * 2));
      // The same index must be read again with the larger buffers. At index 0 the unsigned counter
      // wraps and the loop's increment brings it back to 0.
      --index;
      continue;
    }
    if (rc != ERROR_SUCCESS)
      throw RegEdit4Error("cannot read values of " + where + ": " + ErrorText(rc));
    // The bytes are kept exactly as stored, including terminators, because PlainString decides
    // from them which text form is possible.
    values.push_back({name.substr(0, cch), type, data.substr(0, cb)});
  }
  return values;
}

// Collects the names before anyone descends, so that the walk does not depend on enumeration
// indexes that shift when keys come and go.
std::vector<std::string> ReadSubkeyNames(HKEY key, const std::string& where) {
  std::vector<std::string> names;
  DWORD max_len = 0;
  LONG rc = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, &max_len, nullptr, nullptr,
                             nullptr, nullptr, nullptr, nullptr);
  if (rc != ERROR_SUCCESS)
    throw RegEdit4Error("cannot list subkeys of " + where + ": " + ErrorText(rc));
  std::string name(max_len + 1, '\0');
  for (DWORD index = 0;; ++index) {
    DWORD cch = static_cast<DWORD>(name.size());
    rc = RegEnumKeyExA(key, index, name.data(), &cch, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    if (rc == ERROR_MORE_DATA) {  // a longer name was added meanwhile
      name.resize(name.size() * 2 + 256);
      --index;
      continue;
    }
    if (rc != ERROR_SUCCESS)
      throw RegEdit4Error("cannot list subkeys of " + where + ": " + ErrorText(rc));
    names.push_back(name.substr(0, cch));
  }
  return names;
}

// A key's full name for a message: a name of a hostile depth is cut.
std::string ShownKeyName(const std::string& name) {
  // Cuts just the text of the message; the key operations still use the full name.
  constexpr size_t kShown = 200;
  if (name.size() <= kShown) return name;
  return name.substr(0, kShown) + "... (" + std::to_string(name.size()) + " characters)";
}

// Visits `key` and everything below it, parents first, without recursion: one
// frame per level and one path string that grows and shrinks with the walk.
// No key lies deeper than kMaxKeyDepth below a root, so a deeper one (a
// damaged registry) stops the walk with an error instead of exhausting memory.
void Walk(HKEY key, const std::string& path,
          const std::function<void(const std::string&, const std::vector<RegEdit4Value>&)>& visit) {
  struct Frame {
    // Empty in the first frame, because the starting key belongs to the caller and must not be
    // closed here.
    KeyCloser key;
    std::vector<std::string> children;
    size_t next = 0;
    // The length of this key's own path within the shared string, to which the string is cut back
    // before the next child is appended.
    size_t path_length = 0;
  };
  std::vector<Frame> frames;
  frames.reserve(64);
  std::string current = path;
  visit(current, ReadValues(key, current));
  frames.push_back({KeyCloser{}, ReadSubkeyNames(key, current), 0, current.size()});
  HKEY top = key;
  while (!frames.empty()) {
    Frame& frame = frames.back();
    // The handle is copied out, since pushing a frame can move the vector's storage and invalidate
    // the reference.
    HKEY parent = frame.key.key ? frame.key.key : top;
    if (frame.next == frame.children.size()) {
      frames.pop_back();
      continue;
    }
    const std::string child = frame.children[frame.next++];
    // Removes whatever a deeper visit left behind. After ROOT\A\B the path is cut to ROOT, and the
    // sibling C gives ROOT\C.
    current.resize(frame.path_length);
    current += "\\" + child;
    // The number of frames equals the child's depth below the starting key: one frame means a
    // direct child. The test comes before the key is opened or read.
    if (frames.size() > static_cast<size_t>(kMaxKeyDepth))
      throw RegEdit4Error("key " + ShownKeyName(current) + " lies deeper than " +
                          std::to_string(kMaxKeyDepth) + " levels: the registry is damaged");
    KeyCloser sub;
    LONG rc = RegOpenKeyExA(parent, child.c_str(), 0, KEY_READ, &sub.key);
    if (rc == ERROR_FILE_NOT_FOUND) continue;  // deleted meanwhile
    if (rc != ERROR_SUCCESS)
      throw RegEdit4Error("cannot open key " + ShownKeyName(current) + ": " + ErrorText(rc));
    visit(current, ReadValues(sub.key, current));
    // The names are read before the frame is built, because moving sub into it leaves its handle
    // at zero.
    std::vector<std::string> children = ReadSubkeyNames(sub.key, current);
    frames.push_back({std::move(sub), std::move(children), 0, current.size()});
  }
}

bool HasContent(HKEY root) {
  DWORD subkeys = 0, values = 0;
  LONG rc = RegQueryInfoKeyA(root, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                             nullptr, nullptr, nullptr, nullptr);
  // A root that cannot be queried counts as empty and is left out of the export.
  return rc == ERROR_SUCCESS && (subkeys || values);
}

// Puts a backslash before each backslash and quote, so C:\a becomes "C:\\a". ReadQuoted undoes
// exactly these two escapes.
std::string Quote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// A string that the "..." form gives back exactly.
bool PlainString(const std::string& data) {
  // The data must end in a NUL and hold no other, since import adds exactly one. A line break
  // would split the value line. Strings that fail this are written as hex bytes with their type,
  // so nothing is lost.
  if (data.empty() || data.back() != '\0') return false;
  for (size_t i = 0; i + 1 < data.size(); ++i)
    if (data[i] == '\0' || data[i] == '\r' || data[i] == '\n') return false;
  return true;
}

std::string FormatValue(const RegEdit4Value& value, bool wrap) {
  // An empty name is the key's default value, which the format writes as @.
  std::string line = value.name.empty() ? "@=" : Quote(value.name) + "=";
  if (value.type == REG_SZ && PlainString(value.data))
    return line + Quote(std::string_view(value.data).substr(0, value.data.size() - 1));
  // A REG_DWORD of any other length falls through to the hex form, which keeps its odd size.
  if (value.type == REG_DWORD && value.data.size() == 4) {
    DWORD v = 0;
    // The data is little-endian, so the loop starts at the last byte: 01 02 00 00 gives
    // dword:00000201. The unsigned cast keeps bytes from 0x80 up from spreading their sign.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(value.data[i]);
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x", v);
    return line + buf;
  }
  char buf[24];
  if (value.type == REG_BINARY)
    line += "hex:";
  else {
    // Other types carry their number in hexadecimal, for example hex(2): for REG_EXPAND_SZ.
    std::snprintf(buf, sizeof buf, "hex(%x):", value.type);
    line += buf;
  }
  // Regedit's layout: lines of at most about 80 columns, continued after ",\".
  size_t line_start = 0;
  for (size_t i = 0; i < value.data.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(value.data[i]));
    line += buf;
    // No comma follows the last byte; ParseHexBytes would take one for an empty, invalid byte.
    if (i + 1 == value.data.size()) break;
    line += ',';
    // The break comes after a comma, once the line is longer than 76. A prefix of 8 characters
    // leaves room for 23 bytes, as 8 + 23 * 3 = 77, and the backslash makes it 78.
    if (wrap && line.size() - line_start > 76) {
      line += "\\\r\n  ";
      // The two indenting blanks count towards the new line, so it takes 25 bytes: 2 + 25 * 3 =
      // 77.
      line_start = line.size() - 2;
    }
  }
  return line;
}

// The full name of ROOT\sub with each component spelt as stored (the key
// exists; a component that vanished meanwhile keeps the caller's spelling).
std::string StoredSpelling(HKEY root, const std::string& sub) {
  std::string path = RootKeyName(root);
  // A borrowed handle, at first the root itself, while opened owns the keys opened below; this way
  // the root is not closed.
  HKEY current = root;
  KeyCloser opened;
  size_t start = 0;
  while (start < sub.size()) {
    size_t end = sub.find('\\', start);
    std::string part = sub.substr(start, end == std::string::npos ? end : end - start);
    start = end == std::string::npos ? sub.size() : end + 1;
    if (part.empty()) continue;
    std::vector<std::string> names;
    // The spelling is a nicety, so a key whose subkeys cannot be listed is no reason to fail; the
    // caller's spelling is used.
    try {
      names = ReadSubkeyNames(current, path);
    } catch (const RegEdit4Error&) {
    }
    for (const auto& n : names)
      if (regstore::Upper(n) == regstore::Upper(part)) part = n;
    path += "\\" + part;
    HKEY next = 0;
    if (RegOpenKeyExA(current, part.c_str(), 0, KEY_READ, &next) != ERROR_SUCCESS) break;
    // The previous key is closed after its child has been opened through it. The last one is
    // closed by the destructor.
    if (opened.key) RegCloseKey(opened.key);
    opened.key = current = next;
  }
  return path;
}

}  // namespace

// Gives the value on a single line, however long its hex data is.
std::string FormatRegEdit4Value(const RegEdit4Value& value) { return FormatValue(value, false); }

// Visits a key and its subtree, or with an empty path the whole registry. A bad path or a key that
// cannot be opened is returned through error, while failures further down are thrown by Walk.
bool ForEachRegistryKey(const std::string& key_path,
                        const std::function<void(const std::string& key,
                                                 const std::vector<RegEdit4Value>& values)>& visit,
                        LONG* error) {
  *error = ERROR_SUCCESS;
  if (key_path.empty()) {
    // The other familiar roots are views into these two, so walking them as well would report the
    // same keys twice.
    std::vector<HKEY> roots{HKEY_LOCAL_MACHINE, HKEY_USERS};
    // On machines that are not NT this root is added, provided it has something to show.
    if (!CurrentMachine().IsNT() && HasContent(HKEY_DYN_DATA)) roots.push_back(HKEY_DYN_DATA);
    for (HKEY root : roots) Walk(root, RootKeyName(root), visit);
    return true;
  }
  HKEY root = 0;
  std::string sub;
  if (!SplitKeyPath(key_path, &root, &sub, false)) {
    *error = ERROR_BAD_PATHNAME;
    return false;
  }
  KeyCloser key;
  LONG rc = RegOpenKeyExA(root, sub.c_str(), 0, KEY_READ, &key.key);
  if (rc != ERROR_SUCCESS) {
    *error = rc;
    return false;
  }
  Walk(key.key, StoredSpelling(root, sub), visit);
  return true;
}

std::string ExportRegEdit4(const std::string& key_path) {
  // The signature line and a blank line open the text; ParseRegEdit4 insists on the signature.
  std::string out = "REGEDIT4\r\n\r\n";
  LONG error = 0;
  bool found = ForEachRegistryKey(
      key_path,
      [&](const std::string& key, const std::vector<RegEdit4Value>& values) {
        out += "[" + key + "]\r\n";
        // Long hex lists are wrapped here, and ContinuesHexList recognises such lines when the
        // text is read back.
        for (const auto& v : values) out += FormatValue(v, true) + "\r\n";
        out += "\r\n";
      },
      &error);
  if (!found) {
    if (error == ERROR_BAD_PATHNAME) throw RegEdit4Error("unknown root key in " + key_path);
    throw RegEdit4Error(
        "cannot open key " + key_path + ": " +
        (error == ERROR_FILE_NOT_FOUND ? std::string("no such key") : ErrorText(error)));
  }
  return out;
}

// --- Import ---

namespace {

struct ImportOp {
  enum Kind { kOpenKey, kDeleteKey, kSetValue, kDeleteValue } kind = kOpenKey;
  // The line the operation came from, kept so that a failure while applying it can still be
  // located in the text.
  int line = 0;
  HKEY root = 0;
  // Relative to root; empty stands for the root itself.
  std::string sub;   // key ops
  // Empty for the default value.
  std::string name;  // value ops
  DWORD type = 0;
  std::string data;
};

// Does not return, so callers can carry on below it as if the condition were settled.
[[noreturn]] void LineError(int line, const std::string& message) {
  throw RegEdit4Error("line " + std::to_string(line) + ": " + message);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Also drops the carriage return, which makes CRLF and LF text read alike.
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted string at the start of `s` (escapes \\ and \"); `s` is
// left after the closing quote.
std::string ReadQuoted(std::string_view& s, int line, const char* what) {
  std::string out;
  // Drops the opening quote without looking, so the caller must have checked that s starts with
  // one.
  s.remove_prefix(1);
  while (true) {
    if (s.empty()) LineError(line, std::string("unterminated ") + what);
    char c = s.front();
    s.remove_prefix(1);
    if (c == '"') return out;
    if (c == '\\') {
      // Of the escapes just these two are accepted, because Quote writes no others; a backslash at
      // the very end is refused as well.
      if (s.empty() || (s.front() != '\\' && s.front() != '"'))
        LineError(line, std::string("bad escape in ") + what + " (only \\\\ and \\\" are allowed)");
      c = s.front();
      s.remove_prefix(1);
    }
    out += c;
  }
}

std::string ParseHexBytes(std::string_view list, int line) {
  std::string out;
  list = TrimLeft(TrimRight(list));
  // An empty list is valid and gives a value with no data, which is how FormatValue writes one.
  if (list.empty()) return out;
  size_t pos = 0;
  while (true) {
    size_t comma = list.find(',', pos);
    std::string_view token = TrimLeft(TrimRight(
        list.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos)));
    // One or two digits make a byte, so "1,ff" gives 01 ff. A doubled or trailing comma leaves an
    // empty token and is an error.
    if (token.empty() || token.size() > 2 || HexDigit(token[0]) < 0 ||
        (token.size() == 2 && HexDigit(token[1]) < 0))
      LineError(line, "bad hex byte '" + std::string(token) + "'");
    int v = HexDigit(token[0]);
    if (token.size() == 2) v = v * 16 + HexDigit(token[1]);
    out += static_cast<char>(v);
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return out;
}

// Parses the text after "=" of a value line.
void ParseData(std::string_view s, int line, ImportOp* op) {
  op->kind = ImportOp::kSetValue;
  // The form "name"=- removes the value instead of setting it.
  if (s == "-") {
    op->kind = ImportOp::kDeleteValue;
    return;
  }
  if (!s.empty() && s.front() == '"') {
    op->type = REG_SZ;
    op->data = ReadQuoted(s, line, "string");
    // The text form leaves the terminator out, so it is added back as part of the stored data.
    op->data += '\0';
    if (!TrimLeft(s).empty()) LineError(line, "text after the closing quote");
    return;
  }
  if (s.substr(0, 6) == "dword:") {
    std::string_view digits = s.substr(6);
    // With at most 8 digits the value fits in 32 bits and the loop below cannot overflow.
    if (digits.empty() || digits.size() > 8) LineError(line, "dword needs 1 to 8 hex digits");
    DWORD v = 0;
    for (char c : digits) {
      if (HexDigit(c) < 0) LineError(line, "bad hex digit in dword");
      v = v * 16 + static_cast<DWORD>(HexDigit(c));
    }
    op->type = REG_DWORD;
    // Stored low byte first, the reverse of FormatValue: dword:00000201 becomes 01 02 00 00.
    for (int i = 0; i < 4; ++i) op->data += static_cast<char>((v >> (8 * i)) & 0xff);
    return;
  }
  if (s.substr(0, 4) == "hex:") {
    op->type = REG_BINARY;
    op->data = ParseHexBytes(s.substr(4), line);
    return;
  }
  if (s.substr(0, 4) == "hex(") {
    size_t close = s.find("):");
    // A missing "):" gives an empty digit string, so the arithmetic on close is not done with
    // npos.
    std::string_view digits = s.substr(4, close == std::string_view::npos ? 0 : close - 4);
    if (close == std::string_view::npos || digits.empty() || digits.size() > 8)
      LineError(line, "bad hex(type): prefix");
    DWORD type = 0;
    for (char c : digits) {
      if (HexDigit(c) < 0) LineError(line, "bad hex digit in the value type");
      type = type * 16 + static_cast<DWORD>(HexDigit(c));
    }
    op->type = type;
    // Any type number may be given, including REG_SZ or REG_DWORD, so data that does not fit their
    // own text forms can be restored byte for byte.
    op->data = ParseHexBytes(s.substr(close + 2), line);
    return;
  }
  LineError(line, "unknown value data '" + std::string(s.substr(0, 20)) + "'");
}

// Does this value line hold a hex list that goes on in the next line (it ends
// in "\")? Only hex lists continue; elsewhere a trailing "\" is an error.
bool ContinuesHexList(const std::string& line) {
  if (line.empty() || line.back() != '\\') return false;
  size_t i = 0;
  if (line[0] == '@') {
    i = 1;
  } else if (line[0] == '"') {
    // Skips the character after a backslash, so that an escaped quote does not end the name. An
    // unterminated name runs past the end and is caught by the bounds test below.
    for (i = 1; i < line.size() && line[i] != '"'; ++i)
      if (line[i] == '\\') ++i;
    ++i;
  } else {
    return false;
  }
  while (i < line.size() && IsBlank(line[i])) ++i;
  if (i >= line.size() || line[i] != '=') return false;
  ++i;
  while (i < line.size() && IsBlank(line[i])) ++i;
  return line.compare(i, 4, "hex:") == 0 || line.compare(i, 4, "hex(") == 0;
}

// How deep ROOT\sub lies below its stored root (the views lie below one).
size_t LevelsOf(HKEY root, const std::string& sub) {
  // Counts the components: a path with one backslash has two, and an empty path none.
  size_t levels =
      sub.empty() ? 0 : 1 + static_cast<size_t>(std::count(sub.begin(), sub.end(), '\\'));
  // HKEY_CURRENT_USER is one key below HKEY_USERS, so HKEY_CURRENT_USER\Software\X counts as 3
  // levels. The other views lie deeper and add more.
  if (root == HKEY_CURRENT_USER) levels += 1;
  if (root == HKEY_CLASSES_ROOT) levels += 2;
  if (root == HKEY_CURRENT_CONFIG) levels += 4;
  return levels;
}

// Returns the operations in file order and leaves the registry alone; the first mistake ends it
// with an error for that line.
std::vector<ImportOp> ParseRegEdit4(std::string_view text) {
  // Split into lines; a line ending in "\" after hex data continues on the next.
  struct Line {
    // For a joined hex list, the number of its first physical line.
    int number;
    std::string text;
  };
  std::vector<Line> lines;
  int number = 0;
  size_t pos = 0;
  bool continuing = false;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view raw = text.substr(pos, end == std::string_view::npos ? end : end - pos);
    pos = end == std::string_view::npos ? text.size() : end + 1;
    ++number;
    // Names pass through the registry calls as C strings, so "Pro<NUL>be"
    // would quietly write "Pro"; REGEDIT4 text holds no NUL anywhere.
    if (size_t nul = raw.find('\0'); nul != std::string_view::npos)
      LineError(number, "NUL byte at column " + std::to_string(nul + 1) +
                            " (REGEDIT4 text holds none; write such data as hex)");
    std::string_view t = TrimRight(raw);
    if (continuing) {
      t = TrimLeft(t);
      lines.back().text += std::string(t);
    } else {
      lines.push_back({number, std::string(t)});
    }
    std::string& last = lines.back().text;
    // Tested on the joined text, because a continuation line by itself has neither the name nor
    // the hex prefix that the test looks for.
    continuing = ContinuesHexList(last);
    // The backslash goes and the comma before it stays, so the next line's bytes follow on
    // directly.
    if (continuing) last.pop_back();
  }
  if (continuing) LineError(number, "the file ends inside a continued hex list");

  std::vector<ImportOp> ops;
  size_t i = 0;
  while (i < lines.size() && TrimLeft(lines[i].text).empty()) ++i;
  // Blank lines may come first, but the signature must match exactly.
  if (i == lines.size() || lines[i].text != "REGEDIT4")
    LineError(i < lines.size() ? lines[i].number : 1,
              "not REGEDIT4 text (the first line must be REGEDIT4)");
  bool in_key = false, deleting = false;
  for (++i; i < lines.size(); ++i) {
    const int line = lines[i].number;
    std::string_view s = lines[i].text;
    // A semicolon marks a comment in the first column only; an indented one reaches the error for
    // an unexpected line.
    if (TrimLeft(s).empty() || s.front() == ';') continue;
    if (s.front() == '[') {
      // A lone "[" also ends here, as its last character is not the closing bracket, so the
      // substring below has at least the two brackets to remove.
      if (s.back() != ']') LineError(line, "key line without a closing ]");
      std::string_view path = s.substr(1, s.size() - 2);
      ImportOp op;
      op.line = line;
      if (!path.empty() && path.front() == '-') {
        op.kind = ImportOp::kDeleteKey;
        path.remove_prefix(1);
      }
      if (!SplitKeyPath(std::string(path), &op.root, &op.sub, true))
        LineError(line, "unknown root key in [" + std::string(path) + "]");
      if (op.sub.find("\\\\") != std::string::npos || (!op.sub.empty() && op.sub.front() == '\\'))
        LineError(line, "empty key name in [" + std::string(path) + "]");
      // A single trailing backslash is tolerated and removed; doubled ones were refused above.
      if (!op.sub.empty() && op.sub.back() == '\\') op.sub.pop_back();
      if (op.kind == ImportOp::kDeleteKey && op.sub.empty())
        LineError(line, "a root key cannot be deleted");
      // Checked while parsing, so that a key too deep for the registry is reported before anything
      // is applied.
      if (size_t levels = LevelsOf(op.root, op.sub); levels > static_cast<size_t>(kMaxKeyDepth))
        LineError(line, "key " + ShownKeyName(std::string(path)) + " lies " +
                            std::to_string(levels) + " levels deep; the registry allows " +
                            std::to_string(kMaxKeyDepth));
      // Remembered for the lines that follow: values need an open key, and after a deletion there
      // is none.
      deleting = op.kind == ImportOp::kDeleteKey;
      in_key = true;
      ops.push_back(std::move(op));
      continue;
    }
    if (s.front() != '"' && s.front() != '@') LineError(line, "expected [KEY], \"name\"= or @=");
    if (!in_key) LineError(line, "value before the first [KEY] line");
    if (deleting) LineError(line, "value under a key being deleted");
    ImportOp op;
    op.kind = ImportOp::kSetValue;
    op.line = line;
    if (s.front() == '@') {
      s.remove_prefix(1);
    } else {
      op.name = ReadQuoted(s, line, "value name");
    }
    s = TrimLeft(s);
    if (s.empty() || s.front() != '=') LineError(line, "expected = after the value name");
    // ParseData expects text without leading blanks, since it compares prefixes from the first
    // character.
    s = TrimLeft(s.substr(1));
    ParseData(s, line, &op);
    ops.push_back(std::move(op));
  }
  return ops;
}

// The name of the first subkey of `key` in *name; ERROR_NO_MORE_ITEMS when
// it has none. `buffer` is reused from call to call.
LONG FirstSubkey(HKEY key, std::string* buffer, std::string* name) {
  while (true) {
    if (buffer->size() < 256) buffer->resize(256);
    DWORD cch = static_cast<DWORD>(buffer->size());
    // Index 0 is enough, because DeleteKeyTree removes the subkey it finds before asking the same
    // parent again.
    LONG rc = RegEnumKeyExA(key, 0, buffer->data(), &cch, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_MORE_DATA) {
      // The buffer keeps its larger size for later calls, so it seldom has to grow again.
      buffer->resize(buffer->size() * 2);
      continue;
    }
    if (rc == ERROR_SUCCESS) name->assign(buffer->data(), cch);
    return rc;
  }
}

// Deletes a key and everything below it, leaves first (NT refuses a key with
// subkeys), without recursion: it goes down the first subkey until a leaf,
// deletes that and goes on from its parent, so any depth (also a registry
// damaged past the depth limit) costs one open handle per level. A key that
// is not there is no error.
LONG DeleteKeyTree(HKEY parent, const std::string& sub) {
  struct Frame {
    // Borrowed from the frame before it, or from the caller for the first one, so it stays open
    // while this frame exists.
    HKEY parent;
    std::string name;
    KeyCloser key;
  };
  std::vector<Frame> path;
  {
    KeyCloser key;
    LONG rc = RegOpenKeyExA(parent, sub.c_str(), 0, KEY_READ, &key.key);
    if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
    if (rc != ERROR_SUCCESS) return rc;
    path.push_back({parent, sub, std::move(key)});
  }
  std::string buffer, child;
  while (!path.empty()) {
    Frame& top = path.back();
    // The loop asks again after each deletion. For A\B\C it goes down to C, deletes it, finds B
    // empty, deletes that and then A.
    LONG rc = FirstSubkey(top.key.key, &buffer, &child);
    if (rc == ERROR_SUCCESS) {
      KeyCloser key;
      rc = RegOpenKeyExA(top.key.key, child.c_str(), 0, KEY_READ, &key.key);
      if (rc != ERROR_SUCCESS) return rc;
      // The handle is copied before the push, which may move the frames and leave top dangling.
      HKEY below = top.key.key;
      path.push_back({below, child, std::move(key)});
      continue;
    }
    // Having no more subkeys is the one result that permits deletion; other codes are real errors.
    if (rc != ERROR_NO_MORE_ITEMS) return rc;
    // Parent handle and name are saved first, because popping the frame destroys them along with
    // the key handle.
    HKEY from = top.parent;
    std::string name = std::move(top.name);
    path.pop_back();  // closes the key before it goes
    rc = RegDeleteKeyA(from, name.c_str());
    if (rc != ERROR_SUCCESS) return rc;
  }
  return ERROR_SUCCESS;
}

}  // namespace

std::string ReadRegEdit4File(const std::string& host_path) {
  std::string text;
  DWORD error = 0;
  // A dash stands for standard input. Pipes and regular files are read, while devices, terminals
  // among them, and folders are refused.
  if (host_path == "-") {
    struct stat st {};
    if (::fstat(STDIN_FILENO, &st) != 0 || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ||
        S_ISDIR(st.st_mode))
      throw RegEdit4Error("cannot read standard input: it is a device, not text");
    char buf[65536];
    for (;;) {
      ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      // A read interrupted by a signal has delivered nothing and is simply repeated.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw RegEdit4Error("cannot read standard input: " + std::string(strerror(errno)));
      if (n == 0) return text;
      text.append(buf, static_cast<size_t>(n));
    }
  }
  if (!detail::ReadRegularFile(host_path, &text, &error)) {
    // The file is examined after the failure, purely to choose a clearer message than an error
    // number.
    struct stat st {};
    const bool exists = ::stat(host_path.c_str(), &st) == 0;
    throw RegEdit4Error("cannot read " + host_path +
                        (!exists                ? ": no such file"
                         : S_ISDIR(st.st_mode)  ? ": it is a folder"
                         : !S_ISREG(st.st_mode) ? ": it is no regular file (a FIFO or a device)"
                                                : ": " + ErrorText(static_cast<LONG>(error))));
  }
  return text;
}

void ImportRegEdit4(std::string_view text) {
  // The operations are complete before the batch is opened, so a syntax error leaves it uncreated.
  std::vector<ImportOp> ops = ParseRegEdit4(text);
  RegistryBatch batch;
  KeyCloser current;
  std::string current_name;
  for (const auto& op : ops) {
    LONG rc = ERROR_SUCCESS;
    switch (op.kind) {
      case ImportOp::kOpenKey: {
        if (current.key) RegCloseKey(current.key);
        // Cleared before the next key is created; if that throws, the destructor must not close
        // the old handle a second time.
        current.key = 0;
        current_name = RootKeyName(op.root) + (op.sub.empty() ? "" : "\\" + op.sub);
        rc = RegCreateKeyExA(op.root, op.sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_READ | KEY_WRITE, nullptr, &current.key, nullptr);
        if (rc != ERROR_SUCCESS)
          LineError(op.line,
                    "cannot create key " + ShownKeyName(current_name) + ": " + ErrorText(rc));
        break;
      }
      case ImportOp::kDeleteKey: {
        if (current.key) RegCloseKey(current.key);
        // No value operation can meet this zero handle, because the parser refuses values below a
        // key being deleted.
        current.key = 0;
        std::string name = RootKeyName(op.root) + "\\" + op.sub;
        rc = DeleteKeyTree(op.root, op.sub);
        if (rc != ERROR_SUCCESS)
          LineError(op.line, "cannot delete key " + ShownKeyName(name) + ": " + ErrorText(rc));
        break;
      }
      case ImportOp::kSetValue:
        // The data goes in with the length the parser built, which includes a string's terminator
        // and any NULs from hex lists.
        rc = RegSetValueExA(current.key, op.name.c_str(), 0, op.type,
                            reinterpret_cast<const BYTE*>(op.data.data()),
                            static_cast<DWORD>(op.data.size()));
        if (rc != ERROR_SUCCESS)
          LineError(op.line, "cannot set value \"" + op.name + "\" of " +
                                 ShownKeyName(current_name) + ": " + ErrorText(rc));
        break;
      case ImportOp::kDeleteValue:
        rc = RegDeleteValueA(current.key, op.name.c_str());
        // A value that is already absent satisfies the request, just as DeleteKeyTree accepts a
        // missing key.
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND)
          LineError(op.line, "cannot delete value \"" + op.name + "\" of " +
                                 ShownKeyName(current_name) + ": " + ErrorText(rc));
        break;
    }
  }
  // The last key is closed before the commit, and zeroing it keeps the destructor from closing it
  // again.
  if (current.key) RegCloseKey(current.key);
  current.key = 0;
  try {
    // Reached when each operation has succeeded, because LineError throws past it.
    batch.Commit();
  } catch (const std::runtime_error& e) {
    // Rethrown under the error type used elsewhere here, so callers of the import need to catch
    // one type.
    throw RegEdit4Error(e.what());
  }
}

}  // namespace platform

#include "platform/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_internal.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/names.h"
#include "platform/paths.h"
#include "platform/system_info.h"

namespace platform {

namespace {

// Blanks around names and values go; so does a stray CR (a file with mixed
// line ends), which must not become part of a value.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

// One parsed line of an INI file. The raw text is kept so that a write
// reproduces every line it does not change byte for byte.
struct Line {
  enum Kind { kBlank, kComment, kSection, kEntry } kind = kBlank;
  std::string raw;
  std::string name;   // section name, or key name of an entry
  std::string value;  // entry value, blanks trimmed, quotes kept
  bool has_equals = false;
  std::string ending;  // the line's own "\r\n" or "\n"; "" = the file's (new lines)
};

Line ParseLine(const std::string& raw) {
  Line line;
  line.raw = raw;
  std::string t = Trim(raw);
  if (t.empty()) return line;
  if (t[0] == ';') {
    line.kind = Line::kComment;
  } else if (t[0] == '[') {
    line.kind = Line::kSection;
    size_t close = t.rfind(']');
    line.name = Trim(close == std::string::npos ? t.substr(1) : t.substr(1, close - 1));
  } else {
    line.kind = Line::kEntry;
    size_t eq = t.find('=');
    line.has_equals = eq != std::string::npos;
    line.name = Trim(t.substr(0, eq));
    if (line.has_equals) line.value = Trim(t.substr(eq + 1));
  }
  return line;
}

struct IniFile {
  std::vector<Line> lines;
  std::string eol = "\r\n";

  // Index of the first header of `section`, or npos.
  size_t FindSection(const std::string& section) const {
    for (size_t i = 0; i < lines.size(); ++i)
      if (lines[i].kind == Line::kSection && EqualNoCase(lines[i].name, section)) return i;
    return std::string::npos;
  }
  // One past the last line that belongs to the section starting at `header`.
  size_t SectionEnd(size_t header) const {
    size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != Line::kSection) ++i;
    return i;
  }
  const Line* FindKey(const std::string& section, const std::string& key) const {
    size_t h = FindSection(section);
    if (h == std::string::npos) return nullptr;
    for (size_t i = h + 1, end = SectionEnd(h); i < end; ++i)
      if (lines[i].kind == Line::kEntry && EqualNoCase(lines[i].name, key)) return &lines[i];
    return nullptr;
  }
  std::string Text() const {
    std::string out;
    for (const Line& l : lines) out += l.raw + (l.ending.empty() ? eol : l.ending);
    return out;
  }
};

IniFile ParseIni(const std::string& text) {
  IniFile file;
  size_t nl = text.find('\n');
  if (nl != std::string::npos && (nl == 0 || text[nl - 1] != '\r')) file.eol = "\n";
  std::string current;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string raw = text.substr(pos, end - pos);
    std::string ending = end < text.size() ? "\n" : "";
    if (!ending.empty() && !raw.empty() && raw.back() == '\r') {
      raw.pop_back();
      ending = "\r\n";
    }
    file.lines.push_back(ParseLine(raw));
    file.lines.back().ending = ending;
    pos = end + 1;
  }
  return file;
}

// The Windows path of an INI file name: a bare name lives in the Windows directory.
std::string IniWindowsPath(const char* file_name) {
  std::string name = file_name && *file_name ? file_name : "win.ini";
  if (name.find_first_of("\\/:") == std::string::npos) {
    std::string dir = GetWindowsDirectory();
    if (!dir.empty() && dir.back() != '\\') dir += '\\';
    return dir + name;
  }
  return name;
}

// Reads the file; a file that is missing or cannot be read (a folder, a
// FIFO, a device, a read error) reads as empty with the last error saying why,
// as Windows' profile functions give the defaults then. *read_error (may be
// null) tells a file that exists but could not be read, which a write must
// not replace.
IniFile LoadIni(const char* file_name, std::optional<TranslatedPath>* where = nullptr,
                DWORD* read_error = nullptr) {
  if (read_error) *read_error = ERROR_SUCCESS;
  std::optional<TranslatedPath> path = TranslatePath(IniWindowsPath(file_name));
  if (where) *where = path;
  if (!path) return {};
  std::string text;
  DWORD error = 0;
  if (!detail::ReadRegularFile(path->host, &text, &error)) {
    const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    if (read_error && path->exists) *read_error = missing ? ERROR_ACCESS_DENIED : error;
    SetLastError(missing ? ERROR_FILE_NOT_FOUND : error);
    return {};
  }
  return ParseIni(text);
}

// Removes one pair of matching quotes, as the profile functions do for values.
std::string Unquote(const std::string& value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

DWORD CopyString(const std::string& s, char* buffer, DWORD size) {
  if (size == 0) return 0;
  if (s.size() < size) {
    std::memcpy(buffer, s.data(), s.size());
    buffer[s.size()] = '\0';
    return static_cast<DWORD>(s.size());
  }
  std::memcpy(buffer, s.data(), size - 1);
  buffer[size - 1] = '\0';
  return size - 1;
}

// A double-NUL list. Too small: the last name is cut and followed by two NULs,
// and the result is size - 2.
DWORD CopyList(const std::vector<std::string>& items, char* buffer, DWORD size) {
  if (size == 0) return 0;
  if (size == 1) {
    buffer[0] = '\0';
    return 0;
  }
  DWORD pos = 0;
  for (const std::string& item : items) {
    if (pos + item.size() + 2 > size) {
      // A name that ended at size - 1 leaves no room at all for the next one.
      DWORD room = pos < size - 2 ? size - 2 - pos : 0;
      std::memcpy(buffer + pos, item.data(), room);
      buffer[size - 2] = '\0';
      buffer[size - 1] = '\0';
      return size - 2;
    }
    std::memcpy(buffer + pos, item.data(), item.size());
    pos += static_cast<DWORD>(item.size());
    buffer[pos++] = '\0';
  }
  buffer[pos] = '\0';
  if (pos == 0 && size > 1) buffer[1] = '\0';
  return pos;
}

// Writes `text` as the new contents of the file: a temporary file beside it,
// flushed, then renamed over the old one, so the old contents stay whole
// until the new ones are complete. Goes through the machine's file calls, so
// read-only files, files in use, full disks and injected faults fail here as
// they would on Windows. The last error is set on failure.
// REQUIRES: the ProfileLock is held.
bool ReplaceFile(const TranslatedPath& target, const std::string& text) {
  DWORD old_attributes = GetFileAttributesA(target.windows.c_str());
  if (old_attributes != INVALID_FILE_ATTRIBUTES) {
    if (old_attributes & FILE_ATTRIBUTE_DIRECTORY) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
    if (old_attributes & FILE_ATTRIBUTE_READONLY) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
  }
  // One fixed name per file: writers take turns (ProfileLock), and what a
  // killed writer left there is simply overwritten by the next one.
  std::string temp = target.windows + ".~kovo";
  HANDLE h = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok =
      text.empty() || WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ok = ok && written == text.size() && FlushFileBuffers(h);
  DWORD error = GetLastError();
  CloseHandle(h);
  if (ok && old_attributes != INVALID_FILE_ATTRIBUTES &&
      (old_attributes & ~FILE_ATTRIBUTE_NORMAL) != 0) {
    SetFileAttributesA(temp.c_str(), old_attributes);
  }
  if (ok && !MoveFileExA(temp.c_str(), target.windows.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    ok = false;
    error = GetLastError();
  }
  if (!ok) {
    DeleteFileA(temp.c_str());
    SetLastError(error);
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  return true;
}

// The change a write asks for; returns false when it changes nothing.
bool ApplyWrite(IniFile& file, const std::string& section, const char* key, const char* value) {
  if (!key) {  // delete every section of that name
    bool changed = false;
    for (size_t h; (h = file.FindSection(section)) != std::string::npos;) {
      file.lines.erase(file.lines.begin() + static_cast<long>(h),
                       file.lines.begin() + static_cast<long>(file.SectionEnd(h)));
      changed = true;
    }
    return changed;
  }
  size_t header = file.FindSection(section);
  if (!value) {  // delete the key wherever that section has it
    bool changed = false;
    for (size_t h = header; h != std::string::npos && h < file.lines.size(); ++h) {
      if (file.lines[h].kind != Line::kSection || !EqualNoCase(file.lines[h].name, section))
        continue;
      for (size_t i = h + 1; i < file.lines.size() && file.lines[i].kind != Line::kSection;) {
        if (file.lines[i].kind == Line::kEntry && EqualNoCase(file.lines[i].name, key)) {
          file.lines.erase(file.lines.begin() + static_cast<long>(i));
          changed = true;
        } else {
          ++i;
        }
      }
    }
    return changed;
  }
  std::string new_key = Trim(key);
  if (header == std::string::npos) {
    if (!file.lines.empty() && file.lines.back().kind != Line::kBlank)
      file.lines.push_back(ParseLine(""));
    file.lines.push_back(ParseLine("[" + section + "]"));
    file.lines.push_back(ParseLine(new_key + "=" + value));
    return true;
  }
  size_t end = file.SectionEnd(header);
  size_t last_entry = header;
  for (size_t i = header + 1; i < end; ++i) {
    Line& line = file.lines[i];
    if (line.kind != Line::kEntry) continue;
    if (EqualNoCase(line.name, key)) {
      std::string raw = line.name + "=" + value;
      if (line.raw == raw) return false;
      line = ParseLine(raw);
      return true;
    }
    last_entry = i;
  }
  file.lines.insert(file.lines.begin() + static_cast<long>(last_entry + 1),
                    ParseLine(new_key + "=" + value));
  return true;
}

// Serialises INI writes of all threads and processes on this machine: a mutex
// for the threads, an flock on <root>/profile.lock for the processes.
class ProfileLock {
 public:
  ProfileLock() : guard_(mutex_) {
    const std::string path = (CurrentMachine().root() / "profile.lock").string();
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ >= 0)
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~ProfileLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the flock
  }
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;

 private:
  static inline std::mutex mutex_;
  std::lock_guard<std::mutex> guard_;
  int fd_ = -1;
};

}  // namespace

DWORD GetPrivateProfileStringA(const char* section, const char* key, const char* default_value,
                               char* buffer, DWORD size, const char* file_name) {
  if (!buffer || size == 0) return 0;
  SetLastError(ERROR_SUCCESS);
  IniFile file = LoadIni(file_name);
  if (!section) {
    std::vector<std::string> names;
    for (const Line& l : file.lines)
      if (l.kind == Line::kSection) names.push_back(l.name);
    return CopyList(names, buffer, size);
  }
  if (!key) {
    std::vector<std::string> names;
    size_t h = file.FindSection(Trim(section));
    if (h != std::string::npos)
      for (size_t i = h + 1, end = file.SectionEnd(h); i < end; ++i)
        if (file.lines[i].kind == Line::kEntry) names.push_back(file.lines[i].name);
    return CopyList(names, buffer, size);
  }
  if (const Line* line = file.FindKey(Trim(section), Trim(key)))
    return CopyString(Unquote(line->value), buffer, size);
  std::string fallback = default_value ? default_value : "";
  fallback.erase(fallback.find_last_not_of(' ') + 1);
  return CopyString(fallback, buffer, size);
}

UINT GetPrivateProfileIntA(const char* section, const char* key, int default_value,
                           const char* file_name) {
  char text[64];
  if (!section || !key) return static_cast<UINT>(default_value);
  if (GetPrivateProfileStringA(section, key, "", text, sizeof text, file_name) == 0)
    return static_cast<UINT>(default_value);
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  unsigned base = 10;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  UINT result = 0;
  for (;; ++p) {
    int c = std::tolower(static_cast<unsigned char>(*p));
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else
      break;
    result = result * base + digit;
  }
  return negative ? 0u - result : result;
}

DWORD GetPrivateProfileSectionA(const char* section, char* buffer, DWORD size,
                                const char* file_name) {
  if (!buffer || size == 0) return 0;
  SetLastError(ERROR_SUCCESS);
  std::vector<std::string> lines;
  if (section) {
    IniFile file = LoadIni(file_name);
    size_t h = file.FindSection(Trim(section));
    if (h != std::string::npos)
      for (size_t i = h + 1, end = file.SectionEnd(h); i < end; ++i) {
        const Line& l = file.lines[i];
        if (l.kind == Line::kEntry) lines.push_back(l.has_equals ? l.name + "=" + l.value : l.name);
      }
  }
  return CopyList(lines, buffer, size);
}

BOOL WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                const char* file_name) {
  if (!section) {
    if (!key && !value) return 1;  // a flush: nothing is cached here
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // A line break would write lines (keys, whole sections) nobody asked for.
  for (const char* text : {section, key, value})
    if (text && std::strpbrk(text, "\r\n")) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
  // Read, change and replace under the machine's profile lock, so two writers
  // (threads or processes) never lose each other's changes.
  ProfileLock lock;
  std::optional<TranslatedPath> where;
  DWORD read_error = 0;
  IniFile file = LoadIni(file_name, &where, &read_error);
  if (!where) return 0;
  if (read_error) {  // something is there that is no readable file: never replace it
    SetLastError(read_error);
    return 0;
  }
  if (where->read_only) {
    SetLastError(ERROR_WRITE_PROTECT);
    return 0;
  }
  bool deleting = !key || !value;
  if (deleting && !where->exists) {
    SetLastError(ERROR_SUCCESS);
    return 1;
  }
  if (!ApplyWrite(file, Trim(section), key, value) && where->exists) {
    SetLastError(ERROR_SUCCESS);
    return 1;
  }
  return ReplaceFile(*where, file.Text()) ? 1 : 0;
}

DWORD GetProfileStringA(const char* section, const char* key, const char* default_value,
                        char* buffer, DWORD size) {
  return GetPrivateProfileStringA(section, key, default_value, buffer, size, "win.ini");
}

UINT GetProfileIntA(const char* section, const char* key, int default_value) {
  return GetPrivateProfileIntA(section, key, default_value, "win.ini");
}

BOOL WriteProfileStringA(const char* section, const char* key, const char* value) {
  return WritePrivateProfileStringA(section, key, value, "win.ini");
}

}  // namespace platform

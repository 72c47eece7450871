/*
 * Implements the shell link COM object and serializes it either as a Shell Link file or, for an
 * MS-DOS target, as a PIF. The setters of ShellLinkObject only fill a LinkFields record; Save then
 * picks the format with IsMsDosProgram, builds the complete file in memory with BuildLinkFile or
 * BuildPifFile and writes it in one go. A target path must be set before Save. Both formats go
 * through Bytes, which appends little-endian fields, and the target's size, times and attributes
 * are read from disk at the time of saving.
 */
#include "platform/shell_link.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/drives.h"
#include "platform/handles.h"
#include "platform/last_error.h"
#include "platform/names.h"
#include "platform/paths.h"
#include "platform/time.h"

namespace platform {

const CLSID CLSID_ShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IShellLinkA = {0x000214EE, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {

// CLSID of My Computer, the first item of every local target's ID list.
const GUID kMyComputer = {
    0x20D04FE0, 0x3AEA, 0x1069, {0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D}};

// Shell Link header flags.
constexpr DWORD kHasLinkTargetIDList = 0x1;
// The flags that stand for strings must agree with what BuildLinkFile writes after the header: a
// reader finds each optional part only by knowing which earlier ones are present.
constexpr DWORD kHasLinkInfo = 0x2;
constexpr DWORD kHasName = 0x4;
constexpr DWORD kHasRelativePath = 0x8;
constexpr DWORD kHasWorkingDir = 0x10;
constexpr DWORD kHasArguments = 0x20;
constexpr DWORD kHasIconLocation = 0x40;
constexpr DWORD kIsUnicode = 0x80;

// Growing buffer for file images. Numbers are split by shifts, so the output is little-endian on
// any host, and the string may hold NUL bytes because everything is appended by length.
class Bytes {
 public:
  void U8(unsigned v) { s_ += static_cast<char>(v & 0xFF); }
  void U16(unsigned v) {
    U8(v);
    U8(v >> 8);
  }
  void U32(std::uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  // The first three members are little-endian and Data4 goes out in array order, so
  // CLSID_ShellLink starts with 01 14 02 00 and ends with 46.
  void Guid(const GUID& g) {
    U32(g.Data1);
    U16(g.Data2);
    U16(g.Data3);
    for (std::uint8_t b : g.Data4) U8(b);
  }
  void FileTime(const FILETIME& t) {
    U32(t.dwLowDateTime);
    U32(t.dwHighDateTime);
  }
  // Adds no terminator; callers that need one follow with U8(0).
  void Text(const std::string& t) { s_ += t; }
  void Zeros(std::size_t n) { s_.append(n, '\0'); }
  // Overwrites 4 bytes at `pos` (a size field filled in afterwards).
  void PatchU32(std::size_t pos, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s_[pos + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  void PatchU16(std::size_t pos, unsigned v) {
    s_[pos] = static_cast<char>(v & 0xFF);
    s_[pos + 1] = static_cast<char>((v >> 8) & 0xFF);
  }
  std::size_t Size() const { return s_.size(); }
  const std::string& Str() const { return s_; }

 private:
  std::string s_;
};

struct Facts {
  bool exists = false;
  WIN32_FIND_DATAA data;
};

// Reads the directory entry without opening the file itself. The search handle is closed only when
// one was returned.
Facts FactsOf(const std::string& path) {
  Facts f;
  HANDLE h = FindFirstFileA(path.c_str(), &f.data);
  if (h != INVALID_HANDLE_VALUE) {
    f.exists = true;
    FindClose(h);
  }
  return f;
}

// "C:\A\b.exe" -> {"A", "b.exe"} (the drive root left out).
std::vector<std::string> Components(const std::string& full) {
  std::vector<std::string> parts;
  // Starts past the drive root, so the path must be a full one with a drive letter. Empty parts
  // from doubled or trailing backslashes are skipped, and a bare root gives an empty list.
  std::size_t pos = 3;
  while (pos < full.size()) {
    std::size_t end = full.find('\\', pos);
    if (end == std::string::npos) end = full.size();
    if (end > pos) parts.push_back(full.substr(pos, end - pos));
    pos = end + 1;
  }
  return parts;
}

// The FAT date and time of a file time, in the machine's local time.
void DosDateTime(const FILETIME& utc, WORD& date, WORD& time) {
  date = time = 0;
  FILETIME local;
  // The year is stored in 7 bits counted from 1980, hence the limit 2107; outside it both words
  // stay 0. Seconds are halved to fit 5 bits. 2024-03-05 13:45:30 gives date 0x5865 and time
  // 0x6DAF.
  SYSTEMTIME st;
  if (!FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &st) ||
      st.wYear < 1980 || st.wYear > 2107)
    return;
  date = static_cast<WORD>(((st.wYear - 1980) << 9) | (st.wMonth << 5) | st.wDay);
  time = static_cast<WORD>((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
}

// My Computer, the drive, then a file-entry item for each component: a
// folder (0x31) or, for the last one when it is not a folder, a file (0x32).
std::string IdList(const std::string& full) {
  Bytes items;
  // Each item starts with its own size, these two bytes included: 2 + 1 + 1 + 16 for the GUID
  // makes 0x14.
  items.U16(0x14);
  items.U8(0x1F);
  items.U8(0x50);
  items.Guid(kMyComputer);

  items.U16(0x19);
  items.U8(0x2F);
  items.Text(full.substr(0, 3));
  // Pads the drive item to its declared 0x19 bytes: size 2, type 1, root 3, then 19 zeros.
  items.Zeros(0x19 - 2 - 1 - 3);

  const std::vector<std::string> parts = Components(full);
  std::string prefix = full.substr(0, 2);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    prefix += "\\" + parts[i];
    const Facts f = FactsOf(prefix);
    const bool last = i + 1 == parts.size();
    // What is on disk decides between folder and file. For a missing component the position
    // decides: everything before the last one must be a folder.
    const bool folder =
        f.exists ? (f.data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 : !last;
    // An existing entry is stored under the name the directory search reports, which may differ in
    // case from the path that was set.
    const std::string name = f.exists ? std::string(f.data.cFileName) : parts[i];
    Bytes item;
    // Placeholder for the size, patched once the name and its padding are known. The name b.exe
    // gives 14 fixed bytes + 5 + NUL = 20; an odd total gets one more zero so that items keep an
    // even length.
    item.U16(0);
    item.U8(folder ? 0x31 : 0x32);
    item.U8(0);
    item.U32(f.exists && !folder ? f.data.nFileSizeLow : 0);
    WORD date = 0, time = 0;
    if (f.exists) DosDateTime(f.data.ftLastWriteTime, date, time);
    item.U16(date);
    item.U16(time);
    const DWORD attributes = f.exists ? f.data.dwFileAttributes : 0;
    item.U16(attributes == FILE_ATTRIBUTE_NORMAL ? 0 : attributes & 0xFFFF);
    item.Text(name);
    item.U8(0);
    if (item.Size() % 2) item.U8(0);
    item.PatchU16(0, static_cast<unsigned>(item.Size()));
    items.Text(item.Str());
  }
  Bytes list;
  // The leading size counts the items and the 2-byte terminator but not itself.
  list.U16(static_cast<unsigned>(items.Size() + 2));
  list.Text(items.Str());
  list.U16(0);  // the terminal item
  return list.Str();
}

// The volume of the target's drive and its local path.
std::string LinkInfo(const std::string& full) {
  const std::string root = full.substr(0, 3);
  char label[MAX_PATH] = {};
  DWORD serial = 0;
  GetVolumeInformationA(root.c_str(), label, sizeof label, &serial, nullptr, nullptr, nullptr, 0);
  Bytes volume;
  volume.U32(0);
  volume.U32(GetDriveTypeA(root.c_str()));
  volume.U32(serial);
  // Offset of the label within this block, which is the length of the four 32-bit fields before
  // it.
  volume.U32(0x10);
  volume.Text(label);
  volume.U8(0);
  volume.PatchU32(0, static_cast<std::uint32_t>(volume.Size()));

  // Seven 32-bit fields make the 0x1C bytes. All offsets count from the start of this block, so
  // they must follow the order of the appends below. For C:\A\b.exe and an empty label the volume
  // block has 17 bytes, the path starts at 45, the suffix at 56 and the total is 57.
  constexpr std::uint32_t kHeaderSize = 0x1C;
  const auto volume_offset = kHeaderSize;
  const auto path_offset = volume_offset + static_cast<std::uint32_t>(volume.Size());
  const auto suffix_offset = path_offset + static_cast<std::uint32_t>(full.size() + 1);
  Bytes info;
  info.U32(suffix_offset + 1);
  info.U32(kHeaderSize);
  info.U32(0x1);  // VolumeIDAndLocalBasePath
  info.U32(volume_offset);
  info.U32(path_offset);
  info.U32(0);  // no network location
  info.U32(suffix_offset);
  info.Text(volume.Str());
  info.Text(full);
  info.U8(0);
  info.U8(0);  // empty common path suffix
  return info.Str();
}

// The target relative to the link's folder (same drive only), as the shell
// stores it to find a moved tree again: ".\b.exe", "..\..\A\b.exe".
std::string RelativePath(const std::string& link, const std::string& target) {
  if (link.size() < 3 || target.size() < 3 ||
      std::toupper(static_cast<unsigned char>(link[0])) !=
          std::toupper(static_cast<unsigned char>(target[0])))
    return "";
  std::vector<std::string> from = Components(link), to = Components(target);
  if (!from.empty()) from.pop_back();  // the link's own name
  std::size_t common = 0;
  // The comparison stops before the target's last component, so the result still names the target
  // itself. From C:\A\x.lnk to C:\A\b.exe one part is common and the result is .\b.exe; from
  // C:\X\Y\x.lnk none is, and two steps up lead to ..\..\A\b.exe.
  while (common < from.size() && common + 1 < to.size() && EqualNoCase(from[common], to[common]))
    ++common;
  std::string rel;
  for (std::size_t i = common; i < from.size(); ++i) rel += "..\\";
  if (rel.empty()) rel = ".\\";
  for (std::size_t i = common; i < to.size(); ++i) rel += (i > common ? "\\" : "") + to[i];
  return rel;
}

// Writes a count of UTF-16 units, not bytes, and no terminator. The count has 16 bits, so longer
// text is cut to 0xFFFF units to keep the two in step.
void CountedString(Bytes& out, const std::string& text) {
  std::u16string wide = AnsiToWide(text);
  if (wide.size() > 0xFFFF) wide.resize(0xFFFF);
  out.U16(static_cast<unsigned>(wide.size()));
  for (char16_t c : wide) out.U16(c);
}

struct LinkFields {
  std::string path, description, working_dir, arguments, icon_path;
  int icon_index = 0, show_cmd = SW_SHOWNORMAL;
  WORD hotkey = 0;
};

// Lays out the header, ID list, link info, strings and end marker in that fixed order. The header
// must come to 0x4C bytes, its own declared size. link_name has to be a full path because the
// relative path is computed from its folder. A missing target is no error: its attributes, times
// and size are written as zero.
std::string BuildLinkFile(const LinkFields& f, const std::string& link_name) {
  const Facts target = FactsOf(f.path);
  const std::string relative = RelativePath(link_name, f.path);
  DWORD flags = kHasLinkTargetIDList | kHasLinkInfo | kIsUnicode;
  if (!f.description.empty()) flags |= kHasName;
  if (!relative.empty()) flags |= kHasRelativePath;
  if (!f.working_dir.empty()) flags |= kHasWorkingDir;
  if (!f.arguments.empty()) flags |= kHasArguments;
  if (!f.icon_path.empty()) flags |= kHasIconLocation;

  Bytes out;
  out.U32(0x4C);
  out.Guid(CLSID_ShellLink);
  out.U32(flags);
  out.U32(target.exists ? target.data.dwFileAttributes : 0);
  out.FileTime(target.exists ? target.data.ftCreationTime : FILETIME{});
  out.FileTime(target.exists ? target.data.ftLastAccessTime : FILETIME{});
  out.FileTime(target.exists ? target.data.ftLastWriteTime : FILETIME{});
  out.U32(target.exists ? target.data.nFileSizeLow : 0);
  out.U32(static_cast<std::uint32_t>(f.icon_index));
  out.U32(static_cast<std::uint32_t>(f.show_cmd));
  out.U16(f.hotkey);
  out.Zeros(10);
  out.Text(IdList(f.path));
  out.Text(LinkInfo(f.path));
  // The order of the strings is part of the format and must not be changed; each one is written
  // exactly when its flag is set in the header.
  if (flags & kHasName) CountedString(out, f.description);
  if (flags & kHasRelativePath) CountedString(out, relative);
  if (flags & kHasWorkingDir) CountedString(out, f.working_dir);
  if (flags & kHasArguments) CountedString(out, f.arguments);
  if (flags & kHasIconLocation) CountedString(out, f.icon_path);
  out.U32(0);  // no extra data blocks
  return out.Str();
}

// Writes `bytes` as the whole file `name`; a partial file is removed again.
HRESULT WriteWholeFile(const std::string& name, const std::string& bytes) {
  HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return HResultFromWin32(GetLastError());
  DWORD written = 0;
  const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  // Taken before CloseHandle, which may change the last error. The file was opened without
  // sharing, so it is also closed before it can be deleted.
  const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
  CloseHandle(h);
  if (ok) return S_OK;
  DeleteFileA(name.c_str());
  // An error of 0 must not reach HResultFromWin32, which would turn it into S_OK and report the
  // failed write as success.
  return HResultFromWin32(error ? error : ERROR_WRITE_FAULT);
}

// Returns the extension in lower case with its dot. A dot in a folder name does not count:
// C:\a.b\c has none.
std::string Extension(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

// Replaces an extension in the last component or appends one: C:\T\x.lnk becomes C:\T\x.pif and
// C:\a.b\c becomes C:\a.b\c.pif. A name that already ends in .pif keeps its form.
std::string WithPifExtension(const std::string& name) {
  const std::size_t slash = name.find_last_of("\\/");
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
    return name.substr(0, dot) + ".pif";
  return name + ".pif";
}

std::string BaseTitle(const std::string& path) {
  // Without a backslash find_last_of gives npos, and npos + 1 wraps to 0, so the whole string is
  // taken.
  std::string name = path.substr(path.find_last_of('\\') + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// Cuts silently to cch - 1 characters and always terminates what it writes: hello with cch 4 gives
// hel. A null buffer or a cch of 0 or less is left alone.
void CopyOut(const std::string& text, char* buffer, int cch) {
  if (!buffer || cch <= 0) return;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(cch - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// One reference-counted object behind two interfaces. Every setter that succeeds marks it dirty
// and a successful Save clears the mark. Nothing but the reference count is synchronized, so calls
// on the same object from several threads need outside ordering.
class ShellLinkObject final : public IShellLinkA, public IPersistFile {
 public:
  HRESULT QueryInterface(const IID& riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    // IUnknown is always answered through the IShellLinkA base. COM compares IUnknown pointers to
    // tell objects apart, so both interfaces must yield the same one.
    if (riid == IID_IUnknown || riid == IID_IShellLinkA)
      *ppv = static_cast<IShellLinkA*>(this);
    else if (riid == IID_IPersistFile)
      *ppv = static_cast<IPersistFile*>(this);
    else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is kept in a local because the members are gone after the delete.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetPath(char* pszFile, int cch, WIN32_FIND_DATAA* pfd, DWORD) override {
    CopyOut(f_.path, pszFile, cch);
    if (pfd) {
      *pfd = WIN32_FIND_DATAA{};
      if (!f_.path.empty()) *pfd = FactsOf(f_.path).data;
    }
    return f_.path.empty() ? S_FALSE : S_OK;
  }
  HRESULT GetDescription(char* p, int cch) override { return Get(f_.description, p, cch); }
  HRESULT SetDescription(const char* p) override { return Set(f_.description, p); }
  HRESULT GetWorkingDirectory(char* p, int cch) override { return Get(f_.working_dir, p, cch); }
  HRESULT SetWorkingDirectory(const char* p) override { return Set(f_.working_dir, p); }
  HRESULT GetArguments(char* p, int cch) override { return Get(f_.arguments, p, cch); }
  HRESULT SetArguments(const char* p) override { return Set(f_.arguments, p); }
  HRESULT GetHotkey(WORD* p) override {
    if (!p) return E_POINTER;
    *p = f_.hotkey;
    return S_OK;
  }
  HRESULT SetHotkey(WORD w) override {
    f_.hotkey = w;
    dirty_ = true;
    return S_OK;
  }
  HRESULT GetShowCmd(int* p) override {
    if (!p) return E_POINTER;
    *p = f_.show_cmd;
    return S_OK;
  }
  HRESULT SetShowCmd(int v) override {
    f_.show_cmd = v;
    dirty_ = true;
    return S_OK;
  }
  HRESULT GetIconLocation(char* p, int cch, int* index) override {
    CopyOut(f_.icon_path, p, cch);
    if (index) *index = f_.icon_index;
    return S_OK;
  }
  HRESULT SetIconLocation(const char* p, int index) override {
    // The index is stored even when the path is null or empty; the link header carries it either
    // way.
    f_.icon_index = index;
    return Set(f_.icon_path, p);
  }
  HRESULT SetPath(const char* p) override {
    if (!p) return E_INVALIDARG;
    // What is stored is the translated Windows path, not the caller's text. A rejected path leaves
    // the earlier target and the dirty mark as they were.
    const std::optional<TranslatedPath> t = TranslatePath(p);
    if (!t || *p == '\0') return E_INVALIDARG;
    f_.path = t->windows;
    dirty_ = true;
    return S_OK;
  }

  HRESULT GetClassID(CLSID* id) override {
    if (!id) return E_POINTER;
    *id = CLSID_ShellLink;
    return S_OK;
  }
  HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
  // Without a name the remembered file is used, and with neither the call fails. An MS-DOS target
  // changes the extension of the file written to .pif, so the result may not be under the name
  // asked for.
  HRESULT Save(const OLECHAR* pszFileName, BOOL fRemember) override {
    std::string name = pszFileName ? WideToAnsi(pszFileName) : current_file_;
    if (name.empty()) return E_INVALIDARG;
    if (f_.path.empty()) return E_FAIL;
    const std::string full = GetFullPathName(name);
    if (full.empty()) return HResultFromWin32(GetLastError());
    HRESULT hr;
    std::string written = full;
    if (IsMsDosProgram(f_.path)) {
      written = WithPifExtension(full);
      // An existing PIF as target is copied whole, replacing a file already there, so its own
      // settings survive; in that case the fields of this object are not used.
      if (Extension(f_.path) == ".pif" && FactsOf(f_.path).exists)
        hr = CopyFileA(f_.path.c_str(), written.c_str(), 0) ? S_OK
                                                            : HResultFromWin32(GetLastError());
      else
        hr = WriteWholeFile(
            written, BuildPifFile(f_.description.empty() ? BaseTitle(f_.path) : f_.description,
                                  f_.path, f_.working_dir, f_.arguments));
    } else {
      hr = WriteWholeFile(full, BuildLinkFile(f_, full));
    }
    if (SUCCEEDED(hr)) {
      // Remembers the name really written, so a later Save without a name goes to the same .pif
      // and GetCurFile reports it.
      if (fRemember) current_file_ = written;
      dirty_ = false;
    }
    return hr;
  }
  HRESULT SaveCompleted(const OLECHAR*) override { return S_OK; }
  HRESULT GetCurFile(std::u16string* out) override {
    if (!out) return E_POINTER;
    *out = AnsiToWide(current_file_);
    return current_file_.empty() ? S_FALSE : S_OK;
  }

 private:
  HRESULT Get(const std::string& v, char* p, int cch) {
    if (!p) return E_POINTER;
    CopyOut(v, p, cch);
    return S_OK;
  }
  // Null clears the field, and BuildLinkFile then leaves the string and its flag out.
  HRESULT Set(std::string& field, const char* p) {
    field = p ? p : "";
    dirty_ = true;
    return S_OK;
  }

  // Starts at 1: that reference belongs to whoever gets the new object from CreateShellLinkObject.
  std::atomic<ULONG> refs_{1};
  LinkFields f_;
  bool dirty_ = false;
  std::string current_file_;
};

// Returns exactly size bytes. With NUL padding the text is cut one byte earlier so that a
// terminator remains: a 63-byte field holds 62 characters. Space padding uses the full width.
std::string FixedField(const std::string& text, std::size_t size, char pad) {
  std::string field = text.substr(0, size - (pad == '\0' ? 1 : 0));
  field.resize(size, pad);
  return field;
}

}  // namespace

// The object has two IUnknown bases, so the cast must name one; this is the one QueryInterface
// gives for IUnknown.
IUnknown* CreateShellLinkObject() { return static_cast<IShellLinkA*>(new ShellLinkObject); }

// Three extensions decide by name alone, even if the file does not exist. Anything else is judged
// by content, and a file that cannot be opened counts as not MS-DOS, so Save writes an ordinary
// link for it.
bool IsMsDosProgram(const std::string& path) {
  const std::string ext = Extension(path);
  if (ext == ".com" || ext == ".bat" || ext == ".pif") return true;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  unsigned char head[64] = {};
  DWORD n = 0;
  const bool read = ReadFile(h, head, sizeof head, &n, nullptr) && n >= 2;
  bool dos = read && head[0] == 'M' && head[1] == 'Z';
  // A Windows program has its new header (PE, or NE/LE for the older ones)
  // where e_lfanew points; a relocation table offset below 0x40 means there
  // is no such field at all.
  if (dos && n == sizeof head && (head[0x18] | head[0x19] << 8) >= 0x40) {
    const LONG offset =
        static_cast<LONG>(head[0x3C] | head[0x3D] << 8 | head[0x3E] << 16 | head[0x3F] << 24);
    unsigned char sig[4] = {};
    DWORD got = 0;
    // Two bytes are enough for the older signatures, while PE is accepted only with all four. An
    // offset that is not positive or a failed read leaves the MZ verdict standing.
    if (offset > 0 && SetFilePointer(h, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
        ReadFile(h, sig, sizeof sig, &got, nullptr) && got >= 2) {
      const bool pe = got == 4 && std::memcmp(sig, "PE\0\0", 4) == 0;
      const bool ne = (sig[0] == 'N' || sig[0] == 'L') && (sig[1] == 'E' || sig[1] == 'X');
      if (pe || ne) dos = false;
    }
  }
  CloseHandle(h);
  return dos;
}

std::string BuildPifFile(const std::string& title, const std::string& program,
                         const std::string& working_dir, const std::string& parameters) {
  // A program path too long for its 63 bytes is stored in its 8.3 form.
  std::string prog = program;
  if (prog.size() > 62) {
    // If no short form can be had, the long path stays and FixedField cuts it to 62 characters.
    char shorter[MAX_PATH] = {};
    if (GetShortPathNameA(program.c_str(), shorter, sizeof shorter)) prog = shorter;
  }
  Bytes basic;
  basic.U8(0);
  basic.U8(0);  // checksum, below
  basic.Text(FixedField(title, 30, ' '));
  basic.U16(640);  // maximum conventional memory, KB
  basic.U16(128);  // minimum
  basic.Text(FixedField(prog, 63, '\0'));
  basic.U8(0x10);  // close window on exit
  basic.U8(0);
  basic.Text(FixedField(working_dir, 64, '\0'));
  basic.Text(FixedField(parameters, 64, '\0'));
  basic.U8(0);    // video mode
  basic.U8(1);    // text pages
  basic.U8(0);    // first interrupt
  basic.U8(255);  // last interrupt
  basic.U8(25);   // rows
  basic.U8(80);   // columns
  basic.U8(0);
  basic.U8(0);
  basic.U16(7);          // system memory
  basic.Zeros(64 + 64);  // shared program and data file
  basic.U16(0);
  std::string bytes = basic.Str();  // 0x171 bytes
  unsigned sum = 0;
  // The sum starts behind the checksum byte, so it does not depend on the value being stored, and
  // only its low 8 bits are kept. It covers the basic section alone.
  for (std::size_t i = 2; i < bytes.size(); ++i) sum += static_cast<unsigned char>(bytes[i]);
  bytes[1] = static_cast<char>(sum & 0xFF);

  // The extension headers: the basic section again, then the 386 enhanced
  // mode section the Windows shell adds.
  constexpr unsigned kHeaders = 0x171;
  // Offsets count from the start of the file, and each of the two headers takes 16 + 3 * 2 = 22
  // bytes. The second header thus lies at 0x187, the enhanced section at 0x19D, and the file ends
  // after 517 bytes.
  constexpr unsigned kEnhanced = kHeaders + 2 * 22;
  constexpr unsigned kEnhancedSize = 0x68;
  Bytes ext;
  ext.Text(FixedField("MICROSOFT PIFEX", 16, '\0'));
  ext.U16(kHeaders + 22);
  ext.U16(0);
  ext.U16(kHeaders);
  ext.Text(FixedField("WINDOWS 386 3.0", 16, '\0'));
  ext.U16(0xFFFF);  // last section
  ext.U16(kEnhanced);
  ext.U16(kEnhancedSize);
  Bytes enhanced;
  enhanced.U16(640);   // memory limit, KB
  enhanced.U16(128);   // memory required
  enhanced.U16(50);    // active priority
  enhanced.U16(50);    // background priority
  enhanced.U16(1024);  // EMS limit
  enhanced.U16(0);
  enhanced.U16(1024);  // XMS limit
  enhanced.U16(0);
  enhanced.U32(0x00000008);  // windowed
  enhanced.U32(0);
  // Fills the gap so that the 64-byte parameter field ends the section: 24 bytes are written so
  // far, leaving 0x68 - 24 - 64 = 16 zeros. Fields added above shrink this by themselves.
  enhanced.Zeros(kEnhancedSize - enhanced.Size() - 64);
  enhanced.Text(FixedField(parameters, 64, '\0'));
  return bytes + ext.Str() + enhanced.Str();
}

}  // namespace platform

/*
 * Reads type libraries in the MSFT format and enters them in, or removes them from,
 * HKEY_CLASSES_ROOT. A file's bytes go through a reader that checks offsets against the data, and
 * the parser copies what is needed into a reference-counted library object, so the bytes can be
 * dropped afterwards. Registration writes the library's keys from that object, plus an Interface
 * key for each interface that uses the Automation marshaller. Unregistration starts from the
 * registry, loads the registered file again to learn which interfaces it had, and removes shared
 * keys only when nothing else under them remains.
 */
#include "platform/typelib.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "platform/file_internal.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace platform {

namespace {

constexpr int TKIND_INTERFACE = 3;
constexpr int TKIND_DISPATCH = 4;
constexpr int TYPEFLAG_FDUAL = 0x40;
constexpr int TYPEFLAG_FOLEAUTOMATION = 0x100;
constexpr int kHelpDllFlag = 0x100;  // the header holds a help string DLL
constexpr char kAutomationMarshaller[] = "{00020424-0000-0000-C000-000000000046}";

// The parts of an MSFT file this machine needs, read with every offset checked.
class MsftReader {
 public:
  // Keeps a reference, not a copy: the string must outlive the reader. ReadSegments has to succeed
  // before the segment lookups are used; until then the segments count as absent.
  explicit MsftReader(const std::string& data) : d_(data) {}

  bool Int(size_t at, std::int32_t* v) const {
    // Comparing `at` with the size first keeps the unsigned subtraction from wrapping.
    if (at > d_.size() || d_.size() - at < 4) return false;
    *v = static_cast<std::int32_t>(U8(at) | (U8(at + 1) << 8) | (U8(at + 2) << 16) |
                                   (std::uint32_t(U8(at + 3)) << 24));
    return true;
  }
  bool Word(size_t at, std::uint16_t* v) const {
    if (at > d_.size() || d_.size() - at < 2) return false;
    *v = static_cast<std::uint16_t>(U8(at) | (U8(at + 1) << 8));
    return true;
  }

  struct Segment {
    std::int32_t offset = -1, length = 0;
  };
  // Segment i of the directory; offset -1 for an absent one.
  bool ReadSegments(size_t dir) {
    for (int i = 0; i < 15; ++i) {
      Segment& s = segs_[i];
      // Directory entries are 16 bytes apart, and only the first two numbers of each are used.
      if (!Int(dir + i * 16, &s.offset) || !Int(dir + i * 16 + 4, &s.length)) return false;
      if (s.offset != -1 &&
          (s.offset < 0 || s.length < 0 || size_t(s.offset) + size_t(s.length) > d_.size()))
        return false;
    }
    return true;
  }
  const Segment& Seg(int i) const { return segs_[i]; }

  // An entry `at` bytes into segment `seg` with `len` bytes in it.
  bool InSeg(int seg, std::int32_t at, size_t len, size_t* file_at) const {
    const Segment& s = segs_[seg];
    if (s.offset == -1 || at < 0 || size_t(at) > size_t(s.length) ||
        size_t(s.length) - size_t(at) < len)
      return false;
    *file_at = size_t(s.offset) + size_t(at);
    return true;
  }

  bool Guid(std::int32_t at, GUID* g) const {
    size_t f;
    if (!InSeg(5, at, 16, &f)) return false;
    std::int32_t d1 = 0;
    // The results of Int and Word are ignored because InSeg has already vouched for all 16 bytes.
    Int(f, &d1);
    g->Data1 = static_cast<std::uint32_t>(d1);
    Word(f + 4, &g->Data2);
    Word(f + 6, &g->Data3);
    for (int i = 0; i < 8; ++i) g->Data4[i] = static_cast<std::uint8_t>(U8(f + 8 + i));
    return true;
  }
  // A name of the name table: 12 bytes of header, the length in its low byte.
  bool Name(std::int32_t at, std::string* out) const {
    size_t f;
    std::int32_t len;
    if (!InSeg(7, at, 12, &f) || !Int(f + 8, &len)) return false;
    const size_t n = static_cast<std::uint32_t>(len) & 0xff;
    // The second test covers the text too, as its length is known only after the header is read: a
    // low byte of 5 needs 17 bytes in the segment.
    if (!InSeg(7, at, 12 + n, &f)) return false;
    *out = d_.substr(f + 12, n);
    return true;
  }
  // A string of the string table (a 16-bit length first); -1 is no string.
  bool String(std::int32_t at, std::string* out) const {
    // Cleared first, so that -1 succeeds with an empty string, while a bad offset fails.
    out->clear();
    if (at == -1) return true;
    size_t f;
    std::uint16_t len;
    if (!InSeg(8, at, 2, &f) || !Word(f, &len) || !InSeg(8, at, 2 + size_t(len), &f)) return false;
    *out = d_.substr(f + 2, len);
    return true;
  }

 private:
  // Has no range check of its own; callers check first. Going through uint8_t keeps bytes from
  // 0x80 up from being sign-extended into the higher bits.
  std::uint32_t U8(size_t at) const { return static_cast<std::uint8_t>(d_[at]); }
  const std::string& d_;
  Segment segs_[15];
};

// What is kept of one type description: enough for GetDocumentation and for deciding whether its
// interface gets registry keys.
struct TypeDoc {
  int kind = 0, flags = 0;
  GUID guid;
  std::string name, doc;
  DWORD help_context = 0;
};

// The loaded library, filled in by ParseMsft. It starts with one reference, owned by whoever
// created it, and its private destructor leaves Release as the way to destroy it.
class TypeLib final : public ITypeLib {
 public:
  TLIBATTR attr;
  std::string name, doc, help_file;
  DWORD help_context = 0;
  std::vector<TypeDoc> types;

  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    // The count is held in a local because the object may be gone by the time it is returned.
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  unsigned GetTypeInfoCount() override { return static_cast<unsigned>(types.size()); }
  // Hands out a new copy on each call, which the caller gives back through ReleaseTLibAttr.
  HRESULT GetLibAttr(TLIBATTR** out) override {
    if (!out) return E_INVALIDARG;
    *out = new TLIBATTR(attr);
    return S_OK;
  }
  void ReleaseTLibAttr(TLIBATTR* a) override { delete a; }
  HRESULT GetDocumentation(int index, std::string* n, std::string* d, DWORD* hc,
                           std::string* hf) override {
    // MEMBERID_NIL asks for the library itself, other values for a type by position. Output
    // pointers may be null, and the help file is the library's in both cases.
    if (index != MEMBERID_NIL && (index < 0 || size_t(index) >= types.size()))
      return TYPE_E_ELEMENTNOTFOUND;
    const bool lib = index == MEMBERID_NIL;
    if (n) *n = lib ? name : types[size_t(index)].name;
    if (d) *d = lib ? doc : types[size_t(index)].doc;
    if (hc) *hc = lib ? help_context : types[size_t(index)].help_context;
    if (hf) *hf = help_file;
    return S_OK;
  }

 private:
  ~TypeLib() override = default;
  std::atomic<std::uint32_t> refs_{1};
};

// Fills `lib` as it goes, so after a failure the object is only partly set and must be discarded,
// as ReadTypeLib does.
HRESULT ParseMsft(const std::string& data, TypeLib* lib) {
  // The minimum size covers all the header fields read below, which is why their Int results are
  // not tested.
  if (data.size() < 0x54 || data.compare(0, 4, "MSFT") != 0) return TYPE_E_CANTLOADLIBRARY;
  MsftReader r(data);
  std::int32_t posguid = 0, lcid = 0, varflags = 0, version = 0, flags = 0, count = 0,
               helpstring = -1, helpcontext = 0, name_at = 0, helpfile = -1;
  r.Int(0x08, &posguid);
  r.Int(0x0c, &lcid);
  r.Int(0x14, &varflags);
  r.Int(0x18, &version);
  r.Int(0x1c, &flags);
  r.Int(0x20, &count);
  r.Int(0x24, &helpstring);
  r.Int(0x2c, &helpcontext);
  r.Int(0x38, &name_at);
  r.Int(0x3c, &helpfile);
  // Bounds the count before it is used in offset arithmetic and as the loop limit.
  if (count < 0 || count > 0x10000) return TYPE_E_INVDATAREAD;
  // A table of one 4-byte offset per type follows the header, 4 bytes later when the help DLL flag
  // is set; the segment directory comes right after it. With 3 types and no flag the table is at
  // 0x54 and the directory at 0x60.
  const size_t offsets = 0x54 + ((varflags & kHelpDllFlag) ? 4 : 0);
  if (!r.ReadSegments(offsets + size_t(count) * 4)) return TYPE_E_INVDATAREAD;

  lib->attr.lcid = static_cast<LCID>(lcid);
  const int syskind = varflags & 0xf;
  if (syskind > SYS_WIN64) return TYPE_E_INVDATAREAD;
  lib->attr.syskind = static_cast<SYSKIND>(syskind);
  // The major number is in the low word: 0x00020001 is version 1.2.
  lib->attr.wMajorVerNum = static_cast<WORD>(version & 0xffff);
  lib->attr.wMinorVerNum = static_cast<WORD>((version >> 16) & 0xffff);
  lib->attr.wLibFlags = static_cast<WORD>(flags);
  lib->help_context = static_cast<DWORD>(helpcontext);
  if (!r.Guid(posguid, &lib->attr.guid) || !r.Name(name_at, &lib->name) ||
      !r.String(helpstring, &lib->doc) || !r.String(helpfile, &lib->help_file))
    return TYPE_E_INVDATAREAD;

  for (std::int32_t i = 0; i < count; ++i) {
    std::int32_t off = 0, kind = 0, tguid = -1, tflags = 0, tname = 0, tdoc = -1, thelp = 0;
    size_t f;
    // The test covers the whole 0x64-byte record, so the reads after it cannot fail.
    if (!r.Int(offsets + size_t(i) * 4, &off) || !r.InSeg(0, off, 0x64, &f))
      return TYPE_E_INVDATAREAD;
    r.Int(f, &kind);
    r.Int(f + 0x2c, &tguid);
    r.Int(f + 0x30, &tflags);
    r.Int(f + 0x34, &tname);
    r.Int(f + 0x3c, &tdoc);
    r.Int(f + 0x44, &thelp);
    TypeDoc t;
    t.kind = kind & 0xf;
    t.flags = tflags;
    t.help_context = static_cast<DWORD>(thelp);
    // A type may lack a GUID or a description (-1), but not a name; one bad entry rejects the
    // whole library.
    if ((tguid != -1 && !r.Guid(tguid, &t.guid)) || !r.Name(tname, &t.name) ||
        !r.String(tdoc, &t.doc))
      return TYPE_E_INVDATAREAD;
    lib->types.push_back(t);
  }
  return S_OK;
}

std::string Hex(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%x", v);
  return buf;
}

// Both numbers are written in hexadecimal, so version 1.10 is the key "1.a". Registering and
// unregistering must both use this form to find the same key.
std::string VersionName(WORD major, WORD minor) { return Hex(major) + "." + Hex(minor); }

const char* SyskindName(SYSKIND k) {
  switch (k) {
    case SYS_WIN16:
      return "win16";
    case SYS_MAC:
      return "mac";
    case SYS_WIN64:
      return "win64";
    default:
      return "win32";
  }
}

// Creates the key if needed and writes one string value; a null `value_name` means the key's
// default value. The size passed includes the NUL, which DefaultValue takes off again.
bool SetDefault(const std::string& key, const char* value_name, const std::string& value) {
  HKEY k;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const LONG rc =
      RegSetValueExA(k, value_name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>(value.size() + 1));
  RegCloseKey(k);
  return rc == ERROR_SUCCESS;
}

// Deletes a key of HKCR with its subkeys, deepest first (NT refuses a key with subkeys).
void DeleteTree(const std::string& key) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return;
  // The names are collected before anything is deleted, because removing subkeys during the
  // enumeration would shift the indexes and skip some.
  std::vector<std::string> subs;
  char name[256];
  for (DWORD i = 0; RegEnumKeyA(k, i, name, sizeof name) == ERROR_SUCCESS; ++i)
    subs.push_back(name);
  RegCloseKey(k);
  for (const std::string& s : subs) DeleteTree(key + "\\" + s);
  RegDeleteKeyA(HKEY_CLASSES_ROOT, key.c_str());
}

// The subkey names of an HKCR key; empty when it cannot be opened.
std::vector<std::string> SubKeys(const std::string& key) {
  std::vector<std::string> subs;
  HKEY k;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return subs;
  char name[256];
  for (DWORD i = 0; RegEnumKeyA(k, i, name, sizeof name) == ERROR_SUCCESS; ++i)
    subs.push_back(name);
  RegCloseKey(k);
  return subs;
}

bool DefaultValue(const std::string& key, const char* value_name, std::string* out) {
  HKEY k;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  char buf[1024];
  DWORD size = sizeof buf, type = 0;
  const LONG rc =
      RegQueryValueExA(k, value_name, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  // Only a REG_SZ value that fits the buffer counts. A size of 0 is refused because the terminator
  // is subtracted next.
  if (rc != ERROR_SUCCESS || type != REG_SZ || size == 0) return false;
  out->assign(buf, size - 1);
  return true;
}

// True for interfaces and dispatch interfaces marked dual or OLE Automation: kind 3 with flags
// 0x100 qualifies, kind 3 with flags 0 does not. Registering and unregistering share this test, so
// they pick the same interfaces from the same file.
bool IsMarshalledInterface(const TypeDoc& t) {
  return (t.kind == TKIND_INTERFACE || t.kind == TKIND_DISPATCH) &&
         (t.flags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION));
}

}  // namespace

std::string GuidToString(const GUID& g) {
  char buf[40];
  // The text is 38 characters with its braces, 39 with the NUL. Registry key names are built from
  // it.
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1,
                g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4],
                g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

HRESULT LoadTypeLib(const char* file, ITypeLib** lib) {
  if (!file || !lib) return E_INVALIDARG;
  *lib = nullptr;
  auto path = TranslatePath(GetFullPathName(file));
  std::string data;
  DWORD error;
  if (!path || !detail::ReadRegularFile(path->host, &data, &error)) return TYPE_E_CANTLOADLIBRARY;
  return ReadTypeLib(data, lib);
}

HRESULT ReadTypeLib(const std::string& data, ITypeLib** lib) {
  if (!lib) return E_INVALIDARG;
  *lib = nullptr;
  auto* loaded = new TypeLib;
  const HRESULT hr = ParseMsft(data, loaded);
  if (hr != S_OK) {
    // Releasing the only reference deletes the partly filled object; `*lib` stays null.
    loaded->Release();
    return hr;
  }
  *lib = loaded;
  return S_OK;
}

HRESULT RegisterTypeLib(ITypeLib* lib, const char* full_path, const char* help_dir) {
  if (!lib || !full_path) return E_INVALIDARG;
  // The cast requires a library made by LoadTypeLib or ReadTypeLib, not some other ITypeLib.
  auto* tl = static_cast<TypeLib*>(lib);
  const TLIBATTR& a = tl->attr;
  const std::string libid = GuidToString(a.guid);
  const std::string version = VersionName(a.wMajorVerNum, a.wMinorVerNum);
  const std::string key = "TypeLib\\" + libid + "\\" + version;
  // The chain stops at the first failed write, and keys written before it stay. The file path goes
  // under locale and platform, as in TypeLib\{...}\1.0\409\win32. FLAGS is in decimal, unlike the
  // version and the locale. A null `help_dir` writes no HELPDIR key.
  bool ok =
      SetDefault(key, nullptr, tl->doc.empty() ? tl->name : tl->doc) &&
      SetDefault(key + "\\FLAGS", nullptr, std::to_string(a.wLibFlags)) &&
      (!help_dir || SetDefault(key + "\\HELPDIR", nullptr, help_dir)) &&
      SetDefault(key + "\\" + Hex(a.lcid) + "\\" + SyskindName(a.syskind), nullptr, full_path);
  for (const TypeDoc& t : tl->types) {
    if (!ok) break;
    if (!IsMarshalledInterface(t)) continue;
    const std::string ikey = "Interface\\" + GuidToString(t.guid);
    ok = SetDefault(ikey, nullptr, t.name) &&
         SetDefault(ikey + "\\ProxyStubClsid", nullptr, kAutomationMarshaller) &&
         SetDefault(ikey + "\\ProxyStubClsid32", nullptr, kAutomationMarshaller) &&
         SetDefault(ikey + "\\TypeLib", nullptr, libid) &&
         SetDefault(ikey + "\\TypeLib", "Version", version);
  }
  return ok ? S_OK : TYPE_E_REGISTRYACCESS;
}

HRESULT UnRegisterTypeLib(const GUID& libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind) {
  const std::string lib_key = "TypeLib\\" + GuidToString(libid);
  const std::string key = lib_key + "\\" + VersionName(major, minor);
  const std::string lcid_key = key + "\\" + Hex(lcid);
  const std::string file_key = lcid_key + "\\" + SyskindName(syskind);
  std::string file;
  // The path must be read before its key is deleted below; without it the library counts as not
  // registered and nothing is changed.
  if (!DefaultValue(file_key, nullptr, &file)) return TYPE_E_REGISTRYACCESS;

  // The interfaces the library marshals are found in the registered file.
  std::vector<GUID> interfaces;
  ITypeLib* lib = nullptr;
  // If the file no longer loads, the list stays empty: the library's keys are still removed, but
  // the Interface keys remain.
  if (LoadTypeLib(file.c_str(), &lib) == S_OK) {
    for (const TypeDoc& t : static_cast<TypeLib*>(lib)->types)
      if (IsMarshalledInterface(t)) interfaces.push_back(t.guid);
    lib->Release();
  }

  DeleteTree(file_key);
  // The locale key goes only when no other platform is left in it: with win32 removed and win64
  // present it stays, and the loop below then ends the call with the version and its interfaces
  // kept.
  if (SubKeys(lcid_key).empty()) DeleteTree(lcid_key);
  // Another locale of this version keeps the version's keys.
  for (const std::string& sub : SubKeys(key))
    if (!EqualNoCase(sub, "FLAGS") && !EqualNoCase(sub, "HELPDIR")) return S_OK;
  const std::string libid_text = GuidToString(libid);
  for (const GUID& iid : interfaces) {
    const std::string ikey = "Interface\\" + GuidToString(iid);
    std::string owner;
    // An interface key is deleted only if it still names this library; one since taken over by
    // another library is left alone.
    if (DefaultValue(ikey + "\\TypeLib", nullptr, &owner) && EqualNoCase(owner, libid_text))
      DeleteTree(ikey);
  }
  DeleteTree(key);
  // Other versions of the library keep the key above them; it goes with the last one.
  if (SubKeys(lib_key).empty()) DeleteTree(lib_key);
  return S_OK;
}

}  // namespace platform

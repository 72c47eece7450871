// Type libraries on the simulated machine: LoadTypeLib reads a real type
// library file (the MSFT format that MIDL and widl write), RegisterTypeLib and
// UnRegisterTypeLib write and remove the keys Windows keeps for it:
//
//   HKCR\TypeLib\{libid}\<major>.<minor>          = the library's help string (else its name)
//   HKCR\TypeLib\{libid}\<major>.<minor>\FLAGS    = the library flags, decimal
//   HKCR\TypeLib\{libid}\<major>.<minor>\HELPDIR  = the help folder (when one is given)
//   HKCR\TypeLib\{libid}\<major>.<minor>\<lcid>\win32 (or win16, win64, mac) = the file
//   HKCR\Interface\{iid} for each interface marshalled through the library
//     (dual or oleautomation): = its name; ProxyStubClsid, ProxyStubClsid32 =
//     the automation marshaller; TypeLib = {libid}, value "Version" = <major>.<minor>
// Versions and the locale are written in hex, as Windows writes them.
//
// Strings are the machine's 8-bit strings; the COM calls keep their Windows
// names and results. A type library embedded in a program or library (a
// TYPELIB resource) and the old SLTG format are not read:
// TYPE_E_CANTLOADLIBRARY.
#pragma once

#include <cstdint>
#include <string>

#include "platform/windows_types.h"

namespace platform {

struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0, Data3 = 0;
  std::uint8_t Data4[8] = {};
  bool operator==(const GUID&) const = default;
};
// "{6F1C3A2E-9B4D-4E21-8A7F-2C5D0E9B1A34}"
std::string GuidToString(const GUID& guid);

using LCID = DWORD;
enum SYSKIND { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3 };

struct TLIBATTR {
  GUID guid;
  LCID lcid = 0;
  SYSKIND syskind = SYS_WIN32;
  WORD wMajorVerNum = 0;
  WORD wMinorVerNum = 0;
  WORD wLibFlags = 0;
};

constexpr HRESULT TYPE_E_REGISTRYACCESS = static_cast<HRESULT>(0x8002801C);
constexpr HRESULT TYPE_E_INVDATAREAD = static_cast<HRESULT>(0x80028018);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802B);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = static_cast<HRESULT>(0x80029C4A);
constexpr int MEMBERID_NIL = -1;

// A loaded type library, reference counted as COM objects are.
class ITypeLib {
 public:
  virtual std::uint32_t AddRef() = 0;
  virtual std::uint32_t Release() = 0;
  virtual unsigned GetTypeInfoCount() = 0;
  // The library's attributes; released with ReleaseTLibAttr.
  virtual HRESULT GetLibAttr(TLIBATTR** attr) = 0;
  virtual void ReleaseTLibAttr(TLIBATTR* attr) = 0;
  // The name, help string, help context and help file of the library itself
  // (index MEMBERID_NIL) or of its index'th type. Each output may be null;
  // a string the library lacks is "". TYPE_E_ELEMENTNOTFOUND for a bad index.
  virtual HRESULT GetDocumentation(int index, std::string* name, std::string* doc_string,
                                   DWORD* help_context, std::string* help_file) = 0;

 protected:
  virtual ~ITypeLib() = default;
};

// Loads the type library file `file` (a Windows path; a relative one is taken
// against the current directory). On success *lib holds one reference.
// Errors: TYPE_E_CANTLOADLIBRARY (no such file, not a type library),
// TYPE_E_INVDATAREAD (a damaged one), E_INVALIDARG (null arguments).
HRESULT LoadTypeLib(const char* file, ITypeLib** lib);

// The reader LoadTypeLib uses, on the bytes of a type library file (for the
// fuzz target). Errors as LoadTypeLib's, less the file's.
HRESULT ReadTypeLib(const std::string& data, ITypeLib** lib);

// Writes the keys above for `lib`, registered as the file `full_path`, with
// `help_dir` (may be null: no HELPDIR). TYPE_E_REGISTRYACCESS when a key
// cannot be written.
HRESULT RegisterTypeLib(ITypeLib* lib, const char* full_path, const char* help_dir);

// Removes the registration of one version, locale and system kind of a
// library: its <lcid>\<syskind> key, the locale key once empty, and, once no
// locale of that version is left, the version key with FLAGS and HELPDIR and
// the interface keys that name the library; the library's key goes when
// empty. TYPE_E_REGISTRYACCESS when that version is not registered.
HRESULT UnRegisterTypeLib(const GUID& libid, WORD major, WORD minor, LCID lcid, SYSKIND syskind);

}  // namespace platform

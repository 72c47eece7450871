// COM on the simulated machine: apartment initialisation and the in-process
// classes the shell provides. The one class there is the shell link
// (CLSID_ShellLink, shell_link.h).
//
// CoInitialize counts per thread, as Windows does; CoCreateInstance without it
// fails with CO_E_NOTINITIALIZED. Interfaces follow the Win32 vtable order of
// the methods implemented here; wide strings (OLE strings) are UTF-16.
#pragma once

#include <cstdint>
#include <string>

#include "platform/shell_folders.h"  // S_OK, S_FALSE, E_FAIL, E_INVALIDARG
#include "platform/windows_types.h"

namespace platform {

using ULONG = std::uint32_t;
using OLECHAR = char16_t;

struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0, Data3 = 0;
  std::uint8_t Data4[8] = {};
  bool operator==(const GUID&) const = default;
};
using CLSID = GUID;
using IID = GUID;

constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

class IUnknown {
 public:
  virtual HRESULT QueryInterface(const IID& riid, void** ppvObject) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

extern const IID IID_IUnknown;

// S_OK for the first call of a thread, S_FALSE for the later ones.
// `pvReserved` must be null (else E_INVALIDARG).
HRESULT CoInitialize(void* pvReserved);
// Balances one CoInitialize of this thread.
void CoUninitialize();

// Creates an object of class `rclsid` and returns its interface `riid` in
// *ppv (null on failure). Only in-process servers exist: a context without
// CLSCTX_INPROC_SERVER or an unknown class gives REGDB_E_CLASSNOTREG,
// aggregation CLASS_E_NOAGGREGATION, an interface the class lacks
// E_NOINTERFACE.
HRESULT CoCreateInstance(const CLSID& rclsid, IUnknown* pUnkOuter, DWORD dwClsContext,
                         const IID& riid, void** ppv);

// The machine's ANSI code page (Windows-1252) to and from UTF-16, as
// MultiByteToWideChar / WideCharToMultiByte with CP_ACP do; a character the
// code page lacks becomes '?'.
std::u16string AnsiToWide(const std::string& text);
std::string WideToAnsi(const std::u16string& text);

}  // namespace platform

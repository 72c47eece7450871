/*
 * Gates object creation on a per-thread initialisation count, hands out the shell link as the one
 * class served, and converts text between Windows-1252 and UTF-16. A thread calls CoInitialize
 * before CoCreateInstance, since a count raised on another thread does not help it. The two
 * conversions share one table, indexed by byte in one direction and searched by value in the
 * other.
 */
#include "platform/com.h"

#include "platform/shell_link.h"

namespace platform {

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {
thread_local int com_init_count = 0;

// Windows-1252 0x80..0x9F; the five unassigned bytes map to the same code
// point, as MultiByteToWideChar does.
constexpr char16_t kHigh1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
}  // namespace

HRESULT CoInitialize(void* pvReserved) {
  if (pvReserved) return E_INVALIDARG;
  return com_init_count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  // The count stops at zero, so a surplus call cannot make a later CoInitialize report S_FALSE.
  if (com_init_count > 0) --com_init_count;
}

HRESULT CoCreateInstance(const CLSID& rclsid, IUnknown* pUnkOuter, DWORD dwClsContext,
                         const IID& riid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (com_init_count == 0) return CO_E_NOTINITIALIZED;
  if (!(dwClsContext & CLSCTX_INPROC_SERVER) || !(rclsid == CLSID_ShellLink))
    return REGDB_E_CLASSNOTREG;
  if (pUnkOuter) return CLASS_E_NOAGGREGATION;
  IUnknown* object = CreateShellLinkObject();
  const HRESULT hr = object->QueryInterface(riid, ppv);
  // Drops the creation reference; after a successful QueryInterface the caller's own reference
  // keeps the object alive.
  object->Release();
  return hr;
}

std::u16string AnsiToWide(const std::string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (unsigned char c : text)
    out += (c >= 0x80 && c < 0xA0) ? kHigh1252[c - 0x80] : static_cast<char16_t>(c);
  return out;
}

std::string WideToAnsi(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) {
    if (c < 0x80 || (c >= 0xA0 && c < 0x100)) {
      out += static_cast<char>(c);
      continue;
    }
    char mapped = '?';
    // The position gives the byte: U+20AC sits at index 0 and becomes 0x80.
    for (int i = 0; i < 32; ++i)
      if (kHigh1252[i] == c) mapped = static_cast<char>(0x80 + i);
    out += mapped;
  }
  return out;
}

}  // namespace platform

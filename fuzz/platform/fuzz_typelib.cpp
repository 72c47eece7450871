// Fuzzes the type library reader: any bytes load or are refused with a type
// library error, and a loaded library answers every call about itself and
// each of its types.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/typelib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform;
  ITypeLib* lib = nullptr;
  const HRESULT hr = ReadTypeLib(std::string(reinterpret_cast<const char*>(data), size), &lib);
  if (hr != S_OK) {
    if (lib || (hr != TYPE_E_CANTLOADLIBRARY && hr != TYPE_E_INVDATAREAD)) {
      std::fprintf(stderr, "fuzz_typelib: refused with 0x%08x and a library\n",
                   static_cast<unsigned>(hr));
      std::abort();
    }
    return 0;
  }
  TLIBATTR* attr = nullptr;
  if (lib->GetLibAttr(&attr) != S_OK) std::abort();
  lib->ReleaseTLibAttr(attr);
  std::string name, doc, help;
  DWORD context = 0;
  for (int i = MEMBERID_NIL; i < static_cast<int>(lib->GetTypeInfoCount()); ++i)
    if (lib->GetDocumentation(i, &name, &doc, &context, &help) != S_OK) std::abort();
  if (lib->GetDocumentation(static_cast<int>(lib->GetTypeInfoCount()), &name, nullptr, nullptr,
                            nullptr) != TYPE_E_ELEMENTNOTFOUND)
    std::abort();
  lib->Release();
  return 0;
}

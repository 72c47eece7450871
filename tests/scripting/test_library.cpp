// The library that LoadDLL and CallDLLProc scripts of the tests load: two
// functions of two 32-bit arguments with a 32-bit result.
#include <cctype>
#include <cstdint>
#include <cstring>

extern "C" {

__attribute__((visibility("default"))) std::int32_t AddNumbers(std::int32_t a, std::int32_t b) {
  return a + b;
}

// Upper-cases, in place, the zero-terminated text whose 32-bit address is
// `text` (a CastStringToInteger result) and returns its length plus `extra`.
__attribute__((visibility("default"))) std::int32_t UpperText(std::int32_t text,
                                                              std::int32_t extra) {
  char* p = reinterpret_cast<char*>(static_cast<std::uintptr_t>(static_cast<std::uint32_t>(text)));
  std::int32_t n = 0;
  for (; p[n]; ++n) p[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(p[n])));
  return n + extra;
}
}

// Fuzzes the INI reader at every buffer size: the list forms (null section,
// null key, a whole section) and single values read into a short buffer must
// give what the long buffer gives, cut the documented way and never written
// past; then a key is written, deleted, and its section deleted, each seen
// by the next read.
//
// Input: one byte for the short buffer's size (0 to 63), then the file.
#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_machine.h"
#include "platform/profile.h"

namespace {

using platform::DWORD;

constexpr const char* kFile = "fuzz.ini";  // in the Windows directory
std::filesystem::path g_host;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_ini: %s\n", what.c_str());
  std::abort();
}

// A read into a buffer of `size` bytes: its result and the bytes copied.
using Read = std::function<DWORD(char* buffer, DWORD size)>;

struct Answer {
  DWORD result;
  std::string bytes;
};

Answer Call(const Read& read, DWORD size) {
  // Exactly `size` bytes on the heap, so a write past them is caught.
  auto buffer = std::make_unique<char[]>(size);
  std::memset(buffer.get(), '\x7f', size);
  const DWORD result = read(buffer.get(), size);
  return {result, std::string(buffer.get(), size)};
}

// A double-NUL list read: the long answer, checked against the short one.
std::string CheckList(const Read& read, DWORD small, const std::string& what) {
  const Answer full = Call(read, 1 << 16);
  const std::string list = full.bytes.substr(0, full.result + 1);
  if (full.result > 0 && full.bytes[full.result] != '\0') Fail(what + ": list not terminated");
  const Answer cut = Call(read, small);
  if (small < 2) {
    // No room for a name: nothing at all, or just the NUL.
    if (cut.result != 0 || (small == 1 && cut.bytes[0] != '\0'))
      Fail(what + ": a " + std::to_string(small) + "-byte buffer got something");
  } else if (cut.result == full.result && cut.bytes.compare(0, list.size(), list) == 0) {
    // It fitted.
  } else if (cut.result != small - 2 || cut.bytes[small - 2] != '\0' ||
             cut.bytes[small - 1] != '\0' || list.compare(0, small - 2, cut.bytes, 0, small - 2)) {
    Fail(what + ": cut the wrong way at " + std::to_string(small) + " bytes");
  }
  return list;
}

std::vector<std::string> Names(const std::string& list) {
  std::vector<std::string> names;
  for (size_t at = 0; at < list.size() && list[at]; at += names.back().size() + 1)
    names.emplace_back(list.c_str() + at);
  return names;
}

std::string Value(const std::string& section, const std::string& key, DWORD small) {
  const Read read = [&](char* buffer, DWORD size) {
    return platform::GetPrivateProfileStringA(section.c_str(), key.c_str(), "\x01", buffer, size,
                                              kFile);
  };
  const Answer full = Call(read, 1 << 16);
  const std::string value = full.bytes.substr(0, full.result);
  if (full.bytes[full.result] != '\0') Fail("value not terminated");
  const Answer cut = Call(read, small);
  if (small == 0) {
    if (cut.result != 0) Fail("a 0-byte buffer got a value");
  } else if (value.size() < small) {
    if (cut.result != value.size() ||
        cut.bytes.compare(0, value.size() + 1, value.c_str(), value.size() + 1))
      Fail("a value that fits was cut");
  } else if (cut.result != small - 1 || cut.bytes[small - 1] != '\0' ||
             value.compare(0, small - 1, cut.bytes, 0, small - 1)) {
    Fail("a value cut the wrong way");
  }
  return value;
}

bool HasSection(const std::string& name) {
  for (const std::string& s : Names(CheckList(
           [](char*buffer, DWORD size) {
             return platform::GetPrivateProfileStringA(nullptr, nullptr, "", buffer, size, kFile);
           },
           0, "sections")))
    if (strcasecmp(s.c_str(), name.c_str()) == 0) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_host = kovo_fuzz::UseFuzzMachine("ini") / "drives" / "c" / "WINNT" / kFile;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const DWORD small = data[0] % 64;
  std::ofstream(g_host, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));

  const std::vector<std::string> sections = Names(CheckList(
      [](char* buffer, DWORD n) {
        return platform::GetPrivateProfileStringA(nullptr, nullptr, "", buffer, n, kFile);
      },
      small, "section names"));
  for (size_t s = 0; s < sections.size() && s < 8; ++s) {
    const std::string& section = sections[s];
    const std::vector<std::string> keys = Names(CheckList(
        [&](char* buffer, DWORD n) {
          return platform::GetPrivateProfileStringA(section.c_str(), nullptr, "", buffer, n, kFile);
        },
        small, "key names of [" + section + "]"));
    CheckList(
        [&](char* buffer, DWORD n) {
          return platform::GetPrivateProfileSectionA(section.c_str(), buffer, n, kFile);
        },
        small, "section [" + section + "]");
    for (size_t k = 0; k < keys.size() && k < 8; ++k) Value(section, keys[k], small);
  }

  // Names are handed out as C strings, so a name holding a NUL is not the
  // name of its section; nothing sensible can be written then.
  if (size > 1 && std::memchr(data + 1, '\0', size - 1)) return 0;
  const std::string target = sections.empty() ? "fuzz" : sections.front();
  if (target.find_first_of("\r\n") != std::string::npos) return 0;  // refused by design
  if (!platform::WritePrivateProfileStringA(target.c_str(), "kovo.fuzz", "written", kFile))
    Fail("writing a key failed");
  if (Value(target, "kovo.fuzz", small) != "written") Fail("a written key reads otherwise");
  if (!platform::WritePrivateProfileStringA(target.c_str(), "kovo.fuzz", nullptr, kFile))
    Fail("deleting a key failed");
  if (Value(target, "kovo.fuzz", small) != "\x01") Fail("a deleted key is still there");
  if (!platform::WritePrivateProfileStringA(target.c_str(), nullptr, nullptr, kFile))
    Fail("deleting a section failed");
  if (HasSection(target)) Fail("a deleted section [" + target + "] is still there");
  return 0;
}

// Fuzzes Windows path translation on a machine with a second drive D:, the
// Setup folder mapped as E:, and symbolic links on C: that lead inside it,
// out of it, into another drive and round in a loop. Whatever the path (and the current directory
// set before it), a translated path never lies outside its drive's folder once the host resolves
// its links, translating the result again gives the same host path, and the short and long forms of
// an existing path lead to the same entry.
//
// Input: an optional current directory, a NUL, then the path.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "fuzz_machine.h"
#include "platform/drives.h"
#include "platform/last_error.h"
#include "platform/paths.h"

namespace fs = std::filesystem;
using platform::DWORD;

namespace {

[[noreturn]] void Fail(const std::string& what, const std::string& path) {
  std::fprintf(stderr, "fuzz_paths: %s: [%s]\n", what.c_str(), path.c_str());
  std::abort();
}

bool Inside(const fs::path& p, const fs::path& root) {
  const std::string &ps = p.native(), &rs = root.native();
  return ps == rs ||
         (ps.size() > rs.size() && ps.compare(0, rs.size(), rs) == 0 && ps[rs.size()] == '/');
}

// The host's own view of where `host` leads, symbolic links followed.
fs::path Resolved(const fs::path& host, const std::string& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(host, ec);
  if (ec) Fail("a translated path the host cannot resolve (" + ec.message() + ")", path);
  return p;
}

void CheckTranslation(const std::string& path) {
  const auto tp = platform::TranslatePath(path);
  if (!tp) return;
  const auto drive = platform::FindDrive(tp->drive);
  if (!drive) Fail("translated onto a drive the machine does not have", path);
  const fs::path root = fs::canonical(drive->host_root);
  if (!Inside(Resolved(tp->host, path), root))
    Fail("escapes its drive to " + tp->host.string(), path);
  if (tp->windows.size() < 3 || tp->windows[0] != tp->drive || tp->windows.compare(1, 2, ":\\"))
    Fail("a Windows path without its drive: " + tp->windows, path);
  const auto again = platform::TranslatePath(tp->windows);
  // Short names may spell a path whose long form is MAX_PATH or longer.
  if (!again && tp->windows.size() >= platform::MAX_PATH &&
      platform::GetLastError() == platform::ERROR_FILENAME_EXCED_RANGE)
    return;
  if (!again || again->host != tp->host)
    Fail("its Windows path " + tp->windows + " translates elsewhere", path);

  char name[platform::MAX_PATH + 1];
  DWORD n = platform::GetShortPathNameA(path.c_str(), name, sizeof name);
  if (n > 0 && n < sizeof name) {
    const auto short_form = platform::TranslatePath(name);
    if (!short_form || Resolved(short_form->host, path) != Resolved(tp->host, path))
      Fail(std::string("its short name ") + name + " leads elsewhere", path);
  }
  n = platform::GetLongPathNameA(path.c_str(), name, sizeof name);
  if (n > 0 && n < sizeof name) {
    const auto long_form = platform::TranslatePath(name);
    if (!long_form || long_form->host != tp->host)
      Fail(std::string("its long name ") + name + " leads elsewhere", path);
  }
}

void CheckFullPathName(const std::string& path) {
  const DWORD need = platform::GetFullPathNameA(path.c_str(), 0, nullptr, nullptr);
  if (need == 0) return;
  std::string buf(need, '\x7f');
  char* part = nullptr;
  const DWORD n = platform::GetFullPathNameA(path.c_str(), need, buf.data(), &part);
  if (n + 1 != need || buf[n] != '\0') Fail("the size asked for does not fit the name", path);
  if (part && (part < buf.data() || part >= buf.data() + n))
    Fail("the file part lies outside the name", path);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const fs::path root = kovo_fuzz::UseFuzzMachine("paths");
  const fs::path c = root / "drives" / "c";
  fs::create_directories(root / "other_d" / "DATA");
  fs::create_directories(root / "source" / "Disk 1");
  platform::CurrentMachine().SetSetting("Drives", "D", "fixed,0,0," + (root / "other_d").string());
  if (const std::string e = platform::MapSourceFolder(root / "source"); e != "E:\\")
    Fail("the Setup folder is mapped as " + e, "");
  fs::create_directories(c / "links");
  fs::create_directories(c / "Program Files" / "Long Folder Name");
  std::ofstream(c / "Program Files" / "Long Folder Name" / "a long file name.txt") << "x";
  // Outside every drive: a folder of the host beside the machine.
  fs::create_directories(root / "outside" / "secret");
  fs::create_directory_symlink(root / "outside", c / "links" / "out");
  fs::create_directory_symlink("../../..", c / "links" / "up");
  fs::create_directory_symlink("../WINNT", c / "links" / "in");
  fs::create_directory_symlink(c / "WINNT", c / "links" / "absolute in");
  fs::create_directory_symlink(root / "other_d", c / "links" / "to d");
  fs::create_symlink("loop", c / "links" / "loop");
  fs::create_symlink("../links/in/../../../..", c / "links" / "sneak");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  platform::SetCurrentDirectoryA("D:\\");
  platform::SetCurrentDirectoryA("C:\\");
  if (size_t nul = input.find('\0'); nul != std::string_view::npos) {
    platform::SetCurrentDirectoryA(std::string(input.substr(0, nul)).c_str());
    input.remove_prefix(nul + 1);
  }
  // The API takes C strings: what follows a NUL is never seen.
  const std::string path(input.substr(0, input.find('\0')));
  CheckTranslation(path);
  CheckFullPathName(path);
  return 0;
}

/*
 * Normalises and validates the directory and program group text, editing the caller's string and
 * stopping at the first failure. Both checks trim and collapse backslashes before they look for
 * invalid characters. The directory check also asks for the drive's free space, which doubles as
 * the test that the drive can be used. The invalid character sets depend on IsWin4OrLater, so
 * GetWindowsVersion has to run first.
 */
#include "startup/wizard_checks.h"

#include "platform/drives.h"
#include "startup/messages.h"
#include "startup/path_functions.h"
#include "startup/setup_records.h"
#include "startup/version_checks.h"

namespace setup {

namespace {

// The characters of a set, in order, separated by single spaces.
std::string Spaced(const std::string& chars) {
  std::string out;
  for (char c : chars) {
    if (!out.empty()) out += ' ';
    out += c;
  }
  return out;
}

bool HasDotDotComponent(const std::string& group) {
  std::size_t start = 0;
  while (start <= group.size()) {
    std::size_t end = group.find('\\', start);
    if (end == std::string::npos) end = group.size();
    if (TrimText(group.substr(start, end - start)) == "..") return true;
    start = end + 1;
  }
  return false;
}

}  // namespace

std::string TrimText(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string CollapseBackslashes(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // A trail byte may have the value of a backslash, so the pair is copied whole and its second
    // byte is not taken for a separator.
    if (InLeadByteSet(*ConstLeadBytes, c) && i + 1 < s.size()) {
      out += s[i];
      out += s[++i];
      continue;
    }
    if (c == '\\' && !out.empty() && out.back() == '\\' &&
        !(out.size() >= 2 &&
          InLeadByteSet(*ConstLeadBytes, static_cast<unsigned char>(out[out.size() - 2]))))
      continue;
    out += s[i];
  }
  return out;
}

bool GetSpaceOnDrive(const std::string& root, std::uint32_t& free_bytes) {
  platform::DWORD sectors = 0, bytes = 0, free_clusters = 0, total = 0;
  if (!platform::GetDiskFreeSpaceA(root.c_str(), &sectors, &bytes, &free_clusters, &total))
    return false;
  // Multiplied in 64 bits: 8 sectors of 512 bytes and 1048576 clusters make 4294967296, which is
  // then capped at 4294967295.
  const std::uint64_t product = std::uint64_t{sectors} * bytes * free_clusters;
  free_bytes = product > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(product);
  return true;
}

bool CheckDirName(std::string& dir, std::string& error, std::uint32_t& free_bytes) {
  dir = TrimText(dir);
  // This test has to precede the collapsing, which would turn the leading "\\" into "\" and lose
  // the UNC mark.
  if (dir.size() >= 2 && dir[0] == '\\' && dir[1] == '\\') {
    error = SetupMessages[msgToUNCPathname];
    return false;
  }
  dir = CollapseBackslashes(dir);
  // 3 admits "C:\" itself, 4 needs something after it; either way the indexing of dir[1] and
  // dir[2] below stays in range.
  const std::size_t min_length = SetupHeader.Options.Has(shAllowRootDirectory) ? 3 : 4;
  if (dir.size() < min_length || dir[1] != ':' || dir[2] != '\\') {
    error = SetupMessages[msgInvalidPath];
    return false;
  }
  const std::string invalid =
      IsWin4OrLater ? std::string("/:*?\"<>|") : std::string("/:*?\"<>|,()[]");
  if (dir.find_first_of(invalid, 3) != std::string::npos) {
    error = FmtSetupMessage1(msgBadDirName32, Spaced(invalid));
    return false;
  }
  const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(dir[0])));
  if (drive < 'A' || drive > 'Z' || !GetSpaceOnDrive(std::string(1, drive) + ":\\", free_bytes)) {
    error = SetupMessages[msgInvalidDrive];
    return false;
  }
  dir = RemoveBackslashUnlessRoot(dir);
  return true;
}

bool CheckGroupName(std::string& group, std::string& error) {
  std::string s = CollapseBackslashes(TrimText(group));
  if (!s.empty() && s.front() == '\\') s.erase(0, 1);
  if (!s.empty() && s.back() == '\\') s.pop_back();
  group = s;
  if (s.empty()) {
    error = SetupMessages[msgMustEnterGroupName];
    return false;
  }
  // Before Windows 4 the set includes the backslash, so a nested group such as "Tools\Editors" is
  // refused there.
  const std::string invalid =
      IsWin4OrLater ? std::string("/:*?\"<>|,") : std::string("\\/:*?\"<>|,");
  if (s.find_first_of(invalid) != std::string::npos || HasDotDotComponent(s)) {
    error = FmtSetupMessage1(msgBadGroupName, Spaced(invalid));
    return false;
  }
  return true;
}

}  // namespace setup

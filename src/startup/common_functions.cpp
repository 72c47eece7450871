/*
 * Wraps Win32 file, environment and directory calls so that failure comes back as false, an empty
 * text or a fallback value. The three existence tests share one attribute query, and GetEnv and
 * GetShortName share one buffer-growing loop. GetTempDir builds on these, trying environment
 * variables before it settles for the Windows directory.
 */
#include "startup/common_functions.h"

#include <vector>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/system_info.h"
#include "startup/path_functions.h"
#include "startup/services.h"

namespace setup {

namespace {

platform::DWORD QueryAttributes(const std::string& name) {
  // No critical-error box may appear for a drive that is not ready.
  platform::UINT old_mode = platform::SetErrorMode(platform::SEM_FAILCRITICALERRORS);
  platform::DWORD attr = platform::GetFileAttributesA(RemoveBackslashUnlessRoot(name).c_str());
  // The error mode belongs to the whole process, so the saved value must be put back before
  // returning.
  platform::SetErrorMode(old_mode);
  return attr;
}

// Calls `query(buffer, size)` with a growing buffer, as the Win32 calls that
// return the size they need when the buffer is too small.
template <typename Query>
std::string GrowingQuery(std::size_t initial, Query query) {
  std::vector<char> buffer(initial + 1);
  for (;;) {
    // The result has two meanings: on success the length without the terminator, otherwise the
    // size needed with it. For a 300-character variable the first call, with 256 bytes, returns
    // 301; the second, with 301, returns 300 and ends the loop.
    auto n =
        static_cast<std::size_t>(query(buffer.data(), static_cast<platform::DWORD>(buffer.size())));
    // Zero means failure or an empty value, so a variable that is set but empty looks the same as
    // one that is not set.
    if (n == 0) return "";
    if (n < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(n);
  }
}

}  // namespace

bool FileExists(const std::string& name) {
  platform::DWORD attr = QueryAttributes(name);
  return attr != platform::INVALID_FILE_ATTRIBUTES && !(attr & platform::FILE_ATTRIBUTE_DIRECTORY);
}

bool DirExists(const std::string& name) {
  platform::DWORD attr = QueryAttributes(name);
  // The invalid value has all bits set, the directory bit included, so without the first test a
  // missing name would count as a directory.
  return attr != platform::INVALID_FILE_ATTRIBUTES && (attr & platform::FILE_ATTRIBUTE_DIRECTORY);
}

bool FileOrDirExists(const std::string& name) {
  return QueryAttributes(name) != platform::INVALID_FILE_ATTRIBUTES;
}

std::string GetEnv(const std::string& name) {
  return GrowingQuery(255, [&](char* buffer, platform::DWORD size) {
    return platform::GetEnvironmentVariableA(name.c_str(), buffer, size);
  });
}

std::string GetWinDir() {
  char buffer[platform::MAX_PATH] = {};
  platform::UINT n = platform::GetWindowsDirectoryA(buffer, platform::MAX_PATH);
  // When the buffer is too small the call returns the size it needs, which is not below MAX_PATH,
  // so this one test rejects a truncated path.
  return n < platform::MAX_PATH ? std::string(buffer, n) : "";
}

std::string GetSystemDir() {
  char buffer[platform::MAX_PATH] = {};
  platform::UINT n = platform::GetSystemDirectoryA(buffer, platform::MAX_PATH);
  return n < platform::MAX_PATH ? std::string(buffer, n) : "";
}

std::string GetTempDir() {
  std::string dir = GetEnv("TMP");
  if (dir.empty() || !DirExists(dir)) {
    dir = GetEnv("TEMP");
    if (dir.empty() || !DirExists(dir)) dir = GetWinDir();
  }
  // TMP may hold a relative path; resolving it now keeps the result valid if the current directory
  // changes later. If that fails, the unresolved text is used.
  std::string full = platform::GetFullPathName(dir);
  return AddBackslash(full.empty() ? dir : full);
}

std::string GetShortName(const std::string& long_name) {
  std::string s = GrowingQuery(260, [&](char* buffer, platform::DWORD size) {
    return platform::GetShortPathNameA(long_name.c_str(), buffer, size);
  });
  return s.empty() ? long_name : s;
}

bool FontExists(const std::string& face_name) { return Services().Windows.FontExists(face_name); }

bool CreateAndDeleteFile(const std::string& filename) {
  // CREATE_NEW fails when the file exists, so a file that was already there is neither emptied nor
  // deleted below.
  platform::HANDLE h =
      platform::CreateFileA(filename.c_str(), platform::GENERIC_WRITE, 0, nullptr,
                            platform::CREATE_NEW, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == platform::INVALID_HANDLE_VALUE) return false;
  // The handle was opened without sharing, so the file could not be deleted while it is open.
  platform::CloseHandle(h);
  return platform::DeleteFileA(filename.c_str()) != 0;
}

bool FileCopy(const std::string& existing_file, const std::string& new_file, bool fail_if_exists,
              int /*read_mode*/) {
  return platform::CopyFileA(existing_file.c_str(), new_file.c_str(), fail_if_exists) != 0;
}

}  // namespace setup

/*
 * Registers the libraries and type libraries named in a list file and collects a sentence for each
 * failure. RegisterList reads the whole list into memory, sends each line by its kind letter to
 * one of two workers, and deletes the list at the end. The workers return an empty string for
 * success, which is how the loop tells a registered file from a failed one.
 */
#include "regsvr.h"

#include <cstdint>
#include <cstdio>

#include "platform/files.h"
#include "platform/handles.h"
#include "platform/last_error.h"
#include "platform/library.h"
#include "platform/paths.h"
#include "platform/typelib.h"

namespace regsvr {

namespace {

using namespace platform;

std::string Hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%.8x", static_cast<unsigned>(hr));
  return buf;
}

// "" when registered, else why not.
std::string RegisterServer(const std::string& file) {
  // Keeps the system from showing error boxes while a library loads; the mode belongs to the whole
  // process, so the old one is restored on success and failure alike.
  const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  std::string error;
  if (HMODULE lib = LoadLibraryA(file.c_str())) {
    using TDllRegisterServer = std::int32_t (*)();
    if (FARPROC proc = GetProcAddress(lib, "DllRegisterServer")) {
      const HRESULT hr = reinterpret_cast<TDllRegisterServer>(proc)();
      // Only negative codes are failures, so S_FALSE (1) counts as registered; the type library
      // calls below accept nothing but S_OK.
      if (hr < 0) error = "DllRegisterServer failed; code " + Hex(hr);
    } else {
      error = "the library does not export DllRegisterServer";
    }
    FreeLibrary(lib);
  } else {
    error = "LoadLibrary failed; code " + std::to_string(GetLastError());
  }
  SetErrorMode(old_mode);
  return error;
}

std::string RegisterTypeLibrary(const std::string& file) {
  const std::string full = GetFullPathName(file);
  ITypeLib* lib = nullptr;
  HRESULT hr = LoadTypeLib(full.c_str(), &lib);
  if (hr != S_OK) return "LoadTypeLib failed; code " + Hex(hr);
  std::string help_file, error;
  hr = lib->GetDocumentation(MEMBERID_NIL, nullptr, nullptr, nullptr, &help_file);
  if (hr != S_OK) {
    error = "ITypeLib::GetDocumentation failed; code " + Hex(hr);
  } else {
    const size_t slash = help_file.find_last_of("\\/:");
    std::string help_dir;
    if (slash != std::string::npos) help_dir = help_file.substr(0, slash);
    // The help folder comes from the library's own help file path: "C:\Help\app.hlp" gives
    // "C:\Help", and a bare file name gives null.
    hr = RegisterTypeLib(lib, full.c_str(), help_dir.empty() ? nullptr : help_dir.c_str());
    if (hr != S_OK) error = "RegisterTypeLib failed; code " + Hex(hr);
  }
  lib->Release();
  return error;
}

bool ReadLines(const std::string& file, std::vector<std::string>* lines) {
  HANDLE h = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::string text;
  char buf[4096];
  DWORD n = 0;
  // Separates the two ways the loop ends: a successful read of 0 bytes is the end of the file, a
  // failed read is an error.
  bool ok = true;
  while ((ok = ReadFile(h, buf, sizeof buf, &n, nullptr)) && n > 0) text.append(buf, n);
  CloseHandle(h);
  if (!ok) return false;
  size_t start = 0;
  // "a\r\nb" gives "a" and "b". A final line without a line feed is kept, and a line feed at the
  // very end adds no empty line.
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? end : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines->push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::string ListFileOf(const std::string& self) {
  const size_t slash = self.find_last_of("\\/:");
  const size_t dot = self.rfind('.');
  // The dot must follow the last separator: "C:\my.dir\tool" has no extension and becomes
  // "C:\my.dir\tool.lst", while "C:\WINDOWS\regsvr.exe" becomes "C:\WINDOWS\regsvr.lst".
  const bool has_ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (has_ext ? self.substr(0, dot) : self) + ".lst";
}

TResult RegisterList(const std::string& list_file) {
  TResult result;
  std::vector<std::string> lines;
  if (!ReadLines(list_file, &lines)) {
    result.code = kRefused;
    result.errors.push_back(list_file + ": the list of files to register cannot be read (error " +
                            std::to_string(GetLastError()) + ")");
    // Returns before the deletion below, so an unreadable list is left where it is.
    return result;
  }
  for (const std::string& line : lines) {
    // The shortest entry is "[s]" and one character of file name, hence 4; the test also guards
    // the indexing.
    if (line.size() < 4 || line[0] != '[' || line[2] != ']') continue;  // the header, blanks
    const std::string file = line.substr(3);
    std::string error;
    if (line[1] == 's' || line[1] == 'S')
      error = RegisterServer(file);
    else if (line[1] == 't' || line[1] == 'T')
      error = RegisterTypeLibrary(file);
    else
      error = "unknown kind of entry \"" + line.substr(0, 3) + "\"";
    if (!error.empty()) {
      // The loop goes on, so one failure does not keep the remaining files from being tried.
      result.code = kSomeFailed;
      result.errors.push_back(file + ": " + error);
    }
  }
  // Reached even when entries failed, so those are not kept for another run. A failed deletion
  // adds an error but leaves the code unchanged.
  if (!DeleteFileA(list_file.c_str()))
    result.errors.push_back(list_file + ": cannot be deleted (error " +
                            std::to_string(GetLastError()) + ")");
  return result;
}

}  // namespace regsvr

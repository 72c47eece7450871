/*
 * Finds the host file for a Windows library name, loads it with dlopen and hands out a numeric
 * handle for it. LoadLibraryA resolves the name through FindLibrary, records the module in a map
 * and passes it the registry callbacks; GetProcAddress and FreeLibrary then find the entry by its
 * handle. One mutex guards the map, and an entry stays until its reference count reaches zero.
 */
#include "platform/library.h"

#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_internal.h"
#include "platform/last_error.h"
#include "platform/library_imports.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/registry.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// `host` is the key by which LoadLibraryA recognises a file that is already loaded, whatever name
// it was asked for by.
struct Loaded {
  void* dl = nullptr;
  fs::path host;
  int references = 0;
};

// Guards modules and next_module. It is held across dlopen, KovoBindImports and dlclose, and it is
// not recursive, so code a library runs at those points must not call LoadLibraryA, GetProcAddress
// or FreeLibrary.
std::mutex modules_mutex;
std::map<std::uintptr_t, Loaded> modules;  // by module handle
// Module handles start above 64 KiB so that no handle looks like an ordinal
// or a small error value, and stay below 2^31 for 32-bit holders.
std::uintptr_t next_module = 0x10000;
std::atomic<UINT> error_mode{0};

// The colon counts too, so "C:tool.dll" is taken as a path and not searched for.
bool HasFolder(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

// Looks for a dot in the last path component only: "C:\v1.2\tool" has no extension, while "tool."
// has one and is tried as it stands.
bool HasExtension(const std::string& name) {
  size_t slash = name.find_last_of("\\/:");
  return name.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
}

std::string JoinWindows(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '\\' ? dir + name : dir + "\\" + name;
}

// The host file of a library name; ERROR_MOD_NOT_FOUND (or the translation's
// error) when there is none.
bool FindLibrary(const std::string& name, fs::path* host) {
  // The order is the search order: for "tool", each folder is tried with "tool.dll" and then
  // "tool" before the next folder gets its turn.
  std::vector<std::string> names;
  if (!HasExtension(name)) names.push_back(name + ".dll");
  names.push_back(name);
  std::vector<std::string> candidates;
  if (HasFolder(name)) {
    candidates = names;
  } else {
    const Machine& m = CurrentMachine();
    for (const std::string& dir : {GetCurrentDirectory(), m.Setting("Machine", "SystemDir"),
                                   m.Setting("Machine", "WindowsDir")}) {
      if (dir.empty()) continue;
      for (const auto& n : names) candidates.push_back(JoinWindows(dir, n));
    }
  }
  // For a bare name, a search folder that cannot be translated does not show in the error; for a
  // name with a folder, the last refused candidate decides it.
  DWORD error = ERROR_MOD_NOT_FOUND;
  for (const auto& candidate : candidates) {
    auto t = TranslatePath(candidate);
    if (!t) {
      // A path the machine refuses keeps its own error (ERROR_BAD_NETPATH, ...).
      if (HasFolder(name)) error = GetLastError();
      continue;
    }
    std::error_code ec;
    if (fs::is_regular_file(t->host, ec)) {
      *host = t->host;
      return true;
    }
  }
  SetLastError(error);
  return false;
}

// These forwarders fill the slots of KovoMachineImports, so their signatures must match its
// members.
LONG CreateKey(HKEY key, const char* sub_key, HKEY* result) {
  return RegCreateKeyA(key, sub_key, result);
}
LONG SetValue(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data,
              DWORD size) {
  return RegSetValueExA(key, name, reserved, type, data, size);
}
LONG DeleteValue(HKEY key, const char* name) { return RegDeleteValueA(key, name); }
LONG DeleteKey(HKEY key, const char* sub_key) { return RegDeleteKeyA(key, sub_key); }
LONG CloseKey(HKEY key) { return RegCloseKey(key); }

// Filled by position, so the order must follow the struct. DeleteValue and DeleteKey have the same
// signature: swapping them would still compile.
const KovoMachineImports kImports = {
    sizeof(KovoMachineImports), CreateKey, SetValue, DeleteValue, DeleteKey, CloseKey};

// The literal is in two pieces because "\x7fELF" would take the E as a further hex digit.
bool IsElf(const fs::path& host) {
  return detail::ReadFileHead(host, 4) ==
         "\x7f"
         "ELF";
}

}  // namespace

UINT SetErrorMode(UINT uMode) { return error_mode.exchange(uMode); }

HMODULE LoadLibraryA(const char* lpLibFileName) {
  if (!lpLibFileName || !*lpLibFileName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  fs::path host;
  if (!FindLibrary(lpLibFileName, &host)) return nullptr;
  std::error_code ec;
  // Links and dot components are resolved so that two paths to one file share one entry; if that
  // fails, the translated path itself is the key.
  fs::path canonical = fs::weakly_canonical(host, ec);
  if (ec) canonical = host;

  std::lock_guard<std::mutex> lock(modules_mutex);
  // Searched before dlopen, so each entry holds exactly one dlopen reference, which the single
  // dlclose in FreeLibrary gives back.
  for (auto& [handle, loaded] : modules) {
    if (loaded.host == canonical) {
      ++loaded.references;
      return reinterpret_cast<HMODULE>(handle);
    }
  }
  // A Windows DLL, a text file, anything but a shared object: not loadable here.
  if (!IsElf(canonical)) {
    SetLastError(ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  // RTLD_NOW makes an unresolved symbol fail the load here and not a later call; RTLD_LOCAL keeps
  // the exports out of the symbol lookup of libraries loaded afterwards.
  void* dl = dlopen(canonical.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    // dlopen says why only in words; a missing dependency reads as such.
    const char* why = dlerror();
    std::string text = why ? why : "";
    bool missing = text.find("No such file") != std::string::npos ||
                   text.find("cannot open shared object") != std::string::npos;
    SetLastError(missing ? ERROR_MOD_NOT_FOUND : ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  // The library's imports from the machine are bound before it is used.
  if (void* bind = dlsym(dl, "KovoBindImports"))
    reinterpret_cast<KovoBindImportsProc>(bind)(&kImports);
  // Numbers only go up (0x10000, 0x20000, ...), so the handle of an unloaded module is not passed
  // on to the next one.
  std::uintptr_t handle = next_module;
  next_module += 0x10000;
  modules[handle] = {dl, canonical, 1};
  return reinterpret_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE hModule, const char* lpProcName) {
  std::lock_guard<std::mutex> lock(modules_mutex);
  auto it = modules.find(reinterpret_cast<std::uintptr_t>(hModule));
  if (it == modules.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // A null name ends here as well, before dlsym could read it.
  if (reinterpret_cast<std::uintptr_t>(lpProcName) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  dlerror();
  void* symbol = dlsym(it->second.dl, lpProcName);
  if (!symbol) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE hModule) {
  std::lock_guard<std::mutex> lock(modules_mutex);
  auto it = modules.find(reinterpret_cast<std::uintptr_t>(hModule));
  if (it == modules.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  // Once the last reference is gone, function pointers taken from this module with GetProcAddress
  // must no longer be called.
  if (--it->second.references == 0) {
    dlclose(it->second.dl);
    modules.erase(it);
  }
  return 1;
}

}  // namespace platform

/*
 * Reads the installed applications out of the registry's uninstall keys, searches that list by
 * name, and runs a command line to its end. Listing walks the two root keys in turn and turns each
 * subkey into one record, with absent values left as empty strings. Searching works on a list
 * already read, so it does not see later registry changes.
 */
#include "platform/control_panel.h"

#include "platform/environment.h"
#include "platform/handles.h"
#include "platform/names.h"
#include "platform/process.h"

namespace platform {

namespace {

struct KeyCloser {
  // Zero means nothing was opened, so a failed RegOpenKeyExA leaves the destructor with nothing to
  // close.
  HKEY key = 0;
  ~KeyCloser() {
    if (key) RegCloseKey(key);
  }
};

// A string value as the control panel reads it: "" when absent or not text;
// one terminating NUL dropped; REG_EXPAND_SZ expanded.
std::string StringValue(HKEY key, const char* name) {
  DWORD type = 0, size = 0;
  // The first query passes no buffer and only learns type and size; the second fetches the bytes.
  // Text in the registry may lack its NUL, so the length comes from the size and is then cut at
  // the first NUL.
  if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return "";
  if (type != REG_SZ && type != REG_EXPAND_SZ) return "";
  std::string data(size, '\0');
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
      ERROR_SUCCESS)
    return "";
  data.resize(size);
  if (size_t nul = data.find('\0'); nul != std::string::npos) data.resize(nul);
  if (type == REG_EXPAND_SZ) {
    // The size returned counts the NUL: a result of "C:\A" needs 5, and the string is trimmed to 4
    // characters.
    DWORD needed = ExpandEnvironmentStringsA(data.c_str(), nullptr, 0);
    std::string expanded(needed, '\0');
    if (needed && ExpandEnvironmentStringsA(data.c_str(), expanded.data(), needed) <= needed) {
      expanded.resize(needed - 1);
      return expanded;
    }
  }
  return data;
}

LONG ListUnder(HKEY root, std::vector<InstalledProgram>* programs) {
  KeyCloser uninstall;
  LONG rc = RegOpenKeyExA(root, kUninstallKeyPath, 0, KEY_READ, &uninstall.key);
  if (rc == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;
  if (rc != ERROR_SUCCESS) return rc;
  std::string name(256, '\0');
  for (DWORD index = 0;; ++index) {
    // On input cch is the buffer size, on output the name's length without its NUL, so it is set
    // again for each call.
    DWORD cch = static_cast<DWORD>(name.size());
    rc = RegEnumKeyExA(uninstall.key, index, name.data(), &cch, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
    if (rc == ERROR_MORE_DATA) {  // a name longer than Windows allows: still listed
      name.resize(name.size() * 4);
      // Cancels the loop's increment so the same subkey is retried with a buffer four times
      // larger, 256 then 1024. At index 0 the unsigned value wraps and the increment brings it
      // back to 0.
      --index;
      continue;
    }
    if (rc != ERROR_SUCCESS) return rc;
    KeyCloser app;
    rc = RegOpenKeyExA(uninstall.key, name.c_str(), 0, KEY_READ, &app.key);
    if (rc == ERROR_FILE_NOT_FOUND) continue;  // removed meanwhile
    if (rc != ERROR_SUCCESS) return rc;
    InstalledProgram p;
    p.root = root;
    p.key_name.assign(name.data(), cch);
    p.display_name = StringValue(app.key, "DisplayName");
    p.display_version = StringValue(app.key, "DisplayVersion");
    p.publisher = StringValue(app.key, "Publisher");
    p.uninstall_string = StringValue(app.key, "UninstallString");
    programs->push_back(std::move(p));
  }
}

}  // namespace

bool ListInstalledPrograms(std::vector<InstalledProgram>* programs, LONG* error) {
  programs->clear();
  *error = ERROR_SUCCESS;
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    *error = ListUnder(root, programs);
    // Stops at the first root that fails; entries gathered before the failure stay in the list.
    if (*error != ERROR_SUCCESS) return false;
  }
  return true;
}

std::vector<InstalledProgram> FindInstalledPrograms(const std::vector<InstalledProgram>& programs,
                                                    const std::string& name) {
  std::vector<InstalledProgram> found;
  for (const auto& p : programs)
    if (EqualNoCase(p.key_name, name) ||
        (!p.display_name.empty() && EqualNoCase(p.display_name, name)))
      found.push_back(p);
  return found;
}

BOOL RunProgramAndWait(const std::string& command_line, DWORD* exit_code) {
  STARTUPINFOA startup;
  PROCESS_INFORMATION info;
  if (!CreateProcessA(nullptr, command_line.c_str(), nullptr, nullptr, 0, 0, nullptr, nullptr,
                      &startup, &info))
    return 0;
  // The thread handle is not needed for waiting; the process handle stays open until the exit code
  // has been read.
  CloseHandle(info.hThread);
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(info.hProcess, &code);
  CloseHandle(info.hProcess);
  *exit_code = code;
  return 1;
}

}  // namespace platform

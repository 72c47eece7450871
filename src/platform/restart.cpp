/*
 * Records restart requests and later carries out the work a starting Windows would do.
 * ExitWindowsEx stores the flags as hex text in the machine's Restart/Pending setting,
 * PendingRestart parses them back, and RunBootWork clears them once its steps are through. Those
 * steps run in a fixed order: delayed file moves from the registry, WININIT.INI renames, removal
 * of volatile keys, then the RunOnce commands. They share one BootResult, filled through Done and
 * Failed, which also write each line to the journal. A step whose key, value or file is absent
 * simply does nothing, and a failing entry doesn't stop those after it.
 */
#include "platform/restart.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/environment.h"
#include "platform/file_internal.h"
#include "platform/files.h"
#include "platform/handles.h"
#include "platform/journal.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/system_info.h"

namespace platform {

namespace {

const char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
const char kPendingRenames[] = "PendingFileRenameOperations";
const char kRunOnce[] = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

void Done(BootResult& result, const std::string& line) {
  result.done.push_back(line);
  AppendJournal("Boot", line);
}

void Failed(BootResult& result, const std::string& line, DWORD code) {
  std::string text = line + " failed (error " + std::to_string(code) + ")";
  result.errors.push_back(text);
  AppendJournal("Boot", text);
}

std::string StripDevicePrefix(std::string path) {
  if (path.rfind("\\??\\", 0) == 0) path.erase(0, 4);
  return path;
}

// Deletes a file, or an empty folder, as the delayed delete does both.
bool DeleteEntry(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so it must be ruled out before the directory bit is
  // tested. A missing entry then goes to DeleteFileA, which supplies the error that DoMove
  // reports.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return RemoveDirectoryA(path.c_str());
  return DeleteFileA(path.c_str());
}

// An empty `dest` means delete, and `replace` is then ignored. Otherwise, without `replace`, the
// move fails if the destination already exists. Both callers rely on this: a failure is recorded
// and the next entry still gets its turn.
void DoMove(BootResult& result, const std::string& source, const std::string& dest, bool replace) {
  if (dest.empty()) {
    if (DeleteEntry(source))
      Done(result, "deleted " + source);
    else
      Failed(result, "deleting " + source, GetLastError());
    return;
  }
  if (MoveFileExA(source.c_str(), dest.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0))
    Done(result, "moved " + source + " to " + dest);
  else
    Failed(result, "moving " + source + " to " + dest, GetLastError());
}

void PendingRenames(BootResult& result) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                    &key) != ERROR_SUCCESS)
    return;
  DWORD type = 0, size = 0;
  // The first query only asks for the size, so that the buffer can be made to fit before the
  // second one reads the data.
  if (RegQueryValueExA(key, kPendingRenames, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
    std::string data(size, '\0');
    LONG rc = RegQueryValueExA(key, kPendingRenames, nullptr, &type,
                               reinterpret_cast<BYTE*>(data.data()), &size);
    if (rc == ERROR_SUCCESS) {
      data.resize(size);
      // REG_MULTI_SZ: strings ended by NUL, the list by one more NUL. An
      // empty destination is a real (empty) string here, so split exactly.
      std::vector<std::string> strings;
      // Text after the last NUL, if there is any, still counts as a string: `end` becomes the data
      // size and the loop stops after it.
      for (size_t pos = 0; pos < data.size();) {
        size_t end = data.find('\0', pos);
        if (end == std::string::npos) end = data.size();
        strings.push_back(data.substr(pos, end - pos));
        pos = end + 1;
      }
      // Only an odd count can hold the list's own terminator. "a\0\0\0" splits into "a", "", ""
      // and loses one, leaving the pair ("a", ""), a deletion. "a\0b\0\0" splits into "a", "b", ""
      // and leaves ("a", "b"). Dropping every trailing empty string would lose the deletion.
      while (!strings.empty() && strings.back().empty() && strings.size() % 2 == 1)
        strings.pop_back();
      // A last source without a destination is not acted on, since `i + 1` must be a valid index
      // too.
      for (size_t i = 0; i + 1 < strings.size(); i += 2) {
        std::string dest = strings[i + 1];
        bool replace = !dest.empty() && dest[0] == '!';
        if (replace) dest.erase(0, 1);
        DoMove(result, StripDevicePrefix(strings[i]), StripDevicePrefix(dest), replace);
      }
    } else {
      Failed(result, "reading PendingFileRenameOperations", static_cast<DWORD>(rc));
    }
    // Reached whether or not the moves, or even the read, succeeded, so a failed entry is not
    // tried again at the next boot.
    RegDeleteValueA(key, kPendingRenames);
  }
  RegCloseKey(key);
}

// The DEST=SOURCE lines of every [rename] section of WININIT.INI, in file
// order. Every section of that name counts: a file written by hand may hold
// one with blanks before its header and another one appended after it.
std::vector<std::pair<std::string, std::string>> RenameLines(const std::string& wininit) {
  // Each pair is (destination, source), the order of the line itself and the reverse of the
  // registry's pairs. The list stays empty when the path has no host path or the file can't be
  // read.
  std::vector<std::pair<std::string, std::string>> lines;
  std::optional<std::filesystem::path> host = HostPath(wininit);
  if (!host) return lines;
  std::string text;
  DWORD error = 0;
  if (!detail::ReadRegularFile(*host, &text, &error)) return lines;
  std::istringstream in(text);
  // std::getline leaves the "\r" of a CRLF line in place, so it is trimmed along with blanks and
  // tabs. A string of nothing else becomes empty.
  auto trim = [](const std::string& t) {
    size_t b = t.find_first_not_of(" \t\r");
    return b == std::string::npos ? std::string()
                                  : t.substr(b, t.find_last_not_of(" \t\r") - b + 1);
  };
  bool in_rename = false;
  for (std::string raw; std::getline(in, raw);) {
    std::string t = trim(raw);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      // For "[rename]" the "]" is at index 7, so 6 characters are taken from index 1. Without a
      // "]" the rest of the line is the name.
      std::string name =
          trim(t.substr(1, t.find(']') == std::string::npos ? std::string::npos : t.find(']') - 1));
      // The length is checked first because std::equal takes its range from `name` alone and would
      // run past the end of "rename" for a longer one. Any other section header turns `in_rename`
      // off again.
      in_rename =
          name.size() == 6 && std::equal(name.begin(), name.end(), "rename", [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == b;
          });
      continue;
    }
    size_t eq = t.find('=');
    // The split is at the first "=", and both sides are trimmed. Lines without one are skipped.
    if (in_rename && eq != std::string::npos)
      lines.emplace_back(trim(t.substr(0, eq)), trim(t.substr(eq + 1)));
  }
  return lines;
}

void WinInitRenames(BootResult& result) {
  std::string wininit = GetWindowsDirectory() + "\\WININIT.INI";
  if (GetFileAttributesA(wininit.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  for (auto& [dest, source] : RenameLines(wininit)) {
    // NUL in any letter case is turned into the empty destination that DoMove takes as a deletion.
    bool nul = dest.size() == 3 && std::toupper(static_cast<unsigned char>(dest[0])) == 'N' &&
               std::toupper(static_cast<unsigned char>(dest[1])) == 'U' &&
               std::toupper(static_cast<unsigned char>(dest[2])) == 'L';
    // These lines have no "!" marker, so an existing destination is always replaced.
    DoMove(result, source, nul ? "" : dest, true);
  }
  if (DeleteFileA(wininit.c_str()))
    Done(result, "deleted " + wininit);
  else
    Failed(result, "deleting " + wininit, GetLastError());
}

void RunOnce(BootResult& result, HKEY root) {
  HKEY key;
  if (RegOpenKeyExA(root, kRunOnce, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return;
  // Read them all first: each value is deleted before its command runs, as
  // Windows does, so a command that fails is not run again at the next start.
  std::vector<std::pair<std::string, std::string>> commands;
  for (DWORD index = 0;; ++index) {
    char name[1024];
    DWORD name_size = sizeof name, type = 0, data_size = 0;
    LONG rc = RegEnumValueA(key, index, name, &name_size, nullptr, &type, nullptr, &data_size);
    // Any enumeration error, normally the end of the list, ends the reading; the commands
    // collected so far still run.
    if (rc != ERROR_SUCCESS) break;
    // Values that aren't strings are neither run nor deleted.
    if (type != REG_SZ && type != REG_EXPAND_SZ) continue;
    std::string data(data_size, '\0');
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &data_size) != ERROR_SUCCESS)
      continue;
    std::string command = data.substr(0, data.find('\0'));
    if (type == REG_EXPAND_SZ) {
      // The first call returns the length needed, including the NUL. Assigning from c_str() below
      // drops that NUL again.
      std::string expanded(ExpandEnvironmentStringsA(command.c_str(), nullptr, 0), '\0');
      ExpandEnvironmentStringsA(command.c_str(), expanded.data(),
                                static_cast<DWORD>(expanded.size()));
      command = expanded.c_str();
    }
    commands.emplace_back(name, command);
  }
  // Deleting starts only after the enumeration is over, because removing a value would shift the
  // indexes of those behind it.
  for (auto& [name, command] : commands) {
    RegDeleteValueA(key, name.c_str());
    STARTUPINFOA startup;
    PROCESS_INFORMATION info;
    std::vector<char> line(command.begin(), command.end());
    line.push_back('\0');
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, 0, 0, nullptr, nullptr, &startup,
                        &info)) {
      Failed(result, "running " + command, GetLastError());
      continue;
    }
    CloseHandle(info.hThread);
    // Waits without a time limit, so the commands run strictly one after another. The process
    // handle must stay open until the exit code has been read.
    WaitForSingleObject(info.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(info.hProcess, &exit_code);
    CloseHandle(info.hProcess);
    // Any command that could be started counts as done, even with a nonzero exit code; only a
    // failed start goes to `errors`.
    Done(result, "ran " + command + " (exit code " + std::to_string(exit_code) + ")");
  }
  RegCloseKey(key);
}

}  // namespace

BOOL ExitWindowsEx(UINT flags, DWORD) {
  const bool shutting_down = flags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF);
  // Only shutdown, reboot and power-off need the privilege; EWX_LOGOFF is 0 and matches no bit.
  // The check comes before anything is stored, so a refused request leaves no setting and no
  // journal line.
  if (shutting_down && CurrentMachine().IsNT() && !PrivilegeEnabled(SE_SHUTDOWN_NAME)) {
    SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return 0;
  }
  char hex[16];
  // Flags 0x6 (reboot and force) give "0x00000006": ten characters and a NUL, which fit in `hex`.
  std::snprintf(hex, sizeof hex, "0x%08X", flags);
  if (shutting_down) CurrentMachine().SetSetting("Restart", "Pending", hex);
  AppendJournal("ExitWindowsEx", hex);
  return 1;
}

long PendingRestart() {
  std::string pending = CurrentMachine().Setting("Restart", "Pending");
  if (pending.empty()) return -1;
  // Base 16 accepts the "0x" prefix that ExitWindowsEx writes.
  return std::strtol(pending.c_str(), nullptr, 16);
}

// The work doesn't depend on a pending request, so a boot without one runs the same steps. Files
// are moved before the RunOnce commands start, so those commands find them in their new places.
BootResult RunBootWork() {
  BootResult result;
  RegistryAsSystem as_system;
  PendingRenames(result);
  WinInitRenames(result);
  // Comes before RunOnce, so volatile keys made by those commands are not removed by this boot.
  LONG rc = DeleteVolatileRegistryKeys();
  if (rc != ERROR_SUCCESS)
    Failed(result, "removing volatile registry keys", static_cast<DWORD>(rc));
  RunOnce(result, HKEY_LOCAL_MACHINE);
  RunOnce(result, HKEY_CURRENT_USER);
  // An empty setting reads as no request (-1). The setting is written only when there is something
  // to clear.
  if (PendingRestart() != -1) CurrentMachine().SetSetting("Restart", "Pending", "");
  Done(result, "finished");
  return result;
}

}  // namespace platform

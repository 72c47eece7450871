/*
 * Opens a file, folder or URL the way the Windows shell does, and returns a value above 32 on
 * success or an SE_ERR code. ShellExecuteA normalizes its arguments and hands them to Execute,
 * which tries a URL scheme first and otherwise has Locate turn the name into a full path. Folders
 * succeed without starting anything, programs run directly, and other files go through the command
 * registered under HKEY_CLASSES_ROOT. A host executable or script without such a command is run
 * itself. Every process starts through Run, which doesn't wait for it.
 */
#include "platform/shell_execute.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/environment.h"
#include "platform/file_internal.h"
#include "platform/handles.h"
#include "platform/journal.h"
#include "platform/last_error.h"
#include "platform/machine.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"

namespace platform {

namespace {

namespace fs = std::filesystem;

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 0x7F can have.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A colon counts too, so "C:A.EXE" is not a bare name and is not looked for in the system
// directories.
bool HasFolder(const std::string& name) { return name.find_first_of("\\/:") != std::string::npos; }

std::string JoinWindows(const std::string& dir, const std::string& name) {
  return !dir.empty() && dir.back() == '\\' ? dir + name : dir + "\\" + name;
}

// The extension of the last component with its period ("" when none).
std::string ExtensionOf(const std::string& path) {
  size_t slash = path.find_last_of("\\/:");
  size_t dot = path.find_last_of('.');
  // A period before the last separator belongs to a folder: "C:\A.B\README" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot);
}

// "http://host/x" and the like: a scheme of two or more characters before ':'
// (one letter is a drive).
std::optional<std::string> UrlScheme(const std::string& file) {
  size_t colon = file.find(':');
  if (colon == std::string::npos || colon < 2 ||
      !std::isalpha(static_cast<unsigned char>(file[0]))) {
    return std::nullopt;
  }
  for (size_t k = 0; k < colon; ++k) {
    unsigned char c = static_cast<unsigned char>(file[k]);
    // A backslash or slash before the colon also ends up here, so such a path is not taken for a
    // URL.
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return file.substr(0, colon);
}

// A string value of HKCR\<key> (null name: the default value), with
// REG_EXPAND_SZ expanded; nullopt when the key or value is missing or empty.
std::optional<std::string> ClassesString(const std::string& key, const char* name = nullptr) {
  HKEY k = 0;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD type = 0, size = 0;
  std::optional<std::string> result;
  if (RegQueryValueExA(k, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
    std::string data(size, '\0');
    if (RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) ==
        ERROR_SUCCESS) {
      // The size reported by the second read may differ from the first; the string never grows
      // past what was allocated.
      data.resize(std::min<size_t>(size, data.size()));
      // Registry strings usually carry their NUL in the data. Cutting at the first one keeps it
      // out of the key names and command lines built from the result.
      if (size_t nul = data.find('\0'); nul != std::string::npos) data.resize(nul);
      if (type == REG_EXPAND_SZ) {
        DWORD need = ExpandEnvironmentStringsA(data.c_str(), nullptr, 0);
        std::string expanded(need, '\0');
        // `need` includes the NUL, so a 10-character result needs 11 and is cut back to 10. If the
        // second call fails or asks for more room, the unexpanded text is kept.
        if (need > 0 && ExpandEnvironmentStringsA(data.c_str(), expanded.data(), need) <= need) {
          expanded.resize(need - 1);
          data = expanded;
        }
      }
      if (!data.empty()) result = data;
    }
  }
  RegCloseKey(k);
  return result;
}

// The command registered for `verb` (null: the class's default verb, else
// "open") of the class behind `key` (".ext" or a URL scheme).
std::optional<std::string> AssociatedCommand(const std::string& key, const char* verb) {
  std::string class_name = key;
  // An extension names its class indirectly: if the default value of ".txt" is "txtfile", the
  // command is read from "txtfile\shell\open\command". A URL scheme is itself the class, as in
  // "http\shell\open\command".
  if (key[0] == '.') {
    auto c = ClassesString(key);
    if (!c) return std::nullopt;
    class_name = *c;
  }
  // An empty default value comes back as nullopt, so it also leads to "open". A verb given by the
  // caller has no fallback.
  std::string chosen = verb ? verb : ClassesString(class_name + "\\shell").value_or("open");
  return ClassesString(class_name + "\\shell\\" + chosen + "\\command");
}

// The command of an association with its placeholders filled in.
std::string ExpandCommand(const std::string& command, const std::string& file,
                          const std::string& params) {
  // The dummy "x" takes the program's place at index 0, so the first parameter is at index 1,
  // where %2 looks for it. With params "a b", %2 gives "a", %3 gives "b" and %4 gives nothing.
  std::vector<std::string> single = SplitCommandLine("x " + params);
  std::string out;
  bool file_placed = false;
  for (size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    // A "%" at the very end has nothing to select and is copied as it is.
    if (c != '%' || i + 1 == command.size()) {
      out += c;
      continue;
    }
    char next = command[i + 1];
    // The path goes in without quotes of its own; those around %1 in the registered command are
    // what keep a path with spaces together.
    if (next == '1' || next == 'L' || next == 'l') {
      out += file;
      file_placed = true;
    } else if (next == '*') {
      out += params;
    } else if (next >= '2' && next <= '9') {
      size_t index = static_cast<size_t>(next - '1');
      if (index < single.size()) out += single[index];
    } else if (next == '%') {
      out += '%';
    } else {
      // An unknown placeholder keeps its "%", and the character after it is handled in the next
      // round, so "%d" stays "%d".
      out += c;
      continue;
    }
    // Skips the character after the "%", so "%%1" gives a literal "%1" and not the file.
    ++i;
  }
  // A command that names no place for the file gets it at the end, quoted: `notepad.exe` becomes
  // `notepad.exe "C:\A.TXT"`. Only %1 and %L count as a place, not %*.
  if (!file_placed) out += " \"" + file + "\"";
  return out;
}

// Maps a CreateProcessA error to the shell's smaller set of codes. Errors without a case of their
// own become SE_ERR_ACCESSDENIED.
std::intptr_t ShellErrorOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return SE_ERR_FNF;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return SE_ERR_PNF;
    case ERROR_BAD_EXE_FORMAT:
      return SE_ERR_BAD_FORMAT;
    case ERROR_NOT_ENOUGH_MEMORY:
      return SE_ERR_NOMEM;
    case ERROR_SHARING_VIOLATION:
      return SE_ERR_SHARE;
    default:
      return SE_ERR_ACCESSDENIED;
  }
}

std::intptr_t Run(const std::string& command_line, const char* directory) {
  STARTUPINFOA startup;
  PROCESS_INFORMATION info;
  // A null or empty directory is passed as null, so the new process starts in the caller's current
  // directory.
  if (!CreateProcessA(nullptr, command_line.c_str(), nullptr, nullptr, 0, 0, nullptr,
                      directory && *directory ? directory : nullptr, &startup, &info)) {
    return ShellErrorOf(GetLastError());
  }
  // Closing the handles doesn't end the process; it runs on while the caller gets its result.
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return SE_SUCCESS;
}

bool IsProgramExtension(const std::string& ext) {
  std::string e = Lower(ext);
  return e == ".exe" || e == ".com" || e == ".bat" || e == ".cmd" || e == ".pif";
}

bool IsHostProgram(const fs::path& host) {
  const std::string head = detail::ReadFileHead(host, 4);
  // The literal is split because a hex escape takes every hex digit that follows, and the "E" of
  // "ELF" is one.
  return head ==
             "\x7f"
             "ELF" ||
         head.rfind("#!", 0) == 0;
}

// The full Windows path of `file` as the shell finds it: relative to
// `directory` (else the current directory), a bare name also in the system
// and Windows directories.
std::optional<TranslatedPath> Locate(const std::string& file, const char* directory) {
  std::string base = directory && *directory ? std::string(directory) : GetCurrentDirectory();
  // A drive or a leading separator keeps the name from being joined to `base`; GetFullPathName
  // below completes what is still missing.
  bool absolute = file.size() >= 2 && (file[1] == ':' || file[0] == '\\' || file[0] == '/');
  // The order is the search order. For "calc.exe" with directory "C:\DATA", "C:\DATA\calc.exe" is
  // tried first, then the system directory and then the Windows directory.
  std::vector<std::string> candidates = {absolute ? file : JoinWindows(base, file)};
  if (!HasFolder(file)) {
    const Machine& m = CurrentMachine();
    for (const std::string& dir :
         {m.Setting("Machine", "SystemDir"), m.Setting("Machine", "WindowsDir")}) {
      if (!dir.empty()) candidates.push_back(JoinWindows(dir, file));
    }
  }
  // If no candidate exists, the first is returned with `exists` false, so that Execute judges the
  // missing file by the place the caller meant.
  std::optional<TranslatedPath> first;
  for (const auto& c : candidates) {
    std::string full = GetFullPathName(c);
    auto t = TranslatePath(full.empty() ? c : full);
    if (!t) {
      if (!first) return std::nullopt;  // the file as given is refused: keep its error
      continue;
    }
    if (t->exists) return t;
    if (!first) first = t;
  }
  return first;
}

std::intptr_t Execute(const char* verb, const std::string& file, const std::string& params,
                      const char* lpDirectory) {
  // Must come before Locate, which would treat the URL as a file path.
  if (auto scheme = UrlScheme(file)) {
    auto command = AssociatedCommand(*scheme, verb);
    if (!command) {
      SetLastError(ERROR_NO_ASSOCIATION);
      return SE_ERR_NOASSOC;
    }
    return Run(ExpandCommand(*command, file, params), lpDirectory);
  }

  auto t = Locate(file, lpDirectory);
  if (!t) return SE_ERR_PNF;
  std::error_code ec;
  if (!t->exists) {
    // The parent folder decides between the two errors: if it exists only the file is missing,
    // otherwise the path is wrong.
    bool folder = fs::is_directory(t->host.parent_path(), ec);
    SetLastError(folder ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND);
    return folder ? SE_ERR_FNF : SE_ERR_PNF;
  }
  if (fs::is_directory(t->host, ec)) {
    // Nothing is started for a folder; "open" and "explore" just report success, and other verbs
    // have no association.
    std::string v = verb ? Lower(verb) : "open";
    if (v == "open" || v == "explore") return SE_SUCCESS;
    SetLastError(ERROR_NO_ASSOCIATION);
    return SE_ERR_NOASSOC;
  }

  bool open = !verb || Lower(verb) == "open";
  std::string ext = ExtensionOf(t->windows);
  // The quotes keep a path with spaces together as the program name on the command line.
  std::string quoted = "\"" + t->windows + "\"";
  std::string program_line = params.empty() ? quoted : quoted + " " + params;
  // Programs are run before the registry is consulted, but only for "open" or no verb. Another
  // verb, such as "print", needs a registered command even for an .exe.
  if (open && IsProgramExtension(ext)) return Run(program_line, lpDirectory);
  if (!ext.empty()) {
    if (auto command = AssociatedCommand(ext, verb)) {
      return Run(ExpandCommand(*command, t->windows, params), lpDirectory);
    }
  }
  // Looked at last, so a registered association wins over the file's content: a script whose
  // extension has a command is opened with that command.
  if (open && IsHostProgram(t->host)) return Run(program_line, lpDirectory);
  SetLastError(ERROR_NO_ASSOCIATION);
  return SE_ERR_NOASSOC;
}

}  // namespace

std::intptr_t ShellExecuteA(void*, const char* lpOperation, const char* lpFile,
                            const char* lpParameters, const char* lpDirectory, int) {
  if (!lpFile || !*lpFile) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return SE_ERR_FNF;
  }
  // An empty operation is treated like a null one, which lets the class's default verb apply;
  // passing "" on would look up a verb with no name.
  const char* verb = lpOperation && *lpOperation ? lpOperation : nullptr;
  std::string params = lpParameters ? lpParameters : "";
  std::intptr_t result = Execute(verb, lpFile, params, lpDirectory);
  if (result > 32) {
    // What the shell was asked to open, for tests (a folder or URL leaves no other trace).
    AppendJournal("ShellExecute", std::string(verb ? verb : "open") + " " + lpFile +
                                      (params.empty() ? "" : " " + params));
  }
  return result;
}

}  // namespace platform

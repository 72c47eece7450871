/*
 * Does the system work around an installation: replacing files at the next restart, deleting
 * trees, reading file versions and times, starting programs and rebooting. IsNT must be set
 * beforehand, as it splits the restart handling: NT keeps pending renames in the registry through
 * MoveFileEx, other systems in the [rename] section of WININIT.INI. RestartReplace and
 * CancelRestartReplace have to agree on both forms. Depending on the function, a failure raises an
 * exception, gives a false or empty result, shows a message box or is passed over silently.
 */
#include "startup/install_support.h"

#include <cstring>
#include <random>

#include "platform/files.h"
#include "platform/handles.h"
#include "platform/last_error.h"
#include "platform/msgbox.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/restart.h"
#include "platform/shell_execute.h"
#include "platform/system_info.h"
#include "platform/time.h"
#include "platform/version_info.h"
#include "startup/common_functions.h"
#include "startup/exceptions.h"
#include "startup/messages.h"
#include "startup/path_functions.h"
#include "startup/source_stream_file.h"
#include "startup/version_checks.h"

namespace setup {

namespace {

// Twenty-five bits fill exactly the five base-32 digits written by UniqueNameDigits, so no two
// counters share a name.
constexpr std::uint32_t kUniqueNameMask = 0x1FFFFFF;  // 2^25 names
// The fixed seed gives the same sequence in each process until SeedUniqueNames is called.
std::minstd_rand g_unique_random{1};

[[noreturn]] void RaiseLastError() { throw Exception(SystemErrorText(platform::GetLastError())); }

// Closes a kernel handle on every path.
class HandleGuard {
 public:
  explicit HandleGuard(platform::HANDLE h) : h_(h) {}
  ~HandleGuard() {
    if (h_ && h_ != platform::INVALID_HANDLE_VALUE) platform::CloseHandle(h_);
  }
  // Copying is forbidden because two guards would close the same handle twice.
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  platform::HANDLE get() const { return h_; }
  void close() {
    if (h_ && h_ != platform::INVALID_HANDLE_VALUE) platform::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  platform::HANDLE h_;
};

// The lines of a text file (CRLF or LF ends); raises the system's text.
std::vector<std::string> ReadTextLines(const std::string& filename) {
  platform::HANDLE h =
      platform::CreateFileA(filename.c_str(), platform::GENERIC_READ, platform::FILE_SHARE_READ,
                            nullptr, platform::OPEN_EXISTING, 0, nullptr);
  if (h == platform::INVALID_HANDLE_VALUE) RaiseLastError();
  HandleGuard guard(h);
  std::string text;
  char buffer[4096];
  for (;;) {
    platform::DWORD n = 0;
    if (!platform::ReadFile(h, buffer, sizeof(buffer), &n, nullptr)) RaiseLastError();
    // A successful read of zero bytes marks the end of the file.
    if (n == 0) break;
    text.append(buffer, n);
  }
  std::vector<std::string> lines;
  std::size_t start = 0;
  // A line break at the end of the text adds no empty last line: "a\r\nb\r\n" gives a and b.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line =
        text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// Each line gets a CRLF, the last one too, whatever ending it had when it was read. A write that
// stores fewer bytes than asked counts as a failure.
void WriteTextLines(platform::HANDLE h, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  platform::DWORD written = 0;
  if (!platform::WriteFile(h, text.data(), static_cast<platform::DWORD>(text.size()), &written,
                           nullptr) ||
      written != text.size())
    RaiseLastError();
}

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Adds one line at the end of the [rename] section and keeps the other lines in order. An existing
// file is not edited in place: the new content goes to a temporary file in the Windows directory,
// which then takes its place.
void RestartReplaceWinInit(const std::string& temp_file, const std::string& dest_file) {
  const std::string win_init = AddBackslash(GetWinDir()) + "WININIT.INI";
  const bool existed = FileExists(win_init);
  std::string new_file = win_init;
  std::vector<std::string> old_lines;
  if (existed) {
    new_file = GenerateUniqueName(GetWinDir(), ".tmp");
    // Three null arguments make Windows flush its cached copy of the file, so the direct read
    // below sees entries written earlier through the profile calls.
    platform::WritePrivateProfileStringA(nullptr, nullptr, nullptr, win_init.c_str());
    old_lines = ReadTextLines(win_init);
  }
  std::vector<std::string> out;
  std::size_t i = 0;
  bool found = false;
  for (; i < old_lines.size(); ++i) {
    const std::string& line = old_lines[i];
    if (!Trim(line).empty() && Trim(line)[0] == '[') {
      if (found) break;  // the next section: the new line goes before it
      if (SameTextAnsi(line, "[rename]")) found = true;
    }
    out.push_back(line);
  }
  // Without a [rename] section the loop has copied all lines, so the section is started at the end
  // of the file.
  if (!found) out.push_back("[rename]");
  // The format is destination=source, and a destination of NUL means the source is deleted. Short
  // names are used because WININIT.INI is processed at an early stage of start-up that does not
  // know long ones.
  out.push_back((dest_file.empty() ? std::string("NUL") : GetShortName(dest_file)) + "=" +
                GetShortName(temp_file));
  for (; i < old_lines.size(); ++i) out.push_back(old_lines[i]);

  platform::HANDLE h =
      platform::CreateFileA(new_file.c_str(), platform::GENERIC_WRITE, 0, nullptr,
                            platform::CREATE_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == platform::INVALID_HANDLE_VALUE) RaiseLastError();
  try {
    // The guard lives inside the try block so that the handle is closed before the catch block
    // deletes the file; opened without sharing, the file could not be deleted while still open.
    HandleGuard guard(h);
    WriteTextLines(h, out);
  } catch (...) {
    if (existed) platform::DeleteFileA(new_file.c_str());
    throw;
  }
  if (existed) {
    // The old file has to go first, because MoveFile does not overwrite an existing target.
    if (!platform::DeleteFileA(win_init.c_str())) {
      // The code is saved before the clean-up call, which can change the last error.
      platform::DWORD code = platform::GetLastError();
      platform::DeleteFileA(new_file.c_str());
      throw Exception(SystemErrorText(code));
    }
    if (!platform::MoveFileA(new_file.c_str(), win_init.c_str())) RaiseLastError();
  }
}

}  // namespace

// Writes the low 25 bits as five base-32 digits, filled from the right: 33 gives "00011".
std::string UniqueNameDigits(std::uint32_t counter) {
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  std::string s(5, '0');
  for (int i = 4; i >= 0; --i) {
    s[static_cast<std::size_t>(i)] = kDigits[counter & 31];
    counter >>= 5;
  }
  return s;
}

// Seed 0 becomes 1, so both give the same sequence of names.
void SeedUniqueNames(std::uint32_t seed) { g_unique_random.seed(seed ? seed : 1); }

// Begins at a random counter and steps upwards until a free name turns up. Only the name is
// returned; nothing is created, so a second call may give the same name if the caller has not yet
// made the file.
std::string GenerateUniqueName(const std::string& dir_in, const std::string& extension) {
  const std::string dir = AddBackslash(dir_in);
  const std::uint32_t start = static_cast<std::uint32_t>(g_unique_random()) & kUniqueNameMask;
  std::uint32_t counter = start;
  for (;;) {
    // The mask wraps 1FFFFFF round to 0. Coming back to `start` means the other names are all
    // taken, which ends the search with an exception.
    counter = (counter + 1) & kUniqueNameMask;
    if (counter == start)
      throw Exception(FmtSetupMessage1(msgErrorTooManyFilesInDir, RemoveBackslashUnlessRoot(dir)));
    std::string candidate = dir + "ks-" + UniqueNameDigits(counter) + extension;
    if (!FileOrDirExists(candidate)) return candidate;
  }
}

void RestartReplace(const std::string& temp_file, const std::string& dest_file) {
  if (!IsNT) {
    RestartReplaceWinInit(temp_file, dest_file);
    return;
  }
  // An empty destination is passed as null, which together with the delay flag tells Windows to
  // delete the file at the next restart.
  if (!platform::MoveFileExA(
          temp_file.c_str(), dest_file.empty() ? nullptr : dest_file.c_str(),
          platform::MOVEFILE_REPLACE_EXISTING | platform::MOVEFILE_DELAY_UNTIL_REBOOT))
    throw Exception(FmtSetupMessage(msgErrorFunctionFailed,
                                    {"MoveFileEx", std::to_string(platform::GetLastError())}));
}

// Removes pending operations whose source is temp_file. Problems in reading or writing the list
// are passed over without an exception.
void CancelRestartReplace(const std::string& temp_file) {
  if (!IsNT) {
    const std::string win_init = AddBackslash(GetWinDir()) + "WININIT.INI";
    if (!FileExists(win_init)) return;
    // RestartReplaceWinInit stored the short name, so that form is compared first; the full name
    // is accepted as well.
    const std::string short_temp = GetShortName(temp_file);
    std::vector<std::string> lines;
    try {
      lines = ReadTextLines(win_init);
    } catch (const std::exception&) {
      return;
    }
    std::vector<std::string> out;
    // `changed` tells that a matching line was dropped; `other` tells that something besides the
    // [rename] header and blank lines remains.
    bool in_rename = false, changed = false, other = false;
    for (const std::string& line : lines) {
      const std::string t = Trim(line);
      // Each section header updates the flag, so equal text in other sections is left alone.
      if (!t.empty() && t[0] == '[') in_rename = SameTextAnsi(t, "[rename]");
      const std::size_t eq = t.find('=');
      if (in_rename && eq != std::string::npos &&
          (SameTextAnsi(Trim(t.substr(eq + 1)), short_temp) ||
           SameTextAnsi(Trim(t.substr(eq + 1)), temp_file))) {
        changed = true;
        continue;
      }
      if (!t.empty() && !SameTextAnsi(t, "[rename]")) other = true;
      out.push_back(line);
    }
    if (!changed) return;
    // Once nothing but an empty [rename] section is left, the file is deleted instead of
    // rewritten.
    if (!other) {
      platform::DeleteFileA(win_init.c_str());
      return;
    }
    platform::HANDLE h =
        platform::CreateFileA(win_init.c_str(), platform::GENERIC_WRITE, 0, nullptr,
                              platform::CREATE_ALWAYS, platform::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == platform::INVALID_HANDLE_VALUE) return;
    HandleGuard guard(h);
    try {
      WriteTextLines(h, out);
    } catch (const std::exception&) {
    }
    return;
  }
  static const char kSessionManager[] = "System\\CurrentControlSet\\Control\\Session Manager";
  static const char kPending[] = "PendingFileRenameOperations";
  platform::HKEY key = 0;
  if (platform::RegOpenKeyExA(platform::HKEY_LOCAL_MACHINE, kSessionManager, 0,
                              platform::KEY_QUERY_VALUE | platform::KEY_SET_VALUE,
                              &key) != platform::ERROR_SUCCESS)
    return;
  platform::DWORD type = 0, size = 0;
  std::string data;
  // The first query, without a buffer, gives the size and type; the second fills the buffer, which
  // is then cut to the size actually returned.
  if (platform::RegQueryValueExA(key, kPending, nullptr, &type, nullptr, &size) ==
          platform::ERROR_SUCCESS &&
      type == platform::REG_MULTI_SZ) {
    data.resize(size);
    platform::RegQueryValueExA(key, kPending, nullptr, &type,
                               reinterpret_cast<platform::BYTE*>(data.data()), &size);
    data.resize(size);
  }
  std::vector<std::string> items;
  for (std::size_t at = 0; at < data.size();) {
    const std::size_t end = data.find('\0', at);
    const std::string item = data.substr(at, end == std::string::npos ? end : end - at);
    if (end == std::string::npos) break;
    at = end + 1;
    // The items come in pairs of source and destination, and an empty destination means deletion.
    // An empty item is therefore real at an odd position but ends the list at an even one: "a",
    // "", "" is one pair followed by the end.
    if (item.empty() && items.size() % 2 == 0) break;  // the list's final NUL
    items.push_back(item);
  }
  auto plain = [](std::string s) {
    if (!s.empty() && s[0] == '!') s.erase(0, 1);
    if (s.rfind("\\??\\", 0) == 0) s.erase(0, 4);
    return s;
  };
  std::string kept;
  bool changed = false;
  for (std::size_t i = 0; i + 1 < items.size(); i += 2) {
    // A match drops both halves of the pair; removing just one would shift the roles of all items
    // after it.
    if (SameTextAnsi(plain(items[i]), temp_file)) {
      changed = true;
      continue;
    }
    kept += items[i] + '\0' + items[i + 1] + '\0';
  }
  if (changed) {
    // With no pair left, the value is deleted rather than stored as an empty list.
    if (kept.empty()) {
      platform::RegDeleteValueA(key, kPending);
    } else {
      // A multi-string value ends with one more NUL after that of its last item.
      kept += '\0';
      platform::RegSetValueExA(key, kPending, 0, platform::REG_MULTI_SZ,
                               reinterpret_cast<const platform::BYTE*>(kept.data()),
                               static_cast<platform::DWORD>(kept.size()));
    }
  }
  platform::RegCloseKey(key);
}

// With is_dir, `path` is a directory whose content and then the directory itself are removed.
// Otherwise it may be a file pattern, and its own folder stays. A failed file deletion does not by
// itself make the result false; a directory that could not be removed does.
bool DelTree(const std::string& path, bool is_dir, bool delete_files, bool delete_subdirs_also,
             const TDeleteDirProc& delete_dir_proc, void* param) {
  bool result = true;
  if (delete_files) {
    std::string base, pattern;
    if (is_dir) {
      base = AddBackslash(path);
      pattern = base + "*";
    } else {
      base = PathExtractPath(path);
      pattern = path;
    }
    platform::WIN32_FIND_DATAA data;
    platform::HANDLE h = platform::FindFirstFileA(pattern.c_str(), &data);
    if (h != platform::INVALID_HANDLE_VALUE) {
      do {
        const std::string name = data.cFileName;
        const std::string full = base + name;
        // The attribute is cleared first because Windows refuses to delete a read-only file.
        if (data.dwFileAttributes & platform::FILE_ATTRIBUTE_READONLY)
          platform::SetFileAttributesA(full.c_str(),
                                       data.dwFileAttributes & ~platform::FILE_ATTRIBUTE_READONLY);
        if (!(data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY)) {
          platform::DeleteFileA(full.c_str());
        } else if (delete_subdirs_also && name != "." && name != "..") {
          // The recursion leaves out "." and "..", which would lead back into the same directory
          // or up into its parent.
          if (!DelTree(full, true, true, true, delete_dir_proc, param)) result = false;
        }
      } while (platform::FindNextFileA(h, &data));
      // The search is closed before the directory is removed, as an open search handle can keep
      // the directory in use.
      platform::FindClose(h);
    }
  }
  if (is_dir) {
    // A given delete_dir_proc replaces the system call, and its answer counts as the outcome.
    // Subdirectories go through the same procedure, deepest first.
    bool removed = delete_dir_proc ? delete_dir_proc(path, param)
                                   : platform::RemoveDirectoryA(path.c_str()) != 0;
    if (!removed) result = false;
  }
  return result;
}

// Makes up to `tries` attempts with 250 ms between them, so 4 tries wait at most 750 ms. A missing
// file ends the loop at once, and running out of tries is not reported.
void DelayDeleteFile(const std::string& filename, int tries) {
  for (int i = 0; i < tries; ++i) {
    if (i > 0) platform::Sleep(250);
    if (platform::DeleteFileA(filename.c_str())) return;
    platform::DWORD code = platform::GetLastError();
    if (code == platform::ERROR_FILE_NOT_FOUND || code == platform::ERROR_PATH_NOT_FOUND) return;
  }
}

bool GetVersionNumbers(const std::string& filename, TFileVersionNumbers& numbers) {
  platform::DWORD handle = 0;
  platform::DWORD size = platform::GetFileVersionInfoSizeA(filename.c_str(), &handle);
  if (size == 0) return false;
  std::vector<std::uint8_t> buffer(size);
  if (!platform::GetFileVersionInfoA(filename.c_str(), handle, size, buffer.data())) return false;
  void* fixed = nullptr;
  platform::UINT len = 0;
  if (!platform::VerQueryValueA(buffer.data(), "\\", &fixed, &len) || !fixed ||
      len < sizeof(platform::VS_FIXEDFILEINFO))
    return false;
  platform::VS_FIXEDFILEINFO info;
  // The block is copied out because `fixed` points into a plain byte buffer.
  std::memcpy(&info, fixed, sizeof(info));
  numbers.MS = info.dwFileVersionMS;
  numbers.LS = info.dwFileVersionLS;
  return true;
}

// Takes the time from the directory entry, so the file is never opened. Directories and names
// without a match give false, and `time` is set only on success.
bool GetLocalFileTime(const std::string& filename, platform::FILETIME& time) {
  platform::WIN32_FIND_DATAA data;
  platform::HANDLE h = platform::FindFirstFileA(filename.c_str(), &data);
  if (h == platform::INVALID_HANDLE_VALUE) return false;
  platform::FindClose(h);
  if (data.dwFileAttributes & platform::FILE_ATTRIBUTE_DIRECTORY) return false;
  platform::FILETIME local;
  if (!platform::FileTimeToLocalFileTime(&data.ftLastWriteTime, &local)) return false;
  time = local;
  return true;
}

// Sets or clears one flag bit in an existing file. False means the file is too short and was left
// alone; other failures raise an exception.
bool ModifyPifFile(const std::string& filename, bool close_on_exit) {
  platform::HANDLE h =
      platform::CreateFileA(filename.c_str(), platform::GENERIC_READ | platform::GENERIC_WRITE, 0,
                            nullptr, platform::OPEN_EXISTING, 0, nullptr);
  if (h == platform::INVALID_HANDLE_VALUE) RaiseLastError();
  HandleGuard guard(h);
  platform::DWORD high = 0;
  platform::DWORD size = platform::GetFileSize(h, &high);
  // INVALID_FILE_SIZE can also be the low half of a genuine size, so the last error has to decide.
  if (size == platform::INVALID_FILE_SIZE && platform::GetLastError() != platform::ERROR_SUCCESS)
    RaiseLastError();
  if (high == 0 && size < 0x171) return false;
  constexpr platform::LONG kFlagOffset = 0x63;
  constexpr std::uint8_t kCloseOnExit = 0x10;
  if (platform::SetFilePointer(h, kFlagOffset, nullptr, platform::FILE_BEGIN) ==
      platform::INVALID_SET_FILE_POINTER)
    RaiseLastError();
  std::uint8_t flags = 0;
  platform::DWORD n = 0;
  if (!platform::ReadFile(h, &flags, 1, &n, nullptr)) RaiseLastError();
  if (n != 1) throw Exception(SystemErrorText(platform::ERROR_HANDLE_EOF));
  // The file is written only if the bit differs, so flipping it gives the wanted state and keeps
  // the other bits: 13h with close_on_exit false becomes 03h.
  if (((flags & kCloseOnExit) != 0) != close_on_exit) {
    flags ^= kCloseOnExit;
    // The read moved the file position on by one byte, so it has to be set back before writing.
    if (platform::SetFilePointer(h, kFlagOffset, nullptr, platform::FILE_BEGIN) ==
        platform::INVALID_SET_FILE_POINTER)
      RaiseLastError();
    if (!platform::WriteFile(h, &flags, 1, &n, nullptr) || n != 1) RaiseLastError();
  }
  return true;
}

// True means that the process was started; its exit code is not returned. error_code is set only
// when the start fails.
bool InstExec(const std::string& filename, const std::string& params, std::string working_dir,
              bool wait_until_terminated, bool wait_until_idle, int show_cmd,
              const TProcessMessagesProc& process_messages, int& error_code) {
  std::string command_line = AddQuotes(filename) + " " + params;
  // Without a given directory the program starts in its own folder. If filename has no path
  // either, null is passed and the child inherits the current directory.
  if (working_dir.empty()) working_dir = RemoveBackslashUnlessRoot(PathExtractPath(filename));
  platform::STARTUPINFOA startup;
  startup.dwFlags = platform::STARTF_USESHOWWINDOW;
  startup.wShowWindow = static_cast<platform::WORD>(show_cmd);
  platform::PROCESS_INFORMATION info;
  if (!platform::CreateProcessA(nullptr, command_line.c_str(), nullptr, nullptr, 0, 0, nullptr,
                                working_dir.empty() ? nullptr : working_dir.c_str(), &startup,
                                &info)) {
    error_code = static_cast<int>(platform::GetLastError());
    return false;
  }
  // The thread handle is not needed and is closed at once; the process handle stays open for the
  // waits below.
  platform::CloseHandle(info.hThread);
  HandleGuard process(info.hProcess);
  if (wait_until_idle) platform::WaitForInputIdle(info.hProcess, platform::INFINITE);
  if (wait_until_terminated) {
    platform::DWORD r;
    do {
      // Messages are handled before each wait because MsgWaitForMultipleObjects does not wake for
      // input that was already seen in the queue. WAIT_OBJECT_0 + 1 reports new input and
      // continues the loop; the end of the process or a failed wait leaves it.
      if (process_messages) process_messages();
      r = platform::MsgWaitForMultipleObjects(1, &info.hProcess, 0, platform::INFINITE,
                                              platform::QS_ALLINPUT);
    } while (r == platform::WAIT_OBJECT_0 + 1);
  }
  return true;
}

bool InstShellExec(const std::string& filename, const std::string& params, std::string working_dir,
                   int show_cmd, int& error_code) {
  if (working_dir.empty()) working_dir = RemoveBackslashUnlessRoot(PathExtractPath(filename));
  std::intptr_t r =
      platform::ShellExecuteA(nullptr, "open", filename.c_str(), params.c_str(),
                              working_dir.empty() ? nullptr : working_dir.c_str(), show_cmd);
  // ShellExecute reports success as a value above 32. Lower values are its own error codes, and
  // they are handed on in place of the last error.
  if (r > 32) return true;
  error_code = static_cast<int>(r);
  return false;
}

std::string GetComputerNameString() {
  char buffer[platform::MAX_COMPUTERNAME_LENGTH + 1] = {};
  platform::DWORD size = sizeof(buffer);
  if (!platform::GetComputerNameA(buffer, &size)) return "";
  // On success `size` is the length without the terminator.
  return std::string(buffer, size);
}

std::string GetUserNameString() {
  char buffer[257] = {};
  platform::DWORD size = sizeof(buffer);
  if (!platform::GetUserNameA(buffer, &size)) return "";
  // GetUserName counts the terminator in `size`, so the string is built up to its NUL instead.
  return std::string(buffer);
}

namespace {
void RestartErrorBox() {
  platform::MessageBoxA(nullptr, SetupMessages[msgErrorRestartingComputer].c_str(),
                        SetupMessages[msgErrorTitle].c_str(),
                        platform::MB_OK | platform::MB_ICONEXCLAMATION);
}
}  // namespace

// NT allows a reboot only with the shutdown privilege enabled in the process token; other systems
// go straight to ExitWindowsEx. Any failure ends in a message box, not in an exception.
void RestartComputer() {
  if (IsNT) {
    platform::HANDLE token = nullptr;
    if (!platform::OpenProcessToken(
            nullptr, platform::TOKEN_ADJUST_PRIVILEGES | platform::TOKEN_QUERY, &token)) {
      RestartErrorBox();
      return;
    }
    HandleGuard guard(token);
    platform::TOKEN_PRIVILEGES privileges;
    privileges.PrivilegeCount = 1;
    platform::LookupPrivilegeValueA(nullptr, platform::SE_SHUTDOWN_NAME,
                                    &privileges.Privileges[0].Luid);
    privileges.Privileges[0].Attributes = platform::SE_PRIVILEGE_ENABLED;
    platform::AdjustTokenPrivileges(token, 0, &privileges, 0, nullptr, nullptr);
    // AdjustTokenPrivileges can return success without having granted the privilege, so the last
    // error is tested instead of its result.
    if (platform::GetLastError() != platform::ERROR_SUCCESS) {
      RestartErrorBox();
      return;
    }
  }
  if (!platform::ExitWindowsEx(platform::EWX_REBOOT, 0)) RestartErrorBox();
}

// Storage grows eight slots at a time. The number of used slots is count_, not the size of list_,
// so a loop over the list has to stop at count_.
void TSimpleStringList::Add(const std::string& s) {
  if (count_ == Capacity()) list_.resize(list_.size() + 8);
  list_[static_cast<std::size_t>(count_++)] = s;
}

void TSimpleStringList::AddIfDoesntExist(const std::string& s) {
  if (IndexOf(s) == -1) Add(s);
}

// The comparison is exact, including case, so AddIfDoesntExist keeps "A" and "a" as two entries.
int TSimpleStringList::IndexOf(const std::string& s) const {
  for (int i = 0; i < count_; ++i)
    if (list_[static_cast<std::size_t>(i)] == s) return i;
  return -1;
}

void TSimpleStringList::Clear() {
  list_.clear();
  list_.shrink_to_fit();
  // The count has to be reset along with the storage, or IndexOf would read slots that no longer
  // exist.
  count_ = 0;
}

}  // namespace setup

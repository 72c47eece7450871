// The routines through which the installation, the uninstall log processing
// and scripts act on the installed system: unique names, replacement at the
// next start of Windows, deleting trees, shared-file counts, version numbers,
// program information files, starting programs, restarting Windows.
//
// Errors are raised as setup::Exception with the final text from the messages;
// the file and I/O failures of RestartReplace (95 family) and ModifyPifFile
// carry the system's text for the error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/windows_types.h"

namespace setup {

// A full name Dir\ks-XXXXX<extension> that does not exist yet. Raises
// msgErrorTooManyFilesInDir when every name is taken.
std::string GenerateUniqueName(const std::string& dir, const std::string& extension);
// The five characters for a counter value (base 32, "0123456789ABCDEFGHIJKLMNOPQRSTUV").
std::string UniqueNameDigits(std::uint32_t counter);
// Seeds the generator behind GenerateUniqueName (start-up seeds it from the clock).
void SeedUniqueNames(std::uint32_t seed);

// Arranges for temp_file to replace dest_file (empty: to be deleted) when
// Windows next starts: delayed moves on NT, WININIT.INI [rename] on the 95 family.
void RestartReplace(const std::string& temp_file, const std::string& dest_file);
// Takes back what RestartReplace arranged for temp_file (a rollback removes
// its pending temporary files, and their moves must not fail or act at the next
// start): its delayed moves on NT, its [rename] lines on the 95 family, and a
// WININIT.INI left with nothing else. Call it before deleting temp_file.
// Failures are ignored: the move of a missing file does nothing at the start.
void CancelRestartReplace(const std::string& temp_file);

// Removes a directory in place of the system call; true on success.
using TDeleteDirProc = std::function<bool(const std::string& dir_name, void* param)>;
bool DelTree(const std::string& path, bool is_dir, bool delete_files, bool delete_subdirs_also,
             const TDeleteDirProc& delete_dir_proc = {}, void* param = nullptr);
void DelayDeleteFile(const std::string& filename, int tries);

// Adds one use to the file's count under HKLM\...\SharedDLLs. Raises
// msgErrorRegOpenKey when the key cannot be opened.
void IncrementSharedCount(const std::string& filename, bool already_existed);

struct TFileVersionNumbers {
  std::uint32_t MS = 0;  // major shl 16 or minor
  std::uint32_t LS = 0;  // release shl 16 or build
};
bool GetVersionNumbers(const std::string& filename, TFileVersionNumbers& numbers);
// The file's last-write time as a local file time.
bool GetLocalFileTime(const std::string& filename, platform::FILETIME& time);
// Sets or clears the close-on-exit flag (bit 10 hex of byte 99) of an MS-DOS
// program information file. False for a file shorter than 369 bytes.
bool ModifyPifFile(const std::string& filename, bool close_on_exit);

using TProcessMessagesProc = std::function<void()>;
// Starts `filename` with `params`; ErrorCode is written only on failure.
bool InstExec(const std::string& filename, const std::string& params, std::string working_dir,
              bool wait_until_terminated, bool wait_until_idle, int show_cmd,
              const TProcessMessagesProc& process_messages, int& error_code);
bool InstShellExec(const std::string& filename, const std::string& params, std::string working_dir,
                   int show_cmd, int& error_code);

std::string GetComputerNameString();
std::string GetUserNameString();

// Asks Windows to restart; failures show the plain system error box and return.
void RestartComputer();

// An ordered list of strings without sorting, growing by 8 slots.
class TSimpleStringList {
 public:
  void Add(const std::string& s);
  void AddIfDoesntExist(const std::string& s);
  int IndexOf(const std::string& s) const;  // exact compare; -1 when absent
  const std::string& Get(int index) const { return list_[static_cast<std::size_t>(index)]; }
  void Clear();
  int Count() const { return count_; }
  int Capacity() const { return static_cast<int>(list_.size()); }

 private:
  std::vector<std::string> list_;  // size() is the capacity
  int count_ = 0;
};

}  // namespace setup

// Whole-file reads and writes for the uninstall machinery (the log, the
// uninstaller's messages), over the machine's file calls. Failures raise
// setup::Exception with the system's text for the error.
#pragma once

#include <cstdint>
#include <string>

#include "platform/windows_types.h"

namespace setup {

// One open file, closed by the destructor.
class TLogFile {
 public:
  enum Mode { kRead, kReadWrite };
  // kRead: an existing file, others may read it; kReadWrite: an existing
  // file, opened exclusively.
  TLogFile(const std::string& filename, Mode mode);
  ~TLogFile();
  TLogFile(const TLogFile&) = delete;
  TLogFile& operator=(const TLogFile&) = delete;

  std::uint64_t Size() const;
  // Exactly `count` bytes from the current position (fewer is an error).
  std::string Read(std::uint64_t count);
  void Write(const std::string& bytes);
  void Seek(std::uint64_t position);
  void SeekToEnd();

 private:
  platform::HANDLE handle_;
};

// Makes `filename` hold exactly `bytes`: written to a new file beside it that
// then replaces it, so a failure at any point leaves the old file whole.
void WriteFileReplacing(const std::string& filename, const std::string& bytes);

// Creates `filename` (which must not exist) holding `bytes`; a failure
// removes what was created.
void WriteNewFile(const std::string& filename, const std::string& bytes);

// Removes a backup (a file or a directory tree) a committed run no longer
// needs; a file still in use is left to be deleted when Windows next starts.
void DeleteBackup(const std::string& filename);

// The text of a file error as the retry boxes show it: the file, the message,
// then "<code> - <system text>." ("%s\r\n\r\n%s\r\n\r\n%d - %s").
std::string FileErrorText(const std::string& filename, const std::string& message,
                          platform::DWORD code);

// The system's text for the last error, as an exception.
[[noreturn]] void RaiseLastSystemError();

}  // namespace setup

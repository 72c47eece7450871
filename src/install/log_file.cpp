/*
 * Wraps the Windows file calls so that failures, including short reads and writes, surface as
 * exceptions carrying the system's text. TLogFile gives access to an existing file, where Read,
 * Write and the seeks share one file position. WriteFileReplacing builds on WriteNewFile to swap
 * in complete contents, and DeleteBackup clears away what a committed run no longer needs. The
 * last-error value carries the cause of a failure, so code that cleans up first saves it and then
 * puts it back.
 */
#include "install/log_file.h"

#include <limits>

#include "platform/files.h"
#include "platform/handles.h"
#include "platform/last_error.h"
#include "startup/common_functions.h"
#include "startup/exceptions.h"
#include "startup/install_support.h"
#include "startup/path_functions.h"
#include "startup/source_stream_file.h"

namespace setup {

using namespace platform;

std::string FileErrorText(const std::string& filename, const std::string& message, DWORD code) {
  return filename + "\r\n\r\n" + message + "\r\n\r\n" + std::to_string(code) + " - " +
         AddPeriod(SystemErrorText(code));
}

void RaiseLastSystemError() { throw Exception(SystemErrorText(GetLastError())); }

TLogFile::TLogFile(const std::string& filename, Mode mode) {
  const DWORD access = mode == kRead ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  const DWORD share = mode == kRead ? FILE_SHARE_READ : 0;
  handle_ = CreateFileA(filename.c_str(), access, share, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) RaiseLastSystemError();
}

TLogFile::~TLogFile() { CloseHandle(handle_); }

std::uint64_t TLogFile::Size() const {
  DWORD high = 0;
  SetLastError(ERROR_SUCCESS);
  const DWORD low = GetFileSize(handle_, &high);
  // 0xFFFFFFFF is both the failure value and a possible low half of a real size, so only an error
  // set since the reset above tells them apart.
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) RaiseLastSystemError();
  return (std::uint64_t{high} << 32) | low;
}

std::string TLogFile::Read(std::uint64_t count) {
  // Refuses more than 2147483647 bytes before allocating, so a wild count becomes an ordinary
  // exception.
  if (count > std::numeric_limits<std::uint32_t>::max() / 2) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    RaiseLastSystemError();
  }
  std::string out(static_cast<std::size_t>(count), '\0');
  DWORD got = 0;
  if (!ReadFile(handle_, out.data(), static_cast<DWORD>(count), &got, nullptr))
    RaiseLastSystemError();
  // At the end of the file ReadFile succeeds with fewer bytes, so an error code is set here to
  // give the exception a meaningful text.
  if (got != count) {
    SetLastError(ERROR_HANDLE_EOF);
    RaiseLastSystemError();
  }
  return out;
}

void TLogFile::Write(const std::string& bytes) {
  DWORD written = 0;
  if (!WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
    RaiseLastSystemError();
  if (written != bytes.size()) {
    SetLastError(ERROR_WRITE_FAULT);
    RaiseLastSystemError();
  }
}

void TLogFile::Seek(std::uint64_t position) {
  // Position 0x100000005 is split into high 1 and low 5. As in Size, the returned low half alone
  // does not prove a failure.
  LONG high = static_cast<LONG>(position >> 32);
  SetLastError(ERROR_SUCCESS);
  if (SetFilePointer(handle_, static_cast<LONG>(position & 0xFFFFFFFFu), &high, FILE_BEGIN) ==
          INVALID_SET_FILE_POINTER &&
      GetLastError() != ERROR_SUCCESS)
    RaiseLastSystemError();
}

void TLogFile::SeekToEnd() {
  LONG high = 0;
  SetLastError(ERROR_SUCCESS);
  if (SetFilePointer(handle_, 0, &high, FILE_END) == INVALID_SET_FILE_POINTER &&
      GetLastError() != ERROR_SUCCESS)
    RaiseLastSystemError();
}

void WriteNewFile(const std::string& filename, const std::string& bytes) {
  HANDLE h = CreateFileA(filename.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) RaiseLastSystemError();
  DWORD written = 0;
  const bool ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size() && FlushFileBuffers(h);
  // Taken before CloseHandle and DeleteFileA, which can change the last error; a short write that
  // left no error is reported as a write fault.
  const DWORD error = ok ? ERROR_SUCCESS : (GetLastError() ? GetLastError() : ERROR_WRITE_FAULT);
  CloseHandle(h);
  if (!ok) {
    DeleteFileA(filename.c_str());
    SetLastError(error);
    RaiseLastSystemError();
  }
}

void WriteFileReplacing(const std::string& filename, const std::string& bytes) {
  // The temporary file lies in the target's own directory, so the move below can be a plain rename
  // on one volume.
  const std::string temp = GenerateUniqueName(PathExtractPath(filename), ".tmp");
  WriteNewFile(temp, bytes);
  if (!MoveFileExA(temp.c_str(), filename.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    const DWORD error = GetLastError();
    DeleteFileA(temp.c_str());
    SetLastError(error);
    RaiseLastSystemError();
  }
}

void DeleteBackup(const std::string& filename) {
  if (DirExists(filename)) {
    DelTree(filename, true, true, true);
    return;
  }
  // DeleteFileA refuses a read-only file, so the attributes are reset first.
  SetFileAttributesA(filename.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileA(filename.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND) return;
  try {
    RestartReplace(filename, "");
  } catch (const std::exception&) {
    // The installation is complete; a backup that can be neither deleted nor
    // scheduled is only a leftover file.
  }
}

}  // namespace setup

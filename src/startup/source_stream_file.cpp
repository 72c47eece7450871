/*
 * Serves a file's bytes through a Win32 handle and turns failing calls into exceptions that carry
 * the text for the error code. The constructor opens the handle and records the size, Read and
 * Seek then move the handle's own file pointer, and the destructor closes it. pos_ mirrors that
 * file pointer, so it is changed only after the system call has succeeded.
 */
#include "startup/source_stream_file.h"

#include <limits>

#include "platform/files.h"
#include "platform/handles.h"
#include "platform/last_error.h"
#include "startup/exceptions.h"

namespace setup {

std::string SystemErrorText(platform::DWORD Code) {
  using namespace platform;
  switch (Code) {
    case ERROR_FILE_NOT_FOUND:
      return "The system cannot find the file specified";
    case ERROR_PATH_NOT_FOUND:
      return "The system cannot find the path specified";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "The system cannot open the file";
    case ERROR_ACCESS_DENIED:
      return "Access is denied";
    case ERROR_INVALID_HANDLE:
      return "The handle is invalid";
    case ERROR_NOT_ENOUGH_MEMORY:
      return "Not enough storage is available to process this command";
    case ERROR_READ_FAULT:
      return "The system cannot read from the specified device";
    case ERROR_WRITE_FAULT:
      return "The system cannot write to the specified device";
    case ERROR_SHARING_VIOLATION:
      return "The process cannot access the file because it is being used by another process";
    case ERROR_LOCK_VIOLATION:
      return "The process cannot access the file because another process has locked a portion "
             "of the file";
    case ERROR_HANDLE_EOF:
      return "Reached the end of the file";
    case ERROR_DISK_FULL:
      return "There is not enough space on the disk";
    case ERROR_INVALID_NAME:
      return "The filename, directory name, or volume label syntax is incorrect";
    case ERROR_BADDB:
      return "The configuration registry database is corrupt";
    case ERROR_CANTREAD:
      return "The configuration registry key could not be read";
    default:
      return "System error.  Code: " + std::to_string(Code);
  }
}

namespace {

[[noreturn]] void RaiseLastError() { throw Exception(SystemErrorText(platform::GetLastError())); }

}  // namespace

TFileSourceStream::TFileSourceStream(const std::string& Filename, platform::DWORD ShareMode) {
  using namespace platform;
  handle_ = CreateFileA(Filename.c_str(), GENERIC_READ, ShareMode, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle_ == INVALID_HANDLE_VALUE) RaiseLastError();
  DWORD high = 0;
  DWORD low = GetFileSize(handle_, &high);
  // 0xFFFFFFFF is also the valid low half of some sizes, so the last error decides whether the
  // call failed.
  if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
    // The code is fetched before CloseHandle, which may overwrite it. The handle is closed here
    // because the destructor does not run for a constructor that throws.
    DWORD code = GetLastError();
    CloseHandle(handle_);
    throw Exception(SystemErrorText(code));
  }
  // high 1 and low 5 give 4294967301.
  size_ = static_cast<std::int64_t>((std::uint64_t{high} << 32) | low);
}

TFileSourceStream::~TFileSourceStream() { platform::CloseHandle(handle_); }

std::size_t TFileSourceStream::Read(void* Buffer, std::size_t Count) {
  // ReadFile takes a 32-bit count, so a larger request is shortened; ReadFull's loop fetches the
  // rest.
  if (Count > std::numeric_limits<platform::DWORD>::max())
    Count = std::numeric_limits<platform::DWORD>::max();
  platform::DWORD got = 0;
  if (!platform::ReadFile(handle_, Buffer, static_cast<platform::DWORD>(Count), &got, nullptr))
    RaiseLastError();
  pos_ += got;
  return got;
}

void TFileSourceStream::Seek(std::int64_t Pos) {
  if (Pos < 0) Pos = 0;
  auto high = static_cast<platform::LONG>(Pos >> 32);
  // 0xFFFFFFFF is also the low half of some valid positions; clearing the last error first keeps
  // an older error from passing for a failed seek.
  platform::SetLastError(platform::ERROR_SUCCESS);
  platform::DWORD low = platform::SetFilePointer(
      handle_, static_cast<platform::LONG>(Pos & 0xFFFFFFFF), &high, platform::FILE_BEGIN);
  if (low == platform::INVALID_SET_FILE_POINTER &&
      platform::GetLastError() != platform::ERROR_SUCCESS)
    RaiseLastError();
  pos_ = Pos;
}

}  // namespace setup

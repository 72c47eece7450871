// TSourceStream over a file of the machine (platform files API).
#pragma once

#include <string>

#include "platform/windows_types.h"
#include "startup/source_stream.h"

namespace setup {

class TFileSourceStream final : public TSourceStream {
 public:
  // Opens `Filename` for reading with `ShareMode`; raises setup::Exception with
  // the system's text when it cannot be opened. The file is closed on destruction.
  TFileSourceStream(const std::string& Filename, platform::DWORD ShareMode);
  ~TFileSourceStream() override;
  TFileSourceStream(const TFileSourceStream&) = delete;
  TFileSourceStream& operator=(const TFileSourceStream&) = delete;

  std::size_t Read(void* Buffer, std::size_t Count) override;
  void Seek(std::int64_t Pos) override;
  std::int64_t Position() const override { return pos_; }
  std::int64_t Size() const override { return size_; }

 private:
  platform::HANDLE handle_;
  std::int64_t pos_ = 0;
  std::int64_t size_ = 0;
};

// The system's text for a Windows error code, as a file error shows it.
std::string SystemErrorText(platform::DWORD Code);

}  // namespace setup

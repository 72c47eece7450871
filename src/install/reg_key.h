// An open registry key that closes itself on every path.
#pragma once

#include "platform/registry.h"

namespace setup {

class TRegKey {
 public:
  TRegKey() = default;
  ~TRegKey() {
    if (key_) platform::RegCloseKey(key_);
  }
  TRegKey(const TRegKey&) = delete;
  TRegKey& operator=(const TRegKey&) = delete;
  // For the Reg*KeyEx calls to fill in; the key must not be open yet.
  platform::HKEY* Out() { return &key_; }
  platform::HKEY Get() const { return key_; }

 private:
  platform::HKEY key_ = 0;
};

}  // namespace setup

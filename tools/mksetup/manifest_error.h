// The one error of the setup-data writer: what() is "FILE:LINE: text" for
// errors in the manifest, or a plain text for file problems.
#pragma once

#include <stdexcept>
#include <string>

namespace mksetup {

class TManifestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  TManifestError(const std::string& File, int Line, const std::string& Text)
      : std::runtime_error(File + ":" + std::to_string(Line) + ": " + Text) {}
};

}  // namespace mksetup

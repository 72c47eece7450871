// The exceptions every part of the engine raises and catches.
//
// A failure travels as an exception whose what() is already the final text for
// the user. The silent abort (the user's cancel, the Abort button, a start-up
// refusal already shown) is its own type, which no handler reports again.
#pragma once

#include <stdexcept>
#include <string>

namespace setup {

class Exception : public std::runtime_error {
 public:
  // `reason` must be a string literal (it is kept, not copied).
  explicit Exception(const std::string& text, const char* reason = "")
      : std::runtime_error(text), reason_(reason) {}
  // For an error about damaged input: the exact check that failed, as a fixed
  // short phrase ("chunk crc mismatch") that tests and diagnostics match,
  // since many checks share one user text. Never shown to the user; empty
  // for other errors.
  const char* Reason() const noexcept { return reason_; }

 private:
  const char* reason_;
};

class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

}  // namespace setup

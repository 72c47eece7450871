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
  explicit Exception(const std::string& text) : std::runtime_error(text) {}
};

class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

}  // namespace setup

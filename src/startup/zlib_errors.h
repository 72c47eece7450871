// The decompression errors. Their texts are fixed in the program, not taken
// from the messages file.
#pragma once

#include <string>

#include "startup/exceptions.h"

namespace setup {

class EZlibError : public Exception {
 public:
  using Exception::Exception;
};

// Damaged framing or compressed data; `Reason` names the check (a literal).
class EZlibDataError : public EZlibError {
 public:
  explicit EZlibDataError(const char* Reason)
      : EZlibError("zlib: Compressed data is corrupted", Reason) {}
};

// zlib reported something other than success, stream end or a data error.
class EZlibInternalError : public EZlibError {
 public:
  explicit EZlibInternalError(int Code)
      : EZlibError("zlib: Internal error. Code " + std::to_string(Code)), code_(Code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// zlib could not get memory.
class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception("Out of memory") {}
};

}  // namespace setup

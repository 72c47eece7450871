// path WINPATH: prints the host path a Windows path of the machine maps to.
#include <cstdio>
#include <string>

#include "commands.h"
#include "platform/last_error.h"
#include "platform/paths.h"

namespace kovo_machine {

namespace {

// Puts the error code of a failed HostPath into words. A code without a case gets the general
// text, and CmdPath prints the number beside it, so the exact cause can still be found.
const char* Reason(platform::DWORD code) {
  switch (code) {
    case platform::ERROR_BAD_NETPATH:
      return "a network path is outside every drive";
    case platform::ERROR_PATH_NOT_FOUND:
      return "no such drive on this machine";
    case platform::ERROR_INVALID_NAME:
      return "the name holds characters Windows refuses";
    case platform::ERROR_FILENAME_EXCED_RANGE:
      return "the path is too long";
    case platform::ERROR_ACCESS_DENIED:
      return "a symbolic link leads out of the drive";
    case platform::ERROR_CANT_RESOLVE_FILENAME:
      return "a loop of symbolic links";
    case platform::ERROR_NOT_READY:
      return "the drive's folder is missing";
    default:
      return "cannot be translated";
  }
}

}  // namespace

// Only the host path goes to standard output and every message goes to standard error, so a script
// can capture the result directly.
int CmdPath(const Args& args) {
  if (args.size() != 1 || args[0].empty()) {
    std::fputs("kovo-machine: usage: path WINPATH\n", stderr);
    return 2;
  }
  auto host = platform::HostPath(args[0]);
  if (!host) {
    // Saved at once, since another platform call could replace the last error; the copy then
    // serves both the wording and the number.
    platform::DWORD code = platform::GetLastError();
    std::fprintf(stderr, "kovo-machine: %s: %s (error %u)\n", args[0].c_str(), Reason(code),
                 static_cast<unsigned>(code));
    return 1;
  }
  std::printf("%s\n", host->c_str());
  return 0;
}

}  // namespace kovo_machine

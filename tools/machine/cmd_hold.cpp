// hold WINPATH -- COMMAND...        keep a file of the machine in use while COMMAND runs
// hold --mutex NAME -- COMMAND...   hold a named mutex of the machine meanwhile
#include <cstdio>
#include <string>

#include "commands.h"
#include "platform/handles.h"
#include "platform/last_error.h"
#include "platform/mutex.h"
#include "platform/process.h"

namespace kovo_machine {

int CmdHold(const Args& args) {
  bool mutex = !args.empty() && args[0] == "--mutex";
  // Position of the name: 0 in `hold F -- CMD`, 1 in `hold --mutex N -- CMD`. The separator is
  // then at target + 1 and the command starts at target + 2.
  size_t target = mutex ? 1 : 0;
  // The size test must come first, because the other two index args. It also guarantees a command
  // word, so command[0] exists below.
  if (args.size() < target + 3 || args[target + 1] != "--" || args[target].empty()) {
    std::fputs(
        "kovo-machine: usage: hold WINPATH -- COMMAND... | hold --mutex NAME -- COMMAND...\n",
        stderr);
    return 2;
  }
  const std::string& name = args[target];
  platform::HANDLE held = nullptr;
  if (mutex) {
    held = platform::CreateMutexA(nullptr, 1, name.c_str());
    if (!held) {
      std::fprintf(stderr, "kovo-machine: cannot create the mutex '%s' (error %u)\n", name.c_str(),
                   static_cast<unsigned>(platform::GetLastError()));
      return 1;
    }
  } else {
    held = platform::HoldFileInUse(name);
    if (!held) {
      std::fprintf(stderr, "kovo-machine: cannot hold '%s' (error %u)\n", name.c_str(),
                   static_cast<unsigned>(platform::GetLastError()));
      return 1;
    }
  }
  Args command(args.begin() + static_cast<long>(target) + 2, args.end());
  // The handle stays open across this call; closing it earlier would end the hold while the
  // command still needs it.
  int code = platform::RunHostProgram(command);
  platform::CloseHandle(held);
  // A negative code means the command could not be run, and 127 is what shells return for a
  // command not found. Other codes are passed on as they are.
  if (code < 0) {
    std::fprintf(stderr, "kovo-machine: cannot run '%s' (error %u)\n", command[0].c_str(),
                 static_cast<unsigned>(platform::GetLastError()));
    return 127;
  }
  return code;
}

}  // namespace kovo_machine

// Facts and services of the host process that runs a program of the machine:
// its own executable, whether its standard error is a terminal, and the
// termination signals (SIGINT, SIGTERM) turned into a request that the event
// loop reads. Nothing here touches the simulated machine.
#pragma once

#include <filesystem>
#include <string>

namespace platform {

// The host path of the running executable ("" when the system does not say).
std::filesystem::path OwnExecutablePath();

// A variable of the host process's own environment (the settings of the
// machine's tools, such as KOVO_DISKS), "" when not set; not the Windows
// environment of the machine (environment.h).
std::string HostEnvironmentVariable(const char* name);

// Whether standard error is a terminal (a console line may update in place).
bool StdErrIsTerminal();

// Catches SIGINT and SIGTERM from now on: the handler only writes one byte to
// a pipe, so no work happens inside it. Returns the pipe's read end, which
// becomes readable when a request is pending (an event loop can watch it);
// -1 when the pipe could not be made (the signals then keep their default
// action). Installing again returns the same descriptor.
int InstallTerminationSignals();
// True once per pending request: drains the pipe and clears the request.
bool TakeTerminationRequest();
// Whether a request is pending, without clearing it.
bool TerminationRequested();

}  // namespace platform

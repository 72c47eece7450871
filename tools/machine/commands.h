// The commands of kovo-machine. Each gets the arguments after its own name and
// returns the process exit code; bad arguments print a message naming the
// problem on standard error and return 2.
#pragma once

#include <string>
#include <vector>

namespace kovo_machine {

using Args = std::vector<std::string>;

int CmdInit(const Args& args);  // init [--windows ...] [--admin yes|no] [--user N] [--computer N]
int CmdPath(const Args& args);  // path WINPATH
int CmdReg(const Args& args);   // reg export [KEY] | reg import FILE
int CmdSnapshot(const Args& args);   // snapshot FILE
int CmdDiff(const Args& args);       // diff [--times] FILE
int CmdBoot(const Args& args);       // boot
int CmdPrograms(const Args& args);   // programs
int CmdUninstall(const Args& args);  // uninstall NAME
int CmdRun(const Args& args);        // run WINPATH [ARGS]
int CmdHold(const Args& args);       // hold WINPATH -- CMD... | hold --mutex NAME -- CMD...
int CmdGroups(const Args& args);     // groups [GROUP]

}  // namespace kovo_machine

// Processes on the simulated machine: programs of the machine run as real host
// processes.
//
// CreateProcessA finds the program by its Windows path (translated through
// paths.h, so it never runs anything outside the machine) and runs it when the
// host file is executable by content: an ELF file or a "#!" script (the owner's
// execute bit is added when missing, as installed files carry none). The
// Windows command line is split by the rules of command_line.h into argv, the
// working directory is translated to the child's host current directory, and
// KOVO_MACHINE names this machine in the child's environment so that a started
// program (the uninstaller, a test helper) works on the same machine. While it
// runs, the program's file is in use (files.h): the child holds a shared flock
// on it, open as its fd 3, so it is released when the program ends.
//
// Errors left for GetLastError() by CreateProcessA:
//   ERROR_FILE_NOT_FOUND   the program does not exist (also an empty command line)
//   ERROR_PATH_NOT_FOUND   its folder does not exist, or the path cannot be translated
//                          (the translation's own error is kept when it is more precise)
//   ERROR_ACCESS_DENIED    the program is a folder, or the host refuses to run it
//   ERROR_BAD_EXE_FORMAT   a Windows (MZ) program, or a file that is neither ELF nor "#!"
//   ERROR_DIRECTORY        the working directory does not exist or is not a folder
//   ERROR_NOT_ENOUGH_MEMORY the host cannot create the process
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/handles.h"
#include "platform/windows_types.h"

namespace platform {

// A kernel object that the wait functions can wait for (processes, threads,
// mutexes). `TryWait` returns true when the object is signalled, taking it
// (a mutex becomes owned) when it is; it never blocks.
class WaitableObject : public KernelObject {
 public:
  virtual bool TryWait() = 0;
};

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD STILL_ACTIVE = 259;

constexpr DWORD STARTF_USESHOWWINDOW = 0x00000001;
constexpr DWORD QS_ALLINPUT = 0x04FF;

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_SHOWMINNOACTIVE = 7;
constexpr int SW_SHOWNA = 8;
constexpr int SW_RESTORE = 9;
constexpr int SW_SHOWDEFAULT = 10;

struct STARTUPINFOA {
  DWORD cb = sizeof(STARTUPINFOA);
  DWORD dwFlags = 0;
  WORD wShowWindow = 0;  // accepted; the machine has no windows of its own to show
};

struct PROCESS_INFORMATION {
  HANDLE hProcess = nullptr;  // waitable; close with CloseHandle
  HANDLE hThread = nullptr;   // the main thread: waitable like the process; close it too
  DWORD dwProcessId = 0;      // the host process id
  DWORD dwThreadId = 0;
};

// Starts a program. `lpApplicationName` (may be null) names the program
// exactly (".exe" is not added, no search); else the program is the first
// argument of `lpCommandLine`, and an unquoted name with blanks is tried as
// "C:\Program", then "C:\Program Files\App", ... as Windows does. A name
// without a folder is looked for in the current directory, the system
// directory and the Windows directory; a name without an extension is tried
// with ".exe" first. `lpCurrentDirectory` null means this process's current
// directory. `lpEnvironment` (may be null) is a Windows environment block
// ("A=1\0B=2\0\0"); null passes this process's environment. The security
// attributes, `bInheritHandles` and `dwCreationFlags` are accepted and ignored
// (no handle of ours is inherited). On success fills `lpProcessInformation`
// and returns TRUE; else FALSE with the last error listed above.
BOOL CreateProcessA(const char* lpApplicationName, const char* lpCommandLine,
                    const void* lpProcessAttributes, const void* lpThreadAttributes,
                    BOOL bInheritHandles, DWORD dwCreationFlags, const void* lpEnvironment,
                    const char* lpCurrentDirectory, const STARTUPINFOA* lpStartupInfo,
                    PROCESS_INFORMATION* lpProcessInformation);

// Waits until the process (or thread) of `hHandle` ends or `dwMilliseconds`
// pass (INFINITE: no limit). WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with
// ERROR_INVALID_HANDLE for a handle that is not waitable. A mutex handle is
// acquired as Windows does (see mutex.h).
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

// Waits for any (or, with `fWaitAll`, all) of `nCount` handles, or for input:
// the machine has no message queue, so when `dwWakeMask` is not 0 the wait
// also ends with WAIT_OBJECT_0 + nCount as soon as the message-pending hook
// reports messages, and in any case after at most kMessagePollMilliseconds, so
// the caller gets to pump its window system's messages regularly while a child
// runs. Returns WAIT_OBJECT_0 + index of a signalled handle, WAIT_OBJECT_0 +
// nCount for input, WAIT_TIMEOUT, or WAIT_FAILED (ERROR_INVALID_HANDLE,
// ERROR_INVALID_PARAMETER for nCount above 64).
DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                DWORD dwMilliseconds, DWORD dwWakeMask);
constexpr DWORD kMessagePollMilliseconds = 50;

// The window layer may tell the machine whether messages wait for this thread;
// MsgWaitForMultipleObjects then reports input as soon as it returns true.
// Pass nullptr to remove the hook.
using MessagePendingHook = bool (*)();
void SetMessagePendingHook(MessagePendingHook hook);

// Returns 0 at once: programs of the machine have no message queue to wait
// for. WAIT_FAILED with ERROR_INVALID_HANDLE for a handle that is no process.
DWORD WaitForInputIdle(HANDLE hProcess, DWORD dwMilliseconds);

// STILL_ACTIVE while the process runs; then its exit code (a program ended by
// a signal N gives 128 + N, as a shell reports it).
BOOL GetExitCodeProcess(HANDLE hProcess, DWORD* lpExitCode);

// Ends the process at once (SIGKILL); its exit code becomes `uExitCode`.
// A process that has already ended gives FALSE with ERROR_ACCESS_DENIED.
BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);

DWORD GetCurrentProcessId();
void Sleep(DWORD dwMilliseconds);

// For the machine's own tool: runs a host program (`argv[0]` searched in the
// host PATH) with this process's environment, waits for it and returns its
// exit code (128 + N for signal N). Returns -1 with the last error set when it
// cannot be started.
int RunHostProgram(const std::vector<std::string>& argv);

}  // namespace platform

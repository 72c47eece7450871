// ShellExecute on the simulated machine.
//
// An executable (".exe", ".com", ".bat", ".cmd", ".pif", or a file without an
// association whose content is ELF or "#!") runs through CreateProcessA with
// the file and the parameters as its command line. Any other file runs the
// command of its association in the machine's HKEY_CLASSES_ROOT: ".ext" ->
// class (its default value) -> "shell\<verb>\command" (default value), the
// verb being the one asked for, else the class's default verb ("shell"'s
// default value), else "open". In the command "%1" and "%L" become the file's
// full path, "%*" the parameters, "%2" ... "%9" the first to eighth parameter, "%%" a
// '%'; a command without "%1" or "%L" gets the file appended in quotes. The
// program of that command is a real process of the host, started as
// CreateProcessA does. A folder opened with "open" or "explore" succeeds (as
// Explorer's window would) and starts nothing. Every call that succeeds is
// written to the machine's journal as "ShellExecute <verb> <file>[ <params>]".
#pragma once

#include <cstdint>

#include "platform/windows_types.h"

namespace platform {

constexpr DWORD ERROR_NO_ASSOCIATION = 1155;

// Results of 32 or less (shellapi.h values).
constexpr std::intptr_t SE_ERR_OOM = 0;  // out of memory
constexpr std::intptr_t SE_ERR_FNF = 2;
constexpr std::intptr_t SE_ERR_PNF = 3;
constexpr std::intptr_t SE_ERR_ACCESSDENIED = 5;
constexpr std::intptr_t SE_ERR_NOMEM = 8;
constexpr std::intptr_t SE_ERR_BAD_FORMAT = 11;  // ERROR_BAD_FORMAT: not a valid program
constexpr std::intptr_t SE_ERR_SHARE = 26;
constexpr std::intptr_t SE_ERR_ASSOCINCOMPLETE = 27;
constexpr std::intptr_t SE_ERR_NOASSOC = 31;
// What a successful call returns (any value above 32 means success).
constexpr std::intptr_t SE_SUCCESS = 42;

// Performs `lpOperation` (null: the default verb) on `lpFile` with
// `lpParameters` (may be null) in the folder `lpDirectory` (may be null: the
// current directory; a relative `lpFile` is taken relative to it). `hwnd` and
// `nShowCmd` are accepted. Returns a value above 32 on success, else one of
// the SE_ERR_* values above: SE_ERR_FNF / SE_ERR_PNF when the file or its
// folder does not exist, SE_ERR_NOASSOC when no command is registered for the
// file and verb, SE_ERR_BAD_FORMAT for a program that cannot run, and the
// CreateProcessA errors mapped likewise. The last error holds the Windows
// error code behind a failure.
std::intptr_t ShellExecuteA(void* hwnd, const char* lpOperation, const char* lpFile,
                            const char* lpParameters, const char* lpDirectory, int nShowCmd);

}  // namespace platform

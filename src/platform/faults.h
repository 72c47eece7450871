// Fault injection: the profile can make the Nth call of an operation fail with
// a chosen Windows error, so tests can prove that a failure at any point rolls
// back and loses nothing.
//
//   [Faults]
//   write=3:112      the third WriteFile of this process fails with ERROR_DISK_FULL
//   regwrite=1:5     the first registry write fails with ERROR_ACCESS_DENIED
//
// KOVO_FAULTS in the environment (same syntax, ';' between entries) adds to the
// profile, so one run of a program can be given its own faults. Several calls
// of one operation may fail: write=3:112,5:29 (a comma list of N:code).
// Operation names: open, read, write, rename, delete, regwrite (case ignored).
// Malformed entries are ignored.
#pragma once

#include "platform/windows_types.h"

namespace platform {

enum class FaultOp { Open, Read, Write, Rename, Delete, RegistryWrite };

// Counts one call of `op`. When the profile says this call must fail, sets the
// last error to the chosen code and returns true; the caller then fails the
// call the way Windows would with that code.
bool FaultInjected(FaultOp op);

// Starts every operation's count again from zero (done when the process
// changes machine, so each test machine counts from its first call).
void ResetFaultCounters();

}  // namespace platform

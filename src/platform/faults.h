// Fault injection: the profile can make the Nth call of an operation fail with
// a chosen Windows error, so tests can prove that a failure at any point rolls
// back and loses nothing.
//
//   [Faults]
//   write=3:112      the third WriteFile of this process fails with ERROR_DISK_FULL
//   regwrite=1:5     the first registry write fails with ERROR_ACCESS_DENIED
//   rename=4+:32     the fourth MoveFile and every later one fail with
//                    ERROR_SHARING_VIOLATION, until EndPersistentFaults()
//
// KOVO_FAULTS in the environment (same syntax, ';' between entries) adds to the
// profile, so one run of a program can be given its own faults. Several calls
// of one operation may fail: write=3:112,5:29 (a comma list of N:code and
// N+:code). When several entries apply to one call, the first one listed
// decides its code (the profile's before the environment's).
//
// The persistent form N+ makes a failure survive the retries a silent run
// makes on its own, and stops when the run begins to roll back, so the
// rollback itself is proven to work with the machine healthy again.
//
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

// Called by the install driver when its rollback begins: from then on the
// persistent faults (N+:code) of this process no longer fire. One-shot
// faults (N:code) keep their meaning, and calls go on being counted.
void EndPersistentFaults();

// Starts every operation's count again from zero and arms the persistent
// faults again (done when the process changes machine, so each test machine
// counts from its first call).
void ResetFaultCounters();

}  // namespace platform

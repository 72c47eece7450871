// The uninstaller's files and key, put in place by the install run: the
// numbered unins???.exe/.dat/.msg, the messages the uninstaller reads, the
// uninstall registry key, and the records of the uninstall-time delete and
// run entries.
//
// Whatever these steps replace (an older uninstaller, an existing .msg, the
// previous installation's uninstall key) is kept with a rollback-only record
// until the run is committed, so a failed run puts it back. Errors raise
// setup::Exception with the final text; a Cancel in a retry box raises EAbort.
#pragma once

#include "install/install_driver.h"

namespace setup {

// Picks the number (an existing log of this AppId to append to or rewrite,
// else the first free number, whose empty .dat is created at once) and sets
// the run's Uninstall*Filename, AppendToExistingLog and UninstallDataCreated.
// Raises msgErrorTooManyFilesInDir when all 1000 numbers are taken.
void ChooseUninstallFiles(TInstallRun& run);

// When a new uninstaller waits under its temporary name: moves the old one
// aside (kept for rollback), then renames the new one into place.
void ReplaceUninstallerExe(TInstallRun& run);

// Appends the messages to the uninstaller (or writes the .msg with
// /DETACHEDMSG) when the run installed one.
void WriteUninstallerMessages(TInstallRun& run);

// Removes the stale uninstall keys of this application (kept for rollback),
// writes the application's key and records its removal.
void WriteUninstallRegKey(TInstallRun& run);

// utDeleteDirOrFiles for every selected uninstall-time delete entry, last to
// first. Raises EUnsafeDeleteTarget for a name that must never be deleted.
void RecordUninstallDeleteEntries(TInstallRun& run);

// utRun for every selected uninstall-time run entry, last to first.
void RecordUninstallRunEntries(TInstallRun& run);

}  // namespace setup

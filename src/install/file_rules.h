// The copy step: every selected file entry written through a temporary file
// and a rename, with the existing-file rules, the uninstall records, and the
// uninstaller program put at its chosen name.
//
// A file that existed is moved aside (kept until the run is committed) before
// the new one takes its name, so a failure or cancel at any point leaves it
// restorable. Per-file errors are offered as Abort/Retry/Ignore (silent runs
// retry by themselves first); Abort raises EAbort.
//
// Not yet here: version comparisons, replacement at the next start of
// Windows, shared-file counts, fonts and self-registration (files asking for
// it are queued in RegisterFilesList for that step).
#pragma once

#include <string>
#include <vector>

#include "install/install_driver.h"
#include "startup/setup_records.h"

namespace setup {

// Every selected file entry in list order; external entries by their
// pattern. Sets SliceDir to SourceDir first.
void CopyFiles(TInstallRun& run);

// What the copy step carries from one file to the next.
struct TCopyFilesState {
  // By location index: the file this run last extracted that data to.
  std::vector<std::string> InstalledDataFiles;
  // The folder the last file went to, known to exist.
  std::string CheckedDir;
};

// One entry. `source_file` empty: the data comes from the setup (or from the
// file this run already extracted the same location to). `dest_name` empty:
// the entry's DestName; else the file name to use in DestName's directory.
void ProcessFileEntry(TInstallRun& run, const TFileEntryRec& entry, const std::string& source_file,
                      const std::string& dest_name, TCopyFilesState& state);

}  // namespace setup

// File data: turning a file-location record into the bytes of a file. The
// compressed streams lie in disk slices ("<base>-<n>.bin", 12-byte header) or,
// in loader mode, inside the loader's file at SetupLdrFileDataOffset.
//
// Errors: ESourceIsCorrupted (msgSourceIsCorrupted) for every check of the
// data; EFileIOError with the system's text for an open, seek, read or write
// failure; EAbort when the user cancels the disk prompt.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/windows_types.h"
#include "startup/exceptions.h"
#include "startup/setup_records.h"

namespace setup {

// Reason() names the check that failed (a literal).
class ESourceIsCorrupted : public Exception {
 public:
  explicit ESourceIsCorrupted(const char* Reason);
};

// A failing file operation, with the system's error text.
class EFileIOError : public Exception {
 public:
  explicit EFileIOError(platform::DWORD code);
  platform::DWORD Code() const { return code_; }

 private:
  platform::DWORD code_;
};

inline constexpr char DiskSliceID[8] = {'i', 'd', 's', 'k', 'a', '3', '2', '\x1A'};
inline constexpr char ZlibDataID[4] = {'z', 'l', 'b', '\x1A'};
inline constexpr int SliceHeaderSize = 12;

// The folder where the last slice was found. The copy step sets it to
// SourceDir when it begins; a successful disk prompt replaces it.
extern std::string SliceDir;

// "<BaseFilename>-<n>.bin" looked for in SliceDir, SourceDir, then
// ..\DISK<n>\ beside each; else the disk prompt (Services().Disks);
// a cancelled prompt raises EAbort.
std::string SliceFileName(int slice);
std::string FindSliceFile(int slice);

// Gauge updates while extracting: `update` gets each amount of compressed
// bytes read, then `process_events` runs (it may raise EAbort mid-file).
struct TExtractProgress {
  std::function<void(std::int64_t bytes)> update;
  std::function<void()> process_events;
};

// Inflates `location` into `dest` (open for writing), checks its size and
// Adler-32, and stamps the destination's creation and last-write times from
// TimeStamp. `progress` null = no gauge. The source is closed on every path;
// `dest` stays open (the caller owns it).
void ExtractFileData(const TFileLocationRec& location, platform::HANDLE dest,
                     const TExtractProgress* progress);

// While `keep` is true, the slice (or loader file) an extraction read stays
// open for the next one; false closes it. The copy step keeps it for its
// whole length.
void KeepSourceOpen(bool keep);

// Copies the open `source` to the open `dest` to its end in 32 KB pieces,
// each reported through `progress` (null = no gauge; it may raise EAbort).
// Neither handle is closed; the caller stamps the times.
void CopyExternalFile(platform::HANDLE source, platform::HANDLE dest,
                      const TExtractProgress* progress);

// Sets creation and last-write time of an open file from a local file time.
void SetFileTimeFromLocal(platform::HANDLE file, const platform::FILETIME& local_time);

// Extracts each file entry with a location whose destination name (last
// component, case ignored) is in the comma list `names`, in list order, into
// {tmp}; stops at the first failure. True when every attempted extraction
// succeeded.
bool ExtractTemporaryFiles(const std::string& names);
// Extracts one entry into {tmp}\<last component of DestName>, stamped and with
// Attribs or-ed in; any error gives false (no message) and removes the partial
// file.
bool ExtractTemporaryFile(const TFileEntryRec& entry, const TFileLocationRec& location);

}  // namespace setup

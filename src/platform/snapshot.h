// Snapshots of a whole machine, and what changed between two of them: the
// basis of `kovo-machine snapshot` / `diff`, which tests use to see exactly
// what an installation or an uninstallation did.
//
// A snapshot holds every file and directory under the machine's drives
// (Windows path, size, SHA-256 of the contents, attributes, last-write time)
// and the whole registry (every key, every value with its type and bytes).
// The machine's own bookkeeping (machine.ini, registry.db and its WAL files,
// journal.log, mutex/, progman.ini) lies outside the drives and is not part
// of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/regedit4.h"
#include "platform/windows_types.h"

namespace platform {

// A snapshot file that cannot be read or is damaged; what() says which line.
class SnapshotError : public std::runtime_error {
 public:
  explicit SnapshotError(const std::string& message) : std::runtime_error(message) {}
};

struct SnapshotFile {
  std::string path;  // Windows path, "C:\WINNT\WIN.INI"
  bool directory = false;
  std::uint64_t size = 0;       // files only
  std::string sha256;           // files only: 64 lower-case hex digits
  DWORD attributes = 0;         // GetFileAttributesA's answer
  std::int64_t write_time = 0;  // FILETIME count (files only; directories change with
                                // every entry and are compared without it)
};

struct SnapshotValue {
  std::string key;  // full key name
  RegEdit4Value value;
};

struct Snapshot {
  std::vector<SnapshotFile> files;    // sorted by path without regard to case
  std::vector<std::string> keys;      // parents before children
  std::vector<SnapshotValue> values;  // in key order, then value order
};

// Records the current machine. Throws SnapshotError when a file or the
// registry cannot be read.
Snapshot TakeSnapshot();

// Saves / loads a snapshot as a text file (host path). Throw SnapshotError.
void SaveSnapshot(const Snapshot& snapshot, const std::filesystem::path& file);
Snapshot LoadSnapshot(const std::filesystem::path& file);

// What DiffSnapshots compares beyond names, contents, attributes and the
// registry. A file rewritten with its old bytes is no change by default: only
// `times` makes its last-write time count.
struct DiffOptions {
  bool times = false;
};

// What changed from `before` to `after`, one line each, empty when nothing did:
//   added file C:\X            removed directory C:\Y
//   changed file C:\X: size 3 -> 5, content, attributes A -> RA, time
//   (", time" only with DiffOptions::times)
//   added key HKEY_LOCAL_MACHINE\Software\App
//   added value HKEY_LOCAL_MACHINE\Software\App: "Name"="1"
//   changed value HKEY_LOCAL_MACHINE\Software\App: "Name"="1" -> "Name"="2"
// Files come first (by path), then keys and values (by key, then value name).
// Names are compared without regard to case, as Windows does.
std::vector<std::string> DiffSnapshots(const Snapshot& before, const Snapshot& after,
                                       const DiffOptions& options = {});

}  // namespace platform

// Helpers shared by the file layer's own .cpp files (paths, drives, files,
// find, attributes). Not an API for the rest of the engine.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/names.h"
#include "platform/windows_types.h"

namespace platform::detail {

// Back to "C:\" on every drive: a process that changes machine starts afresh there.
void ResetCurrentDirectories();
// Drops the folders path translation remembers: a folder of this process was
// renamed or removed, or the machine changed.
void ForgetKnownFolders();
// Drops the source folders mapped as drives (and the variable that passes one
// to child processes): their letters were chosen for the machine before.
void ForgetSourceDrives();

using platform::EqualNoCase;
using platform::FoldUpper;
using platform::UpperName;

// The Windows error for a failed host call's errno.
DWORD ErrorFromErrno(int err);

// lstat without following a final symbolic link; false when missing.
bool LStat(const std::filesystem::path& p, struct stat& st);
// stat following links; false when missing.
bool Stat(const std::filesystem::path& p, struct stat& st);

// The machine holds files and folders only: any other kind of host entry (a
// FIFO, a device, a socket) is as good as absent, and reading one would block
// in open or never end.
bool IsFileOrFolder(const struct stat& st);

// Opens a host file for reading without ever blocking: a FIFO, device or
// socket gives ERROR_FILE_NOT_FOUND, a folder ERROR_ACCESS_DENIED. Returns the
// descriptor (O_CLOEXEC, reads block as usual) or -1 with *error set; the
// caller closes it.
int OpenRegularFile(const std::filesystem::path& host, DWORD* error);
// The whole of a regular host file (OpenRegularFile's rules); false with
// *error set when it cannot be opened or read.
bool ReadRegularFile(const std::filesystem::path& host, std::string* out, DWORD* error);
// Up to `n` first bytes of a regular host file; "" when it cannot be read.
std::string ReadFileHead(const std::filesystem::path& host, size_t n);

// Short names of the entries of host folder `dir` that need one (names that are
// not valid 8.3 names), keyed by the entry's name.
std::map<std::string, std::string> ShortNamesOf(const std::filesystem::path& dir);
// The entry of host folder `dir` that Windows name `name` denotes other than
// by its exact spelling: the entry of that name in another letter case, else
// the entry whose alias it is.
std::optional<std::string> EntryNamed(const std::filesystem::path& dir, const std::string& name);

// Fixes the 8.3 alias of a host entry just made or renamed by this layer, as
// Windows does at that moment, so entries made later never take it over (host
// time stamps are too coarse to order quick creations).
// A rename names the entry's old path too, whose alias is free again.
void RecordShortName(const std::filesystem::path& host,
                     const std::filesystem::path& renamed_from = {});

// FILETIME <-> host time (both UTC).
FILETIME FileTimeFromTimespec(const struct timespec& ts);
struct timespec TimespecFromFileTime(const FILETIME& ft);
std::uint64_t FileTimeValue(const FILETIME& ft);

// Windows facts kept beside the host's: the attribute bits other than
// read-only/directory (hidden, system, archive, and read-only for folders), and
// the creation time. `attrib` is std::nullopt when the file has no record.
struct StoredFacts {
  std::optional<DWORD> attrib;
  std::optional<FILETIME> creation;
};
StoredFacts ReadStoredFacts(const std::filesystem::path& host);
// Writes the record; false with the Windows error in *error on failure.
bool WriteStoredAttrib(const std::filesystem::path& host, DWORD attrib, DWORD* error);
bool WriteStoredCreation(const std::filesystem::path& host, const FILETIME& ft, DWORD* error);
// Forgets what the side store knows of a file that is being deleted or replaced
// (extended attributes go with the inode by themselves).
void ForgetStoredFacts(const std::filesystem::path& host);

// The Windows attributes of an existing host entry (st from LStat/Stat).
DWORD AttributesOf(const std::filesystem::path& host, const struct stat& st);
// The creation time of an existing host entry.
FILETIME CreationTimeOf(const std::filesystem::path& host, const struct stat& st);

// A new file gets the archive bit on Windows; a rewritten one gets it again.
void MarkArchive(const std::filesystem::path& host);

// Open handles of this process, for share-mode checks. Keys are (dev, inode).
struct OpenKey {
  dev_t dev;
  ino_t ino;
  bool operator<(const OpenKey& o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
};
// False when an open handle of this process refuses `access` (GENERIC_* /
// DELETE bits) or holds an access that `share` refuses.
bool ShareCompatible(const OpenKey& key, DWORD access, DWORD share);
void RegisterOpen(const OpenKey& key, DWORD access, DWORD share);
void UnregisterOpen(const OpenKey& key, DWORD access, DWORD share);
// True when some handle of this process has the file open.
bool IsOpenHere(const OpenKey& key);

}  // namespace platform::detail

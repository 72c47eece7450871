// The checks of the directory and the program group the user chose: what
// the wizard's Next button asks before it moves on, and what the silent modes
// ask of /DIR= and /GROUP= (without the questions, which only the wizard
// puts). Each normalises the text in place as far as it got, so the edit can
// show it, and gives the message of the first failure.
#pragma once

#include <cstdint>
#include <string>

namespace setup {

// Delphi's Trim: characters up to " " go from both ends.
std::string TrimText(const std::string& s);

// Runs of backslashes become one; a DBCS lead byte and its trail byte are
// skipped as a pair.
std::string CollapseBackslashes(const std::string& s);

// Free bytes on the drive whose root is `root` ("C:\"), in 32 bits
// (4294967295 when the product does not fit); false when it cannot be had.
bool GetSpaceOnDrive(const std::string& root, std::uint32_t& free_bytes);

// The directory check up to its questions: trimmed, not UNC, backslashes
// collapsed, a full path of at least 4 characters (3 with
// shAllowRootDirectory), no invalid character after the drive, a drive whose
// free space can be read, no trailing backslash unless a root. On failure
// `error` is the message text; `free_bytes` is the drive's free space.
bool CheckDirName(std::string& dir, std::string& error, std::uint32_t& free_bytes);

// The group check: trimmed, backslashes collapsed, one leading and one
// trailing backslash removed; not empty; no invalid character; no ".."
// component (it would lead out of the programs folder).
bool CheckGroupName(std::string& group, std::string& error);

}  // namespace setup

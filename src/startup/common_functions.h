// File tests, the environment and the standard directories, for the engine and
// the script library. None of these raise: a failing system call means "does
// not exist", an empty text, or false. Path and text routines are in
// path_functions.h, INI access in ini_functions.h, registry readers in
// reg_functions.h, message boxes in msg_box.h.
#pragma once

#include <functional>
#include <string>

namespace setup {

// The name loses one trailing backslash unless it is a root before the query.
bool FileExists(const std::string& name);       // exists and is not a directory
bool DirExists(const std::string& name);        // exists and is a directory
bool FileOrDirExists(const std::string& name);  // exists

std::string GetEnv(const std::string& name);  // "" when not set
std::string GetWinDir();
std::string GetSystemDir();
// TMP, else TEMP, else the Windows directory (each only when it is an existing
// directory), as a full path with a trailing backslash.
std::string GetTempDir();
// The 8.3 form, or `long_name` itself when the system gives none.
std::string GetShortName(const std::string& long_name);

// Whether a font of that face name is installed (the window system knows).
bool FontExists(const std::string& face_name);

// Creates `filename` as a new empty file and deletes it again: whether files
// can be created there.
bool CreateAndDeleteFile(const std::string& filename);

// The system's file copy; `read_mode` is accepted and not used.
bool FileCopy(const std::string& existing_file, const std::string& new_file, bool fail_if_exists,
              int read_mode = 0);

}  // namespace setup

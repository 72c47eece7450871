// REGEDIT4 text: export of the machine's registry and import with deletions.
//
// The format, as the Windows registry editor writes it:
//   REGEDIT4
//   <blank line>
//   [HKEY_LOCAL_MACHINE\Software\App]
//   @="default value"
//   "Name"="text with \"quotes\" and \\ backslashes"
//   "Count"=dword:0000001f
//   "Blob"=hex:01,02,ff
//   "Path"=hex(2):25,77,69,6e,25,00      (any other type: hex(N):, N in hex)
//   [-HKEY_LOCAL_MACHINE\Software\Old]   (import: delete the key and below)
//   "Gone"=-                             (import: delete the value)
// Long hex lists continue on the next line after ",\" with two leading blanks.
// A REG_SZ is written as "..." only when that form gives back the same bytes
// (exactly one terminating NUL, no other NUL, no line break); a REG_DWORD as
// dword: only when it is 4 bytes; otherwise as hex(1): / hex(4):.
// Lines end with CR LF on export; import accepts LF or CR LF.
// Text is the machine's 8-bit ANSI, byte for byte.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace platform {

// A damaged REGEDIT4 text or a failure applying it. what() is the message for
// the user, "line N: ..." when a line is at fault.
class RegEdit4Error : public std::runtime_error {
 public:
  explicit RegEdit4Error(const std::string& message) : std::runtime_error(message) {}
};

struct RegEdit4Value {
  std::string name;  // "" = the default value
  DWORD type = REG_NONE;
  std::string data;  // raw bytes
};

// Visits `key_path` (a full key name such as "HKEY_LOCAL_MACHINE\Software"; a
// root alone, or "" for every stored root) and every key below it, parents
// before children, subkeys sorted as RegEnumKeyExA lists them, with the key's
// full name (root spelled as given, views kept) and its values in order.
// Returns false with ERROR_FILE_NOT_FOUND (or another registry error) in
// *error when the key cannot be opened; throws RegEdit4Error when a read
// fails part-way.
bool ForEachRegistryKey(const std::string& key_path,
                        const std::function<void(const std::string& key,
                                                 const std::vector<RegEdit4Value>& values)>& visit,
                        LONG* error);

// The REGEDIT4 text of `key_path` and below ("" = HKEY_LOCAL_MACHINE and
// HKEY_USERS, plus HKEY_DYN_DATA on 95 when it has keys). Throws RegEdit4Error
// ("cannot open key ...: error N") when the key does not exist.
std::string ExportRegEdit4(const std::string& key_path = "");

// One value as its REGEDIT4 line ("name"=data, without line continuation).
std::string FormatRegEdit4Value(const RegEdit4Value& value);

// Applies REGEDIT4 text to the current machine as one transaction: the whole
// text is checked first (RegEdit4Error "line N: ..." on the first fault,
// nothing changed), then applied; a registry error while applying undoes
// everything and throws RegEdit4Error naming the line and the error code.
// Runs with the caller's access rights (wrap in RegistryAsSystem for tools).
void ImportRegEdit4(std::string_view text);

// The text of a REGEDIT4 file of the host (the machine's own tool reads
// these), or of standard input for "-". Only a regular file is read, and
// standard input only when it is no device: a FIFO, /dev/zero or a folder is
// refused at once (it would block or never end). Throws RegEdit4Error naming
// the file.
std::string ReadRegEdit4File(const std::string& host_path);

}  // namespace platform

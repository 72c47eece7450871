// The registration program: run by Windows at its next start with "/REG"
// (from the RunOnce value Setup wrote), it registers the files listed in the
// ".lst" file named like itself: "[s]" lines are self-registering libraries
// (DllRegisterServer), "[t]" lines type libraries. The list is deleted once
// every file was tried; the program itself stays, as the installation's
// uninstall log names it.
#pragma once

#include <string>
#include <vector>

namespace regsvr {

constexpr int kDone = 0;
constexpr int kSomeFailed = 1;  // listed files that could not be registered
constexpr int kRefused = 2;     // bad arguments, or the list cannot be read

struct TResult {
  int code = kDone;
  std::vector<std::string> errors;  // one line per file that failed, final text
};

// Registers the files of the list `list_file` (a Windows path) and deletes it.
TResult RegisterList(const std::string& list_file);

// The list of the program at Windows path `self`: the same name with ".lst".
std::string ListFileOf(const std::string& self);

}  // namespace regsvr

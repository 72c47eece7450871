// The machine's journal: <root>/journal.log, one line per event, so tests and
// tools can see what the engine told Windows (shell change notifications,
// restart requests, boot work). Each line is written with a single append, so
// lines of concurrent processes never interleave.
//
// Line format: "<event> <detail>" (detail may be empty, then no blank), with
// any CR or LF in the detail written as a blank. Events in use:
//   SHChangeNotify <event name>[ <path1>[ <path2>]]
//   ExitWindowsEx <flags in hex>
//   Boot <what was done>
//   WM_FONTCHANGE                  (the font table changed, fonts.h)
#pragma once

#include <string>
#include <vector>

namespace platform {

// Appends one line to the current machine's journal. Failures to write are
// reported on standard error and otherwise ignored: the journal is a record,
// never a reason for the caller to fail.
void AppendJournal(const std::string& event, const std::string& detail = "");

// Every line of the journal, oldest first (empty when there is none).
std::vector<std::string> ReadJournal();

}  // namespace platform

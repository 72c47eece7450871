// Loading the setup data (SETUP.0, or the same bytes inside the loader's file)
// into the globals of setup_records.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "startup/exceptions.h"
#include "startup/source_stream.h"

namespace setup {

// A refusal of start-up: what() is the message to show in a critical-error box
// (msgSetupFileMissing, msgSetupFileCorruptOrWrongVer or msgSetupFileCorrupt);
// the caller shows it and then abandons start-up quietly.
class ESetupDataRefusal : public Exception {
 public:
  using Exception::Exception;
};

// Called after the header and fonts are read and before anything else: start-up
// tests the header's versions and privileges there and may raise to stop.
using TSetupHeaderCheck = std::function<void()>;

// Reads the setup data from `Filename` at byte `Offset` (0 for SETUP.0), opened
// for reading with others denied write access. `LoaderMode` false means the file
// is SETUP.0: a missing file is then the refusal msgSetupFileMissing with
// "SETUP.0". Fills SetupHeader, SetupFonts, WizardImage, WizardSmallImage and
// EntryLists (entries failing InstallOnThisVersion are dropped), sets HasCode,
// NeedPassword and NeedsRestart's initial value.
// Raises ESetupDataRefusal for a missing file, a wrong ID, or any EZlibDataError
// of the two blocks (damaged framing, bad string lengths); any other failure
// (file too short for the ID, read errors, EZlibInternalError) with its own text.
// On failure the lists hold what was read so far; FreeEntryLists releases them.
void LoadSetupData(const std::string& Filename, std::uint32_t Offset, bool LoaderMode,
                   const TSetupHeaderCheck& AfterHeader = {});
// The same from a stream positioned at the start of the setup data.
void LoadSetupDataFrom(TSourceStream& Source, const TSetupHeaderCheck& AfterHeader = {});

// Derived from the header while loading.
extern bool HasCode;       // CompiledCode is not empty
extern bool NeedPassword;  // shPassword
extern bool NeedsRestart;  // starts as shAlwaysRestart

}  // namespace setup

// The setup function library: the unit "SYSTEM" of an installation's script.
// RegisterSetupLibrary registers the engine's standard library (without the
// math functions), the setup functions in their groups and the constant
// tables. Every function is a thin bridge to an operation of Setup.
//
// The engine's UserData must point at a TSetupLibraryState that outlives the
// engine; it holds what the library keeps between calls (the open file
// search, the cast texts, the window message names) and the host seam.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "script/engine.h"
#include "scripting/script_host.h"

namespace setup {

class TCastTexts;

struct TSetupLibraryState {
  explicit TSetupLibraryState(TScriptHost& host);
  ~TSetupLibraryState();
  TSetupLibraryState(const TSetupLibraryState&) = delete;
  TSetupLibraryState& operator=(const TSetupLibraryState&) = delete;

  // Closes the search FindFirst left open.
  void CloseFind();

  TScriptHost& Host;
  void* FindHandle = nullptr;  // the open FindFirst search, or null
  // Set by the glue for each call: whether the statement hook stops the
  // script once the run begins to end (not for calls made while it ends).
  bool StopWhenRunEnds = false;
  // When the statement hook last processed the window messages.
  std::chrono::steady_clock::time_point LastMessagePump;
  std::unique_ptr<TCastTexts> Casts;
  std::map<std::string, std::int32_t> WindowMessages;  // upper-case name -> number
};

// The engine's unit handler: 3 for a unit other than "SYSTEM", else
// registers everything and returns 0.
std::uint16_t RegisterSetupLibrary(void* user_data, script::TQelPasScript& engine,
                                   const std::string& unit_name);

// The declaration texts of the groups, in registration order (for tests).
const std::vector<std::vector<const char*>>& SetupFunctionGroups();

// Format1 to Format4: "%s" takes the next argument, "%%" is a percent sign;
// any other directive, or a "%s" past the last argument, raises
// script::EScriptFault with the text "Format '<format>' invalid or
// incompatible with argument".
std::string FormatStrings(const std::string& format, const std::vector<std::string>& args);

}  // namespace setup

// Argument and result access for the library's dispatchers, and the
// dispatchers themselves (one per group, in registration order).
#pragma once

#include <cstdint>
#include <string>

#include "script/engine.h"
#include "scripting/setup_library.h"
#include "startup/setup_records.h"

namespace setup::library {

using script::TQelVariant;
using script::TScriptVarList;

// Positions count from zero at the script's first argument, with the function's result kept apart
// in the dispatcher's own result pointer.
inline std::string Str(TScriptVarList& p, int i) { return script::GetString(p.Get(i)); }
inline std::int32_t Int(TScriptVarList& p, int i) { return script::GetInteger(p.Get(i)); }
inline bool Bool(TScriptVarList& p, int i) { return script::GetBoolean(p.Get(i)); }
// "var" arguments: written through the reference into the script's variable.
inline void SetStr(TScriptVarList& p, int i, const std::string& s) {
  script::SetString(p.Get(i), s);
}
// Gives a call a second answer beside its result: LOADDLL hands back its error code this way, and
// CALLDLLPROC the number the called procedure returned.
inline void SetInt(TScriptVarList& p, int i, std::int32_t n) { script::SetInteger(p.Get(i), n); }
// The cast is unchecked, so a dispatcher that calls this must be registered with a
// TSetupLibraryState as its user data, and that state must outlive the script's calls.
inline TSetupLibraryState& State(void* user_data) {
  return *static_cast<TSetupLibraryState*>(user_data);
}

using Dispatcher = std::uint16_t (*)(void* user_data, void* host_data, const std::string& name,
                                     TScriptVarList& params, TQelVariant* result);

// The dispatchers share the Dispatcher signature so that they can be registered alike. Each
// compares the name with upper-case literals, as in RuntimeProc, so a name in another case would
// match nothing.
std::uint16_t ScriptPageProc(void*, void*, const std::string&, TScriptVarList&, TQelVariant*);
std::uint16_t SelectDirProc(void*, void*, const std::string&, TScriptVarList&, TQelVariant*);
std::uint16_t MsgBoxProc(void*, void*, const std::string&, TScriptVarList&, TQelVariant*);
std::uint16_t CommonProc(void*, void*, const std::string&, TScriptVarList&, TQelVariant*);
std::uint16_t ExtractProc(void*, void*, const std::string&, TScriptVarList&, TQelVariant*);
std::uint16_t SupportProc(void*, void*, const std::string&, TScriptVarList&, TQelVariant*);
std::uint16_t ShellProc(void*, void*, const std::string&, TScriptVarList&, TQelVariant*);
std::uint16_t SetupStateProc(void*, void*, const std::string&, TScriptVarList&, TQelVariant*);
std::uint16_t MessagesProc(void*, void*, const std::string&, TScriptVarList&, TQelVariant*);
// Needs the state in its first argument only for FINDFIRST and FINDNEXT, whose open search must
// last from one call to the next.
std::uint16_t RuntimeProc(void*, void*, const std::string&, TScriptVarList&, TQelVariant*);
// Takes the result pointer only to fit the signature; ForceDirectories is a procedure and leaves
// it untouched.
std::uint16_t ForceDirectoriesProc(void*, void*, const std::string&, TScriptVarList&, TQelVariant*);
std::uint16_t WindowsProc(void*, void*, const std::string&, TScriptVarList&, TQelVariant*);
std::uint16_t WizardValuesProc(void*, void*, const std::string&, TScriptVarList&, TQelVariant*);

// "4.0,4.0sp3": the 95-family and NT versions; false for a malformed text.
bool StrToSetupVersionData(const std::string& text, TSetupVersionData& data);

}  // namespace setup::library

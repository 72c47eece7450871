// kovo-script FILE --setup SETUPDIR --call NAME: runs one procedure or
// function of an installation's script with the setup function library,
// against the setup data and messages in SETUPDIR and the current machine.
#pragma once

#include <string>

#include "script/values.h"

namespace kovo_script {

// The exit code: 0 after a successful call, 1 after a script error or a
// fault (shown on standard error), 2 when the setup cannot be read.
int RunSetupScript(const std::string& text, const std::string& setup_dir, const std::string& name);

// A result as the tool prints it ("True", "42", the text, ...).
std::string DisplayValue(const script::TQelVariant& v);

// Host procedure WriteLn(S: String): the line on standard output.
std::uint16_t WriteLnProc(void*, void*, const std::string&, script::TScriptVarList& params,
                          script::TQelVariant*);

}  // namespace kovo_script

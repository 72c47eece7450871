#include "scripting/script_host.h"

namespace setup {

namespace {

[[noreturn]] void Missing(const char* function, const char* service) {
  throw EScriptServiceMissing(std::string("Script error: ") + function + " needs " + service +
                              ", which this build of Setup does not have.");
}

}  // namespace

void TBuiltInScriptHost::ScriptPageOpen() {
  Missing("ScriptDlgPageOpen", "the wizard's script page");
}
void TBuiltInScriptHost::ScriptPageSetCaption(const std::string&) {
  Missing("ScriptDlgPageSetCaption", "the wizard's script page");
}
void TBuiltInScriptHost::ScriptPageSetSubCaption(const std::string&) {
  Missing("ScriptDlgPageSetSubCaption", "the wizard's script page");
}
bool TBuiltInScriptHost::ScriptPageInputQuery(const std::string&, std::string&) {
  Missing("InputQuery", "the wizard's script page");
}
bool TBuiltInScriptHost::ScriptPageInputDir(std::string&) {
  Missing("InputDir", "the wizard's script page");
}
bool TBuiltInScriptHost::BrowseForFolder(const std::string&, std::string&) {
  Missing("SelectDir", "the folder browser");
}
bool TBuiltInScriptHost::CreateShellLink(const TScriptShellLink&) {
  Missing("CreateShellLink", "shell links");
}
void TBuiltInScriptHost::RegisterTypeLibrary(const std::string&) {
  Missing("RegisterTypeLibrary", "type library registration");
}

}  // namespace setup

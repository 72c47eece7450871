#include "scripting/script_host.h"

#include "install/icons.h"
#include "install/register_files.h"
#include "wizard/sel_dir.h"

namespace setup {

namespace {

[[noreturn]] void Missing(const char* service) {
  throw EScriptServiceMissing(std::string("Script error: ") + service +
                              " not part of this build of Setup.");
}

constexpr const char* kScriptPage =
    "the wizard's script page (InputQuery, InputDir, ScriptDlgPage...) is";

}  // namespace

void TBuiltInScriptHost::ScriptPageOpen() { Missing(kScriptPage); }
void TBuiltInScriptHost::ScriptPageSetCaption(const std::string&) { Missing(kScriptPage); }
void TBuiltInScriptHost::ScriptPageSetSubCaption(const std::string&) { Missing(kScriptPage); }
bool TBuiltInScriptHost::ScriptPageInputQuery(const std::string&, std::string&) {
  Missing(kScriptPage);
}
bool TBuiltInScriptHost::ScriptPageInputDir(std::string&) { Missing(kScriptPage); }
bool TBuiltInScriptHost::BrowseForFolder(const std::string& prompt, std::string& directory) {
  return setup::BrowseForFolder(prompt, directory, nullptr);
}
bool TBuiltInScriptHost::CreateShellLink(const TScriptShellLink& l) {
  return setup::CreateShellLink(l.Filename, l.Description, l.ShortcutTo, l.Parameters, l.WorkingDir,
                                l.IconFilename, l.IconIndex, l.ShowCmd);
}
void TBuiltInScriptHost::RegisterTypeLibrary(const std::string& filename) {
  setup::RegisterTypeLibrary(filename);
}

}  // namespace setup

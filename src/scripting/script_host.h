// What the setup function library asks of parts of Setup that live outside
// the engine's start-up code: the wizard's values and its script page, the
// folder browser, shortcuts, type libraries and Setup's own windows.
//
// TScriptHost is the seam; TBuiltInScriptHost answers what this program can
// answer today. An operation whose service is not part of this build throws
// EScriptServiceMissing naming the missing service and its functions, so a
// script never sees a success that did not happen.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace setup {

// A script called a function whose service this build of Setup lacks; the
// text is the user's final text.
class EScriptServiceMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The properties of a shortcut made by CreateShellLink.
struct TScriptShellLink {
  std::string Filename, Description, ShortcutTo, Parameters, WorkingDir, IconFilename;
  std::int32_t IconIndex = 0;
  std::int32_t ShowCmd = 0;
};

class TScriptHost {
 public:
  virtual ~TScriptHost() = default;

  // Whether the wizard form exists; before it does, its values are empty.
  virtual bool WizardExists() = 0;
  virtual std::string WizardDirValue() = 0;
  virtual std::string WizardGroupValue() = 0;
  virtual bool WizardNoIcons() = 0;
  virtual std::string WizardSetupType() = 0;
  // Names of the components and tasks selected in the wizard, or (with
  // `descriptions`) their descriptions.
  virtual std::vector<std::string> WizardSelectedComponents(bool descriptions) = 0;
  virtual std::vector<std::string> WizardSelectedTasks(bool descriptions) = 0;

  // The wizard's script page.
  virtual bool ScriptPageShown() = 0;
  virtual void ScriptPageOpen() = 0;
  virtual void ScriptPageSetCaption(const std::string& caption) = 0;
  virtual void ScriptPageSetSubCaption(const std::string& sub_caption) = 0;
  // Waits for Next (true) or Back (false); `value` takes the edit box's text.
  virtual bool ScriptPageInputQuery(const std::string& prompt, std::string& value) = 0;
  virtual bool ScriptPageInputDir(std::string& value) = 0;
  virtual void ScriptPageClose(bool full_restore) = 0;

  // The folder browser, owned by the wizard when it exists.
  virtual bool BrowseForFolder(const std::string& prompt, std::string& directory) = 0;
  virtual bool CreateShellLink(const TScriptShellLink& link) = 0;
  virtual void RegisterTypeLibrary(const std::string& filename) = 0;

  // Setup's own top-level windows: 0 when none matches.
  virtual std::int32_t FindWindowByClassName(const std::string& class_name) = 0;
  virtual std::int32_t FindWindowByWindowName(const std::string& window_name) = 0;
  // Messages to one of them (0xFFFF: all), answered as Windows answers.
  virtual std::int32_t SendMessage(std::int32_t wnd, std::int32_t msg, std::int32_t wparam,
                                   std::int32_t lparam) = 0;
  virtual bool PostMessage(std::int32_t wnd, std::int32_t msg, std::int32_t wparam,
                           std::int32_t lparam) = 0;
};

// The host of Setup itself: the wizard's values and script page come from
// WizardForm (empty, False and no script page before it exists; a script
// page asked for then is a missing service), the folder browser is owned by
// the wizard when it exists; shortcuts and type libraries are made by the
// install steps' CreateShellLink and RegisterTypeLibrary (COM must be
// initialised on the thread; a failing registration raises its text);
// the window functions reach Setup's own windows through the window
// layer's registry (its answers for unknown handles and broadcasts).
class TBuiltInScriptHost : public TScriptHost {
 public:
  bool WizardExists() override;
  std::string WizardDirValue() override;
  std::string WizardGroupValue() override;
  bool WizardNoIcons() override;
  std::string WizardSetupType() override;
  std::vector<std::string> WizardSelectedComponents(bool descriptions) override;
  std::vector<std::string> WizardSelectedTasks(bool descriptions) override;

  bool ScriptPageShown() override;
  void ScriptPageOpen() override;
  void ScriptPageSetCaption(const std::string& caption) override;
  void ScriptPageSetSubCaption(const std::string& sub_caption) override;
  bool ScriptPageInputQuery(const std::string& prompt, std::string& value) override;
  bool ScriptPageInputDir(std::string& value) override;
  void ScriptPageClose(bool full_restore) override;

  bool BrowseForFolder(const std::string& prompt, std::string& directory) override;
  bool CreateShellLink(const TScriptShellLink& link) override;
  void RegisterTypeLibrary(const std::string& filename) override;

  std::int32_t FindWindowByClassName(const std::string& class_name) override;
  std::int32_t FindWindowByWindowName(const std::string& window_name) override;
  std::int32_t SendMessage(std::int32_t wnd, std::int32_t msg, std::int32_t wparam,
                           std::int32_t lparam) override;
  bool PostMessage(std::int32_t wnd, std::int32_t msg, std::int32_t wparam,
                   std::int32_t lparam) override;
};

}  // namespace setup

// The services the engine asks of the rest of the program: the window
// system, the script glue and the disk prompt. The program's main fills one
// TSetupServices (after creating the application object) and hands it to
// RunSetup; tests fill it with their own.
//
// Every member is a reference, so a services object with a missing piece
// does not compile. Code that asks through Services() while no object is
// installed stops the program with a message: nothing silently falls back.
#pragma once

#include <cstdint>
#include <string>

namespace setup {

// The step of a run (ordinals 0 to 4, as script event functions see them).
enum TCurStep { csStart, csWizard, csCopy, csFinished, csTerminate };

// The pages of the wizard (ordinals 0 to 11, the "CurPage" of the script's
// wizard events).
enum TWizardPage {
  wpWelcome,
  wpPassword,
  wpLicense,
  wpInfoBefore,
  wpSelectDir,
  wpSelectComponents,
  wpSelectProgramGroup,
  wpSelectTasks,
  wpReady,
  wpInstalling,
  wpInfoAfter,
  wpFinished,
};

// How the run between start-up and shutdown ended; RunSetup makes the exit
// code of it.
enum class TRunOutcome {
  Installed,
  CancelledBeforeInstall,  // nothing was changed
  RolledBack,              // failed or cancelled during the installation
  Refused,                 // a bad choice or answer for an unattended run: nothing was changed
  InternalError,           // an unexpected error, already shown
};

// Calls into the installation's script. Each call returns the caller's
// default when there is no script or the call fails.
class TScriptGlue {
 public:
  virtual ~TScriptGlue() = default;
  // Loads CompiledCode; returns whether the script defines "CheckPassword".
  virtual bool Load(const std::string& compiled_code) = 0;
  // "InitializeSetup" (default True): False ends start-up silently.
  virtual bool InitializeSetup() = 0;
  // "DeInitializeSetup" at shutdown.
  virtual void DeInitializeSetup() = 0;
  // "CurStepChanged" with the new step.
  virtual void CurStepChanged(TCurStep step) = 0;
  // An entry's Check function (default True).
  virtual bool CheckFunction(const std::string& function_name) = 0;
  // "{code:FUNCTION|PARAM}": the string function called with "Default" =
  // `param` (default: `param`).
  virtual std::string CodeConst(const std::string& function, const std::string& param) = 0;
  // "NeedRestart" (default False), asked once as the installation starts.
  virtual bool NeedRestart() = 0;
  // The wizard's events, each with "CurPage" = the page. "SkipCurPage"
  // (default False) skips the page; "NextButtonClick" and "BackButtonClick"
  // (default True) let the click move on; "CurPageChanged" follows every
  // page change.
  virtual bool SkipCurPage(TWizardPage page) = 0;
  virtual bool NextButtonClick(TWizardPage page) = 0;
  virtual bool BackButtonClick(TWizardPage page) = 0;
  virtual void CurPageChanged(TWizardPage page) = 0;
  // "CheckPassword" with "Password" = the typed text (default False).
  virtual bool CheckPassword(const std::string& password) = 0;
  // Whether a call into the script is running (events raised meanwhile get
  // their defaults: the engine is not re-entrant).
  virtual bool Running() const { return false; }
};

// The glue of a program without a script engine: every call gives the
// caller's default.
class TNoScriptGlue : public TScriptGlue {
 public:
  bool Load(const std::string&) override { return false; }
  bool InitializeSetup() override { return true; }
  void DeInitializeSetup() override {}
  void CurStepChanged(TCurStep) override {}
  bool CheckFunction(const std::string&) override { return true; }
  std::string CodeConst(const std::string&, const std::string& param) override { return param; }
  bool NeedRestart() override { return false; }
  bool SkipCurPage(TWizardPage) override { return false; }
  bool NextButtonClick(TWizardPage) override { return true; }
  bool BackButtonClick(TWizardPage) override { return true; }
  void CurPageChanged(TWizardPage) override {}
  bool CheckPassword(const std::string&) override { return false; }
};

// Asks for a missing disk slice.
class TDiskPrompt {
 public:
  virtual ~TDiskPrompt() = default;
  // Given the slice number, the slice's file name and a folder (starting as
  // SourceDir): false when the user cancels, else true with the confirmed
  // folder in `path`.
  virtual bool SelectDisk(int disk_number, const std::string& filename, std::string& path) = 0;
};

// The unattended answer: the folders of KOVO_DISKS ("DIR;DIR;...", Windows
// paths of the machine) in turn, each offered once if the slice is there;
// when none holds it, the prompt is cancelled. The answer is printed on
// standard error as the machine prints answered message boxes.
class TUnattendedDiskPrompt : public TDiskPrompt {
 public:
  bool SelectDisk(int disk_number, const std::string& filename, std::string& path) override;
};

// The window system and what only it knows.
class TWindowSystem {
 public:
  virtual ~TWindowSystem() = default;
  // Whether a font of that face name is installed.
  virtual bool FontExists(const std::string& face_name) = 0;
  // Whether a normal-mode run can put its questions to someone: a display,
  // or answers given for an unattended wizard.
  virtual bool CanAskTheUser() = 0;
  // The run between start-up and shutdown: the background window, the step
  // machine from csStart on, the message loop until the window closes.
  // Errors are shown inside; the result says how the run ended.
  virtual TRunOutcome Run() = 0;
  // Sends the setup loader's window a message (loader mode restarts).
  virtual void PostLoaderMessage(std::int32_t wnd, std::uint32_t msg, std::uint32_t wparam,
                                 std::int32_t lparam) = 0;
};

struct TSetupServices {
  TWindowSystem& Windows;
  TScriptGlue& Script;
  TDiskPrompt& Disks;
};

// Makes `services` the ones Services() returns for the lifetime of the scope;
// the previous ones come back afterwards. `services` must outlive the scope.
class TServicesScope {
 public:
  explicit TServicesScope(const TSetupServices& services);
  ~TServicesScope();
  TServicesScope(const TServicesScope&) = delete;
  TServicesScope& operator=(const TServicesScope&) = delete;

 private:
  const TSetupServices* previous_;
};

// The installed services. Without any, prints what is missing and aborts.
const TSetupServices& Services();

}  // namespace setup

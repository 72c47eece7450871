// TMainForm: the background window of Setup. It paints the full-screen
// gradient (64 bands) or plain fill with the application's name and footer,
// carries the About item of its system menu, asks before Setup is left and
// brings the wizard forward when the user types on it.
//
// It also carries the step machine: NextStep moves the run through csStart
// ... csTerminate, and WM_NextStep is a queued call of it (PostNextStep).
// The application object owns it; MainForm points at it while it exists.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "startup/services.h"
#include "vcl/forms.h"

namespace setup {

class TInstallProgress;
class TWizardDriver;

// The gradient colour i (0..63) from `a` to `b` (both resolved to RGB): each
// byte a + (b - a) * i div 63.
vcl::TColor GradientColor(vcl::TColor a, vcl::TColor b, int i);

// The About box text for a template and note (the messages' texts).
std::string AboutBoxText(const std::string& about_template, const std::string& note);

// "Exit Setup?": msgExitSetupMessage as a Yes/No confirmation with No as the
// default. True when the user chose Yes.
bool ExitSetupMsgBox();

class TMainForm : public vcl::TForm {
 public:
  static constexpr int kAboutCommand = 9999;
  static constexpr std::uint32_t WM_NextStep = 0x133C;

  // Built from SetupHeader, SetupFonts and SetupMessages; becomes the
  // application's main form and, when the setup shows it, visible.
  TMainForm();
  ~TMainForm() override;

  TCurStep CurStep = csStart;
  // True while run entries' programs start: blocks closing and the About box.
  bool Busy = false;
  bool AppMinimized = false;

  // The 64 gradient colours; empty when BackColor = BackColor2.
  const std::vector<vcl::TColor>& Palette() const { return palette_; }

  // The step machine: leaves CurStep and enters the next, looping while a
  // step passes through at once (the silent modes). REQUIRES: Progress set.
  void NextStep();
  // WM_NextStep: queues a NextStep pass to run from the message loop. An
  // error it raises is shown, the script hears csTerminate, and the run ends.
  void PostNextStep();
  // The first pass, called directly after csStart was announced; an error
  // is shown and ends the run.
  void StartSteps();
  // Ends the message loop: the run is over.
  void EndRun(TRunOutcome outcome);

  // SIGINT or SIGTERM: during csCopy a confirmed Cancel (the installation
  // rolls back); before it a cancel before anything changed; after it the
  // run simply ends.
  void TerminationRequested();

  // What the installation shows its progress on; owned by the caller.
  TInstallProgress* Progress = nullptr;
  // How the run ended so far; a run closed before the installation counts
  // as cancelled.
  TRunOutcome Outcome = TRunOutcome::CancelledBeforeInstall;

  // A system-menu command; kAboutCommand shows the About box unless Busy.
  void SystemCommand(int id);
  // Messages sent or posted to the window's handle: WM_SYSCOMMAND as
  // SystemCommand; WM_ERASEBKGND answers 0 (painting covers the whole
  // client area); WM_GETDLGCODE adds DLGC_WANTTAB; WM_QUERYNEWPALETTE
  // answers 1 when the gradient has a palette; WM_NextStep answers 0 and
  // may end the current step later (ScriptNextStep); the rest as any form.
  std::int32_t WndProc(std::uint32_t msg, std::int32_t wparam, std::int32_t lparam) override;
  void ShowAboutBox();
  // Pops up the system menu (Alt+Space or a right click on the background).
  void ShowSystemMenu(const QPoint& global_pos);

  // Paints the background as the window shows it.
  void PaintBackground(vcl::TCanvas& canvas);

  // The dialogs owned by this window (the wizard, ...), hidden while the
  // application is minimised.
  void HideOwnedDialogs();
  void ShowOwnedDialogs();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  // Tab is a key like any other here (the window wants tab keys).
  bool focusNextPrevChild(bool) override { return false; }

 private:
  bool FormCloseQuery();
  // Runs one NextStep pass; nothing when a pass is already running or the
  // run reached csTerminate (nothing follows it).
  void HandleNextStep(bool announce_terminate);
  // A WM_NextStep from outside the wizard and the installation (a script),
  // sent during `step`: it ends that step when the step ends on this message
  // (csWizard, csFinished) and is still the current one once no pass and no
  // script call runs; otherwise it is dropped, as it would start a step
  // inside another (csCopy ends when the installation does).
  void ScriptNextStep(TCurStep step);
  void TakeWizardChoices();
  void DecideRestart();
  void EnterWizard();
  // Returns whether the loop goes on (the Finished step passes through).
  bool EnterFinished();
  // The silent modes' checks of the directory and group; false when refused.
  bool CheckSilentChoices();
  // The Finished page's run check boxes into the post-install run list.
  void FormKeyDown(vcl::WORD& key, vcl::TShiftState shift);
  std::vector<vcl::TForm*> OwnedDialogs() const;

  bool stepping_ = false;  // a NextStep pass is running
  std::unique_ptr<TWizardDriver> driver_;
  std::vector<vcl::TColor> palette_;
  std::vector<QPointer<vcl::TForm>> hidden_dialogs_;
};

extern TMainForm* MainForm;

}  // namespace setup

// The step machine of TMainForm: csStart -> csWizard -> csCopy -> csFinished
// -> csTerminate, each change announced to the script. The wizard is made at
// csWizard: a normal run waits for its Install and Finish buttons, the
// silent modes pass through with its proposals.
#include <QPointer>
#include <QTimer>

#include "install/install_driver.h"
#include "install/install_progress.h"
#include "install/run_entries.h"
#include "platform/host_process.h"
#include "platform/msgbox.h"
#include "startup/command_line.h"
#include "startup/exceptions.h"
#include "startup/globals.h"
#include "startup/messages.h"
#include "startup/msg_box.h"
#include "startup/setup_data.h"
#include "startup/wizard_checks.h"
#include "startup/wizard_defaults.h"
#include "vcl/application.h"
#include "wizard/dialog_pictures.h"
#include "wizard/main_form.h"
#include "wizard/rich_edit_viewer.h"
#include "wizard/wizard_driver.h"
#include "wizard/wizard_form.h"

namespace setup {

namespace {

// csTerminate maps to itself, so the cast cannot run past the last step; the addition relies on
// the steps being consecutive values in run order.
TCurStep NextOf(TCurStep step) { return step == csTerminate ? csTerminate : TCurStep(step + 1); }

}  // namespace

// Runs as csWizard is left, while the controls still hold the answers. EnterFinished later reads
// ChosenComponents and ChosenTasks from here, not from the wizard. WizardForm is dereferenced
// unchecked, so EnterWizard must have run before.
void TMainForm::TakeWizardChoices() {
  TWizardForm& w = *WizardForm;
  ChosenDirValue = w.DirEdit->Text();
  ChosenGroupValue = w.GroupEdit->Text();
  ChosenNoIcons = w.NoIconsCheck->Checked();
  const TTypeEntryRec* type = w.SelectedSetupType();
  ChosenSetupType = type ? type->Name : std::string();
  ChosenComponents = w.GetSelectedComponents(false);
  ChosenTasks = w.GetSelectedTasks(false);
  if (!InitSaveInf.empty()) SaveInf(InitSaveInf);
  // These two memos are emptied because their pages come before the installation; InfoAfterMemo is
  // left out, as EnterFinished fills it later.
  for (TRichEditViewer* memo : {w.LicenseMemo, w.InfoBeforeMemo}) {
    memo->SetRTFText("");
    memo->SetUseRichEdit(false);
  }
}

// NextStep calls this just before TakeWizardChoices. Each text is put back into its edit after its
// check, so TakeWizardChoices picks up the value as the check left it. On false nothing has been
// taken over yet and the run ends as Refused.
bool TMainForm::CheckSilentChoices() {
  TWizardForm& w = *WizardForm;
  std::string error;
  if (SetupHeader.Options.Has(shCreateAppDir)) {
    // The wizard's Next would have asked; unattended, a bad /DIR= is refused.
    std::string dir = w.DirEdit->Text();
    std::uint32_t free_bytes = 0;
    if (!CheckDirName(dir, error, free_bytes)) {
      MsgBox(error, "", mbError, platform::MB_OK);
      return false;
    }
    w.DirEdit->SetText(dir);
  }
  if (!w.NoIconsCheck->Checked() && HasIcons) {
    std::string group = w.GroupEdit->Text();
    if (!CheckGroupName(group, error)) {
      MsgBox(error, "", mbError, platform::MB_OK);
      return false;
    }
    w.GroupEdit->SetText(group);
  }
  return true;
}

// Waits for started programs pump the window system's events.
static TProcessMessagesProc PumpEvents() {
  // The application is looked up at each call, not captured, so a call made when there is none
  // does nothing.
  return [] {
    if (vcl::TApplication* app = vcl::Application()) app->ProcessMessages();
  };
}

// Called as csFinished is left, and only when NeedsRestart is set. A normal run reads the radio
// button that EnterFinished made visible; the very silent mode decides without asking.
void TMainForm::DecideRestart() {
  switch (SetupHeader.InstallMode) {
    case imVerySilent:
      RestartSystem = !InitNoRestart;
      break;
    case imNormal:
      RestartSystem = WizardForm && WizardForm->YesRadio->Checked();
      break;
    case imSilent:
      // InitNoRestart is tested first, so with it set the question is not shown at all.
      RestartSystem =
          !InitNoRestart &&
          MsgBox(ExpandWizardText(SetupMessages[msgFinishedRestartMessage], MinimumSpace), "",
                 mbConfirmation, platform::MB_YESNO) == platform::IDYES;
      break;
  }
}

// A driver that cannot attach ends the run here; this returns nothing, so NextStep finds out by
// testing Terminated() right after the call.
void TMainForm::EnterWizard() {
  auto* w = new TWizardForm(this);
  driver_ = TWizardDriver::FromEnvironment();
  if (driver_) {
    if (!driver_->Attach(*w)) {
      EndRun(TRunOutcome::Refused);
      return;
    }
    // Both hooks hold a bare pointer to the driver, so they may be called only while driver_ still
    // owns it.
    platform::SetMessageBoxObserver(
        [d = driver_.get()](const std::string& text, const std::string& caption,
                            platform::UINT type) { d->SnapshotMessageBox(text, caption, type); });
    SetDialogPictureHook([d = driver_.get()](QWidget& dialog, const std::string& name) {
      d->SnapshotDialog(dialog, name);
    });
  }
  // The wizard serves as the progress display unless the run is very silent. In that mode Progress
  // keeps what it was given before, and it must not be null, because NextStep dereferences it at
  // csCopy.
  if (SetupHeader.InstallMode != imVerySilent) Progress = w;
  if (SetupHeader.InstallMode == imSilent) {
    w->CurPage = wpInstalling;
    w->UpdatePage();
  }
  if (SetupHeader.InstallMode != imVerySilent) {
    w->KeepHidden = false;
    w->Show();
  }
}

// The run check boxes are made in the silent modes too, before the early return: leaving
// csFinished reads them to learn which post-install entries to run.
bool TMainForm::EnterFinished() {
  TWizardForm& w = *WizardForm;
  if (NeedsRestart) {
    w.SetFinishedLabelText(ExpandWizardText(SetupMessages[msgFinishedRestartLabel], MinimumSpace));
    w.YesRadio->SetVisible(true);
    w.NoRadio->SetVisible(true);
  } else {
    w.CreateRunCheckBoxes(ChosenComponents, ChosenTasks);
  }
  if (SetupHeader.InstallMode != imNormal) return true;
  // The information text takes precedence over a disabled Finished page. That option in turn
  // counts only when no restart is needed, since the page carries the Yes and No choice.
  if (!SetupHeader.InfoAfterText.empty()) {
    w.InfoAfterMemo->SetUseRichEdit(true);
    w.InfoAfterMemo->SetRTFText(SetupHeader.InfoAfterText);
    w.CurPage = wpInfoAfter;
  } else if ((!NeedsRestart && SetupHeader.Options.Has(shDisableFinishedPage)) ||
             (HasCode && Services().Script.SkipCurPage(wpFinished))) {
    return true;
  } else {
    w.CurPage = wpFinished;
  }
  if (vcl::TApplication* app = vcl::Application(); app && app->Minimized()) app->Restore();
  update();
  w.UpdatePage();
  w.KeepHidden = false;
  w.Show();
  return false;
}

// Terminate does not unwind the caller, so each caller in the step machine has to return by itself
// afterwards. With no application only the outcome is recorded.
void TMainForm::EndRun(TRunOutcome outcome) {
  Outcome = outcome;
  if (vcl::TApplication* app = vcl::Application()) app->Terminate();
}

// Each turn does the closing work of the current step, advances, then enters the new one; continue
// passes straight on and return waits for another pass. A silent run goes from csStart through
// csWizard into csCopy in one pass. The pass queued after the installation leaves csCopy, passes
// through csFinished and closes the form at csTerminate.
void TMainForm::NextStep() {
  for (;;) {
    // A signal that arrived while nothing pumped the events (start-up, a
    // pass that runs straight through) counts before the next step.
    if (platform::TakeTerminationRequest()) {
      TerminationRequested();
      if (vcl::Application() && vcl::Application()->Terminated()) return;
    }

    switch (CurStep) {
      case csWizard:
        if (SetupHeader.InstallMode != imNormal && !CheckSilentChoices()) {
          EndRun(TRunOutcome::Refused);
          return;
        }
        TakeWizardChoices();
        break;
      case csCopy: {
        if (vcl::TApplication* app = vcl::Application()) app->BringToFront();
        // The wizard refuses to close while the programs run.
        Busy = true;
        RunCopyStepEntries([this](const std::string& text) { Progress->SetStatus(text); },
                           PumpEvents());
        Busy = false;
        break;
      }
      case csFinished:
        // When a restart is needed the post-install entries are not run. Otherwise the Tag of each
        // checked box is the number of its entry, and without a wizard the list stays empty.
        if (NeedsRestart) {
          DecideRestart();
        } else {
          // The Finished page's boxes say which post-install entries run.
          std::vector<std::size_t> checked;
          if (WizardForm)
            for (const vcl::TCheckBox* box : WizardForm->PostInstallRunList)
              if (box->Checked()) checked.push_back(static_cast<std::size_t>(box->Tag));
          Busy = true;
          RunPostInstallEntries(checked, PumpEvents());
          Busy = false;
        }
        break;
      case csStart:
      case csTerminate:
        break;
    }

    // The step advances before the script is told, so a script that reads the step during the call
    // finds the announced one.
    CurStep = NextOf(CurStep);
    if (HasCode) Services().Script.CurStepChanged(CurStep);

    switch (CurStep) {
      case csWizard:
        if (vcl::TApplication* app = vcl::Application(); app && app->Minimized()) app->Restore();
        EnterWizard();
        if (vcl::Application() && vcl::Application()->Terminated()) return;
        if (SetupHeader.InstallMode == imNormal) return;
        continue;
      case csCopy: {
        if (vcl::TApplication* app = vcl::Application(); app && app->Minimized()) app->Restore();
        update();
        // Cleared before the installation starts, so that only a request made from here on, such
        // as one through TerminationRequested, can abort it.
        NeedToAbortInstall = false;
        const TInstallOutcome result = PerformInstall(*Progress);
        if (result == TInstallOutcome::RolledBack) {
          EndRun(TRunOutcome::RolledBack);
          return;
        }
        Outcome = TRunOutcome::Installed;
        // Queued rather than called, because stepping_ is still set here and HandleNextStep would
        // ignore a direct call. The queued pass runs after this one has returned.
        PostNextStep();
        return;
      }
      case csFinished:
        if (EnterFinished()) continue;
        return;
      case csTerminate:
        Close();
        return;
      case csStart:
        return;
    }
  }
}

// The guard keeps a pass from starting inside another when messages are pumped. The reset object
// lives outside the try block, so stepping_ stays set while the handlers run, even during the
// error display, and is cleared on every way out. After an EAbort an outcome of Installed is kept;
// any other becomes CancelledBeforeInstall.
void TMainForm::HandleNextStep(bool announce_terminate) {
  if (stepping_ || CurStep == csTerminate) return;
  stepping_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{stepping_};
  try {
    NextStep();
  } catch (const EAbort&) {
    // A cancel raised inside a step: the run ends as it stands.
    EndRun(Outcome == TRunOutcome::Installed ? Outcome : TRunOutcome::CancelledBeforeInstall);
  } catch (const std::exception& e) {
    if (vcl::TApplication* app = vcl::Application()) app->ShowException(e.what());
    if (announce_terminate && HasCode) Services().Script.CurStepChanged(csTerminate);
    EndRun(TRunOutcome::InternalError);
  }
}

void TMainForm::StartSteps() { HandleNextStep(false); }

// The step is the one current when the message arrived, and each retry compares it again. A
// message from csWizard is thus dropped if the user has meanwhile started csCopy, instead of
// ending a later step.
void TMainForm::ScriptNextStep(TCurStep step) {
  if (CurStep != step || (step != csWizard && step != csFinished)) return;
  if (vcl::Application() && vcl::Application()->Terminated()) return;
  // The form is the timer's context object, so a pending retry vanishes with the form.
  if (stepping_ || Services().Script.Running()) {
    // Still inside the pass that entered the step, or inside the script
    // call (its statement hook pumps messages): try again afterwards.
    QTimer::singleShot(1, this, [this, step] { ScriptNextStep(step); });
    return;
  }
  HandleNextStep(true);
}

// The guarded pointer turns a queued call into nothing if the form is destroyed before the message
// loop reaches it.
void TMainForm::PostNextStep() {
  if (vcl::TApplication* app = vcl::Application())
    app->PostCall([target = QPointer<TMainForm>(this)] {
      if (target) target->HandleNextStep(true);
    });
}

// During csCopy only a flag is set, because the run must not end before the installation has
// rolled back; NextStep ends it on RolledBack. Otherwise the order of the steps decides: csWizard
// gives CancelledBeforeInstall, while csFinished keeps the Installed that NextStep recorded.
void TMainForm::TerminationRequested() {
  if (CurStep == csCopy) {
    NeedToAbortInstall = true;
    return;
  }
  EndRun(CurStep < csCopy ? TRunOutcome::CancelledBeforeInstall : Outcome);
}

}  // namespace setup

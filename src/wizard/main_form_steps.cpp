// The step machine of TMainForm: csStart -> csWizard -> csCopy -> csFinished
// -> csTerminate, each change announced to the script.
//
// Until the wizard exists, csWizard takes the proposed choices and passes
// through in every install mode, as the silent modes do.
#include <QPointer>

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
#include "startup/wizard_defaults.h"
#include "vcl/application.h"
#include "wizard/main_form.h"

namespace setup {

namespace {

TCurStep NextOf(TCurStep step) { return step == csTerminate ? csTerminate : TCurStep(step + 1); }

}  // namespace

void TMainForm::TakeWizardChoices() {
  const TWizardChoices c = DefaultWizardChoices();
  ChosenDirValue = c.DirValue;
  ChosenGroupValue = c.GroupValue;
  ChosenNoIcons = c.NoIcons;
  ChosenSetupType = c.SetupType;
  ChosenComponents = c.Components;
  ChosenTasks = c.Tasks;
  if (!InitSaveInf.empty()) SaveInf(InitSaveInf);
}

// Waits for started programs pump the window system's events.
static TProcessMessagesProc PumpEvents() {
  return [] {
    if (vcl::TApplication* app = vcl::Application()) app->ProcessMessages();
  };
}

void TMainForm::DecideRestart() {
  switch (SetupHeader.InstallMode) {
    case imVerySilent:
      RestartSystem = !InitNoRestart;
      break;
    case imNormal:  // the Finished page's choice, once the wizard exists; asked as in imSilent
    case imSilent:
      RestartSystem =
          !InitNoRestart &&
          MsgBox(ExpandWizardText(SetupMessages[msgFinishedRestartMessage], MinimumSpace), "",
                 mbConfirmation, platform::MB_YESNO) == platform::IDYES;
      break;
  }
}

void TMainForm::EndRun(TRunOutcome outcome) {
  Outcome = outcome;
  if (vcl::TApplication* app = vcl::Application()) app->Terminate();
}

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
        TakeWizardChoices();
        break;
      case csCopy: {
        if (vcl::TApplication* app = vcl::Application()) app->BringToFront();
        // The wizard refuses to close while the programs run.
        Busy = true;
        RunCopyStepEntries([this](const std::string& text) { Progress->SetStatus(text); },
                           PumpEvents());
        Busy = false;
        BuildPostInstallRunList();
        break;
      }
      case csFinished:
        if (NeedsRestart) {
          DecideRestart();
        } else {
          Busy = true;
          RunPostInstallEntries(PumpEvents());
          Busy = false;
        }
        break;
      case csStart:
      case csTerminate:
        break;
    }

    CurStep = NextOf(CurStep);
    if (HasCode) Services().Script.CurStepChanged(CurStep);

    switch (CurStep) {
      case csWizard:
        if (vcl::TApplication* app = vcl::Application(); app && app->Minimized()) app->Restore();
        continue;
      case csCopy: {
        if (vcl::TApplication* app = vcl::Application(); app && app->Minimized()) app->Restore();
        update();
        NeedToAbortInstall = false;
        const TInstallOutcome result = PerformInstall(*Progress);
        if (result == TInstallOutcome::RolledBack) {
          EndRun(TRunOutcome::RolledBack);
          return;
        }
        Outcome = TRunOutcome::Installed;
        PostNextStep();
        return;
      }
      case csFinished:
        // The Finished page (restart choice, post-install run check boxes)
        // comes with the wizard; until then this step passes through.
        continue;
      case csTerminate:
        Close();
        return;
      case csStart:
        return;
    }
  }
}

void TMainForm::HandleNextStep(bool announce_terminate) {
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

void TMainForm::PostNextStep() {
  if (vcl::TApplication* app = vcl::Application())
    app->PostCall([target = QPointer<TMainForm>(this)] {
      if (target) target->HandleNextStep(true);
    });
}

void TMainForm::TerminationRequested() {
  if (CurStep == csCopy) {
    NeedToAbortInstall = true;
    return;
  }
  EndRun(CurStep < csCopy ? TRunOutcome::CancelledBeforeInstall : Outcome);
}

}  // namespace setup

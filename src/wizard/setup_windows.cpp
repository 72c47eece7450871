/*
 * Ties a run of Setup to the application object and its event loop. Run creates the main form,
 * starts its steps and stays in the loop until the application ends, then returns the Outcome the
 * form holds. SIGINT and SIGTERM arrive as a readable descriptor in that same loop, so the form
 * handles them between events. The constructor sets a global hook that the destructor clears, so
 * waits elsewhere consult MessagesPending just while this object lives.
 */
#include "wizard/setup_windows.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <memory>

#include "install/console_progress.h"
#include "platform/host_process.h"
#include "platform/journal.h"
#include "platform/process.h"
#include "startup/globals.h"
#include "startup/setup_data.h"
#include "startup/setup_records.h"
#include "vcl/application.h"
#include "vcl/fonts.h"
#include "wizard/main_form.h"

namespace setup {

TQtWindowSystem::TQtWindowSystem(vcl::TApplication& app) : app_(app) {
  platform::SetMessagePendingHook(MessagesPending);
}

TQtWindowSystem::~TQtWindowSystem() { platform::SetMessagePendingHook(nullptr); }

bool TQtWindowSystem::MessagesPending() {
  if (platform::TerminationRequested()) return true;
  vcl::TApplication* app = vcl::Application();
  return app && app->CallsPending();
}

bool TQtWindowSystem::FontExists(const std::string& face_name) {
  return vcl::FontExists(face_name);
}

bool TQtWindowSystem::CanAskTheUser() {
  const QString platform = QGuiApplication::platformName();
  if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal")) return true;
  // A variable that is set but empty counts as unset here.
  return !qEnvironmentVariableIsEmpty("KOVO_WIZARD");
}

TRunOutcome TQtWindowSystem::Run() {
  app_.SetTitle(ApplicationTitle);
  // Declared before the form, which keeps a plain pointer to it, so it is destroyed after the
  // form.
  TConsoleProgress progress(SetupHeader.InstallMode == imVerySilent,
                            [this] { app_.ProcessMessages(); });
  auto form = std::make_unique<TMainForm>();
  form->Progress = &progress;

  std::unique_ptr<QSocketNotifier> signal_watch;
  if (const int fd = platform::InstallTerminationSignals(); fd >= 0) {
    signal_watch = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(signal_watch.get(), &QSocketNotifier::activated, [&form] {
      if (platform::TakeTerminationRequest() && form) form->TerminationRequested();
    });
  }

  if (HasCode) Services().Script.CurStepChanged(csStart);
  form->StartSteps();
  app_.Run();
  const TRunOutcome outcome = form->Outcome;
  // The watch goes before the form because its handler reaches the form by reference.
  signal_watch.reset();
  form.reset();
  return outcome;
}

void TQtWindowSystem::PostLoaderMessage(std::int32_t wnd, std::uint32_t msg, std::uint32_t wparam,
                                        std::int32_t lparam) {
  char detail[64];
  std::snprintf(detail, sizeof detail, "%d %X %u %d", wnd, msg, wparam, lparam);
  platform::AppendJournal("PostMessage", detail);
}

}  // namespace setup

/*
 * Owns the Qt application and routes errors, posted calls and window-state changes between Qt and
 * the program's hooks. The constructor fixes the environment, builds the Qt object and then
 * publishes itself in g_application, which HandleEventError and the guarded notify consult. An
 * error caught where Qt calls in goes to HandleException and, unless silent, ends as a message
 * box. The minimised state lives in minimized_: the watcher changes it when the main form changes
 * state, Minimize and Restore change it directly when there is no such form on screen.
 */
#include "vcl/application.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <cstdio>

#include "platform/msgbox.h"
#include "vcl/classic_style.h"
#include "vcl/forms.h"
#include "vcl/message_dialog.h"
#include "vcl/text.h"

namespace vcl {

namespace {

// Set late in the constructor and cleared in the destructor body; outside that span
// HandleEventError writes to standard error instead.
TApplication* g_application = nullptr;
QtMessageHandler g_previous_handler = nullptr;

// The offscreen platform reports size hints it cannot apply on every window;
// that says nothing to a user.
void FilterQtMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QLatin1String("propagateSizeHints")) ||
      message.contains(QLatin1String("XDG_RUNTIME_DIR")) ||
      message.contains(QLatin1String("does not support raise()")))
    return;
  if (g_previous_handler) g_previous_handler(type, context, message);
}

// Must run before the QApplication exists: Qt reads these once.
void PinScreenEnvironment() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  qputenv("QT_SCALE_FACTOR", "1");
  qputenv("QT_FONT_DPI", "96");
  qunsetenv("QT_SCREEN_SCALE_FACTORS");
  qunsetenv("QT_AUTO_SCREEN_SCALE_FACTOR");
}

}  // namespace

// The Qt application. Handlers are run through CallEventHandler where Qt
// calls them; this is the last resort for an error that escapes elsewhere.
class GuardedApplication : public QApplication {
 public:
  GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* e) override {
    try {
      return QApplication::notify(receiver, e);
    } catch (...) {
      if (g_application) g_application->HandleException(std::current_exception());
      return false;
    }
  }
};

// Watches the application and its main form for the hooks.
class ApplicationWatcher : public QObject {
 public:
  explicit ApplicationWatcher(TApplication& owner) : owner_(owner) {}

  bool eventFilter(QObject* watched, QEvent* e) override {
    CallEventHandler([&] {
      if (e->type() == QEvent::ApplicationActivate && watched == qApp) {
        if (owner_.OnActivate) owner_.OnActivate();
      } else if (e->type() == QEvent::WindowStateChange && owner_.main_form_ &&
                 watched == static_cast<QObject*>(owner_.main_form_)) {
        const bool minimized = owner_.main_form_->isMinimized();
        // Other state changes, such as maximising, arrive here too, so the hooks run only when the
        // minimised flag flips. It is stored first, so a hook that asks Minimized() sees the new
        // value.
        if (minimized != owner_.minimized_) {
          owner_.minimized_ = minimized;
          if (minimized && owner_.OnMinimize) owner_.OnMinimize();
          if (!minimized && owner_.OnRestore) owner_.OnRestore();
        }
      }
    });
    // False lets the watched object still receive the event.
    return false;
  }

 private:
  TApplication& owner_;
};

TApplication* Application() { return g_application; }

void HandleEventError(std::exception_ptr error) {
  if (g_application) {
    g_application->HandleException(error);
    return;
  }
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "Unknown error\n");
  }
}

TApplication::TApplication(int& argc, char** argv) {
  PinScreenEnvironment();
  QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Round);
  // Goes in before the QApplication is built so that messages from its start-up are filtered too.
  g_previous_handler = qInstallMessageHandler(FilterQtMessages);
  app_ = std::make_unique<GuardedApplication>(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  ApplyClassicLook();
  watcher_ = std::make_unique<ApplicationWatcher>(*this);
  app_->installEventFilter(watcher_.get());
  g_application = this;
  InstallMessageBoxDialog();
}

TApplication::~TApplication() {
  RemoveMessageBoxDialog();
  // The members are destroyed after this body, watcher_ before app_, so the filter comes off while
  // both still exist.
  if (app_) app_->removeEventFilter(watcher_.get());
  // A later application would otherwise find the filter as the handler
  // before it and pass every message to itself for ever.
  qInstallMessageHandler(g_previous_handler);
  g_previous_handler = nullptr;
  g_application = nullptr;
}

void TApplication::SetTitle(const std::string& title) {
  // Kept only: Qt would append a display name to every window's caption.
  title_ = title;
}

// The form is not owned. Its pointer is used again here and by the other methods, so pass another
// form or null before it is destroyed.
void TApplication::SetMainForm(TForm* form) {
  if (main_form_) main_form_->removeEventFilter(watcher_.get());
  main_form_ = form;
  if (form) form->installEventFilter(watcher_.get());
}

void TApplication::Run() {
  // exit() has no effect on a loop that has not started, so without this test a Terminate before
  // Run would be lost.
  if (terminated_) return;
  QApplication::exec();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void TApplication::Terminate() {
  terminated_ = true;
  // exit() ends the loops without the close events quit() would send.
  QCoreApplication::exit(0);
}

void TApplication::PostCall(std::function<void()> call) {
  ++pending_calls_;
  QMetaObject::invokeMethod(
      app_.get(),
      [this, call = std::move(call)] {
        // Uncounted before it runs, so a call that asks CallsPending() sees only the others still
        // queued.
        --pending_calls_;
        CallEventHandler(call);
      },
      Qt::QueuedConnection);
}

// With a visible form only the window state is changed here; the watcher then sets minimized_ and
// runs OnMinimize, so the hook runs once.
void TApplication::Minimize() {
  if (main_form_ && main_form_->isVisible())
    main_form_->showMinimized();
  else if (!minimized_) {
    minimized_ = true;
    if (OnMinimize) OnMinimize();
  }
}

void TApplication::Restore() {
  if (main_form_ && main_form_->isMinimized()) {
    // Clears just the minimised bit, so a form that was maximised before comes back maximised.
    main_form_->setWindowState(main_form_->windowState() & ~Qt::WindowMinimized);
  } else if (minimized_) {
    minimized_ = false;
    if (OnRestore) OnRestore();
  }
}

void TApplication::BringToFront() {
  // A modal dialog blocks the main form, so it is the window to raise.
  if (QWidget* w = QApplication::activeModalWidget()) {
    w->raise();
    w->activateWindow();
  } else if (main_form_ && main_form_->isVisible()) {
    main_form_->raise();
    main_form_->activateWindow();
  }
}

bool TApplication::Minimized() const { return minimized_; }

void TApplication::HandleException(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    if (IsSilentException && IsSilentException(e)) return;
    ShowException(e.what());
  } catch (...) {
    ShowException("Unknown error");
  }
}

void TApplication::ShowException(const std::string& text) {
  std::string message = text;
  // The cast keeps bytes from 0x80 up from comparing as negative. "Disk full" gains a period,
  // "Done!" stays as it is because '!' is below '.', and "Why?" becomes "Why?.".
  if (!message.empty() && static_cast<unsigned char>(message.back()) > '.') message += '.';
  platform::MessageBoxA(nullptr, message.c_str(), title_.c_str(),
                        platform::MB_OK | platform::MB_ICONSTOP);
}

}  // namespace vcl

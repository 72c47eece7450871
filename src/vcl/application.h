// The application object: the Qt application of this process with the classic
// look, its title, the message loop, posted calls and the minimise/restore and
// activation hooks.
//
// Create exactly one TApplication before any form. It fixes 96 dpi without
// high-dpi scaling, picks the offscreen platform when there is no display,
// sets the "Windows" style with the classic palette and "MS Sans Serif" 8,
// and shows the machine's message boxes as real dialogs.
#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>

class QApplication;

namespace vcl {

class TForm;

class TApplication {
 public:
  // `argc` and `argv` must outlive the application.
  TApplication(int& argc, char** argv);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& title);

  // The background window: minimising and restoring the application act on it.
  TForm* MainForm() const { return main_form_; }
  void SetMainForm(TForm* form);
  // False: the main form is never shown (very silent runs).
  bool ShowMainForm = true;

  // Runs the message loop until Terminate (at once when already terminated).
  void Run();
  // Handles every pending event and posted call, then returns.
  void ProcessMessages();
  // Ends the message loop (and any modal loop) without asking any form.
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Queues `call` to run from the message loop (a posted message).
  void PostCall(std::function<void()> call);
  // Whether posted calls wait to run.
  bool CallsPending() const { return pending_calls_ > 0; }

  void Minimize();
  void Restore();
  void BringToFront();
  bool Minimized() const;

  std::function<void()> OnActivate;
  std::function<void()> OnMinimize;
  std::function<void()> OnRestore;

  // An error that leaves an event handler reaches the message loop here:
  // silent ones (IsSilentException) are dropped, the others shown with
  // ShowException; the program goes on.
  void HandleException(std::exception_ptr error);
  std::function<bool(const std::exception&)> IsSilentException;
  // The framework's error display: a stop box with the title as caption and
  // a period added when the text ends in a character above ".".
  void ShowException(const std::string& text);

 private:
  friend class ApplicationWatcher;
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<class ApplicationWatcher> watcher_;
  std::string title_;
  TForm* main_form_ = nullptr;
  bool terminated_ = false;
  bool minimized_ = false;
  int pending_calls_ = 0;
};

// The one application object; null before it is created.
TApplication* Application();

// HandleException of the application; without one, the text on standard error.
void HandleEventError(std::exception_ptr error);

// Runs `handler` where Qt calls into this layer: an event override, a slot, a
// posted call. An error that leaves it goes to the application's
// HandleException, as in the message loop, and never into Qt: Qt's event code
// is built without exception support, so unwinding through it skips its
// cleanup (leaking what its frames hold) and can leave an event half-handled.
// Returns false when the handler raised.
template <class F>
bool CallEventHandler(F&& handler) {
  try {
    std::forward<F>(handler)();
    return true;
  } catch (...) {
    HandleEventError(std::current_exception());
    return false;
  }
}

}  // namespace vcl

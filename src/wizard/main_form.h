// TMainForm: the background window of Setup. It paints the full-screen
// gradient (64 bands) or plain fill with the application's name and footer,
// carries the About item of its system menu, asks before Setup is left and
// brings the wizard forward when the user types on it.
//
// The step machine drives it through CurStep, Busy, PostNextStep/OnNextStep
// and OnCancelInstall. The application object owns it; MainForm points at it
// while it exists.
#pragma once

#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "vcl/forms.h"

namespace setup {

enum TCurStep { csStart, csWizard, csCopy, csFinished, csTerminate };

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

  // The step message: queues OnNextStep to run from the message loop. An
  // error it raises goes to the application's error display; the step
  // machine itself handles what must follow such an error.
  void PostNextStep();
  std::function<void()> OnNextStep;
  // The install step's cancel request, raised when the user confirms leaving
  // during csCopy.
  std::function<void()> OnCancelInstall;

  // A system-menu command; kAboutCommand shows the About box unless Busy.
  void SystemCommand(int id);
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
  void FormKeyDown(vcl::WORD& key, vcl::TShiftState shift);
  std::vector<vcl::TForm*> OwnedDialogs() const;

  std::vector<vcl::TColor> palette_;
  std::vector<QPointer<vcl::TForm>> hidden_dialogs_;
};

extern TMainForm* MainForm;

}  // namespace setup

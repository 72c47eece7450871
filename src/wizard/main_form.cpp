/*
 * Runs the background window: it paints a plain or gradient backdrop with title and footer,
 * decides whether setup may close, and hides and restores the dialogs it owns. The constructor
 * reads the setup header for style, size and colours and connects the form's and the application's
 * events to this object, so the setup data must be loaded first. Commands from the system menu and
 * from window messages meet in SystemCommand. The destructor disconnects the application callbacks
 * that point back here.
 */
#include "wizard/main_form.h"

#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>

#include "install/install_driver.h"
#include "platform/msgbox.h"
#include "startup/exceptions.h"
#include "startup/globals.h"
#include "startup/messages.h"
#include "startup/msg_box.h"
#include "startup/setup_records.h"
#include "vcl/application.h"
#include "vcl/window_registry.h"
#include "wizard/child_form.h"
#include "wizard/dialog_pictures.h"
#include "wizard/wizard_driver.h"
#include "wizard/wizard_form.h"

namespace setup {

TMainForm* MainForm = nullptr;

namespace {

using vcl::TCanvas;
using vcl::TRect;

constexpr char kProductName[] = "Kovo Setup";
constexpr char kProductVersion[] = "2.0.6-dev with Zem 2.0.6-dev";
constexpr char kCredits[] = "Copyright (C) 2026 the Kovo Setup developers. Script engine: Zem.";
constexpr char kHomePage[] = "https://kovo-setup.example.org/";
constexpr char kBuiltInAboutTemplate[] = "%1 version %2\r\n%3\r\n\r\n%1 home page:\r\n%4";

// Looks for "%" directly followed by the digit; a "%" at the very end of the text does not count.
bool HasPlaceholder(const std::string& text, char digit) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (text[i] == '%' && text[i + 1] == digit) return true;
  return false;
}

bool HasLeadByte(const std::string& text) {
  for (unsigned char c : text)
    if (SetupHeader.LeadBytes.test(c)) return true;
  return false;
}

// Draws `text` twice: in black shifted by `shadow` pixels, then in white.
void DrawShadowed(TCanvas& c, const std::string& text, TRect r, unsigned flags, int shadow) {
  TRect dark{r.Left + shadow, r.Top + shadow, r.Right + shadow, r.Bottom + shadow};
  c.Font.Color = vcl::clBlack;
  c.DrawText(text, dark, flags);
  c.Font.Color = vcl::clWhite;
  c.DrawText(text, r, flags);
}

}  // namespace

// Mixes each channel for step i of 0 to 63, where 0 gives a and 63 gives b. From 0 to 255, step 21
// gives 255 * 21 / 63 = 85. System colours are resolved to RGB first, since their channels cannot
// be mixed otherwise.
vcl::TColor GradientColor(vcl::TColor a, vcl::TColor b, int i) {
  a = vcl::ColorToRGB(a);
  b = vcl::ColorToRGB(b);
  auto mix = [i](int x, int y) { return x + (y - x) * i / 63; };
  return vcl::RGB(mix(vcl::GetRValue(a), vcl::GetRValue(b)),
                  mix(vcl::GetGValue(a), vcl::GetGValue(b)),
                  mix(vcl::GetBValue(a), vcl::GetBValue(b)));
}

std::string AboutBoxText(const std::string& about_template, const std::string& note) {
  std::string tmpl = about_template;
  // A template that lacks any of the four placeholders is replaced as a whole, so the product,
  // version, credits and home page all appear.
  for (char d : {'1', '2', '3', '4'})
    if (!HasPlaceholder(tmpl, d)) tmpl = kBuiltInAboutTemplate;
  std::string text = FmtMessage(tmpl, {kProductName, kProductVersion, kCredits, kHomePage});
  // Added after the placeholders are filled in, so a "%1" within the note stays as written.
  if (!note.empty()) text += "\r\n\r\n" + note;
  return text;
}

// The second button, No, is the default, so pressing Enter straight away does not end setup.
bool ExitSetupMsgBox() {
  return MsgBox(SetupMessages[msgExitSetupMessage], SetupMessages[msgExitSetupTitle],
                mbConfirmation, platform::MB_YESNO | platform::MB_DEFBUTTON2) == platform::IDYES;
}

TMainForm::TMainForm() : vcl::TForm(nullptr) {
  // Set before the rest of the constructor, so code reached from here already finds the form.
  MainForm = this;
  SetWindowClassName("TMainForm");
  MainFormHandle = Handle();
  SetColor(vcl::clNavy);
  SetFont(vcl::TFont{});
  PaintsWholeClient = true;
  const auto& opts = SetupHeader.Options;
  if (opts.Has(shWindowVisible)) {
    if (!opts.Has(shWindowShowCaption))
      SetBorderStyle(vcl::bsNone);
    else
      SetBorderStyle(opts.Has(shWindowResizable) ? vcl::bsSizeable : vcl::bsSingle);
    // Without a screen the window is sized for 640 by 480.
    const QRect screen = QGuiApplication::primaryScreen()
                             ? QGuiApplication::primaryScreen()->geometry()
                             : QRect(0, 0, 640, 480);
    move(0, 0);
    SetClientSize(screen.width(), screen.height());
    if (opts.Has(shWindowStartMaximized)) setWindowState(windowState() | Qt::WindowMaximized);
  }
  SetCaption(FmtSetupMessage1(msgSetupWindowTitle, SetupHeader.AppName));

  // The 64 steps are computed once. With equal colours the palette stays empty, and other methods
  // take an empty palette to mean a plain background.
  if (SetupHeader.BackColor != SetupHeader.BackColor2)
    for (int i = 0; i < 64; ++i)
      palette_.push_back(GradientColor(SetupHeader.BackColor, SetupHeader.BackColor2, i));

  OnPaint = [this](TCanvas& c) { PaintBackground(c); };
  OnResize = [this] { update(); };
  OnCloseQuery = [this](bool& can_close) { can_close = FormCloseQuery(); };
  OnClose = [] {
    // Closing the background window ends the application.
    if (vcl::Application()) vcl::Application()->Terminate();
  };
  SetKeyPreview(true);
  OnKeyDown = [this](vcl::WORD& key, vcl::TShiftState shift) { FormKeyDown(key, shift); };

  // The activate, minimise and restore callbacks hold this form's pointer, so the destructor has
  // to clear them.
  if (vcl::TApplication* app = vcl::Application()) {
    app->SetMainForm(this);
    app->IsSilentException = [](const std::exception& e) {
      // An EAbort is a deliberate stop and counts as silent; other exceptions do not.
      return dynamic_cast<const EAbort*>(&e) != nullptr;
    };
    app->OnActivate = [this] {
      if (!palette_.empty()) update();
    };
    app->OnMinimize = [this] {
      AppMinimized = true;
      HideOwnedDialogs();
    };
    app->OnRestore = [this] {
      AppMinimized = false;
      ShowOwnedDialogs();
    };
  }
  const bool shows =
      ApplicationShowMainForm && (!vcl::Application() || vcl::Application()->ShowMainForm);
  // Showing needs the header option, the global switch and, if there is an application, its own
  // switch as well.
  if (opts.Has(shWindowVisible) && shows) Show();
}

TMainForm::~TMainForm() {
  // The observer and the picture hook go first, so that neither is called while the window is
  // being taken apart.
  platform::SetMessageBoxObserver({});
  SetDialogPictureHook({});
  // A wizard that is a child of this window is deleted here, while the driver and MainForm still
  // exist. Left to the base class destructor, it would go only after both.
  if (WizardForm && WizardForm->parentWidget() == this) delete WizardForm;
  driver_.reset();
  if (vcl::TApplication* app = vcl::Application()) {
    if (app->MainForm() == this) app->SetMainForm(nullptr);
    app->OnActivate = nullptr;
    app->OnMinimize = nullptr;
    app->OnRestore = nullptr;
  }
  // The globals are cleared only if they still mean this form, since a newer one would have
  // replaced them.
  if (MainForm == this) {
    MainForm = nullptr;
    MainFormHandle = 0;
  }
}

void TMainForm::PaintBackground(TCanvas& c) {
  const int w = width(), h = height();
  if (palette_.empty()) {
    c.Brush.Color = vcl::ColorToRGB(SetupHeader.BackColor);
    c.FillRect({0, 0, w, h});
  } else {
    const bool across = SetupHeader.Options.Has(shBackColorLeftToRight);
    // Neighbouring bands share an edge, so rounding leaves no gaps. At a width of 630, step 1
    // covers 10 to 20 and step 2 starts at 20.
    for (int i = 0; i < 64; ++i) {
      c.Brush.Color = palette_[static_cast<std::size_t>(i)];
      if (across)
        c.FillRect({vcl::MulDiv(w, i, 63), 0, vcl::MulDiv(w, i + 1, 63), h});
      else
        c.FillRect({0, vcl::MulDiv(h, i, 63), w, vcl::MulDiv(h, i + 1, 63)});
    }
  }

  vcl::TFont title;
  vcl::ChooseFont(title, SetupFonts.TitleFontName, SetupFonts.TitleFontSize, "Arial", 29);
  // The title is always bold, but not italic when the application name contains a lead byte of a
  // double-byte character.
  title.Style = vcl::fsBold | (HasLeadByte(SetupHeader.AppName) ? 0u : unsigned{vcl::fsItalic});
  c.Font = title;
  DrawShadowed(c, SetupHeader.AppName, {8, 8, w - 8, h - 8}, vcl::DT_WORDBREAK | vcl::DT_NOPREFIX,
               4);

  vcl::TFont footer;
  vcl::ChooseFont(footer, SetupFonts.FooterFontName, SetupFonts.FooterFontSize, "Arial", 8);
  c.Font = footer;
  const unsigned flags = vcl::DT_RIGHT | vcl::DT_WORDBREAK | vcl::DT_NOPREFIX;
  TRect r{6, 6, w - 6, h - 6};
  // Measuring with DT_CALCRECT may change the rectangle it is given, so it works on a copy.
  TRect measure = r;
  const int text_height = c.DrawText(SetupHeader.AppFooterText, measure, flags | vcl::DT_CALCRECT);
  // Anchors the footer to the bottom margin: at a height of 600 the bottom is 594, and text 26
  // pixels high starts at 568.
  r.Top = r.Bottom - text_height;
  DrawShadowed(c, SetupHeader.AppFooterText, r, flags, 1);
}

// The order of the tests matters. A busy setup refuses without asking, a finished one closes
// without asking, and only then is the user asked. During copying even a Yes returns false,
// because the installation ends the run itself.
bool TMainForm::FormCloseQuery() {
  if (Busy) return false;
  if (CurStep >= csFinished) return true;
  if (!ExitSetupMsgBox()) return false;
  // Closing now would tear the window down under a running rollback: the
  // installation is asked to stop, rolls back in order and then ends the run.
  if (CurStep == csCopy) {
    NeedToAbortInstall = true;
    return false;
  }
  return true;
}

// Collects only direct children that are both forms and windows of their own; a form embedded in
// this window is left out.
std::vector<vcl::TForm*> TMainForm::OwnedDialogs() const {
  std::vector<vcl::TForm*> out;
  for (QObject* o : children())
    if (auto* f = dynamic_cast<vcl::TForm*>(o); f && f->isWindow()) out.push_back(f);
  return out;
}

void TMainForm::FormKeyDown(vcl::WORD& key, vcl::TShiftState shift) {
  if (key == vcl::VK_SPACE && (shift & vcl::ssAlt)) {
    key = 0;
    ShowSystemMenu(mapToGlobal(QPoint(0, 0)));
    return;
  }
  // Every other key is swallowed too, and the first visible dialog is brought to the front,
  // because the keyboard belongs to the dialogs and not to the backdrop.
  key = 0;
  for (vcl::TForm* f : OwnedDialogs()) {
    if (!f->isVisible()) continue;
    f->raise();
    f->activateWindow();
    break;
  }
}

void TMainForm::HideOwnedDialogs() {
  for (vcl::TForm* f : OwnedDialogs()) {
    if (!f->isVisible()) continue;
    // Only dialogs visible now are remembered, so one that was already hidden does not appear on
    // restore. The guarded pointers turn null if a dialog is destroyed in the meantime.
    hidden_dialogs_.emplace_back(f);
    f->hide();
  }
}

void TMainForm::ShowOwnedDialogs() {
  // Returns without clearing the list, so the dialogs can still be shown by a later call once the
  // window is visible.
  if (SetupHeader.Options.Has(shWindowVisible) && !isVisible()) return;
  for (const QPointer<vcl::TForm>& f : hidden_dialogs_) {
    if (!f) continue;
    const auto* child = dynamic_cast<const TSetupChildForm*>(f.data());
    if (child && child->KeepHidden) continue;
    f->show();
  }
  // Dialogs skipped for KeepHidden are forgotten as well; a later restore will not show them.
  hidden_dialogs_.clear();
}

void TMainForm::SystemCommand(int id) {
  if (id == kAboutCommand) {
    // While setup is busy the About command is dropped, not passed on.
    if (!Busy) ShowAboutBox();
    return;
  }
  // Calls the base class directly; this class's own WndProc would send the command straight back
  // here.
  vcl::TForm::WndProc(vcl::WM_SYSCOMMAND, id, 0);
}

std::int32_t TMainForm::WndProc(std::uint32_t msg, std::int32_t wparam, std::int32_t lparam) {
  switch (msg) {
    case vcl::WM_SYSCOMMAND:
      SystemCommand(wparam);
      return 0;
    case vcl::WM_ERASEBKGND:
      return 0;
    case vcl::WM_GETDLGCODE:
      // Adds the wish for the Tab key to whatever the base class answers.
      return vcl::TForm::WndProc(msg, wparam, lparam) | vcl::DLGC_WANTTAB;
    case vcl::WM_QUERYNEWPALETTE:
      // Only a gradient needs repainting here; the answer 1 tells the sender that it was done.
      if (palette_.empty()) return 0;
      update();
      return 1;
    case WM_NextStep: {
      // Even when sent: a pass run inside the sender's script call would
      // give every event of that pass its default.
      if (vcl::TApplication* app = vcl::Application())
        app->PostCall([target = QPointer<TMainForm>(this), step = CurStep] {
          // The step is the one that was current when the message arrived, even if CurStep has
          // moved on since. The guarded pointer is null if the form has gone by then.
          if (target) target->ScriptNextStep(step);
        });
      return 0;
    }
    default:
      return vcl::TForm::WndProc(msg, wparam, lparam);
  }
}

void TMainForm::ShowAboutBox() {
  MsgBox(AboutBoxText(SetupMessages[msgAboutSetupMessage], SetupMessages[msgAboutSetupNote]),
         SetupMessages[msgAboutSetupTitle], mbInformation, platform::MB_OK);
}

void TMainForm::ShowSystemMenu(const QPoint& global_pos) {
  QMenu menu(this);
  auto add = [&](const char* text, int id) {
    QAction* a = menu.addAction(QString::fromLatin1(text));
    a->setData(id);
    return a;
  };
  add("&Restore", 0xF120)->setEnabled(isMaximized() || isMinimized());
  add("Mi&nimize", 0xF020);
  // Maximize is offered only for a resizable window that is not maximized yet.
  add("Ma&ximize", 0xF030)->setEnabled(BorderStyle() == vcl::bsSizeable && !isMaximized());
  menu.addSeparator();
  add("&Close\tAlt+F4", 0xF060);
  menu.addSeparator();
  // The add helper reads its text as Latin-1, which suits the fixed English items. The translated
  // About item is therefore set again through the ANSI code page conversion.
  add(SetupMessages[msgAboutSetupMenuItem].c_str(), kAboutCommand)
      ->setText(vcl::ToQString(SetupMessages[msgAboutSetupMenuItem]));
  // The menu runs until it is closed; dismissing it without a choice gives null and no command.
  if (QAction* chosen = menu.exec(global_pos)) SystemCommand(chosen->data().toInt());
}

void TMainForm::mousePressEvent(QMouseEvent* e) {
  if (e->button() == Qt::RightButton) {
    ShowSystemMenu(e->globalPosition().toPoint());
    return;
  }
  vcl::TForm::mousePressEvent(e);
}

}  // namespace setup

/*
 * Turns Win32-style message box requests into QMessageBox dialogs and returns Win32 button ids.
 * The installed handler forwards to ShowMessageBoxDialog, which either answers with the default
 * button and prints a line, or suspends the forms and runs the box until it closes. The ids are
 * mapped to Qt's standard buttons to build the box, and the clicked button is matched back through
 * the same mapping. MessageBoxPicture builds a box the same way but only grabs its image.
 */
#include "vcl/message_dialog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <cstdio>
#include <vector>

#include "platform/last_error.h"
#include "vcl/forms.h"
#include "vcl/text.h"

namespace vcl {

namespace {

using namespace platform;

bool g_show_offscreen = false;

// Disables the forms and lowers the topmost ones for as long as it lives.
class FormsSuspended {
 public:
  FormsSuspended() {
    for (TForm* f : Forms()) {
      // The state is recorded before anything is changed, so the destructor can put back exactly
      // this.
      Saved s{QPointer<TForm>(f), f->Enabled(), (f->windowFlags() & Qt::WindowStaysOnTopHint) != 0};
      saved_.push_back(s);
      f->setEnabled(false);
      if (s.topmost) {
        // Changing a window flag hides a visible window in Qt, so visibility is read first and the
        // form shown again; a hidden form stays hidden.
        const bool visible = f->isVisible();
        f->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        if (visible) f->show();
      }
    }
  }
  ~FormsSuspended() {
    for (const Saved& s : saved_) {
      // The QPointer is null if the form was destroyed while the box was up.
      if (!s.form) continue;
      if (s.topmost) {
        const bool visible = s.form->isVisible();
        s.form->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        if (visible) s.form->show();
      }
      // Restores the saved value instead of simply enabling. With nested boxes the inner one saved
      // "disabled" and leaves the forms so, and the outer one enables them at the end.
      s.form->setEnabled(s.enabled);
    }
  }
  FormsSuspended(const FormsSuspended&) = delete;
  FormsSuspended& operator=(const FormsSuspended&) = delete;

 private:
  struct Saved {
    QPointer<TForm> form;
    bool enabled;
    bool topmost;
  };
  std::vector<Saved> saved_;
};

QMessageBox::StandardButton StandardButtonOf(int id) {
  switch (id) {
    case IDOK:
      return QMessageBox::Ok;
    case IDCANCEL:
      return QMessageBox::Cancel;
    case IDABORT:
      return QMessageBox::Abort;
    case IDRETRY:
      return QMessageBox::Retry;
    case IDIGNORE:
      return QMessageBox::Ignore;
    case IDYES:
      return QMessageBox::Yes;
    default:
      return QMessageBox::No;
  }
}

QMessageBox::Icon IconOf(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONSTOP:
      return QMessageBox::Critical;
    case MB_ICONQUESTION:
      return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
      return QMessageBox::Warning;
    case MB_ICONINFORMATION:
      return QMessageBox::Information;
    default:
      return QMessageBox::NoIcon;
  }
}

// The same line the machine prints for a box it answers itself.
void PrintAnswered(const std::string& text, const std::string& caption, int answer) {
  std::string flat;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The CR of a CR LF pair is skipped and its LF writes the separator, so "a\r\nb" prints as "a
    // | b"; a lone CR or LF also gives one separator.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' || text[i] == '\r')
      flat += " | ";
    else
      flat.push_back(text[i]);
  }
  std::fprintf(stderr, "MessageBox [%s] %s -> %s (default)\n", caption.c_str(), flat.c_str(),
               ButtonName(answer));
}

}  // namespace

int ShowMessageBoxDialog(const std::string& text, const std::string& caption, UINT type) {
  const std::vector<int> buttons = platform::ButtonsOf(type);
  if (buttons.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const int default_id = DefaultButtonOf(type);
  // Without an application object no widget can be created, so that case is answered like the
  // offscreen one.
  if (!qApp ||
      (QGuiApplication::platformName() == QLatin1String("offscreen") && !g_show_offscreen)) {
    PrintAnswered(text, caption, default_id);
    return default_id;
  }

  // Declared before the box and therefore destroyed after it: the forms come back only once the
  // box is gone, on every way out.
  FormsSuspended suspended;
  QMessageBox box(IconOf(type), ToQString(caption), ToQString(text));
  // Otherwise Qt would guess the format and could render text that looks like markup.
  box.setTextFormat(Qt::PlainText);
  for (int id : buttons) box.addButton(StandardButtonOf(id));
  box.setDefaultButton(StandardButtonOf(default_id));
  // As on Windows, Esc answers Cancel where there is one, and OK on an OK box.
  for (int id : buttons)
    if (id == IDCANCEL || buttons.size() == 1) box.setEscapeButton(StandardButtonOf(id));
  // The suspended forms have lost their topmost flag, so a box that asks for it gets its own.
  if (type & (MB_TOPMOST | MB_SYSTEMMODAL)) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  // clickedButton is null when no button closed the box; the id then comes from the fallbacks
  // below, Cancel first and the default last.
  for (int id : buttons)
    if (clicked && box.button(StandardButtonOf(id)) == clicked) return id;
  // Closed without a button (only possible where there is an escape button).
  for (int id : buttons)
    if (id == IDCANCEL) return id;
  return default_id;
}

QImage MessageBoxPicture(const std::string& text, const std::string& caption, UINT type) {
  const std::vector<int> buttons = platform::ButtonsOf(type);
  if (buttons.empty() || !qApp) return QImage();
  QMessageBox box(IconOf(type), ToQString(caption), ToQString(text));
  box.setTextFormat(Qt::PlainText);
  for (int id : buttons) box.addButton(StandardButtonOf(id));
  box.setDefaultButton(StandardButtonOf(DefaultButtonOf(type)));
  // A box that is never shown has not been styled or laid out, so both are forced before the grab.
  box.ensurePolished();
  box.adjustSize();
  return box.grab().toImage();
}

void SetMessageBoxDialogOffscreen(bool show) { g_show_offscreen = show; }

void InstallMessageBoxDialog() {
  SetMessageBoxHandler([](HWND, const std::string& text, const std::string& caption, UINT type) {
    return ShowMessageBoxDialog(text, caption, type);
  });
}

void RemoveMessageBoxDialog() { SetMessageBoxHandler({}); }

}  // namespace vcl

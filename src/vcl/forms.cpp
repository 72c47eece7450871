/*
 * Implements top-level windows on Qt widgets, with Windows-style messages, border styles, key
 * preview and a modal loop. Each form enters a shared list when constructed and leaves it when
 * destroyed. A close request from the window and a modal result both have to pass CloseQuery
 * before the form closes, and loop_ is set just while ShowModal runs its event loop, which is how
 * the other methods know the form is modal. Keys reach HandleKey from the application-wide event
 * filter or from keyPressEvent, not from both for the same key.
 */
#include "vcl/forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "vcl/application.h"
#include "vcl/std_controls.h"
#include "vcl/window_registry.h"

namespace vcl {

namespace {

std::vector<TForm*>& FormList() {
  static std::vector<TForm*> forms;
  return forms;
}

}  // namespace

// Returns a copy, so a caller's loop over it survives forms being created or destroyed meanwhile,
// though a pointer in it may then be stale.
std::vector<TForm*> Forms() { return FormList(); }

TForm::TForm(QWidget* owner) : TControl<QWidget>(owner, Qt::Window) {
  FormList().push_back(this);
  handle_ = NewWindowHandle();
  // Closing merely hides the window; the object lives on until its owner deletes it.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setFocusPolicy(Qt::NoFocus);
  ApplyControlColor(this, clBtnFace, QPalette::Window);
  UpdateWindowFlags();
}

TForm::~TForm() {
  // A form freed while modal must end its loop, or ShowModal would keep waiting for a window that
  // is gone.
  if (loop_) loop_->exit();
  if (key_preview_) qApp->removeEventFilter(this);
  auto& forms = FormList();
  forms.erase(std::remove(forms.begin(), forms.end(), this), forms.end());
}

std::int32_t TForm::WndProc(std::uint32_t msg, std::int32_t wparam, std::int32_t) {
  switch (msg) {
    case WM_CLOSE:
      Close();
      return 0;
    case WM_GETTEXTLENGTH:
      return static_cast<std::int32_t>(Caption().size());
    case WM_ERASEBKGND:
      return 1;  // the background is painted in the form's colour
    case WM_SYSCOMMAND:
      break;
    default:
      return 0;
  }
  // A hidden window stays hidden: a very silent run shows nothing.
  TApplication* app = Application();
  // The application may be null; main_form is then false, which keeps the app calls below from
  // being reached.
  const bool main_form = app && app->MainForm() == this;
  // Windows uses the low four bits of a system command internally, so they are masked off: 0xF063
  // still counts as 0xF060, SC_CLOSE.
  switch (wparam & 0xFFF0) {
    case SC_CLOSE:
      Close();
      break;
    case SC_MINIMIZE:
      if (main_form)
        app->Minimize();
      else if (isVisible())
        showMinimized();
      break;
    case SC_MAXIMIZE:
      if (isVisible() && border_style_ == bsSizeable && maximize_box_) showMaximized();
      break;
    case SC_RESTORE:
      if (main_form && app->Minimized())
        app->Restore();
      else if (isMinimized() || isMaximized())
        showNormal();
      break;
    default:
      break;
  }
  return 0;
}

void TForm::SetBorderStyle(TFormBorderStyle style) {
  border_style_ = style;
  UpdateWindowFlags();
}

void TForm::SetBorderIcons(bool minimize, bool maximize) {
  minimize_box_ = minimize;
  maximize_box_ = maximize;
  UpdateWindowFlags();
}

void TForm::UpdateWindowFlags() {
  // setWindowFlags hides a visible widget, so the earlier state is remembered and the form is
  // shown again at the end.
  const bool was_visible = isVisible();
  Qt::WindowFlags f = Qt::Window;
  if (border_style_ == bsNone) {
    f |= Qt::FramelessWindowHint;
  } else {
    f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
         Qt::WindowCloseButtonHint;
    if (border_style_ == bsDialog) f |= Qt::Dialog;
    if (border_style_ != bsDialog && minimize_box_) f |= Qt::WindowMinimizeButtonHint;
    if (border_style_ == bsSizeable && maximize_box_) f |= Qt::WindowMaximizeButtonHint;
  }
  setWindowFlags(f);
  // Equal minimum and maximum sizes are what stop the user resizing the other styles. Going back
  // to bsSizeable has to lift both limits again.
  if (border_style_ != bsSizeable)
    setFixedSize(size());
  else
    setMinimumSize(0, 0), setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  if (was_visible) show();
}

// With a fixed-size style the limits must move along with the size; a plain resize would be held
// to the old ones.
void TForm::SetClientSize(int w, int h) {
  if (border_style_ != bsSizeable)
    setFixedSize(w, h);
  else
    resize(w, h);
}

void TForm::SetKeyPreview(bool v) {
  if (v == key_preview_) return;
  key_preview_ = v;
  // The filter sits on the application object and so sees the events of every widget; eventFilter
  // narrows them to this form.
  if (v)
    qApp->installEventFilter(this);
  else
    qApp->removeEventFilter(this);
}

void TForm::Show() {
  show();
  raise();
  activateWindow();
}

// Without a handler the form may close. Exceptions are not caught here; the close paths in this
// file wrap the call themselves.
bool TForm::CloseQuery() {
  bool can_close = true;
  if (OnCloseQuery) OnCloseQuery(can_close);
  return can_close;
}

int TForm::ShowModal() {
  // A form already in its modal loop, or an application that has terminated, gets mrNone at once
  // without showing anything.
  if (loop_ || (Application() && Application()->Terminated())) return mrNone;
  modal_result_ = mrNone;
  // Has to precede Show(), because Qt does not apply a modality change to a window already
  // visible.
  setWindowModality(Qt::ApplicationModal);
  Show();
  QEventLoop loop;
  loop_ = &loop;
  // Becomes null if the form is deleted during the loop; no member may be touched in that case.
  const QPointer<TForm> self(this);
  loop.exec(QEventLoop::DialogExec);
  if (!self) return mrNone;  // freed while it showed
  loop_ = nullptr;
  // Needed when SetModalResult ended the loop, since that path does not close the window itself.
  hide();
  setWindowModality(Qt::NonModal);
  return modal_result_;
}

void TForm::SetModalResult(int result) {
  modal_result_ = result;
  if (!loop_ || result == mrNone || close_check_pending_) return;
  // Like the framework's modal loop, decide after the current event (a button's
  // OnClick still runs with the result set).
  close_check_pending_ = true;
  // With the form as context object, Qt drops the call if the form is destroyed first.
  QTimer::singleShot(0, this, [this] {
    close_check_pending_ = false;
    // Several results set during one event share this single check and the last one counts: mrOk
    // followed by mrNone keeps the form open.
    if (!loop_ || modal_result_ == mrNone) return;
    bool can_close = false;
    // A close check that raised keeps the form open.
    CallEventHandler([&] { can_close = CloseQuery(); });
    if (can_close) {
      if (OnClose) CallEventHandler(OnClose);
      if (loop_) loop_->exit();
    } else {
      modal_result_ = mrNone;
    }
  });
}

void TForm::closeEvent(QCloseEvent* e) {
  // Set before the query so that OnCloseQuery can already read the result. A result chosen earlier
  // is kept, and a refusal below resets it.
  if (loop_ && modal_result_ == mrNone) modal_result_ = mrCancel;
  bool can_close = false;
  // A close check that raised keeps the form open.
  CallEventHandler([&] { can_close = CloseQuery(); });
  if (!can_close) {
    if (loop_) modal_result_ = mrNone;
    e->ignore();
    return;
  }
  e->accept();
  if (OnClose) CallEventHandler(OnClose);
  if (loop_) loop_->exit();
}

void TForm::paintEvent(QPaintEvent*) {
  if (!OnPaint) return;
  QPainter painter(this);
  TCanvas canvas(painter);
  canvas.Font = Font();
  canvas.Brush.Color = Color();
  if (!PaintsWholeClient) canvas.FillRect({0, 0, width(), height()});
  CallEventHandler([&] { OnPaint(canvas); });
}

void TForm::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (OnResize) CallEventHandler(OnResize);
}

void TForm::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (OnShow) CallEventHandler(OnShow);
}

void TForm::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  if (OnHide) CallEventHandler(OnHide);
}

void TForm::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // Qt sends this change on losing activation as well; isActiveWindow() lets just the gain
  // through.
  if (e->type() == QEvent::ActivationChange && isActiveWindow() && OnActivate)
    CallEventHandler(OnActivate);
}

bool TForm::HandleKey(QKeyEvent* e) {
  // A key whose handler raised is used up, as one the handler cleared.
  WORD key = VirtualKeyOf(*e);
  // A key code of 0 means no virtual key, so OnKeyDown is skipped, but the text part may still
  // reach OnKeyPress.
  if (OnKeyDown && key != 0) {
    if (!CallEventHandler([&] { OnKeyDown(key, ShiftStateOf(e->modifiers())); })) return true;
    if (key == 0) return true;
  }
  const QString t = e->text();
  if (OnKeyPress && t.size() == 1) {
    std::string s = FromQString(t);
    char c = s[0];
    if (!CallEventHandler([&] { OnKeyPress(c); })) return true;
    if (c == 0) return true;
  }
  return false;
}

bool TForm::eventFilter(QObject* watched, QEvent* e) {
  // Only the first delivery (to the focused control) is previewed; the copies
  // that travel up to the parents are not.
  if (e->type() == QEvent::KeyPress && key_preview_ && watched != this) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (w && w == QApplication::focusWidget() && w->window() == this && isEnabled()) {
      if (HandleKey(static_cast<QKeyEvent*>(e))) return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

void TForm::keyPressEvent(QKeyEvent* e) {
  QWidget* focused_control = QApplication::focusWidget();
  // In this case eventFilter has already run HandleKey for the key, and a second run would call
  // the handlers twice.
  const bool previewed = key_preview_ && focused_control && focused_control != this;
  if (!previewed && HandleKey(e)) return;
  const int k = e->key();
  if (k == Qt::Key_Return || k == Qt::Key_Enter) {
    auto* focused = dynamic_cast<TButton*>(focusWidget());
    // An enabled button with the focus takes Enter ahead of the form's default button.
    TButton* b = focused && focused->isEnabled() ? focused : FindDefaultButton(this);
    if (b) {
      b->Click();
      return;
    }
  } else if (k == Qt::Key_Escape) {
    if (TButton* b = FindCancelButton(this)) {
      b->Click();
      return;
    }
  }
  QWidget::keyPressEvent(e);
}

}  // namespace vcl

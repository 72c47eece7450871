/*
 * Gives Qt's standard widgets a VCL-like interface, with std::string texts and assignable event
 * handlers. The constructors connect Qt signals to lambdas that run the handlers through
 * CallEventHandler, and the key handlers treat a false result from it as a key used up. TLabel
 * draws itself: its setters store a property, then measure again or repaint as needed, and
 * measuring and painting share the flags from DrawFlags. TButton only adds a frame around what the
 * style draws, and two searches find a form's default and cancel buttons.
 */
#include "vcl/std_controls.h"

#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QShortcutEvent>
#include <QStyleOptionButton>

#include "vcl/application.h"
#include "vcl/forms.h"

namespace vcl {

namespace {

// A canvas for measuring text outside a paint event.
TCanvas& MeasureCanvas() {
  // The canvas paints on the image, so the image comes first: statics are destroyed in reverse
  // order. Both are shared by all callers and keep the last font, so a caller sets Font before
  // measuring.
  static QImage image(1, 1, QImage::Format_RGB32);
  static TCanvas canvas(&image);
  return canvas;
}

}  // namespace

// ---- TLabel

TLabel::TLabel(QWidget* parent) : TControl<QWidget>(parent) {
  setFocusPolicy(Qt::NoFocus);
  AdjustBounds();
}

void TLabel::SetCaption(const std::string& caption) {
  if (caption == caption_) return;
  caption_ = caption;
  UpdateShortcut();
  AdjustBounds();
  update();
}

void TLabel::SetAutoSize(bool v) {
  auto_size_ = v;
  AdjustBounds();
}

void TLabel::SetWordWrap(bool v) {
  word_wrap_ = v;
  AdjustBounds();
  update();
}

void TLabel::SetShowAccelChar(bool v) {
  show_accel_char_ = v;
  UpdateShortcut();
  AdjustBounds();
  update();
}

void TLabel::SetTransparent(bool v) {
  transparent_ = v;
  update();
}

void TLabel::SetAlignment(TAlignment v) {
  alignment_ = v;
  update();
}

void TLabel::SetFocusControl(QWidget* control) {
  focus_control_ = control;
  UpdateShortcut();
}

// AdjustBounds measures and paintEvent draws with these same flags, so the text fits the measured
// bounds. Left alignment adds nothing because DT_LEFT is zero.
unsigned TLabel::DrawFlags() const {
  unsigned flags = DT_EXPANDTABS;
  if (word_wrap_) flags |= DT_WORDBREAK;
  if (alignment_ == taCenter)
    flags |= DT_CENTER;
  else if (alignment_ == taRightJustify)
    flags |= DT_RIGHT;
  if (!show_accel_char_) flags |= DT_NOPREFIX;
  return flags;
}

void TLabel::AdjustBounds() {
  if (!auto_size_) return;
  TCanvas& c = MeasureCanvas();
  c.Font = Font();
  // The current width is the limit at which wrapped text breaks; in that mode only the height
  // follows the text.
  TRect r{0, 0, width(), 0};
  // An empty caption is measured as a space, so the label keeps the height of one line.
  c.DrawText(caption_.empty() ? std::string(" ") : caption_, r, DrawFlags() | DT_CALCRECT);
  const int right = x() + width();
  int left = x();
  // Keeps the right edge in place: at x 100 and width 50 the edge is 150, so a text 80 wide moves
  // the left to 70.
  if (!word_wrap_ && alignment_ == taRightJustify) left = right - r.Width();
  setGeometry(left, y(), word_wrap_ ? width() : r.Width(), r.Height());
}

void TLabel::UpdateShortcut() {
  // The old key is released first, because the caption, the target or the accelerator setting may
  // have changed; id 0 means that none is held.
  if (shortcut_id_) releaseShortcut(shortcut_id_);
  shortcut_id_ = 0;
  if (!show_accel_char_ || !focus_control_) return;
  // "&Name" gives Alt+N, and a caption without a marked letter gives an empty sequence, for which
  // nothing is grabbed.
  const QKeySequence seq = QKeySequence::mnemonic(ToQString(caption_));
  if (!seq.isEmpty()) shortcut_id_ = grabShortcut(seq);
}

bool TLabel::event(QEvent* e) {
  if (e->type() == QEvent::Shortcut) {
    auto* se = static_cast<QShortcutEvent*>(e);
    // The label passes the focus on only if its target can take it now; otherwise the event goes
    // to the base class.
    if (se->shortcutId() == shortcut_id_ && focus_control_ && focus_control_->isEnabled() &&
        focus_control_->isVisible()) {
      focus_control_->setFocus(Qt::ShortcutFocusReason);
      return true;
    }
  }
  if (e->type() == QEvent::FontChange) AdjustBounds();
  return TControl<QWidget>::event(e);
}

void TLabel::mouseReleaseEvent(QMouseEvent* e) {
  // A release also arrives here after the mouse was dragged off the label, and the rectangle test
  // keeps that from counting as a click.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && OnClick)
    CallEventHandler(OnClick);
}

void TLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  TCanvas c(painter);
  c.Font = Font();
  if (!transparent_) {
    c.Brush.Color = Color();
    c.FillRect({0, 0, width(), height()});
  }
  const std::string text = caption_;
  TRect r{0, 0, width(), height()};
  if (isEnabled()) {
    c.DrawText(text, r, DrawFlags());
  } else {
    // Disabled text looks engraved: a light copy one pixel right and down, then the dark text over
    // it. The other order would let the light copy cover the dark one.
    TRect shifted{1, 1, width() + 1, height() + 1};
    c.Font.Color = clBtnHighlight;
    c.DrawText(text, shifted, DrawFlags());
    c.Font.Color = clBtnShadow;
    c.DrawText(text, r, DrawFlags());
  }
}

// ---- TEdit

TEdit::TEdit(QWidget* parent) : TControl<QLineEdit>(parent) {
  // textChanged fires for typing and for SetText alike, so OnChange also runs when code changes
  // the text.
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (OnChange) CallEventHandler(OnChange);
  });
}

void TEdit::SetText(const std::string& text) { setText(ToQString(text)); }

void TEdit::SetMaxLength(int v) {
  max_length_ = v;
  // Zero or less means no limit of its own and sets Qt's default of 32767; max_length_ keeps the
  // value as given.
  setMaxLength(v > 0 ? v : 32767);
}

// Only whether the character is zero matters: the mask shown is the one Qt's style chooses.
void TEdit::SetPasswordChar(char c) { setEchoMode(c ? QLineEdit::Password : QLineEdit::Normal); }

void TEdit::keyPressEvent(QKeyEvent* e) {
  const QString t = e->text();
  // Keys that produce no text, such as the arrows, bypass OnKeyPress. If key is zero after the
  // call, QLineEdit never sees the press.
  if (OnKeyPress && t.size() == 1) {
    std::string s = FromQString(t);
    char key = s[0];
    if (!CallEventHandler([&] { OnKeyPress(key); })) key = 0;  // raised: used up
    if (key == 0) {
      e->accept();
      return;
    }
  }
  TControl<QLineEdit>::keyPressEvent(e);
}

// ---- TMemo

TMemo::TMemo(QWidget* parent) : TControl<QTextEdit>(parent) {
  setAcceptRichText(false);
  setTabChangesFocus(true);
  connect(this, &QTextEdit::textChanged, this, [this] {
    if (OnChange) CallEventHandler(OnChange);
  });
}

// Qt separates lines with a single LF, which becomes CR LF here: "a\nb" is returned as "a\r\nb".
std::string TMemo::Text() const {
  std::string s = FromQString(toPlainText());
  std::string out;
  for (char c : s) {
    if (c == '\n')
      out += "\r\n";
    else
      out.push_back(c);
  }
  return out;
}

// The reverse of Text, and a lone CR also counts as a line end: "a\r\nb\rc" becomes three lines.
void TMemo::SetText(const std::string& text) {
  std::string s;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    s.push_back(text[i] == '\r' ? '\n' : text[i]);
  }
  setPlainText(ToQString(s));
}

std::vector<std::string> TMemo::Lines() const {
  std::vector<std::string> lines;
  const QStringList parts = toPlainText().split(QLatin1Char('\n'));
  for (const QString& p : parts) lines.push_back(FromQString(p));
  // Splitting an empty text still yields one empty part, so this makes it zero lines. Only one
  // trailing empty line is dropped: "a\n" gives one line, "a\n\n" gives two.
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

void TMemo::AddLine(const std::string& line) { append(ToQString(line)); }

void TMemo::SetReadOnly(bool v) {
  setReadOnly(v);
  // Must follow setReadOnly, which resets these flags to selection by mouse only; this adds the
  // keyboard.
  if (v) setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void TMemo::SetScrollBars(TScrollStyle v) {
  const bool h = v == ssHorizontal || v == ssBoth;
  const bool vert = v == ssVertical || v == ssBoth;
  setHorizontalScrollBarPolicy(h ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(vert ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TMemo::SetWordWrap(bool v) { setLineWrapMode(v ? QTextEdit::WidgetWidth : QTextEdit::NoWrap); }

void TMemo::keyPressEvent(QKeyEvent* e) {
  // An ignored key travels on to the parent widget, so Enter can act on the form when the memo
  // does not want it. This and Escape are decided before OnKeyPress, which does not see them.
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !want_returns_) {
    e->ignore();
    return;
  }
  if (e->key() == Qt::Key_Escape) {
    e->ignore();
    return;
  }
  const QString t = e->text();
  if (OnKeyPress && t.size() == 1) {
    std::string s = FromQString(t);
    char key = s[0];
    if (!CallEventHandler([&] { OnKeyPress(key); })) key = 0;  // raised: used up
    if (key == 0) {
      e->accept();
      return;
    }
  }
  TControl<QTextEdit>::keyPressEvent(e);
}

// ---- TComboBox

TComboBox::TComboBox(QWidget* parent, TComboBoxStyle style) : TControl<QComboBox>(parent) {
  setEditable(style == csDropDown);
  setMaxVisibleItems(8);
  // activated fires only when the user picks an item, even the current one again, and not when
  // code changes the index.
  connect(this, &QComboBox::activated, this, [this] { CallEventHandler([this] { Changed(); }); });
}

void TComboBox::AddItem(const std::string& text) { addItem(ToQString(text)); }

int TComboBox::IndexOf(const std::string& text) const {
  // MatchFixedString compares whole texts without regard to case; the result is -1 when there is
  // no match.
  return findText(ToQString(text), Qt::MatchFixedString);
}

void TComboBox::showPopup() {
  // Runs before the list opens, so the handler can still fill it.
  if (OnDropDown) CallEventHandler(OnDropDown);
  TControl<QComboBox>::showPopup();
}

// ---- TCheckBox

TCheckBox::TCheckBox(QWidget* parent) : TControl<QCheckBox>(parent) {
  // Fires on any change of state, so OnClick also runs when SetState changes it from code.
  connect(this, &QCheckBox::stateChanged, this, [this] {
    if (OnClick) CallEventHandler(OnClick);
  });
}

TCheckBoxState TCheckBox::State() const {
  switch (checkState()) {
    case Qt::Checked:
      return cbChecked;
    case Qt::PartiallyChecked:
      return cbGrayed;
    default:
      return cbUnchecked;
  }
}

void TCheckBox::SetState(TCheckBoxState s) {
  // Tristate stays on afterwards, so the user can click through to the grayed state again.
  if (s == cbGrayed) setTristate(true);
  setCheckState(s == cbChecked  ? Qt::Checked
                : s == cbGrayed ? Qt::PartiallyChecked
                                : Qt::Unchecked);
}

// ---- TRadioButton

TRadioButton::TRadioButton(QWidget* parent) : TControl<QRadioButton>(parent) {
  // When one button of a group takes over, toggled fires for both; the test on "on" leaves only
  // the newly chosen one.
  connect(this, &QRadioButton::toggled, this, [this](bool on) {
    if (on && OnClick) CallEventHandler(OnClick);
  });
}

// ---- TButton

TButton::TButton(QWidget* parent) : TControl<QPushButton>(parent) {
  setAutoDefault(false);
  connect(this, &QPushButton::clicked, this, [this] {
    // The form gets the result before OnClick runs. Zero means the button sets none, and the cast
    // gives null when the top-level window is not a TForm.
    if (modal_result_ != 0)
      if (auto* form = dynamic_cast<TForm*>(window())) form->SetModalResult(modal_result_);
    if (OnClick) CallEventHandler(OnClick);
  });
}

void TButton::SetDefault(bool v) {
  default_ = v;
  setDefault(v);
}

void TButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  if (default_ && isEnabled()) {
    const QRect r = rect();
    painter.setPen(ToQColor(cl3DDkShadow));
    painter.drawRect(r.adjusted(0, 0, -1, -1));
    // The frame takes the outermost pixel and the style draws the button inside it: an 80 by 25
    // button leaves 78 by 23.
    option.rect = r.adjusted(1, 1, -1, -1);
  }
  style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
}

void TButton::Click() {
  // click() emits clicked, so a call from code takes the same path through modal result and
  // OnClick as the mouse.
  if (isEnabled()) click();
}

// Returns the first match in child order, or null. isVisibleTo asks whether the button would show
// if the form did, so the search also works before the form is shown.
TButton* FindDefaultButton(QWidget* form) {
  for (TButton* b : form->findChildren<TButton*>())
    if (b->Default() && b->isVisibleTo(form) && b->isEnabled()) return b;
  return nullptr;
}

TButton* FindCancelButton(QWidget* form) {
  for (TButton* b : form->findChildren<TButton*>())
    if (b->Cancel() && b->isVisibleTo(form) && b->isEnabled()) return b;
  return nullptr;
}

}  // namespace vcl

// The standard controls of the forms: label, edit, memo, combo box, check box,
// radio button and button. Captions may hold "&" accelerators ("&&" is a
// literal "&"). Events are plain callbacks; an unset one does nothing.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <string>
#include <vector>

#include "vcl/controls.h"
#include "vcl/graphics.h"
#include "vcl/keys.h"

namespace vcl {

// A painted static text. AutoSize (default on) fits the bounds to the caption
// (keeping the width when WordWrap is on); the accelerator focuses
// FocusControl.
class TLabel : public TControl<QWidget> {
 public:
  explicit TLabel(QWidget* parent);

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool v);
  bool WordWrap() const { return word_wrap_; }
  void SetWordWrap(bool v);
  bool ShowAccelChar() const { return show_accel_char_; }
  void SetShowAccelChar(bool v);
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool v);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment v);
  QWidget* FocusControl() const { return focus_control_; }
  void SetFocusControl(QWidget* control);

  TNotifyEvent OnClick;

 protected:
  void paintEvent(QPaintEvent*) override;
  bool event(QEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void FontChanged() override { AdjustBounds(); }

 private:
  unsigned DrawFlags() const;
  void AdjustBounds();
  void UpdateShortcut();

  std::string caption_;
  bool auto_size_ = true;
  bool word_wrap_ = false;
  bool show_accel_char_ = true;
  bool transparent_ = false;
  TAlignment alignment_ = taLeftJustify;
  QWidget* focus_control_ = nullptr;
  int shortcut_id_ = 0;
};

class TEdit : public TControl<QLineEdit> {
 public:
  explicit TEdit(QWidget* parent);

  std::string Text() const { return FromQString(text()); }
  void SetText(const std::string& text);
  int MaxLength() const { return max_length_; }
  void SetMaxLength(int v);      // 0 = no limit
  void SetPasswordChar(char c);  // 0 = plain text
  bool ReadOnly() const { return isReadOnly(); }
  void SetReadOnly(bool v) { setReadOnly(v); }
  void SelectAll() { selectAll(); }

  TNotifyEvent OnChange;  // also for changes made by code
  std::function<void(char& key)> OnKeyPress;

 protected:
  TColor DefaultColor() const override { return clWindow; }
  bool InheritsColor() const override { return false; }
  QPalette::ColorRole ColorRole() const override { return QPalette::Base; }
  void keyPressEvent(QKeyEvent* e) override;

 private:
  int max_length_ = 0;
};

enum TScrollStyle { ssNone, ssHorizontal, ssVertical, ssBoth };

// A multi-line text. Without WantReturns, Enter goes to the form (its default
// button); without WantTabs, Tab moves the focus.
class TMemo : public TControl<QTextEdit> {
 public:
  explicit TMemo(QWidget* parent);

  std::string Text() const;
  void SetText(const std::string& text);
  std::vector<std::string> Lines() const;
  void AddLine(const std::string& line);
  void Clear() { clear(); }
  bool ReadOnly() const { return isReadOnly(); }
  void SetReadOnly(bool v);
  void SetScrollBars(TScrollStyle v);
  void SetWordWrap(bool v);
  bool WantReturns() const { return want_returns_; }
  void SetWantReturns(bool v) { want_returns_ = v; }
  void SetWantTabs(bool v) { setTabChangesFocus(!v); }

  TNotifyEvent OnChange;
  std::function<void(char& key)> OnKeyPress;

 protected:
  TColor DefaultColor() const override { return clWindow; }
  bool InheritsColor() const override { return false; }
  QPalette::ColorRole ColorRole() const override { return QPalette::Base; }
  void keyPressEvent(QKeyEvent* e) override;

 private:
  bool want_returns_ = true;
};

enum TComboBoxStyle { csDropDown, csDropDownList };

class TComboBox : public TControl<QComboBox> {
 public:
  explicit TComboBox(QWidget* parent, TComboBoxStyle style = csDropDownList);

  void AddItem(const std::string& text);
  void ClearItems() { clear(); }
  int Count() const { return count(); }
  std::string Item(int index) const { return FromQString(itemText(index)); }
  int IndexOf(const std::string& text) const;
  int ItemIndex() const { return currentIndex(); }
  void SetItemIndex(int index) { setCurrentIndex(index); }  // fires no OnChange
  std::string Text() const { return FromQString(currentText()); }

  TNotifyEvent OnChange;  // the user chose an item
  TNotifyEvent OnDropDown;

 protected:
  TColor DefaultColor() const override { return clWindow; }
  bool InheritsColor() const override { return false; }
  QPalette::ColorRole ColorRole() const override { return QPalette::Base; }
  void showPopup() override;
  // The user chose an item; fires OnChange.
  virtual void Changed() {
    if (OnChange) OnChange();
  }
};

enum TCheckBoxState { cbUnchecked, cbChecked, cbGrayed };

class TCheckBox : public TControl<QCheckBox> {
 public:
  explicit TCheckBox(QWidget* parent);

  std::string Caption() const { return FromQString(text()); }
  void SetCaption(const std::string& caption) { setText(ToQString(caption)); }
  bool Checked() const { return checkState() != Qt::Unchecked; }
  void SetChecked(bool v) { setCheckState(v ? Qt::Checked : Qt::Unchecked); }
  TCheckBoxState State() const;
  void SetState(TCheckBoxState s);
  bool AllowGrayed() const { return isTristate(); }
  void SetAllowGrayed(bool v) { setTristate(v); }

  TNotifyEvent OnClick;  // every change of the state, by the user or by code
};

// Radio buttons with the same parent exclude each other.
class TRadioButton : public TControl<QRadioButton> {
 public:
  explicit TRadioButton(QWidget* parent);

  std::string Caption() const { return FromQString(text()); }
  void SetCaption(const std::string& caption) { setText(ToQString(caption)); }
  bool Checked() const { return isChecked(); }
  void SetChecked(bool v) { setChecked(v); }

  TNotifyEvent OnClick;  // when it becomes checked
};

class TButton : public TControl<QPushButton> {
 public:
  explicit TButton(QWidget* parent);

  std::string Caption() const { return FromQString(text()); }
  void SetCaption(const std::string& caption) { setText(ToQString(caption)); }
  // Enter on the form presses the default button, Esc the cancel button.
  bool Default() const { return default_; }
  void SetDefault(bool v);
  bool Cancel() const { return cancel_; }
  void SetCancel(bool v) { cancel_ = v; }
  // Pressing the button sets its form's ModalResult to this (0 = none).
  int ModalResult() const { return modal_result_; }
  void SetModalResult(int v) { modal_result_ = v; }
  // Presses it as the user would: ModalResult, then OnClick.
  void Click();

  TNotifyEvent OnClick;

 protected:
  // Draws the black frame of the default button, as Windows does.
  void paintEvent(QPaintEvent* e) override;

 private:
  bool default_ = false;
  bool cancel_ = false;
  int modal_result_ = 0;
};

// Finds the default or cancel button among a form's descendants (visible and
// enabled ones only); null when none.
TButton* FindDefaultButton(QWidget* form);
TButton* FindCancelButton(QWidget* form);

}  // namespace vcl

// Top-level forms: caption, border style, client size, colour, font, close
// query, key preview and the modal loop.
//
// A form with an owner form is a window of its own that stays above the owner
// (a Qt transient child). The owner deletes it; a form without owner belongs
// to whoever created it.
//
// Every form is a top-level window with a handle of its own for as long as it
// exists (window_registry.h); messages sent or posted to that handle reach
// WndProc.
#pragma once

#include <QEventLoop>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "vcl/controls.h"
#include "vcl/graphics.h"
#include "vcl/keys.h"

namespace vcl {

enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog };

enum TModalResult : int {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7
};

class TForm : public TControl<QWidget> {
 public:
  explicit TForm(QWidget* owner = nullptr);
  ~TForm() override;

  // The window's handle: non-zero, the same for the form's whole life.
  std::int32_t Handle() const { return handle_; }
  // The window class name FindWindow matches: the form's class name, as
  // the framework names its windows' classes ("TForm" unless set).
  const std::string& WindowClassName() const { return window_class_name_; }
  void SetWindowClassName(std::string name) { window_class_name_ = std::move(name); }
  // Handles one message sent or posted to the window and returns the answer.
  // This default handling closes the form (through OnCloseQuery) for
  // WM_CLOSE and SC_CLOSE, minimises (the application, for its main form),
  // maximises (a sizeable form with a maximise box) and restores visible
  // windows, answers WM_GETTEXTLENGTH with the caption's length and
  // WM_ERASEBKGND with 1, and every other message with 0. Messages whose
  // parameters are pointers get 0 and change nothing: a caller's number is
  // no address this process may use.
  virtual std::int32_t WndProc(std::uint32_t msg, std::int32_t wparam, std::int32_t lparam);

  std::string Caption() const { return FromQString(windowTitle()); }
  void SetCaption(const std::string& caption) { setWindowTitle(ToQString(caption)); }
  TFormBorderStyle BorderStyle() const { return border_style_; }
  void SetBorderStyle(TFormBorderStyle style);
  // Minimise and maximise boxes in the caption (the system menu is always there).
  void SetBorderIcons(bool minimize, bool maximize);
  int ClientWidth() const { return width(); }
  int ClientHeight() const { return height(); }
  void SetClientSize(int width, int height);
  bool KeyPreview() const { return key_preview_; }
  void SetKeyPreview(bool v);

  void Show();
  void Hide() { hide(); }
  // Asks OnCloseQuery, then closes the window; true when it closed.
  bool Close() { return close(); }
  bool CloseQuery();

  // Shows the form modally and returns how it ended; mrCancel when the window
  // was closed another way, mrNone when the application terminated.
  int ShowModal();
  bool Modal() const { return loop_ != nullptr; }
  int ModalResult() const { return modal_result_; }
  // During ShowModal, a result other than mrNone ends the loop once the current
  // event is handled and OnCloseQuery allows it (else the result is reset).
  void SetModalResult(int result);

  std::function<void(bool& can_close)> OnCloseQuery;
  TNotifyEvent OnClose;
  TNotifyEvent OnShow;
  TNotifyEvent OnHide;
  TNotifyEvent OnResize;
  TNotifyEvent OnActivate;
  // Paints the client area; the background is filled with Color first unless
  // the handler says it covers everything (PaintsWholeClient).
  std::function<void(TCanvas&)> OnPaint;
  bool PaintsWholeClient = false;
  // With KeyPreview, the form sees keys before its focused control; setting
  // `key` to 0 swallows it.
  std::function<void(WORD& key, TShiftState shift)> OnKeyDown;
  std::function<void(char& key)> OnKeyPress;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  // Runs the form's key handling; true when the key was consumed.
  bool HandleKey(QKeyEvent* e);
  void UpdateWindowFlags();

  std::int32_t handle_ = 0;
  std::string window_class_name_ = "TForm";
  TFormBorderStyle border_style_ = bsSizeable;
  bool minimize_box_ = true;
  bool maximize_box_ = true;
  bool key_preview_ = false;
  int modal_result_ = mrNone;
  QEventLoop* loop_ = nullptr;
  bool close_check_pending_ = false;
};

// Every form that exists, in creation order.
std::vector<TForm*> Forms();

}  // namespace vcl

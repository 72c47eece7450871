// The other standard controls: bevel, panel, notebook, paint box and timer.
#pragma once

#include <QStackedWidget>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "vcl/controls.h"
#include "vcl/graphics.h"

namespace vcl {

enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
enum TBevelStyle { bsLowered, bsRaised };

// Etched lines and boxes in the shadow and highlight colours.
class TBevel : public TControl<QWidget> {
 public:
  explicit TBevel(QWidget* parent);
  TBevelShape Shape() const { return shape_; }
  void SetShape(TBevelShape v);
  TBevelStyle Style() const { return style_; }
  void SetStyle(TBevelStyle v);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  TBevelShape shape_ = bsBox;
  TBevelStyle style_ = bsLowered;
};

enum TPanelBevel { bvNone, bvLowered, bvRaised };

// A filled container with optional one-pixel bevels and a centred caption.
class TPanel : public TControl<QWidget> {
 public:
  explicit TPanel(QWidget* parent);
  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& caption);
  void SetBevelOuter(TPanelBevel v);
  void SetBevelInner(TPanelBevel v);
  void SetBevelWidth(int v);
  void SetBorderWidth(int v);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::string caption_;
  TPanelBevel outer_ = bvRaised;
  TPanelBevel inner_ = bvNone;
  int bevel_width_ = 1;
  int border_width_ = 0;
};

// Pages stacked in one place; one shows at a time.
class TNotebook : public TControl<QStackedWidget> {
 public:
  explicit TNotebook(QWidget* parent);
  // Adds a page; the page is the parent of the controls placed on it.
  QWidget* AddPage(const std::string& name);
  QWidget* Page(int index) const { return widget(index); }
  QWidget* PageByName(const std::string& name) const;
  int PageCount() const { return count(); }
  int PageIndex() const { return currentIndex(); }
  void SetPageIndex(int index);
  std::string ActivePage() const;
  void SetActivePage(const std::string& name);

 private:
  std::vector<std::string> names_;
};

// A control that only paints, through OnPaint. Its canvas starts with the
// brush in Color and the control's font.
class TPaintBox : public TControl<QWidget> {
 public:
  explicit TPaintBox(QWidget* parent);
  std::function<void(TCanvas&)> OnPaint;
  TNotifyEvent OnClick;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
};

class TTimer {
 public:
  TTimer();
  int Interval() const { return timer_.interval(); }
  void SetInterval(int ms);
  bool Enabled() const { return timer_.isActive(); }
  void SetEnabled(bool v);
  std::function<void()> OnTimer;

 private:
  QTimer timer_;
};

}  // namespace vcl

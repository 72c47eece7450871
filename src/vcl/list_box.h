// A list box drawn by this program: fixed-height items, one selection, a
// vertical scroll bar when needed. Owner-drawn lists (the check list box, the
// directory list) override DrawItem and the mouse and key hooks.
//
// Each item has a text and an object slot the list does not own.
#pragma once

#include <QAbstractScrollArea>
#include <functional>
#include <string>
#include <vector>

#include "vcl/controls.h"
#include "vcl/graphics.h"
#include "vcl/keys.h"

namespace vcl {

class TCustomListBox : public TControl<QAbstractScrollArea> {
 public:
  explicit TCustomListBox(QWidget* parent);

  int Count() const { return static_cast<int>(items_.size()); }
  // Adds an item (in sorted place when Sorted) and returns its index.
  int AddItem(const std::string& text, void* object = nullptr);
  void InsertItem(int index, const std::string& text, void* object = nullptr);
  void DeleteItem(int index);
  void ClearItems();
  std::string Item(int index) const;
  void SetItem(int index, const std::string& text);
  // Case-insensitive search; -1 when absent.
  int IndexOf(const std::string& text) const;
  void* ItemData(int index) const;
  void SetItemData(int index, void* object);

  bool Sorted() const { return sorted_; }
  void SetSorted(bool v);
  int ItemIndex() const { return item_index_; }
  // Selects (and scrolls to) an item; -1 clears the selection. Fires no OnClick.
  void SetItemIndex(int index);
  int TopIndex() const;
  int ItemHeight() const { return item_height_; }
  void SetItemHeight(int v);
  // The rectangle of an item in viewport coordinates.
  TRect ItemRect(int index) const;
  // The item at a viewport point; -1 when none.
  int ItemAtPos(int x, int y) const;
  // Repaints one area of the viewport.
  void InvalidateRect(const TRect& r);

  TNotifyEvent OnClick;  // the user changed the selection
  TNotifyEvent OnDblClick;
  // Replaces the drawing of one item when set.
  std::function<void(TCanvas& canvas, int index, const TRect& rect, bool selected)> OnDrawItem;

 protected:
  TColor DefaultColor() const override { return clWindow; }
  bool InheritsColor() const override { return false; }
  QPalette::ColorRole ColorRole() const override { return QPalette::Base; }

  // Draws one item in `rect`; the default fills it with the selection or
  // window colour and draws the text.
  virtual void DrawItem(TCanvas& canvas, int index, const TRect& rect, bool selected);
  // The item height for the current font (used whenever the font changes).
  virtual int FontItemHeight() const;
  // The part of an item the focus rectangle surrounds.
  virtual TRect FocusRect(int index, const TRect& item) const {
    (void)index;
    return item;
  }
  // Called on a mouse press before the selection moves; `index` is -1 outside
  // the items.
  virtual void MouseDown(Qt::MouseButton button, bool double_click, int x, int y, int index);
  // Called on a key press before the list moves its selection; true consumes
  // the key.
  virtual bool KeyDown(WORD key) {
    (void)key;
    return false;
  }

  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  struct Entry {
    std::string text;
    void* object;
  };
  void UpdateScrollBar();
  void ScrollIntoView(int index);
  void UserSelect(int index);
  int VisibleRows() const;

  std::vector<Entry> items_;
  bool sorted_ = false;
  int item_index_ = -1;
  int item_height_ = 13;
};

// The plain list box of the forms.
class TListBox : public TCustomListBox {
 public:
  explicit TListBox(QWidget* parent) : TCustomListBox(parent) {}
};

}  // namespace vcl

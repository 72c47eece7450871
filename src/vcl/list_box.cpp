/*
 * Keeps a vector of text and object entries and paints them as rows of equal height in the
 * viewport of a scroll area. The scroll bar counts whole rows, so its value is the index of the
 * top row, and painting and hit testing both convert through it. Changes to the number of rows or
 * their height reset the scroll range and ask for a repaint. Mouse and key input goes first to an
 * overridable hook, then to UserSelect, which fires OnClick when the selection moves; SetItemIndex
 * moves it silently.
 */
#include "vcl/list_box.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cctype>

#include "vcl/application.h"

namespace vcl {

namespace {

// Compares byte by byte in lower case, and on a common prefix the shorter text comes first: "ab"
// against "ABC" gives 2 - 3 = -1. The casts to unsigned char are needed because tolower is
// undefined for negative values.
int CompareText(const std::string& a, const std::string& b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const int ca = std::tolower(static_cast<unsigned char>(a[i]));
    const int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
  }
  return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

}  // namespace

TCustomListBox::TCustomListBox(QWidget* parent) : TControl<QAbstractScrollArea>(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // paintEvent fills the whole viewport before it draws any row, so Qt need not clear it first.
  viewport()->setAutoFillBackground(false);
  // Same formula as FontItemHeight, which is virtual: called from here it would not reach a
  // derived class's override.
  item_height_ = std::max(13, QFontMetrics(font()).height());
  connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(),
          [this] { viewport()->update(); });
}

// When sorted, the scan passes every entry that compares less or equal, so a new item lands behind
// its equals: adding "B" to "a", "b", "c" gives index 2. This relies on the entries being in order
// already; InsertItem puts an item wherever it is told.
int TCustomListBox::AddItem(const std::string& text, void* object) {
  int index = Count();
  if (sorted_) {
    index = 0;
    while (index < Count() && CompareText(items_[static_cast<std::size_t>(index)].text, text) <= 0)
      ++index;
  }
  InsertItem(index, text, object);
  return index;
}

void TCustomListBox::InsertItem(int index, const std::string& text, void* object) {
  // An index outside the list means the nearest end: with three items, -5 becomes 0 and 99 becomes
  // 3.
  index = std::clamp(index, 0, Count());
  items_.insert(items_.begin() + index, Entry{text, object});
  // Keeps the selection on the same item: with item 2 selected, an insert at 2 moves it to 3.
  // Without a selection, -1 is below any clamped index and stays.
  if (item_index_ >= index) ++item_index_;
  UpdateScrollBar();
  viewport()->update();
}

void TCustomListBox::DeleteItem(int index) {
  if (index < 0 || index >= Count()) return;
  items_.erase(items_.begin() + index);
  // Deleting the selected item clears the selection, while deleting one above it shifts the index
  // down, so selection 4 becomes 3 after item 1 goes. OnClick does not fire in either case.
  if (item_index_ == index)
    item_index_ = -1;
  else if (item_index_ > index)
    --item_index_;
  UpdateScrollBar();
  viewport()->update();
}

void TCustomListBox::ClearItems() {
  items_.clear();
  item_index_ = -1;
  UpdateScrollBar();
  viewport()->update();
}

std::string TCustomListBox::Item(int index) const {
  if (index < 0 || index >= Count()) return {};
  return items_[static_cast<std::size_t>(index)].text;
}

// Changes the text in place: the entry keeps its index and its object, also in a sorted list.
void TCustomListBox::SetItem(int index, const std::string& text) {
  if (index < 0 || index >= Count()) return;
  items_[static_cast<std::size_t>(index)].text = text;
  viewport()->update();
}

int TCustomListBox::IndexOf(const std::string& text) const {
  for (int i = 0; i < Count(); ++i)
    if (CompareText(items_[static_cast<std::size_t>(i)].text, text) == 0) return i;
  return -1;
}

void* TCustomListBox::ItemData(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return items_[static_cast<std::size_t>(index)].object;
}

void TCustomListBox::SetItemData(int index, void* object) {
  if (index >= 0 && index < Count()) items_[static_cast<std::size_t>(index)].object = object;
}

void TCustomListBox::SetSorted(bool v) {
  if (v == sorted_) return;
  sorted_ = v;
  // Turning sorting off leaves the items in the order they have.
  if (!v) return;
  // Sorting moves the entries but not item_index_, so the selected entry is remembered by object
  // and text and looked up again afterwards.
  void* selected = nullptr;
  std::string selected_text;
  if (item_index_ >= 0) {
    selected = items_[static_cast<std::size_t>(item_index_)].object;
    selected_text = items_[static_cast<std::size_t>(item_index_)].text;
  }
  // The stable sort keeps items that differ only in case in their former order.
  std::stable_sort(items_.begin(), items_.end(),
                   [](const Entry& a, const Entry& b) { return CompareText(a.text, b.text) < 0; });
  // Text alone would not do, since two items may share it. Entries alike in both text and object
  // cannot be told apart, and the last of them becomes the selection.
  if (item_index_ >= 0) {
    for (int i = 0; i < Count(); ++i)
      if (items_[static_cast<std::size_t>(i)].object == selected &&
          items_[static_cast<std::size_t>(i)].text == selected_text)
        item_index_ = i;
  }
  viewport()->update();
}

void TCustomListBox::SetItemIndex(int index) {
  // An index past either end counts as no selection, and ScrollIntoView then leaves the scroll
  // position alone.
  if (index < -1 || index >= Count()) index = -1;
  item_index_ = index;
  ScrollIntoView(index);
  viewport()->update();
}

int TCustomListBox::TopIndex() const { return verticalScrollBar()->value(); }

void TCustomListBox::SetItemHeight(int v) {
  // The height is a divisor in ItemAtPos, VisibleRows and UpdateScrollBar, so it must never reach
  // zero.
  item_height_ = std::max(1, v);
  UpdateScrollBar();
  viewport()->update();
}

// With top row 3 and height 13, item 5 spans 26 to 39. The index is not checked, and rows scrolled
// off the top get negative coordinates.
TRect TCustomListBox::ItemRect(int index) const {
  const int top = (index - TopIndex()) * item_height_;
  return {0, top, viewport()->width(), top + item_height_};
}

int TCustomListBox::ItemAtPos(int x, int y) const {
  // Negative y must be refused before the division, which rounds toward zero: -5 / 13 is 0 and
  // would name the top row.
  if (x < 0 || y < 0 || x >= viewport()->width()) return -1;
  const int index = TopIndex() + y / item_height_;
  return index < Count() ? index : -1;
}

void TCustomListBox::InvalidateRect(const TRect& r) { viewport()->update(r.ToQRect()); }

// Counts only rows that fit completely, but at least one, so that paging and scrolling still work
// in a very low viewport.
int TCustomListBox::VisibleRows() const { return std::max(1, viewport()->height() / item_height_); }

void TCustomListBox::UpdateScrollBar() {
  const int rows = viewport()->height() / item_height_;
  // The largest value puts the last item on the last full row: 20 items with 7 rows give 0 to 13,
  // and rows 13 to 19 show at the end. If everything fits, the range is 0 to 0 and the bar hides.
  verticalScrollBar()->setRange(0, std::max(0, Count() - std::max(rows, 1)));
  verticalScrollBar()->setPageStep(std::max(rows, 1));
  verticalScrollBar()->setSingleStep(1);
}

// Scrolls as little as possible: with top row 0 and 7 visible rows, item 10 sets the bar to 4,
// which shows rows 4 to 10.
void TCustomListBox::ScrollIntoView(int index) {
  if (index < 0) return;
  QScrollBar* bar = verticalScrollBar();
  if (index < bar->value())
    bar->setValue(index);
  else if (index >= bar->value() + VisibleRows())
    bar->setValue(index - VisibleRows() + 1);
}

void TCustomListBox::UserSelect(int index) {
  if (index < 0 || index >= Count()) return;
  // Must be read before SetItemIndex overwrites item_index_. Choosing the selected item again
  // still scrolls it into view but fires no OnClick.
  const bool changed = index != item_index_;
  SetItemIndex(index);
  if (changed && OnClick) CallEventHandler(OnClick);
}

void TCustomListBox::DrawItem(TCanvas& canvas, int index, const TRect& rect, bool selected) {
  canvas.Brush.Color = selected ? clHighlight : Color();
  canvas.FillRect(rect);
  canvas.Font.Color = selected ? clHighlightText : (isEnabled() ? Font().Color : clGrayText);
  TRect text{rect.Left + 2, rect.Top, rect.Right, rect.Bottom};
  // DT_NOPREFIX makes an ampersand in an item show as itself instead of underlining the next
  // letter.
  canvas.DrawText(Item(index), text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

void TCustomListBox::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  TCanvas canvas(painter);
  canvas.Font = Font();
  canvas.Brush.Color = Color();
  canvas.FillRect({0, 0, viewport()->width(), viewport()->height()});
  const int first = TopIndex();
  // The extra row covers a partly visible one at the bottom: a height of 100 with rows of 13 gives
  // 7 full rows and a piece of the eighth. In an empty list last is -1 and the loop does not run.
  const int last = std::min(Count() - 1, first + viewport()->height() / item_height_ + 1);
  for (int i = first; i <= last; ++i) {
    const TRect r = ItemRect(i);
    const bool selected = i == item_index_;
    // Set again for each row, because DrawItem or the handler may have changed the canvas font for
    // the row before.
    canvas.Font = Font();
    if (OnDrawItem)
      CallEventHandler([&] { OnDrawItem(canvas, i, r, selected); });
    else
      DrawItem(canvas, i, r, selected);
    // Drawn after the item so that it lies on top. XOR with white inverts the pixels beneath,
    // which keeps the dots visible on any row colour.
    if (selected && hasFocus()) {
      const TRect f = FocusRect(i, r);
      painter.save();
      painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
      // A one-pixel pen covers one pixel more than the given size, so the size is reduced by one
      // to stay inside the exclusive right and bottom.
      painter.drawRect(QRect(f.Left, f.Top, f.Width() - 1, f.Height() - 1));
      painter.restore();
    }
  }
}

void TCustomListBox::mousePressEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();  // viewport coordinates
  const int index = ItemAtPos(p.x(), p.y());
  setFocus(Qt::MouseFocusReason);
  CallEventHandler([&] { MouseDown(e->button(), false, p.x(), p.y(), index); });
  // A press below the last item has index -1, which UserSelect ignores, so the selection stays.
  // UserSelect also checks the index against the current count, in case the hook removed items.
  if (e->button() == Qt::LeftButton) UserSelect(index);
  e->accept();
}

void TCustomListBox::mouseReleaseEvent(QMouseEvent* e) { e->accept(); }

void TCustomListBox::mouseDoubleClickEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();  // viewport coordinates
  const int index = ItemAtPos(p.x(), p.y());
  CallEventHandler([&] { MouseDown(e->button(), true, p.x(), p.y(), index); });
  if (e->button() == Qt::LeftButton) {
    UserSelect(index);
    if (index >= 0 && OnDblClick) CallEventHandler(OnDblClick);
  }
  e->accept();
}

void TCustomListBox::MouseDown(Qt::MouseButton, bool, int, int, int) {}

void TCustomListBox::keyPressEvent(QKeyEvent* e) {
  const WORD key = VirtualKeyOf(*e);
  bool handled = false;
  // A key whose handling raised is used up, as one that was handled.
  if (!CallEventHandler([&] { handled = KeyDown(key); }) || handled) {
    e->accept();
    return;
  }
  // With no selection item_index_ is -1, so Down goes to item 0, and Up is held at 0 too.
  int target = item_index_;
  switch (key) {
    case VK_UP:
      target = std::max(0, item_index_ - 1);
      break;
    case VK_DOWN:
      target = std::min(Count() - 1, item_index_ + 1);
      break;
    case VK_HOME:
      target = 0;
      break;
    case VK_END:
      target = Count() - 1;
      break;
    case VK_PRIOR:
      // Paging keeps one row of overlap: with 7 visible rows, item 10 goes to 4, and Page Down
      // from 10 goes to 16.
      target = std::max(0, item_index_ - VisibleRows() + 1);
      break;
    case VK_NEXT:
      target = std::min(Count() - 1, item_index_ + VisibleRows() - 1);
      break;
    default: {
      // Space never moves the selection here; a derived list can act on it in KeyDown, which has
      // already run.
      if (key == VK_SPACE) return;
      const std::string typed = FromQString(e->text());
      // Only a single byte above the space counts, which leaves out control characters. Alt
      // combinations go on to the base class.
      if (typed.size() == 1 && static_cast<unsigned char>(typed[0]) > ' ' &&
          !(e->modifiers() & Qt::AltModifier)) {
        // A letter selects the next item that starts with it, as in Windows lists.
        const int ch = std::tolower(static_cast<unsigned char>(typed[0]));
        // Starts after the current item and wraps round to it last: with 5 items and item 3
        // selected, the order is 4, 0, 1, 2, 3. With no items the loop body, and so the modulo, is
        // never reached.
        for (int step = 1; step <= Count(); ++step) {
          const int i = (std::max(item_index_, -1) + step) % Count();
          const std::string& text = items_[static_cast<std::size_t>(i)].text;
          if (!text.empty() && std::tolower(static_cast<unsigned char>(text[0])) == ch) {
            UserSelect(i);
            break;
          }
        }
        return;
      }
      TControl<QAbstractScrollArea>::keyPressEvent(e);
      return;
    }
  }
  // Page Down with no selection and one visible row computes -1, which is raised to 0 here.
  if (Count() > 0) UserSelect(std::max(target, 0));
}

void TCustomListBox::resizeEvent(QResizeEvent* e) {
  TControl<QAbstractScrollArea>::resizeEvent(e);
  // The new height changes how many full rows fit, and with that the scroll range and page step.
  UpdateScrollBar();
}

void TCustomListBox::focusInEvent(QFocusEvent* e) {
  TControl<QAbstractScrollArea>::focusInEvent(e);
  // The focus rectangle is drawn only while the list has the focus, so gaining or losing it needs
  // a repaint.
  viewport()->update();
}

void TCustomListBox::focusOutEvent(QFocusEvent* e) {
  TControl<QAbstractScrollArea>::focusOutEvent(e);
  viewport()->update();
}

void TCustomListBox::changeEvent(QEvent* e) {
  TControl<QAbstractScrollArea>::changeEvent(e);
  // A font change replaces any height set earlier through SetItemHeight.
  if (e->type() == QEvent::FontChange) SetItemHeight(FontItemHeight());
  if (e->type() == QEvent::EnabledChange) viewport()->update();
}

int TCustomListBox::FontItemHeight() const { return std::max(13, QFontMetrics(font()).height()); }

}  // namespace vcl

/*
 * Keeps a record beside each list item and paints and toggles its check box. Records are made
 * lazily: getters use FindState and fall back to defaults, while setters use GetState, which
 * creates the record on first use and stores its address in the item's data slot. Mouse and
 * keyboard both end in ToggleClickCheck, which also fires OnClickCheck. Painting, hit testing and
 * the focus rectangle each compute their layout from offset_, so they have to be changed together.
 */
#include "wizard/new_check_list_box.h"

#include <QEvent>
#include <QFontMetrics>
#include <algorithm>

#include "vcl/check_glyph.h"

namespace setup {

using vcl::TCanvas;
using vcl::TRect;

namespace {

vcl::TGlyphCheck GlyphOf(TCheckBoxState s) {
  return s == vcl::cbChecked  ? vcl::TGlyphCheck::Checked
         : s == vcl::cbGrayed ? vcl::TGlyphCheck::Grayed
                              : vcl::TGlyphCheck::Unchecked;
}

}  // namespace

TNewCheckListBox::TNewCheckListBox(QWidget* parent) : vcl::TCustomListBox(parent) {
  SetItemHeight(FontItemHeight());
}

// The cast is unchecked, so an item's data slot may hold nothing but a TItemState; application
// pointers go through SetItemObject instead.
TItemState* TNewCheckListBox::FindState(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return static_cast<TItemState*>(ItemData(index));
}

// The records are held by unique_ptr so that their addresses in the data slots stay valid when the
// vector grows.
TItemState* TNewCheckListBox::GetState(int index) {
  if (index < 0 || index >= Count()) return nullptr;
  if (auto* s = FindState(index)) return s;
  item_states_.push_back(std::make_unique<TItemState>());
  SetItemData(index, item_states_.back().get());
  return item_states_.back().get();
}

// A grayed item counts as checked too.
bool TNewCheckListBox::Checked(int index) const { return State(index) != vcl::cbUnchecked; }

void TNewCheckListBox::SetChecked(int index, bool v) {
  SetState(index, v ? vcl::cbChecked : vcl::cbUnchecked);
}

TCheckBoxState TNewCheckListBox::State(int index) const {
  const TItemState* s = FindState(index);
  return s ? s->State : vcl::cbUnchecked;
}

void TNewCheckListBox::SetState(int index, TCheckBoxState v) {
  TItemState* s = GetState(index);
  if (!s || s->State == v) return;
  s->State = v;
  InvalidateCheck(index);
}

bool TNewCheckListBox::ItemEnabled(int index) const {
  const TItemState* s = FindState(index);
  return s ? s->Enabled : true;
}

void TNewCheckListBox::SetItemEnabled(int index, bool v) {
  TItemState* s = GetState(index);
  if (!s || s->Enabled == v) return;
  s->Enabled = v;
  InvalidateCheck(index);
}

void* TNewCheckListBox::ItemObject(int index) const {
  const TItemState* s = FindState(index);
  return s ? s->Obj : nullptr;
}

void TNewCheckListBox::SetItemObject(int index, void* obj) {
  if (TItemState* s = GetState(index)) s->Obj = obj;
}

std::string TNewCheckListBox::ItemSubItem(int index) const {
  const TItemState* s = FindState(index);
  return s ? s->SubItem : std::string();
}

void TNewCheckListBox::SetItemSubItem(int index, const std::string& v) {
  TItemState* s = GetState(index);
  if (s && s->SubItem != v) s->SubItem = v;
}

void TNewCheckListBox::SetFlat(bool v) {
  if (v == flat_) return;
  flat_ = v;
  viewport()->update();
}

void TNewCheckListBox::SetOffset(int v) {
  if (v == offset_) return;
  offset_ = v;
  viewport()->update();
}

// The floor of 16 keeps rows usable with small fonts: a font 13 high gives 16, one 20 high gives
// 20.
int TNewCheckListBox::FontItemHeight() const {
  return std::max(QFontMetrics(vcl::ToQFont(Font())).height(), 16);
}

// The glyph is centred vertically with integer division; a glyph 13 high in a row of 20 would
// start 3 below the top.
TRect TNewCheckListBox::CheckRect(int index) const {
  const TRect item = ItemRect(index);
  const int left = item.Left + offset_;
  const int top = item.Top + (item.Height() - CheckHeight) / 2;
  return {left, top, left + CheckWidth, top + CheckHeight};
}

void TNewCheckListBox::InvalidateCheck(int index) {
  const TRect item = ItemRect(index);
  InvalidateRect({item.Left + offset_, item.Top, item.Left + offset_ + item.Height(), item.Bottom});
}

// Starts where DrawItem begins the text background: one offset before the glyph and one after it.
TRect TNewCheckListBox::FocusRect(int, const TRect& item) const {
  return {item.Left + CheckWidth + 2 * offset_, item.Top, item.Right, item.Bottom};
}

void TNewCheckListBox::DrawItem(TCanvas& canvas, int index, const TRect& rect, bool selected) {
  const bool disabled = !isEnabled() || !ItemEnabled(index);
  const TCheckBoxState state = State(index);
  const TRect check = CheckRect(index);

  canvas.Brush.Color = Color();
  // The glyph column keeps the list's own colour even when selected, so the highlight covers only
  // the text part.
  canvas.FillRect({rect.Left, rect.Top, check.Right + offset_, rect.Bottom});
  if (!flat_) {
    vcl::DrawCheckGlyph(canvas.Painter(), check.Left, check.Top, GlyphOf(state), disabled);
  } else {
    // The flat look clips away the glyph's outer two pixels and draws a plain frame one pixel
    // inside its edge. The save and restore pair keeps the clip from cutting off the text drawn
    // later.
    QPainter& p = canvas.Painter();
    p.save();
    p.setClipRect(check.Inflated(-2, -2).ToQRect(), Qt::IntersectClip);
    vcl::DrawCheckGlyph(canvas.Painter(), check.Left, check.Top, GlyphOf(state), disabled);
    p.restore();
    const vcl::TColor saved = canvas.Brush.Color;
    canvas.Brush.Color = vcl::clBtnShadow;
    canvas.FrameRect(check.Inflated(-1, -1));
    canvas.Brush.Color = saved;
  }

  TRect text{check.Right + offset_, rect.Top, rect.Right, rect.Bottom};
  canvas.Brush.Color = selected ? vcl::clHighlight : Color();
  canvas.FillRect(text);
  text.Left += 1;
  canvas.Font.Color = selected ? vcl::clHighlightText : (disabled ? vcl::clGrayText : Font().Color);

  const std::string sub = ItemSubItem(index);
  const unsigned single = vcl::DT_SINGLELINE | vcl::DT_VCENTER | vcl::DT_NOPREFIX;
  if (!sub.empty()) {
    // With a text 40 wide and an offset of 4, w is 48: the second text starts 44 from the right
    // edge, leaving a gap of 4 behind it. The main text then ends 48 from the edge and is
    // shortened with an ellipsis rather than running into it.
    const int w = canvas.TextWidth(sub) + 2 * offset_;
    TRect sub_rect{text.Right - w + offset_, text.Top, text.Right, text.Bottom};
    canvas.DrawText(sub, sub_rect, single | vcl::DT_NOCLIP);
    text.Right -= w;
  }
  canvas.DrawText(Item(index), text, single | vcl::DT_END_ELLIPSIS);
}

// With AllowGrayed the cycle is unchecked, grayed, checked, unchecked; without it a grayed item
// still moves on to checked. OnClickCheck comes last, so a handler reads the new state.
void TNewCheckListBox::ToggleClickCheck(int index) {
  if (!isEnabled() || !ItemEnabled(index) || index < 0 || index >= Count()) return;
  TItemState* s = GetState(index);
  switch (s->State) {
    case vcl::cbUnchecked:
      s->State = AllowGrayed ? vcl::cbGrayed : vcl::cbChecked;
      break;
    case vcl::cbChecked:
      s->State = vcl::cbUnchecked;
      break;
    case vcl::cbGrayed:
      s->State = vcl::cbChecked;
      break;
  }
  InvalidateCheck(index);
  if (OnClickCheck) OnClickCheck();
}

// A left double click toggles anywhere in the row, a single press only in the glyph column. With
// an offset of 4 and a row 16 high, that column covers x from 4 to 17 within the item.
void TNewCheckListBox::MouseDown(Qt::MouseButton button, bool double_click, int x, int, int index) {
  if (index < 0) return;
  const TRect item = ItemRect(index);
  const int column_left = item.Left + offset_;
  if ((button == Qt::LeftButton && double_click) ||
      (x >= column_left && x < column_left + item.Height() - 2))
    ToggleClickCheck(index);
}

bool TNewCheckListBox::KeyDown(vcl::WORD key) {
  // A negative ItemIndex means no current item, so Space then does nothing.
  if (key == vcl::VK_SPACE && ItemIndex() >= 0) ToggleClickCheck(ItemIndex());
  return false;
}

}  // namespace setup

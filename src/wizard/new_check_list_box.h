// TNewCheckListBox: a list box whose items each carry a check box, an
// enabled flag, an application object and a right-aligned second text.
//
// The per-item state objects live in the items' object slots and are owned by
// the list (ItemStates) until it is destroyed; deleting an item does not free
// its state. Indexed getters outside 0..Count-1 give the defaults, setters do
// nothing. Setting states from code never fires OnClickCheck.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vcl/check_glyph.h"
#include "vcl/list_box.h"
#include "vcl/std_controls.h"

namespace setup {

using vcl::TCheckBoxState;

struct TItemState {
  TCheckBoxState State = vcl::cbUnchecked;
  bool Enabled = true;
  void* Obj = nullptr;
  std::string SubItem;
};

class TNewCheckListBox : public vcl::TCustomListBox {
 public:
  explicit TNewCheckListBox(QWidget* parent);

  // The system check box glyph.
  const int CheckWidth = vcl::kCheckGlyphSize;
  const int CheckHeight = vcl::kCheckGlyphSize;

  bool Checked(int index) const;
  void SetChecked(int index, bool v);
  TCheckBoxState State(int index) const;
  void SetState(int index, TCheckBoxState v);
  bool ItemEnabled(int index) const;
  void SetItemEnabled(int index, bool v);
  void* ItemObject(int index) const;
  void SetItemObject(int index, void* obj);
  std::string ItemSubItem(int index) const;
  void SetItemSubItem(int index, const std::string& v);

  bool AllowGrayed = false;
  bool Flat() const { return flat_; }
  void SetFlat(bool v);
  int Offset() const { return offset_; }
  void SetOffset(int v);

  // Every state object created so far (owned).
  std::size_t ItemStateCount() const { return item_states_.size(); }

  vcl::TNotifyEvent OnClickCheck;

  // The rectangle of the check glyph of an item, in viewport coordinates.
  vcl::TRect CheckRect(int index) const;
  // Toggles an item as a user action (enabled checks, repaint, OnClickCheck).
  void ToggleClickCheck(int index);

 protected:
  void DrawItem(vcl::TCanvas& canvas, int index, const vcl::TRect& rect, bool selected) override;
  vcl::TRect FocusRect(int index, const vcl::TRect& item) const override;
  void MouseDown(Qt::MouseButton button, bool double_click, int x, int y, int index) override;
  bool KeyDown(vcl::WORD key) override;
  int FontItemHeight() const override;

 private:
  TItemState* FindState(int index) const;
  TItemState* GetState(int index);
  void InvalidateCheck(int index);

  std::vector<std::unique_ptr<TItemState>> item_states_;
  bool flat_ = false;
  int offset_ = 4;
};

}  // namespace setup

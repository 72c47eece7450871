// The Program Manager side of undoing an installation: what a
// utDeleteGroupOrItem record (group name, item name) asks for.
//
// One TProgmanUndo lives for one PerformUninstall call: the conversation with
// Program Manager is opened at the first record that needs it and closed when
// the object goes. Program Manager failures are never shown and never change
// the undo's result, so nothing here raises.
#pragma once

#include <string>

#include "platform/dde.h"

namespace setup {

class TProgmanUndo {
 public:
  TProgmanUndo() = default;
  ~TProgmanUndo();
  TProgmanUndo(const TProgmanUndo&) = delete;
  TProgmanUndo& operator=(const TProgmanUndo&) = delete;

  // With an item: removes the item from the group. Without: removes the group
  // when it holds no items any more. Every error is ignored.
  void DeleteGroupOrItem(const std::string& group, const std::string& item);

 private:
  void Connect();
  platform::HSZ progman_ = nullptr;
  platform::HCONV conv_ = nullptr;
};

// True when Program Manager's answer to a group request says the group holds
// no items: past two quote marks and two commas stands the digit 0. False when
// the text has not that shape.
bool ProgmanGroupInfoIsEmpty(const std::string& info);

}  // namespace setup

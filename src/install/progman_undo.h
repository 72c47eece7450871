// The Program Manager side of undoing an installation: what a
// utDeleteGroupOrItem record (group name, item name) asks for.
//
// One TProgmanUndo lives for one PerformUninstall call: the conversation with
// Program Manager is opened at the first record that needs it and closed when
// the object goes. Program Manager failures are never shown and never change
// the undo's result, so nothing here raises.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
  // Runs Program Manager commands (a rollback putting back what the run
  // replaced). Every error is ignored.
  void Execute(const std::string& commands);

 private:
  void Connect();
  platform::HSZ progman_ = nullptr;
  platform::HCONV conv_ = nullptr;
};

// True when Program Manager's answer to a group request says the group holds
// no items: past two quote marks and two commas stands the digit 0. False when
// the text has not that shape.
bool ProgmanGroupInfoIsEmpty(const std::string& info);

// One item as Program Manager's answer to a group request lists it.
struct TProgmanItemInfo {
  std::string name, command, directory, icon_path;
  std::int32_t icon_index = 0, hotkey = 0;
  bool minimize = false;
};

// The items of a group request's answer. std::nullopt when a line has not the
// shape of an item: the answer quotes its texts without escaping, so a text
// holding `","` cannot be told from two.
std::optional<std::vector<TProgmanItemInfo>> ProgmanGroupItems(const std::string& info);

// Program Manager's answer to the request `item` ("Groups" or a group's
// name) on `conv`; std::nullopt when there is none (no such group).
std::optional<std::string> RequestProgman(platform::HCONV conv, const std::string& item);

// The add-item command that makes `item` again in the selected group, its
// texts written back as Program Manager read them.
std::string ProgmanAddItemCommand(const TProgmanItemInfo& item);

}  // namespace setup

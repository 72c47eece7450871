// Program Manager of the simulated machine: the shell of Windows before 4.0,
// reached through DDE (dde.h, service and topic "PROGMAN").
//
// It runs on machines whose Windows version is below 4.0 (`kovo-machine init
// --windows nt351`). Its groups live where Windows NT 3.51 keeps them, in the
// registry, so `kovo-machine diff` shows them:
//   personal groups  HKCU\UNICODE Program Groups\<group>
//   common groups    HKLM\SOFTWARE\Program Groups\<group>
//   their order      the keys "UNICODE Groups" (personal) and "Common Groups" under
//                    HKCU\Software\Microsoft\Windows NT\CurrentVersion\Program Manager,
//                    values GroupN = name
// Each item is one value of its group's key: the item name, holding the text
// "<command>\t<working dir>\t<icon path>\t<icon index>\t<hot key>\t<minimize>".
// Item names are unique in a group (an AddItem of an existing name replaces it).
//
// Commands (names and flags case-insensitive; a quoted argument may hold
// commas and parentheses; an argument that is not one quoted string is taken as
// written, quotes included, so "[AddItem("C:\A B\x.exe" /q)]" keeps its
// quoted program path):
//   [CreateGroup(name[,common])]   creates the group or selects it
//   [ShowGroup(name,show[,common])] selects an existing group
//   [DeleteGroup(name[,common])]
//   [AddItem(command[,name[,icon path[,icon index[,x,y[,dir[,hot key[,minimize]]]]]]])]
//                                  into the selected group; `name` defaults to the
//                                  program's file name without extension
//   [ReplaceItem(name)]            removes the item; the next AddItem takes its place
//   [DeleteItem(name)]
// `common` is 1 for a common group, 0 for a personal one. Without it a new group
// is common when the user is an administrator (on NT), else personal, and an
// existing group is looked for in that kind first, then in the other. Writing a
// common group needs an administrator (the registry refuses it otherwise).
// Group names may not hold a backslash, a double quote or control characters.
//
// Requests (CF_TEXT):
//   "Groups"      every group name, one per line (CR LF after each), personal first
//   a group name  "\"<name>\",<group key>,<item count>,<show command>" CR LF, then per item
//                 "\"<name>\",\"<command>\",\"<dir>\",\"<icon path>\",x,y,<index>,<hot
//                 key>,<minimize>" CR LF
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProgmanItem {
  std::string name, command, directory, icon_path;
  int icon_index = 0;
  int hotkey = 0;
  bool minimize = false;
};

struct ProgmanGroup {
  std::string name;
  bool common = false;
  std::vector<ProgmanItem> items;
};

// True when the current machine's shell is Program Manager.
bool ProgramManagerRuns();

// One DDE conversation with Program Manager: it remembers the selected group.
class ProgramManager {
 public:
  // Runs the bracketed commands in order and stops at the first that fails.
  // True when every command was carried out.
  bool Execute(const std::string& commands);
  // The answer to a request, or std::nullopt when there is none.
  std::optional<std::string> Request(const std::string& item) const;

 private:
  struct Selected {
    std::string name;
    bool common = false;
  };
  bool Run(const std::string& name, const std::vector<std::string>& args);
  std::optional<Selected> selected_;
  int replace_position_ = -1;
};

// Every group with its items, personal groups first, each kind in its order.
std::vector<ProgmanGroup> ProgmanGroups();

}  // namespace platform

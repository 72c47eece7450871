/*
 * Stores Program Manager groups and items as registry keys and values, and carries out bracketed
 * command text against them. Execute turns the complete text into Command records first and then
 * hands them to Run one at a time. Run keeps two pieces of state between commands: the selected
 * group and the position left free by a replaced item, so a group must be selected before items
 * can be added or removed. Item changes read the group's list, edit it in memory and write it back
 * whole. Request and ProgmanGroups read the registry afresh on each call, so they cache nothing.
 */
#include "platform/progman.h"

#include <cctype>
#include <cstdlib>

#include "platform/machine.h"
#include "platform/names.h"
#include "platform/registry.h"
#include "platform/system_info.h"

namespace platform {

namespace {

constexpr char kPersonalGroups[] = "UNICODE Program Groups";
constexpr char kCommonGroups[] = "SOFTWARE\\Program Groups";
constexpr char kPersonalOrder[] =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\Program Manager\\UNICODE Groups";
constexpr char kCommonOrder[] =
    "Software\\Microsoft\\Windows NT\\CurrentVersion\\Program Manager\\Common Groups";

// Holds an open registry key for the length of a scope. Check ok() before using the handle, since
// a failed open is recorded there and not thrown.
class Key {
 public:
  Key(HKEY root, const std::string& path, REGSAM access) {
    ok_ = RegOpenKeyExA(root, path.c_str(), 0, access, &key_) == ERROR_SUCCESS;
  }
  ~Key() {
    if (ok_) RegCloseKey(key_);
  }
  // Copying is forbidden because two objects would close the same handle.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  bool ok() const { return ok_; }
  HKEY get() const { return key_; }

  // Every value as (name, text), in the order they were set.
  std::vector<std::pair<std::string, std::string>> Values() const {
    std::vector<std::pair<std::string, std::string>> values;
    for (DWORD i = 0;; ++i) {
      // Room for a name of 255 characters and its NUL, the longest item name AddItem accepts.
      char name[256];
      DWORD name_size = sizeof name, type = 0, data_size = 0;
      // The first call passes no data buffer and learns just the size; its failure is also how the
      // loop ends after the last value.
      if (RegEnumValueA(key_, i, name, &name_size, nullptr, &type, nullptr, &data_size) !=
          ERROR_SUCCESS)
        break;
      std::string data(data_size, '\0');
      // The first call replaced name_size with the length of the name, so the full capacity must
      // be set again or the second call would find the buffer too small.
      name_size = sizeof name;
      if (RegEnumValueA(key_, i, name, &name_size, nullptr, &type,
                        reinterpret_cast<BYTE*>(data.data()), &data_size) != ERROR_SUCCESS)
        break;
      // The size reported by the second call counts here, and the stored terminator is stripped so
      // that callers can compare and split plain text.
      data.resize(data_size);
      while (!data.empty() && data.back() == '\0') data.pop_back();
      values.emplace_back(name, data);
    }
    return values;
  }
  bool SetText(const std::string& name, const std::string& text) {
    // The size includes the terminating NUL, as REG_SZ data should; Values() takes it off again.
    return RegSetValueExA(key_, name.c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
  }

 private:
  HKEY key_ = 0;
  bool ok_ = false;
};

HKEY DataRoot(bool common) { return common ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }
// A group is one key directly below the root for its kind, which is why ValidGroupName refuses a
// backslash in the name.
std::string DataPath(bool common, const std::string& group) {
  return std::string(common ? kCommonGroups : kPersonalGroups) + "\\" + group;
}
// Both order lists are opened under HKEY_CURRENT_USER, even the one for common groups, whose data
// lies under HKEY_LOCAL_MACHINE.
const char* OrderPath(bool common) { return common ? kCommonOrder : kPersonalOrder; }

bool DefaultCommon() { return CurrentMachine().IsNT() && IsAdministrator(); }

// Existence is tested by opening the key for reading, so a key that cannot be opened counts as
// absent. The temporary closes it again at the end of the statement.
bool GroupExists(bool common, const std::string& group) {
  return Key(DataRoot(common), DataPath(common, group), KEY_READ).ok();
}

// The kind of an existing group: the one asked for, else the default kind
// first, then the other.
std::optional<bool> FindGroup(const std::string& group, std::optional<bool> common) {
  // With an explicit kind there is no fallback: a personal group of that name is not found when a
  // common one was asked for.
  if (common) return GroupExists(*common, group) ? common : std::nullopt;
  const bool first = DefaultCommon();
  if (GroupExists(first, group)) return first;
  if (GroupExists(!first, group)) return !first;
  return std::nullopt;
}

// Returns the text from pos up to the next tab and moves pos past that tab. For "a\tb" the calls
// give "a" (pos 2), "b" (pos 3) and then empty strings, so a value with too few fields still
// reads.
std::string Field(const std::string& text, std::size_t& pos) {
  const std::size_t tab = text.find('\t', pos);
  std::string field = text.substr(pos, tab == std::string::npos ? std::string::npos : tab - pos);
  pos = tab == std::string::npos ? text.size() : tab + 1;
  return field;
}

// Decodes the items in stored order; a group that cannot be opened gives an empty list. The fields
// must be taken in the order WriteItems joins them, because each Field call moves pos on.
std::vector<ProgmanItem> ReadItems(bool common, const std::string& group) {
  std::vector<ProgmanItem> items;
  Key key(DataRoot(common), DataPath(common, group), KEY_READ);
  if (!key.ok()) return items;
  for (const auto& [name, text] : key.Values()) {
    ProgmanItem item;
    item.name = name;
    std::size_t pos = 0;
    item.command = Field(text, pos);
    item.directory = Field(text, pos);
    item.icon_path = Field(text, pos);
    // A missing or non-numeric field becomes 0 through atoi.
    item.icon_index = std::atoi(Field(text, pos).c_str());
    item.hotkey = std::atoi(Field(text, pos).c_str());
    item.minimize = Field(text, pos) == "1";
    items.push_back(item);
  }
  return items;
}

// Rewrites the group from scratch, because the position of an item is the order in which its value
// was set. Setting one value in place could not move it or insert it in the middle.
bool WriteItems(bool common, const std::string& group, const std::vector<ProgmanItem>& items) {
  Key key(DataRoot(common), DataPath(common, group), KEY_ALL_ACCESS);
  if (!key.ok()) return false;
  // Values() returns a finished copy, so deleting while looping does not disturb the enumeration.
  for (const auto& value : key.Values())
    if (RegDeleteValueA(key.get(), value.first.c_str()) != ERROR_SUCCESS) return false;
  for (const ProgmanItem& item : items) {
    // Tabs separate the fields, so none may contain one; AddItem ensures that by refusing control
    // characters.
    const std::string text = item.command + "\t" + item.directory + "\t" + item.icon_path + "\t" +
                             std::to_string(item.icon_index) + "\t" + std::to_string(item.hotkey) +
                             "\t" + (item.minimize ? "1" : "0");
    if (!key.SetText(item.name, text)) return false;
  }
  return true;
}

std::vector<std::pair<std::string, std::string>> ReadOrder(bool common) {
  Key key(HKEY_CURRENT_USER, OrderPath(common), KEY_READ);
  return key.ok() ? key.Values() : std::vector<std::pair<std::string, std::string>>{};
}

// Creates the group's key first and then enters its name in the order list under the lowest unused
// GroupN. With Group1 and Group3 taken, the new entry is Group2.
bool CreateGroup(bool common, const std::string& group) {
  HKEY created = 0;
  if (RegCreateKeyExA(DataRoot(common), DataPath(common, group).c_str(), 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &created,
                      nullptr) != ERROR_SUCCESS)
    return false;
  RegCloseKey(created);
  const auto order = ReadOrder(common);
  for (int n = 1;; ++n) {
    const std::string value = "Group" + std::to_string(n);
    bool used = false;
    // Value names in the registry ignore case, so "GROUP1" must count as Group1 or the new entry
    // would overwrite it.
    for (const auto& entry : order) used = used || EqualNoCase(entry.first, value);
    if (used) continue;
    // The list key is created on demand, since the first group of a kind may find none.
    HKEY list = 0;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, OrderPath(common), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &list, nullptr) != ERROR_SUCCESS)
      return false;
    const bool ok =
        RegSetValueExA(list, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(group.c_str()),
                       static_cast<DWORD>(group.size() + 1)) == ERROR_SUCCESS;
    RegCloseKey(list);
    return ok;
  }
}

// Removes the data key first; if that is refused, the order list stays as it was.
bool DeleteGroup(bool common, const std::string& group) {
  if (RegDeleteKeyA(DataRoot(common), DataPath(common, group).c_str()) != ERROR_SUCCESS)
    return false;
  Key list(HKEY_CURRENT_USER, OrderPath(common), KEY_ALL_ACCESS);
  // Without an order list there is no entry to remove, so the deletion is already complete.
  if (!list.ok()) return true;
  for (const auto& [value, name] : list.Values())
    if (EqualNoCase(name, group) && RegDeleteValueA(list.get(), value.c_str()) != ERROR_SUCCESS)
      return false;
  return true;
}

bool HasControlChars(const std::string& s) {
  // The bytes are read as unsigned, otherwise characters from 0x80 up could be negative and be
  // taken for control characters.
  for (unsigned char c : s)
    if (c < 0x20) return true;
  return false;
}

// A backslash would address a nested key, and a double quote would break the quoted name in the
// answer of Request.
bool ValidGroupName(const std::string& name) {
  return !name.empty() && name.size() < 256 && name.find_first_of("\\\"") == std::string::npos &&
         !HasControlChars(name);
}

// An optional number argument: empty gives `fallback`; false when not a number.
bool Number(const std::vector<std::string>& args, std::size_t index, int fallback, int& out) {
  out = fallback;
  if (index >= args.size() || args[index].empty()) return true;
  char* end = nullptr;
  const long v = std::strtol(args[index].c_str(), &end, 10);
  // The complete argument must be numeric: "12" passes, while "12x" stops at the x and is refused.
  if (*end != '\0') return false;
  out = static_cast<int>(v);
  return true;
}

// The common flag of argument `index`: absent, 0 or 1.
bool CommonFlag(const std::vector<std::string>& args, std::size_t index,
                std::optional<bool>& common) {
  // An empty result means the caller gave no kind, which FindGroup and CreateGroup treat
  // differently from an explicit 0.
  common.reset();
  if (index >= args.size() || args[index].empty()) return true;
  int v = 0;
  if (!Number(args, index, 0, v) || (v != 0 && v != 1)) return false;
  common = v == 1;
  return true;
}

// The program's file name without folder and extension: "C:\A B\x.exe /q" -> "x".
std::string DefaultItemName(const std::string& command) {
  std::string program;
  // In "C:\A B\x.exe" /q with its quotes, the text between them is the program, so the blank in
  // the folder survives. Without a closing quote the rest of the command is taken.
  if (!command.empty() && command[0] == '"')
    program = command.substr(1, command.find('"', 1) - 1);
  else
    program = command.substr(0, command.find(' '));
  // When no separator is found, npos + 1 wraps to 0 and the whole text is kept. C:\A B\x.exe
  // becomes x.exe here and x on the next line.
  program = program.substr(program.find_last_of("\\:/") + 1);
  return program.substr(0, program.rfind('.'));
}

// The cast matters because isspace is undefined for negative char values.
void SkipBlanks(const std::string& s, std::size_t& p) {
  while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
}

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

struct Command {
  std::string name;
  std::vector<std::string> args;
};

// "[Name(arg,arg)][Name2]..." -> commands; std::nullopt for a syntax error.
std::optional<std::vector<Command>> Parse(const std::string& text) {
  // Reads one bracketed command per turn of the loop. Blank text gives an empty list, which is a
  // success and not a syntax error.
  std::vector<Command> commands;
  std::size_t p = 0;
  for (;;) {
    SkipBlanks(text, p);
    if (p == text.size()) return commands;
    if (text[p] != '[') return std::nullopt;
    ++p;
    SkipBlanks(text, p);
    Command c;
    while (p < text.size() && std::isalpha(static_cast<unsigned char>(text[p])))
      c.name += text[p++];
    if (c.name.empty()) return std::nullopt;
    SkipBlanks(text, p);
    if (p < text.size() && text[p] == '(') {
      ++p;
      std::string raw;
      bool quoted = false;
      for (;; ++p) {
        if (p == text.size()) return std::nullopt;
        const char ch = text[p];
        // Inside quotes a comma or parenthesis is ordinary text. The quote itself stays in raw, so
        // that the code below can see whether it encloses the whole argument.
        if (ch == '"') quoted = !quoted;
        if (!quoted && (ch == ',' || ch == ')')) {
          std::string arg = Trim(raw);
          // Quotes are removed when the first closing one is the last character. "My App" loses
          // them, but "C:\A B\x.exe" /q keeps its own, as they mark the program path.
          if (arg.size() >= 2 && arg.front() == '"' && arg.find('"', 1) == arg.size() - 1)
            arg = arg.substr(1, arg.size() - 2);
          c.args.push_back(arg);
          raw.clear();
          if (ch == ')') break;
          continue;
        }
        raw += ch;
      }
      ++p;
      // Empty parentheses yield one empty argument, which is dropped so that [Name()] means the
      // same as [Name].
      if (c.args.size() == 1 && c.args[0].empty()) c.args.clear();
      SkipBlanks(text, p);
    }
    if (p == text.size() || text[p] != ']') return std::nullopt;
    ++p;
    commands.push_back(std::move(c));
  }
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

// The low byte of GetVersion is the major version, so Windows NT 3.51 gives 3 and passes.
bool ProgramManagerRuns() { return (GetVersion() & 0xFF) < 4; }

bool ProgramManager::Execute(const std::string& commands) {
  if (!ProgramManagerRuns()) return false;
  // Parsing finishes before the first command runs, so a syntax error near the end changes
  // nothing. A command that fails while running leaves the earlier ones in effect.
  const auto parsed = Parse(commands);
  if (!parsed) return false;
  for (const Command& c : *parsed)
    if (!Run(c.name, c.args)) return false;
  return true;
}

bool ProgramManager::Run(const std::string& name, const std::vector<std::string>& args) {
  const auto is = [&](const char* n) { return EqualNoCase(name, n); };
  // The group is looked up again each time, because it may have gone from the registry since it
  // was selected.
  const auto items_of_selected = [&](std::vector<ProgmanItem>& items) {
    if (!selected_ || !GroupExists(selected_->common, selected_->name)) return false;
    items = ReadItems(selected_->common, selected_->name);
    return true;
  };
  const auto find_item = [](const std::vector<ProgmanItem>& items, const std::string& item) {
    for (std::size_t i = 0; i < items.size(); ++i)
      if (EqualNoCase(items[i].name, item)) return static_cast<int>(i);
    return -1;
  };

  if (is("CreateGroup") || is("ShowGroup") || is("DeleteGroup")) {
    // ShowGroup has its show argument in between, so its common flag comes at index 2 instead of
    // 1. The same index also bounds the number of arguments.
    const std::size_t flag_index = is("ShowGroup") ? 2 : 1;
    if (args.empty() || args.size() > flag_index + 1 || !ValidGroupName(args[0])) return false;
    std::optional<bool> common;
    if (!CommonFlag(args, flag_index, common)) return false;
    int show = 0;
    if (is("ShowGroup") && (args.size() < 2 || !Number(args, 1, 0, show))) return false;
    std::optional<bool> found = FindGroup(args[0], common);
    if (is("DeleteGroup")) {
      if (!found || !DeleteGroup(*found, args[0])) return false;
      // Deleting the selected group clears the selection, so a following AddItem fails until
      // another group is selected. The kind is compared too, as both kinds may hold the same name.
      if (selected_ && selected_->common == *found && EqualNoCase(selected_->name, args[0]))
        selected_.reset();
      return true;
    }
    if (!found) {
      if (is("ShowGroup")) return false;
      // An explicit flag decides the kind of a new group; without one DefaultCommon does.
      found = common.value_or(DefaultCommon());
      if (!CreateGroup(*found, args[0])) return false;
    }
    selected_ = Selected{args[0], *found};
    // A free position belongs to the group it was made in, so selecting a group discards it.
    replace_position_ = -1;
    return true;
  }

  if (is("AddItem")) {
    std::vector<ProgmanItem> items;
    if (args.empty() || args.size() > 10 || Trim(args[0]).empty() || !items_of_selected(items))
      return false;
    ProgmanItem item;
    item.command = args[0];
    item.name = args.size() > 1 && !args[1].empty() ? args[1] : DefaultItemName(args[0]);
    item.icon_path = args.size() > 2 ? args[2] : "";
    item.directory = args.size() > 6 ? args[6] : "";
    int x = 0, y = 0, minimize = 0;
    // The coordinates must be numeric but are not stored; Request computes positions from the item
    // order.
    if (!Number(args, 3, 0, item.icon_index) || !Number(args, 4, 0, x) || !Number(args, 5, 0, y) ||
        !Number(args, 7, 0, item.hotkey) || !Number(args, 8, 0, minimize))
      return false;
    item.minimize = minimize != 0;
    for (const std::string* s : {&item.name, &item.command, &item.icon_path, &item.directory})
      if (HasControlChars(*s)) return false;
    if (item.name.empty() || item.name.size() > 255) return false;
    // The position is used up here, so it serves one AddItem. A command refused by the checks
    // above leaves it for the next try.
    int at = replace_position_;
    replace_position_ = -1;
    // An item of the same name is replaced, keeping its place unless ReplaceItem has set one.
    if (const int old = find_item(items, item.name); old >= 0) {
      items.erase(items.begin() + old);
      if (at < 0) at = old;
    }
    // With no position set, or one past the end, the item is appended.
    if (at < 0 || at > static_cast<int>(items.size())) at = static_cast<int>(items.size());
    items.insert(items.begin() + at, item);
    return WriteItems(selected_->common, selected_->name, items);
  }

  if (is("ReplaceItem") || is("DeleteItem")) {
    std::vector<ProgmanItem> items;
    if (args.size() != 1 || !items_of_selected(items)) return false;
    const int index = find_item(items, args[0]);
    if (index < 0) return false;
    items.erase(items.begin() + index);
    if (!WriteItems(selected_->common, selected_->name, items)) return false;
    // The index is that of the removed item. From A, B, C, ReplaceItem(B) keeps 1, and the next
    // AddItem(D) gives A, D, C.
    replace_position_ = is("ReplaceItem") ? index : -1;
    return true;
  }
  return false;
}

std::optional<std::string> ProgramManager::Request(const std::string& item) const {
  if (!ProgramManagerRuns()) return std::nullopt;
  if (EqualNoCase(item, "Groups")) {
    std::string text;
    for (const ProgmanGroup& g : ProgmanGroups()) text += g.name + "\r\n";
    return text;
  }
  if (!ValidGroupName(item)) return std::nullopt;
  const std::optional<bool> common = FindGroup(item, std::nullopt);
  if (!common) return std::nullopt;
  // A group whose key exists but has no order entry is answered as Group0, under the spelling used
  // in the request.
  std::string key = "Group0", stored = item;
  for (const auto& [value, name] : ReadOrder(*common))
    if (EqualNoCase(name, item)) {
      key = value;
      stored = name;
    }
  const std::vector<ProgmanItem> items = ReadItems(*common, item);
  std::string text = Quoted(stored) + "," + key + "," + std::to_string(items.size()) + ",1\r\n";
  for (std::size_t i = 0; i < items.size(); ++i) {
    const ProgmanItem& it = items[i];
    // Six items fill a row, in steps of 72 across and 64 down from 16,16. The item with index 7
    // lands in column 1 of row 1, at 88,80.
    const int x = 16 + static_cast<int>(i % 6) * 72, y = 16 + static_cast<int>(i / 6) * 64;
    text += Quoted(it.name) + "," + Quoted(it.command) + "," + Quoted(it.directory) + "," +
            Quoted(it.icon_path) + "," + std::to_string(x) + "," + std::to_string(y) + "," +
            std::to_string(it.icon_index) + "," + std::to_string(it.hotkey) + "," +
            (it.minimize ? "1" : "0") + "\r\n";
  }
  return text;
}

// The order lists drive the result: entries whose group key cannot be opened are skipped, and a
// group without an entry does not appear.
std::vector<ProgmanGroup> ProgmanGroups() {
  std::vector<ProgmanGroup> groups;
  for (bool common : {false, true})
    for (const auto& entry : ReadOrder(common))
      if (GroupExists(common, entry.second))
        groups.push_back({entry.second, common, ReadItems(common, entry.second)});
  return groups;
}

}  // namespace platform

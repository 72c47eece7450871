/*
 * Talks to Program Manager over DDE to read its groups and to undo changes made to them.
 * RequestProgman fetches a group's description as text; ProgmanGroupItems and
 * ProgmanGroupInfoIsEmpty take such text apart, and ProgmanAddItemCommand turns a parsed item back
 * into the command that adds it. TProgmanUndo opens its conversation on first use, keeps it for
 * later commands and closes it in the destructor. Its two undo methods swallow failures so that
 * the rest of the undo can go on.
 */
#include "install/progman_undo.h"

#include <cstdlib>
#include <exception>

#include "install/dde_client.h"

namespace setup {

namespace {

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// A text as an argument Program Manager reads back unchanged: a text that
// came out of a command holding quotes already parses as itself; one without
// them is quoted, so its commas and parentheses stay inside.
std::string Argument(const std::string& s) {
  return s.find('"') == std::string::npos ? Quoted(s) : s;
}

bool ParseNumber(const std::string& text, std::int32_t& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  out = static_cast<std::int32_t>(v);
  return *end == '\0';
}

// "\"name\",\"command\",\"dir\",\"icon\",x,y,index,hotkey,minimize"
std::optional<TProgmanItemInfo> ParseItemLine(const std::string& line) {
  // The five numbers are split off from the right because the quoted texts may hold commas
  // themselves. A line ending in ,10,20,0,0,1 yields 1 first and 10 last; inserting at the front
  // restores their order.
  std::vector<std::string> numbers;
  std::size_t end = line.size();
  for (int i = 0; i < 5; ++i) {
    const std::size_t comma = line.rfind(',', end - 1);
    if (comma == std::string::npos || end == 0) return std::nullopt;
    numbers.insert(numbers.begin(), line.substr(comma + 1, end - comma - 1));
    end = comma;
  }
  const std::string texts = line.substr(0, end);
  if (texts.size() < 2 || texts.front() != '"' || texts.back() != '"') return std::nullopt;
  std::vector<std::string> fields;
  std::size_t from = 1;
  for (;;) {
    // Only quote, comma, quote separates two fields, so the comma in "Read, Me" stays part of the
    // name.
    const std::size_t sep = texts.find("\",\"", from);
    if (sep == std::string::npos || sep >= texts.size() - 1) break;
    fields.push_back(texts.substr(from, sep - from));
    from = sep + 3;
  }
  // The text "a"," ends in a separator with no closing quote left for the next field: from is 5,
  // past the last position 4, and the line is refused.
  if (from > texts.size() - 1) return std::nullopt;
  fields.push_back(texts.substr(from, texts.size() - 1 - from));
  if (fields.size() != 4) return std::nullopt;
  TProgmanItemInfo item{fields[0], fields[1], fields[2], fields[3]};
  std::int32_t x = 0, y = 0, minimize = 0;
  if (!ParseNumber(numbers[0], x) || !ParseNumber(numbers[1], y) ||
      !ParseNumber(numbers[2], item.icon_index) || !ParseNumber(numbers[3], item.hotkey) ||
      !ParseNumber(numbers[4], minimize))
    return std::nullopt;
  item.minimize = minimize != 0;
  return item;
}

}  // namespace

std::optional<std::vector<TProgmanItemInfo>> ProgmanGroupItems(const std::string& info) {
  std::vector<TProgmanItemInfo> items;
  // The first line describes the group itself and is skipped. One unreadable line fails the whole
  // result, so a caller cannot take a partial list for the full one.
  std::size_t p = info.find("\r\n");
  if (p == std::string::npos) return std::nullopt;
  for (p += 2; p < info.size();) {
    std::size_t eol = info.find("\r\n", p);
    if (eol == std::string::npos) eol = info.size();
    const auto item = ParseItemLine(info.substr(p, eol - p));
    if (!item) return std::nullopt;
    items.push_back(*item);
    p = eol + 2;
  }
  return items;
}

std::optional<std::string> RequestProgman(platform::HCONV conv, const std::string& item) {
  TDDE& dde = DDE();
  platform::HSZ name = dde.CreateStringHandle(item);
  std::optional<std::string> info;
  try {
    platform::HDDEDATA handle = nullptr;
    const platform::BYTE* data = nullptr;
    platform::DWORD size = 0;
    dde.DdeRequestData(conv, name, platform::CF_TEXT, handle, data, size);
    // Copied before ReleaseData, after which the pointer must not be used. The block may be longer
    // than the text, hence the cut at the first NUL.
    info.emplace(reinterpret_cast<const char*>(data), size);
    if (const std::size_t nul = info->find('\0'); nul != std::string::npos) info->resize(nul);
    dde.ReleaseData(handle);
  } catch (const std::exception&) {
    // No answer: the group does not exist (or Program Manager is gone).
  }
  dde.FreeStringHandle(name);
  return info;
}

std::string ProgmanAddItemCommand(const TProgmanItemInfo& item) {
  return "[AddItem(" + Argument(item.command) + "," + Argument(item.name) + "," +
         Argument(item.icon_path) + "," + std::to_string(item.icon_index) + ",,," +
         Argument(item.directory) + "," + std::to_string(item.hotkey) + "," +
         (item.minimize ? "1" : "0") + ")]";
}

// Steps past the quoted name, then past two commas, to the item count: in "Tools",C:\TOOLS.GRP,0,1
// it lands on 0. Text that ends too early counts as not empty.
bool ProgmanGroupInfoIsEmpty(const std::string& info) {
  std::size_t p = 0;
  for (char mark : {'"', '"', ',', ','}) {
    p = info.find(mark, p);
    if (p == std::string::npos) return false;
    ++p;
  }
  return p < info.size() && info[p] == '0';
}

TProgmanUndo::~TProgmanUndo() {
  if (!conv_ && !progman_) return;
  try {
    DDE().Disconnect(conv_);
    DDE().FreeStringHandle(progman_);
  } catch (const std::exception&) {
    // The DDE instance itself could not be made; there is nothing to close.
  }
}

void TProgmanUndo::Connect() {
  if (conv_) return;
  // If Connect below throws, progman_ stays set, so the next attempt reuses the handle and the
  // destructor still frees it.
  if (!progman_) progman_ = DDE().CreateStringHandle("PROGMAN");
  conv_ = DDE().Connect(progman_, progman_);
}

void TProgmanUndo::DeleteGroupOrItem(const std::string& group, const std::string& item) {
  try {
    Connect();
    TDDE& dde = DDE();
    if (!item.empty()) {
      // DeleteItem acts on the active group, so ShowGroup has to come first.
      dde.DdeExecuteCommand(
          conv_, "[ShowGroup(" + Quoted(group) + ",5)][DeleteItem(" + Quoted(item) + ")]", true);
      return;
    }
    const std::optional<std::string> info = RequestProgman(conv_, group);
    // No answer counts as not empty: the group is deleted only when Program Manager reports that
    // it holds no items.
    const bool empty = info && ProgmanGroupInfoIsEmpty(*info);
    if (empty) dde.DdeExecuteCommand(conv_, "[DeleteGroup(" + Quoted(group) + ")]", true);
  } catch (const std::exception&) {
    // Program Manager may be gone or the group changed by hand: the undo goes on.
  }
}

void TProgmanUndo::Execute(const std::string& commands) {
  try {
    Connect();
    DDE().DdeExecuteCommand(conv_, commands, true);
  } catch (const std::exception&) {
    // As above: a group changed by hand does not stop the undo.
  }
}

}  // namespace setup

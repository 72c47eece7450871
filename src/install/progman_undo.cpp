#include "install/progman_undo.h"

#include <exception>

#include "install/dde_client.h"

namespace setup {

namespace {

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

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
  if (!progman_) progman_ = DDE().CreateStringHandle("PROGMAN");
  conv_ = DDE().Connect(progman_, progman_);
}

void TProgmanUndo::DeleteGroupOrItem(const std::string& group, const std::string& item) {
  try {
    Connect();
    TDDE& dde = DDE();
    if (!item.empty()) {
      dde.DdeExecuteCommand(
          conv_, "[ShowGroup(" + Quoted(group) + ",5)][DeleteItem(" + Quoted(item) + ")]", true);
      return;
    }
    platform::HSZ name = dde.CreateStringHandle(group);
    bool empty = false;
    try {
      platform::HDDEDATA handle = nullptr;
      const platform::BYTE* data = nullptr;
      platform::DWORD size = 0;
      dde.DdeRequestData(conv_, name, platform::CF_TEXT, handle, data, size);
      std::string info(reinterpret_cast<const char*>(data), size);
      if (const std::size_t nul = info.find('\0'); nul != std::string::npos) info.resize(nul);
      empty = ProgmanGroupInfoIsEmpty(info);
      dde.ReleaseData(handle);
    } catch (...) {
      dde.FreeStringHandle(name);
      throw;
    }
    dde.FreeStringHandle(name);
    if (empty) dde.DdeExecuteCommand(conv_, "[DeleteGroup(" + Quoted(group) + ")]", true);
  } catch (const std::exception&) {
    // Program Manager may be gone or the group changed by hand: the undo goes on.
  }
}

}  // namespace setup

// TDDE: the DDE client through which the icons step and the undo talk to
// Program Manager (service and topic "PROGMAN").
//
// Every failure raises setup::Exception with the user's text from the
// messages file: msgErrorFunctionFailed naming the DDE call and its error
// code, msgErrorDDECommandFailed / msgErrorDDEExecute for a command,
// msgErrorDDERequest for a request.
#pragma once

#include <string>

#include "platform/dde.h"

namespace setup {

class TDDE {
 public:
  // Initialises DDE as a client only.
  TDDE();
  ~TDDE();
  TDDE(const TDDE&) = delete;
  TDDE& operator=(const TDDE&) = delete;

  // The DDE instance identifier; 0 when not initialised.
  platform::DWORD Inst() const { return inst_; }

  platform::HSZ CreateStringHandle(const std::string& text);
  // Frees `hsz` when it is not null and sets it to null.
  void FreeStringHandle(platform::HSZ& hsz);
  platform::HCONV Connect(platform::HSZ service, platform::HSZ topic);
  // Ends `conv` when it is not null and sets it to null.
  void Disconnect(platform::HCONV& conv);

  // Sends `command` (with its NUL) as an execute transaction. True when it was
  // carried out; false when Program Manager did not process it and
  // `IgnoreNotProcessed` says that is acceptable.
  bool DdeExecuteCommand(platform::HCONV conv, const std::string& command, bool IgnoreNotProcessed);

  // Requests `item` in `format`; the caller releases `handle` with
  // ReleaseData. `data` and `size` stay valid until then.
  void DdeRequestData(platform::HCONV conv, platform::HSZ item, platform::UINT format,
                      platform::HDDEDATA& handle, const platform::BYTE*& data,
                      platform::DWORD& size);
  // Ends access to the data and frees it; sets `handle` to null.
  void ReleaseData(platform::HDDEDATA& handle);

 private:
  [[noreturn]] void RaiseFunctionFailed(const char* function);
  platform::DWORD inst_ = 0;
};

// The program's one TDDE, created on first use and destroyed at program end.
TDDE& DDE();

}  // namespace setup

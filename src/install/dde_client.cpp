/*
 * Wraps one client-only DDEML instance and turns its failures into exceptions. A caller makes
 * string handles for a service and a topic, connects with them, sends commands or requests over
 * the conversation, and then releases data, conversation and strings through the matching methods.
 * The instance identifier is shared by these steps, and errors are read back from it, so a failing
 * call must be reported before another DDE call is made.
 */
#include "install/dde_client.h"

#include <memory>

#include "startup/exceptions.h"
#include "startup/messages.h"

namespace setup {

namespace {

// Milliseconds, so 7.5 seconds. A transaction blocks its caller until the reply arrives or this
// time is over.
constexpr platform::DWORD kTimeout = 7500;

// DdeInitialize demands a callback even from a client. Results here come back from the blocking
// calls themselves, so null is the reply to whatever arrives.
platform::HDDEDATA IgnoreTransactions(platform::UINT, platform::UINT, platform::HCONV,
                                      platform::HSZ, platform::HSZ, platform::HDDEDATA,
                                      std::uintptr_t, std::uintptr_t) {
  return nullptr;
}

}  // namespace

TDDE::TDDE() {
  const platform::UINT error =
      platform::DdeInitializeA(&inst_, IgnoreTransactions, platform::APPCMD_CLIENTONLY, 0);
  if (error != platform::DMLERR_NO_ERROR) {
    inst_ = 0;
    // Without an instance DdeGetLastError has nothing to ask, so the returned code goes into the
    // text directly.
    throw Exception(
        FmtSetupMessage(msgErrorFunctionFailed, {"DdeInitialize", std::to_string(error)}));
  }
}

TDDE::~TDDE() {
  if (inst_ != 0) platform::DdeUninitialize(inst_);
}

void TDDE::RaiseFunctionFailed(const char* function) {
  throw Exception(FmtSetupMessage(msgErrorFunctionFailed,
                                  {function, std::to_string(platform::DdeGetLastError(inst_))}));
}

platform::HSZ TDDE::CreateStringHandle(const std::string& text) {
  platform::HSZ hsz = platform::DdeCreateStringHandleA(inst_, text.c_str(), platform::CP_WINANSI);
  if (!hsz) RaiseFunctionFailed("DdeCreateStringHandle");
  return hsz;
}

void TDDE::FreeStringHandle(platform::HSZ& hsz) {
  if (hsz) platform::DdeFreeStringHandle(inst_, hsz);
  hsz = nullptr;
}

platform::HCONV TDDE::Connect(platform::HSZ service, platform::HSZ topic) {
  platform::HCONV conv = platform::DdeConnect(inst_, service, topic, nullptr);
  if (!conv) RaiseFunctionFailed("DdeConnect");
  return conv;
}

void TDDE::Disconnect(platform::HCONV& conv) {
  if (conv) platform::DdeDisconnect(conv);
  conv = nullptr;
}

bool TDDE::DdeExecuteCommand(platform::HCONV conv, const std::string& command,
                             bool IgnoreNotProcessed) {
  // The count includes the closing NUL: a command of 10 characters is sent as 11 bytes. An execute
  // transaction has no item and no format, hence null and 0.
  platform::DdeClientTransaction(reinterpret_cast<const platform::BYTE*>(command.c_str()),
                                 static_cast<platform::DWORD>(command.size() + 1), conv, nullptr, 0,
                                 platform::XTYP_EXECUTE, kTimeout, nullptr);
  const platform::UINT error = platform::DdeGetLastError(inst_);
  if (error == platform::DMLERR_NO_ERROR) return true;
  if (error == platform::DMLERR_NOTPROCESSED) {
    if (IgnoreNotProcessed) return false;
    throw Exception(SetupMessages[msgErrorDDECommandFailed]);
  }
  throw Exception(FmtSetupMessage1(msgErrorDDEExecute, std::to_string(error)));
}

void TDDE::DdeRequestData(platform::HCONV conv, platform::HSZ item, platform::UINT format,
                          platform::HDDEDATA& handle, const platform::BYTE*& data,
                          platform::DWORD& size) {
  handle = platform::DdeClientTransaction(nullptr, 0, conv, item, format, platform::XTYP_REQUEST,
                                          kTimeout, nullptr);
  if (!handle)
    throw Exception(
        FmtSetupMessage1(msgErrorDDERequest, std::to_string(platform::DdeGetLastError(inst_))));
  size = 0;
  data = platform::DdeAccessData(handle, &size);
  // The caller gets an exception and no data, so the handle is freed here and nothing is left for
  // ReleaseData.
  if (!data) {
    platform::DdeFreeDataHandle(handle);
    handle = nullptr;
    RaiseFunctionFailed("DdeAccessData");
  }
}

void TDDE::ReleaseData(platform::HDDEDATA& handle) {
  if (handle) {
    platform::DdeUnaccessData(handle);
    platform::DdeFreeDataHandle(handle);
  }
  handle = nullptr;
}

// If the constructor throws, `instance` stays empty and the next call tries again.
TDDE& DDE() {
  static std::unique_ptr<TDDE> instance;
  if (!instance) instance = std::make_unique<TDDE>();
  return *instance;
}

}  // namespace setup

/*
 * Drives the DDE client that DDE() returns against a temporary machine, with Program Manager as
 * the server. The fixture sets short message formats, and ErrorOf turns a raised Exception into
 * its text, so failures are compared word for word. The calls follow the order a conversation
 * needs: string handles, connection, commands or requests, then release.
 */
#include "install/dde_client.h"

#include <gtest/gtest.h>

#include "startup/exceptions.h"
#include "startup/messages.h"
#include "temp_machine.h"

namespace {

using namespace setup;

class DdeClient : public ::testing::Test {
 protected:
  DdeClient() {
    SetupMessages[msgErrorFunctionFailed] = "%1 failed; code %2";
    SetupMessages[msgErrorDDECommandFailed] = "The DDE command failed.";
    SetupMessages[msgErrorDDERequest] = "DDE request failed; code %1";
  }
  // The messages are shared by the whole program, so they are emptied for the tests that follow.
  ~DdeClient() override { SetupMessages = {}; }

  static platform::MachineOptions Nt351() {
    platform::MachineOptions o;
    o.windows = "nt351";
    return o;
  }
};

// The error text a call raises, or "" when it raised nothing.
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const Exception& e) {
    return e.what();
  }
  return "";
}

TEST_F(DdeClient, ExecutesAndRequestsOnTheOldShell) {
  kovo_test::TempMachine machine(Nt351());
  TDDE& dde = DDE();
  EXPECT_NE(dde.Inst(), 0u);
  platform::HSZ progman = dde.CreateStringHandle("PROGMAN");
  platform::HCONV conv = dde.Connect(progman, progman);
  EXPECT_TRUE(dde.DdeExecuteCommand(conv, "[CreateGroup(\"Tools\",0)]", false));
  // The last argument decides how a failure is told: true gives a false result, false raises the
  // error.
  EXPECT_FALSE(dde.DdeExecuteCommand(conv, "[ReplaceItem(\"None\")]", true));
  EXPECT_EQ(ErrorOf([&] { dde.DdeExecuteCommand(conv, "[ReplaceItem(\"None\")]", false); }),
            "The DDE command failed.");

  platform::HSZ item = dde.CreateStringHandle("Tools");
  platform::HDDEDATA handle = nullptr;
  const platform::BYTE* data = nullptr;
  platform::DWORD size = 0;
  dde.DdeRequestData(conv, item, platform::CF_TEXT, handle, data, size);
  // The data is read before ReleaseData, which gives up the handle it belongs to and sets it to
  // null.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data)), "\"Tools\",Group2,0,1\r\n");
  dde.ReleaseData(handle);
  EXPECT_EQ(handle, nullptr);
  dde.FreeStringHandle(item);

  item = dde.CreateStringHandle("Nowhere");
  EXPECT_EQ(ErrorOf([&] { dde.DdeRequestData(conv, item, platform::CF_TEXT, handle, data, size); }),
            "DDE request failed; code 16393");
  dde.FreeStringHandle(item);
  dde.Disconnect(conv);
  dde.FreeStringHandle(progman);
  EXPECT_EQ(conv, nullptr);
  EXPECT_EQ(progman, nullptr);
}

TEST_F(DdeClient, ConnectFailsWithoutProgramManager) {
  kovo_test::TempMachine machine;  // nt4
  platform::HSZ progman = DDE().CreateStringHandle("PROGMAN");
  EXPECT_EQ(ErrorOf([&] { DDE().Connect(progman, progman); }), "DdeConnect failed; code 16394");
  // A DDE string handle takes at most 255 characters.
  EXPECT_EQ(ErrorOf([&] { DDE().CreateStringHandle(std::string(300, 'x')); }),
            "DdeCreateStringHandle failed; code 16390");
  DDE().FreeStringHandle(progman);
}

}  // namespace

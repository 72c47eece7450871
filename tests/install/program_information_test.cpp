// The program-information file the shell makes for an MS-DOS target is one
// that ModifyPifFile can edit.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/com.h"
#include "platform/paths.h"
#include "platform/shell_link.h"
#include "startup/install_support.h"
#include "temp_machine.h"

namespace {

using namespace platform;

std::string Read(const std::string& windows_path) {
  std::ifstream in(*HostPath(windows_path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Saving a link to a .bat file as Go.lnk is expected to leave a Go.pif, which ModifyPifFile then
// edits in place, without changing its size.
TEST(ProgramInformationFile, ModifyPifFileSwitchesCloseOnExit) {
  kovo_test::TempMachine machine;
  std::ofstream(*HostPath("C:\\go.bat")) << "@echo off\r\n";
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  IShellLinkA* link = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                             reinterpret_cast<void**>(&link)),
            S_OK);
  link->SetPath("C:\\go.bat");
  IPersistFile* file = nullptr;
  ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
  EXPECT_EQ(file->Save(AnsiToWide("C:\\Go.lnk").c_str(), 1), S_OK);
  file->Release();
  link->Release();
  // Comes after both Release calls, since interfaces must be let go before COM is shut down.
  CoUninitialize();

  const std::string before = Read("C:\\Go.pif");
  EXPECT_TRUE(setup::ModifyPifFile("C:\\Go.pif", false));
  const std::string after = Read("C:\\Go.pif");
  ASSERT_EQ(after.size(), before.size());
  std::string expected = before;
  // The one difference expected is bit 0x10 of the byte at offset 0x63: a byte 0x11 would become
  // 0x01. Switching back on must restore the original, so the bit has to be set at first.
  expected[0x63] = static_cast<char>(before[0x63] & ~0x10);
  EXPECT_EQ(after, expected);
  EXPECT_TRUE(setup::ModifyPifFile("C:\\Go.pif", true));
  EXPECT_EQ(Read("C:\\Go.pif"), before);
}

}  // namespace

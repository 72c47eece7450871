/*
 * Creates shortcuts through the COM shell link object and checks the files that result. SaveLink
 * fills an IShellLinkA from a Link and saves it through IPersistFile; the tests then read the file
 * back with the external lnkinfo tool or at fixed byte offsets. Targets that are MS-DOS programs
 * give a .pif file instead of a .lnk. COM has to be initialized before SaveLink runs, which the
 * fixture does around each test.
 */
#include "platform/shell_link.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "platform/paths.h"
#include "temp_machine.h"

namespace {

using namespace platform;

// Writes a host file at a Windows path of the current machine.
void WriteMachineFile(const std::string& windows_path, const std::string& bytes) {
  const auto host = HostPath(windows_path);
  // A failed ASSERT leaves this helper only; the calling test goes on.
  ASSERT_TRUE(host);
  std::filesystem::create_directories(host->parent_path());
  std::ofstream(*host, std::ios::binary) << bytes;
}

// The path must map to a host path. A file that does not exist reads as an empty string.
std::string ReadMachineFile(const std::string& windows_path) {
  const auto host = HostPath(windows_path);
  std::ifstream in(*host, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool MachineFileExists(const std::string& windows_path) {
  return GetFileAttributesA(windows_path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// lnkinfo's report of a link file of the machine.
std::string LnkInfo(const std::string& windows_path) {
  // The quotes keep paths with spaces in one piece, and 2>&1 puts lnkinfo's error messages into
  // the report, where a failing test prints them.
  const std::string command = "lnkinfo '" + HostPath(windows_path)->string() + "' 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  std::array<char, 4096> buf;
  while (std::size_t n = fread(buf.data(), 1, buf.size(), pipe.get())) out.append(buf.data(), n);
  return out;
}

// LnkinfoReadsEveryField fills this by position, so the order of the members matters.
struct Link {
  std::string target, arguments, working_dir, icon, description;
  int icon_index = 0, show_cmd = SW_SHOWNORMAL;
};

Link To(const std::string& target, const std::string& arguments = "",
        const std::string& working_dir = "") {
  Link l;
  l.target = target;
  l.arguments = arguments;
  l.working_dir = working_dir;
  return l;
}

// Makes and saves a link the way the installer does; the Save result.
HRESULT SaveLink(const Link& l, const std::string& filename) {
  IShellLinkA* link = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link));
  if (FAILED(hr)) return hr;
  link->SetPath(l.target.c_str());
  // Set even when empty, unlike the optional fields below; an empty string must still leave no
  // command line in the file.
  link->SetArguments(l.arguments.c_str());
  if (!l.working_dir.empty()) link->SetWorkingDirectory(l.working_dir.c_str());
  if (!l.icon.empty()) link->SetIconLocation(l.icon.c_str(), l.icon_index);
  link->SetShowCmd(l.show_cmd);
  if (!l.description.empty()) link->SetDescription(l.description.c_str());
  IPersistFile* file = nullptr;
  // IPersistFile is a second interface of the same object and holds its own reference, so it is
  // released separately from link.
  hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (SUCCEEDED(hr)) {
    hr = file->Save(AnsiToWide(filename).c_str(), 1);
    file->Release();
  }
  link->Release();
  return hr;
}

class ShellLinkTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CoInitialize(nullptr), S_OK); }
  void TearDown() override { CoUninitialize(); }
  kovo_test::TempMachine machine_;
};

// Reads four bytes as a little-endian number, highest byte first: 4C 00 00 00 gives 0x4C. The cast
// stops bytes from 0x80 up being sign-extended. The caller makes sure that pos + 3 lies inside the
// string.
std::uint32_t U32At(const std::string& bytes, std::size_t pos) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[pos + i]);
  return v;
}

TEST_F(ShellLinkTest, LnkinfoReadsEveryField) {
  WriteMachineFile("C:\\Program Files\\My App\\app.exe", std::string(1234, 'x'));
  // The description holds \xE9 in the ANSI code page; lnkinfo prints it as UTF-8, hence \xC3\xA9
  // in the expected text.
  Link l{"C:\\Program Files\\My App\\app.exe",
         "/quiet \"a b\"",
         "C:\\Program Files\\My App",
         "C:\\Program Files\\My App\\app.ico",
         "Starts My App \xE9t\xE9",
         2,
         SW_SHOWMINNOACTIVE};
  // The link lies five folders below the root (WINNT, Profiles, User, Start Menu, Programs), so
  // the expected relative path climbs with five "..\" steps.
  const std::string name = "C:\\WINNT\\Profiles\\User\\Start Menu\\Programs\\My App.lnk";
  ASSERT_EQ(SaveLink(l, name), S_OK);
  const std::string info = LnkInfo(name);
  for (const char* expected :
       {"Local path\t\t\t: C:\\Program Files\\My App\\app.exe",
        "Command line arguments\t\t: /quiet \"a b\"",
        "Working directory\t\t: C:\\Program Files\\My App",
        "Icon location\t\t\t: C:\\Program Files\\My App\\app.ico", "Icon index\t\t\t: 2",
        "File size\t\t\t: 1234 bytes", "Description\t\t\t: Starts My App \xC3\xA9t\xC3\xA9",
        "Relative path\t\t\t: ..\\..\\..\\..\\..\\Program Files\\My App\\app.exe",
        "Drive type\t\t\t: Fixed (3)", "Name\t\t\t: My App\n", "Name\t\t\t: app.exe",
        "Number of items\t\t: 5"})
    EXPECT_NE(info.find(expected), std::string::npos) << expected << "\n" << info;
  // lnkinfo 20181227 prints the file size as "Show Window value", so the
  // show command is read from the header itself.
  const std::string bytes = ReadMachineFile(name);
  // Checked first because U32At does not test its position. 0x4C is the size of the link header,
  // which the header also stores in its first field.
  ASSERT_GE(bytes.size(), 0x4Cu);
  EXPECT_EQ(U32At(bytes, 0), 0x4Cu);
  EXPECT_EQ(U32At(bytes, 0x3C), static_cast<std::uint32_t>(SW_SHOWMINNOACTIVE));
}

TEST_F(ShellLinkTest, EmptyFieldsAreLeftOutAndTargetNeedNotExist) {
  const std::string name = "C:\\WINNT\\Profiles\\User\\Desktop\\Later.lnk";
  ASSERT_EQ(SaveLink(To("C:\\Later\\later.exe"), name), S_OK);
  const std::string info = LnkInfo(name);
  EXPECT_NE(info.find("Local path\t\t\t: C:\\Later\\later.exe"), std::string::npos) << info;
  for (const char* absent : {"Contains a description", "Contains a working directory",
                             "Contains a command line", "Contains an icon location"})
    EXPECT_EQ(info.find(absent), std::string::npos) << absent << "\n" << info;
  // Link's default show command, SW_SHOWNORMAL, is 1.
  EXPECT_EQ(U32At(ReadMachineFile(name), 0x3C), 1u);
}

// An MZ header whose e_lfanew points at `signature` (empty: no new header).
std::string MzFile(const std::string& signature) {
  std::string bytes(0x80, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  if (!signature.empty()) {
    // 0x40 as the relocation table offset is the usual sign of a newer header, whose position is
    // then read from e_lfanew at 0x3C. Without a signature both fields stay zero, as in a plain
    // DOS program.
    bytes[0x18] = 0x40;
    bytes[0x3C] = 0x40;
    bytes.replace(0x40, signature.size(), signature);
  }
  return bytes;
}

TEST_F(ShellLinkTest, MsDosTargetsGetAProgramInformationFile) {
  // The PE signature is given with its length because a plain literal would end at its first NUL.
  // The ELF literal is split since E is a hex digit and would be taken into the \x7F escape.
  struct Case {
    const char* target;
    std::string content;
    bool dos;
  } cases[] = {
      {"C:\\Dos\\run.bat", "@echo off\r\n", true},
      {"C:\\Dos\\edit.com", "\xB4\x09", true},
      {"C:\\Dos\\old.exe", MzFile(""), true},
      {"C:\\Dos\\win16.exe", MzFile("NE"), false},
      {"C:\\Dos\\win32.exe", MzFile(std::string("PE\0\0", 4)), false},
      {"C:\\Dos\\host.exe",
       "\x7F"
       "ELF",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    WriteMachineFile(c.target, c.content);
    EXPECT_EQ(IsMsDosProgram(c.target), c.dos);
    // Takes the bare name after the seven characters of C:\Dos\: in C:\Dos\run.bat the dot is at
    // 10, so 10 - 7 = 3 characters give run.
    const std::string base = "C:\\WINNT\\Profiles\\User\\Desktop\\" +
                             std::string(c.target).substr(7, std::string(c.target).rfind('.') - 7);
    // The requested name ends in .lnk for each target; for a DOS program the .pif has to appear in
    // its place, not beside it.
    ASSERT_EQ(SaveLink(To(c.target, "/x", "C:\\Dos"), base + ".lnk"), S_OK);
    EXPECT_EQ(MachineFileExists(base + ".lnk"), !c.dos);
    EXPECT_EQ(MachineFileExists(base + ".pif"), c.dos);
    if (!c.dos) continue;
    const std::string pif = ReadMachineFile(base + ".pif");
    // 369 is 0x171, where the last block checked below begins, so the earlier offsets lie inside
    // the string.
    ASSERT_GE(pif.size(), 369u);
    EXPECT_EQ(pif[0x63] & 0x10, 0x10) << "close on exit";
    EXPECT_EQ(std::string(pif.c_str() + 0x24), c.target);
    EXPECT_EQ(std::string(pif.c_str() + 0x65), "C:\\Dos");
    EXPECT_EQ(std::string(pif.c_str() + 0xA5), "/x");
    EXPECT_EQ(pif.substr(0x171, 15), "MICROSOFT PIFEX");
  }
}

TEST_F(ShellLinkTest, FailuresComeBackAsHresults) {
  EXPECT_EQ(SaveLink(To("C:\\a.exe"), "C:\\No Such Folder\\a.lnk"),
            HResultFromWin32(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(MachineFileExists("C:\\No Such Folder\\a.lnk"));
  void* p = nullptr;
  // An interface id is passed where a class id belongs, so no class is found and p has to stay
  // null.
  EXPECT_EQ(CoCreateInstance(IID_IPersistFile, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &p),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(p, nullptr);
  // Undoes the fixture's CoInitialize so that SaveLink fails at object creation. COM is
  // initialized again at the end to balance the CoUninitialize in TearDown.
  CoUninitialize();
  EXPECT_EQ(SaveLink(To("C:\\a.exe"), "C:\\a.lnk"), CO_E_NOTINITIALIZED);
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
}

}  // namespace

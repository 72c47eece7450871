// Program Manager over DDE on an NT 3.51 machine: the command language, the
// requests, where the groups are kept, and the DDE calls' errors.
#include "platform/progman.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/dde.h"
#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "platform/snapshot.h"
#include "platform/system_info.h"
#include "temp_machine.h"

namespace {

using namespace platform;

// A client has to pass a callback even if it ignores what arrives: DdeInitializeA refuses a null
// one with DMLERR_INVALIDPARAMETER, as CallsCheckTheirHandles checks.
HDDEDATA IgnoreAll(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, std::uintptr_t, std::uintptr_t) {
  return nullptr;
}

// The admin flag decides what a CreateGroup without a kind makes: a common group for an
// administrator, a personal one for a plain user.
platform::MachineOptions Nt351(bool admin = true) {
  platform::MachineOptions o;
  o.windows = "nt351";
  o.admin = admin;
  return o;
}

// A client conversation with "PROGMAN", as the installer opens it.
class Client {
 public:
  // One string handle serves as both service and topic. conv_ stays null where nobody answers, and
  // that is no failure here, because one test expects it; connecting is left for the test to check
  // through connected().
  Client() {
    EXPECT_EQ(DdeInitializeA(&inst_, IgnoreAll, APPCMD_CLIENTONLY, 0), DMLERR_NO_ERROR);
    hsz_ = DdeCreateStringHandleA(inst_, "PROGMAN", CP_WINANSI);
    conv_ = DdeConnect(inst_, hsz_, hsz_, nullptr);
  }
  // The conversation and the string belong to the DDE instance, so they are given back before it
  // ends. Declare a Client after its TempMachine, so that it is destroyed while the machine still
  // exists.
  ~Client() {
    if (conv_) DdeDisconnect(conv_);
    DdeFreeStringHandle(inst_, hsz_);
    DdeUninitialize(inst_);
  }
  bool connected() const { return conv_ != nullptr; }
  // Reading the error clears it, so a failure can be read once; a second call returns
  // DMLERR_NO_ERROR.
  UINT LastError() { return DdeGetLastError(inst_); }
  // The DDE error of one execute (0 = carried out).
  UINT Execute(const std::string& command) {
    // The size counts the closing NUL. The transaction's own result is dropped because the error
    // read afterwards says more. The timeout of 7500 is in milliseconds.
    DdeClientTransaction(reinterpret_cast<const BYTE*>(command.c_str()),
                         static_cast<DWORD>(command.size() + 1), conv_, nullptr, 0, XTYP_EXECUTE,
                         7500, nullptr);
    return LastError();
  }
  // The CF_TEXT answer, or "<error N>".
  std::string Request(const std::string& item, UINT format = CF_TEXT) {
    HSZ hsz = DdeCreateStringHandleA(inst_, item.c_str(), CP_WINANSI);
    HDDEDATA data =
        DdeClientTransaction(nullptr, 0, conv_, hsz, format, XTYP_REQUEST, 7500, nullptr);
    DdeFreeStringHandle(inst_, hsz);
    // The error read here must still be the transaction's, so freeing the item's string in between
    // may not overwrite it.
    if (!data) return "<error " + std::to_string(LastError()) + ">";
    DWORD size = 0;
    const BYTE* p = DdeAccessData(data, &size);
    std::string text(reinterpret_cast<const char*>(p), size);
    DdeUnaccessData(data);
    DdeFreeDataHandle(data);
    // The size of an answer includes its NUL, which is checked and cut off so that tests can
    // compare plain text.
    EXPECT_EQ(text.back(), '\0');
    text.pop_back();
    return text;
  }

 private:
  DWORD inst_ = 0;
  HSZ hsz_ = nullptr;
  HCONV conv_ = nullptr;
};

// One line per group and item, as "kind:group" and "  name|command|dir|icon,index|min".
std::string Listing() {
  // Empty fields keep their separators: an item ending in "||,0|" has no directory, no icon file,
  // icon index 0 and no minimize flag. A group without items gives just its heading.
  std::string out;
  for (const ProgmanGroup& g : ProgmanGroups()) {
    out += (g.common ? "common:" : "personal:") + g.name + "\n";
    for (const ProgmanItem& i : g.items)
      out += "  " + i.name + "|" + i.command + "|" + i.directory + "|" + i.icon_path + "," +
             std::to_string(i.icon_index) + "|" + (i.minimize ? "min" : "") + "\n";
  }
  return out;
}

// The groups of an untouched NT 3.51 machine. Tests compare whole listings with this text, so
// order counts: a common group made later is expected after these.
const char kStandardGroups[] =
    "personal:Startup\n"
    "common:Main\n"
    "  File Manager|C:\\WINNT35\\system32\\winfile.exe||,0|\n"
    "  Control Panel|C:\\WINNT35\\system32\\control.exe||,0|\n"
    "  Print Manager|C:\\WINNT35\\system32\\printman.exe||,0|\n"
    "  Command Prompt|C:\\WINNT35\\system32\\cmd.exe||,0|\n"
    "common:Accessories\n"
    "  Notepad|C:\\WINNT35\\system32\\notepad.exe||,0|\n"
    "  Clock|C:\\WINNT35\\system32\\clock.exe||,0|\n";

TEST(Nt351Machine, IsAnOldShellNtWithProgramManager) {
  kovo_test::TempMachine machine(Nt351());
  // The low byte holds the major version and the next byte the minor one: 3 and 51 (0x33) give
  // 0x3303.
  EXPECT_EQ(GetVersion() & 0xFFFF, 0x3303u);  // 3.51
  OSVERSIONINFOA info;
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
  char path[MAX_PATH];
  EXPECT_NE(SHGetFolderPathA(nullptr, CSIDL_PROGRAMS, nullptr, 0, path), S_OK);
  EXPECT_NE(SHGetFolderPathA(nullptr, CSIDL_COMMON_PROGRAMS, nullptr, 0, path), S_OK);
  EXPECT_TRUE(ProgramManagerRuns());
  EXPECT_EQ(Listing(), kStandardGroups);
}

TEST(ProgramManagerDde, NewShellMachinesHaveNoProgramManager) {
  // With default options the connection fails inside Client's constructor. connected() makes no
  // DDE call, so that failure is still there for LastError() to read.
  kovo_test::TempMachine machine;  // nt4
  Client client;
  EXPECT_FALSE(client.connected());
  EXPECT_EQ(client.LastError(), DMLERR_NO_CONV_ESTABLISHED);
}

TEST(ProgramManagerDde, InstallerCommandsBuildTheGroup) {
  kovo_test::TempMachine machine(Nt351());
  Client pm;
  ASSERT_TRUE(pm.connected());
  EXPECT_EQ(pm.Execute("[CreateGroup(\"My App\")]"), 0u);
  EXPECT_EQ(pm.Execute("[ShowGroup(\"My App\",5)]"), 0u);
  EXPECT_EQ(pm.Execute("[ReplaceItem(\"My App\")]"), DMLERR_NOTPROCESSED);  // not there yet
  // The texts the icon step builds: a quoted path with parameters, an icon,
  // a working directory and "minimized".
  EXPECT_EQ(pm.Execute("[CreateGroup(\"My App\")][AddItem(\"C:\\Program Files\\My App\\app.exe\" "
                       "/q,\"My App\",\"C:\\Program Files\\My App\\app.ico\",2,,,\"C:\\Program "
                       "Files\\My App\",,1)]"),
            0u);
  // The comma and parentheses inside the quoted name must not end the argument or the command, and
  // the empty arguments at the end are accepted.
  EXPECT_EQ(pm.Execute("[CreateGroup(\"My App\")][AddItem(C:\\Tools\\readme.exe,\"Read, me "
                       "(first)\",,,,,)]"),
            0u);
  // Without a name argument the item is named after its program, without directory and extension:
  // "help".
  EXPECT_EQ(pm.Execute("[CreateGroup(\"My App\")][AddItem(C:\\Tools\\help.exe)]"), 0u);
  EXPECT_NE(Listing().find("  My App|\"C:\\Program Files\\My App\\app.exe\" /q|C:\\Program "
                           "Files\\My App|C:\\Program Files\\My App\\app.ico,2|min\n"),
            std::string::npos)
      << Listing();
  // ReplaceItem keeps the item's place for the AddItem that follows.
  EXPECT_EQ(pm.Execute("[ReplaceItem(\"My App\")]"), 0u);
  // This command names no group, so the selection has to last from one execute to the next. The
  // new item takes nothing over from the old one: icon, directory and minimize flag are gone from
  // the listing below.
  EXPECT_EQ(pm.Execute("[AddItem(C:\\New\\app.exe,\"My App\")]"), 0u);
  const std::string group =
      "common:My App\n"
      "  My App|C:\\New\\app.exe||,0|\n"
      "  Read, me (first)|C:\\Tools\\readme.exe||,0|\n"
      "  help|C:\\Tools\\help.exe||,0|\n";
  EXPECT_EQ(Listing(), std::string(kStandardGroups) + group);

  EXPECT_EQ(pm.Request("GROUPS"), "Startup\r\nMain\r\nAccessories\r\nMy App\r\n");
  // The group is asked for in lower case and answered in its stored spelling. Its first line
  // carries the item count, three at this point.
  const std::string answer = pm.Request("my app");
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "\"My App\",Group3,3,1");
  EXPECT_NE(answer.find("\"help\",\"C:\\Tools\\help.exe\",\"\",\"\","), std::string::npos);

  EXPECT_EQ(pm.Execute("[ShowGroup(\"My App\",5)][DeleteItem(\"help\")]"), 0u);
  // The ShowGroup before it succeeds, but the sequence still reports the failure of DeleteItem,
  // whose item is already gone.
  EXPECT_EQ(pm.Execute("[ShowGroup(\"My App\",5)][DeleteItem(\"help\")]"), DMLERR_NOTPROCESSED);
  EXPECT_EQ(pm.Execute("[DeleteGroup(\"My App\")]"), 0u);
  EXPECT_EQ(Listing(), kStandardGroups);
  EXPECT_EQ(pm.Request("My App"), "<error " + std::to_string(DMLERR_NOTPROCESSED) + ">");
}

TEST(ProgramManagerDde, PersonalAndCommonGroups) {
  struct Case {
    bool admin;
    const char* command;
    UINT error;
    const char* kind;  // where the group ends up, "" for nowhere
  } cases[] = {
      {true, "[CreateGroup(G)]", 0, "common"},
      {true, "[CreateGroup(G,0)]", 0, "personal"},
      {false, "[CreateGroup(G)]", 0, "personal"},
      {false, "[CreateGroup(G,0)]", 0, "personal"},
      {false, "[CreateGroup(G,1)]", DMLERR_NOTPROCESSED, ""},
      {true, "[CreateGroup(G,2)]", DMLERR_NOTPROCESSED, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command + std::string(c.admin ? " as administrator" : " as user"));
    kovo_test::TempMachine machine(Nt351(c.admin));
    // Taken before the group is made, so that the comparison at the end shows whether creating and
    // deleting it leaves traces in the machine.
    const Snapshot before = TakeSnapshot();
    Client pm;
    EXPECT_EQ(pm.Execute(c.command), c.error);
    const std::string listing = Listing();
    if (*c.kind)
      EXPECT_NE(listing.find(std::string(c.kind) + ":G\n"), std::string::npos) << listing;
    else
      EXPECT_EQ(listing, kStandardGroups);
    // The personal forms of the commands find the personal group.
    if (std::string(c.kind) == "personal") {
      // AddItem has no kind of its own; it goes to the group that ShowGroup selected. Asking for
      // the common G afterwards must fail, since just the personal one exists.
      EXPECT_EQ(pm.Execute("[ShowGroup(G,5,0)][AddItem(C:\\x.exe)]"), 0u);
      EXPECT_EQ(pm.Execute("[ShowGroup(G,5,1)]"), DMLERR_NOTPROCESSED);
    }
    // Without a kind DeleteGroup has to find the group wherever it lies, including an
    // administrator's personal group.
    EXPECT_EQ(pm.Execute("[DeleteGroup(G)]"), *c.kind ? 0u : DMLERR_NOTPROCESSED);
    EXPECT_EQ(DiffSnapshots(before, TakeSnapshot()), std::vector<std::string>{});
  }
}

TEST(ProgramManagerDde, GroupsShowInTheMachineDiff) {
  kovo_test::TempMachine machine(Nt351());
  const Snapshot before = TakeSnapshot();
  Client pm;
  ASSERT_EQ(pm.Execute("[CreateGroup(\"My App\",0)][AddItem(C:\\a.exe,A)]"), 0u);
  std::string diff;
  for (const std::string& line : DiffSnapshots(before, TakeSnapshot())) diff += line + "\n";
  // A new group must appear both under its own key and in the list of groups. Searching for parts
  // of the text leaves the diff's exact format free to change.
  EXPECT_NE(diff.find("UNICODE Program Groups\\My App"), std::string::npos) << diff;
  EXPECT_NE(diff.find("UNICODE Groups"), std::string::npos) << diff;
}

TEST(ProgramManagerDde, RefusedCommandsChangeNothing) {
  kovo_test::TempMachine machine(Nt351());
  Client pm;
  // The first entry needs a conversation in which no group has been selected yet, so it has to
  // stay first.
  for (const char* bad : {
           "[AddItem(C:\\a.exe)]",     // no group selected
           "[CreateGroup(\"A\\B\")]",  // a backslash in a group name
           "[CreateGroup(\"\")]",      // no name
           "[ShowGroup(Nowhere,5)]",   // no such group
           "[ShowGroup(Main)]",        // no show command
           "[CreateGroup(X)",          // unterminated
           "[CreateGroup(\"X)]",       // unterminated quote
           "CreateGroup(X)",           // no brackets
           "[Frobnicate(X)]",          // unknown command
           "[CreateGroup(X)][AddItem(C:\\a.exe,A,,notanumber)]",
       }) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(pm.Execute(bad), DMLERR_NOTPROCESSED);
  }
  // The failed sequence above carried out its CreateGroup; nothing else changed.
  EXPECT_EQ(Listing(), std::string(kStandardGroups) + "common:X\n");
  // The group exists, so it is the format, which is not CF_TEXT, that gets the request refused.
  EXPECT_EQ(pm.Request("Main", 13), "<error " + std::to_string(DMLERR_NOTPROCESSED) + ">");
}

TEST(ProgramManagerDde, CallsCheckTheirHandles) {
  kovo_test::TempMachine machine(Nt351());
  DWORD inst = 0;
  // The refused call must leave inst at 0, because a nonzero value would ask the next
  // DdeInitializeA to reinitialize an existing instance.
  EXPECT_EQ(DdeInitializeA(&inst, nullptr, APPCMD_CLIENTONLY, 0), DMLERR_INVALIDPARAMETER);
  ASSERT_EQ(DdeInitializeA(&inst, IgnoreAll, APPCMD_CLIENTONLY, 0), DMLERR_NO_ERROR);
  // DDE strings may have 255 characters; this one has one more.
  EXPECT_EQ(DdeCreateStringHandleA(inst, std::string(256, 'x').c_str(), CP_WINANSI), nullptr);
  EXPECT_EQ(DdeGetLastError(inst), DMLERR_INVALIDPARAMETER);
  EXPECT_EQ(DdeGetLastError(inst), DMLERR_NO_ERROR);  // reading clears it
  HSZ topic = DdeCreateStringHandleA(inst, "Other", CP_WINANSI);
  // A null service matches every service, so it is the unknown topic that leaves this connection
  // without a partner.
  EXPECT_EQ(DdeConnect(inst, nullptr, topic, nullptr), nullptr);
  EXPECT_EQ(DdeGetLastError(inst), DMLERR_NO_CONV_ESTABLISHED);
  EXPECT_EQ(DdeGetLastError(inst + 1000), DMLERR_DLL_NOT_INITIALIZED);
  EXPECT_FALSE(DdeDisconnect(nullptr));
  EXPECT_TRUE(DdeUninitialize(inst));
  // The string handle went away with its instance, so freeing it now must fail.
  EXPECT_FALSE(DdeFreeStringHandle(inst, topic));
}

}  // namespace

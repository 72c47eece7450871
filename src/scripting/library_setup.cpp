// The dispatchers of the script page, the dialogs, the common functions, the
// support routines, shortcuts, Setup's state and the messages.
#include <vector>

#include "install/file_extraction.h"
#include "platform/msgbox.h"
#include "platform/registry.h"
#include "scripting/library_args.h"
#include "startup/command_line.h"
#include "startup/common_functions.h"
#include "startup/constants.h"
#include "startup/entry_selection.h"
#include "startup/ini_functions.h"
#include "startup/install_support.h"
#include "startup/messages.h"
#include "startup/msg_box.h"
#include "startup/path_functions.h"
#include "startup/platform_checks.h"
#include "startup/version_checks.h"
#include "vcl/application.h"
#include "wizard/main_form.h"

namespace setup::library {

using script::SetBoolean;
using script::SetInteger;
using script::SetString;

namespace {

// Opens the page only when none is up, so the setters and input calls can use it unconditionally
// and a script may call them without ScriptDlgPageOpen first.
void OpenScriptPage(TScriptHost& host) {
  if (!host.ScriptPageShown()) host.ScriptPageOpen();
}

// Window messages while InstExec waits for its program.
void ProcessMessages() {
  // There may be no application object; the wait then goes on without handling messages.
  if (vcl::TApplication* app = vcl::Application()) app->ProcessMessages();
}

// RegQueryStringValue: text values only, returned unexpanded.
bool QueryStringValue(std::int32_t root, const std::string& sub_key, const std::string& name,
                      std::string& result) {
  // The script passes the root as a signed 32-bit number, and the predefined Windows roots have
  // the top bit set: 0x80000002 arrives as -2147483646. Going through the unsigned type first
  // keeps the upper bits zero should HKEY be wider than 32 bits; a direct cast would sign-extend
  // it.
  platform::HKEY key = 0;
  if (platform::RegOpenKeyExA(static_cast<platform::HKEY>(static_cast<std::uint32_t>(root)),
                              sub_key.c_str(), 0, platform::KEY_QUERY_VALUE,
                              &key) != platform::ERROR_SUCCESS)
    return false;
  // From here on the key is open, so failures only leave `ok` false and fall through to the close;
  // an early return would leak the key.
  bool ok = false;
  platform::DWORD type = 0, size = 0;
  // The first query passes no buffer and fetches just the type and the byte count. A value of
  // another type ends here as a failure with `result` untouched.
  if (platform::RegQueryValueExA(key, name.c_str(), nullptr, &type, nullptr, &size) ==
          platform::ERROR_SUCCESS &&
      (type == platform::REG_SZ || type == platform::REG_EXPAND_SZ)) {
    std::string data(size, '\0');
    // The byte count includes a terminating NUL, so 0 or 1 byte holds no character. That is a
    // success with empty text, and the second query is skipped.
    if (size < 2) {
      result.clear();
      ok = true;
    } else if (platform::RegQueryValueExA(key, name.c_str(), nullptr, &type,
                                          reinterpret_cast<std::uint8_t*>(data.data()),
                                          &size) == platform::ERROR_SUCCESS) {
      // The second query may have changed `size`, so the buffer is fitted to it and then cut at
      // the first NUL. Data stored as "abc" plus NUL has size 4 and yields 3 characters; data
      // stored without a NUL is kept whole.
      data.resize(size);
      if (std::size_t nul = data.find('\0'); nul != std::string::npos) data.resize(nul);
      result = data;
      ok = true;
    }
  }
  platform::RegCloseKey(key);
  return ok;
}

}  // namespace

// Serves the script page calls through the host found in the state behind `ud`. Names are compared
// in upper case. Every call but the close opens the page if needed, and only the two input calls
// set a result. An unmatched name does nothing, and the return value is 0 on each path.
std::uint16_t ScriptPageProc(void* ud, void*, const std::string& name, TScriptVarList& p,
                             TQelVariant* result) {
  TScriptHost& host = State(ud).Host;
  if (name == "SCRIPTDLGPAGEOPEN") {
    OpenScriptPage(host);
  } else if (name == "SCRIPTDLGPAGESETCAPTION") {
    OpenScriptPage(host);
    host.ScriptPageSetCaption(Str(p, 0));
  } else if (name == "SCRIPTDLGPAGESETSUBCAPTION") {
    OpenScriptPage(host);
    host.ScriptPageSetSubCaption(Str(p, 0));
  } else if (name == "INPUTQUERY") {
    OpenScriptPage(host);
    // The host edits a local copy, which goes back into parameter 1 whether the user chose Next or
    // Back. A script must therefore look at the Boolean result, not at a changed text, to learn
    // the answer.
    std::string value = Str(p, 1);
    const bool next = host.ScriptPageInputQuery(Str(p, 0), value);
    SetStr(p, 1, value);
    SetBoolean(result, next);
  } else if (name == "INPUTDIR") {
    OpenScriptPage(host);
    std::string value = Str(p, 0);
    const bool next = host.ScriptPageInputDir(value);
    SetStr(p, 0, value);
    SetBoolean(result, next);
  } else if (name == "SCRIPTDLGPAGECLOSE") {
    // Closing is the one call here that doesn't open the page first: with no page shown it does
    // nothing, so a script may close twice.
    if (host.ScriptPageShown()) host.ScriptPageClose(Bool(p, 0));
  }
  return 0;
}

// Shows the folder dialog with parameter 0 as prompt and parameter 1 as both the starting folder
// and the place for the answer.
std::uint16_t SelectDirProc(void* ud, void*, const std::string& name, TScriptVarList& p,
                            TQelVariant* result) {
  if (name == "SELECTDIR") {
    std::string dir = Str(p, 1);
    const bool chosen = State(ud).Host.BrowseForFolder(Str(p, 0), dir);
    // Unlike InputDir, the variable is written only when a folder was chosen, so a cancelled
    // dialog leaves the script's value alone.
    if (chosen) SetStr(p, 1, dir);
    SetBoolean(result, chosen);
  }
  return 0;
}

std::uint16_t MsgBoxProc(void*, void*, const std::string& name, TScriptVarList& p,
                         TQelVariant* result) {
  if (name == "MSGBOX") {
    const std::int32_t typ = Int(p, 1);
    // The script can pass any number, so the range is tested before the cast to the enum; a value
    // outside mbInformation to mbCriticalError shows as mbInformation instead of becoming an
    // invalid enum value.
    const TMsgBoxType kind = typ >= mbInformation && typ <= mbCriticalError
                                 ? static_cast<TMsgBoxType>(typ)
                                 : mbInformation;
    SetInteger(result, MsgBox(Str(p, 0), SetupMessages[msgSetupAppTitle], kind,
                              static_cast<std::uint32_t>(Int(p, 2))));
  }
  return 0;
}

// Maps each upper-case name to one C++ function, reading parameters by their position in the
// script declaration, so an index here must change together with that declaration. Calls that work
// as procedures, such as DeleteIniEntry and StringChange, leave `r` untouched, and variable
// parameters are written back explicitly with SetStr.
std::uint16_t CommonProc(void*, void*, const std::string& name, TScriptVarList& p, TQelVariant* r) {
  if (name == "FILEEXISTS") {
    SetBoolean(r, FileExists(Str(p, 0)));
  } else if (name == "DIREXISTS") {
    SetBoolean(r, DirExists(Str(p, 0)));
  } else if (name == "FILEORDIREXISTS") {
    SetBoolean(r, FileOrDirExists(Str(p, 0)));
  } else if (name == "GETINISTRING") {
    SetString(r, GetIniString(Str(p, 0), Str(p, 1), Str(p, 2), Str(p, 3)));
  } else if (name == "GETINIINT") {
    SetInteger(r, GetIniInt(Str(p, 0), Str(p, 1), Int(p, 2), Int(p, 3), Int(p, 4), Str(p, 5)));
  } else if (name == "GETINIBOOL") {
    SetBoolean(r, GetIniBool(Str(p, 0), Str(p, 1), Bool(p, 2), Str(p, 3)));
  } else if (name == "INIKEYEXISTS") {
    SetBoolean(r, IniKeyExists(Str(p, 0), Str(p, 1), Str(p, 2)));
  } else if (name == "ISINISECTIONEMPTY") {
    SetBoolean(r, IsIniSectionEmpty(Str(p, 0), Str(p, 1)));
  } else if (name == "SETINISTRING") {
    SetBoolean(r, SetIniString(Str(p, 0), Str(p, 1), Str(p, 2), Str(p, 3)));
  } else if (name == "SETINIINT") {
    SetBoolean(r, SetIniInt(Str(p, 0), Str(p, 1), Int(p, 2), Str(p, 3)));
  } else if (name == "SETINIBOOL") {
    SetBoolean(r, SetIniBool(Str(p, 0), Str(p, 1), Bool(p, 2), Str(p, 3)));
  } else if (name == "DELETEINIENTRY") {
    DeleteIniEntry(Str(p, 0), Str(p, 1), Str(p, 2));
  } else if (name == "DELETEINISECTION") {
    DeleteIniSection(Str(p, 0), Str(p, 1));
  } else if (name == "GETENV") {
    SetString(r, GetEnv(Str(p, 0)));
  } else if (name == "GETCMDTAIL") {
    SetString(r, GetCmdTail());
  } else if (name == "PARAMCOUNT") {
    SetInteger(r, CountParams());
  } else if (name == "PARAMSTR") {
    // A negative index gives empty text here and never reaches GetParam.
    const std::int32_t index = Int(p, 0);
    SetString(r, index < 0 ? std::string() : GetParam(index));
  } else if (name == "ADDBACKSLASH") {
    SetString(r, AddBackslash(Str(p, 0)));
  } else if (name == "REMOVEBACKSLASH") {
    SetString(r, RemoveBackslash(Str(p, 0)));
  } else if (name == "REMOVEBACKSLASHUNLESSROOT") {
    SetString(r, RemoveBackslashUnlessRoot(Str(p, 0)));
  } else if (name == "ADDQUOTES") {
    SetString(r, AddQuotes(Str(p, 0)));
  } else if (name == "REMOVEQUOTES") {
    SetString(r, RemoveQuotes(Str(p, 0)));
  } else if (name == "GETSHORTNAME") {
    SetString(r, GetShortName(Str(p, 0)));
  } else if (name == "GETWINDIR") {
    SetString(r, GetWinDir());
  } else if (name == "GETSYSTEMDIR") {
    SetString(r, GetSystemDir());
  } else if (name == "GETTEMPDIR") {
    SetString(r, GetTempDir());
  } else if (name == "STRINGCHANGE") {
    // StringChange edits a local copy in place; without the write-back to parameter 0 the script
    // would see no change.
    std::string s = Str(p, 0);
    StringChange(s, Str(p, 1), Str(p, 2));
    SetStr(p, 0, s);
  } else if (name == "USINGWINNT") {
    SetBoolean(r, UsingWinNT());
  } else if (name == "USINGNEWGUI") {
    SetBoolean(r, UsingNewGUI());
  } else if (name == "FILECOPY") {
    SetBoolean(r, FileCopy(Str(p, 0), Str(p, 1), Bool(p, 2), static_cast<std::uint8_t>(Int(p, 3))));
  } else if (name == "CONVERTPERCENTSTR") {
    // The text is written back even when the conversion reports False, so the variable then holds
    // whatever ConvertPercentStr left in the copy.
    std::string s = Str(p, 0);
    SetBoolean(r, ConvertPercentStr(s));
    SetStr(p, 0, s);
  } else if (name == "USINGWINDOWS4") {
    SetBoolean(r, UsingWindows4());
  } else if (name == "REGQUERYSTRINGVALUE") {
    std::string value;
    const bool ok = QueryStringValue(Int(p, 0), Str(p, 1), Str(p, 2), value);
    // On failure parameter 3 keeps its earlier value, so a script can preset a default before the
    // call.
    if (ok) SetStr(p, 3, value);
    SetBoolean(r, ok);
  } else if (name == "ISADMINLOGGEDON") {
    SetBoolean(r, IsAdminLoggedOn());
  }
  return 0;
}

std::uint16_t ExtractProc(void*, void*, const std::string& name, TScriptVarList& p,
                          TQelVariant* r) {
  if (name == "EXTRACTTEMPORARYFILES") SetBoolean(r, ExtractTemporaryFiles(Str(p, 0)));
  return 0;
}

// Forwards to the install support routines. DelayDeleteFile, IncrementSharedCount and
// RestartReplace set no result; the two Exec calls also return an error code through their last
// parameter.
std::uint16_t SupportProc(void*, void*, const std::string& name, TScriptVarList& p,
                          TQelVariant* r) {
  if (name == "CHECKFORMUTEXES") {
    SetBoolean(r, CheckForMutexes(Str(p, 0)));
  } else if (name == "DELAYDELETEFILE") {
    DelayDeleteFile(Str(p, 0), Int(p, 1));
  } else if (name == "DELTREE") {
    SetBoolean(r, DelTree(Str(p, 0), Bool(p, 1), Bool(p, 2), Bool(p, 3)));
  } else if (name == "GENERATEUNIQUENAME") {
    SetString(r, GenerateUniqueName(Str(p, 0), Str(p, 1)));
  } else if (name == "GETCOMPUTERNAMESTRING") {
    SetString(r, GetComputerNameString());
  } else if (name == "GETUSERNAMESTRING") {
    SetString(r, GetUserNameString());
  } else if (name == "INCREMENTSHAREDCOUNT") {
    IncrementSharedCount(Str(p, 0), Bool(p, 1));
  } else if (name == "INSTEXEC") {
    // The code starts from the script's own value and is written back after success and failure
    // alike, so the variable keeps its value if InstExec doesn't set one.
    int error_code = Int(p, 6);
    SetBoolean(r, InstExec(Str(p, 0), Str(p, 1), Str(p, 2), Bool(p, 3), Bool(p, 4), Int(p, 5),
                           ProcessMessages, error_code));
    SetInt(p, 6, error_code);
  } else if (name == "INSTSHELLEXEC") {
    int error_code = Int(p, 4);
    SetBoolean(r, InstShellExec(Str(p, 0), Str(p, 1), Str(p, 2), Int(p, 3), error_code));
    SetInt(p, 4, error_code);
  } else if (name == "MODIFYPIFFILE") {
    SetBoolean(r, ModifyPifFile(Str(p, 0), Bool(p, 1)));
  } else if (name == "RESTARTREPLACE") {
    RestartReplace(Str(p, 0), Str(p, 1));
  }
  return 0;
}

std::uint16_t ShellProc(void* ud, void*, const std::string& name, TScriptVarList& p,
                        TQelVariant* r) {
  TScriptHost& host = State(ud).Host;
  if (name == "CREATESHELLLINK") {
    // The braces fill the record in member order from parameters 0 to 7, six texts and then two
    // numbers. Swapping two text members in the struct would still compile but mix up the
    // shortcut's fields.
    TScriptShellLink link{Str(p, 0), Str(p, 1), Str(p, 2), Str(p, 3),
                          Str(p, 4), Str(p, 5), Int(p, 6), Int(p, 7)};
    SetBoolean(r, host.CreateShellLink(link));
  } else if (name == "REGISTERTYPELIBRARY") {
    host.RegisterTypeLibrary(Str(p, 0));
  }
  return 0;
}

std::uint16_t SetupStateProc(void* ud, void*, const std::string& name, TScriptVarList& p,
                             TQelVariant* r) {
  TScriptHost& host = State(ud).Host;
  if (name == "SHOULDPROCESSENTRY") {
    // Three answers are possible: 1 to process, 0 to skip, and 2 while no wizard exists, because
    // there are no selected components or tasks to judge by yet.
    if (!host.WizardExists()) {
      SetInteger(r, 2);  // srUnknown
    } else {
      // The lists are passed by pointer below, so they are held in locals that outlive the
      // ShouldProcessEntry call.
      const std::vector<std::string> components = host.WizardSelectedComponents(false);
      const std::vector<std::string> tasks = host.WizardSelectedTasks(false);
      SetInteger(r, ShouldProcessEntry(&components, &tasks, Str(p, 0), Str(p, 1), "") ? 1 : 0);
    }
  } else if (name == "CHANGEDIRCONST") {
    SetString(r, ExpandConst(Str(p, 0)));
  } else if (name == "CHANGEDIRCONSTEX") {
    // Parameters 1 and 2 form a single extra constant, name and value, handed to ExpandConstEx
    // along with the text.
    SetString(r, ExpandConstEx(Str(p, 0), {{Str(p, 1), Str(p, 2)}}));
  } else if (name == "EXITSETUPMSGBOX") {
    SetBoolean(r, ExitSetupMsgBox());
  } else if (name == "GETSHELLFOLDER") {
    // As an unsigned number a negative id becomes huge, -1 turning into 4294967295, so the one
    // comparison with sfLocalAppData rejects both ends of the range before the cast to the enum.
    const std::uint32_t id = static_cast<std::uint32_t>(Int(p, 1));
    SetString(r, id <= sfLocalAppData ? GetShellFolder(Bool(p, 0), static_cast<TShellFolderID>(id))
                                      : std::string());
  } else if (name == "INSTALLONTHISVERSION") {
    TSetupVersionData min, below;
    // Stays 4 unless both texts parse and the minimum versions pass. A minimum of 0 is accepted;
    // otherwise the Windows part must be at least 4.0 (0x04000000) and the NT part at least 3.51
    // (0x03330000, as 0x33 is 51). So "4.0,3.51" passes while "3.95,0" packs to 0x035F0000 and is
    // refused. The second text has no such lower limit.
    std::int32_t result = 4;  // irInvalid
    if (StrToSetupVersionData(Str(p, 0), min) &&
        !(min.WinVersion != 0 && min.WinVersion < 0x04000000u) &&
        !(min.NTVersion != 0 && min.NTVersion < 0x03330000u) &&
        StrToSetupVersionData(Str(p, 1), below))
      result = InstallOnThisVersion(min, below);
    SetInteger(r, result);
  }
  return 0;
}

std::uint16_t MessagesProc(void*, void*, const std::string& name, TScriptVarList& p,
                           TQelVariant* r) {
  if (name == "SETUPMESSAGE") {
    // Only the low byte counts, so the id lies in 0 to 255 and needs no test for negative values:
    // 256 reads as message 0 and -1 as 255. Ids from SetupMessageCount on give empty text.
    const std::int32_t id = Int(p, 0) & 0xFF;
    SetString(r, id < SetupMessageCount ? SetupMessages[static_cast<TSetupMessageID>(id)]
                                        : std::string());
  } else if (name == "ADDPERIOD") {
    SetString(r, AddPeriod(Str(p, 0)));
  }
  return 0;
}

}  // namespace setup::library

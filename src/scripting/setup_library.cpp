/*
 * Tells the script engine everything a setup script may call or name: the standard library, the
 * setup functions and the named constants. Two tables, each built on first use, feed it: one pairs
 * a dispatcher with the declarations it serves, the other a constant's name with its number.
 * RegisterSetupLibrary walks both and rewrites each declaration into the form the engine parses.
 * The code also creates and tears down the state kept between calls, closing a file search that is
 * still open. SetupFunctionGroups returns the same declarations without needing an engine.
 */
#include "scripting/setup_library.h"

#include <algorithm>
#include <cctype>

#include "platform/files.h"
#include "scripting/cast_texts.h"
#include "scripting/library_args.h"
#include "startup/messages.h"

namespace setup {

namespace {

using namespace library;

// One dispatcher and the declarations registered with it. Every function of a group goes to the
// engine with the same proc, so the proc has to tell them apart itself, and a declaration moved to
// another group reaches a different dispatcher.
struct TGroup {
  Dispatcher proc;
  // The pointers refer to string literals, which live as long as the program, so copying a list
  // copies no text.
  std::vector<const char*> declarations;
};

// The groups in registration order, each with its declarations as stored.
const std::vector<TGroup>& Groups() {
  // Built at the first call and shared afterwards, so the returned reference stays valid for the
  // rest of the run. Where a declaration is split over two literals, the blank at the seam
  // matters: in GetIniBool, losing the one after "const" would give "CONSTFILENAME", which
  // HostDeclaration would not strip.
  static const std::vector<TGroup> groups = {
      // 1
      {ScriptPageProc,
       {
           "function ScriptDlgPageOpen;",
           "function ScriptDlgPageSetCaption(const Caption: String);",
           "function ScriptDlgPageSetSubCaption(const SubCaption: String);",
           "function InputQuery(const Prompt: string; var Value: string): Boolean;",
           "function InputDir(var Value: string): Boolean;",
           "function ScriptDlgPageClose(const FullRestore: Boolean);",
       }},
      // 2
      {SelectDirProc,
       {
           "function SelectDir (const Prompt: String; var Directory: String): Boolean;",
       }},
      // 3
      {MsgBoxProc,
       {
           "function MsgBox (const Text: String; const Typ: Integer; const Buttons: Integer): "
           "Integer;",
       }},
      // 4
      {CommonProc,
       {
           "function FileExists (const Name: String): Boolean;",
           "function DirExists (const Name: String): Boolean;",
           "function FileOrDirExists (const Name: String): Boolean;",
           "function GetIniString (const Section, Key, Default, Filename: String): String;",
           "function GetIniInt (const Section, Key: String; const Default, Min, Max: Longint; "
           "const Filename: String): Longint;",
           "function GetIniBool (const Section, Key: String; const Default: Boolean; const "
           "Filename: String): Boolean;",
           "function IniKeyExists (const Section, Key, Filename: String): Boolean;",
           "function IsIniSectionEmpty (const Section, Filename: String): Boolean;",
           "function SetIniString (const Section, Key, Value, Filename: String): Boolean;",
           "function SetIniInt (const Section, Key: String; const Value: Longint; const Filename: "
           "String): Boolean;",
           "function SetIniBool (const Section, Key: String; const Value: Boolean; const Filename: "
           "String): Boolean;",
           "procedure DeleteIniEntry (const Section, Key, Filename: String);",
           "procedure DeleteIniSection (const Section, Filename: String);",
           "function GetEnv (const EnvVar: String): String;",
           "function GetCmdTail: String;",
           "function ParamCount: Integer;",
           "function ParamStr (Index: Integer): string;",
           "function AddBackslash (const S: String): String;",
           "function RemoveBackslash (const S: String): String;",
           "function RemoveBackslashUnlessRoot (const S: String): String;",
           "function AddQuotes (const S: String): String;",
           "function RemoveQuotes (const S: String): String;",
           "function GetShortName (const LongName: String): String;",
           "function GetWinDir: String;",
           "function GetSystemDir: String;",
           "function GetTempDir: String;",
           "procedure StringChange (var S: String; const FromStr, ToStr: String);",
           "function UsingWinNT: Boolean;",
           "function UsingNewGUI: Boolean;",
           "function FileCopy (const ExistingFile, NewFile: String; const FailIfExists: Boolean; "
           "const AReadMode: Byte): Boolean;",
           "function ConvertPercentStr (var S: String): Boolean;",
           "function UsingWindows4: Boolean;",
           "function RegQueryStringValue (const RootKey: Integer; const SubKeyName, ValueName: "
           "String; var ResultStr: String): Boolean;",
           "function IsAdminLoggedOn: Boolean;",
       }},
      // 5
      {ExtractProc,
       {
           "function ExtractTemporaryFiles (const Files: String): Boolean;",
       }},
      // 6
      {SupportProc,
       {
           "function CheckForMutexes (Mutexes: String): Boolean;",
           "procedure DelayDeleteFile (const Filename: String; const Tries: Integer);",
           "function DelTree (const Path: String; const IsDir, DeleteFiles, DeleteSubdirsAlso: "
           "Boolean): Boolean;",
           "function GenerateUniqueName (Path: String; const Extension: String): String;",
           "function GetComputerNameString: String;",
           "function GetUserNameString: String;",
           "procedure IncrementSharedCount (const Filename: String; const AlreadyExisted: "
           "Boolean);",
           "function InstExec (const Filename, Params: String; WorkingDir: String; const "
           "WaitUntilTerminated, WaitUntilIdle: Boolean; const ShowCmd: Integer; var ErrorCode: "
           "Integer): Boolean;",
           "function InstShellExec (const Filename, Params: String; WorkingDir: String; const "
           "ShowCmd: Integer; var ErrorCode: Integer): Boolean;",
           "function ModifyPifFile (const Filename: String; const CloseOnExit: Boolean): Boolean;",
           "procedure RestartReplace (const TempFile, DestFile: String);",
       }},
      // 7
      {ShellProc,
       {
           "function CreateShellLink (const Filename, Description, ShortcutTo, Parameters, "
           "WorkingDir, IconFilename: String; const IconIndex, ShowCmd: Integer): Boolean;",
           "procedure RegisterTypeLibrary (const Filename: String);",
       }},
      // 8
      {SetupStateProc,
       {
           "function ShouldProcessEntry(const Components, Tasks: String): Integer;",
           "function ChangeDirConst (const S: String): String;",
           "function ChangeDirConstEx (const S: String; const CustomConst, CustomValue: String): "
           "String;",
           "function ExitSetupMsgBox: Boolean;",
           "function GetShellFolder (Common: Boolean; const ID: Cardinal): String;",
           "function InstallOnThisVersion (const MinVersion, OnlyBelowVersion: String): Integer;",
       }},
      // 9
      {MessagesProc,
       {
           "function SetupMessage(const ID: Integer): String;",
           "function AddPeriod (const S: String): String;",
       }},
      // 10
      {RuntimeProc,
       {
           "procedure Beep;",
           "function Trim(const S: string): string;",
           "function TrimLeft(const S: string): string;",
           "function TrimRight(const S: string): string;",
           "function GetCurrentDir: string;",
           "function SetCurrentDir(const Dir: string): Boolean;",
           "function ExpandFileName(const FileName: string): string;",
           "function ExpandUNCFileName(const FileName: string): string;",
           "function ExtractFileDir(const FileName: string): string;",
           "function ExtractFileDrive(const FileName: string): string;",
           "function ExtractFileExt(const FileName: string): string;",
           "function ExtractFileName(const FileName: string): string;",
           "function ExtractFilePath(const FileName: string): string;",
           "function ChangeFileExt(const FileName, Extension: string): string;",
           "function FileSearch(const Name, DirList: string): string;",
           "function RenameFile(const OldName, NewName: string): Boolean;",
           "function DeleteFile(const FileName: string): Boolean;",
           "function CreateDir(const Dir: string): Boolean;",
           "function RemoveDir(const Dir: string): Boolean;",
           "function DiskFree(Drive: Byte): Integer;",
           "function DiskSize(Drive: Byte): Integer;",
           "function CompareStr(const S1, S2: string): Integer;",
           "function CompareText(const S1, S2: string): Integer;",
           "function Format1(const Format, S1: String): String;",
           "function Format2(const Format, S1, S2: String): String;",
           "function Format3(const Format, S1, S2, S3: String): String;",
           "function Format4(const Format, S1, S2, S3, S4: String): String;",
           "function GetTimeString: String;",
           "function GetDateString: String;",
           "function GetDateTimeString: String;",
           "function SysErrorMessage(ErrorCode: Integer): String;",
           "function FindFirst(const FileName: String): String;",
           "function FindNext: String;",
       }},
      // 11
      {ForceDirectoriesProc,
       {
           "procedure ForceDirectories(Dir: string);",
       }},
      // 12
      {WindowsProc,
       {
           "procedure Sleep(const Milliseconds: LongInt);",
           "function FindWindowByClassName(const ClassName: String): Longint;",
           "function FindWindowByWindowName(const WindowName: String): Longint;",
           "function SendMessage(const Wnd, Msg, WParam, LParam: Longint): Longint;",
           "function PostMessage(const Wnd, Msg, WParam, LParam: Longint): Boolean;",
           "function RegisterWindowMessage(const Name: String): Longint;",
           "function SendBroadcastMessage(const Msg, WParam, LParam: Longint): Longint;",
           "function PostBroadcastMessage(const Msg, WParam, LParam: Longint): Boolean;",
           "function LoadDLL(const DLLName: String; var ErrorCode: Integer): Longint;",
           "function CallDLLProc(const DLLHandle: Longint; const ProcName: String; const Param1, "
           "Param2: Longint; var Result: Longint): Boolean;",
           "function FreeDLL(const DLLHandle: Longint): Boolean;",
           "procedure CreateMutex(const Name: String);",
       }},
      // 13
      {WizardValuesProc,
       {
           "procedure BringToFrontAndRestore;",
           "function WizardDirValue: String;",
           "function WizardGroupValue: String;",
           "function WizardNoIcons: Boolean;",
           "function WizardSetupType: String;",
           "function WizardSelectedComponents(const Descriptions: Boolean): String;",
           "function WizardSelectedTasks(const Descriptions: Boolean): String;",
           "function WizardSilent: Boolean;",
           "function CastStringToInteger(var S: String): Longint;",
           "function CastIntegerToString(const L: Longint): String;",
           "function Terminated: Boolean;",
       }},
  };
  return groups;
}

// The engine's declaration grammar has no "const": "CONST (" first becomes
// "CONST(" so that a name ending in CONST before a blank keeps its letters.
std::string HostDeclaration(const char* text) {
  std::string s = text;
  // Upper case comes first because both searches below look for capitals, while the table writes
  // the keyword in small letters. The cast to unsigned char keeps toupper defined for characters
  // above 127.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // ChangeDirConst is the name at stake: "CHANGEDIRCONST (CONST S: STRING)" becomes
  // "CHANGEDIRCONST(CONST S: STRING)" here, and the next loop then removes the keyword alone,
  // giving "CHANGEDIRCONST(S: STRING)". Without this step the function would be registered as
  // CHANGEDIR. Erasing the blank also destroys the match, so the loop ends.
  for (std::size_t p; (p = s.find("CONST (")) != std::string::npos;) s.erase(p + 5, 1);
  // Removes the keyword with its blank wherever it stands, so a parameter name ending in CONST
  // must not be followed by a blank either. CUSTOMCONST in ChangeDirConstEx survives because a
  // comma follows it.
  for (std::size_t p; (p = s.find("CONST ")) != std::string::npos;) s.erase(p, 6);
  return s;
}

// A name as scripts spell it and its value. The name is not copied, so it must point at text that
// outlives the table; upper case is applied only on registration.
struct TConstant {
  const char* name;
  std::int32_t value;
};

// An enumeration: its member names with the ordinals from 0.
void AddEnumeration(std::vector<TConstant>& out, std::initializer_list<const char*> names) {
  // Counting starts again at 0 on each call, so every enumeration needs a call of its own, and a
  // name inserted in the middle shifts the values of all names after it.
  std::int32_t v = 0;
  for (const char* n : names) out.push_back({n, v++});
}

// Gathers the constants in a lambda that runs once, at the first call. Runs that count up from 0
// go through AddEnumeration; values with gaps or another start are written out or counted
// separately. The order of the blocks does not affect the values, but the order of names inside an
// enumeration does.
const std::vector<TConstant>& Constants() {
  static const std::vector<TConstant> constants = [] {
    std::vector<TConstant> c;
    AddEnumeration(c, {"csStart", "csWizard", "csCopy", "csFinished", "csTerminate"});
    // The twelve names run from wpWelcome = 0 to wpFinished = 11.
    AddEnumeration(c, {"wpWelcome", "wpPassword", "wpLicense", "wpInfoBefore", "wpSelectDir",
                       "wpSelectComponents", "wpSelectProgramGroup", "wpSelectTasks", "wpReady",
                       "wpInstalling", "wpInfoAfter", "wpFinished"});
    AddEnumeration(c, {"mbInformation", "mbConfirmation", "mbError", "mbCriticalError"});
    AddEnumeration(c, {"sfDesktop", "sfStartMenu", "sfPrograms", "sfStartup", "sfSendTo", "sfFonts",
                       "sfAppData", "sfDocs", "sfTemplates", "sfFavorites", "sfLocalAppData"});
    AddEnumeration(c, {"srNo", "srYes", "srUnknown"});
    AddEnumeration(c, {"irInstall", "irNotOnThisPlatform", "irVerTooLow", "irVerTooHigh"});
    // Carries on from irVerTooHigh, which the call above made 3; a name added to that call would
    // have to move this number too.
    c.push_back({"irInvalid", 4});
    // Each setup message becomes a constant whose value is its index in SetupMessageNames, so
    // reordering that table changes the numbers scripts see.
    for (std::int32_t i = 0; i < SetupMessageCount; ++i) c.push_back({SetupMessageNames[i], i});
    // The ordinals 0 to 5 are the Windows values of these button sets, MB_YESNO being 4, so the
    // order is fixed.
    AddEnumeration(c, {"MB_OK", "MB_OKCANCEL", "MB_ABORTRETRYIGNORE", "MB_YESNOCANCEL", "MB_YESNO",
                       "MB_RETRYCANCEL"});
    // These flags use other bits than the button sets above, so a script can add one to a set:
    // MB_YESNO + MB_DEFBUTTON2 is 4 + 0x100 = 0x104.
    c.insert(c.end(), {{"MB_DEFBUTTON1", 0},
                       {"MB_DEFBUTTON2", 0x100},
                       {"MB_DEFBUTTON3", 0x200},
                       {"MB_SETFOREGROUND", 0x10000}});
    // Windows numbers the answers of a message box from 1, so AddEnumeration, which starts at 0,
    // would make each of them one too low.
    c.insert(c.end(), {{"IDOK", 1},
                       {"IDCANCEL", 2},
                       {"IDABORT", 3},
                       {"IDRETRY", 4},
                       {"IDIGNORE", 5},
                       {"IDYES", 6},
                       {"IDNO", 7}});
    AddEnumeration(c, {"fmOpenRead", "fmOpenWrite", "fmOpenReadWrite"});
    // The share modes fill the second hexadecimal digit and the open modes the lowest one, so they
    // combine without overlap: fmOpenReadWrite (2) with fmShareDenyWrite (0x20) gives 0x22.
    c.insert(c.end(), {{"fmShareCompat", 0},
                       {"fmShareExclusive", 0x10},
                       {"fmShareDenyWrite", 0x20},
                       {"fmShareDenyRead", 0x30},
                       {"fmShareDenyNone", 0x40}});
    // The predefined registry keys count up from 0x80000000, which as a signed 32-bit number is
    // -2147483648; the cast is there because constants are held as signed values.
    // HKEY_LOCAL_MACHINE, third in the list, becomes 0x80000002, or -2147483646, so the names must
    // keep this order.
    std::int32_t root = static_cast<std::int32_t>(0x80000000u);
    for (const char* n :
         {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE", "HKEY_USERS",
          "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG", "HKEY_DYN_DATA"})
      c.push_back({n, root++});
    c.insert(c.end(), {{"SW_SHOWNORMAL", 1}, {"SW_SHOWMAXIMIZED", 3}, {"SW_SHOWMINNOACTIVE", 7}});
    return c;
  }();
  return constants;
}

}  // namespace

// Keeps a reference to the host without owning it, so the host must outlive this state.
// Constructor and destructor are defined here because the header only forward-declares TCastTexts,
// and unique_ptr needs the full type to create and delete it.
TSetupLibraryState::TSetupLibraryState(TScriptHost& host)
    : Host(host), Casts(std::make_unique<TCastTexts>()) {}

// A script may end without finishing its file search; closing it here keeps the handle from
// leaking.
TSetupLibraryState::~TSetupLibraryState() { CloseFind(); }

// Can be called with or without an open search: null means there is nothing to close, and clearing
// the handle keeps a later call, such as the destructor's, from closing the same search twice.
void TSetupLibraryState::CloseFind() {
  if (FindHandle) platform::FindClose(FindHandle);
  FindHandle = nullptr;
}

std::uint16_t RegisterSetupLibrary(void*, script::TQelPasScript& engine,
                                   const std::string& unit_name) {
  // The comparison is exact, so only the upper-case spelling matches; for any other name the
  // engine is left untouched.
  if (unit_name != "SYSTEM") return script::seUnknownIdentifier;
  engine.RegisterStandardLibrary(true);
  // The table keeps its readable spelling because each text is converted on its way in: GetEnv,
  // for example, arrives as "FUNCTION GETENV (ENVVAR: STRING): STRING;".
  for (const TGroup& g : Groups())
    for (const char* d : g.declarations)
      engine.RegisterHostFunction(g.proc, HostDeclaration(d), nullptr);
  // Constants enter the engine as LONGINT host variables under upper-case names, so wpReady
  // becomes WPREADY with the value 8.
  for (const TConstant& c : Constants()) {
    std::string name = c.name;
    for (char& ch : name) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // A null result leaves no variable to write to, so that constant is passed over and the loop
    // goes on with the next.
    if (script::TQelVariant* v = engine.RegisterHostVariable(name, "LONGINT", true))
      script::SetInteger(v, c.value);
  }
  return 0;
}

// Copies only the declaration lists out of Groups(), in the same order, so index 0 holds the
// script page functions. The texts keep their mixed case and their "const"; they are not what
// HostDeclaration makes of them.
const std::vector<std::vector<const char*>>& SetupFunctionGroups() {
  static const std::vector<std::vector<const char*>> groups = [] {
    std::vector<std::vector<const char*>> out;
    for (const TGroup& g : Groups()) out.push_back(g.declarations);
    return out;
  }();
  return groups;
}

}  // namespace setup

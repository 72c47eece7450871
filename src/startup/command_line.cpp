/*
 * Splits a raw command line into parameters and turns them into the globals that steer Setup.
 * SetCommandLine has to come first, because CountParams and GetParam read the list it builds.
 * ParseLoaderParams then decides whether the leading parameters are a hand-off from the loader and
 * sets FirstSwitchIndex, where ParseCommandLine starts to look for switches. LoadInf comes last
 * and lays a settings file over the switch values; SaveInf writes the chosen values under key
 * names that LoadInf can read back.
 */
#include "startup/command_line.h"

#include "startup/entry_selection.h"
#include "startup/exceptions.h"
#include "startup/globals.h"
#include "startup/ini_functions.h"
#include "startup/path_functions.h"

namespace setup {

bool SetupLdrMode = false;
std::int32_t SetupLdrWnd = 0;
std::string SetupLdrOriginalFilename;
std::int32_t SetupLdrMessagesOffset = 0;
std::int32_t SetupLdrSetupDataOffset = 0;
std::int32_t SetupLdrFileDataOffset = 0;
std::string SourceDir;
std::string InitDir;
std::string InitGroup;
bool InitNoIcons = false;
bool InitSilent = false;
bool InitVerySilent = false;
bool InitNoRestart = false;
std::vector<std::string> InitComponents;
std::string InitLoadInf;
std::string InitSaveInf;
bool InitDetachedMsg = false;
// Stays 0 until ParseLoaderParams sets it to 7 or 1. A loop started at 0 would take this program's
// own path for a switch.
std::int32_t FirstSwitchIndex = 0;

namespace {

std::string g_command_line;
std::string g_own_filename;
// The parameters of the tail, split once: the switch loop, the script and the
// param: constants ask for them by index, and rescanning the tail for each
// would make a long command line cost quadratic time.
std::vector<std::string> g_params;

constexpr std::size_t kMaxParamLength = 4096;

// Zero is not blank, and ScanParam does not take it as text either, so a zero byte in the tail
// yields an empty parameter and ends the list.
bool IsBlank(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 1 && u <= 32;
}

// One parameter from position `p`; `p` moves past it. Empty at the end.
std::string ScanParam(const std::string& s, std::size_t& p) {
  for (;;) {
    while (p < s.size() && IsBlank(s[p])) ++p;
    // A lone pair of quotes is blank space, not an empty parameter.
    if (p + 1 < s.size() && s[p] == '"' && s[p + 1] == '"') {
      p += 2;
      continue;
    }
    break;
  }
  // Quotes only group and are not kept, and quoted and bare runs join into one parameter:
  // /DIR="C:\My App" becomes /DIR=C:\My App. A missing closing quote lets the run go on to the end
  // of the text.
  std::string result;
  // The cast keeps bytes from 128 up above 32; as signed chars they would be negative and end the
  // parameter. At the length limit the scan stops where it is, and the next call goes on from
  // there.
  while (p < s.size() && static_cast<unsigned char>(s[p]) > 32 && result.size() < kMaxParamLength) {
    if (s[p] == '"') {
      ++p;
      while (p < s.size() && s[p] != '"' && result.size() < kMaxParamLength) result += s[p++];
      if (p < s.size() && s[p] == '"') ++p;
    } else {
      result += s[p++];
    }
  }
  return result;
}

std::int32_t LoaderNumber(const std::string& text) {
  // Holds no value until StrToInt32 reports success, so it must not be read before that test.
  std::int32_t value;
  // StrToInt32 also takes "$" hex, like the runtime's own conversion.
  if (!StrToInt32(text, value)) throw Exception("'" + text + "' is not a valid integer value");
  return value;
}

bool StartsWithText(const std::string& s, const std::string& prefix) {
  // The size test comes first, so a text shorter than the prefix never matches and the cut piece
  // has exactly the prefix's length.
  return s.size() >= prefix.size() && SameTextAnsi(s.substr(0, prefix.size()), prefix);
}

}  // namespace

void SetCommandLine(const std::string& command_line, const std::string& own_filename) {
  g_command_line = command_line;
  g_own_filename = own_filename;
  g_params.clear();
  // GetCmdTail reads g_command_line, so that must be assigned before this call.
  const std::string tail = GetCmdTail();
  std::size_t p = 0;
  // An empty result marks the end of the tail, which is why ScanParam skips an empty pair of
  // quotes instead of returning it.
  for (std::string param = ScanParam(tail, p); !param.empty(); param = ScanParam(tail, p))
    g_params.push_back(std::move(param));
}

std::string CommandLineFromArgs(int argc, const char* const* argv) {
  std::string line;
  for (int i = 0; i < argc; ++i) {
    std::string arg = argv[i];
    if (i) line += ' ';
    bool quote = arg.empty();
    for (char c : arg)
      if (IsBlank(c)) quote = true;
    line += quote ? '"' + arg + '"' : arg;
  }
  return line;
}

// Skips the program name, in which blanks count only outside quotes: "C:\My Dir\s.exe" /Silent
// gives /Silent. With an unclosed quote the name takes up the whole line and the tail is empty.
std::string GetCmdTail() {
  const std::string& s = g_command_line;
  std::size_t p = 0;
  bool in_quote = false;
  while (p < s.size()) {
    if (s[p] == '"')
      in_quote = !in_quote;
    else if (!in_quote && IsBlank(s[p]))
      break;
    ++p;
  }
  while (p < s.size() && IsBlank(s[p])) ++p;
  return s.substr(p);
}

int CountParams() { return static_cast<int>(g_params.size()); }

std::string GetParam(int index) {
  if (index == 0) return g_own_filename;
  // With three parameters, index 3 reads g_params[2] and index 4 gives "". The negative test must
  // precede the cast, which would turn -1 into a huge number.
  if (index < 0 || static_cast<std::size_t>(index) > g_params.size()) return "";
  return g_params[static_cast<std::size_t>(index) - 1];
}

TMessagesSource ParseLoaderParams() {
  TMessagesSource source;
  int count = CountParams();
  // The hand-off takes six parameters: the marker, a window number, a file name and three offsets.
  // The marker must match exactly, letter case included; with fewer than six, everything is
  // treated as ordinary switches.
  if (count >= 6 && GetParam(1) == "/SL3") {
    SetupLdrMode = true;
    FirstSwitchIndex = 7;
    // A bad number raises from here on with SetupLdrMode and FirstSwitchIndex already changed, so
    // after an exception the globals are only partly set.
    SetupLdrWnd = LoaderNumber(GetParam(2));
    SetupLdrOriginalFilename = GetParam(3);
    SetupLdrMessagesOffset = LoaderNumber(GetParam(4));
    SetupLdrSetupDataOffset = LoaderNumber(GetParam(5));
    SetupLdrFileDataOffset = LoaderNumber(GetParam(6));
    source.filename = SetupLdrOriginalFilename;
    source.offset = SetupLdrMessagesOffset;
  } else {
    SetupLdrMode = false;
    FirstSwitchIndex = 1;
    SetupLdrOriginalFilename = g_own_filename;
    SetupLdrMessagesOffset = SetupLdrSetupDataOffset = SetupLdrFileDataOffset = 0;
    // Without a hand-off the messages are in a separate file beside the program, read from offset
    // 0.
    source.filename = PathExtractPath(g_own_filename) + "SETUP.MSG";
  }
  // Taken from the original file name, so after a hand-off it is the folder named in parameter 3,
  // not the one this program runs from.
  SourceDir = RemoveBackslashUnlessRoot(PathExtractPath(SetupLdrOriginalFilename));
  return source;
}

void ParseCommandLine() {
  int count = CountParams();
  for (int i = FirstSwitchIndex; i <= count; ++i) {
    std::string s = GetParam(i);
    // Unknown parameters are passed over without an error, and a repeated switch that carries a
    // value keeps the last one. Each substr offset below is the length of its prefix, 5 for /DIR=
    // for example, and must change with it.
    if (SameTextAnsi(s, "/Silent"))
      InitSilent = true;
    else if (SameTextAnsi(s, "/VerySilent"))
      InitVerySilent = true;
    else if (SameTextAnsi(s, "/NoRestart"))
      InitNoRestart = true;
    else if (SameTextAnsi(s, "/NoIcons"))
      InitNoIcons = true;
    else if (StartsWithText(s, "/Components="))
      InitComponents = ParseCommaList(s.substr(12));
    else if (StartsWithText(s, "/LoadInf="))
      InitLoadInf = s.substr(9);
    else if (StartsWithText(s, "/SaveInf="))
      InitSaveInf = s.substr(9);
    else if (StartsWithText(s, "/DIR="))
      InitDir = s.substr(5);
    else if (StartsWithText(s, "/GROUP="))
      InitGroup = s.substr(7);
    else if (SameTextAnsi(s, "/DETACHEDMSG"))
      InitDetachedMsg = true;
  }
  // Runs after the loop, so a key in the file wins over a switch wherever /LoadInf= stands on the
  // command line.
  if (!InitLoadInf.empty()) LoadInf(InitLoadInf);
}

void LoadInf(const std::string& filename) {
  const std::string section = "Setup";
  // Each current value is passed as the default, so a key that is absent leaves the switch value
  // in place.
  InitDir = GetIniString(section, "Dir", InitDir, filename);
  InitGroup = GetIniString(section, "Group", InitGroup, filename);
  InitNoIcons = GetIniBool(section, "NoIcons", InitNoIcons, filename);
  InitSilent = GetIniBool(section, "Silent", InitSilent, filename);
  InitVerySilent = GetIniBool(section, "VerySilent", InitVerySilent, filename);
  InitNoRestart = GetIniBool(section, "NoRestart", InitNoRestart, filename);
  // The current list is turned into comma text to serve as the default and is then parsed again.
  InitComponents =
      ParseCommaList(GetIniString(section, "Components", CommaListText(InitComponents), filename));
  InitSaveInf = GetIniString(section, "SaveInf", InitSaveInf, filename);
}

void SaveInf(const std::string& filename) {
  const std::string section = "Setup";
  // These are the wizard's answers, not the Init values. The silent and restart settings are not
  // written, so a later run has to be given them again.
  SetIniString(section, "Dir", ChosenDirValue, filename);
  SetIniString(section, "Group", ChosenGroupValue, filename);
  SetIniBool(section, "NoIcons", ChosenNoIcons, filename);
  SetIniString(section, "Components", CommaListText(ChosenComponents), filename);
}

void ResetCommandLineGlobals() {
  SetupLdrMode = false;
  SetupLdrWnd = 0;
  SetupLdrOriginalFilename.clear();
  SetupLdrMessagesOffset = SetupLdrSetupDataOffset = SetupLdrFileDataOffset = 0;
  SourceDir.clear();
  InitDir.clear();
  InitGroup.clear();
  InitNoIcons = InitSilent = InitVerySilent = InitNoRestart = InitDetachedMsg = false;
  InitComponents.clear();
  InitLoadInf.clear();
  InitSaveInf.clear();
  // The parameters stored by SetCommandLine remain, so ParseLoaderParams can be run again
  // directly; it must run before ParseCommandLine to set this index.
  FirstSwitchIndex = 0;
}

}  // namespace setup

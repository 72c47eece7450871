/*
 * Expands brace constants in texts and determines the directories they stand for. ExpandConstEx
 * scans a text, finds the end of each constant with SkipPastConst and has the name resolved from
 * globals, shell folders, the registry, INI files, parameters, script code or the caller's own
 * list. Parameterised forms are split outside nested braces, and each part is then decoded and
 * expanded by the same routines, so constants may nest. The start-up steps depend on each other:
 * Windows and system directories first, then the system drive, then the program directories.
 */
#include "startup/constants.h"

#include <array>
#include <map>
#include <optional>

#include "platform/registry.h"
#include "platform/shell_folders.h"
#include "startup/command_line.h"
#include "startup/common_functions.h"
#include "startup/globals.h"
#include "startup/ini_functions.h"
#include "startup/install_support.h"
#include "startup/path_functions.h"
#include "startup/reg_functions.h"
#include "startup/services.h"
#include "startup/setup_data.h"
#include "startup/setup_main.h"
#include "startup/version_checks.h"

namespace setup {

namespace {

constexpr std::size_t npos = std::string::npos;

// Tells whether a byte starts a double-byte character. Its second byte can have the value of a
// brace or backslash, so the scanners step over both together. ConstLeadBytes must point to a set
// before any text is scanned.
bool IsConstLeadByte(char c) {
  return InLeadByteSet(*ConstLeadBytes, static_cast<unsigned char>(c));
}

struct TShellFolderInfo {
  const char* user_name;
  int user_csidl;
  const char* common_name;
  int common_csidl;
  bool from_library;  // through the shell-folder library's SHGetFolderPathA
};

// Indexed directly by TShellFolderID, so the rows must keep the order of that enum. Rows with the
// same name on both sides have no separate common folder.
constexpr std::array<TShellFolderInfo, 11> kShellFolders{{
    {"userdesktop", platform::CSIDL_DESKTOPDIRECTORY, "commondesktop",
     platform::CSIDL_COMMON_DESKTOPDIRECTORY, false},
    {"userstartmenu", platform::CSIDL_STARTMENU, "commonstartmenu",
     platform::CSIDL_COMMON_STARTMENU, false},
    {"userprograms", platform::CSIDL_PROGRAMS, "commonprograms", platform::CSIDL_COMMON_PROGRAMS,
     false},
    {"userstartup", platform::CSIDL_STARTUP, "commonstartup", platform::CSIDL_COMMON_STARTUP,
     false},
    {"sendto", platform::CSIDL_SENDTO, "sendto", platform::CSIDL_SENDTO, false},
    {"fonts", platform::CSIDL_FONTS, "fonts", platform::CSIDL_FONTS, false},
    {"userappdata", platform::CSIDL_APPDATA, "commonappdata", platform::CSIDL_COMMON_APPDATA, true},
    {"userdocs", platform::CSIDL_PERSONAL, "commondocs", platform::CSIDL_COMMON_DOCUMENTS, true},
    {"usertemplates", platform::CSIDL_TEMPLATES, "commontemplates",
     platform::CSIDL_COMMON_TEMPLATES, false},
    {"userfavorites", platform::CSIDL_FAVORITES, "commonfavorites",
     platform::CSIDL_COMMON_FAVORITES, false},
    {"localappdata", platform::CSIDL_LOCAL_APPDATA, "localappdata", platform::CSIDL_LOCAL_APPDATA,
     true},
}};

using TSHGetFolderPath = platform::HRESULT (*)(platform::HWND, int, platform::HANDLE,
                                               platform::DWORD, char*);
TSHGetFolderPath g_sh_get_folder_path = nullptr;
// Keyed by the common flag and the folder id, so the user's and the common variant are kept apart.
std::map<std::pair<bool, int>, std::string> g_shell_folder_cache;

std::string LookupShellFolder(bool common, TShellFolderID id) {
  auto key = std::make_pair(common, static_cast<int>(id));
  if (auto it = g_shell_folder_cache.find(key); it != g_shell_folder_cache.end()) return it->second;
  // The id is used unchecked as an index, so it must be one of the enum's values.
  const TShellFolderInfo& info = kShellFolders[id];
  int csidl = common ? info.common_csidl : info.user_csidl;
  char path[platform::MAX_PATH] = {};
  std::string result;
  if (info.from_library) {
    // With the create flag a missing folder is made, while the other branch only asks for it.
    // Before InitShFolder the pointer is null and the result is empty.
    if (g_sh_get_folder_path && g_sh_get_folder_path(nullptr, csidl | platform::CSIDL_FLAG_CREATE,
                                                     nullptr, 0, path) == platform::S_OK)
      result = path;
  } else if (platform::SHGetSpecialFolderPathA(nullptr, path, csidl, 0)) {
    result = path;
  }
  result = RemoveBackslashUnlessRoot(result);
  // Empty results are stored too, so a failed lookup is not tried again until DeinitShFolder
  // clears the cache. A library folder asked for before InitShFolder would therefore stay empty.
  g_shell_folder_cache[key] = result;
  return result;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// One part of a parameterised form: "%XX" decoded, then expanded.
std::string FormPart(std::string part, const std::vector<TCustomConst>& custom, const char* code) {
  // Decoding comes before expansion, so a percent sign inside an expanded value, such as a
  // directory name, is left as it is.
  if (!ConvertConstPercentStr(part)) InternalError(code);
  return ExpandConstEx(part, custom);
}

// Splits `s` at the first `ch` outside constants: text before, text after
// (after is "" and found false when there is none).
bool SplitAt(const std::string& s, char ch, std::string& before, std::string& after) {
  // ConstPos steps over nested constants, so in "a|{ini:f,s,k|d}" only the first bar splits. An
  // unterminated constant that comes before the separator also counts as not found.
  std::size_t p = ConstPos(ch, s);
  if (p == npos) {
    before = s;
    after.clear();
    return false;
  }
  before = s.substr(0, p);
  after = s.substr(p + 1);
  return true;
}

// Handles root\subkey,value|default. "HKLM\Soft\X,Dir|C:\A" splits into HKLM, Soft\X, Dir and
// C:\A. The default may be left out and is then empty, but the backslash and the comma are
// required.
std::string ExpandRegConst(const std::string& spec, const std::vector<TCustomConst>& custom) {
  const char* code = "C103";
  std::string root_name, rest;
  if (!SplitAt(spec, '\\', root_name, rest)) InternalError(code);
  // Assigned only when a root name matches; the last branch relies on InternalError raising, or
  // the key would be opened with an unset root.
  platform::HKEY root;
  const std::string upper = UpperCaseAnsi(root_name);
  if (upper == "HKCR")
    root = platform::HKEY_CLASSES_ROOT;
  else if (upper == "HKCU")
    root = platform::HKEY_CURRENT_USER;
  else if (upper == "HKLM")
    root = platform::HKEY_LOCAL_MACHINE;
  else if (upper == "HKU")
    root = platform::HKEY_USERS;
  else if (upper == "HKCC")
    root = platform::HKEY_CURRENT_CONFIG;
  else
    InternalError(code);
  std::string key_and_value, default_text, subkey, value_name;
  // The bar is split off before the comma, so a comma in the default text does not disturb the
  // value name.
  SplitAt(rest, '|', key_and_value, default_text);
  if (!SplitAt(key_and_value, ',', subkey, value_name)) InternalError(code);
  // Parts are decoded only after all splitting, so a separator can be written inside a part: %2c
  // puts a comma into a subkey.
  subkey = FormPart(subkey, custom, code);
  value_name = FormPart(value_name, custom, code);
  // The result starts as the default, which is what comes back when the key cannot be opened.
  std::string result = FormPart(default_text, custom, code);
  platform::HKEY key;
  if (platform::RegOpenKeyExA(root, subkey.c_str(), 0, platform::KEY_QUERY_VALUE, &key) ==
      platform::ERROR_SUCCESS) {
    RegQueryStringValue(key, value_name, result);
    platform::RegCloseKey(key);
  }
  return result;
}

std::string ExpandIniConst(const std::string& spec, const std::vector<TCustomConst>& custom) {
  const char* code = "C105";
  std::string filename, rest, section_and_key, default_text, section, key;
  // The file name is required and is tested as written, before any constants in it are expanded.
  if (!SplitAt(spec, ',', filename, rest) || filename.empty()) InternalError(code);
  SplitAt(rest, '|', section_and_key, default_text);
  if (!SplitAt(section_and_key, ',', section, key)) InternalError(code);
  filename = FormPart(filename, custom, code);
  section = FormPart(section, custom, code);
  key = FormPart(key, custom, code);
  default_text = FormPart(default_text, custom, code);
  return GetIniString(section, key, default_text, filename);
}

std::string ExpandParamConst(const std::string& spec, const std::vector<TCustomConst>& custom) {
  const char* code = "C106";
  std::string name, default_text;
  SplitAt(spec, '|', name, default_text);
  name = FormPart(name, custom, code);
  default_text = FormPart(default_text, custom, code);
  const std::string prefix = "/" + name + "=";
  int count = CountParams();
  // Starting at FirstSwitchIndex keeps the loader's own parameters from matching, so
  // ParseLoaderParams must have run before.
  for (int i = FirstSwitchIndex; i <= count; ++i) {
    // The first match wins, unlike in ParseCommandLine, where a later switch replaces an earlier
    // one. "/Name=" with nothing after it gives an empty text, not the default.
    std::string param = GetParam(i);
    if (param.size() >= prefix.size() && SameTextAnsi(param.substr(0, prefix.size()), prefix))
      return param.substr(prefix.size());
  }
  return default_text;
}

std::string ExpandCodeConst(const std::string& spec, const std::vector<TCustomConst>& custom) {
  const char* code = "C100_Zem";
  std::string function, param;
  SplitAt(spec, '|', function, param);
  function = FormPart(function, custom, code);
  param = FormPart(param, custom, code);
  // Without script code the text after the bar is the result; with it, that text is the argument
  // passed to the function.
  if (HasCode) return Services().Script.CodeConst(function, param);
  return param;
}

// Gives nullopt for a name that is not in the table, so that the caller can go on to its custom
// constants. A known name whose folder is unavailable raises instead, except for fonts.
std::optional<std::string> ExpandShellFolderConst(const std::string& name) {
  for (std::size_t i = 0; i < kShellFolders.size(); ++i) {
    const TShellFolderInfo& info = kShellFolders[i];
    bool user = name == info.user_name;
    // When both names are the same, as for "sendto", the user side is taken.
    bool common = name == info.common_name && !user;
    if (!user && !common) continue;
    auto id = static_cast<TShellFolderID>(i);
    std::string folder = GetShellFolder(common, id);
    if (folder.empty()) {
      // FontDir is filled by InitProgramDirs, which has its own fallback to the system directory,
      // so fonts do not raise here.
      if (id == sfFonts) return FontDir;
      InternalError("C101");
    }
    return folder;
  }
  return std::nullopt;
}

// The value of the constant `name`; `is_path` tells whether a backslash right
// after it is dropped when the value already ends in one.
std::string ExpandIndividualConst(const std::string& name, const std::vector<TCustomConst>& custom,
                                  bool& is_path) {
  is_path = false;
  // is_path is still false here, so a backslash that follows this constant in the text is kept.
  if (name == "\\") return "\\";
  if (name == "hwnd") return std::to_string(MainFormHandle);
  if (name == "computername") return GetComputerNameString();
  if (name == "username") return GetUserNameString();
  if (name == "groupname") return ChosenGroupValue;
  if (name == "wizardhwnd") return std::to_string(WizardFormHandle);
  // The results from here to the shell folders may end in a backslash, so the caller is told to
  // avoid doubling it.
  is_path = true;
  // A variable that is not set expands to an empty text and raises nothing.
  if (!name.empty() && name[0] == '%') return GetEnv(name.substr(1));
  if (StartsWith(name, "reg:")) return ExpandRegConst(name.substr(4), custom);
  if (StartsWith(name, "ini:")) return ExpandIniConst(name.substr(4), custom);
  if (StartsWith(name, "param:")) return ExpandParamConst(name.substr(6), custom);
  if (StartsWith(name, "code:")) return ExpandCodeConst(name.substr(5), custom);
  if (name == "src") return SourceDir;
  if (name == "srcexe") return SetupLdrOriginalFilename;
  if (name == "tmp") return TempInstallDir;
  if (name == "app") return ChosenDirValue;
  if (name == "win") return WinDir;
  if (name == "sys") return SystemDir;
  if (name == "sd") return SystemDrive;
  if (name == "pf") return ProgramFilesDir;
  if (name == "cf") return CommonFilesDir;
  if (name == "dao") return DAODir;
  if (name == "group") {
    // Asks for the common programs folder unless the option demands the personal one;
    // GetShellFolder may still answer with the user's folder.
    std::string folder =
        GetShellFolder(!SetupHeader.Options.Has(shAlwaysUsePersonalGroup), sfPrograms);
    if (folder.empty()) InternalError("C100");
    return AddBackslash(folder) + ChosenGroupValue;
  }
  if (auto folder = ExpandShellFolderConst(name)) return *folder;
  is_path = false;
  // Searched last, so a custom constant cannot replace a built-in one. Among equal names the first
  // wins, and the value is inserted as it stands.
  for (const TCustomConst& c : custom)
    if (c.first == name) return c.second;
  InternalError("C102");
}

}  // namespace

std::size_t SkipPastConst(const std::string& s, std::size_t start) {
  std::size_t p = start + 1;
  if (p >= s.size()) return npos;
  // A doubled brace is an escape two characters long with no closing brace, so it ends right here.
  if (s[p] == '{') return p + 1;
  // Counts open braces up to the matching one. For "{app}\x" with start 0, the closing brace at 4
  // brings the depth to 0 and 5 is returned.
  int depth = 1;
  std::size_t last_counted_open = npos;
  for (; p < s.size(); ++p) {
    char c = s[p];
    if (c == '{') {
      if (last_counted_open != npos && last_counted_open + 1 == p) {
        // The first brace of the pair was already counted as an opening one, so that count is
        // taken back. In "{a{{b}" the depth goes 1, 2, 1, and the last brace ends the constant.
        --depth;  // "{{" inside a constant is an escaped brace
        // Forgetting the position lets a third brace in a row count as a new opening one instead
        // of pairing with the second.
        last_counted_open = npos;
      } else {
        ++depth;
        last_counted_open = p;
      }
    } else if (c == '}') {
      if (--depth == 0) return p + 1;
    } else if (IsConstLeadByte(c)) {
      ++p;
    }
  }
  return npos;
}

std::size_t ConstPos(char ch, const std::string& s) {
  for (std::size_t p = 0; p < s.size();) {
    char c = s[p];
    // Tested before the brace case, so a search for an opening brace would stop at the first one.
    if (c == ch) return p;
    if (c == '{') {
      std::size_t end = SkipPastConst(s, p);
      // With an unterminated constant nothing after it can be said to lie outside, so the search
      // gives up.
      if (end == npos) return npos;
      p = end;
    } else if (IsConstLeadByte(c)) {
      // This may step past the end when the text stops after a lead byte; the loop condition
      // catches that.
      p += 2;
    } else {
      ++p;
    }
  }
  return npos;
}

bool ConvertConstPercentStr(std::string& s) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (std::size_t p = 0; p < s.size();) {
    char c = s[p];
    if (c == '{') {
      std::size_t end = SkipPastConst(s, p);
      if (end == npos) return false;
      // The nested constant keeps its percent codes, which are decoded when it is expanded itself.
      p = end;
    } else if (IsConstLeadByte(c)) {
      p += 2;
    } else if (c == '%') {
      // Both digits must lie inside the text, so "%4" at the end is refused. On failure, codes
      // decoded earlier stay changed in s.
      if (p + 2 >= s.size() || hex(s[p + 1]) < 0 || hex(s[p + 2]) < 0) return false;
      // Three characters become one: "%2c" gives 2 * 16 + 12 = 44, a comma. The step after it
      // passes the new character, so "%2541" ends as "%41" and is not decoded again.
      s.replace(p, 3, 1, static_cast<char>(hex(s[p + 1]) * 16 + hex(s[p + 2])));
      ++p;
    } else {
      ++p;
    }
  }
  return true;
}

std::string ExpandConstEx(const std::string& text, const std::vector<TCustomConst>& custom) {
  std::string s = text;
  std::size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (c == '{') {
      if (i + 1 < s.size() && s[i + 1] == '{') {
        // "{{" becomes a single brace, and the step over it keeps that brace from being read as
        // the start of a constant.
        s.erase(i + 1, 1);
        ++i;
        continue;
      }
      std::size_t end = SkipPastConst(s, i);
      if (end == npos) InternalError("C104");
      bool is_path;
      // end lies just past the closing brace, so taking 2 off the length drops both braces:
      // "{app}" at 0 has end 5 and gives the 3 characters "app".
      std::string value = ExpandIndividualConst(s.substr(i + 1, end - i - 2), custom, is_path);
      s.replace(i, end - i, value);
      // Moving past the inserted value means it is not scanned again, so a brace in a directory
      // name stays plain text.
      i += value.size();
      // With {app} set to "C:\", the text "{app}\file" would give two backslashes in a row;
      // dropping the second leaves "C:\file".
      if (is_path && HasTrailingBackslash(value) && i < s.size() && s[i] == '\\') s.erase(i, 1);
    } else if (IsConstLeadByte(c)) {
      i += 2;
    } else {
      ++i;
    }
  }
  return s;
}

std::string ExpandConst(const std::string& text) { return ExpandConstEx(text, {}); }

std::string GetShellFolder(bool common, TShellFolderID id) {
  if (!IsWin4OrLater) return "";
  // Without administrator rights a request for the common folder is answered with the user's own.
  if (!IsAdmin) common = false;
  std::string result = LookupShellFolder(common, id);
  // An administrator also falls back to the user's folder when there is no common one, so callers
  // cannot tell from the result which they got.
  if (result.empty() && common) result = LookupShellFolder(false, id);
  return result;
}

void InitShFolder() {
  // The machine's shell answers SHGetFolderPathA itself, so the carried
  // library is not written out; what remains is binding its function.
  g_sh_get_folder_path = &platform::SHGetFolderPathA;
  if (!g_sh_get_folder_path) InternalError("S106");
}

void DeinitShFolder() {
  g_sh_get_folder_path = nullptr;
  // The cache has to go with the function; otherwise results from before the shutdown would still
  // be returned after a new InitShFolder.
  g_shell_folder_cache.clear();
}

void InitWinAndSystemDirs() {
  WinDir = GetWinDir();
  SystemDir = GetSystemDir();
  // Asks whether SystemDir begins with WinDir, letter case included. "C:\WINDOWS\system32" under
  // "C:\WINDOWS" passes and needs no write test.
  if (SystemDir.compare(0, WinDir.size(), WinDir) != 0) {
    // A system directory outside the Windows directory may be a read-only
    // network share; then the Windows directory takes its place.
    bool writable = false;
    // Finding an unused name can itself raise; that counts as not writable, so start-up goes on
    // with the Windows directory.
    try {
      writable = CreateAndDeleteFile(GenerateUniqueName(SystemDir, ".tmp"));
    } catch (const Exception&) {
      writable = false;
    }
    if (!writable) SystemDir = WinDir;
  }
}

void InitSystemDrive() {
  SystemDrive.clear();
  if (IsNT) SystemDrive = GetEnv("SystemDrive");
  // Reads WinDir, so InitWinAndSystemDirs must have run. The environment is asked only on NT, and
  // "C:" is the last resort.
  if (SystemDrive.empty()) SystemDrive = PathExtractDrive(WinDir);
  if (SystemDrive.empty()) SystemDrive = "C:";
}

void InitProgramDirs() {
  // Cleared first because the fallbacks below are chosen by testing for an empty text; a value
  // from an earlier run would block them.
  ProgramFilesDir.clear();
  CommonFilesDir.clear();
  if (IsWin4OrLater) {
    platform::HKEY key;
    if (platform::RegOpenKeyExA(platform::HKEY_LOCAL_MACHINE,
                                "Software\\Microsoft\\Windows\\CurrentVersion", 0,
                                platform::KEY_QUERY_VALUE, &key) == platform::ERROR_SUCCESS) {
      RegQueryStringValue(key, "ProgramFilesDir", ProgramFilesDir);
      RegQueryStringValue(key, "CommonFilesDir", CommonFilesDir);
      platform::RegCloseKey(key);
    }
  }
  // Needs SystemDrive from InitSystemDrive. With "C:" and no registry values this gives
  // "C:\Program Files", and the next line "C:\Program Files\Common Files".
  if (ProgramFilesDir.empty()) ProgramFilesDir = SystemDrive + "\\Program Files";
  if (CommonFilesDir.empty()) CommonFilesDir = AddBackslash(ProgramFilesDir) + "Common Files";
  FontDir = GetShellFolder(false, sfFonts);
  // Before Windows 4.0 GetShellFolder gives an empty text, so FontDir is then the system
  // directory.
  if (FontDir.empty()) FontDir = SystemDir;
  // Built from CommonFilesDir or WinDir, so it has to follow their final values.
  DAODir = IsWin4OrLater ? AddBackslash(CommonFilesDir) + "Microsoft Shared\\DAO"
                         : AddBackslash(WinDir) + "MSAPPS\\DAO";
}

}  // namespace setup

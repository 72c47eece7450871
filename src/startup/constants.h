// Constants in braces ({app}, {sys}, {reg:...}, ...) and the shell folders, and
// the directory globals fixed at start-up.
//
// Every syntax or lookup failure raises setup::Exception with msgErrorInternal
// and a code: C100 (no programs folder for {group}), C101 (a shell folder is
// unavailable), C102 (unknown or empty name), C103 (bad reg:), C104
// (unterminated constant), C105 (bad ini:), C106 (bad param:), C100_Zem (bad
// code:), S100..S106 (shell-folder setup).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace setup {

enum TShellFolderID : std::uint8_t {
  sfDesktop,
  sfStartMenu,
  sfPrograms,
  sfStartup,
  sfSendTo,
  sfFonts,
  sfAppData,
  sfDocs,
  sfTemplates,
  sfFavorites,
  sfLocalAppData,
};

// Name and value of a constant known only to one caller ("olddata").
using TCustomConst = std::pair<std::string, std::string>;

std::string ExpandConst(const std::string& text);
std::string ExpandConstEx(const std::string& text, const std::vector<TCustomConst>& custom);

// Positions are 0-based; std::string::npos stands for "none" (unterminated,
// absent). SkipPastConst is given the position of an opening brace and returns
// the position after the constant.
std::size_t SkipPastConst(const std::string& s, std::size_t start);
std::size_t ConstPos(char ch, const std::string& s);
// "%XX" decoding that leaves nested constants alone; false on a bad "%" or an
// unterminated constant.
bool ConvertConstPercentStr(std::string& s);

// The folder without trailing backslash (unless a root), or "" when there is
// none. Before Windows 4.0 always "". Results are cached for the run.
std::string GetShellFolder(bool common, TShellFolderID id);
// Sets up the shell-folder library's function (Windows 4.0 or later only).
void InitShFolder();
// Forgets the function and the cache (shutdown, tests).
void DeinitShFolder();

// Start-up steps for the directory globals: WinDir and SystemDir (with the
// write test of SystemDir), SystemDrive, and then ProgramFilesDir,
// CommonFilesDir, FontDir and DAODir.
void InitWinAndSystemDirs();
void InitSystemDrive();
void InitProgramDirs();

}  // namespace setup

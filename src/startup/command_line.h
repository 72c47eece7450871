// The command line of Setup: parameters, the loader hand-off, the switches and
// the settings file of /LoadInf= and /SaveInf=.
//
// The raw command line is set once by the program entry (SetCommandLine); all
// readers below work on it. Nothing here shows a message: a malformed loader
// parameter raises setup::Exception with the number-conversion text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace setup {

// Globals of the command line (all start empty, false or 0).
extern bool SetupLdrMode;
extern std::int32_t SetupLdrWnd;
extern std::string SetupLdrOriginalFilename;
extern std::int32_t SetupLdrMessagesOffset;
extern std::int32_t SetupLdrSetupDataOffset;
extern std::int32_t SetupLdrFileDataOffset;
extern std::string SourceDir;
extern std::string InitDir;
extern std::string InitGroup;
extern bool InitNoIcons;
extern bool InitSilent;
extern bool InitVerySilent;
extern bool InitNoRestart;
extern std::vector<std::string> InitComponents;
extern std::string InitLoadInf;
extern std::string InitSaveInf;
extern bool InitDetachedMsg;
extern std::int32_t FirstSwitchIndex;

// The raw Windows command line, program name first, and this program's own
// full Windows path (GetParam(0)). Set by the program entry and by tests.
void SetCommandLine(const std::string& command_line, const std::string& own_filename);
// Builds a Windows command line from host argv: each argument is quoted when
// it is empty or holds a blank, so GetParam gives it back as it was.
std::string CommandLineFromArgs(int argc, const char* const* argv);

std::string GetCmdTail();
int CountParams();
// 1-based; 0 gives this program's full path; beyond the count gives "".
std::string GetParam(int index);

// Where the messages come from, decided by the hand-off.
struct TMessagesSource {
  std::string filename;
  std::int32_t offset = 0;
};

// Reads the loader hand-off (or not) and sets SetupLdr*, SourceDir and
// FirstSwitchIndex. Raises setup::Exception for a non-numeric loader number.
TMessagesSource ParseLoaderParams();
// The switch loop from FirstSwitchIndex on; then LoadInf when /LoadInf= was given.
void ParseCommandLine();

// Section "Setup" of the settings file: each key present replaces the value.
void LoadInf(const std::string& filename);
// Writes the wizard's answers (ChosenDirValue, ChosenGroupValue,
// ChosenNoIcons, ChosenComponents); failures are not reported.
void SaveInf(const std::string& filename);

// Resets every command-line global to its initial value (tests, re-runs).
void ResetCommandLineGlobals();

}  // namespace setup

/*
 * Calls one named script routine in a process that has been given the state of a running
 * installation. RunSetupScript creates the application object and COM, StartLikeSetup fills the
 * globals of namespace setup, CallScript loads the text and makes the call, and EndLikeSetup
 * deletes the temporary directory. The steps share those globals, so their order matters. An
 * exception during preparation ends with 2, while a script error or an exception during the call
 * ends with 1.
 */
#include "setup_mode.h"

#include <cstdio>
#include <filesystem>

#include "platform/com.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "script/engine.h"
#include "scripting/script_glue.h"
#include "scripting/setup_library.h"
#include "startup/command_line.h"
#include "startup/common_functions.h"
#include "startup/constants.h"
#include "startup/exceptions.h"
#include "startup/globals.h"
#include "startup/install_support.h"
#include "startup/messages.h"
#include "startup/msg_box.h"
#include "startup/path_functions.h"
#include "startup/platform_checks.h"
#include "startup/setup_data.h"
#include "startup/version_checks.h"
#include "vcl/application.h"

namespace kovo_script {

std::string DisplayValue(const script::TQelVariant& v) {
  using namespace script;
  const uint16_t c = v.Code();
  // The cast keeps large cardinals positive: a stored -1 prints as 4294967295.
  if (c == svtCardinal) return std::to_string(static_cast<uint32_t>(v.Int));
  if (IsIntegerCode(c)) return std::to_string(v.Int);
  if (c == svtBoolean) return v.Int ? "True" : "False";
  if (IsTextualCode(c)) return GetString(&v);
  if (IsFloatCode(c)) {
    char buf[128];
    // Twelve characters wide with two decimals, so 3.14159 comes out as 3.14 behind eight blanks.
    std::snprintf(buf, sizeof buf, "%12.2Lf", GetReal(&v));
    return buf;
  }
  // A value of any other kind gives an empty text, which CallScript still prints as an empty line.
  return {};
}

std::uint16_t WriteLnProc(void*, void*, const std::string&, script::TScriptVarList& params,
                          script::TQelVariant*) {
  std::string s = script::GetString(params.Get(0));
  s.push_back('\n');
  std::fwrite(s.data(), 1, s.size(), stdout);
  // Flushing after each line keeps this output ahead of anything written to standard error later.
  std::fflush(stdout);
  return 0;
}

namespace {

// The setup library, and WriteLn for the author's own output.
std::uint16_t UnitRequest(void* user_data, script::TQelPasScript& engine, const std::string& unit) {
  const std::uint16_t rc = setup::RegisterSetupLibrary(user_data, engine, unit);
  // WriteLn is added only when the library registered with 0; any other code goes back to the
  // engine unchanged.
  if (rc == 0) engine.RegisterHostFunction(WriteLnProc, "PROCEDURE WRITELN(S: STRING)", nullptr);
  return rc;
}

// What start-up would have set before the script is loaded: the messages,
// the setup data, the platform, the directories and a temporary directory.
void StartLikeSetup(const std::string& setup_dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::string dir = platform::MapSourceFolder(fs::absolute(setup_dir, ec));
  if (dir.empty()) throw setup::Exception("cannot open the setup folder " + setup_dir);
  // For a folder C:\Inst the program name becomes C:\Inst\Setup. The quotes keep a path with
  // blanks together as one argument.
  const std::string own = setup::AddBackslash(dir) + "Setup";
  setup::SetCommandLine("\"" + own + "\"", own);
  setup::SourceDir = setup::RemoveBackslashUnlessRoot(dir);
  setup::GetWindowsVersion();
  // This is a pointer into SetupHeader and not a copy, so later changes to the header show through
  // it.
  setup::ConstLeadBytes = &setup::SetupHeader.LeadBytes;
  setup::LoadSetupMessages(setup::AddBackslash(dir) + "SETUP.MSG", 0, platform::FILE_SHARE_READ);
  // The captions come from SetupMessages, so the messages have to be loaded first.
  setup::SetMsgBoxCaption(setup::mbInformation,
                          setup::SetupMessages[setup::msgInformationTitle].c_str());
  setup::SetMsgBoxCaption(setup::mbConfirmation,
                          setup::SetupMessages[setup::msgConfirmTitle].c_str());
  setup::SetMsgBoxCaption(setup::mbError, setup::SetupMessages[setup::msgErrorTitle].c_str());
  setup::SetMsgBoxCaption(setup::mbCriticalError,
                          setup::SetupMessages[setup::msgErrorTitle].c_str());
  setup::LoadSetupData(setup::AddBackslash(dir) + "SETUP.0", 0, false);
  setup::IsAdmin = setup::IsAdminLoggedOn();
  setup::InitWinAndSystemDirs();
  setup::InitSystemDrive();
  const std::string temp = setup::GenerateUniqueName(setup::GetTempDir(), ".tmp");
  if (!platform::CreateDirectoryA(temp.c_str(), nullptr))
    throw setup::Exception(setup::FmtSetupMessage1(setup::msgErrorCreatingDir, temp));
  // Set only once the directory exists, so that EndLikeSetup never deletes a path that could not
  // be created here.
  setup::TempInstallDir = temp;
  if (setup::IsWin4OrLater) setup::InitShFolder();
  setup::InitProgramDirs();
}

// The check for an empty name keeps DelTree from running without a directory, and clearing the
// name makes a second call harmless.
void EndLikeSetup() {
  if (!setup::TempInstallDir.empty()) setup::DelTree(setup::TempInstallDir, true, true, true);
  setup::TempInstallDir.clear();
}

int ShowError(const script::TQelPasScript& engine) {
  std::fflush(stdout);
  std::fprintf(
      stderr, "%s\n",
      setup::ScriptErrorText(engine.ScriptText(), engine.LastErrorPos(), engine.LastErrorCode())
          .c_str());
  return 1;
}

int CallScript(const std::string& text, const std::string& name) {
  // Declared in order of dependence: the engine points to the state, which is built on the host,
  // and destruction runs the other way round.
  setup::TBuiltInScriptHost host;
  setup::TSetupLibraryState state(host);
  script::TQelPasScript engine(&state);
  engine.SetUnitRequestHandler(UnitRequest);
  engine.LoadScriptText(text);
  if (engine.LastErrorCode() != 0) return ShowError(engine);
  script::TScriptVarList args;
  script::TQelVariantPtr result = engine.CallScriptFunction(name, args);
  if (engine.LastErrorCode() != 0) return ShowError(engine);
  // Without a result nothing is printed, and the exit code is still 0.
  if (result) {
    std::string shown = DisplayValue(*script::ResolveReference(result.get()));
    shown.push_back('\n');
    std::fwrite(shown.data(), 1, shown.size(), stdout);
  }
  return 0;
}

}  // namespace

int RunSetupScript(const std::string& text, const std::string& setup_dir, const std::string& name) {
  // The dialogs and shell links of the library need what Setup has: an
  // application object (offscreen without a display) and COM.
  int argc = 1;
  char arg0[] = "kovo-script";
  char* argv[] = {arg0, nullptr};
  vcl::TApplication app(argc, argv);
  app.SetTitle("Setup");
  if (platform::FAILED(platform::CoInitialize(nullptr))) {
    std::fprintf(stderr, "kovo-script: CoInitialize failed\n");
    return 2;
  }
  // Declared after the check, so CoUninitialize runs only for a successful CoInitialize. It covers
  // each later return and runs before app is destroyed.
  struct ComScope {
    ~ComScope() { platform::CoUninitialize(); }
  } com_scope;
  try {
    StartLikeSetup(setup_dir);
  } catch (const std::exception& e) {
    // Preparation can fail after the temporary directory was made, for instance in
    // InitProgramDirs, so it is cleaned up here too.
    EndLikeSetup();
    std::fprintf(stderr, "kovo-script: %s\n", setup::AddPeriod(e.what()).c_str());
    return 2;
  }
  int rc = 1;
  try {
    rc = CallScript(text, name);
  } catch (const std::exception& e) {
    // A fault inside the call, or a service this build lacks: the text is
    // the user's, shown as a sentence.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", setup::AddPeriod(e.what()).c_str());
    rc = 1;
  }
  EndLikeSetup();
  return rc;
}

}  // namespace kovo_script

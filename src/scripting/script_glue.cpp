/*
 * Compiles the setup script and turns installer events into calls of named script functions,
 * answering with a default when a function is missing, fails or returns the wrong type. Load
 * builds the library state and the engine; the event methods then pass a name, arguments and a
 * default to the procedure, Boolean or string helper, and all three run the script through Call.
 * The state object is shared by the engine, its statement hook and the library, so it has to
 * outlive the engine. Without a successfully compiled script, before Load or after
 * FreeScriptEngine, Call returns its default at once.
 */
#include "scripting/script_glue.h"

#include <chrono>
#include <cstdio>

#include "platform/host_process.h"
#include "platform/msgbox.h"
#include "startup/messages.h"
#include "startup/msg_box.h"
#include "vcl/application.h"

namespace setup {

namespace {

// Our own code for a script the statement hook stopped: the run is ending,
// so the caller gets its default and no message is shown.
constexpr std::uint16_t kScriptStopped = 41;

// Either sign is enough: a termination request to the process or a terminated application. A
// missing application object doesn't count as ending.
bool RunIsEnding() {
  if (platform::TerminationRequested()) return true;
  vcl::TApplication* app = vcl::Application();
  return app && app->Terminated();
}

}  // namespace

std::string ScriptErrorText(const std::string& text, std::int32_t position, std::uint16_t code) {
  char buf[512];
  if (code == 0) return {};
  // For this code `position` is a zero-based parameter index, not a text offset, so 0 is reported
  // as parameter 1.
  if (code == script::seParameterError) {
    std::snprintf(buf, sizeof buf, "Script error: error in parameter %d.", position + 1);
    return buf;
  }
  int line = 1, column = 1;
  script::ScriptErrorLineColumn(text, position, &line, &column);
  std::snprintf(buf, sizeof buf, "Script error on line %d, position %d: %s.", line, column,
                script::TQelPasScript::ErrorCodeText(code).c_str());
  return buf;
}

TSetupScriptGlue::TSetupScriptGlue(TScriptHost& host) : host_(host) {}

// Goes through FreeScriptEngine because destroying the members alone would not make the explicit
// CloseFind call.
TSetupScriptGlue::~TSetupScriptGlue() { FreeScriptEngine(); }

// Called by the engine between statements with the state that Load gave to its constructor.
// Returning 0 lets the script go on; kScriptStopped ends it and comes back as the call's error
// code.
std::uint16_t TSetupScriptGlue::StatementHook(void* user_data, script::TQelPasScript&,
                                              std::int32_t) {
  TSetupLibraryState& state = *static_cast<TSetupLibraryState*>(user_data);
  // Pumping the window messages costs far more than a statement; a few
  // times per frame keeps the windows responsive without slowing loops.
  const auto now = std::chrono::steady_clock::now();
  if (now - state.LastMessagePump >= std::chrono::milliseconds(10)) {
    state.LastMessagePump = now;
    if (vcl::TApplication* app = vcl::Application()) app->ProcessMessages();
  }
  // Tested after the pump, so a close handled just above stops the script at this very statement.
  return state.StopWhenRunEnds && RunIsEnding() ? kScriptStopped : 0;
}

// The result tells whether the script has a CheckPassword function, not whether it compiled;
// ScriptCompiled answers that. A second Load first drops the old engine and state.
bool TSetupScriptGlue::Load(const std::string& compiled_code) {
  FreeScriptEngine();
  state_ = std::make_unique<TSetupLibraryState>(host_);
  engine_ = std::make_unique<script::TQelPasScript>(state_.get());
  // The hook and the unit handler must be in place before LoadScriptText, since compiling the
  // script is what requests the library unit.
  engine_->SetStatementHook(StatementHook);
  engine_->SetUnitRequestHandler(RegisterSetupLibrary);
  engine_->LoadScriptText(compiled_code);
  compiled_ = ShowScriptError(engine_->LastErrorPos(), engine_->LastErrorCode());
  return ScriptFunctionExists("CheckPassword");
}

void TSetupScriptGlue::FreeScriptEngine() {
  // The order matters: the search is closed while the state still exists, and the engine, which
  // holds a raw pointer to the state, goes before it. A repeated call finds null pointers and does
  // no harm.
  if (state_) state_->CloseFind();
  engine_.reset();
  state_.reset();
  compiled_ = false;
}

bool TSetupScriptGlue::ScriptFunctionExists(const std::string& name) const {
  if (!engine_) return false;
  std::string upper = name;
  // Procedures are looked up by upper-case name, so "CheckPassword" is searched as
  // "CHECKPASSWORD".
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return engine_->FindProcedure(upper) != nullptr;
}

bool TSetupScriptGlue::ShowScriptError(std::int32_t position, std::uint16_t code) {
  // A stopped script shows no box but still returns false below, which makes Call fall back to the
  // default.
  if (code != 0 && code != kScriptStopped)
    MsgBox(ScriptErrorText(engine_ ? engine_->ScriptText() : std::string(), position, code),
           SetupMessages[msgSetupAppTitle], mbError, platform::MB_OK);
  // A script page never outlives the event call that opened it.
  if (host_.ScriptPageShown()) host_.ScriptPageClose(true);
  return code == 0;
}

TSetupScriptGlue::TCallOutcome TSetupScriptGlue::Call(const std::string& name,
                                                      const TScriptArgs& args, bool report_missing,
                                                      script::TQelVariantPtr& result) {
  // The engine is not re-entrant: an event raised while a script runs (a
  // second click handled by the statement hook) gets its default.
  if (!compiled_ || !engine_ || in_call_) return TCallOutcome::Default;
  script::TQelPasScript& engine = *engine_;
  script::TScriptVarList list;
  // Each argument becomes a LONGINT or STRING value according to which alternative the variant
  // holds.
  for (const TScriptArg& a : args) {
    const bool is_int = std::holds_alternative<std::int32_t>(a.second);
    script::TQelVariantPtr v = script::CreateValue(engine.FindType(is_int ? "LONGINT" : "STRING"));
    if (is_int)
      script::SetInteger(v.get(), std::get<std::int32_t>(a.second));
    else
      script::SetString(v.get(), std::get<std::string>(a.second));
    list.AddUnchecked(a.first, std::move(v));
  }
  in_call_ = true;
  // A call that begins when the run is already ending, as DeInitializeSetup can, must be allowed
  // to finish; only a call begun earlier is stopped by the hook.
  state_->StopWhenRunEnds = !RunIsEnding();
  // Clears in_call_ on every way out, exceptions included. It lives to the end of Call, so an
  // event raised while the error box below is open also gets its default.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{in_call_};
  try {
    result = engine.CallScriptFunction(name, list);
  } catch (...) {
    // A fault leaves the call; the script page still does not outlive it.
    if (host_.ScriptPageShown()) host_.ScriptPageClose(true);
    throw;
  }
  const std::uint16_t code = engine.LastErrorCode();
  const std::int32_t position = engine.LastErrorPos();
  // An unknown identifier at position 0 means the called function itself is missing. For optional
  // events that is normal and stays silent; with report_missing it goes on to the error message.
  if (code == script::seUnknownIdentifier && position == 0 && !report_missing) {
    result.reset();
    return TCallOutcome::Default;
  }
  if (!ShowScriptError(position, code)) {
    result.reset();
    return TCallOutcome::Default;
  }
  return TCallOutcome::Ok;
}

void TSetupScriptGlue::RunScriptProcedure(const std::string& name, const TScriptArgs& args,
                                          bool report_missing) {
  script::TQelVariantPtr result;
  // A result after a successful call means the script declared a function where a procedure
  // belongs. The message comes after its body has already run.
  if (Call(name, args, report_missing, result) == TCallOutcome::Ok && result) {
    char buf[256];
    std::snprintf(buf, sizeof buf, "Script error: %s should be a procedure.", name.c_str());
    MsgBox(buf, SetupMessages[msgSetupAppTitle], mbError, platform::MB_OK);
  }
}

namespace {

// The result's value when its type is `code`; else shows the wrong-type message.
const script::TQelVariant* CheckedResult(const script::TQelVariantPtr& result,
                                         const std::string& name, std::uint16_t code,
                                         const char* type_name) {
  // A procedure leaves no result, which ends in the same message as a wrong type; references are
  // resolved first so that the type of the value itself is compared.
  const script::TQelVariant* v = result ? script::ResolveReference(result.get()) : nullptr;
  if (v && v->Code() == code) return v;
  char buf[256];
  std::snprintf(buf, sizeof buf, "Script error: the result type of function %s should be %s.",
                name.c_str(), type_name);
  MsgBox(buf, SetupMessages[msgSetupAppTitle], mbError, platform::MB_OK);
  return nullptr;
}

}  // namespace

bool TSetupScriptGlue::RunScriptBooleanFunction(const std::string& name, const TScriptArgs& args,
                                                bool default_value, bool report_missing) {
  script::TQelVariantPtr result;
  if (Call(name, args, report_missing, result) != TCallOutcome::Ok) return default_value;
  const script::TQelVariant* v = CheckedResult(result, name, script::svtBoolean, "Boolean");
  return v ? script::GetBoolean(v) : default_value;
}

std::string TSetupScriptGlue::RunScriptStringFunction(const std::string& name,
                                                      const TScriptArgs& args,
                                                      const std::string& default_value,
                                                      bool report_missing) {
  script::TQelVariantPtr result;
  if (Call(name, args, report_missing, result) != TCallOutcome::Ok) return default_value;
  const script::TQelVariant* v = CheckedResult(result, name, script::svtString, "String");
  return v ? script::GetString(v) : default_value;
}

bool TSetupScriptGlue::InitializeSetup() {
  return RunScriptBooleanFunction("InitializeSetup", {}, true, false);
}

void TSetupScriptGlue::DeInitializeSetup() {
  RunScriptProcedure("DeInitializeSetup", {}, false);
  // Nothing calls the script after this.
  FreeScriptEngine();
}

void TSetupScriptGlue::CurStepChanged(TCurStep step) {
  RunScriptProcedure("CurStepChanged", {{"CurStep", std::int32_t(step)}}, false);
}

// The name is given by the caller, so a missing function is reported as an error, and the check
// then counts as True.
bool TSetupScriptGlue::CheckFunction(const std::string& function_name) {
  return RunScriptBooleanFunction(function_name, {}, true, true);
}

// `param` is both the argument and the fallback, so a failed call hands it back unchanged.
std::string TSetupScriptGlue::CodeConst(const std::string& function, const std::string& param) {
  return RunScriptStringFunction(function, {{"Default", param}}, param, true);
}

bool TSetupScriptGlue::NeedRestart() {
  return RunScriptBooleanFunction("NeedRestart", {}, false, false);
}

bool TSetupScriptGlue::SkipCurPage(TWizardPage page) {
  return RunScriptBooleanFunction("SkipCurPage", {{"CurPage", std::int32_t(page)}}, false, false);
}

// The default True lets the click through, so a script without this function never blocks the
// wizard.
bool TSetupScriptGlue::NextButtonClick(TWizardPage page) {
  return RunScriptBooleanFunction("NextButtonClick", {{"CurPage", std::int32_t(page)}}, true,
                                  false);
}

bool TSetupScriptGlue::BackButtonClick(TWizardPage page) {
  return RunScriptBooleanFunction("BackButtonClick", {{"CurPage", std::int32_t(page)}}, true,
                                  false);
}

void TSetupScriptGlue::CurPageChanged(TWizardPage page) {
  RunScriptProcedure("CurPageChanged", {{"CurPage", std::int32_t(page)}}, false);
}

// The default is False: a missing, failing or stopped function refuses the password.
bool TSetupScriptGlue::CheckPassword(const std::string& password) {
  return RunScriptBooleanFunction("CheckPassword", {{"Password", password}}, false, false);
}

}  // namespace setup

// TSetupScriptGlue: the script glue of a Setup whose setup data holds a
// script. It owns the one script engine, loads CompiledCode with the setup
// library as the unit "SYSTEM", raises the event functions with their
// calling conventions and defaults, and shows each script error once (a
// message box with msgSetupAppTitle as caption) before giving the caller its
// default. Platform faults raised inside a script call are not caught; they
// reach the code that raised the event.
//
// The statement hook processes the application's window messages between the
// script's statements; once the application is terminating (a confirmed
// Cancel, a close) it stops the script, and the interrupted call gives its
// default without a message. The engine is freed after DeInitializeSetup.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "script/engine.h"
#include "scripting/setup_library.h"
#include "startup/services.h"

namespace setup {

// One argument of an event call: a Longint or a String, under a name that is
// only informative (the script's parameter names win).
using TScriptArg = std::pair<std::string, std::variant<std::int32_t, std::string>>;
using TScriptArgs = std::vector<TScriptArg>;

// The message for an engine error code at `position` in `text`; empty for 0.
std::string ScriptErrorText(const std::string& text, std::int32_t position, std::uint16_t code);

class TSetupScriptGlue : public TScriptGlue {
 public:
  // `host` must outlive the glue.
  explicit TSetupScriptGlue(TScriptHost& host);
  ~TSetupScriptGlue() override;

  bool Load(const std::string& compiled_code) override;
  bool InitializeSetup() override;
  void DeInitializeSetup() override;
  void CurStepChanged(TCurStep step) override;
  bool CheckFunction(const std::string& function_name) override;
  std::string CodeConst(const std::string& function, const std::string& param) override;
  bool NeedRestart() override;
  bool SkipCurPage(TWizardPage page) override;
  bool NextButtonClick(TWizardPage page) override;
  bool BackButtonClick(TWizardPage page) override;
  void CurPageChanged(TWizardPage page) override;
  bool CheckPassword(const std::string& password) override;
  bool Running() const override { return in_call_; }

  // The helpers every event goes through.
  bool ScriptFunctionExists(const std::string& name) const;
  void RunScriptProcedure(const std::string& name, const TScriptArgs& args, bool report_missing);
  bool RunScriptBooleanFunction(const std::string& name, const TScriptArgs& args,
                                bool default_value, bool report_missing);
  std::string RunScriptStringFunction(const std::string& name, const TScriptArgs& args,
                                      const std::string& default_value, bool report_missing);
  // Shows the message of a non-zero code; true for code 0.
  bool ShowScriptError(std::int32_t position, std::uint16_t code);
  // Closes the open search and frees the engine; every helper then returns
  // its default.
  void FreeScriptEngine();

  bool ScriptCompiled() const { return compiled_; }

 private:
  enum class TCallOutcome { Ok, Default };
  // Runs the call; Ok with the result when the caller should check it.
  TCallOutcome Call(const std::string& name, const TScriptArgs& args, bool report_missing,
                    script::TQelVariantPtr& result);
  static std::uint16_t StatementHook(void* user_data, script::TQelPasScript& engine,
                                     std::int32_t offset);

  TScriptHost& host_;
  std::unique_ptr<TSetupLibraryState> state_;
  std::unique_ptr<script::TQelPasScript> engine_;
  bool compiled_ = false;
  bool in_call_ = false;
};

}  // namespace setup

// kovo-script FILE --call NAME: runs one procedure or function of a script
// with the standard library and a WriteLn host procedure, for script authors.
// kovo-script FILE --setup SETUPDIR --call NAME: the same with the setup
// function library, against a setup and the current machine.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "script/engine.h"
#include "setup_mode.h"

namespace {

uint16_t UnitRequest(void*, script::TQelPasScript& engine, const std::string& unit) {
  if (unit != "SYSTEM") return script::seUnknownIdentifier;
  engine.RegisterStandardLibrary(false);
  engine.RegisterHostFunction(kovo_script::WriteLnProc, "procedure WriteLn(S: String)", nullptr);
  return 0;
}

int ReportError(const script::TQelPasScript& engine, const std::string& text) {
  int line = 1;
  int column = 1;
  script::ScriptErrorLineColumn(text, engine.LastErrorPos(), &line, &column);
  std::fprintf(stderr, "Script error on line %d, position %d: %s.\n", line, column,
               script::TQelPasScript::ErrorCodeText(engine.LastErrorCode()).c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool setup_mode =
      argc == 6 && std::string(argv[2]) == "--setup" && std::string(argv[4]) == "--call";
  if (!setup_mode && (argc != 4 || std::string(argv[2]) != "--call")) {
    std::fprintf(stderr, "usage: kovo-script FILE [--setup SETUPDIR] --call NAME\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "kovo-script: cannot read %s\n", argv[1]);
    return 2;
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  const std::string text = buf.str();
  if (setup_mode) return kovo_script::RunSetupScript(text, argv[3], argv[5]);

  script::TQelPasScript engine;
  engine.SetUnitRequestHandler(UnitRequest);
  try {
    engine.LoadScriptText(text);
    if (engine.LastErrorCode() != 0) return ReportError(engine, text);
    script::TScriptVarList args;
    script::TQelVariantPtr result = engine.CallScriptFunction(argv[3], args);
    if (engine.LastErrorCode() != 0) return ReportError(engine, text);
    if (result) {
      std::string shown = kovo_script::DisplayValue(*script::ResolveReference(result.get()));
      shown.push_back('\n');
      std::fwrite(shown.data(), 1, shown.size(), stdout);
    }
  } catch (const script::EScriptFault& e) {
    // A fault of the platform reaches the host, which shows it as a sentence.
    std::string what = e.what();
    if (what.empty() || what.back() > '.') what.push_back('.');
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", what.c_str());
    return 1;
  }
  return 0;
}

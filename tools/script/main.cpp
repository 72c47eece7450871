// kovo-script FILE --call NAME: runs one procedure or function of a script
// with the standard library and a WriteLn host procedure, for script authors.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "script/engine.h"

namespace {

uint16_t WriteLnProc(void*, void*, const std::string&, script::TScriptVarList& params,
                     script::TQelVariant*) {
  std::string s = script::GetString(params.Get(0));
  s.push_back('\n');
  std::fwrite(s.data(), 1, s.size(), stdout);
  return 0;
}

uint16_t UnitRequest(void*, script::TQelPasScript& engine, const std::string& unit) {
  if (unit != "SYSTEM") return script::seUnknownIdentifier;
  engine.RegisterStandardLibrary(false);
  engine.RegisterHostFunction(WriteLnProc, "procedure WriteLn(S: String)", nullptr);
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

std::string Display(const script::TQelVariant& v) {
  using namespace script;
  const uint16_t c = v.Code();
  if (c == svtCardinal) return std::to_string(static_cast<uint32_t>(v.Int));
  if (IsIntegerCode(c)) return std::to_string(v.Int);
  if (c == svtBoolean) return v.Int ? "True" : "False";
  if (IsTextualCode(c)) return GetString(&v);
  if (IsFloatCode(c)) {
    char buf[128];
    std::snprintf(buf, sizeof buf, "%12.2Lf", v.Float);
    return buf;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::string(argv[2]) != "--call") {
    std::fprintf(stderr, "usage: kovo-script FILE --call NAME\n");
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

  script::TQelPasScript engine;
  engine.SetUnitRequestHandler(UnitRequest);
  try {
    engine.LoadScriptText(text);
    if (engine.LastErrorCode() != 0) return ReportError(engine, text);
    script::TScriptVarList args;
    script::TQelVariantPtr result = engine.CallScriptFunction(argv[3], args);
    if (engine.LastErrorCode() != 0) return ReportError(engine, text);
    if (result) {
      std::string shown = Display(*script::ResolveReference(result.get()));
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

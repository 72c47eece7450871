// bench-script FILE NAME: loads FILE with the standard library and calls NAME
// once, printing its result, so a runner can time the engine on a workload.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "script/engine.h"

namespace {

uint16_t UnitRequest(void*, script::TQelPasScript& engine, const std::string& unit) {
  if (unit != "SYSTEM") return script::seUnknownIdentifier;
  engine.RegisterStandardLibrary(false);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench-script FILE NAME\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  script::TQelPasScript engine;
  engine.SetUnitRequestHandler(UnitRequest);
  engine.LoadScriptText(text.str());
  script::TScriptVarList args;
  script::TQelVariantPtr result;
  if (engine.LastErrorCode() == 0) result = engine.CallScriptFunction(argv[2], args);
  if (engine.LastErrorCode() != 0) {
    std::fprintf(stderr, "error %u at %d: %s\n", engine.LastErrorCode(), engine.LastErrorPos(),
                 script::TQelPasScript::ErrorCodeText(engine.LastErrorCode()).c_str());
    return 1;
  }
  std::printf("%d\n", script::GetInteger(result.get()));
  return 0;
}

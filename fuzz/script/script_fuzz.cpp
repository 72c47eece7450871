// Loads arbitrary text as a script and calls its first procedures with zeroed
// arguments, twice over (the second round runs on what the first compiled),
// under a statement budget; each input runs with the compiled forms on
// and off, and the two runs must agree exactly: results, error codes and
// positions, faults, the statement hook's offsets in order, and the globals
// and "var" arguments left behind. Calls nest at most 200
// deep, so endless recursion stops at the same call both ways; where the stack
// guard stops deep nesting instead (also code 40), the two paths may stop at
// different depths, so the runs are compared only up to there.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "script/engine.h"

namespace {

constexpr int kStatementBudget = 5000;
constexpr uint16_t kBudgetSpent = 999;

// The budget, and the hook's offsets since the last look, folded into a hash
// so that long loops keep the trace small.
struct Budget {
  int left = kStatementBudget;
  uint64_t hooks = 0;
  int calls = 0;
};

uint64_t Fold(uint64_t h, uint64_t v) { return (h ^ v) * 0x100000001b3ull; }

uint16_t Hook(void* user, script::TQelPasScript&, int32_t offset) {
  auto* b = static_cast<Budget*>(user);
  b->hooks = Fold(b->hooks, static_cast<uint32_t>(offset));
  ++b->calls;
  return --b->left < 0 ? kBudgetSpent : 0;
}

// The hook calls since the last look, then starts over.
std::string TakeHooks(Budget& b) {
  std::string s = " hooks " + std::to_string(b.calls) + ":" + std::to_string(b.hooks);
  b.hooks = 0;
  b.calls = 0;
  return s;
}

// What a value shows from the outside, elements and fields included.
uint64_t FoldValue(uint64_t h, const script::TQelVariant* v, int depth = 0) {
  v = script::ResolveReference(const_cast<script::TQelVariant*>(v));
  if (!v || depth > 4) return Fold(h, 7);
  h = Fold(h, v->Code());
  h = Fold(h, static_cast<uint32_t>(script::GetInteger(v)));
  for (char c : script::GetString(v)) h = Fold(h, static_cast<uint8_t>(c));
  // Floats exactly: both paths round the same way (any NaN counts as one).
  const long double r = script::GetReal(v);
  uint64_t bits[2] = {0, 0};
  if (!std::isnan(r)) std::memcpy(bits, &r, 10);
  h = Fold(Fold(h, bits[0]), bits[1]);
  h = Fold(h, v->Items.size());
  for (size_t i = 0; i < v->Items.size() && i < 64; ++i) h = FoldValue(h, v->Items[i], depth + 1);
  return h;
}

uint16_t Sink(void*, void*, const std::string&, script::TScriptVarList&, script::TQelVariant*) {
  return 0;
}

// A host function that fails with its argument as the code (0 succeeds).
uint16_t Code(void*, void*, const std::string&, script::TScriptVarList& params,
              script::TQelVariant*) {
  const int32_t c = script::GetInteger(params.Get(0));
  return c > 0 && c < 60 ? static_cast<uint16_t>(c) : 0;
}

uint16_t Unit(void*, script::TQelPasScript& engine, const std::string& unit) {
  if (unit != "SYSTEM") return 3;
  engine.RegisterStandardLibrary(false);
  engine.RegisterHostFunction(Sink, "procedure WriteLn(S: String)", nullptr);
  engine.RegisterHostFunction(Code, "function HostCode(C: Longint): Longint", nullptr);
  return 0;
}

// What a run shows from the outside: the load, then one entry per call.
std::vector<std::string> RunAll(const std::string& text, bool plans) {
  // Half the inputs stop after a few statements, each at its own place, so
  // that the hook's answer stops every kind of statement somewhere.
  uint64_t h = 0;
  for (char c : text) h = Fold(h, static_cast<uint8_t>(c));
  const int per_call = (h & 1) ? kStatementBudget : 1 + static_cast<int>((h >> 1) % 97);
  Budget budget;
  script::TQelPasScript engine(&budget);
  engine.SetUnitRequestHandler(Unit);
  engine.SetStatementHook(Hook);
  engine.SetCompiledFormsEnabled(plans);
  engine.SetMaxCallDepth(200);
  engine.SetStackBudget(3 << 20);
  std::vector<std::string> trace;
  try {
    engine.LoadScriptText(text);
  } catch (const script::EScriptFault& e) {
    trace.push_back(std::string("load!") + e.what());
  }
  if (engine.LastErrorCode() == script::seRecursionTooDeep) return {"deep"};
  trace.push_back(std::to_string(engine.LastErrorCode()) + "@" +
                  std::to_string(engine.LastErrorPos()));
  trace.back() += TakeHooks(budget);
  for (int round = 0; round < 2; ++round) {
    int called = 0;
    for (const auto& p : engine.Procedures()) {
      if (p->Kind != 1) continue;
      if (called++ == 8) break;
      script::TScriptVarList args;
      std::vector<script::TQelVariantPtr> targets;
      for (const script::TProcParam& param : p->Params) {
        if (param.ByRef) {
          targets.push_back(script::CreateValue(param.Type));
          script::TQelVariant* ref = args.AddUnchecked(
              param.Name, script::CreateValue(engine.GetUnnamedType(15, nullptr)));
          ref->Ref = targets.back().get();
        } else {
          args.AddUnchecked(param.Name, script::CreateValue(param.Type));
        }
      }
      // Each call has a budget of its own, so one endless loop leaves the other calls to run.
      budget.left = per_call;
      std::string entry;
      try {
        script::TQelVariantPtr r = engine.CallScriptFunction(p->Name, args);
        entry = p->Name + "=" +
                (r ? script::GetString(r.get()) + "/" + std::to_string(script::GetInteger(r.get()))
                   : std::string("-"));
      } catch (const script::EScriptFault& e) {
        entry = p->Name + "!" + e.what();
      }
      if (engine.LastErrorCode() == script::seRecursionTooDeep) {
        trace.push_back("deep");
        return trace;
      }
      uint64_t state = 0;
      for (const auto& t : targets) state = FoldValue(state, t.get());
      for (int g = 0; g < engine.Globals().Count(); ++g)
        state = FoldValue(state, engine.Globals().Get(g));
      trace.push_back(entry + " " + std::to_string(engine.LastErrorCode()) + "@" +
                      std::to_string(engine.LastErrorPos()) + TakeHooks(budget) + " state " +
                      std::to_string(state));
    }
  }
  return trace;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  script::ScriptMemoryLimits().max_text_length = 1 << 20;
  script::ScriptMemoryLimits().max_array_length = 1 << 16;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> planned = RunAll(text, true);
  const std::vector<std::string> tokens = RunAll(text, false);
  for (size_t i = 0; i < planned.size() || i < tokens.size(); ++i) {
    const std::string a = i < planned.size() ? planned[i] : "(none)";
    const std::string b = i < tokens.size() ? tokens[i] : "(none)";
    if (a == "deep" || b == "deep") break;
    if (a != b) {
      std::fprintf(stderr, "entry %zu\nplanned: %s\ntokens:  %s\n", i, a.c_str(), b.c_str());
      __builtin_trap();
    }
  }
  return 0;
}

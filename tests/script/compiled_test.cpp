// Procedure bodies run as statement trees behave exactly as their tokens do:
// the same results and side effects, the same errors at the same places, the
// same faults, and the statement hook called at the same offsets in the same
// order, also when the hook stops the script part-way.
#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "script/engine.h"

namespace {

using script::TQelPasScript;

// Answers its argument as the error code (0: success).
uint16_t HostFail(void*, void*, const std::string&, script::TScriptVarList& params,
                  script::TQelVariant*) {
  return static_cast<uint16_t>(script::GetInteger(params.Get(0)));
}

uint16_t Unit(void*, TQelPasScript& engine, const std::string& unit) {
  if (unit != "SYSTEM") return 3;
  engine.RegisterStandardLibrary(false);
  engine.RegisterHostFunction(HostFail, "function HostFail(Code: Longint): Longint", nullptr);
  return 0;
}

struct HookLog {
  std::vector<int32_t> offsets;
  int stop_at = -1;  // the hook call (0-based) that answers 50, or -1
};

uint16_t Hook(void* user, TQelPasScript&, int32_t offset) {
  auto* log = static_cast<HookLog*>(user);
  log->offsets.push_back(offset);
  return static_cast<int>(log->offsets.size()) - 1 == log->stop_at ? 50 : 0;
}

// One call of F as seen from outside.
struct Call {
  std::string value;
  int code = 0;
  int pos = -1;
  std::string fault;
  std::vector<int32_t> hooks;
  std::string log;  // the global LOG after the call
  bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Call& c) {
  os << "value '" << c.value << "' code " << c.code << "@" << c.pos << " fault '" << c.fault
     << "' log '" << c.log << "' hooks";
  for (int32_t h : c.hooks) os << " " << h;
  return os;
}

struct Run {
  std::vector<Call> calls;
  bool compiled = false;  // whether F got a statement tree
};

const char* const kPrelude =
    "type TR = record x: Integer; n: array of Integer; end;\n"
    "var gr: TR; grid: array of array of Integer; ad: array of Double; at: array of Boolean;\n"
    "var g, h, gi: Integer; gb: Byte; log: String; a: array of Integer; ab: array of Byte;\n"
    "const K = 3;\n"
    "procedure L(x: Integer); begin log := log + IntToStr(x) + ' ' end;\n"
    "procedure Two(x, y: Integer); begin g := x + y end;\n"
    "procedure Nothing; begin end;\n"
    "procedure Inc(var x: Integer); begin x := x + 1 end;\n"
    "procedure SetG; begin g := 5 end;\n"
    "procedure Loop(var n: Integer); begin for n := 1 to 3 do L(n) end;\n"
    "function Tick: Boolean; begin h := h + 1; Result := h mod 4 <> 0 end;\n"
    "function Lab(n: Integer): Integer; begin L(100 + n); Result := n end;\n"
    "function Fact(n: Integer): Integer;\n"
    "begin if n <= 1 then Result := 1 else Result := n * Fact(n - 1) end;\n"
    "function Deep(n: Integer): Integer; begin Result := Deep(n + 1) end;\n"
    "function Half(n: Integer): Double; begin Result := n / 2 end;\n"
    "function Third(n: Integer): Extended; begin Result := n / 3 end;\n"
    "function DropGrid: Integer; begin SetArrayLength(grid, 0); Result := 9 end;\n"
    "function Rep(t: String; n: Integer): String;\n"
    "begin while n > 0 do begin Result := Result + t; n := n - 1 end end;\n"
    // Runs the same library calls again from inside their own arguments.
    "function Nest(n: Integer): String;\n"
    "begin if n > 0 then Result := Copy(IntToStr(n) + Nest(n - 1), 1, Length(Nest(n - 1)) + 2) "
    "end;\n"
    // Frames of twenty slots and more: sixty of them take more than a block
    // of the value stack, and the references point into earlier blocks.
    "function Wide(n: Integer; var t: Integer; var w: String): Integer;\n"
    "var v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14, v15: Integer;\n"
    "  x: Double; r: TR; st: String;\n"
    "begin v15 := n; x := n / 2; r.x := n; st := IntToStr(n); t := t + 1;\n"
    "  if n > 0 then Result := Wide(n - 1, v15, st) + v15 else Result := 0;\n"
    "  w := w + st + '.'; Result := Result + Round(x) + r.x + Length(st) end;\n"
    "function BadLocals: Integer; var q: Nope; begin Result := 1 end;\n"
    "function DupLocal(x: Integer): Integer; var x: Integer; begin Result := 1 end;\n"
    "function ResultLocal: Integer; var result: Integer; begin Result := 1 end;\n"
    "procedure PResult; var result: Integer; begin result := 3; g := result end;\n"
    "type TS = record n: String; k: Integer; end;\n"
    "var gw: array of String; gc: array of Char; gs: array of TS;\n"
    "var gm: array of array of String;\n"
    "function DropW: Integer; begin SetArrayLength(gw, 0); SetArrayLength(gm, 0); Result := 0 "
    "end;\n"
    "procedure Shout(var x: String); begin x := x + '!' end;\n"
    // A reference read inside parentheses after a call, and before one.
    "function AfterCall(var x: Integer): Integer; begin Result := Lab(1) + (x * 2 - -x) + x end;\n"
    "function BeforeCall(var x: Integer): Integer; begin Result := (x + 1) * Lab(x) end;\n"
    "function Mix(ch: Char; dv: Double; ev: Extended; on: Boolean; tx: String; w: Byte): String;\n"
    "begin Result := tx + ch + IntToStr(Round(dv * 10) + Round(ev * 100) + w);\n"
    "  if on then Result := Result + '!' end;\n"
    "procedure Echo(var x: String; var n: Integer); begin log := log + Rep(x, n) + ' ' end;\n"
    "function Before(var x: String; y: String): Boolean; begin Result := x < y; x := y end;\n"
    "procedure Cut(var x: Integer; n: Integer); begin SetArrayLength(a, n); x := 5 end;\n"
    "function GrowA: Integer; begin SetArrayLength(a, GetArrayLength(a) + 3); Result := 3 end;\n";

// Hook offsets and the result of one call of F on an engine already set up.
Call CallF(TQelPasScript& engine, HookLog& hooks) {
  Call c;
  script::TScriptVarList args;
  try {
    script::TQelVariantPtr v = engine.CallScriptFunction("F", args);
    c.value = v ? script::GetString(v.get()) : "-";
  } catch (const script::EScriptFault& e) {
    c.fault = e.what();
  }
  c.code = engine.LastErrorCode();
  c.pos = engine.LastErrorPos();
  c.hooks = std::move(hooks.offsets);
  hooks.offsets.clear();
  return c;
}

// Loads the prelude and F, then calls F twice (the second call runs on what
// the first one made); the hook stops at its stop_at-th call.
Run RunF(const std::string& f, bool plans, int stop_at) {
  HookLog hooks;
  hooks.stop_at = stop_at;
  TQelPasScript engine(&hooks);
  engine.SetUnitRequestHandler(Unit);
  engine.SetCompiledFormsEnabled(plans);
  engine.SetMaxCallDepth(60);
  engine.LoadScriptText(std::string(kPrelude) + f + "\nbegin end.");
  EXPECT_EQ(engine.LastErrorCode(), 0) << f;
  engine.SetStatementHook(Hook);
  Run run;
  for (int i = 0; i < 2; ++i) {
    Call c = CallF(engine, hooks);
    // The stop applies to the first call only.
    hooks.stop_at = -1;
    c.log = script::GetString(engine.Globals().Get(engine.Globals().Find("LOG")));
    run.calls.push_back(c);
  }
  const script::TProcedure* p = engine.FindProcedure("F");
  run.compiled = p && p->Compiled != nullptr;
  return run;
}

struct Case {
  const char* body;  // F's statement; F is "function F: String; var ...;"
  int code;          // the first call's error code: what the case is about
  // Whether the body gets a tree; the one shape left to the tokens must
  // match them too.
  bool compiles;
};

// Runs every case both ways, with the hook never stopping and stopping at a
// few places, and requires the same outcome.
void ExpectSameBothWays(const Case* cases, size_t n) {
  for (size_t ci = 0; ci < n; ++ci) {
    const Case& c = cases[ci];
    // Locals only before a BEGIN: loading passes over them up to the first one.
    const std::string body = c.body;
    const std::string f =
        std::string("function F: String;\n") +
        (body.rfind("begin", 0) == 0 ? "var i, j: Integer; b: Byte; s: String;\n" : "") + body +
        ";";
    SCOPED_TRACE(c.body);
    const Run tokens = RunF(f, false, -1);
    const Run planned = RunF(f, true, -1);
    EXPECT_EQ(planned.compiled, c.compiles);
    EXPECT_FALSE(tokens.compiled);
    EXPECT_EQ(tokens.calls[0].code, c.code) << tokens.calls[0];
    ASSERT_EQ(planned.calls.size(), tokens.calls.size());
    for (size_t i = 0; i < tokens.calls.size(); ++i) {
      EXPECT_EQ(planned.calls[i], tokens.calls[i]) << "call " << i;
    }
    const int hooks = static_cast<int>(tokens.calls[0].hooks.size());
    for (int stop : {0, 1, 2, hooks / 2, hooks - 1}) {
      if (stop < 0 || stop >= hooks) continue;
      SCOPED_TRACE("hook stops at call " + std::to_string(stop));
      const Run t = RunF(f, false, stop);
      const Run p = RunF(f, true, stop);
      EXPECT_EQ(t.calls[0].code, 50);
      EXPECT_EQ(p.calls, t.calls);
    }
  }
}

TEST(CompiledBodies, BlocksAndBranchesMatchTheTokenPath) {
  const Case cases[] = {
      // THEN directly followed by END closes the block, True or False.
      {"begin begin if g = 0 then g := 1 end; L(g); begin if g = 0 then g := 2 end; L(g) end", 0,
       true},
      {"begin if g = 0 then L(1) end", 0, true},
      // Single mode: a call needs no ";" before the next statement of its branch.
      {"begin if g = 0 then L(1) L(2); if g = 1 then L(3) L(4); L(5) end", 0, true},
      {"begin if g = 0 then L(1) L(2) else L(3) L(4); L(5) end", 0, true},
      {"L(1) L(2) if g = 0 then L(3)", 0, true},
      // A BEGIN block ends the THEN branch; what follows runs either way.
      {"begin if g = 0 then begin L(1) end g := g + 7; L(g); if g = 0 then begin L(2) end L(3) end",
       0, true},
      // Nested IF/ELSE: an ELSE belongs to the nearest IF without one.
      {"begin if g = 0 then if g = 1 then L(1) else L(2); if g = 1 then if g = 0 then L(3) else "
       "L(4) else L(5); if g = 0 then while g < 0 do if g = 0 then L(6) else L(7) else L(8) end",
       0, true},
      {"begin if g = 0 then L(1) else if g = 1 then L(2) else L(3); L(4) end", 0, true},
      // Empty statements and branches.
      {"begin ;; if g = 0 then else L(1); if g = 0 then L(2) else ; while g < 0 do ; "
       "repeat until True; case g of end; begin end end",
       0, true},
      // Calls inside conditions run where they stand, both sides of AND/OR.
      {"begin while Tick do L(h); if Tick and Tick then L(1) else L(2); "
       "repeat L(h) until not (Tick and Tick) end",
       0, true},
      {"begin g := g + 1; L(g); gb := gb + 100; L(gb) end", 0, true},  // globals kept
      {"begin L(Fact(5)); if Fact(3) = 6 then L(6) end", 0, true},
      // EXIT, and BREAK outside a loop, end the procedure normally.
      {"begin L(1); if g = 0 then exit; L(2) end", 0, true},
      {"begin L(1); break; L(2) end", 0, true},
      {"begin L(1); if g = 0 then break else L(9); L(2) end", 0, true},
      {"begin Result := 'r'; exit; Result := 'x' end", 0, true},
  };
  ExpectSameBothWays(cases, std::size(cases));
}

TEST(CompiledBodies, LoopsMatchTheTokenPath) {
  const Case cases[] = {
      {"begin for i := 1 to 3 do L(i); L(i); for i := 3 downto 1 do L(i); L(i) end", 0, true},
      {"begin for i := 1 to 0 do L(i); L(i); for i := 0 downto 1 do L(i); L(i) end", 0, true},
      // Both bounds take the variable's type: 260 becomes 4, no pass.
      {"begin for b := 250 to 260 do L(b); L(b); for b := 254 to 255 do L(b) end", 0, true},
      {"begin i := 5; for i := i to i + 2 do L(i) end", 0, true},
      // BREAK in IF in WHILE ends the WHILE; in a REPEAT it continues after
      // the UNTIL, whose condition is not evaluated.
      {"begin i := 0; while i < 9 do begin i := i + 1; if i = 3 then break; L(i) end; L(99) end", 0,
       true},
      {"begin i := 0; while True do if i > 2 then break else i := i + 1; L(i) end", 0, true},
      {"begin repeat L(1); if h >= 0 then break; L(2) until Tick; L(h) end", 0, true},
      {"begin repeat L(h); if not Tick then break until False; L(h) end", 0, true},
      {"begin for i := 1 to 5 do begin for j := 1 to 5 do begin if j > i then break; L(j) end; "
       "if i = 3 then break end; L(i); L(j) end",
       0, true},
      {"begin for i := 1 to 5 do begin L(i); if i = 2 then exit end; L(99) end", 0, true},
      {"begin while Tick do begin L(h); repeat exit until False end end", 0, true},
      // CASE: every label is evaluated, the first match runs, ELSE only without one.
      {"begin case 2 of Lab(1): L(1); Lab(2): L(2); Lab(2): L(3) else L(4) end; "
       "case 5 of Lab(1): L(1) else L(4); end end",
       0, true},
      {"begin for i := 1 to 4 do case i of 1: L(1); 2: begin L(2); break end else L(3) end; L(i) "
       "end",
       0, true},
      {"begin s := 'b'; case s of 'a': L(1); 'b': L(2) end; i := 7; case i mod 3 of 1: L(i) end "
       "end",
       0, true},
      // Labels of literals only are evaluated once per selector type; the others at every pass.
      {"begin for i := 1 to 9 do case i mod 5 of 0: L(0); 1 + 1: L(2); -3 + 4: L(1); K: L(3); "
       "Lab(4): L(4) end end",
       0, true},
      {"begin gb := 200; for i := 1 to 2 do case gb of 200: L(1); 456: L(2); 300 - 100: L(3) end "
       "end",
       0, true},
      {"begin for i := 1 to 3 do case i of 2: L(2); 1 div 0: L(0) end end", 0, true},
      // The loop variable: a "var" parameter, a global set by a called procedure.
      {"begin Loop(gi); L(gi); Loop(g) end", 0, true},
      {"begin g := 0; L(g); for g := 1 to 3 do SetG end", 12, true},
      {"begin for i := 1 to 3 do i := 2 end", 12, true},
      {"begin for i := 1 to 3 do Inc(i) end", 18, true},
      // Read-only only while the loop runs, also after it failed.
      {"begin for gi := 1 to 3 do if gi = 2 then L(1 div (gi - 2)) end", 0, true},
      {"begin i := 6; while i > -3 do begin i := i - 1; L(12 div i) end end", 0, true},
      {"begin for i := 1 to 2 do while Tick do L(h) end", 0, true},
  };
  ExpectSameBothWays(cases, std::size(cases));
}

TEST(CompiledBodies, ErrorsMatchTheTokenPath) {
  const Case cases[] = {
      // Element assignment: in range, out of range either side, not an array.
      {"begin SetArrayLength(a, 2); a[1] := 4; L(a[1]); a[2] := 1 end", 28, true},
      {"begin SetArrayLength(a, 2); i := -1; a[i] := 1 end", 28, true},
      {"begin SetArrayLength(a, 2); a[0] := 'x' end", 14, true},
      {"begin i[0] := 1 end", 14, true},
      {"begin SetArrayLength(a, 2); a['x'] := 1 end", 14, true},
      // A local index alone, read where it stands from the second write on:
      // Integer, Byte wrapped past the end, Cardinal turned negative.
      {"begin SetArrayLength(a, 4); for i := 0 to 3 do a[i] := i * i; for j := 3 downto 0 do "
       "L(a[j]) end",
       0, true},
      {"begin SetArrayLength(a, 3); for i := 0 to 3 do begin b := 2 - i; a[b] := i; L(a[b]) end "
       "end",
       28, true},
      {"var c: Cardinal; begin SetArrayLength(a, 2); c := 1; a[c] := 5; L(a[1]); c := 4294967295; "
       "a[c] := 1 end",
       28, true},
      // Elements stay where they are while an array grows under a write into
      // one of them, and outlive a cut while a "var" parameter points into them.
      {"begin SetArrayLength(a, 2); a[1] := GrowA; a[4] := GrowA; L(a[1]); L(a[4]); "
       "L(GetArrayLength(a)); SetArrayLength(a, 3); a[2] := GrowA; L(a[2] + GetArrayLength(a)) end",
       0, true},
      {"begin SetArrayLength(a, 4); a[2] := 1; Cut(a[2], 1); L(GetArrayLength(a)); Cut(a[0], 0); "
       "SetArrayLength(a, 3); L(a[0] + a[2]); GrowA; Cut(a[5], 4); L(a[3]) end",
       0, true},
      // Elements keep their own type after an array assignment.
      {"begin SetArrayLength(ab, 2); ab[0] := 200; a := ab; a[0] := a[0] + 100; L(a[0]); "
       "a[1] := 300; L(a[1]) end",
       0, true},
      {"begin K := 4 end", 12, true},
      {"begin L(1); TRUE := False end", 12, true},
      // Errors in branches never taken stay silent; taken, they report where.
      {"begin if g = 99 then Nope := 1; if g = 99 then i := 1 div 0; if g = 99 then K := 1; "
       "if g = 99 then a[9] := 1; while g = 99 do i := 'x'; for i := 1 to 0 do i := 3; L(1) end",
       0, true},
      {"begin if g = 0 then Nope := 1 end", 3, true},
      {"begin if g = 0 then i := 'x' end", 14, true},
      {"begin if g = 0 then begin L(1); i := True end end", 14, true},
      {"begin L(1); Nope end", 3, true},
      {"begin for nope := 1 to 2 do L(1) end", 3, true},
      {"begin for 1 := 1 to 2 do L(1) end", 4, true},
      {"begin for s := 1 to 2 do L(1) end", 34, true},
      {"begin for K := 1 to 2 do L(1) end", 18, true},
      {"begin for i = 1 to 2 do L(1) end", 13, true},
      {"begin for i := 1 do L(1) end", 23, true},
      {"begin for i := 1 to 2; L(1) end", 24, true},
      // Statements that cannot be read to their end run what comes before the error.
      {"begin for i := Lab(1) do L(1) end", 23, true},
      {"begin for i := Lab(1) to Lab(2); L(1) end", 24, true},
      {"begin SetArrayLength(a, 2); a[Lab(1)] L(2) end", 13, true},
      {"begin SetArrayLength(grid, 1); grid[0][Lab(1)] := 1 end", 28, true},
      {"begin L(1); i := 1 L(2) end", 15, true},
      {"begin while 1 do L(1) end", 14, true},
      {"begin if 'x' then L(1) end", 14, true},
      {"begin case g of 'a': L(1) end end", 14, true},
      {"begin L(1); else L(2) end", 12, true},
      {"begin repeat L(1) end end", 38, true},
      {"begin repeat begin L(1) until g = 0 end end", 27, true},
      {"begin L(1); then end", 12, true},
      // Missing keywords.
      {"begin L(1); if g = 0 L(1) end", 15, true},
      {"begin L(1); if g = 0 do L(1) end", 20, true},
      {"begin L(1); while g < 0 L(1) end", 15, true},
      {"begin L(1); while g < 0 then L(1) end", 15, true},
      {"begin L(1); case g L(1) end end", 15, true},
      // Calls with wrong arguments.
      {"begin L(1); Two(1) end", 19, true},
      {"begin L(1); Two(1, 2, 3) end", 17, true},
      {"begin L(1); Two end", 16, true},
      {"begin L(1); Nothing(1) end", 37, true},
      {"begin L(1); Nothing() ; Inc(K) end", 18, true},
      {"begin L(1); Inc(gb) end", 14, true},
      {"begin L(1); Inc(Two) end", 18, true},
      {"begin L(1); L(Nope) end", 3, true},
      {"begin L(1); i := Nothing end", 31, true},
      // A name with neither selectors nor ":=" after it; a block meeting the
      // other block's closing keyword or an ELSE.
      {"begin L(1); i 1 end", 13, true},
      {"begin L(1); repeat L(2) else L(3) until True end", 12, true},
      {"begin if g = 0 then begin L(1); L(2) until True end", 27, true},
      // Host functions: an error code stops the script after the call.
      {"begin HostFail(0); L(1); i := HostFail(0) + HostFail(25) end", 25, true},
      {"begin L(1); if HostFail(7) = 0 then L(2) end", 7, true},
      {"begin L(Deep(0)) end", 40, true},
      // Assignments through selectors: fields, nested elements, both index forms.
      {"begin gr.x := 5; L(gr.x); SetArrayLength(gr.n, 2); gr.n[1] := 7; L(gr.n[1] + gr.x) end", 0,
       true},
      {"begin SetArrayLength(grid, 2); SetArrayLength(grid[1], 2); grid[1][1] := 3; "
       "grid[1, 0] := 4; L(grid[1][1] * grid[1][0]) end",
       0, true},
      {"begin SetArrayLength(grid, 1); L(1); grid[0][0] := 1 end", 28, true},
      {"begin SetArrayLength(grid, 1); grid[0, 0, 0] := 1 end", 28, true},
      {"begin SetArrayLength(grid, 1); SetArrayLength(grid[0], 1); grid[0, 0, 0] := 1 end", 30,
       true},
      {"begin L(1); gr.y := 1 end", 3, true},
      {"begin gr.x.y := 1 end", 14, true},
      {"begin gr[0] := 1 end", 14, true},
      {"begin gr.n[g - 1] := 1 end", 28, true},
      {"begin gr.x := 'a' end", 14, true},
      {"begin gr.x 1 end", 13, true},
      {"begin K.x := 1 end", 12, true},
      {"begin SetArrayLength(grid, 1); SetArrayLength(grid[0], 1); grid[0][0] := DropGrid; "
       "L(GetArrayLength(grid)) end",
       0, true},
  };
  ExpectSameBothWays(cases, std::size(cases));
}

// Elements read inside compiled expressions: each kind of array and index,
// nested arrays and fields, and every way a read can fail or find another
// type than it was compiled for.
TEST(CompiledBodies, ElementReadsMatchTheTokenPath) {
  const Case cases[] = {
      {"begin SetArrayLength(a, 3); a[0] := 2; a[1] := 5; a[2] := 7; i := 1; "
       "j := a[i - 1] + a[i] * a[i + 1]; L(j); L(a[2 - i] - a[0]); if a[i] > a[0] then L(a[K - 1]) "
       "end",
       0, true},
      {"begin SetArrayLength(a, 2); i := 1; j := a[i] + a[i + 1]; L(j) end", 28, true},
      {"begin SetArrayLength(a, 2); i := 1; L(a[0]); j := 1 + a[i - 2] end", 28, true},
      {"begin SetArrayLength(a, 2); i := 2; j := 3 * a[i] end", 28, true},
      {"begin SetArrayLength(a, 2); i := 0; j := a[1 div i] + 1 end", 0, true},
      {"begin SetArrayLength(grid, 2); SetArrayLength(grid[1], 2); grid[1][1] := 3; "
       "grid[1][0] := 4; i := 1; j := grid[i][i] * grid[i, i - 1] + grid[i][0]; L(j); "
       "L(grid[i][j - 14]) end",
       28, true},
      {"begin SetArrayLength(grid, 2); i := 0; j := grid[1][i] + 1 end", 28, true},
      {"begin SetArrayLength(grid, 1); SetArrayLength(grid[0], 1); "
       "j := grid[0][0] + DropGrid + grid[0][0] end",
       28, true},
      {"begin SetArrayLength(grid, 1); SetArrayLength(grid[0], 2); j := grid[0][Lab(1)] + 1; L(j) "
       "end",
       0, true},
      // Byte elements in an array of Integers: guards find the other type.
      {"begin SetArrayLength(ab, 2); ab[0] := 200; ab[1] := 100; a := ab; i := 0; "
       "j := a[i] + a[i + 1] * 2; L(j); a[1] := 300; L(a[i + 1] + 1); b := 1; L(a[b] - a[i]) end",
       0, true},
      {"begin SetArrayLength(gr.n, 2); gr.n[1] := 7; gr.x := 2; i := 2; "
       "L(gr.n[i - 1] * gr.x + gr.n[i - 2]); L(gr.n[i] + 1) end",
       28, true},
      {"begin SetArrayLength(a, 2); s := 'x'; j := a[s] + 1 end", 14, true},
      {"begin j := i[0] + 1 end", 14, true},
      {"begin j := gr[0] + 1 end", 14, true},
      {"begin SetArrayLength(ad, 2); ad[0] := 1.5; ad[1] := 2.25; i := 1; "
       "j := Round((ad[i - 1] * ad[i] + ad[0]) * 100); L(j); L(Round(ad[i + 1])) end",
       28, true},
      {"begin SetArrayLength(at, 2); at[1] := True; i := 1; if at[i] and not at[i - 1] then L(1); "
       "if at[i] and at[i + 1] then L(2) end",
       28, true},
      // Fields of elements, prefixes on elements and calls, elements inside
      // parentheses after a call (read on the full values).
      {"begin SetArrayLength(gs, 2); gs[1].k := 4; gs[0].k := 3; i := 1; "
       "j := gs[i].k * gs[i - 1].k - -gs[0].k; L(j); L(-Lab(2) + (gs[i].k + 1)); "
       "L(Lab(1) + (gs[i].k + 1) * 2); L(gs[i + 1].k) end",
       28, true},
      {"begin SetArrayLength(at, 2); at[0] := True; i := 0; "
       "if not at[i] or (Lab(1) > 0) and not (at[i + 1] = at[i]) then L(1) end",
       0, true},
      {"begin i := 3; L(AfterCall(i)); L(BeforeCall(i)); SetArrayLength(a, 2); a[1] := 5; "
       "L(AfterCall(a[1])); L(BeforeCall(a[i - 2])) end",
       0, true},
  };
  ExpectSameBothWays(cases, std::size(cases));
}

// Programs read plain variables where they stand and write the last result
// straight into the destination: a call between changes neither, and every
// store converts as the assignment would.
TEST(CompiledBodies, ProgramsMatchTheTokenPath) {
  const Case cases[] = {
      // Wide(0, gi, s) adds 1 to gi and returns 1: gi is read before and after.
      {"begin gi := 0; s := ''; i := gi + Wide(0, gi, s) + gi; L(i); L(gi); "
       "gi := gi * 10 + Wide(0, gi, s); L(gi); g := (gi - 1) * (Wide(0, gi, s) + gi); L(g); "
       "i := 4; j := i * 100 + Wide(0, i, s) * 10 + i; L(j) end",
       0, true},
      {"begin h := 0; if (h = 0) and Tick and (h = 1) then L(1); if (h = 1) = Tick and (h = 2) "
       "then L(2) end",
       0, true},
      // The destination read by its own expression, alone and with a cut.
      {"begin i := 7; i := i; L(i); b := 250; b := b + 10; L(b); b := i * 100; L(b); "
       "j := -i; L(j); j := not j; L(j); j := -(i + j) * -2; L(j) end",
       0, true},
      {"var x, y: Double; e: Extended; t: Single; begin x := 3; y := x; x := x; "
       "e := x / 3 + 1; t := e * 2; x := t + 2 * x; y := -x + (1 + 2 * y) / 4; "
       "L(Round(x * 1000)); L(Round(y * 1000)); L(Round(e * 1000)); t := 1 / 3; "
       "L(Round(t * 1000000.0)); if x > y then L(1); if not (e < t) then L(2) end",
       0, true},
      // Real and Comp round each result; float faults at "/".
      {"var x: Double; c: Comp; r: Real; t: Single; begin x := 0; c := 7; r := 2.5; t := 0.1; "
       "c := c / 2 + r; L(Round(c)); r := r * 3 - c / 3 + t; L(Round(r * 1000)); "
       "x := t * r - c; L(Round(x * 1000)); x := t / r; L(Round(x * 1000)); L(Round(1 / (x - x))) "
       "end",
       0, true},
      {"var x: Double; e: Extended; begin x := 0; e := 1; L(Round(e / (x * 2))); end", 0, true},
      {"var x: Double; e: Extended; begin x := 0; e := 0; L(Round(e / x + x / 0)) end", 0, true},
      // A selector's own type: CASE takes the value's.
      {"begin i := 3; case i * 2 of 6: L(6) else L(0) end; case i / 2 of 1.5: L(15) end; "
       "case i > 2 of True: L(1) end end",
       0, true},
      // Constant and variable indexes where they stand, a nested index.
      {"begin SetArrayLength(a, 3); a[0] := 4; a[1] := 5; a[2] := 1; gi := 2; "
       "L(a[0] * a[1] + a[gi]); L(a[a[gi]]); L(a[a[gi] + 1] - a[K - 1]); i := a[gi]; L(i) end",
       0, true},
      {"begin SetArrayLength(a, 1); gi := 1; L(a[0]); L(a[gi]) end", 28, true},
      // Conditions of every loop, on constants, variables and compound ones.
      {"begin i := 0; while i <> 3 do i := i + 1; L(i); repeat i := i - 1 until i = 0; L(i); "
       "b := 0; while not (b >= 2) and True do b := b + 1; L(b); if i = 0 then L(7) end",
       0, true},
      // A value the destination cannot take fails after every operand was read.
      {"begin i := 1; L(1); i := i + 1.5 end", 14, true},
      {"begin i := Lab(2) + 0.5 end", 14, true},
      {"begin b := True end", 14, true},
      {"begin SetArrayLength(ad, 1); i := 1; j := (ad[0] + i) * Lab(2) end", 14, true},
      {"begin SetArrayLength(a, 2); i := 1; L(a[i - 1]); L(a[i / 1]) end", 14, true},
      {"begin i := 1; j := i div (i - i) end", 0, true},
      {"begin i := 0; L(3 mod i) end", 0, true},
  };
  ExpectSameBothWays(cases, std::size(cases));
}

// Where reading an expression stops: an operand that always fails, a "("
// not closed, a token that is no operator, each after the operands before
// it ran; literal texts in runs, and literals typed after a "/".
TEST(CompiledBodies, ExpressionReadingMatchesTheTokenPath) {
  const Case cases[] = {
      {"begin i := Lab(1) + Nope + Lab(2) end", 3, true},
      {"begin i := Lab(1) + (Lab(2) * 3 end", 17, true},
      {"begin i := Lab(1) + (Lab(2) ; L(3) end", 17, true},
      {"begin i := Lab(1) + 2 Lab(3) end", 15, true},
      {"begin i := Lab(1) * ) end", 15, true},
      {"begin L(1); if Lab(1) = (2 + ) then L(2) end", 15, true},
      {"begin L(1); i := (((Lab(1) + 1) * 2) - (3)) div ((2)); L(i) end", 0, true},
      {"begin s := 'a''b'#65'c' + #66#67 + 'd'; L(Length(s)); if s = 'a''bAcBCd' then L(1) end", 0,
       true},
      {"var x: Double; begin x := 3; L(Round((7 / 2 + 1) * 1000)); g := Round(1 / 3 * 3 + 1); "
       "L(g); L(Round(x / 2 * 3 + 0.25)) end",
       0, true},
      {"begin SetArrayLength(a, 3); a[1] := 5; L(a[(1)] + a[(Lab(1) + 1) - 1]); L(a[1 + ]) end", 15,
       true},
  };
  ExpectSameBothWays(cases, std::size(cases));
}

// Elements and fields written, texts moved between them and compared where
// they stand: every order of reading, every failure, and arrays that change
// under the statement.
TEST(CompiledBodies, ElementWritesMatchTheTokenPath) {
  const Case cases[] = {
      {"var w: array of String; i, j: Integer; t: String; begin SetArrayLength(w, 4); "
       "w[0] := 'd'; w[1] := 'b'; w[2] := 'c'; w[3] := 'a'; for i := 1 to 3 do begin "
       "t := w[i]; j := i - 1; while j >= 0 do begin if w[j] <= t then break; "
       "w[j + 1] := w[j]; j := j - 1 end; w[j + 1] := t end; w[0] := w[0] + '!'; "
       "Result := w[0] + w[1] + w[2] + w[3] end",
       0, true},
      // Every comparison of texts that are equal, prefixes of each other,
      // empty, or differ before either ends.
      {"var w: array of String; i, j: Integer; begin SetArrayLength(w, 5); w[0] := 'ab'; "
       "w[1] := 'abc'; w[3] := 'ab'; w[4] := 'b'; for i := 0 to 4 do for j := 0 to 4 do begin "
       "if w[i] < w[j] then L(1); if w[i] <= w[j] then L(2); if w[i] > w[j] then L(3); "
       "if w[i] >= w[j] then L(4); if w[i] = w[j] then L(5); if w[i] <> w[j] then L(6) end end",
       0, true},
      // Text elements read by one index in comparisons and moves, past the end too.
      {"var w: array of String; t: String; i: Integer; begin SetArrayLength(w, 2); w[1] := 'b'; i "
       ":= 1; "
       "t := w[i]; if w[i - 1] < t then L(1); if t > w[i] then L(2); L(Length(w[i])); "
       "if w[i + 1] = t then L(3) end",
       28, true},
      {"begin s := 'ab'; i := 1; if s[i] = 'a' then L(1) end", 14, true},
      // Moved texts and records stay independent of where they came from.
      {"var w: array of String; r: TS; begin SetArrayLength(w, 2); w[0] := 'x'; w[1] := w[0]; "
       "r.n := w[1]; StrSet('Y', 1, w[1]); r.n := r.n + 'z'; SetArrayLength(gs, 2); "
       "gs[1].n := r.n; gs[0] := gs[1]; gs[1].n := 'q'; gs[0].k := gs[1].k + 2; "
       "Result := w[0] + w[1] + r.n + gs[0].n + gs[1].n + IntToStr(gs[0].k) end",
       0, true},
      // Elements that take another type: Char elements, then a text too long.
      {"var w: array of String; n: Integer; begin SetArrayLength(gc, 2); gc[0] := 'a'; "
       "gc[1] := 'b'; SetArrayLength(w, 2); w[0] := 'pq'; for n := 1 to 3 do begin "
       "w[1] := w[0]; L(Length(w[1])); if w[1] = w[0] then w := gc end; "
       "Result := w[1] + gc[1]; w[0] := 'long' end",
       14, true},
      {"var w: array of String; i: Integer; begin SetArrayLength(w, 2); i := 2; w[0] := 'a'; "
       "w[1] := w[i] end",
       28, true},
      {"var w: array of String; i: Integer; begin SetArrayLength(w, 2); i := -1; w[i] := w[0] end",
       28, true},
      {"var w: array of String; s: String; begin SetArrayLength(w, 2); s := '1'; w[0] := w[s] end",
       14, true},
      {"var w: array of String; s: String; begin SetArrayLength(w, 2); s := '1'; w[s] := w[0] end",
       14, true},
      {"begin SetArrayLength(a, 1); SetArrayLength(gw, 1); L(1); a[0] := gw[0] end", 14, true},
      {"begin s := 'x'; s[0] := 'y' end", 14, true},
      // A call in the value drops the array whose element is being written.
      {"begin SetArrayLength(gw, 2); gw[0] := 'a'; gw[1] := gw[DropW] end", 28, true},
      {"begin SetArrayLength(gw, 2); gw[Lab(DropW)] := 'a' end", 28, true},
      {"begin SetArrayLength(gw, 2); gw[0] := 'a'; gw[1] := gw[0] + IntToStr(DropW); "
       "L(GetArrayLength(gw)); Result := s end",
       0, true},
      // An index whose call drops the element selected before it.
      {"begin SetArrayLength(gm, 1); SetArrayLength(gm[0], 2); gm[0][1] := 'a'; "
       "s := gm[0][DropW + 1]; SetArrayLength(gm, 1); SetArrayLength(gm[0], 1); "
       "gm[0][DropW] := 'b'; Result := s + IntToStr(GetArrayLength(gm)) end",
       0, true},
      {"var w: array of String; begin SetArrayLength(w, 2); w[1] := 'a'; w[0] := w[1]; "
       "Shout(w[0]); Shout(w[1]); Result := w[0] + w[1] end",
       0, true},
      {"begin SetArrayLength(gs, 2); gs[Lab(1)].n := gs[Lab(0)].n + 'x'; gs[0].k := gs[1].k; "
       "Result := gs[1].n; gs[0].zz := 1 end",
       3, true},
      {"begin SetArrayLength(gw, 1); gw[0].n := 'a' end", 14, true},
      {"var m: array of array of String; begin SetArrayLength(m, 2); SetArrayLength(m[1], 2); "
       "m[1][0] := 'a'; m[1, 1] := m[1][0] + 'b'; m[0] := m[1]; m[1][0] := 'z'; "
       "Result := m[0][0] + m[0, 1] + m[1][0]; m[0][2] := m[1][1] end",
       28, true},
  };
  ExpectSameBothWays(cases, std::size(cases));
}

// Expressions that are no numbers, in each shape their compiled form takes:
// a value alone, a call alone, two plain operands compared, the operand list.
TEST(CompiledBodies, FullValueShapesMatchTheTokenPath) {
  const Case cases[] = {
      // Chars and texts compared on either side; a Char with a text fails.
      {"var c, d: Char; s: String; begin c := 'a'; d := 'b'; s := 'a'; if c < d then L(1); if s = "
       "c then "
       "L(2); if s <= d then L(3); if 'b' > s then L(4); if #97 = s then L(5); if c = d then "
       "L(6); if c = s then L(7) end",
       14, true},
      {"begin SetArrayLength(gc, 2); gc[0] := 'x'; gc[1] := 'y'; s := 'x'; i := 1; "
       "if gc[i - 1] = s then L(1); if s < gc[i] then L(2); if gc[0] < gc[i] then L(3); "
       "if gc[i] = 'y' then L(4) end",
       14, true},
      // The right operand's index runs a call that changes the left text.
      {"begin SetArrayLength(gw, 2); log := ''; gw[0] := '101 '; if log = gw[Lab(0)] then L(1); "
       "if gw[Lab(0)] = log then L(2); if log < gw[Lab(1)] then L(3); Result := log end",
       0, true},
      {"begin SetArrayLength(gm, 1); SetArrayLength(gm[0], 2); gm[0][0] := 'a'; "
       "if gm[0][0] < gm[DropW][1] then L(1) end",
       28, true},
      // Operands that are no texts when the expression runs.
      {"var w: array of String; n: Integer; s: String; begin SetArrayLength(a, 2); a[1] := 4; "
       "SetArrayLength(ad, 2); ad[0] := 1.5; if a[Lab(0)] < a[1] then L(1); "
       "if ad[Lab(0)] > a[Lab(1)] then L(2); SetArrayLength(gc, 1); gc[0] := 'q'; "
       "SetArrayLength(w, 1); w[0] := 'q'; for n := 1 to 2 do begin if w[0] = 'q' then L(3); "
       "if w[0] = gc[0] then L(4); w := gc end; SetArrayLength(at, 2); at[1] := True; "
       "if at[Lab(1)] = at[0] then L(5); if a[Lab(1)] = s then L(6) end",
       14, true},
      {"begin if gr = gr then L(1) end", 14, true},
      {"begin SetArrayLength(a, 1); if a <> a then L(1) end", 14, true},
      {"begin SetArrayLength(gs, 2); L(1); if gs[0] < gs[Lab(1)] then L(2) end", 14, true},
      {"begin s := 'a'; if s = a then L(1) end", 14, true},
      // A value alone: literals, elements that change type, records, references.
      {"var c: Char; w: array of String; r: TS; n: Integer; s: String; begin s := 'abc'; c := 'x'; "
       "s := s + c; c := #66; L(Ord(c)); SetArrayLength(w, 1); w[0] := 'p'; "
       "SetArrayLength(gc, 1); gc[0] := 'z'; for n := 1 to 2 do begin s := w[0]; c := w[0]; "
       "L(Length(s)); w := gc end; SetArrayLength(gs, 1); gs[0].n := 'm'; r := gs[0]; "
       "gs[0].n := 'o'; s := s + r.n; if Before(s, 'zz') then L(Length(s)); Result := s; "
       "c := 'xy' end",
       14, true},
      {"var w: array of String; i: Integer; begin SetArrayLength(w, 1); SetArrayLength(gc, 1); "
       "w := gc; "
       "i := w[0] end",
       14, true},
      // A call alone of the destination's type, from the library and the script.
      {"var c: Char; s: String; begin s := 'abcd'; s := Copy(s, 2, 2); L(Length(s)); s := Rep(s, "
       "2); "
       "c := StrGet(s, 2); L(Ord(c)); s := IntToStr(Length(Rep('ab', 3))); Result := s; "
       "s := Rep('a' 2) end",
       15, true},
      // The operand list: prefixes, more operands, a text between numbers.
      {"begin s := 'a'; if not s = s then L(1) end", 14, true},
      {"begin s := 'a'; if s + 'b' = 'ab' then L(1); if s = 'a' + s then L(2); "
       "i := 1 + s end",
       14, true},
  };
  ExpectSameBothWays(cases, std::size(cases));
}

TEST(CompiledBodies, CallsMatchTheTokenPath) {
  const Case cases[] = {
      // Results of every kind come back whole, also from calls as statements.
      {"begin s := Rep('ab', 3); L(Length(s)); Result := Rep(s, 2) + Rep('', 4); Rep('x', 1) end",
       0, true},
      {"begin gi := 0; s := ''; L(Wide(50, gi, s)); L(gi); L(Length(s)); Result := s end", 0, true},
      {"begin gi := 0; s := ''; L(Wide(70, gi, s)) end", 40, true},
      // Results of each number form among operands, in a register and as the last.
      {"var x: Double; e: Extended; begin x := Half(3) + Half(4); e := Third(2) * Third(5); "
       "L(Round(x * 10)); L(Round(e * 1000)); L(Round(Third(7) * 100 + Half(1))); "
       "L(Fact(4) * 2 + Lab(1)); x := Half(9); e := Third(1); L(Round(x + e * 3)) end",
       0, true},
      // Locals that do not read fail where the body starts, after the arguments.
      {"begin L(1); L(BadLocals) end", 3, true},
      {"begin L(DupLocal(Lab(4))) end", 7, true},
      {"begin L(ResultLocal) end", 7, true},
      {"begin PResult; L(g) end", 0, true},
      // An expression that is one call: cut to the destination, in conditions too.
      {"begin b := Fact(6); L(b); i := Fact(Lab(3)); L(i); while Tick do L(Lab(h)); "
       "g := Deep(0) end",
       40, true},
      // Calls that cannot be read to their end run their arguments up to there.
      {"begin L(1); Two(Lab(1)); L(2) end", 19, true},
      {"begin L(1); Two(Lab(1), Lab(2), 3); L(2) end", 17, true},
      {"begin L(1); Two Lab(1); L(2) end", 16, true},
      {"begin Nothing(Lab(1)) end", 37, true},
      {"begin Inc(Lab(1)) end", 18, true},
      {"begin L(1); g := Lab(2) + Tick(Lab(3)) end", 37, true},
      {"begin L(Lab(1) + ) end", 15, true},
      {"begin i := 5; Inc(i); L(i); Inc(i, 2) end", 17, true},
      {"begin L(Fact(Lab(3)); L(4) end", 17, true},
      // A "var" argument's selectors are read from the tokens, also where they fail.
      {"begin SetArrayLength(a, 2); Inc(a[Lab(1)]); L(a[1]); Inc(a[Lab(0) g]); L(2) end", 15, true},
      {"begin SetArrayLength(a, 2); Two(Lab(1), 2); Inc(gr.); L(2) end", 4, true},
  };
  ExpectSameBothWays(cases, std::size(cases));
}

TEST(CompiledBodies, ArgumentsMatchTheTokenPath) {
  const Case cases[] = {
      // Variables of each parameter type go to their slots as they are;
      // of another type, they are converted, or fail where the tokens fail.
      {"var c: Char; d: Double; e: Extended; y: Boolean; b: Byte; i: Integer; s: String;\n"
       "begin c := 'q'; d := 1.5; e := 2.25; y := True; b := 7; s := 'ab'; i := 3; L(i); L(b); "
       "Two(g, i); L(g); Result := Mix(c, d, e, y, s, b) + Mix(c, i, b, y, c, b); "
       "L(Length(Mix(s, d, e, y, s, b))) end",
       14, true},
      {"var d: Double; i: Integer; begin d := 2.5; Result := Mix('a', d, d, False, 'b', i + 300) "
       "end",
       0, true},
      // Values without names, the same at every pass and in the second call,
      // also where they fail every time.
      {"begin for i := 1 to 3 do begin L(5); L(-2); L(2 * 3); Two(i, 4); L(g) end; "
       "Result := Rep('ab', 2) + Rep(#65'c', 2) + Mix('x', 2, 3.5, True, 'y', 4) end",
       0, true},
      {"begin L(1); Result := Mix('a', 1, 1, True, 'b', 300) + Mix('ab', 1, 1, True, 'b', 3) end",
       14, true},
      {"begin for i := 1 to 2 do L(i); L(7 div 0) end", 0, true},
      // "var" parameters passed on as values, through their references.
      {"begin i := 0; Loop(i); L(i); s := 'ab'; i := 2; Echo(s, i); Shout(s); Echo(s, i) end", 0,
       true},
      // Calls, elements and fields as arguments.
      {"begin L(Fact(3)); Result := Rep(Rep('a', 2), Fact(2)) + Rep(IntToStr(Lab(4)), 2); "
       "Two(Fact(3), Lab(5)); L(g); L(Fact(Deep(0))) end",
       40, true},
      {"begin s := Rep(Nest(3), 2) + Rep(Rep('x', Lab(2)), 1); L(Length(Copy(Rep(s, 1), 2, 3))); "
       "Result := Rep(Rep('y', Deep(0)), 1) end",
       40, true},
      {"begin SetArrayLength(gw, 2); gw[1] := 'xy'; gr.x := 4; SetArrayLength(a, 2); a[1] := 6; "
       "Result := Rep(gw[1], 2) + Rep(gw[0], 3); L(a[1]); L(gr.x); L(a[5]) end",
       28, true},
      // Other hosts' results and errors, after the call.
      {"begin i := 0; L(HostFail(i)); L(HostFail(0) + 1); i := 7; L(HostFail(i)) end", 7, true},
  };
  ExpectSameBothWays(cases, std::size(cases));
}

TEST(CompiledBodies, LibraryCallsMatchTheTokenPath) {
  const Case cases[] = {
      // Calls in the arguments of calls, down to the same call again.
      {"begin s := 'hello'; L(Length(Copy(s, 1, Length(s) - 1))); L(Ord(StrGet(s, 2)));"
       " Result := Copy(Copy(s, 2, 10), 1, Pos('l', s)) + Nest(4) + Nest(12) end",
       0, true},
      // Variables of the parameter's type and of others, globals and "var"
      // parameters, script functions and other hosts in the arguments.
      {"begin b := 200; g := 7; s := 'ab'; L(Length(IntToStr(b))); L(Ord(Chr(g + b)));"
       " L(Length(UpperCase(s) + LowerCase(log))); Result := IntToStr(Fact(5)) + Chr(b) end",
       0, true},
      {"var t: String; c: Char; d: Double;\n"
       "begin t := 'xyz'; c := StrGet(t, 2); d := 2.5; L(Length(c)); L(Ord(c)); L(Int(d));"
       " L(Length(Rep(t, 3))); L(Length(FloatToStr(d))); L(HostFail(0) + Length(Copy(t, 1, 2)));"
       " Result := c + Uppercase(c) + Copy(Rep(c, 3), HostFail(0) + 1, Fact(2)) end",
       0, true},
      // Integer and Boolean destinations take the result cut to their width.
      {"begin b := Length(Rep('x', 300)); L(b); i := Ord(StrGet(log, 1)); L(i);"
       " g := StrToInt('$FF', 0) + StrToInt('4x', 7); L(g) end",
       0, true},
      // Writers of "var" arguments, the text shared with a value argument too.
      {"begin s := 'abc'; Insert(s, s, 2); L(Length(s)); Delete(s, 2, 3); StrSet('q', 1, s);"
       " SetArrayLength(a, 4); L(GetArrayLength(a)); SetArrayLength(a, 1); Result := s end",
       0, true},
      {"var t: array of String; begin SetArrayLength(t, 2); t[1] := 'xy'; StrSet('q', 2, t[1]);"
       " Insert(t[1], t[1], 1); Delete(t[1], 1, 1); Result := t[1] + IntToStr(Length(t[1])) end",
       0, true},
      // Elements and fields as arguments, of the parameter's type or not.
      {"var t: array of String; begin SetArrayLength(t, 2); t[1] := 'xy'; SetArrayLength(ab, 1);"
       " ab[0] := 7; gr.x := 300; L(Length(t[1]) + Pos('y', t[1]) + Length(t[0]));"
       " L(Length(IntToStr(ab[0]) + IntToStr(gr.x))); L(Length(t[Lab(1)])); L(Length(t[2])) end",
       28, true},
      {"begin SetArrayLength(a, 1); L(Length(a[0])) end", 14, true},
      // Literal texts as arguments, for String parameters and others.
      {"begin s := 'hello'; L(Pos('l', s) + Pos('', s) + Length('it''s') + Length('a'#13#10'b'));"
       " L(Length(#65) + Ord('A') + Length('x' + s)); Result := Copy('abc', 2, 1) + Chr(66) end",
       0, true},
      {"begin L(Ord('A')); L(Ord('AB')) end", 14, true},
      {"begin L(Length(IntToStr('x'))) end", 14, true},
      // One call as the whole expression: its result goes to the variable,
      // which the call itself may change first, or keep when it fails.
      {"var c: Char; s: String; begin s := 'abc'; s := Copy(s, 2, 5); c := StrGet(s, 2); log := "
       "IntToStr(Lab(3));"
       " log := Rep(log, 2); c := Chr(Lab(66)); s := c; Result := s + c + UpperCase(s) end",
       0, true},
      {"begin L(1); log := Copy(log + 'x', 1, HostFail(25)) end", 25, true},
      // Errors: at the token after the call, and in the arguments as they come.
      {"begin s := 'abc'; L(1); L(Ord(StrGet(s, 4))) end", 25, true},
      {"begin s := 'abc'; L(Length(Copy(s, 1, Lab(2)))); StrSet('x', 0, s) end", 25, true},
      {"begin L(Length(IntToStr(HostFail(25)))) end", 25, true},
      {"begin L(Length(Copy('abc', 1, 2.5))) end", 14, true},
      {"begin L(Length(Nothing)) end", 31, true},
      {"begin L(Length(IntToStr(Tick))) end", 14, true},
      {"begin L(Ord(StrGet('abc', 1))) end", 18, true},
      {"begin L(Int(100000.0 * 100000.0)) end", 0, true},
  };
  ExpectSameBothWays(cases, std::size(cases));
}

TEST(CompiledBodies, OddStructuresMatchTheTokenPath) {
  // Bodies of odd shapes, each compiled.
  const Case cases[] = {
      {"begin if g = 0 then repeat L(1) until True L(2) end", 15, true},
      {"begin if g = 0 then L(1) ) end", 12, true},
      {"begin L(1); i := (1 end", 17, true},
      // A missing keyword fails after the expression before it has run.
      {"begin L(1); if Lab(2) = 2 do L(3) end", 20, true},
      {"begin if Lab(2) = ) then L(3) end", 15, true},
      {"begin while Lab(2) = 2; L(3) end", 24, true},
      // Reached only when run: passed over, they end where skipping ends.
      {"begin if g = 1 then if Lab(2) = 2 L(3); while g = 1 do while Lab(2) = 2 L(3); L(4) end", 0,
       true},
      {"begin for i := 1 to 2 do if i = 2 then while HostFail(i + 5) = 0 L(3) else L(i) end", 7,
       true},
      {"begin case Lab(2) do L(3) end end", 26, true},
      {"begin case 2 of Lab(1): L(1); Lab(2) do L(2) end end", 9, true},
      {"begin for i := Lab(1) do L(i) end", 23, true},
      {"begin for i := 1 to Lab(2); L(i) end", 24, true},
      {"begin repeat L(1) until Lab(2) = ) end", 15, true},
      // Selectors up to an index that cannot be read, which fails there.
      {"begin SetArrayLength(grid, 2); SetArrayLength(grid[1], 3); grid[Lab(1)][Lab(2) + ] := 1 "
       "end",
       15, true},
      {"begin gr.x := 1; gr.n[Lab(gr.x) div ] := 2 end", 15, true},
      {"begin case g of 0: L(0) else L(1); L(2) end end", 27, true},
      {"begin case g of 1: L(0) else L(1) L(2) end end", 0, true},
      {"begin case g of 1: L(0) else break; L(2) end; L(3) end", 0, true},
      {"begin repeat if g = 0 then begin L(1) until True end end", 27, true},
      {"repeat L(1); if Tick then break until False", 0, true},
      {"if g = 0 then L(1) else L(2)", 0, true},
      {"for gi := 1 to 3 do L(gi)", 0, true},
      {"case g of 0: L(0) end", 0, true},
      {"begin L(1) end", 0, true},
      {"begin L(1); exit; L(Nope) end", 0, true},
      {"begin L(1); Result := Copy('abc', 1 end", 19, true},
  };
  ExpectSameBothWays(cases, std::size(cases));
}

// Shapes where running a statement and passing over it end apart, where
// passing over runs to the end of the text, and selectors that always fail:
// each way is a node of its own.
TEST(CompiledBodies, StatementsThatEndApartMatchTheTokenPath) {
  const Case cases[] = {
      // A REPEAT whose condition ends at ")": what reads on fails there, or
      // nothing does; left by BREAK it is passed over up to the ";".
      {"begin if g = 0 then repeat L(1) until True) ; L(2) end", 12, true},
      {"begin if g = 1 then repeat L(1) until True) ; L(2) end", 0, true},
      {"begin if g = 0 then repeat L(1); break until True) L(3); L(2) end", 0, true},
      {"begin repeat L(1) until Tick, L(3); L(2) end", 12, true},
      {"begin repeat L(1); if g = 0 then break until True do L(3); L(2) end", 0, true},
      {"begin case g of 0: repeat L(1) until True) ; 1: L(2) end end", 15, true},
      {"begin case g of 1: repeat L(1) until True) ; 0: L(2) end end", 0, true},
      {"begin case g of 1: L(1) else repeat L(2) until True) end end", 27, true},
      {"begin while Tick do repeat L(h) until True) ; L(9) end", 0, true},
      {"begin for i := 1 to 2 do repeat L(i) until True to L(9) end", 0, true},
      {"repeat L(1) until True) ", 0, true},
      // A branch that starts with a CASE goes on after it when run; passed
      // over, it ends after the CASE and the IF's own statement reads on.
      {"begin if g = 0 then case g of 0: L(1) else L(2) end L(3); L(4) end", 0, true},
      {"begin if g = 1 then case g of 0: L(1) else L(2) end L(3); L(4) end", 0, true},
      {"begin if g = 0 then case g of 0: L(1) end L(3) else L(5); L(4) end", 0, true},
      {"begin if g = 1 then case g of 0: L(1) end L(3) else L(5); L(4) end", 12, true},
      {"begin if g = 0 then L(0) else case g of 0: L(1) end L(3); L(4) end", 0, true},
      {"begin if g = 1 then L(0) else case g of 0: L(1) end L(3); L(4) end", 0, true},
      {"begin if g = 0 then L(0) else case g of 0: L(1) end L(3) else L(5) end", 12, true},
      // That ELSE is the IF's only when the branch ran; passed over, the
      // statement around the IF meets it.
      {"begin while Tick do if g = 0 then case g of 0: L(1) end L(3) else L(5); L(4) end", 0, true},
      {"begin while Tick do if h = 1 then case g of 0: L(1) end L(3) else L(5); L(4) end", 0, true},
      {"begin for i := 1 to 2 do if i = 1 then case g of 0: L(1) end L(3) else L(5); L(4) end", 0,
       true},
      {"begin if g = 0 then if h = 1 then case g of 0: L(1) end L(3) else L(5); L(4) end", 0, true},
      {"begin if g = 0 then if h = 0 then case g of 0: L(1) end L(3) else L(5); L(4) end", 0, true},
      {"begin if h = 1 then L(0) else if g = 1 then case g of 0: L(1) end L(3) else L(5); L(4) end",
       12, true},
      {"begin case g of 1: L(0) else if g = 1 then case g of 0: L(1) end L(3) else L(5) end end",
       27, true},
      {"if g = 1 then case g of 0: L(1) end L(3) else L(5)", 0, true},
      // Passed over, the CASE around takes the ELSE as its own and passes over
      // that branch; then only END may follow.
      {"begin case g of 0: if g = 1 then case g of 0: L(1) end L(3) else L(5); 1: L(6) end end", 27,
       true},
      {"begin case g of 0: if g = 0 then case g of 0: L(1) end L(3) else L(5); 1: L(6) end end", 0,
       true},
      {"begin case g of 0: if g = 1 then case g of 0: L(1) end L(3) else L(5) end; L(6) end", 0,
       true},
      {"begin case g of 0: if g = 1 then case g of 0: L(1) end L(3) else begin L(5) end L(7) end; "
       "L(6) end",
       27, true},
      // Left to the tokens: passed over, the IF ends at the ELSE and the loop
      // body with it; run, the body goes on after the ELSE branch.
      {"begin while Tick do if g = 1 then case g of 0: L(1) end L(3) else begin L(5) end L(6); "
       "L(4) end",
       0, false},
      // Passed over, such a CASE branch leaves its statements to be read as
      // the next label; run, the labels after it are read from its end.
      {"begin case g of 0: case h of 0: L(1) end L(2); 1: L(3) end; L(4) end", 0, true},
      {"begin case g of 1: case h of 0: L(1) end L(2); 0: L(3) end; L(4) end", 31, true},
      {"begin case g of 0: case h of 0: L(1) end g := 5; 1: L(3); 2: case h of 0: L(1) end L(2) "
       "else L(5) end; L(g) end",
       31, true},
      {"begin case g of 0: case h of 0: L(1) end L(2), 1: L(3) end end", 12, true},
      {"begin case g of 0: L(0) else case h of 0: L(1) end L(2) end; L(4) end", 27, true},
      {"begin case g of 1: L(0) else case h of 0: L(1) end L(2) end; L(4) end", 0, true},
      {"begin case g of 1: L(0) else case h of 0: L(1) end L(2); L(3) end; L(4) end", 27, true},
      // Locals end before a statement that is no BEGIN block, whose CASE
      // has no END: passing over it runs to the end of the text.
      {"var i: Integer; if g = 1 then case g of 0: L(0); begin end", 8, true},
      {"var i: Integer; if g = 0 then L(0) else case g of 0: L(0); begin end", 8, true},
      {"var i: Integer; while g = 1 do case g of 0: L(0); begin end", 8, true},
      {"var i: Integer; for i := 1 to 0 do case g of 0: L(0); begin end", 8, true},
      {"var i: Integer; repeat if g = 0 then break; L(1); begin end", 8, true},
      {"var i: Integer; case g of 1: case g of 0: L(0); begin end", 8, true},
      {"var i: Integer; case g of 0: L(0) else case g of 0: L(1); begin end", 8, true},
      // Selectors that always fail: a "." without a name, an index closed by
      // something else than "]" or ",".
      {"begin L(1); gr.1 := 2 end", 4, true},
      {"begin L(1); i. := 2 end", 14, true},
      {"begin SetArrayLength(a, 2); a[Lab(1); L(2) end", 30, true},
      {"begin SetArrayLength(a, 2); a[Lab(5)) := 1 end", 28, true},
      {"begin SetArrayLength(grid, 2); SetArrayLength(grid[1], 2); grid[1][Lab(0) do L(1) end", 30,
       true},
      {"begin L(gr.); L(2) end", 4, true},
  };
  ExpectSameBothWays(cases, std::size(cases));
}

TEST(CompiledBodies, ReloadAndSwitchingPlansStartFromTheText) {
  // What the first text compiled must not serve the second, whose tokens
  // stand elsewhere; and a body compiled once runs from its tokens while plans
  // are off, and from its tree again when they are back on.
  const std::string first =
      "var g: Integer; a: array of Integer;\n"
      "function F: String; var i: Integer;\n"
      "begin SetArrayLength(a, 3); for i := 0 to 2 do a[i] := i * 2; Result := IntToStr(a[2]) "
      "end;\n"
      "begin end.";
  const std::string second =
      "var a: array of Byte; s: String;\n"
      "procedure P(x: Byte); begin s := s + IntToStr(x) end;\n"
      "function F: String; var j: Integer;\n"
      "begin SetArrayLength(a, 2); j := 0; while j < 3 do begin P(j * 200); j := j + 1 end;\n"
      " if j = 3 then a[1] := 300 else a[0] := 1; Result := s + IntToStr(a[1]); a[2] := 1 end;\n"
      "begin end.";
  HookLog hooks;
  TQelPasScript fresh(&hooks);
  fresh.SetUnitRequestHandler(Unit);
  fresh.SetStatementHook(Hook);
  fresh.SetCompiledFormsEnabled(false);
  fresh.LoadScriptText(second);
  const Call want = CallF(fresh, hooks);
  EXPECT_EQ(want.code, 28);

  TQelPasScript engine(&hooks);
  engine.SetUnitRequestHandler(Unit);
  engine.SetStatementHook(Hook);
  engine.LoadScriptText(first);
  EXPECT_EQ(CallF(engine, hooks).value, "4");
  engine.LoadScriptText(second);
  EXPECT_EQ(CallF(engine, hooks), want);
  // Globals are kept, so each later call appends to s: compare call by call.
  fresh.LoadScriptText(second);
  engine.LoadScriptText(second);
  for (bool plans : {true, false, true}) {
    SCOPED_TRACE(plans ? "plans on" : "plans off");
    engine.SetCompiledFormsEnabled(plans);
    EXPECT_EQ(CallF(engine, hooks), CallF(fresh, hooks));
  }
}

}  // namespace

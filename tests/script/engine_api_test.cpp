// The engine as a host sees it: loading, calling with arguments, values,
// registration, the statement hook, error codes and their text offsets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/engine.h"

namespace {

using script::TQelPasScript;
using script::TQelVariant;
using script::TQelVariantPtr;
using script::TScriptVarList;

// Set by the fixture for the length of one test and null otherwise. WriteLn is registered as a
// plain function and has no state of its own, so the running test's list is reached through this
// pointer.
std::vector<std::string>* g_lines = nullptr;

// Stands in for a script's output routine: each call appends its text to the fixture's list.
// Returning 0 lets the script go on; any other value would end the call with that value as the
// error code, as Doubler's 25 does.
uint16_t WriteLn(void*, void*, const std::string&, TScriptVarList& params, TQelVariant*) {
  // Engines built outside the fixture register WriteLn as well, and there g_lines is null, so the
  // text is simply dropped.
  if (g_lines) g_lines->push_back(script::GetString(params.Get(0)));
  return 0;
}

// Answers 25 when its argument is negative; otherwise doubles a var argument.
uint16_t Doubler(void*, void* host_data, const std::string& name, TScriptVarList& params,
                 TQelVariant* result) {
  // The name arrives in upper case although it was registered as "Double_It".
  EXPECT_EQ(name, "DOUBLE_IT");
  // The engine hands back the pointer given at registration. It is only compared, never followed,
  // so any recognisable value will do.
  EXPECT_EQ(host_data, reinterpret_cast<void*>(0x1234));
  // For a "var" parameter the list holds a reference. Resolving it gives the script's own
  // variable, so the SetInteger below changes what the caller passed.
  TQelVariant* v = script::ResolveReference(params.Get(0));
  // Tested before anything is written: on a negative argument neither the variable nor the result
  // changes, and the 25 becomes LastErrorCode.
  if (script::GetInteger(v) < 0) return 25;
  script::SetInteger(v, script::GetInteger(v) * 2);
  script::SetBoolean(result, true);
  return 0;
}

// Answers the engine's request for a unit while a text is loaded. SYSTEM is asked for even when
// the script has no USES clause, which is how "begin end." already knows Trim. Any other name
// gives 3, and LoadErrors expects that code at "Other" in "uses Other;".
uint16_t Unit(void*, TQelPasScript& engine, const std::string& unit) {
  if (unit != "SYSTEM") return 3;
  // False keeps the math group in; UnitWithoutMath passes true, and there Round is an unknown
  // name.
  engine.RegisterStandardLibrary(false);
  engine.RegisterHostFunction(WriteLn, "procedure WriteLn(S: String)", nullptr);
  // The last argument comes back to Doubler as host_data on each call.
  engine.RegisterHostFunction(Doubler, "function Double_It(var X: Integer): Boolean",
                              reinterpret_cast<void*>(0x1234));
  return 0;
}

// Every TEST_F gets a new fixture object, so the engine, the loaded text and the recorded lines
// never carry over from one test to the next. Within a test, several loads and calls share the one
// engine.
class EngineTest : public ::testing::Test {
 protected:
  // The handler has to be in place before the first Load, because the SYSTEM unit is requested
  // during loading and the library comes from there.
  void SetUp() override {
    g_lines = &lines_;
    engine_.SetUnitRequestHandler(Unit);
  }
  // Without this reset the pointer would outlive lines_, and a WriteLn run by a later engine
  // outside the fixture would write into a destroyed vector.
  void TearDown() override { g_lines = nullptr; }

  // Loads a text and keeps a copy, from which At turns markers into the offsets the engine
  // reports. One test passes text_ itself to load the same script again; assigning a std::string
  // to itself leaves it unchanged.
  void Load(const std::string& text) {
    text_ = text;
    engine_.LoadScriptText(text);
  }
  // Calls without arguments. The result is null when the call fails, but also when a procedure
  // succeeds, so LastErrorCode is what tells the two apart.
  TQelVariantPtr Call(const std::string& name) {
    TScriptVarList args;
    return engine_.CallScriptFunction(name, args);
  }
  // Offset of the first occurrence of marker in the loaded text.
  int32_t At(const std::string& marker) const { return static_cast<int32_t>(text_.find(marker)); }

  // Declared before text_ and lines_, and so destroyed after them; nothing may run a script once
  // the test body has ended.
  TQelPasScript engine_;
  std::string text_;
  std::vector<std::string> lines_;
};

TEST_F(EngineTest, EmptyTextLoadsButNothingCanBeCalled) {
  Load("");
  EXPECT_EQ(engine_.LastErrorCode(), 0);
  EXPECT_EQ(Call("anything"), nullptr);
  // With an empty text a call gives 6, whatever the name. Once a program has been loaded, an
  // unknown name gives 3 instead, as the next test shows.
  EXPECT_EQ(engine_.LastErrorCode(), 6);
  // -1 means that no place in the text belongs to the error.
  EXPECT_EQ(engine_.LastErrorPos(), -1);
}

TEST_F(EngineTest, UnknownNameAndHostFunctionsCannotBeCalled) {
  Load("begin end.");
  EXPECT_EQ(engine_.LastErrorCode(), 0);
  Call("nothing");
  EXPECT_EQ(engine_.LastErrorCode(), 3);
  // An unknown name passed by the host is reported at 0, unlike the -1 of the empty text, although
  // no token of the script is at fault.
  EXPECT_EQ(engine_.LastErrorPos(), 0);
  // Trim is found, since the SYSTEM unit registered it, but it is a host function and not a script
  // body; hence 33 and not the 3 of an unknown name.
  Call("Trim");
  EXPECT_EQ(engine_.LastErrorCode(), 33);
}

TEST_F(EngineTest, ArgumentsAreCheckedAndConverted) {
  Load(
      "function Add(a: Byte; b: Integer): Integer; begin result := a + b end;\n"
      "procedure Bump(var x: Integer); begin x := x + 1 end;\n"
      "begin end.");
  ASSERT_EQ(engine_.LastErrorCode(), 0);

  {  // a Longint for a Byte parameter is cut to the byte
    TScriptVarList args;
    // Add returns the value now held by the list, so it can be filled in place. 300 cut to a Byte
    // is 300 - 256 = 44, and 44 + 1 gives the 45 expected below.
    script::SetInteger(args.Add("A", script::CreateValue(engine_.FindType("LONGINT"))), 300);
    script::SetInteger(args.Add("B", script::CreateValue(engine_.FindType("LONGINT"))), 1);
    // The name is found without regard to case: "add" here, "Add" in the script.
    TQelVariantPtr r = engine_.CallScriptFunction("add", args);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(script::GetInteger(r.get()), 45);
    // The call works on the host's own list: the arguments keep their places and names, and the
    // function's RESULT is added to it. A list used for a second call must therefore be cleared
    // first.
    EXPECT_EQ(args.Name(0), "A");
    EXPECT_GE(args.Find("RESULT"), 0);
  }
  {  // one argument too many
    TScriptVarList args;
    for (const char* n : {"A", "B", "C"})
      args.Add(n, script::CreateValue(engine_.FindType("LONGINT")));
    // The two parameters would be satisfied by A and B, yet the surplus C makes the whole call
    // fail before the body runs.
    EXPECT_EQ(engine_.CallScriptFunction("Add", args), nullptr);
    EXPECT_EQ(engine_.LastErrorCode(), 22);
    EXPECT_EQ(engine_.LastErrorPos(), 0);
  }
  {  // a String for an Integer parameter: the first parameter, index 0
    TScriptVarList args;
    // The text "7" is not turned into a number: integers are converted among themselves, but a
    // String never passes for an Integer.
    script::SetString(args.Add("A", script::CreateValue(engine_.FindType("STRING"))), "7");
    args.Add("B", script::CreateValue(engine_.FindType("LONGINT")));
    EXPECT_EQ(engine_.CallScriptFunction("Add", args), nullptr);
    EXPECT_EQ(engine_.LastErrorCode(), 22);
    EXPECT_EQ(engine_.LastErrorPos(), 0);
  }
  {  // a plain value for a var parameter
    TScriptVarList args;
    // The type matches exactly; the call is refused because a "var" parameter needs a reference to
    // write through, and a bare value offers none.
    args.Add("X", script::CreateValue(engine_.FindType("INTEGER")));
    EXPECT_EQ(engine_.CallScriptFunction("Bump", args), nullptr);
    EXPECT_EQ(engine_.LastErrorCode(), 22);
    EXPECT_EQ(engine_.LastErrorPos(), 0);
  }
  {  // a reference writes through to the host's value
    // Declared before args, so the value outlives the list whose reference points at it.
    TQelVariantPtr target = script::CreateValue(engine_.FindType("INTEGER"));
    script::SetInteger(target.get(), 41);
    TScriptVarList args;
    TQelVariant* ref = args.Add("X", script::CreateValue(engine_.GetUnnamedType(15, nullptr)));
    // The reference holds a plain pointer and the host keeps ownership of the target, which must
    // stay alive until the call has returned.
    ref->Ref = target.get();
    // Null here is no failure: Bump is a procedure and has no result. The code of 0 and the 42 in
    // the target show that it ran.
    EXPECT_EQ(engine_.CallScriptFunction("Bump", args), nullptr);
    EXPECT_EQ(engine_.LastErrorCode(), 0);
    EXPECT_EQ(script::GetInteger(target.get()), 42);
  }
}

TEST_F(EngineTest, ExitKeepsResultAndGlobalsSurviveCalls) {
  Load(
      "var Count: Integer;\n"
      "function Next: Integer; begin Count := Count + 1; result := Count; exit; result := 99 end;\n"
      "begin end.");
  // Count goes from 0 to 1 and is copied to the result; EXIT then leaves the body before "result
  // := 99", and the value assigned so far is what the call returns.
  EXPECT_EQ(script::GetInteger(Call("Next").get()), 1);
  EXPECT_EQ(engine_.LastErrorCode(), 0);
  EXPECT_EQ(engine_.LastErrorPos(), -1);
  // Count belongs to the engine and not to the call, so the second call continues from 1 and gives
  // 2.
  EXPECT_EQ(script::GetInteger(Call("NEXT").get()), 2);
  // A new load starts the globals afresh.
  Load(text_);
  EXPECT_EQ(script::GetInteger(Call("next").get()), 1);
}

TEST_F(EngineTest, HostVariablesAndFunctions) {
  Load(
      "function Run: Integer; var n: Integer;\n"
      "begin n := Limit; Double_It(n); result := n; Double_It(Limit) end;\n"
      "function Fails: Integer; var n: Integer; begin n := -1; Double_It(n); result := 5 end;\n"
      "begin end.");
  // Registered after loading, so the names resolve when the body first runs.
  TQelVariant* limit = engine_.RegisterHostVariable("Limit", "Longint", true);
  ASSERT_NE(limit, nullptr);
  // Read-only binds the script alone; the host can still write the value through the pointer it
  // was given.
  script::SetInteger(limit, 21);
  // Names are compared without regard to case, so "limit" is a duplicate of "Limit" and
  // registration answers null.
  EXPECT_EQ(engine_.RegisterHostVariable("limit", "Longint", false), nullptr);
  EXPECT_EQ(engine_.RegisterHostVariable("Other", "NoSuchType", false), nullptr);
  // Refused registrations are told by the null pointer only and leave the error state as it was.
  EXPECT_EQ(engine_.LastErrorCode(), 0);

  // A read-only variable cannot be passed for a var parameter (after the first call ran).
  EXPECT_EQ(Call("Run"), nullptr);
  // Run first gets through n := 21, the doubling to 42 and "result := n". The later failure still
  // makes the call return null, so the result already assigned is lost.
  EXPECT_EQ(engine_.LastErrorCode(), 18);
  // The error stands at the argument itself. The longer marker is needed because plain "Limit"
  // would find the earlier "n := Limit".
  EXPECT_EQ(engine_.LastErrorPos(), At("Limit) end"));

  // n is -1, so Doubler answers 25 and "result := 5" is never reached.
  EXPECT_EQ(Call("Fails"), nullptr);
  EXPECT_EQ(engine_.LastErrorCode(), 25);
  // A host's code is recorded at the token after the call.
  EXPECT_EQ(engine_.LastErrorPos(), At("; result := 5"));
}

TEST_F(EngineTest, DeclarationWithoutResultTypeGivesBooleanFunction) {
  Load("begin end.");
  script::TProcedure* p = engine_.RegisterHostFunction(WriteLn, "function Odd;", nullptr);
  ASSERT_NE(p, nullptr);
  // IsFunction and the result type are asserted, not just expected, because the line after them
  // follows the ResultType pointer.
  ASSERT_TRUE(p->IsFunction);
  ASSERT_NE(p->ResultType, nullptr);
  EXPECT_EQ(p->ResultType->BaseType, script::svtBoolean);
  script::TProcedure* q =
      engine_.RegisterHostFunction(WriteLn, "procedure P(var A, B: Word; C: array): Byte", nullptr);
  // The opening word decides: after "procedure" the trailing ": Byte" does not turn the
  // declaration into a function.
  EXPECT_FALSE(q->IsFunction);
  // "A, B: Word" yields one entry per name, and the VAR before the group applies to both. The
  // semicolon ends the group, so C is passed by value.
  ASSERT_EQ(q->Params.size(), 3u);
  EXPECT_TRUE(q->Params[1].ByRef);
  EXPECT_EQ(q->Params[1].Name, "B");
  EXPECT_FALSE(q->Params[2].ByRef);
  // A bare "array" without OF is given the type registered under the name ARRAY.
  EXPECT_EQ(q->Params[2].Type, engine_.FindType("ARRAY"));
}

// Registers, while the script's USES is read, declarations that break off.
uint16_t UnitWithFaultyDeclarations(void*, TQelPasScript& engine, const std::string& unit) {
  // SYSTEM is accepted but nothing is registered for it; the script loaded below calls no library
  // routine.
  if (unit == "SYSTEM") return 0;
  // Reading stops at the unknown type of B, when A is already complete.
  engine.RegisterHostFunction(WriteLn, "function Bad(A: Byte; B: NoSuchType): Word", nullptr);
  // BEGIN is a keyword and cannot name a parameter, so this declaration breaks off before it has
  // any.
  engine.RegisterHostFunction(WriteLn, "procedure Keyword(Begin: Byte)", nullptr);
  return 0;
}

// A declaration is read on its own: where it breaks off, what it read stays,
// and the script's reading and error state are as before.
TEST(HostDeclarations, ABrokenDeclarationKeepsWhatItReadAndLeavesTheLoadAlone) {
  TQelPasScript engine;
  engine.SetUnitRequestHandler(UnitWithFaultyDeclarations);
  // The USES clause makes the engine call the handler, and with it the declaration reader, in the
  // middle of reading this text. The declarations after it can be found only if reading resumes
  // exactly where it was.
  engine.LoadScriptText("uses Extra; var x: Byte; procedure P; begin end; begin end.");
  // The script itself has no error, so those of the two host declarations must not show here.
  EXPECT_EQ(engine.LastErrorCode(), 0);
  EXPECT_EQ(engine.LastErrorPos(), -1);
  EXPECT_GE(engine.Globals().Find("X"), 0);
  EXPECT_NE(engine.FindProcedure("P"), nullptr);
  const script::TProcedure* bad = engine.FindProcedure("BAD");
  ASSERT_NE(bad, nullptr);
  ASSERT_EQ(bad->Params.size(), 1u);
  EXPECT_EQ(bad->Params[0].Name, "A");
  const script::TProcedure* keyword = engine.FindProcedure("KEYWORD");
  ASSERT_NE(keyword, nullptr);
  // The procedure is registered all the same, only with an empty parameter list.
  EXPECT_TRUE(keyword->Params.empty());

  // Before any load there is no Boolean of TRUE and FALSE: the result is
  // still a Boolean.
  TQelPasScript fresh;
  const script::TProcedure* odd = fresh.RegisterHostFunction(WriteLn, "function Odd;", nullptr);
  ASSERT_NE(odd->ResultType, nullptr);
  EXPECT_EQ(odd->ResultType->BaseType, script::svtBoolean);
  EXPECT_EQ(fresh.LastErrorCode(), 0);
}

// Passing true registers the standard library without its math group.
uint16_t UnitWithoutMath(void*, TQelPasScript& engine, const std::string& unit) {
  if (unit != "SYSTEM") return 3;
  engine.RegisterStandardLibrary(true);
  return 0;
}

TEST(StandardLibrary, MathGroupCanBeLeftOut) {
  TQelPasScript engine;
  engine.SetUnitRequestHandler(UnitWithoutMath);
  const std::string text =
      "function F: Integer; begin Result := Length('abc') + Round(2.5) end; begin end.";
  engine.LoadScriptText(text);
  TScriptVarList args;
  // Length('abc') comes first and is found, so the failure at Round shows that just the math group
  // is absent and that the error is raised when the name is reached.
  EXPECT_EQ(engine.CallScriptFunction("F", args), nullptr);
  EXPECT_EQ(engine.LastErrorCode(), 3);
  EXPECT_EQ(engine.LastErrorPos(), static_cast<int32_t>(text.find("Round")));
  // One name from each side: array routines stay, while PI goes with the math group.
  EXPECT_NE(engine.FindProcedure("GETARRAYLENGTH"), nullptr);
  EXPECT_EQ(engine.FindProcedure("PI"), nullptr);
}

// Shared between a test and Hook through the engine's user data. The test must keep it alive for
// as long as scripts run with the hook set.
struct HookLog {
  std::vector<int32_t> offsets;
  int32_t stop_at = -1;
};

// Notes every offset, then asks the engine to stop at the chosen one. The offset is recorded
// before the comparison, so the stopping point is in the log too. With stop_at at -1 nothing
// matches, since offsets into the text are not negative.
uint16_t Hook(void* user, TQelPasScript&, int32_t offset) {
  auto* log = static_cast<HookLog*>(user);
  log->offsets.push_back(offset);
  return offset == log->stop_at ? 77 : 0;
}

TEST_F(EngineTest, StatementHookRunsAtItsPoints) {
  HookLog log;
  // The pointer set here is what Hook receives as its first argument, so the two must agree on the
  // type HookLog.
  engine_.SetUserData(&log);
  engine_.SetStatementHook(Hook);
  Load(
      "procedure P; var i: Integer;\n"
      "begin\n"
      "  if i = 0 then i := 1 else i := 2;\n"
      "  for i := 1 to 2 do WriteLn('f');\n"
      "  case i of 1: WriteLn('one'); 2: WriteLn('two') end\n"
      "end;\n"
      "begin end.");
  Call("P");
  ASSERT_EQ(engine_.LastErrorCode(), 0);
  // After the loop i is 2: label 1 is visited and does not match, label 2 does, and then its
  // statement follows. Both branches of the IF are reported, though just one of them can run.
  const std::vector<int32_t> want = {
      At("if i = 0"),       At("i := 1"),       At("i := 2"),        // IF, THEN statement, ELSE
      At("WriteLn('f')"),   At("WriteLn('f')"), At("WriteLn('f')"),  // two passes and the call
      At("WriteLn('f')"),   At("1: WriteLn"),   At("2: WriteLn"),
      At("WriteLn('two')"),  // labels and the call
  };
  // Each FOR pass calls the hook before the body, and the call statement calls it again.
  EXPECT_EQ(log.offsets, want);

  log.offsets.clear();
  // The hook's 77 ends the call at the second label and comes back as the error code, placed at
  // the offset where the hook was called.
  log.stop_at = At("2: WriteLn");
  Call("P");
  EXPECT_EQ(engine_.LastErrorCode(), 77);
  EXPECT_EQ(engine_.LastErrorPos(), At("2: WriteLn"));
}

TEST_F(EngineTest, EndlessRecursionFailsWithoutCrashing) {
  Load(
      "function Down(n: Integer): Integer; begin result := Down(n + 1) end;\n"
      "function Nest(n: Integer): Integer; begin result := ((((((((((n)))))))))) + Nest(n) end;\n"
      "begin end.");
  // Both call themselves without end; Nest also goes through ten pairs of parentheses at each
  // level, so it uses more of the C++ stack per call.
  for (const char* name : {"Down", "Nest"}) {
    TScriptVarList args;
    args.Add("N", script::CreateValue(engine_.FindType("INTEGER")));
    EXPECT_EQ(engine_.CallScriptFunction(name, args), nullptr);
    EXPECT_EQ(engine_.LastErrorCode(), script::seRecursionTooDeep) << name;
    EXPECT_EQ(TQelPasScript::ErrorCodeText(engine_.LastErrorCode()), "calls nested too deeply");
  }
  // A small stack budget ends the recursion before the call count does, at the same call.
  std::vector<int32_t> positions;
  for (size_t budget : {size_t(0), size_t(64) << 10}) {
    // Zero means that the engine's own budget is kept; the second round sets 64 << 10 = 65536
    // bytes.
    if (budget) engine_.SetStackBudget(budget);
    for (bool compiled : {true, false}) {
      engine_.SetCompiledFormsEnabled(compiled);
      TScriptVarList args;
      args.Add("N", script::CreateValue(engine_.FindType("INTEGER")));
      EXPECT_EQ(engine_.CallScriptFunction("Down", args), nullptr);
      EXPECT_EQ(engine_.LastErrorCode(), script::seRecursionTooDeep);
      // Two budgets times two ways of running give four positions, and the check below wants all
      // of them equal to the first.
      positions.push_back(engine_.LastErrorPos());
    }
  }
  // Leaves the small budget and the token-only mode behind, so the nesting tests below run with
  // 1536 KB and compiled forms.
  engine_.SetStackBudget(1536 * 1024);
  engine_.SetCompiledFormsEnabled(true);
  EXPECT_EQ(positions, std::vector<int32_t>(4, positions[0]));
  // Deep nesting of expressions and statements, far past any C++ stack, is
  // stopped by the stack budget just as cleanly.
  auto nest = [](const char* open, const char* middle, const char* close, int n) {
    // Builds n openings, the middle and n closings: "(", "1", ")" and 2 give "((1))". The IF case
    // passes an empty closing, which adds nothing.
    std::string s;
    for (int i = 0; i < n; ++i) s += open;
    s += middle;
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  const std::string bodies[] = {
      "result := " + nest("(", "1", ")", 200000),
      nest("begin ", "result := 1", " end", 200000),
      nest("repeat ", "result := 1", " until true", 200000),
      nest("if true then ", "result := 1", "", 200000),
  };
  for (const std::string& body : bodies) {
    Load("function Deep: Integer; begin " + body + " end; begin end.");
    // Loading succeeds because a body is not evaluated until it is called. The message shows the
    // first 40 characters, as the bodies run to hundreds of thousands.
    ASSERT_EQ(engine_.LastErrorCode(), 0) << body.substr(0, 40);
    Call("Deep");
    EXPECT_EQ(engine_.LastErrorCode(), script::seRecursionTooDeep) << body.substr(0, 40);
  }
  // The same nesting in a constant, read while loading.
  Load("const c = " + nest("(", "1", ")", 200000) + "; begin end.");
  // A constant's value is computed while the text is read, so here the load itself reports the
  // error, without any call.
  EXPECT_EQ(engine_.LastErrorCode(), script::seRecursionTooDeep);
}

TEST_F(EngineTest, PlatformFaultReachesHostAndEngineStaysUsable) {
  Load(
      "var i: Integer;\n"
      "function Boom(d: Integer): Integer; begin for i := 1 to 3 do result := 10 div d end;\n"
      "function After: Integer; begin i := 7; result := i end;\n"
      "begin end.");
  TScriptVarList args;
  args.Add("D", script::CreateValue(engine_.FindType("INTEGER")));
  // D keeps the zero it was created with, so "10 div d" faults in the first pass. Faults reach the
  // host as a C++ exception and not as an error code, here out of a FOR loop that holds the global
  // i.
  EXPECT_THROW(engine_.CallScriptFunction("Boom", args), script::EScriptFault);
  // The loop variable is writable again and a fresh call works.
  EXPECT_EQ(script::GetInteger(Call("After").get()), 7);
  EXPECT_EQ(engine_.LastErrorCode(), 0);

  // A constant that faults stops the load with the fault; declarations before
  // it stay, and the engine loads and runs the next text normally.
  EXPECT_THROW(Load("var kept: Integer; const Half = 1 / 0; begin end."), script::EScriptFault);
  EXPECT_GE(engine_.Globals().Find("KEPT"), 0);
  Load("const c = 2 * 3; function F: Integer; begin Result := c end; begin end.");
  // The constant 2 * 3 and the call both work on the engine whose previous load was cut short.
  EXPECT_EQ(script::GetInteger(Call("F").get()), 6);
}

TEST_F(EngineTest, ShrunkArrayElementHeldByVarParameterStaysValid) {
  Load(
      "var a: array of String;\n"
      "procedure Fill(var s: String); begin SetArrayLength(a, 0); s := 'late write' end;\n"
      "function Run: Integer;\n"
      "begin SetArrayLength(a, 3); Fill(a[2]); result := GetArrayLength(a) end;\n"
      "begin end.");
  // Fill receives a[2] by reference, empties the array and only then writes to s. The write must
  // land in the dropped element and not in freed memory, and the array must keep its length of 0.
  EXPECT_EQ(script::GetInteger(Call("Run").get()), 0);
  EXPECT_EQ(engine_.LastErrorCode(), 0);
}

// Whatever still points into a dropped element keeps it alive: a "var"
// argument passed on, an element being assigned, an element selected before
// a later index runs; elements nothing points into are freed at once.
TEST_F(EngineTest, DroppedElementsLiveWhileAnythingPointsIntoThem) {
  Load(
      "var a: array of String; m: array of array of String; n: Integer;\n"
      "procedure Inner(var s: String); begin SetArrayLength(a, 0); s := s + 'inner' end;\n"
      "procedure Outer(var s: String); begin Inner(s); s := s + '!' end;\n"
      "function Drop: String; begin SetArrayLength(a, 0); Result := 'dropped' end;\n"
      "function DropM: Integer; begin SetArrayLength(m, 0); Result := 1 end;\n"
      "function Churn: Integer; var i: Integer;\n"
      "begin for i := 1 to 2000 do begin SetArrayLength(a, 1000); SetArrayLength(a, 0) end;\n"
      "  Result := GetArrayLength(a) end;\n"
      "function Run: String; var x: String;\n"
      "begin\n"
      "  SetArrayLength(a, 3); a[1] := 'x'; Outer(a[1]);\n"
      "  SetArrayLength(a, 3); a[2] := Drop;\n"
      "  SetArrayLength(m, 1); SetArrayLength(m[0], 2); m[0][1] := 'kept'; x := m[0][DropM];\n"
      "  Result := IntToStr(GetArrayLength(a)) + x + IntToStr(GetArrayLength(m)) + "
      "IntToStr(Churn);\n"
      "end;\n"
      "begin end.");
  // The first 0 is the length of a, which Drop emptied before its own result was assigned to a[2].
  // "kept" comes from m[0], selected before DropM emptied m and returned 1. The last two zeros are
  // the length of m and the result of Churn, whose 2000 passes make and drop two million elements.
  EXPECT_EQ(script::GetString(Call("Run").get()), "0kept00");
  EXPECT_EQ(engine_.LastErrorCode(), 0);
}

// A value holds a number, a float or a reference, and its text apart: each
// survives copies, array assignment, records and "var" parameters intact.
TEST_F(EngineTest, FloatsTextsAndReferencesKeepTheirValuesThroughCopies) {
  Load(
      "type R = record x: Extended; s: String; c: Comp end;\n"
      "var g: R; fa, fb: array of Double; ra: array of R;\n"
      "procedure Scale(var x: Extended; var c: Char); begin x := x * 4; c := 'q' end;\n"
      "function Run: String; var w: R; ch: Char; e: Extended;\n"
      "begin\n"
      "  SetArrayLength(fa, 2); fa[0] := 1.25; fa[1] := -3; fb := fa; fa[0] := 9;\n"
      "  w.x := 2.5; w.s := 'text'; w.c := 2.5; g := w; w.x := 0; w.s := '';\n"
      "  SetArrayLength(ra, 1); ra[0] := g; Scale(ra[0].x, ch); e := ra[0].x + fb[0] + fb[1];\n"
      "  Result := FloatToStr(e) + FloatToStr(g.c) + g.s + ch + FloatToStr(fa[0]) + "
      "IntToStr(Length(w.s));\n"
      "end;\n"
      "begin end.");
  // fb was copied before fa[0] became 9, so e is 2.5 * 4 + 1.25 - 3 = 8.25. The Comp field holds
  // whole numbers and turns 2.5 into 2. The last digit of "9.000" is not a decimal but the length
  // of w.s, which was emptied after g had taken its copy.
  EXPECT_EQ(script::GetString(Call("Run").get()), "        8.25        2.00textq        9.000");
  EXPECT_EQ(engine_.LastErrorCode(), 0);
}

// Elements are made a run at a time; growing, shrinking into an earlier run
// and copying must keep each element its own value.
TEST_F(EngineTest, ArrayElementsSurviveGrowShrinkAndCopy) {
  Load(
      "type R = record s: String; n: Integer end;\n"
      "var a, b: array of R; t: array of String;\n"
      "procedure Keep(var s: String); begin SetArrayLength(t, 1); SetArrayLength(t, 4); s := s + "
      "'!' end;\n"
      "function Run: String; var i: Integer;\n"
      "begin\n"
      "  SetArrayLength(a, 2); SetArrayLength(a, 5);\n"
      "  for i := 0 to 4 do begin a[i].n := i; a[i].s := StringOfChar('x', 40) + IntToStr(i) end;\n"
      "  SetArrayLength(a, 1); SetArrayLength(a, 3);\n"
      "  b := a; a[0].n := 99; a[0].s := 'changed';\n"
      "  SetArrayLength(t, 3); t[2] := StringOfChar('y', 40); Keep(t[2]);\n"
      "  result := IntToStr(b[0].n) + Copy(b[0].s, 41, 1) + '/' + IntToStr(a[2].n) + a[2].s + '/'\n"
      "    + IntToStr(GetArrayLength(t)) + t[2] + '/' + IntToStr(Length(a[0].s));\n"
      "end;\n"
      "begin end.");
  // Four parts: b[0] keeps number 0 and, after 40 filler characters, its digit '0'; a[2] was
  // dropped and made again, so it is 0 and empty; t has 4 elements, with a new empty t[2];
  // 'changed' has 7 characters.
  EXPECT_EQ(script::GetString(Call("Run").get()), "00/0/4/7");
  EXPECT_EQ(engine_.LastErrorCode(), 0);
}

TEST_F(EngineTest, ErrorsInBodiesAreReportedOnlyWhenReached) {
  Load(
      "procedure Bad; begin if false then x := 1 + ; WriteLn('ran'); y := 2 end;\n"
      "begin end.");
  // The load does not mind the unknown x and y or the unfinished "1 + ;", as bodies are only
  // skipped over at this stage.
  ASSERT_EQ(engine_.LastErrorCode(), 0);
  Call("Bad");
  // The branch of "if false" is passed over without evaluating it, so its errors stay hidden and
  // WriteLn runs. The call fails at y, the first unknown name it really reaches.
  EXPECT_EQ(lines_, std::vector<std::string>{"ran"});
  EXPECT_EQ(engine_.LastErrorCode(), 3);
  EXPECT_EQ(engine_.LastErrorPos(), At("y := 2"));
}

// Load-time errors: the code and the text where it is reported.
TEST_F(EngineTest, LoadErrors) {
  struct Case {
    const char* text;
    int code;
    const char* at;  // marker in the text; "" for the end of the text
  };
  // A marker stands for its first occurrence, so it must be long enough to pick the right one: in
  // "var x, x: Byte;" the marker "x:" skips the first x and names the duplicate.
  const Case cases[] = {
      {"var x: Integer; @", 10, "@"},
      {"var x: Integer; 'open", 11, "'open"},
      {"{ never closed", 10, "{"},
      {"x := 1;", 6, "x"},
      {"program p; program q;", 6, "program q"},
      {"program ;", 4, ";"},
      {"program p begin end.", 5, "begin"},
      {"uses ;", 4, ";"},
      {"uses system;", 7, "system"},
      {"uses Other;", 3, "Other"},
      {"uses", 8, ""},
      {"type = Integer;", 4, "="},
      {"type Integer = Byte;", 7, "Integer ="},
      {"type T Byte;", 32, "Byte"},
      {"type T = Byte begin end.", 5, "begin"},
      {"type T = array Byte;", 26, "Byte"},
      {"type T = Nothing;", 3, "Nothing"},
      {"type R = record a, b: Byte; a: Word end;", 7, "a: Word"},
      {"type R = record a Byte end;", 9, "Byte"},
      {"type R = record a: Byte x: Word end;", 5, "x:"},
      {"var ;", 4, ";"},
      {"var", 8, ""},
      {"var x, x: Byte;", 7, "x:"},
      {"var x Byte;", 9, "Byte"},
      {"var x: Byte begin end.", 5, "begin"},
      {"var True: Byte;", 7, "True"},
      {"const c Byte;", 32, "Byte"},
      {"var v: Byte; const c = v + 1;", 31, "v + 1"},
      {"const c = Length('a');", 31, "Length"},
      {"procedure ;", 4, ";"},
      {"procedure Trim;", 7, "Trim"},
      {"procedure P(; begin end;", 4, "; begin"},
      {"procedure P(P: Byte); begin end;", 7, "P: Byte"},
      {"procedure P(a, a: Byte); begin end;", 7, "a: Byte"},
      {"function F(Result: Byte): Byte; begin end;", 7, "Result:"},
      {"procedure P(a Byte); begin end;", 19, "Byte"},
      {"procedure P(a: Nothing); begin end;", 3, "Nothing"},
      {"procedure P(a: Byte x); begin end;", 5, "x)"},
      {"function F Byte; begin end;", 9, "Byte"},
      {"function F: Nothing; begin end;", 3, "Nothing"},
      {"procedure P begin end;", 5, "begin"},
      {"procedure P; begin end begin end.", 5, "begin end."},
      {"procedure P; begin if x then begin", 8, ""},
  };
  // All cases run on the fixture's one engine, so each load also has to start cleanly after the
  // failure of the one before it.
  for (const Case& c : cases) {
    Load(c.text);
    EXPECT_EQ(engine_.LastErrorCode(), c.code) << c.text;
    // An empty marker needs its own branch: searching for "" would give 0, whereas these errors
    // belong one past the last character.
    int32_t want = *c.at ? At(c.at) : static_cast<int32_t>(text_.size());
    EXPECT_EQ(engine_.LastErrorPos(), want) << c.text;
  }
}

TEST_F(EngineTest, DeclarationsBeforeALoadErrorStayRegistered) {
  Load("var kept: Integer; procedure P; begin end; var @");
  EXPECT_EQ(engine_.LastErrorCode(), 10);
  EXPECT_GE(engine_.Globals().Find("KEPT"), 0);
  EXPECT_NE(engine_.FindProcedure("P"), nullptr);
  // The load stopped before any main block was read, and -1 says there is none.
  EXPECT_EQ(engine_.MainBlockPos(), -1);
}

TEST_F(EngineTest, TypeIdentityFollowsTheTypeList) {
  Load(
      "type A = array of Integer; B = array of Integer; R = record x: Byte end; S = R;\n"
      "var va: A; vb: B; vi: array of Integer; r1: R; r2: S; n: Integer; l: Longint;\n"
      "procedure TakeA(var p: A); begin end;\n"
      "procedure TakeN(var p: Integer); begin end;\n"
      "procedure Good; begin TakeA(vi); TakeN(n) end;\n"
      "procedure BadArray; begin TakeA(vb) end;\n"
      "procedure BadInt; begin TakeN(l) end;\n"
      "procedure BadRecord; begin r1 := r2 end;\n"
      "begin end.");
  ASSERT_EQ(engine_.LastErrorCode(), 0);
  // The unnamed "array of Integer" of vi passes for A, while B, declared with the same words, is a
  // type of its own and is refused below.
  Call("Good");
  EXPECT_EQ(engine_.LastErrorCode(), 0);
  // In each case the layouts agree but the types do not: B is not A, Longint is not Integer for a
  // "var" parameter, and S is not R although it was declared as R. All give 14.
  for (const char* name : {"BadArray", "BadInt", "BadRecord"}) {
    Call(name);
    EXPECT_EQ(engine_.LastErrorCode(), 14) << name;
  }
  // Types: the Boolean of TRUE and FALSE first, then the base types.
  ASSERT_GE(engine_.Types().size(), 17u);
  EXPECT_EQ(engine_.Types()[0]->Name, "");
  EXPECT_EQ(engine_.Types()[0]->BaseType, script::svtBoolean);
  EXPECT_EQ(engine_.Types()[1]->Name, "BYTE");
  // Asking for an unnamed base type gives back the type object already in the list and does not
  // make a second one; this matters because types are compared by identity.
  EXPECT_EQ(engine_.GetUnnamedType(script::svtLongint, nullptr), engine_.FindType("LONGINT"));
}

TEST(ScriptErrorLineColumn, CountsLineFeedsAndSkipsCarriageReturns) {
  struct Case {
    const char* text;
    int32_t offset;
    int line, column;
  } cases[] = {
      {"abc", -1, 1, 1},    {"abc", 0, 1, 1},    {"abc", 2, 1, 3},
      {"a\r\nbc", 4, 2, 2}, {"a\n\nb", 3, 3, 1}, {"a\rb", 2, 1, 2},
  };
  for (const Case& c : cases) {
    // Both start at 0, which is no valid line or column, so a value that was not filled in would
    // fail the checks.
    int line = 0, column = 0;
    script::ScriptErrorLineColumn(c.text, c.offset, &line, &column);
    EXPECT_EQ(line, c.line) << c.text << " @" << c.offset;
    EXPECT_EQ(column, c.column) << c.text << " @" << c.offset;
  }
}

}  // namespace

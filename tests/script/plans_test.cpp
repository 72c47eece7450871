// Compiled expressions give exactly what reading their tokens gives:
// the same values, the same errors at the same places, the same faults.
#include <gtest/gtest.h>

#include <string>

#include "script/engine.h"

namespace {

using script::TQelPasScript;

// Registers the whole standard library, math group included. There is no output routine, so
// scripts in this file show what they did through the String that F returns.
uint16_t Unit(void*, TQelPasScript& engine, const std::string& unit) {
  if (unit != "SYSTEM") return 3;
  engine.RegisterStandardLibrary(false);
  return 0;
}

// Everything a host can observe of a run, gathered so that two runs can be compared field by
// field. The plans count is the exception: it must differ between the two ways and only proves
// which of them was used.
struct Outcome {
  std::string value;
  int code = 0;
  int pos = -1;
  std::string fault;
  size_t plans = 0;
};

// Loads the text into a new engine and calls its function F twice, with compiled forms either on
// or off. A new engine each time means that neither run can profit from forms, globals or errors
// left by the other. Texts must define F without parameters, and they must load without error.
Outcome RunOnce(const std::string& text, bool plans) {
  TQelPasScript engine;
  engine.SetUnitRequestHandler(Unit);
  // Set before anything is loaded, so that a token run never compiles a form; its count is
  // expected to stay 0.
  engine.SetCompiledFormsEnabled(plans);
  engine.LoadScriptText(text);
  Outcome r;
  // Mistakes inside F do not show up here, since bodies are evaluated only when called. A failure
  // at this point means that the test's own script is malformed.
  EXPECT_EQ(engine.LastErrorCode(), 0) << text;
  script::TScriptVarList args;
  // A fault skips the rest of the loop, so value keeps what the last finished call gave, or stays
  // empty if the first one faulted.
  try {
    // Twice: the second call runs on the forms the first one compiled.
    for (int i = 0; i < 2; ++i) {
      script::TQelVariantPtr v = engine.CallScriptFunction("F", args);
      // The call puts its RESULT into this list. Left there, it would be passed to the second call
      // as an argument to a function that takes none.
      args.Clear();
      // Overwritten on each pass, so the value compared is that of the second call. A failed call
      // returns null and is shown as an empty text.
      r.value = v ? script::GetString(v.get()) : "";
    }
  } catch (const script::EScriptFault& e) {
    r.fault = e.what();
  }
  // Read after the try block, so that the engine's state is captured after a fault as well.
  r.code = engine.LastErrorCode();
  r.pos = engine.LastErrorPos();
  r.plans = engine.CompiledExpressionCount();
  return r;
}

TEST(CompiledExpressions, ScalarsMatchTheTokenPath) {
  // Gives the expressions a variable of each kind of number, arrays of several element types, and
  // functions that succeed, change a global, fail with an error or divide by zero.
  const char* prelude =
      "var gb: Byte; gs: ShortInt; gw: Word; gm: SmallInt; gc: Cardinal; gl: Longint; gi: "
      "Integer;\n"
      "    gr: Real; gf: Single; gd: Double; ge: Extended; gp: Comp; gt: Boolean;\n"
      "    ab: array of Byte; al: array of Longint; ae: array of Extended; at: array of Boolean;\n"
      "function Bump: Longint; begin gl := gl + 1; Result := gl end;\n"
      "function Bad: Longint; begin Result := 1 div 0 end;\n"
      "function Err: Longint; begin Result := Nothing end;\n"
      "function Half(x: Extended): Extended; begin Result := x / 2 end;\n"
      "function Flag: Boolean; begin Result := True end;\n"
      "function Twice(var v: Longint; b: Byte): Longint;\n"
      "begin Result := v * 2 + b; Result := Result - 1; b := b * b; Result := Result + b end;\n"
      "procedure Proc; begin end;\n";
  // Placed at the start of F, so the second call begins from the same values even where an
  // expression calls Bump or Twice, which change globals. Most values lie near the edge of their
  // type, so that a small operation already wraps.
  const char* inits =
      "gb := 200; gs := -100; gw := 65000; gm := -30000; gc := 4000000000; gl := -7; gi := 9;\n"
      "gr := 1.1; gf := 2.2; gd := 3.3; ge := 4.4; gp := 5.5; gt := True;\n"
      "SetArrayLength(ab, 3); SetArrayLength(al, 3); SetArrayLength(ae, 3); SetArrayLength(at, "
      "3);\n"
      "ab[1] := 250; al[2] := -5; ae[0] := 0.5; at[2] := True;\n";
  // The destination matters as much as the expression, because the result is converted to its
  // type. With gb at 200, "gb + 100" is 300, cut to 44 at the width of the Byte on the left, and
  // it stays 44 even when assigned to a Longint.
  struct Case {
    const char* dest;  // the variable F's expression is assigned to
    const char* expression;
  } cases[] = {
      {"Byte", "gb + 100"},
      {"Longint", "gb + 100"},
      {"Longint", "100 + gb"},
      {"ShortInt", "300 div 2"},
      {"Byte", "300 div 2"},
      {"Longint", "not - 1"},
      {"Longint", "- not 0"},
      {"Word", "gw * 3 - 1"},
      {"SmallInt", "gm - 10000"},
      {"Cardinal", "gc + gc"},
      {"Boolean", "gc < 0"},
      {"Longint", "gl shr 28"},
      {"Longint", "gs shr 4"},
      {"Longint", "gm shl 17"},
      {"Longint", "gb shl 1"},
      {"Longint", "gl mod 3 + gl div 2"},
      {"Extended", "gl / 2"},
      {"Extended", "gi * 0.5"},
      {"Single", "gf * 3"},
      {"Real", "gr + gd"},
      {"Comp", "gp + 0.5"},
      {"Comp", "gp * 3"},
      {"Double", "1 / 3"},
      {"Boolean", "gt and (1 < 2)"},
      {"Boolean", "not gt or gt xor gt"},
      {"Boolean", "gl > 0 and gi > 0"},
      {"Boolean", "gb = 200"},
      {"Boolean", "ge >= 4.4"},
      {"Longint", "$FFFFFFFF + 0"},
      {"Word", "$1FFFF"},
      {"Longint", "2147483648"},
      {"Extended", "gl + ge * gd"},
      {"Longint", "ab[1] + 10"},
      {"Byte", "ab[1] + 10"},
      {"Longint", "al[2] * al[2]"},
      {"Extended", "ae[0] + 1"},
      {"Boolean", "not at[2]"},
      {"Longint", "ab[3]"},
      {"Longint", "ab[gl]"},
      {"Longint", "al[gi div 4]"},
      {"Longint", "2.5"},
      {"Boolean", "gl"},
      {"Longint", "gt + 1"},
      {"Longint", "gl div 0"},
      {"Longint", "gl div (gi - 9)"},
      {"Extended", "ge / 0"},
      {"Longint", "- gt"},
      {"Byte", "gb +"},
      {"Longint", "gi gi"},
      {"Longint", "1 + ab"},
      // Integers and Booleans only: each step wraps at its left operand's width.
      {"Longint", "gb * gb div 2"},
      {"Boolean", "gw + gw > 65000"},
      {"Byte", "-gb + 1"},
      {"Word", "not gw"},
      {"Cardinal", "-gc"},
      {"Boolean", "gt < (gl > 0)"},
      {"Boolean", "gt = not gt"},
      {"Longint", "gs * gm"},
      {"SmallInt", "gm + gm"},
      {"Byte", "gw"},
      {"SmallInt", "gw - 1"},
      {"Boolean", "gt"},
      {"Longint", "gl + gi * gs"},
      {"Byte", "gb - gi mod gl"},
      {"Longint", "gi + gl div 0"},
      {"Boolean", "gi mod 3 = 0"},
      // Calls run in their place among the operands.
      {"Longint", "gl + Bump"},
      {"Longint", "Bump + gl"},
      {"Longint", "Bump * Bump - gl"},
      {"Extended", "Half(gl) + 1"},
      {"Boolean", "not Flag"},
      {"Longint", "Err + 1"},
      {"Longint", "2 + Bad"},
      {"Longint", "1 + Proc"},
      {"Longint", "Bump(1)"},
      {"Extended", "Half + 1"},
      {"Extended", "Half(1, 2)"},
      {"Longint", "Bump() + Bump"},
      {"Extended", "Half(Half(ge)) * -Half(gl)"},
      {"Longint", "Twice(gl, gb) + 1"},
      // The engine's own library among the operands, its errors included.
      {"Longint", "Length('abc') + gl"},
      {"Boolean", "Ord('a') = 97"},
      {"Byte", "Ord(Chr(gl)) + 1"},
      {"Longint", "Pos('b', 'abc') * -Length('xy')"},
      {"Longint", "StrToInt('x', 7) + Round(2.5)"},
      {"Longint", "Trunc(ge) + 1"},
      {"Extended", "sqrt(ge) + gl"},
      {"Longint", "Length(gl) + 1"},
      {"Longint", "1 + GetArrayLength(ab)"},
      {"Longint", "Round(1 / 0)"},
  };
  // Sums the compiled forms over all cases. If the engine never compiled anything, both runs would
  // read tokens and agree trivially; the final check on this sum rules that out.
  size_t planned_somewhere = 0;
  for (const Case& c : cases) {
    const std::string text = std::string(prelude) + "function F: String; var x: " + c.dest +
                             ";\nbegin\n" + inits + "x := " + c.expression +
                             ";\nResult := FloatToStr(x) end;\nbegin end.";
    // FloatToStr shows numbers; Booleans are shown through an IF.
    std::string shown = text;
    // FloatToStr takes no Boolean, so for those cases the last statement is swapped for an IF that
    // returns 'T' or 'F'.
    if (std::string(c.dest) == "Boolean") {
      // 23 is the length of "Result := FloatToStr(x)", the text being replaced; the two must be
      // changed together.
      shown.replace(shown.find("Result := FloatToStr(x)"), 23,
                    "if x then Result := 'T' else Result := 'F'");
    }
    Outcome planned = RunOnce(shown, true);
    Outcome tokens = RunOnce(shown, false);
    // Added after both runs, so it labels the comparisons below; a load failure inside RunOnce
    // prints the whole script instead.
    SCOPED_TRACE(std::string(c.dest) + " := " + c.expression);
    EXPECT_EQ(planned.value, tokens.value);
    EXPECT_EQ(planned.code, tokens.code);
    EXPECT_EQ(planned.pos, tokens.pos);
    EXPECT_EQ(planned.fault, tokens.fault);
    // Confirms that the second run really read tokens and is a valid yardstick for the first.
    EXPECT_EQ(tokens.plans, 0u);
    planned_somewhere += planned.plans;
  }
  EXPECT_GT(planned_somewhere, 0u);
}

TEST(CompiledExpressions, ElementOfAnotherTypeAfterArrayAssignment) {
  // Elements keep their type when arrays are assigned, so an array of Longint
  // can hold Byte elements; a form compiled for Longint elements must not misread them.
  const std::string text =
      "var a: array of Longint; b: array of Byte;\n"
      "function Get: Longint; begin Result := a[0] + 250 end;\n"
      "function F: String; var n: Longint;\n"
      "begin SetArrayLength(a, 0); SetArrayLength(a, 1); SetArrayLength(b, 1); a[0] := 10; n := "
      "Get;\n"
      " b[0] := 10; a := b; Result := IntToStr(n) + ' ' + IntToStr(Get) end;\n"
      "begin end.";
  // The first Get reads a Longint: 10 + 250 = 260. After "a := b" the element is a Byte, the sum
  // wraps at that width, and 260 - 256 = 4. F sets the length of a to 0 first, so when it is
  // called again the element is made anew as a Longint.
  Outcome planned = RunOnce(text, true);
  EXPECT_EQ(planned.value, "260 4");
  // The literal above pins the value, and this line makes sure that the token way gives it too.
  EXPECT_EQ(planned.value, RunOnce(text, false).value);
}

TEST(CompiledExpressions, CallBeforeAnElementOfAnotherTypeRunsOnce) {
  // The element's type is found out only after the call has run: going back
  // to the tokens there must neither run the call again nor drop its value.
  const std::string text =
      "var a: array of Longint; b: array of Byte; calls: Longint;\n"
      "function Count: Longint; begin calls := calls + 1; Result := 5 end;\n"
      "function Get: Longint; begin Result := Count + a[0] end;\n"
      "function F: String; var n: Longint;\n"
      "begin SetArrayLength(a, 0); SetArrayLength(a, 1); SetArrayLength(b, 1); calls := 0; n := "
      "Get;\n"
      " b[0] := 10; a := b; n := Get; Result := IntToStr(n) + ' ' + IntToStr(calls) end;\n"
      "begin end.";
  // The first Get gives 5 + 0. The second finds a Byte element holding 10 and gives 5 + 10 = 15. A
  // calls count of 2 means one call of Count per Get: 3 would mean that going back to the tokens
  // ran it again. F resets calls, so its own second run counts from zero.
  Outcome planned = RunOnce(text, true);
  EXPECT_EQ(planned.value, "15 2");
  EXPECT_EQ(planned.value, RunOnce(text, false).value);
}

TEST(CompiledExpressions, AppendsInPlaceMatchTheTokenPath) {
  // "s := s + x" appends to s in place only where nothing x runs can change s
  // first; every case must give what reading the tokens gives.
  const char* prelude =
      "var g: String; n: Integer;\n"
      "function Grow: String; begin g := g + 'G'; Result := 'r' end;\n"
      "function Touch(var t: String): String; begin t := 'T'; Result := 'u' end;\n"
      "function Num: Integer; begin Result := 5 end;\n";
  // Grow and Touch change the very text being appended to, in the middle of the expression. "s +
  // (s + 'b')" and "g + g" read the destination on the right as well. The number operands, "-c",
  // the unknown name and the division by zero must fail at the same place with s handled alike,
  // and the longer sum has more than one term to append.
  const char* bodies[] = {
      "s := 'a'; for n := 1 to 5 do s := s + Copy('xyz', n mod 3 + 1, 1); Result := s",
      "s := 'a'; c := 'q'; s := s + c; s := s + #65; Result := s",
      "s := 'a'; s := s + 1; Result := s",
      "s := 'a'; s := s + Num; Result := s",
      "s := 'a'; s := s + (s + 'b'); Result := s",
      "s := 'a'; s := s + Touch(s); Result := s",
      "g := 'a'; g := g + Grow; Result := g",
      "g := 'a'; g := g + g; Result := g",
      "s := 'a'; s := s + -c; Result := s",
      "s := 'a'; s := s + 'b' + 'c'; Result := s",
      "s := 'a'; s := s + Unknown; Result := s",
      "s := 'a'; s := s + IntToStr(1 div (n - n)); Result := s",
  };
  // No expected values are written down: the token run is the reference, so a case can be added by
  // its body alone.
  for (const char* body : bodies) {
    const std::string text = std::string(prelude) +
                             "function F: String; var s: String; c: Char;\nbegin\n" + body +
                             "\nend;\nbegin end.";
    SCOPED_TRACE(body);
    Outcome planned = RunOnce(text, true);
    Outcome tokens = RunOnce(text, false);
    EXPECT_EQ(planned.value, tokens.value);
    EXPECT_EQ(planned.code, tokens.code);
    EXPECT_EQ(planned.pos, tokens.pos);
    EXPECT_EQ(planned.fault, tokens.fault);
  }
  // A text that would grow past the limit faults and stays as it was.
  const size_t saved = script::ScriptMemoryLimits().max_text_length;
  // The limit is shared by all engines and not owned by one, so it holds for both runs below.
  // 'abcd' and 'efghij' together need 10 characters, two more than allowed, while each of them
  // alone fits.
  script::ScriptMemoryLimits().max_text_length = 8;
  const std::string text = std::string(prelude) +
                           "function F: String; var s: String;\n"
                           "begin s := 'abcd'; g := 'x'; s := s + 'efghij'; Result := s end;\n"
                           "begin end.";
  Outcome planned = RunOnce(text, true);
  Outcome tokens = RunOnce(text, false);
  // Restored before the checks, so that their outcome cannot matter; left at 8, the limit would
  // make later tests in this process fault.
  script::ScriptMemoryLimits().max_text_length = saved;
  // Running out of text space is a fault and thus arrives as an exception message, not as an error
  // code.
  EXPECT_EQ(planned.fault, "Out of memory");
  EXPECT_EQ(planned.fault, tokens.fault);
}

TEST(CompiledExpressions, CopiedTextsStayIndependent) {
  // Copies of a text share its characters until one of them changes: every
  // way of changing one copy leaves the others as they were, both ways.
  const char* prelude =
      "type TR = record n: String; k: Integer; end;\n"
      "var g: String;\n"
      "function Marked(x: String): String; begin StrSet('Q', 1, x); Result := x end;\n"
      "procedure Shout(var x: String); begin x := x + '!' end;\n"
      "function GetG: String; begin Result := g end;\n";
  // Each body makes a copy, changes one side and returns both. In the Insert case, t = 'ab' takes
  // itself in at position 2 and becomes 'a' + 'ab' + 'b' = "aabb", while position 9 lies past the
  // end of s, so the text is appended: "abab". There source and target are the same text as well.
  const struct {
    const char* body;
    const char* value;
  } cases[] = {
      {"s := 'abc'; t := s; StrSet('X', 1, t); Result := s + '/' + t", "abc/Xbc"},
      {"s := 'abcdef'; t := s; Delete(t, 2, 3); Result := s + '/' + t", "abcdef/aef"},
      {"s := 'abc'; t := s; Insert('--', t, 2); Result := s + '/' + t", "abc/a--bc"},
      {"s := 'ab'; t := s; Insert(t, t, 2); Insert(s, s, 9); Result := s + '/' + t", "abab/aabb"},
      {"s := 'abc'; t := s; t := t + 'd'; s := s + 'e'; Result := s + '/' + t", "abce/abcd"},
      {"s := 'abc'; t := Marked(s); Result := s + '/' + t", "abc/Qbc"},
      {"s := 'ab'; t := s; Shout(t); Result := s + '/' + t", "ab/ab!"},
      {"g := 'abc'; s := GetG; StrSet('X', 1, s); Result := g + '/' + s", "abc/Xbc"},
      {"SetArrayLength(w, 3); w[0] := 'a'; w[1] := w[0]; w[1] := w[1] + 'b'; w[2] := w[1];\n"
       "StrSet('Z', 1, w[2]); Result := w[0] + w[1] + w[2]",
       "aabZb"},
      {"SetArrayLength(w, 2); w[0] := 'p'; w[1] := 'q'; v := w; StrSet('X', 1, v[0]);\n"
       "w[1] := w[1] + 'r'; Result := v[0] + v[1] + '/' + w[0] + w[1]",
       "Xq/pqr"},
      {"r.n := 'a'; q := r; q.n := q.n + 'b'; Result := r.n + '/' + q.n", "a/ab"},
      {"s := 'x'; c := s; s := s + 'y'; t := c; Result := s + '/' + t", "xy/x"},
      {"SetArrayLength(w, 1); w[0] := 'abc'; s := w[0]; SetArrayLength(w, 0); Result := s", "abc"},
  };
  for (const auto& c : cases) {
    const std::string text = std::string(prelude) +
                             "function F: String; var s, t: String; c: Char; r, q: TR;\n"
                             "w, v: array of String;\nbegin\n" +
                             c.body + "\nend;\nbegin end.";
    SCOPED_TRACE(c.body);
    // Both ways are held against a written value and not just against each other, since a mistake
    // in sharing characters could spoil the two runs alike.
    for (bool plans : {true, false}) {
      Outcome o = RunOnce(text, plans);
      EXPECT_EQ(o.value, c.value) << (plans ? "compiled" : "tokens");
      EXPECT_EQ(o.code, 0);
    }
  }
}

TEST(CompiledExpressions, TextComparisonsMatchTheTokenPath) {
  // Two variables compared: texts and characters in every pairing, elements,
  // mismatches and failing indexes, and an index whose call changes the left
  // text after it was read.
  const char* prelude =
      "var g: String; w: array of String;\n"
      "function Bump: Integer; begin g := 'zzz'; SetArrayLength(w, 0); Result := 0 end;\n";
  // In "g < v[Bump]" and "w[0] < v[Bump]" the left text is read first; Bump then overwrites g and
  // empties w while the comparison is still open. The compiled form has to go on with the old left
  // text, as the token reader does. The indexes 2 and 5 lie outside an array of one element, on
  // either side of the operator.
  const char* bodies[] = {
      "s := 'abc'; t := 'abd'; Result := IntToStr(Ord(s < t)) + IntToStr(Ord(s >= t))",
      "s := 'ab'; t := 'abc'; if s < t then Result := 'lt' else Result := 'ge'",
      "s := 'a'; c := 'a'; d := 'b'; if (s = c) and (c < d) then Result := 'y' else Result := 'n'",
      "s := 'a'; c := 'a'; if c = s then Result := 'y'",
      "c := 'a'; i := 1; if c = i then Result := 'y'",
      "s := 'a'; i := 1; if s <> i then Result := 'y'",
      "s := ''; t := ''; b := s = t; if b then Result := 'e'",
      "SetArrayLength(w, 3); w[0] := 'b'; w[1] := 'a'; i := 0;\n"
      "while (i < 2) and (w[i] > w[i + 1]) do i := i + 1; Result := IntToStr(i)",
      "SetArrayLength(w, 1); w[0] := 'a'; if w[2] < s then Result := 'x'",
      "SetArrayLength(w, 1); w[0] := 'a'; if s < w[5] then Result := 'x'",
      "g := 'abc'; SetArrayLength(v, 1); v[0] := 'abd'; if g < v[Bump] then Result := g",
      "SetArrayLength(w, 1); w[0] := 'm'; SetArrayLength(v, 1); v[0] := 'n';\n"
      "if w[0] < v[Bump] then Result := 'lt' + g",
      "i := 2; j := 3; if i < j then Result := 'n'",
      "s := 'ab'; while s <> '' do begin Delete(s, 1, 1); Result := Result + 'd' end",
      "c := 'a'; if 'a' = c then Result := 'y'; if 'b' > c then Result := Result + 'z'",
      "c := 'a'; if c = 'a' then Result := 'y'",
      "if 1 < 'a' then Result := 'y'",
      "i := 1; if 'a' < i then Result := 'y'",
      "s := 'x'; if s < Unknown then Result := 'u'",
  };
  // The trace names the body because many cases return an empty value after an error, and values
  // alone would not tell which one failed.
  for (const char* body : bodies) {
    const std::string text = std::string(prelude) +
                             "function F: String; var s, t: String; c, d: Char; i, j: Integer;\n"
                             "b: Boolean; v: array of String;\nbegin\n" +
                             body + "\nend;\nbegin end.";
    SCOPED_TRACE(body);
    Outcome planned = RunOnce(text, true);
    Outcome tokens = RunOnce(text, false);
    EXPECT_EQ(planned.value, tokens.value);
    EXPECT_EQ(planned.code, tokens.code);
    EXPECT_EQ(planned.pos, tokens.pos);
    EXPECT_EQ(planned.fault, tokens.fault);
  }
}

// The bodies run as F with i, j: Longint, c: Cardinal and a: array of Longint,
// each both ways; shapes differ so that every way an expression can run is met.
Outcome RunBody(const std::string& body, bool plans) {
  // The global g keeps its value between the two calls that RunOnce makes, and nothing resets it
  // here. A body should therefore assign g before it reads it; the locals are new on each call.
  return RunOnce(
      "var g: Longint;\n"
      "function F: String; var i, j: Longint; c: Cardinal; a: array of Longint;\n"
      "begin\n" +
          body + "\nend;\nbegin end.",
      plans);
}

TEST(CompiledExpressions, ParenthesesSelectorsAndCallsMatchTheTokenPath) {
  // Parentheses, selectors, text, calls among
  // them, untyped destinations; values, errors and their places both ways.
  const char* prelude =
      "type TP = record x, y: Longint; n: array of Longint; end;\n"
      "     TQ = record y: Byte; x: Longint; end;\n"
      "var g, calls: Longint; gs: String; gr: TP; grid: array of array of Longint;\n"
      "    recs: array of TP; names: array of String; gb: Byte; ge: Extended; gt: Boolean;\n"
      "    qs: array of TQ; la: array of Longint; ba: array of Byte;\n"
      "    gsi: Single; grl: Real; gcp: Comp;\n"
      "function Bump: Longint; begin calls := calls + 1; Result := calls end;\n"
      "function Name(k: Longint): String; begin Result := 'n' + IntToStr(k) end;\n"
      "procedure Proc; begin end;\n"
      "function Drop: Longint; begin SetArrayLength(grid, 0); Result := 0 end;\n"
      "function F: String; var i, j: Longint; c: Char; d: Double; b: Boolean;\n"
      "begin\n"
      "  SetArrayLength(grid, 2); SetArrayLength(grid[1], 3); grid[1][2] := 7;\n"
      "  SetArrayLength(recs, 2); recs[1].x := 4; SetArrayLength(recs[1].n, 2);\n"
      "  SetArrayLength(names, 3); names[2] := 'two'; gr.y := 9; gb := 200; ge := 2.5;\n"
      "  i := 3; j := -1; c := 'q'; d := 0.25; gt := True;\n";
  // The prelude restores the arrays and scalars it sets, but calls goes on counting over both
  // calls of F. "(Bump + Bump) * Bump - (Bump)" thus gives (1 + 2) * 3 - 4 = 5 the first time and
  // (5 + 6) * 7 - 8 = 69 the second; a call run twice or out of order would shift these numbers.
  // TP and TQ hold y and x in different orders and types, so after "recs := qs" a form compiled
  // for TP does not fit the elements.
  const char* bodies[] = {
      "g := (i + 1) * (i - 1); Result := IntToStr(g)",
      "g := -(i + 1) * not (j); Result := IntToStr(g)",
      "g := ((i)) + ((((2)))); Result := IntToStr(g)",
      "b := (i > 2) and (j < 0) or not gt; if b then Result := 'T'",
      "b := (i > 2) xor ((j < 0) = gt); if b then Result := 'T' else Result := 'F'",
      "b := i > 2 and j; Result := 'x'",
      "d := (d + 1) * (i / 2); Result := FloatToStr(d)",
      "d := (i / 2) + (1 / 4); Result := FloatToStr(d)",
      "g := (i / 2); Result := 'x'",
      "b := (1 / 2 = 0.5); Result := 'x'",
      "g := (gb + 100) + 1; Result := IntToStr(g)",
      "g := (100 + gb) + 1; Result := IntToStr(g)",
      "g := grid[1][2] + grid[1, 2] * 2; Result := IntToStr(g)",
      "g := grid[i - 2][i - 1]; Result := IntToStr(g)",
      "g := grid[1][3]; Result := 'x'",
      "g := grid[1, 2, 0]; Result := 'x'",
      "g := grid[2][0]; Result := 'x'",
      "g := grid['a']; Result := 'x'",
      "g := recs[1].x * (gr.y + 1); Result := IntToStr(g)",
      "g := recs[1].z; Result := 'x'",
      "g := gr.n[0]; Result := 'x'",
      "g := i.x; Result := 'x'",
      "g := gr[0]; Result := 'x'",
      "g := GetArrayLength(recs[1].n) + (1); Result := IntToStr(g)",
      "Result := names[2] + (names[1] + 'x') + Name(i) + c",
      "Result := (names[i - 1]) + #65'b'",
      "Result := ('a' + c) + Copy(names[2], 2, 9)",
      "b := (c = 'q'); Result := 'x'",
      "b := ('q' = c) and (names[2] < 'z'); if b then Result := 'T'",
      "g := (Bump + Bump) * Bump - (Bump); Result := IntToStr(g) + ' ' + IntToStr(calls)",
      "g := (Bump + Proc) + 1; Result := 'x'",
      "g := (1 + Nope); Result := 'x'",
      "g := (1 + 2; Result := 'x'",
      "g := (1 +) * 2; Result := 'x'",
      "g := (1 2); Result := 'x'",
      "g := i div (j + 1); Result := 'x'",
      "g := (i mod (j + 1)) + Bump; Result := 'x'",
      "g := (-gt); Result := 'x'",
      "g := (i) + 'a'; Result := 'x'",
      "g := grid[1][Drop + 2]; Result := IntToStr(g)",
      "case (i + 1) * 2 of 8: Result := 'eight' else Result := 'other' end",
      "case names[2] of 'one': Result := '1'; 'two': Result := '2' end",
      "case (i / 2) of 1.5: Result := 'a' end",
      "for i := (j + 2) to (j + 4) do g := g + i; Result := IntToStr(g)",
      "while (i > 0) and (Bump < 10) do i := i - 1; Result := IntToStr(i) + IntToStr(calls)",
      "ge := (ge * 2) / (ge - 2.5); Result := 'x'",
      // Elements and fields in parentheses, and elements of another type
      // than their array's after an array assignment.
      "g := (grid[1][2] + 1) * (recs[1].x - gr.y); Result := IntToStr(g)",
      "g := (grid[1][i]) + 1; Result := 'x'",
      "g := (grid[1][j]) + 1; Result := 'x'",
      "g := (grid[i - 2, i - 1] * 2); Result := IntToStr(g)",
      "g := (grid[1][Bump]) + calls; Result := IntToStr(g)",
      "SetArrayLength(ba, 2); ba[1] := 250; la := ba; g := (la[1] + 10) * 1; Result := IntToStr(g)",
      "SetArrayLength(qs, 1); qs[0].x := 5; qs[0].y := 250; recs := qs; "
      "g := (recs[0].x + 1) * (recs[0].y + 10); Result := IntToStr(g)",
      "g := (recs[1].n[1] + 2) * 3; Result := IntToStr(g)",
      "b := (grid[1][2] > 6) and (recs[1].x = 4); if b then Result := 'T'",
      "d := (recs[1].x / 8) + (grid[1][2] * 0.5); Result := FloatToStr(d)",
      // Calls among scalar operands run once each, in their place, also when
      // an element read after them has another type than its array's.
      "SetArrayLength(ba, 2); ba[1] := 250; la := ba; "
      "g := (la[1] + Bump) * (Bump + la[1]); Result := IntToStr(g) + ' ' + IntToStr(calls)",
      "g := (Bump * 2) + (i + Bump) * ((Bump)); Result := IntToStr(g) + ' ' + IntToStr(calls)",
      "d := (Bump / 2) + Bump; Result := FloatToStr(d) + IntToStr(calls)",
      "g := (Length(names[2]) + Bump) mod (Bump - 1); Result := IntToStr(g)",
      "g := (Bump + Proc); Result := IntToStr(calls)",
      // Floats of each precision, and integers meeting floats.
      "gsi := 0.1; d := (gsi * 3) + (gsi / 7); Result := FloatToStr(d * 1000000)",
      "grl := 1.1; gcp := 2.5; d := (grl + gcp) * (gcp - 0.5) - (gcp / 3); "
      "Result := FloatToStr(d * 1000000)",
      "gcp := (gcp + 2.5) * 1; Result := FloatToStr(gcp)",
      "b := ((d * 4) >= 1) and ((i * 0.5) < 2) and ((d - i) <> 0); if b then Result := 'T'",
      "d := -(d) + (-(i) / 3) * (gb - 0.5); Result := FloatToStr(d * 1000)",
      "b := (d > i) = (gt); if b then Result := 'T' else Result := 'F'",
      "g := (d + 1); Result := 'x'",
      "b := (d and 1) = 0; Result := 'x'",
  };
  // Many bodies are wrong on purpose, with a missing parenthesis, a bad index or mixed types. For
  // these the code and position carry the comparison, as the value is empty.
  for (const char* body : bodies) {
    const std::string text = std::string(prelude) + body + "\nend;\nbegin end.";
    SCOPED_TRACE(body);
    const Outcome compiled = RunOnce(text, true);
    const Outcome tokens = RunOnce(text, false);
    EXPECT_EQ(compiled.value, tokens.value);
    EXPECT_EQ(compiled.code, tokens.code);
    EXPECT_EQ(compiled.pos, tokens.pos);
    EXPECT_EQ(compiled.fault, tokens.fault);
  }
}

TEST(IntegerOperators, ShiftsBindAsMultiplicationDoes) {
  // SHL and SHR stand on the level of "*": above "+", and left to right with "*" and DIV.
  const struct {
    // "1 + 2 shl 3" is 1 + 16 = 17; if SHL ranked with "+", it would be 24. "40 shr 2 * 3" goes
    // left to right: 10 * 3 = 30. "(i + 2) shl j - i shl j" with 1 and 3 is 24 - 8 = 16. The same
    // rule is tried with literals, variables, an array element and an IF condition, because these
    // may be run in different ways.
    const char* body;
    const char* value;
  } cases[] = {
      {"g := 1 + 2 shl 3; Result := IntToStr(g)", "17"},
      {"g := 2 shl 3 + 1; Result := IntToStr(g)", "17"},
      {"g := 1 + 16 shr 3; Result := IntToStr(g)", "3"},
      {"g := 10 div 2 shl 1; Result := IntToStr(g)", "10"},
      {"g := 40 shr 2 * 3; Result := IntToStr(g)", "30"},
      {"i := 2; g := i + i shl i; Result := IntToStr(g)", "10"},
      {"i := 1; j := 3; g := (i + 2) shl j - i shl j; Result := IntToStr(g)", "16"},
      {"i := 2; Result := IntToStr(1 + i shl 3)", "17"},
      {"i := 2; if 1 + i shl 3 = 17 then Result := 'T' else Result := 'F'", "T"},
      {"SetArrayLength(a, 1); a[0] := 64; g := 1 + a[0] shr 3; Result := IntToStr(g)", "9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Comparing the two ways would not be enough here, since they could share a wrong precedence;
    // each is checked against the number itself.
    for (bool plans : {true, false}) {
      const Outcome r = RunBody(c.body, plans);
      EXPECT_EQ(r.value, c.value) << (plans ? "compiled" : "tokens");
      EXPECT_EQ(r.code, 0);
    }
  }
}

TEST(IntegerOperators, LowestLongintDivOrModMinusOneFaultsEveryWay) {
  // The quotient does not fit 32 bits: a fault with the platform's text,
  // never the processor's trap, whichever way the expression runs.
  const char* bodies[] = {
      "i := $80000000; g := i div -1",
      "i := $80000000; g := i mod -1",
      "i := $80000000; j := -1; g := i div j",
      "i := $80000000; j := -1; g := i mod j",
      "i := $80000000; j := -1; g := 1 + i div j",
      "i := $80000000; j := -1; i := i mod j",
      "g := $80000000 div -1",
      "g := (-2147483647 - 1) div -1",
      "i := -2147483647 - 1; g := (i) mod (-1)",
      "i := $80000000; Result := IntToStr(i div -1)",
      "i := $80000000; if i mod -1 = 0 then g := 1",
      "i := $80000000; j := -1; while i div j > 0 do g := 1",
      "i := $80000000; case i div -1 of 0: g := 1 end",
      "i := $80000000; for j := i div -1 to 0 do g := 1",
      "SetArrayLength(a, 1); a[0] := $80000000; g := a[0] div -1",
      "SetArrayLength(a, 1); i := $80000000; a[0] := i mod -1",
      "c := $80000000; g := c div -1",
  };
  // Assigned to a Longint, $80000000 is -2147483648, and dividing it by -1 would give 2147483648,
  // one more than a Longint can hold. MOD must fault too, although its mathematical result is 0.
  // The bodies put the operation into assignments, conditions, a CASE, a loop bound and array
  // elements.
  for (const char* body : bodies) {
    SCOPED_TRACE(body);
    for (bool plans : {true, false}) {
      // Checks the message itself and not merely that something was thrown, so a division by zero
      // or another fault would not pass.
      EXPECT_EQ(RunBody(body, plans).fault, "Integer overflow") << (plans ? "compiled" : "tokens");
    }
  }
}

TEST(FloatOperators, SingleAndDoubleResultsAreRoundedOnce) {
  // a / b for these two doubles, computed in long double and then rounded to
  // double, lands on the other neighbour of the exact quotient.
  const double a = 0.21, b = 16.7;
  // One division in double: the exact quotient is rounded a single time.
  const double once = a / b;
  // The quotient is rounded first to long double and then to double, and for this pair the second
  // rounding goes the other way.
  const double twice = static_cast<double>(static_cast<long double>(a) / b);
  // The table below needs the two to differ. Where long double is no wider than double they would
  // be equal and the cases could tell nothing apart, so the test stops here.
  ASSERT_NE(once, twice);
  // The left operand's type chooses the precision: a Double on the left gives the quotient rounded
  // once, even with an Extended on the right, and an Extended on the left gives the one rounded
  // twice. The row with "+ 0" puts the quotient inside a larger expression, where it must not keep
  // extra digits.
  const struct {
    const char* params;
    const char* body;
    double value;
  } cases[] = {
      {"a, b: Double", "Result := a / b", once},
      {"a, b: Double", "Result := (a / b) + 0", once},
      // The right value is a double, whatever its type.
      {"a: Double; b: Extended", "Result := a / b", once},
      // An Extended left operand computes in long double, as its type asks.
      {"a: Extended; b: Double", "Result := a / b", twice},
      // Two Singles: their quotient rounded to Single, whichever way it is computed.
      {"a, b: Single", "Result := a / b", static_cast<float>(a) / static_cast<float>(b)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    for (bool plans : {true, false}) {
      // This test has its own run loop because RunOnce passes no arguments and returns text, which
      // could hide a difference in the last bit.
      TQelPasScript engine;
      engine.SetUnitRequestHandler(Unit);
      engine.SetCompiledFormsEnabled(plans);
      engine.LoadScriptText(std::string("function Q(") + c.params + "): Double;\nbegin " + c.body +
                            " end;\nbegin end.");
      ASSERT_EQ(engine.LastErrorCode(), 0);
      const script::TProcedure* q = engine.FindProcedure("Q");
      // As in RunOnce, the second call can use what the first one compiled; with forms switched
      // off both read the tokens.
      for (int i = 0; i < 2; ++i) {
        // Made anew for each call, so the RESULT added by the first is not counted as an argument
        // of the second.
        script::TScriptVarList args;
        // Built from the parameter's own type, so the value already has its precision and is not
        // converted on the way in: for a Single, 0.21 is rounded to float here.
        script::SetReal(args.Add("A", script::CreateValue(q->Params[0].Type)), a);
        script::SetReal(args.Add("B", script::CreateValue(q->Params[1].Type)), b);
        script::TQelVariantPtr r = engine.CallScriptFunction("Q", args);
        // Stops before the null result of a failed call is dereferenced, and prints the error
        // code.
        ASSERT_TRUE(r) << engine.LastErrorCode();
        const double got = static_cast<double>(script::GetReal(r.get()));
        // An exact comparison on purpose: the two candidates are neighbouring doubles, and a
        // tolerance would accept either.
        EXPECT_EQ(got, c.value) << (plans ? "compiled" : "tokens");
      }
    }
  }
}

TEST(Operators, ResultsByOperandTypes) {
  // The operators and the assignment rules by the operands' types, with the
  // values they must give: both ways run the same operator code, so only
  // known values catch a fault in it.
  const struct {
    // "b + 10" with b at 250 wraps from 260 to 4. In "7 mod -3 + 1 shl 33" the remainder is 1 and
    // the shift count is taken modulo 32, so it is 1 + 2 = 3. A third kept in a Single differs
    // from the more precise 1 / 3, hence 'T'. An empty text makes a Char of code 0, while two
    // characters are refused.
    const char* body;
    const char* value;
    // 14 marks operands or destinations whose types do not go together. Such a call returns null,
    // so the value beside it is the empty text. "7 / 2" into a Longint is one of them: a float is
    // refused and not truncated.
    int code;
  } cases[] = {
      {"Result := 'a' + #66 + 'c'", "aBc", 0},
      {"ch := 'x'; Result := ch + 'y'", "xy", 0},
      // A Char is compared only with a Char; text literals are Strings.
      {"ch := 'B'; c2 := 'A'; if ch > c2 then Result := 'T'", "T", 0},
      {"ch := 'B'; if ch > 'A' then Result := 'T'", "", 14},
      {"ch := 'A'; if 'B' > ch then Result := 'T'", "T", 0},
      {"if 'ab' < 'b' then Result := 'T'", "T", 0},
      {"if #65 = 'A' then Result := 'T'", "T", 0},
      {"if 'a' + 1 = 'a' then Result := 'T'", "", 14},
      {"if (1 < 2) xor (2 < 1) then Result := 'T'", "T", 0},
      {"if True > False then Result := 'T'", "T", 0},
      {"if True + True then Result := 'T'", "", 14},
      {"b := 250; b := b + 10; Result := IntToStr(b)", "4", 0},
      {"i := -(not 5); Result := IntToStr(i)", "6", 0},
      {"i := 7 mod -3 + 1 shl 33; Result := IntToStr(i)", "3", 0},
      {"if 7 / 2 = 3.5 then Result := 'T'", "T", 0},
      {"i := 7 / 2", "", 14},
      {"s := 1; s := s / 3; if s = 1 / 3 then Result := 'F' else Result := 'T'", "T", 0},
      {"d := 1; d := d / 4 + 2; if d = 2.25 then Result := 'T'", "T", 0},
      {"i := - True", "", 14},
      {"ch := ''; Result := IntToStr(Ord(ch))", "0", 0},
      {"ch := 'ab'", "", 14},
      {"ch := #67; Result := ch", "C", 0},
      {"t := 1", "", 14},
      {"e := 3; if e * 2 = 6 then Result := 'T'", "T", 0},
  };
  // All variables are locals, so each call of F starts from fresh ones and the bodies need not
  // undo anything. The first letters of the names hint at their types, which the bodies rely on.
  const std::string prelude =
      "function F: String; var i: Longint; b: Byte; s: Single; d: Double; e: Extended;\n"
      "  ch, c2: Char; t: Boolean;\nbegin\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    for (bool plans : {true, false}) {
      const Outcome r = RunOnce(prelude + c.body + "\nend;\nbegin end.", plans);
      EXPECT_EQ(r.value, c.value) << (plans ? "compiled" : "tokens");
      EXPECT_EQ(r.code, c.code) << (plans ? "compiled" : "tokens");
      // Type errors must come back as codes; an exception here would mean that the engine treated
      // one as a fault.
      EXPECT_EQ(r.fault, "");
    }
  }
}

}  // namespace

// The real kovo-script on script files: the language's and the library's edge
// cases, checked by what the program prints and its exit status.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "temp_machine.h"

namespace {

// What one run of the program leaves behind. The two streams are kept apart so that an error
// message can be compared whole even when the script printed something before it failed.
struct Outcome {
  std::string out;
  std::string err;
  // RunScript masks the exit code to 0..255, so -1 can only mean that no run has filled this in.
  int status = -1;
};

// Reads in binary mode, so a carriage return printed by a script reaches the comparison unchanged.
// A file that cannot be opened reads as "", the same as an empty one.
std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs one script through the shell: the text goes into a file of its own, the program's two
// streams are redirected to files beside it, and both are read back when the command has ended.
// The paths stand in single quotes and so must not contain one; call is passed bare and must be a
// single plain word for the shell.
Outcome RunScript(const std::string& text, const std::string& call) {
  // Made at the first call and shared by every later run of this process. The counter keeps the
  // runs apart: the first uses case0.pas, case0.pas.out and case0.pas.err, the second case1.pas
  // and so on, so the files of a failed case are not overwritten by the next one.
  static const std::filesystem::path dir = kovo_test::MakeTempDir("kovo-script");
  static int n = 0;
  const std::filesystem::path file = dir / ("case" + std::to_string(n++) + ".pas");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the command below opens it. Giving it a name would leave the text possibly
  // unwritten while the script runs. Binary mode keeps line ends as the case spells them, which
  // matters for the expected positions.
  std::ofstream(file, std::ios::binary) << text;
  const std::string cmd = "'" + kovo_test::ProgramPath("kovo-script") + "' '" + file.string() +
                          "' --call " + call + " >'" + file.string() + ".out' 2>'" + file.string() +
                          ".err'";
  int raw = std::system(cmd.c_str());
  Outcome o;
  // std::system returns a wait status here, with the exit code in bits 8 to 15: an exit with 1
  // arrives as 256, and 256 >> 8 is 1. If the shell could not be started at all, raw is -1 and
  // this yields 255, which no case expects.
  o.status = (raw >> 8) & 0xFF;
  o.out = ReadFile(file.string() + ".out");
  o.err = ReadFile(file.string() + ".err");
  return o;
}

// The message for an error at the first occurrence of marker in text.
std::string ErrorAt(const std::string& text, const std::string& marker, const std::string& what) {
  // An empty marker means the end of the text. A marker that does not occur gives npos, and the
  // loop's second bound then stops at the end as well, so a misspelt marker shows up as a wrong
  // position and not as a crash.
  size_t offset = marker.empty() ? text.size() : text.find(marker);
  int line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      // The column restarts after a line feed, while a carriage return does not count at all.
      // Texts with either kind of line end therefore get the same positions. A tab counts as one
      // column.
      column = 1;
    } else if (text[i] != '\r') {
      ++column;
    }
  }
  return "Script error on line " + std::to_string(line) + ", position " + std::to_string(column) +
         ": " + what + ".\n";
}

// One script and everything its run must show. The rows are filled by position, so the order of
// the fields matters. Output is expected even where an error is, because what was printed before
// the error stays printed. A marker has to be long enough for its first occurrence in the text to
// be the right one, as in "end end" where a plain "end" would match earlier.
struct Case {
  const char* label;
  const char* text;
  const char* call;
  const char* out;    // expected standard output
  // Also decides the exit status that Check asks for: 1 with a text here, 0 with null. The text is
  // given without the closing full stop, which ErrorAt adds.
  const char* error;  // error text, or null for success
  const char* at;     // where the error is reported (marker in text; "" = end)
};

// Runs a case and compares both streams and the status. The checks are EXPECT and not ASSERT, so
// one wrong stream does not hide the others, and the remaining rows of a table still run. The
// trace puts the label into each failure, since the line reported is the same for all rows.
void Check(const Case& c) {
  SCOPED_TRACE(c.label);
  Outcome o = RunScript(c.text, c.call);
  EXPECT_EQ(o.out, c.out);
  if (c.error) {
    EXPECT_EQ(o.err, ErrorAt(c.text, c.at, c.error));
    EXPECT_EQ(o.status, 1);
  } else {
    // Success also requires a silent error stream, so a stray warning fails the case even when
    // output and status are right.
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.status, 0);
  }
}

// Spells the messages out instead of building them with ErrorAt, so that the format and the
// counting which the other tests derive are pinned once by hand. The second script mixes "\r\n"
// with an empty line.
TEST(KovoScript, MessageFormatAndUsage) {
  Outcome o = RunScript("begin end.", "Missing");
  EXPECT_EQ(o.err, "Script error on line 1, position 1: unknown identifier.\n");
  EXPECT_EQ(o.status, 1);
  o = RunScript("var x: Integer;\r\n\r\n  := 1;", "F");
  EXPECT_EQ(o.err, "Script error on line 3, position 3: begin expected.\n");
  // Started without arguments the program must fail, but with which status and words is left open,
  // so the error text is thrown away and the code is only compared with 0.
  int raw = std::system(("'" + kovo_test::ProgramPath("kovo-script") + "' 2>/dev/null").c_str());
  EXPECT_NE((raw >> 8) & 0xFF, 0);
}

// What --call does with the entry it names: a function's result is printed on a line of its own
// after the script's own output, a procedure adds nothing. An entry that needs arguments is
// refused at its declaration, which is why that row's marker is the word "procedure".
TEST(KovoScript, HostInterface) {
  const Case cases[] = {
      {"empty text", "", "F", "", "begin expected", ""},
      {"exit keeps the result so far",
       "function F: Integer; begin Result := 5; exit; Result := 6 end; begin end.", "F", "5\n",
       nullptr, ""},
      {"a procedure with parameters cannot be called without arguments",
       "procedure P(a: Integer); begin end; begin end.", "P", "", "parameter error", "procedure"},
      {"results print by type",
       "function B: Boolean; begin Result := 1 < 2 end;\n"
       "function C: Cardinal; begin Result := $FFFFFFFF end;\n"
       "function E: Extended; begin Result := 2 / 8 end;\n"
       "function S: String; begin Result := 'text' end;\n"
       "function All: Boolean; begin WriteLn('x') end;\n"
       "begin end.",
       "All", "x\nFalse\n", nullptr, ""},
      {"a procedure prints nothing but its output",
       "procedure P; begin WriteLn('hello') end; begin end.", "P", "hello\n", nullptr, ""},
  };
  for (const Case& c : cases) Check(c);
  // The same file, other entries.
  const char* text =
      "function B: Boolean; begin Result := 1 < 2 end;\n"
      "function C: Cardinal; begin Result := $FFFFFFFF end;\n"
      "function E: Extended; begin Result := 2 / 8 end;\n"
      "begin end.";
  EXPECT_EQ(RunScript(text, "B").out, "True\n");
  // A Cardinal prints unsigned, although the Expressions test shows the same $FFFFFFFF comparing
  // as less than 0.
  EXPECT_EQ(RunScript(text, "C").out, "4294967295\n");
  // An Extended prints with two decimals, right-aligned in 12 columns: eight blanks and "0.25".
  // The blanks are part of the expected text.
  EXPECT_EQ(RunScript(text, "E").out, "        0.25\n");
}

// Errors appear when the program reaches the spot, not beforehand: a branch that is not taken may
// hold nonsense, and a block with a misplaced ELSE or UNTIL first prints its "a". Rows that expect
// both output and an error rely on this order.
TEST(KovoScript, Statements) {
  // Some results worth tracing. In the Byte loop the end bound 260 becomes 4, which is below 250,
  // so no pass runs and the variable is left at 4. BREAK in a FOR at i = 2 leaves n and i at 2,
  // giving 2 * 10 + 2 = 22. In the CASE row L(2) stands twice: both labels are evaluated and
  // print, but only the first match runs its statement. F + F gives 1 + 1 = 2 because n is zero
  // again at the second call.
  const Case cases[] = {
      {"THEN statement ended by END, condition true",
       "var n: Integer;\n"
       "function F: String; begin begin if n = 0 then Result := 'a' end; Result := Result + 'b' "
       "end;\n"
       "begin end.",
       "F", "ab\n", nullptr, ""},
      {"THEN statement ended by END, condition false",
       "var n: Integer;\n"
       "function F: String; begin n := 1; begin if n = 0 then Result := 'a' end; Result := Result "
       "+ 'b' end;\n"
       "begin end.",
       "F", "b\n", nullptr, ""},
      {"an error in a branch never taken stays silent",
       "function F: Integer; begin if False then x := y + ; Result := 1 end; begin end.", "F",
       "1\n", nullptr, ""},
      {"a body without BEGIN and END", "function F: Integer; Result := 7; begin end.", "F", "7\n",
       nullptr, ""},
      {"statements after a call need no semicolon and stay in the branch",
       "procedure P; begin if False then WriteLn('a') WriteLn('b'); WriteLn('c') end; begin end.",
       "P", "c\n", nullptr, ""},
      {"ELSE belongs to the nearest IF",
       "procedure P; begin if True then if False then WriteLn('a') else WriteLn('b') end; begin "
       "end.",
       "P", "b\n", nullptr, ""},
      {"ELSE in a block", "procedure P; begin WriteLn('a'); else end; begin end.", "P", "a\n",
       "error in statement", "else"},
      {"UNTIL in a BEGIN block",
       "procedure P; begin repeat begin WriteLn('a') until True end end; begin end.", "P", "a\n",
       "end expected", "until"},
      {"END in a REPEAT block", "procedure P; begin repeat WriteLn('a') end end; begin end.", "P",
       "a\n", "until expected", "end end"},
      {"FOR 1 TO 0 runs no pass and leaves the end bound",
       "function F: Integer; var i: Integer; begin for i := 1 to 0 do WriteLn('pass'); Result := i "
       "end; begin end.",
       "F", "0\n", nullptr, ""},
      {"FOR DOWNTO counts down and leaves the last value",
       "function F: Integer; var i: Integer; begin for i := 3 downto 1 do WriteLn(IntToStr(i)); "
       "Result := i end; begin end.",
       "F", "3\n2\n1\n1\n", nullptr, ""},
      {"assigning the loop variable inside the loop",
       "procedure P; var i: Integer; begin for i := 1 to 2 do i := 5 end; begin end.", "P", "",
       "error in statement", "i := 5"},
      {"the loop variable is writable after the loop",
       "function F: Integer; var i: Integer; begin for i := 1 to 2 do ; i := 9; Result := i end; "
       "begin end.",
       "F", "9\n", nullptr, ""},
      {"FOR bounds take the variable's type",
       "function F: Byte; var b: Byte; begin for b := 250 to 260 do WriteLn('pass'); Result := b "
       "end; begin end.",
       "F", "4\n", nullptr, ""},
      {"FOR needs an integer variable",
       "procedure P; var s: String; begin for s := 1 to 2 do ; end; begin end.", "P", "",
       "integer variable expected", "s :="},
      {"FOR without TO", "procedure P; var i: Integer; begin for i := 1 do ; end; begin end.", "P",
       "", "to expected", "do ;"},
      {"CASE evaluates every label and runs the first match",
       "function L(n: Integer): Integer; begin WriteLn('label ' + IntToStr(n)); Result := n end;\n"
       "procedure P; begin case 2 of L(1): WriteLn('one'); L(2): WriteLn('two'); L(2): "
       "WriteLn('again'); else WriteLn('else') end end;\n"
       "begin end.",
       "P", "label 1\nlabel 2\ntwo\nlabel 2\n", nullptr, ""},
      {"CASE ELSE runs when nothing matched",
       "procedure P; begin case 'x' of 'a': WriteLn('a'); else WriteLn('else'); end end; begin "
       "end.",
       "P", "else\n", nullptr, ""},
      {"CASE label of another type",
       "procedure P; begin case 1 of 'a': WriteLn('a') end end; begin end.", "P", "",
       "type mismatch", ": WriteLn"},
      {"BREAK in an IF ends the WHILE",
       "function F: Integer; var i: Integer; begin while i < 10 do begin i := i + 1; if i = 3 then "
       "break end; Result := i end; begin end.",
       "F", "3\n", nullptr, ""},
      {"BREAK in a REPEAT continues after its condition",
       "function F: Integer; var i: Integer; begin repeat i := i + 1; if i = 4 then break until i "
       "> 100; Result := i end; begin end.",
       "F", "4\n", nullptr, ""},
      {"BREAK in a FOR leaves the loop",
       "function F: Integer; var i, n: Integer; begin for i := 1 to 10 do begin n := i; if i = 2 "
       "then break end; Result := n * 10 + i end; begin end.",
       "F", "22\n", nullptr, ""},
      {"BREAK outside a loop ends the procedure",
       "procedure P; begin WriteLn('a'); break; WriteLn('b') end; begin end.", "P", "a\n", nullptr,
       ""},
      {"BREAK from a CASE reaches the loop",
       "function F: Integer; var i: Integer; begin while True do begin i := i + 1; case i of 2: "
       "break end end; Result := i end; begin end.",
       "F", "2\n", nullptr, ""},
      {"WHILE needs DO", "procedure P; begin while False then ; end; begin end.", "P", "",
       "error in expression", "then"},
      {"IF needs THEN", "procedure P; begin if True ; end; begin end.", "P", "", "then expected",
       "; end"},
      {"a name that is nothing", "procedure P; begin Nothing end; begin end.", "P", "",
       "unknown identifier", "Nothing"},
      {"a name without assignment", "procedure P; var i: Integer; begin i = 1 end; begin end.", "P",
       "", "assignment expected", "= 1"},
      {"a constant cannot be assigned", "const c = 1; procedure P; begin c := 2 end; begin end.",
       "P", "", "error in statement", "c := 2"},
      {"a token that cannot start a statement", "procedure P; begin 5 end; begin end.", "P", "",
       "error in statement", "5 end"},
      {"reserved words are errors", "procedure P; begin with end; begin end.", "P", "",
       "error in statement", "with"},
      {"locals start afresh at every call",
       "function F: Integer; var n: Integer; begin n := n + 1; Result := n end;\n"
       "function G: Integer; begin Result := F + F end; begin end.",
       "G", "2\n", nullptr, ""},
      {"a function that never assigns Result",
       "function I: Integer; begin end; function S: String; begin end; function B: Boolean; begin "
       "end;\n"
       "procedure P; begin WriteLn(IntToStr(I) + '[' + S + ']'); if not B then WriteLn('False') "
       "end; begin end.",
       "P", "0[]\nFalse\n", nullptr, ""},
  };
  for (const Case& c : cases) Check(c);
}

// How arguments are matched with parameters. The procedures called are declared ahead of P in the
// same text, so each row gives just the statement inside P.
TEST(KovoScript, Calls) {
  // A table type of its own, because Case looks for its marker from the start of the text, where
  // the parentheses and the "end" of the helper procedures would be found first.
  struct CallCase {
    const char* label;
    const char* body;
    const char* out;
    const char* error;
    const char* at;  // searched from the start of P
  } cases[] = {
      {"one argument too few", "Two(1)", "", "comma expected", ")"},
      {"one argument too many", "Two(1, 2, 3)", "", "round close expected", ", 3"},
      {"no parentheses", "Two", "", "round open expected", "end"},
      {"empty parentheses need nothing inside", "Version(1)", "", "close round expected", "1)"},
      {"a procedure has no value", "WriteLn(IntToStr(Two(1, 2)))", "3\n", "constant expected",
       ")) end"},
      {"a literal for a var parameter", "WriteLn(StrGet('abc', 1))", "", "variable expected",
       "'abc'"},
      {"a LONGINT for a var INTEGER", "TakeInt(l)", "", "type mismatch", ") end"},
      {"a float for a Longint parameter", "WriteLn(IntToStr(2.5))", "", "type mismatch", "))"},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string text =
        std::string(
            "procedure Two(a, b: Integer); begin WriteLn(IntToStr(a + b)) end;\n"
            "procedure TakeInt(var i: Integer); begin end;\n"
            "procedure P; var l: Longint; begin ") +
        c.body + " end;\nbegin end.";
    const size_t body = text.find("procedure P;");
    // Searching from P onward makes short markers usable: for Two(1) the ")" found is the one
    // after the 1, not the one closing (a, b: Integer).
    const size_t at = text.find(c.at, body);
    Outcome o = RunScript(text, "P");
    // The row that uses Two as a value expects "3": the procedure has already run and printed 1 +
    // 2 when its missing value is noticed.
    EXPECT_EQ(o.out, c.out);
    // ErrorAt only knows first occurrences, so the text is cut at the place wanted and a character
    // that no script here contains is put there as the marker. Everything before the cut is
    // unchanged, so line and column come out as in the full text.
    EXPECT_EQ(o.err, ErrorAt(text.substr(0, at) + '\x01', "\x01", c.error));
    EXPECT_EQ(o.status, 1);
  }
  Check({"parameterless call with and without parentheses",
         "procedure P; begin WriteLn(Version()); WriteLn(Version) end; begin end.", "P",
         "2.37.2\n2.37.2\n", nullptr, ""});
  // A calls B, which is declared after it. The calls add up to 4 + 3 + 2 + 1 + 0 = 10, and A(0)
  // ends them.
  Check(
      {"recursion and call before declaration",
       "function A(n: Integer): Integer; begin if n = 0 then Result := 0 else Result := B(n) end;\n"
       "function B(n: Integer): Integer; begin Result := n + A(n - 1) end; \n"
       "function F: Integer; begin Result := A(4) end; begin end.",
       "F", "10\n", nullptr, ""});
  // Whether the call count or the stack budget ends it (sanitized frames are
  // larger), the recursion stops at the same call.
  Check({"endless recursion", "function F: Integer; begin Result := F end; begin end.", "F", "",
         "calls nested too deeply", "end; begin end."});
}

// Operand types, operator order and literals. A type mismatch is reported at the token where
// reading stands when the operator or assignment is carried out, often the one after the
// expression, so many markers here are "then" or "end" and not the faulty operand.
TEST(KovoScript, Expressions) {
  // The left operand sets the width: Byte 200 + 100 wraps to 44, while 100 + b gives 300. For a
  // ShortInt destination 300 first becomes 44, and 44 div 2 is 22. In "not - 1" the NOT comes
  // first, giving -2, then the minus gives 2. The integer row joins -3, -1, 2, 15 and 11: shl 33
  // shifts by 1, and 6 and 3 or 8 xor 1 runs from 2 over 10 to 11. Both 2147483648 and a bare $
  // read as -1, hence -2. #321 keeps its low byte, 65, an "A".
  const Case cases[] = {
      {"strings and character constants",
       "procedure P; begin WriteLn('It''s'); WriteLn('a' 'b'); WriteLn('a'#13#10'b'); WriteLn(#321 "
       "+ #$42) end; begin end.",
       "P", "It's\na'b\na\r\nb\nAB\n", nullptr, ""},
      {"(*) is a whole comment",
       "function F: Integer; begin (*) Result := 3 (* x *) { y } // z\n end; begin end.", "F",
       "3\n", nullptr, ""},
      {"a // comment at the end of the text is unterminated",
       "function F: Integer; begin Result := 1 end; // no line end", "F", "", "syntax error", "//"},
      {"an unterminated string in a running body",
       "procedure P; begin WriteLn('open\n) end; begin end.", "P", "", "string error", "'open"},
      {"the left operand's width: byte + literal",
       "function F: String; var b: Byte; x: Longint; begin b := 200; x := b + 100; Result := "
       "IntToStr(x); x := 100 + b; Result := Result + ' ' + IntToStr(x) end; begin end.",
       "F", "44 300\n", nullptr, ""},
      {"literals take a SHORTINT destination, never BYTE",
       "function F: String; var s: ShortInt; b: Byte; begin s := 300 div 2; b := 300 div 2; Result "
       ":= IntToStr(s) + ' ' + IntToStr(b) end; begin end.",
       "F", "22 150\n", nullptr, ""},
      {"comparisons bind looser than AND",
       "procedure P; var x, y: Integer; begin if x > 0 and y > 0 then WriteLn('no') end; begin "
       "end.",
       "P", "", "type mismatch", "then"},
      {"prefix operators apply leftmost first",
       "function F: String; begin Result := IntToStr(not - 1) + ' ' + IntToStr(- not 0) end; begin "
       "end.",
       "F", "2 -1\n", nullptr, ""},
      {"a Char compared with a String",
       "procedure P; var c: Char; begin c := 'a'; if c = 'a' then WriteLn('no') end; begin end.",
       "P", "", "type mismatch", "then"},
      {"a String compared with a Char, and Ord",
       "procedure P; var c: Char; begin c := 'a'; if 'a' = c then WriteLn('text'); if Ord(c) = 97 "
       "then WriteLn('code') end; begin end.",
       "P", "text\ncode\n", nullptr, ""},
      {"a float for an integer variable",
       "procedure P; var i: Integer; begin i := 2.5 end; begin end.", "P", "", "type mismatch",
       "end; begin end."},
      {"both sides of AND are evaluated",
       "function T(s: String): Boolean; begin WriteLn(s); Result := False end;\n"
       "procedure P; begin if T('a') and T('b') then WriteLn('no') end; begin end.",
       "P", "a\nb\n", nullptr, ""},
      {"all operands are read before an operator fails",
       "function T(s: String): Integer; begin WriteLn(s) end;\n"
       "procedure P; var i: Integer; begin i := 'x' + T('called') end; begin end.",
       "P", "called\n", "type mismatch", "end; begin end."},
      {"a missing operand", "procedure P; var i: Integer; begin i := 1 + end; begin end.", "P", "",
       "error in expression", "end; begin"},
      {"integer arithmetic and division",
       "function F: String; begin Result := IntToStr(7 div -2) + IntToStr(-7 mod 2) + IntToStr(1 "
       "shl 33) + IntToStr(-1 shr 28) + IntToStr(6 and 3 or 8 xor 1) end; begin end.",
       "F", "-3-121511\n", nullptr, ""},
      {"SHR widens a SMALLINT with its sign",
       "function F: Integer; var s: SmallInt; begin s := -1; s := s shr 4; Result := s end; begin "
       "end.",
       "F", "-1\n", nullptr, ""},
      {"a division into an untyped value is EXTENDED",
       "const Half = 1 / 2; function F: Extended; begin Result := Half + (3 / 4) end; begin end.",
       "F", "        1.25\n", nullptr, ""},
      {"a float operand makes integer arithmetic EXTENDED",
       "function F: Extended; var i: Integer; begin i := 3; Result := i * 0.5 end; begin end.", "F",
       "        1.50\n", nullptr, ""},
      {"CARDINAL compares as signed 32-bit",
       "function F: Boolean; var c: Cardinal; begin c := $FFFFFFFF; Result := c < 0 end; begin "
       "end.",
       "F", "True\n", nullptr, ""},
      {"Boolean order and operators",
       "function F: Boolean; begin Result := (False < True) and not (True xor True) end; begin "
       "end.",
       "F", "True\n", nullptr, ""},
      {"strings compare by byte",
       "function F: Boolean; begin Result := ('B' < 'a') and ('ab' > 'a') and ('a' <> 'A') end; "
       "begin end.",
       "F", "True\n", nullptr, ""},
      {"Char plus text is a String",
       "function F: String; var c: Char; begin c := 'x'; Result := c + 'y' + c end; begin end.",
       "F", "xyx\n", nullptr, ""},
      {"a longer String for a Char", "procedure P; var c: Char; begin c := 'ab' end; begin end.",
       "P", "", "type mismatch", "end; begin end."},
      {"constants may use constants, not variables",
       "const A = 2; B = A * 3 + $10; function F: Integer; begin Result := B end; begin end.", "F",
       "22\n", nullptr, ""},
      {"a number out of range reads as -1",
       "function F: Integer; begin Result := 2147483648 + $ + 0 end; begin end.", "F", "-2\n",
       nullptr, ""},
  };
  for (const Case& c : cases) Check(c);
  // Division by zero is a platform fault: shown as its text, in a call or in a constant.
  for (const char* text :
       {"function F: Integer; var z: Integer; begin Result := 1 div z end; begin end.",
        "const Bad = 1 div 0; function F: Integer; begin end; begin end."}) {
    // Not run through Check, because this message has no line and position for ErrorAt to build.
    // The second text fails in its constant although F never uses it.
    Outcome o = RunScript(text, "F");
    EXPECT_EQ(o.err, "Division by zero.\n") << text;
    EXPECT_EQ(o.status, 1);
  }
}

// Storage of arrays and records: growing, bounds, nesting and copying. Bounds and index types are
// checked once the index has been read, so those errors are expected at the closing bracket.
TEST(KovoScript, ArraysAndRecords) {
  // "30150" is five numbers in a row: length 3, sum 0 of the new elements, length 1 after
  // shrinking, the kept 5, and length 0 after asking for -1. "deep78" shows that a record is
  // copied on assignment: rr.n becomes 8 while the element in m keeps 7. "xy" shows the same for
  // arrays.
  const Case cases[] = {
      {"SetArrayLength grows with zeros and shrinks from the end",
       "function F: String; var a: array of Longint; begin SetArrayLength(a, 3); Result := "
       "IntToStr(GetArrayLength(a)) + IntToStr(a[0] + a[1] + a[2]);\n"
       " a[0] := 5; SetArrayLength(a, 1); Result := Result + IntToStr(GetArrayLength(a)) + "
       "IntToStr(a[0]); SetArrayLength(a, -1); Result := Result + IntToStr(GetArrayLength(a)) end; "
       "begin end.",
       "F", "30150\n", nullptr, ""},
      {"index -1",
       "procedure P; var a: array of Byte; begin SetArrayLength(a, 2); a[-1] := 0 end; begin end.",
       "P", "", "out of range", "] :="},
      {"index equal to the length",
       "procedure P; var a: array of Byte; begin SetArrayLength(a, 2); a[1] := 1; a[2] := 0 end; "
       "begin end.",
       "P", "", "out of range", "] := 0"},
      {"a[i, j] selects nested arrays and records",
       "type R = record n: Integer; s: String end; Row = array of R;\n"
       "function F: String; var m: array of Row; rr: R;\n"
       "begin SetArrayLength(m, 2); SetArrayLength(m[1], 3); m[1, 2].s := 'deep'; m[1][2].n := 7; "
       "rr := m[1][2]; rr.n := 8;\n"
       " Result := m[1, 2].s + IntToStr(m[1,2].n) + IntToStr(rr.n) end; begin end.",
       "F", "deep78\n", nullptr, ""},
      {"an unknown field",
       "type TRec = record n: Integer end; procedure P; var r: TRec; begin r.x := 1 end; begin "
       "end.",
       "P", "", "unknown identifier", "x := 1"},
      {"a field of something that is not a record",
       "procedure P; var i: Integer; begin i.x := 1 end; begin end.", "P", "", "type mismatch",
       ".x"},
      {"an index that is not an integer",
       "procedure P; var a: array of Byte; begin SetArrayLength(a, 1); a['0'] := 1 end; begin end.",
       "P", "", "type mismatch", "] :="},
      {"an index without its bracket",
       "procedure P; var a: array of Byte; begin SetArrayLength(a, 1); a[0) := 1 end; begin end.",
       "P", "", "close block expected", ") :="},
      {"array assignment copies the elements",
       "function F: String; var a, b: array of String; begin SetArrayLength(a, 1); a[0] := 'x'; b "
       ":= a; a[0] := 'y'; Result := b[0] + a[0] end; begin end.",
       "F", "xy\n", nullptr, ""},
      {"an untyped array parameter cannot grow",
       "procedure G(u: array); begin SetArrayLength(u, 1) end; procedure P; var a: array of Byte; "
       "begin G(a) end; begin end.",
       "P", "", "type mismatch", "end; procedure P"},
  };
  for (const Case& c : cases) Check(c);
}

// System counts as already declared, so naming it is a duplicate, while another unit's name is
// simply unknown. Neither text declares F: the USES clause fails before the missing entry could be
// reported.
TEST(KovoScript, Units) {
  const Case cases[] = {
      {"USES SYSTEM", "uses System; begin end.", "F", "", "duplicate identifier", "System"},
      {"another unit", "uses Windows; begin end.", "F", "", "unknown identifier", "Windows"},
  };
  for (const Case& c : cases) Check(c);
}

// Library functions in two groups: expressions that must give a value, wrapped in a common
// function, and whole scripts for range errors and for procedures that change their variable.
TEST(KovoScript, BuiltIns) {
  // The expression is assigned to a String result with s set to 'abc', so numbers have to be
  // converted in the expression itself. Int and Round differ: Int gives 3, -2 and -2 for 2.5, -2.5
  // and -2.7, as adding 0.5 and rounding down would for these -2.0 and 3.0 cases but cutting off
  // does for -2.2, while Round takes halves to the even neighbour, 2 for 2.5 and 4 for 3.5.
  struct Expr {
    const char* expression;  // a String expression
    const char* value;
  } exprs[] = {
      {"StrGet(s, 1)", "a"},
      {"IntToStr(StrToInt('  42', 0))", "42"},
      {"IntToStr(StrToInt('42 ', 0))", "0"},
      {"IntToStr(StrToInt('', 7))", "7"},
      {"IntToStr(StrToInt('4x', 7))", "7"},
      {"IntToStr(StrToInt('$FF', 0))", "255"},
      {"IntToStr(StrToInt('-$10', 5))", "5"},
      {"IntToStr(StrToInt('$80000000', 0))", "-2147483648"},
      {"IntToStr(StrToInt('2147483648', 3))", "3"},
      {"Copy('abc', 0, 2)", "ab"},
      {"Copy('abc', 3, 10)", "c"},
      {"'[' + Copy('abc', 4, 1) + ']'", "[]"},
      {"IntToStr(Pos('', 'abc'))", "0"},
      {"IntToStr(Pos('bc', 'abcbc'))", "2"},
      {"Trim(' a b ')", "ab"},
      {"IntToStr(Int(2.5)) + IntToStr(Int(-2.5)) + IntToStr(Int(-2.7))", "3-2-2"},
      {"'[' + FloatToStr(3.14159) + ']'", "[        3.14]"},
      {"FloatToStr(-1234567890.5)", "-1234567890.50"},
      {"replicate('xyz', 3)", "xxx"},
      {"'[' + replicate('x', 0) + StringOfChar('', 3) + ']'", "[]"},
      {"Version", "2.37.2"},
      {"IntToStr(Ord('A')) + Chr(300)", "65,"},
      {"Uppercase('abz1') + LowerCase('ABZ1')", "ABZ1abz1"},
      {"Left('abcdef', 3)", "abc"},
      {"IntToStr(Length('abc'))", "3"},
      {"IntToStr(Round(2.5)) + IntToStr(Round(3.5)) + IntToStr(Trunc(-2.7))", "24-2"},
      {"FloatToStr(SQRT(2) * SQRT(2)) + FloatToStr(PI) + FloatToStr(sin(0)) + FloatToStr(cos(0))",
       "        2.00        3.14        0.00        1.00"},
  };
  for (const Expr& e : exprs) {
    std::string text =
        std::string("function F: String; var s: String; begin s := 'abc'; Result := ") +
        e.expression + " end; begin end.";
    // Case holds bare pointers. The joined value string is a temporary that lives until the end of
    // this statement, long enough for Check; keeping such a Case for later would leave its out
    // pointing at freed memory.
    Check({e.expression, text.c_str(), "F", (std::string(e.value) + "\n").c_str(), nullptr, ""});
  }
  // The editing row goes from "abc" to "aXc", which is saved, then Delete leaves "a", Insert at 9
  // appends to "ayz", and Insert at 0 puts "<" in front. Delete and Insert thus accept positions
  // and counts past the ends, while StrGet and StrSet report a range error, placed at the token
  // after the finished call.
  const Case cases[] = {
      {"StrGet below 1",
       "procedure P; var s: String; begin s := 'abc'; WriteLn(StrGet(s, 0)) end; begin end.", "P",
       "", "range error", ") end"},
      {"StrGet beyond the end",
       "procedure P; var s: String; begin s := 'abc'; WriteLn(StrGet(s, 4)) end; begin end.", "P",
       "", "range error", ") end"},
      {"StrSet, Delete and Insert change the variable",
       "function F: String; var s: String; begin s := 'abc'; StrSet('X', 2, s); Result := s; "
       "Delete(s, 2, 5); Insert('yz', s, 9); Insert('<', s, 0); Result := Result + ' ' + s end; "
       "begin end.",
       "F", "aXc <ayz\n", nullptr, ""},
      {"StrSet out of range",
       "procedure P; var s: String; begin s := 'abc'; StrSet('X', 4, s) end; begin end.", "P", "",
       "range error", "end; begin end."},
  };
  for (const Case& c : cases) Check(c);
}

}  // namespace

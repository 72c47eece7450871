// The script tokenizer. A text is read once, when it is loaded, into a vector
// of tokens; the interpreter walks that vector and never re-reads characters.
// Faulty input (an invalid character, an unterminated string or comment, a
// malformed character constant) becomes a token of its own, so the error is
// reported only where a statement that is run reaches it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace script {

enum class Tok : uint8_t {
  kEof,
  kIdent,
  kInteger,  // decimal digits
  kHex,      // "$" and hexadecimal digits
  kReal,
  kString,
  kCharConst,
  // Faults (IsFaultToken: kInvalid to kBadCharConst).
  kInvalid,
  kUntermComment,
  kUntermString,
  kBadCharConst,
  // Symbols.
  kSemicolon,
  kComma,
  kPeriod,
  kColon,
  kLParen,
  kRParen,
  kLBracket,
  kRBracket,
  kAssign,
  kEq,  // kEq to kLe: the comparisons, kept together
  kNe,
  kGt,
  kGe,
  kLt,
  kLe,
  kPlus,
  kMinus,
  kSlash,
  kStar,
  // Keywords.
  kwAnd,
  kwArray,
  kwBegin,
  kwBreak,
  kwCase,
  kwConst,
  kwDiv,
  kwDo,
  kwDownto,
  kwElse,
  kwEnd,
  kwExit,
  kwFor,
  kwFunction,
  kwIf,
  kwIn,
  kwMod,
  kwNot,
  kwOf,
  kwOr,
  kwProcedure,
  kwProgram,
  kwRecord,
  kwRepeat,
  kwSet,
  kwShl,
  kwShr,
  kwString,
  kwThen,
  kwTo,
  kwType,
  kwUntil,
  kwUses,
  kwVar,
  kwWhile,
  kwWith,
  kwXor,
};

// Binding level of a binary operator (1 binds tightest), 0 for other tokens.
inline int OperatorLevel(Tok k) {
  if (k == Tok::kStar || k == Tok::kSlash || k == Tok::kwDiv || k == Tok::kwMod ||
      k == Tok::kwAnd || k == Tok::kwShl || k == Tok::kwShr) {
    return 1;
  }
  if (k == Tok::kPlus || k == Tok::kMinus || k == Tok::kwOr || k == Tok::kwXor) return 2;
  return k >= Tok::kEq && k <= Tok::kLe ? 3 : 0;  // the comparisons stand together
}

// The token that ends an expression besides the usual ones: THEN after an IF
// condition, OF after a CASE selector, ":" after a CASE label, "]" after an index.
enum class Terminator : uint8_t { kNone, kThen, kOf, kColon, kBracket };

// Whether the token ends an expression whose extra terminator is extra.
inline bool EndsExpression(Tok k, Terminator extra) {
  if (k == Tok::kRParen || k == Tok::kSemicolon || k == Tok::kComma || k == Tok::kwDo ||
      k == Tok::kwDownto || k == Tok::kwElse || k == Tok::kwEnd || k == Tok::kwTo ||
      k == Tok::kwUntil) {
    return true;
  }
  constexpr Tok kExtra[] = {Tok::kEof, Tok::kwThen, Tok::kwOf, Tok::kColon, Tok::kRBracket};
  return extra != Terminator::kNone && k == kExtra[static_cast<int>(extra)];
}

// Tokens of faulty input: an invalid character, an unterminated comment or
// string, a malformed character constant.
inline bool IsFaultToken(Tok k) { return k >= Tok::kInvalid && k <= Tok::kBadCharConst; }

// Upper-case names, each with a small number, so the interpreter compares numbers.
class SymbolTable {
 public:
  int Intern(const std::string& upper);
  const std::string& Name(int sym) const { return names_[sym]; }
  void Clear();

 private:
  std::unordered_map<std::string, int> index_;
  std::vector<std::string> names_;
};

// What a name token resolved to the first time it ran; stable for one load.
enum class Resolved : uint8_t { kUnknown, kLocal, kGlobal, kProcedure };

struct Token {
  Tok kind = Tok::kEof;
  mutable Resolved resolved = Resolved::kUnknown;
  int32_t offset = 0;  // of the first character, 0-based
  int32_t sym = -1;    // identifiers and keywords: the upper-case text
  mutable int32_t resolved_index = -1;
  int64_t int_value = 0;  // integer, hexadecimal and character constants
  long double real_value = 0;
  int32_t text_index = -1;  // strings: the characters between the quotes
};

struct TokenizedText {
  std::vector<Token> tokens;  // always ends with kEof
  std::vector<std::string> strings;
};

// Tokenizes text up to its first NUL character (or its end).
TokenizedText Tokenize(std::string_view text, SymbolTable& symbols);

// The letters a to z as A to Z, as names are kept; other characters stay.
std::string UpperCase(std::string s);

// The engine's integer conversion (StrToInt and the number literals): leading
// blanks, then a signed decimal in the 32-bit range, or "$" and 1 to 8
// hexadecimal digits; nothing may follow. False when the text does not convert.
bool ScriptStrToInt(std::string_view text, int32_t* value);

// Where passing over a statement that starts at each token ends: a token
// index, or -1 where the skip reaches the end of text (code 8).
std::vector<int32_t> SkipEnds(const std::vector<Token>& tokens);

}  // namespace script

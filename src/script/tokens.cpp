#include "script/tokens.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <utility>

namespace script {

int SymbolTable::Intern(const std::string& upper) {
  auto [it, inserted] = index_.try_emplace(upper, static_cast<int>(names_.size()));
  if (inserted) names_.push_back(upper);
  return it->second;
}

void SymbolTable::Clear() {
  index_.clear();
  names_.clear();
}

std::string UpperCase(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

bool ScriptStrToInt(std::string_view text, int32_t* value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const bool hex = !text.empty() && text.front() == '$';
  const bool negative = !hex && !text.empty() && text.front() == '-';
  if (hex || negative || (!text.empty() && text.front() == '+')) text.remove_prefix(1);
  if (text.empty() || (hex && text.size() > 8)) return false;
  uint64_t v = 0;
  const char* last = text.data() + text.size();
  const auto [end, ec] = std::from_chars(text.data(), last, v, hex ? 16 : 10);
  if (ec != std::errc() || end != last) return false;
  if (!hex && v > uint64_t{2147483647} + negative) return false;
  *value = static_cast<int32_t>(negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v));
  return true;
}

namespace {

// The keywords in the order of Tok from kwAnd on, which is alphabetical.
Tok KeywordKind(std::string_view upper) {
  static constexpr std::string_view kNames[] = {
      "AND",    "ARRAY", "BEGIN", "BREAK",  "CASE",      "CONST",    "DIV",    "DO",
      "DOWNTO", "ELSE",  "END",   "EXIT",   "FOR",       "FUNCTION", "IF",     "IN",
      "MOD",    "NOT",   "OF",    "OR",     "PROCEDURE", "PROGRAM",  "RECORD", "REPEAT",
      "SET",    "SHL",   "SHR",   "STRING", "THEN",      "TO",       "TYPE",   "UNTIL",
      "USES",   "VAR",   "WHILE", "WITH",   "XOR"};
  static_assert(std::size(kNames) == size_t(Tok::kwXor) - size_t(Tok::kwAnd) + 1);
  const std::string_view* it = std::lower_bound(std::begin(kNames), std::end(kNames), upper);
  if (it == std::end(kNames) || *it != upper) return Tok::kIdent;
  return static_cast<Tok>(static_cast<int>(Tok::kwAnd) + (it - std::begin(kNames)));
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A number that does not convert counts as -1.
int64_t ConvertInt(std::string_view digits) {
  int32_t v = 0;
  return ScriptStrToInt(digits, &v) ? v : -1;
}

class Lexer {
 public:
  Lexer(std::string_view text, SymbolTable& symbols)
      : s_(text.substr(0, text.find('\0'))), symbols_(symbols) {}

  TokenizedText Run() {
    while (SkipBlanksAndComments() && i_ < s_.size()) {
      Token t;
      t.offset = static_cast<int32_t>(i_);
      ReadToken(&t);
      out_.tokens.push_back(t);
    }
    Token eof;
    eof.offset = static_cast<int32_t>(s_.size());
    out_.tokens.push_back(eof);
    return std::move(out_);
  }

 private:
  char At(size_t k) const { return k < s_.size() ? s_[k] : '\0'; }

  // False when a comment has no end: that fault is the last token before
  // the end of text, so readers that skip it stop there.
  bool SkipBlanksAndComments() {
    for (;;) {
      while (i_ < s_.size() && IsBlank(s_[i_])) ++i_;
      char c = At(i_);
      size_t end = std::string_view::npos;
      if (c == '{') {
        end = s_.find('}', i_ + 1);
        if (end != std::string_view::npos) ++end;
      } else if (c == '(' && At(i_ + 1) == '*') {
        // The opening "*" may close the comment too: "(*)" is complete.
        end = s_.find("*)", i_ + 1);
        if (end != std::string_view::npos) end += 2;
      } else if (c == '/' && At(i_ + 1) == '/') {
        end = s_.find_first_of("\r\n", i_ + 2);
        // A line end of CR LF or LF CR ends the comment as one.
        if (end != std::string_view::npos) {
          const char next = At(end + 1);
          end += (next == '\r' || next == '\n') && next != s_[end] ? 2 : 1;
        }
      } else {
        return true;
      }
      if (end == std::string_view::npos) {
        Token fault;
        fault.kind = Tok::kUntermComment;
        fault.offset = static_cast<int32_t>(i_);
        out_.tokens.push_back(fault);
        return false;
      }
      i_ = end;
    }
  }

  void ReadToken(Token* t) {
    char c = s_[i_];
    if (IsLetter(c)) return ReadName(t);
    if (IsDigit(c)) return ReadNumber(t);
    if (c == '\'') return ReadString(t);
    if (c == '#') return ReadCharConst(t);
    if (c == '$') {
      t->kind = Tok::kHex;
      t->int_value = ReadHex();
      return;
    }
    // The two-character symbols come before their first characters alone.
    static constexpr std::pair<std::string_view, Tok> kSymbols[] = {
        {":=", Tok::kAssign},   {"<>", Tok::kNe},      {"<=", Tok::kLe},      {">=", Tok::kGe},
        {";", Tok::kSemicolon}, {",", Tok::kComma},    {".", Tok::kPeriod},   {"(", Tok::kLParen},
        {")", Tok::kRParen},    {"[", Tok::kLBracket}, {"]", Tok::kRBracket}, {"=", Tok::kEq},
        {"+", Tok::kPlus},      {"-", Tok::kMinus},    {"/", Tok::kSlash},    {"*", Tok::kStar},
        {":", Tok::kColon},     {"<", Tok::kLt},       {">", Tok::kGt}};
    for (const auto& [text, kind] : kSymbols) {
      if (s_.substr(i_, text.size()) == text) {
        t->kind = kind;
        i_ += text.size();
        return;
      }
    }
    t->kind = Tok::kInvalid;
    ++i_;
  }

  // "$" (at i_) and hexadecimal digits: their value, -1 for none.
  int64_t ReadHex() {
    const size_t start = i_++;
    while (IsHexDigit(At(i_))) ++i_;
    return i_ == start + 1 ? -1 : ConvertInt(s_.substr(start, i_ - start));
  }

  void ReadName(Token* t) {
    size_t start = i_;
    while (IsLetter(At(i_)) || IsDigit(At(i_))) ++i_;
    const std::string upper = UpperCase(std::string(s_.substr(start, i_ - start)));
    t->kind = KeywordKind(upper);
    t->sym = symbols_.Intern(upper);
  }

  void ReadNumber(Token* t) {
    size_t start = i_;
    while (IsDigit(At(i_))) ++i_;
    if (At(i_) == '.') {
      ++i_;
      while (IsDigit(At(i_))) ++i_;
      t->kind = Tok::kReal;
      long double v = 0;
      if (std::from_chars(s_.data() + start, s_.data() + i_, v).ec != std::errc()) v = -1.0L;
      t->real_value = v;
      return;
    }
    t->kind = Tok::kInteger;
    t->int_value = ConvertInt(s_.substr(start, i_ - start));
  }

  void ReadString(Token* t) {
    size_t start = ++i_;
    while (i_ < s_.size() && s_[i_] != '\'' && s_[i_] != '\r' && s_[i_] != '\n') ++i_;
    if (At(i_) != '\'') {
      t->kind = Tok::kUntermString;
      return;
    }
    t->kind = Tok::kString;
    t->text_index = static_cast<int32_t>(out_.strings.size());
    out_.strings.emplace_back(s_.substr(start, i_ - start));
    ++i_;
  }

  void ReadCharConst(Token* t) {
    ++i_;
    t->kind = Tok::kCharConst;
    if (At(i_) == '$') {
      t->int_value = ReadHex() & 0xFF;
      return;
    }
    size_t start = i_;
    while (IsDigit(At(i_))) ++i_;
    if (IsLetter(At(i_))) {
      t->kind = Tok::kBadCharConst;
      return;
    }
    int64_t v = i_ == start ? -1 : ConvertInt(s_.substr(start, i_ - start));
    t->int_value = v & 0xFF;
  }

  std::string_view s_;
  SymbolTable& symbols_;
  size_t i_ = 0;
  TokenizedText out_;
};

}  // namespace

TokenizedText Tokenize(std::string_view text, SymbolTable& symbols) {
  return Lexer(text, symbols).Run();
}

namespace {

bool OpensBlock(Tok k) { return k == Tok::kwBegin || k == Tok::kwCase || k == Tok::kwRepeat; }

}  // namespace

// Where passing over a statement that starts at each token ends, or -1 where
// the skip reaches the end of text (code 8). Skipping:
//   - BEGIN, CASE or REPEAT: tokens are consumed, counting those three up and
//     END and UNTIL down, through the closing END or UNTIL; after an UNTIL
//     that closes the REPEAT itself, its condition is passed over as below.
//   - anything else: tokens are consumed up to a ";", END or UNTIL at its own
//     level, or the ELSE that matches it; an IF raises the ELSE tokens to pass,
//     a nested BEGIN, CASE or REPEAT is passed over whole.
// One pass from the end, so a load costs the same however deep the nesting:
// rest[i] is where the second kind of skip from i ends with no ELSE to pass,
// and an IF at i passes one ELSE more than the statement after it.
std::vector<int32_t> SkipEnds(const std::vector<Token>& t) {
  constexpr int32_t kFails = -1;
  const int32_t n = static_cast<int32_t>(t.size());
  const int32_t eof = n - 1;  // the token vector always ends with kEof
  std::vector<int32_t> closing(t.size(), kFails);
  std::vector<int32_t> open;
  for (int32_t i = 0; i < n; ++i) {
    if (OpensBlock(t[i].kind)) {
      open.push_back(i);
    } else if ((t[i].kind == Tok::kwEnd || t[i].kind == Tok::kwUntil) && !open.empty()) {
      closing[open.back()] = i;
      open.pop_back();
    }
  }
  std::vector<int32_t> rest(t.size(), kFails);
  std::vector<int32_t> block(t.size(), kFails);
  for (int32_t i = eof - 1; i >= 0; --i) {
    const Tok k = t[i].kind;
    if (k == Tok::kSemicolon || k == Tok::kwEnd || k == Tok::kwUntil || k == Tok::kwElse) {
      rest[i] = i;
    } else if (k == Tok::kwIf) {
      const int32_t j = rest[i + 1];
      rest[i] = j >= 0 && t[j].kind == Tok::kwElse ? rest[j + 1] : j;
    } else if (OpensBlock(k)) {
      const int32_t c = closing[i];
      if (c != kFails)
        block[i] = k == Tok::kwRepeat && t[c].kind == Tok::kwUntil ? rest[c + 1] : c + 1;
      rest[i] = block[i] == kFails ? kFails : rest[block[i]];
    } else {
      rest[i] = rest[i + 1];
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    if (OpensBlock(t[i].kind)) rest[i] = block[i];
  }
  return rest;
}

}  // namespace script

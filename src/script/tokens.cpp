#include "script/tokens.h"

#include <charconv>
#include <cstring>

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

// The keywords in the order of Tok from kwAnd on.
Tok KeywordKind(const std::string& upper) {
  static const std::unordered_map<std::string, Tok> table = [] {
    const char* const names[] = {
        "AND",    "ARRAY", "BEGIN", "BREAK",  "CASE",      "CONST",    "DIV",    "DO",
        "DOWNTO", "ELSE",  "END",   "EXIT",   "FOR",       "FUNCTION", "IF",     "IN",
        "MOD",    "NOT",   "OF",    "OR",     "PROCEDURE", "PROGRAM",  "RECORD", "REPEAT",
        "SET",    "SHL",   "SHR",   "STRING", "THEN",      "TO",       "TYPE",   "UNTIL",
        "USES",   "VAR",   "WHILE", "WITH",   "XOR"};
    static_assert(sizeof(names) / sizeof(names[0]) == size_t(Tok::kwXor) - size_t(Tok::kwAnd) + 1);
    std::unordered_map<std::string, Tok> m;
    for (int k = 0; k <= static_cast<int>(Tok::kwXor) - static_cast<int>(Tok::kwAnd); ++k) {
      m.emplace(names[k], static_cast<Tok>(static_cast<int>(Tok::kwAnd) + k));
    }
    return m;
  }();
  auto it = table.find(upper);
  return it == table.end() ? Tok::kIdent : it->second;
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
  Lexer(std::string_view text, SymbolTable& symbols) : s_(text), symbols_(symbols) {
    size_t nul = s_.find('\0');
    if (nul != std::string_view::npos) s_ = s_.substr(0, nul);
  }

  TokenizedText Run() {
    for (;;) {
      Token t;
      if (!SkipBlanksAndComments(&t)) {
        out_.tokens.push_back(t);
        break;  // an unterminated comment runs to the end
      }
      t.offset = static_cast<int32_t>(i_);
      if (i_ >= s_.size()) {
        t.kind = Tok::kEof;
        out_.tokens.push_back(t);
        break;
      }
      ReadToken(&t);
      out_.tokens.push_back(t);
    }
    return std::move(out_);
  }

 private:
  char At(size_t k) const { return k < s_.size() ? s_[k] : '\0'; }

  // False when a comment has no end; t is then that fault token.
  bool SkipBlanksAndComments(Token* t) {
    for (;;) {
      while (i_ < s_.size() && IsBlank(s_[i_])) ++i_;
      char c = At(i_);
      size_t start = i_;
      if (c == '{') {
        size_t end = s_.find('}', i_ + 1);
        if (end == std::string_view::npos) return Unterminated(t, start);
        i_ = end + 1;
      } else if (c == '(' && At(i_ + 1) == '*') {
        // The opening "*" may close the comment too: "(*)" is complete.
        size_t end = s_.find("*)", i_ + 1);
        if (end == std::string_view::npos) return Unterminated(t, start);
        i_ = end + 2;
      } else if (c == '/' && At(i_ + 1) == '/') {
        size_t end = s_.find_first_of("\r\n", i_ + 2);
        if (end == std::string_view::npos) return Unterminated(t, start);
        i_ = end + 1;
        char first = s_[end];
        char next = At(i_);
        if ((next == '\r' || next == '\n') && next != first) ++i_;
      } else {
        return true;
      }
    }
  }

  bool Unterminated(Token* t, size_t start) {
    t->kind = Tok::kUntermComment;
    t->offset = static_cast<int32_t>(start);
    i_ = s_.size();
    // The fault is followed by the end of text, so readers that skip it stop there.
    out_.tokens.push_back(*t);
    t->kind = Tok::kEof;
    t->offset = static_cast<int32_t>(s_.size());
    return false;
  }

  void ReadToken(Token* t) {
    char c = s_[i_];
    if (IsLetter(c)) return ReadName(t);
    if (IsDigit(c)) return ReadNumber(t);
    // One-character symbols, and "<", ">" and ":" with what may follow them.
    static constexpr char kSymbols[] = ";,.()[]=+-/*";
    static constexpr Tok kSymbolKinds[] = {
        Tok::kSemicolon, Tok::kComma, Tok::kPeriod, Tok::kLParen, Tok::kRParen, Tok::kLBracket,
        Tok::kRBracket,  Tok::kEq,    Tok::kPlus,   Tok::kMinus,  Tok::kSlash,  Tok::kStar};
    if (const char* k = c ? std::strchr(kSymbols, c) : nullptr) {
      return Symbol(t, kSymbolKinds[k - kSymbols], 1);
    }
    const char next = At(i_ + 1);
    switch (c) {
      case '$':
        t->kind = Tok::kHex;
        t->int_value = ReadHex();
        return;
      case '\'':
        return ReadString(t);
      case '#':
        return ReadCharConst(t);
      case ':':
        return next == '=' ? Symbol(t, Tok::kAssign, 2) : Symbol(t, Tok::kColon, 1);
      case '<':
        if (next == '>') return Symbol(t, Tok::kNe, 2);
        return next == '=' ? Symbol(t, Tok::kLe, 2) : Symbol(t, Tok::kLt, 1);
      case '>':
        return next == '=' ? Symbol(t, Tok::kGe, 2) : Symbol(t, Tok::kGt, 1);
      default:
        return Symbol(t, Tok::kInvalid, 1);
    }
  }

  // "$" (at i_) and hexadecimal digits: their value, -1 for none.
  int64_t ReadHex() {
    const size_t start = i_++;
    while (IsHexDigit(At(i_))) ++i_;
    return i_ == start + 1 ? -1 : ConvertInt(s_.substr(start, i_ - start));
  }

  void Symbol(Token* t, Tok kind, size_t len) {
    t->kind = kind;
    i_ += len;
  }

  void ReadName(Token* t) {
    size_t start = i_;
    while (IsLetter(At(i_)) || IsDigit(At(i_))) ++i_;
    std::string upper(s_.substr(start, i_ - start));
    for (char& ch : upper) {
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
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
      long double v = -1.0L;
      std::string_view digits = s_.substr(start, i_ - start);
      auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
      if (r.ec != std::errc()) v = -1.0L;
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
    switch (t[i].kind) {
      case Tok::kSemicolon:
      case Tok::kwEnd:
      case Tok::kwUntil:
      case Tok::kwElse:
        rest[i] = i;
        break;
      case Tok::kwIf: {
        const int32_t j = rest[i + 1];
        rest[i] = j >= 0 && t[j].kind == Tok::kwElse ? rest[j + 1] : j;
        break;
      }
      default:
        if (OpensBlock(t[i].kind)) {
          const int32_t c = closing[i];
          if (c == kFails)
            block[i] = kFails;
          else if (t[i].kind == Tok::kwRepeat && t[c].kind == Tok::kwUntil)
            block[i] = rest[c + 1];
          else
            block[i] = c + 1;
          rest[i] = block[i] == kFails ? kFails : rest[block[i]];
        } else {
          rest[i] = rest[i + 1];
        }
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    if (OpensBlock(t[i].kind)) rest[i] = block[i];
  }
  return rest;
}

}  // namespace script

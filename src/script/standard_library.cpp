// The engine's own library: text functions, conversions, array sizing and the
// optional math group. Registered as host functions, they run on the call's
// frame itself, not on a list of their own.
#include <cmath>
#include <cstdio>

#include "script/engine.h"

namespace script {

namespace {

const char* const kDeclarations[] = {
    "function StrGet(var s: string; I: Longint): char",
    "procedure StrSet(c: char; i: Longint; var s: string): char",
    "function Ord(c: char): Byte",
    "function Chr(b: Byte): Char",
    "function StrToInt(s: string; I: Longint): Integer",
    "function IntToStr(i: Longint): string",
    "function Uppercase(s: string): string",
    "function Copy(s: string; i1, i2: Longint): string",
    "procedure Delete(var s: string; i1,i2: Longint)",
    "procedure Insert(s1: string; var s: string; i1: Longint)",
    "function Pos(s1, s2: string): Longint",
    "function Length(s: string): Longint",
    "function LowerCase(s: string): string",
    "function Trim(s: string): string",
    "function Int(s: Extended): Longint",
    "function FloatToStr(s: Extended): string",
    "function replicate(s: string; i: Longint): string",
    "function Version: string",
    "function Left(s: string; i: Longint): string",
    "function StringOfChar(s: string; i: Integer): string",
    "procedure SetArrayLength(var u: array; Length: Longint)",
    "function GetArrayLength(var u: array): Longint",
};

const char* const kMathDeclarations[] = {
    "function sin(s: Extended): Extended",
    "function cos(s: Extended): Extended",
    "function tan(s: Extended): Extended",
    "function SQRT(s: Extended): Extended",
    "function Round(s: Extended): Longint",
    "function Trunc(s: Extended): Longint",
    "function PI: Extended",
};

enum class Fn {
  kStrGet,
  kStrSet,
  kOrd,
  kChr,
  kStrToInt,
  kIntToStr,
  kUppercase,
  kCopy,
  kDelete,
  kInsert,
  kPos,
  kLength,
  kLowerCase,
  kTrim,
  kInt,
  kFloatToStr,
  kReplicate,
  kVersion,
  kLeft,
  kStringOfChar,
  kSetArrayLength,
  kGetArrayLength,
  kSin,
  kCos,
  kTan,
  kSqrt,
  kRound,
  kTrunc,
  kPi
};

std::string_view CopyText(std::string_view s, int32_t from, int32_t count) {
  if (from < 1) from = 1;
  if (s.empty() || static_cast<size_t>(from) > s.size() || count < 1) return {};
  return s.substr(static_cast<size_t>(from) - 1, static_cast<size_t>(count));
}

std::string Replicate(const std::string& s, int32_t count) {
  if (s.empty() || count < 1) return {};
  if (static_cast<size_t>(count) > ScriptMemoryLimits().max_text_length)
    throw EScriptFault("Out of memory");
  return std::string(static_cast<size_t>(count), s[0]);
}

// Longint of a float as the platform converts it: out of range is a fault.
int32_t ToLongint(long double x) {
  if (!(x > -2147483649.0L && x < 2147483648.0L)) {
    throw EScriptFault("Invalid floating point operation");
  }
  return static_cast<int32_t>(x);
}

std::string FormatFixed(long double x) {
  std::string out(static_cast<size_t>(std::max(0, std::snprintf(nullptr, 0, "%12.2Lf", x))), '\0');
  std::snprintf(out.data(), out.size() + 1, "%12.2Lf", x);
  return out;
}

uint16_t SetArrayLength(TQelPasScript& engine, TQelVariant* u, int32_t length) {
  if (u->Code() != svtArray) return seTypeMismatch;
  if (length < 0) length = 0;
  TItemList& items = u->Items;
  const size_t want = static_cast<size_t>(length);
  if (want > items.size()) {
    // The untyped ARRAY names no element type, so it cannot grow.
    if (!u->TypeRef->Element) return seTypeMismatch;
    if (length > ScriptMemoryLimits().max_array_length) throw EScriptFault("Out of memory");
    AppendNewValues(items, u->TypeRef->Element, want - items.size());
  } else {
    engine.Bury(items, want);
  }
  return 0;
}

}  // namespace

// Value parameters are values of the declared type in the call's frame,
// "var" ones references to their variables, and a function's result a fresh
// value of its type there, so values are read and written in place.
uint16_t TQelPasScript::RunLibrary(int id, TQelVariant* args, TQelVariant* result) {
  const Fn fn = static_cast<Fn>(id);
  // Texts are read where they stand: scanning a long text character by
  // character must not copy it at every step.
  auto text = [&](int i) -> const std::string& { return args[i].StrValue; };
  auto integer = [&](int i) { return static_cast<int32_t>(args[i].Int); };
  auto var = [&](int i) { return args[i].Ref; };  // already followed to the variable
  // Floats through the accessors, which know how each float type is held.
  auto real = [&](int i) { return GetReal(&args[i]); };
  // Into the result's own storage where it can: it is reused call after call.
  auto set_view = [&](std::string_view s) {
    result->StrValue = s;
    return uint16_t{0};
  };
  auto set_text = [&](std::string&& s) {
    result->StrValue = std::move(s);
    return uint16_t{0};
  };
  auto set_int = [&](int64_t n) {
    result->Int = n;
    return uint16_t{0};
  };
  switch (fn) {
    case Fn::kStrGet: {
      const std::string& s = var(0)->StrValue;
      const int32_t i = integer(1);
      if (i < 1 || static_cast<size_t>(i) > s.size()) return seRangeError;
      return set_int(static_cast<uint8_t>(s[static_cast<size_t>(i) - 1]));
    }
    case Fn::kStrSet: {
      TQelVariant* s = var(2);
      const int32_t i = integer(1);
      if (i < 1 || static_cast<size_t>(i) > s->StrValue.size()) return seRangeError;
      s->StrValue.str()[static_cast<size_t>(i) - 1] = static_cast<char>(args[0].Int);
      return 0;
    }
    case Fn::kOrd:
    case Fn::kChr:
      return set_int(static_cast<uint8_t>(args[0].Int));
    case Fn::kStrToInt: {
      int32_t v = 0;
      return set_int(ScriptStrToInt(text(0), &v) ? v : integer(1));
    }
    case Fn::kIntToStr:
      return set_text(std::to_string(integer(0)));
    case Fn::kUppercase:
    case Fn::kLowerCase: {
      std::string s = text(0);
      const bool up = fn == Fn::kUppercase;
      for (char& c : s) {
        if (up && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (!up && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      }
      return set_text(std::move(s));
    }
    case Fn::kCopy:
      return set_view(CopyText(text(0), integer(1), integer(2)));
    case Fn::kLeft:
      return set_view(CopyText(text(0), 1, integer(1)));
    case Fn::kDelete: {
      TQelVariant* s = var(0);
      const int32_t from = integer(1);
      const int32_t count = integer(2);
      if (from < 1 || static_cast<size_t>(from) > s->StrValue.size() || count < 1) return 0;
      s->StrValue.str().erase(static_cast<size_t>(from) - 1, static_cast<size_t>(count));
      return 0;
    }
    case Fn::kInsert: {
      TQelVariant* s = var(1);
      const int32_t at = integer(2);
      if (text(0).empty()) return 0;
      if (s->StrValue.size() + text(0).size() > ScriptMemoryLimits().max_text_length)
        throw EScriptFault("Out of memory");
      size_t index = at < 1 ? 0 : std::min(static_cast<size_t>(at) - 1, s->StrValue.size());
      // s1 may share the text of s, which str() then copies for s alone.
      s->StrValue.str().insert(index, text(0));
      return 0;
    }
    case Fn::kPos: {
      const std::string& s1 = text(0);
      const std::string& s2 = text(1);
      size_t at = s1.empty() || s2.empty() ? std::string::npos : s2.find(s1);
      return set_int(at == std::string::npos ? 0 : static_cast<int64_t>(at) + 1);
    }
    case Fn::kLength:
      return set_int(static_cast<int64_t>(text(0).size()));
    case Fn::kTrim: {
      std::string out;
      out.reserve(text(0).size());
      for (char c : text(0)) {
        if (c != ' ') out.push_back(c);
      }
      return set_text(std::move(out));
    }
    case Fn::kInt:
      return set_int(ToLongint(std::trunc(real(0) + 0.5L)));
    case Fn::kFloatToStr:
      return set_text(FormatFixed(real(0)));
    case Fn::kReplicate:
    case Fn::kStringOfChar:
      return set_text(Replicate(text(0), integer(1)));
    case Fn::kVersion:
      return set_view("2.37.2");
    case Fn::kSetArrayLength:
      return SetArrayLength(*this, var(0), integer(1));
    case Fn::kGetArrayLength:
      return set_int(static_cast<int64_t>(var(0)->Items.size()));
    case Fn::kSin:
    case Fn::kCos: {
      long double x = real(0);
      long double r = 0;
      if (std::fabs(x) < 9223372036854775808.0L) r = fn == Fn::kSin ? sinl(x) : cosl(x);
      SetReal(result, r);
      return 0;
    }
    case Fn::kTan: {
      long double x = real(0);
      long double c = cosl(x);
      if (c == 0) throw EScriptFault("Floating point division by zero");
      SetReal(result, sinl(x) / c);
      return 0;
    }
    case Fn::kSqrt: {
      long double x = real(0);
      if (x < 0) throw EScriptFault("Invalid floating point operation");
      SetReal(result, sqrtl(x));
      return 0;
    }
    case Fn::kRound:
      return set_int(ToLongint(nearbyintl(real(0))));
    case Fn::kTrunc:
      return set_int(ToLongint(truncl(real(0))));
    case Fn::kPi:
      SetReal(result, 3.14159265358979323846264338327950288L);
      return 0;
  }
  return 0;
}

void TQelPasScript::RegisterStandardLibrary(bool omit_math) {
  constexpr int kBasic = sizeof(kDeclarations) / sizeof(kDeclarations[0]);
  constexpr int kMath = sizeof(kMathDeclarations) / sizeof(kMathDeclarations[0]);
  for (int i = 0; i < (omit_math ? kBasic : kBasic + kMath); ++i) {
    TProcedure* p = RegisterHostFunction(
        nullptr, i < kBasic ? kDeclarations[i] : kMathDeclarations[i - kBasic], nullptr);
    p->LibraryId = i;
    LayOutFrame(*p);  // again, for the library's frame
  }
}

}  // namespace script

// The engine's own library: text functions, conversions, array sizing and the
// optional math group. Registered as host functions, they run on the call's
// frame itself, not on a list of their own.
#include <cmath>
#include <cstdio>

#include "script/engine.h"

namespace script {

namespace {

// A call's frame: value parameters are values of the declared type, "var"
// ones references to their variables, and a function's result a fresh value
// of its type, so values are read and written in place.
struct LibraryCall {
  TQelPasScript& engine;
  TQelVariant* args;
  TQelVariant* result;

  // Texts are read where they stand: scanning a long text character by
  // character must not copy it at every step.
  const std::string& Text(int i) const { return args[i].StrValue; }
  int32_t Integer(int i) const { return static_cast<int32_t>(args[i].Int); }
  TQelVariant* Var(int i) const { return args[i].Ref; }  // already followed to the variable
  // Floats through the accessors, which know how each float type is held.
  long double Real(int i) const { return GetReal(&args[i]); }
  // Into the result's own storage where it can: it is reused call after call.
  uint16_t SetView(std::string_view s) const {
    result->StrValue = s;
    return 0;
  }
  uint16_t SetText(std::string&& s) const {
    result->StrValue = std::move(s);
    return 0;
  }
  uint16_t SetInt(int64_t n) const {
    result->Int = n;
    return 0;
  }
  uint16_t SetFloat(long double x) const {
    SetReal(result, x);
    return 0;
  }
};

std::string_view CopyText(std::string_view s, int32_t from, int32_t count) {
  if (from < 1) from = 1;
  if (s.empty() || static_cast<size_t>(from) > s.size() || count < 1) return {};
  return s.substr(static_cast<size_t>(from) - 1, static_cast<size_t>(count));
}

// replicate and StringOfChar.
uint16_t Replicate(const LibraryCall& c) {
  const std::string& s = c.Text(0);
  const int32_t count = c.Integer(1);
  if (s.empty() || count < 1) return c.SetView({});
  if (static_cast<size_t>(count) > ScriptMemoryLimits().max_text_length)
    throw EScriptFault("Out of memory");
  return c.SetText(std::string(static_cast<size_t>(count), s[0]));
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

uint16_t StrGet(const LibraryCall& c) {
  const std::string& s = c.Var(0)->StrValue;
  const int32_t i = c.Integer(1);
  if (i < 1 || static_cast<size_t>(i) > s.size()) return seRangeError;
  return c.SetInt(static_cast<uint8_t>(s[static_cast<size_t>(i) - 1]));
}

uint16_t StrSet(const LibraryCall& c) {
  TQelVariant* s = c.Var(2);
  const int32_t i = c.Integer(1);
  if (i < 1 || static_cast<size_t>(i) > s->StrValue.size()) return seRangeError;
  s->StrValue.str()[static_cast<size_t>(i) - 1] = static_cast<char>(c.args[0].Int);
  return 0;
}

// Ord and Chr: the argument arrives as a Char or a Byte, the result is the other.
uint16_t CharCode(const LibraryCall& c) { return c.SetInt(static_cast<uint8_t>(c.args[0].Int)); }

uint16_t StrToInt(const LibraryCall& c) {
  int32_t v = 0;
  return c.SetInt(ScriptStrToInt(c.Text(0), &v) ? v : c.Integer(1));
}

uint16_t LowerCase(const LibraryCall& c) {
  std::string s = c.Text(0);
  for (char& ch : s) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return c.SetText(std::move(s));
}

uint16_t Delete(const LibraryCall& c) {
  TQelVariant* s = c.Var(0);
  const int32_t from = c.Integer(1);
  const int32_t count = c.Integer(2);
  if (from < 1 || static_cast<size_t>(from) > s->StrValue.size() || count < 1) return 0;
  s->StrValue.str().erase(static_cast<size_t>(from) - 1, static_cast<size_t>(count));
  return 0;
}

uint16_t Insert(const LibraryCall& c) {
  const std::string& s1 = c.Text(0);
  TQelVariant* s = c.Var(1);
  const int32_t at = c.Integer(2);
  if (s1.empty()) return 0;
  if (s->StrValue.size() + s1.size() > ScriptMemoryLimits().max_text_length)
    throw EScriptFault("Out of memory");
  size_t index = at < 1 ? 0 : std::min(static_cast<size_t>(at) - 1, s->StrValue.size());
  // s1 may share the text of s, which str() then copies for s alone.
  s->StrValue.str().insert(index, s1);
  return 0;
}

uint16_t Pos(const LibraryCall& c) {
  const std::string& s1 = c.Text(0);
  const std::string& s2 = c.Text(1);
  size_t at = s1.empty() || s2.empty() ? std::string::npos : s2.find(s1);
  return c.SetInt(at == std::string::npos ? 0 : static_cast<int64_t>(at) + 1);
}

uint16_t Trim(const LibraryCall& c) {
  std::string out;
  out.reserve(c.Text(0).size());
  for (char ch : c.Text(0)) {
    if (ch != ' ') out.push_back(ch);
  }
  return c.SetText(std::move(out));
}

// sin and cos: no result for arguments the platform does not reduce.
template <long double (*kFunction)(long double)>
uint16_t Periodic(const LibraryCall& c) {
  const long double x = c.Real(0);
  return c.SetFloat(std::fabs(x) < 9223372036854775808.0L ? kFunction(x) : 0);
}

uint16_t Tan(const LibraryCall& c) {
  const long double x = c.Real(0);
  const long double cosine = cosl(x);
  if (cosine == 0) throw EScriptFault("Floating point division by zero");
  return c.SetFloat(sinl(x) / cosine);
}

uint16_t Sqrt(const LibraryCall& c) {
  const long double x = c.Real(0);
  if (x < 0) throw EScriptFault("Invalid floating point operation");
  return c.SetFloat(sqrtl(x));
}

struct LibraryFunction {
  const char* declaration;
  uint16_t (*run)(const LibraryCall& c);
};

// In the order they are registered; the math group last.
const LibraryFunction kLibrary[] = {
    {"function StrGet(var s: string; I: Longint): char", StrGet},
    {"procedure StrSet(c: char; i: Longint; var s: string): char", StrSet},
    {"function Ord(c: char): Byte", CharCode},
    {"function Chr(b: Byte): Char", CharCode},
    {"function StrToInt(s: string; I: Longint): Integer", StrToInt},
    {"function IntToStr(i: Longint): string",
     [](const LibraryCall& c) { return c.SetText(std::to_string(c.Integer(0))); }},
    {"function Uppercase(s: string): string",
     [](const LibraryCall& c) { return c.SetText(UpperCase(c.Text(0))); }},
    {"function Copy(s: string; i1, i2: Longint): string",
     [](const LibraryCall& c) {
       return c.SetView(CopyText(c.Text(0), c.Integer(1), c.Integer(2)));
     }},
    {"procedure Delete(var s: string; i1,i2: Longint)", Delete},
    {"procedure Insert(s1: string; var s: string; i1: Longint)", Insert},
    {"function Pos(s1, s2: string): Longint", Pos},
    {"function Length(s: string): Longint",
     [](const LibraryCall& c) { return c.SetInt(static_cast<int64_t>(c.Text(0).size())); }},
    {"function LowerCase(s: string): string", LowerCase},
    {"function Trim(s: string): string", Trim},
    {"function Int(s: Extended): Longint",
     [](const LibraryCall& c) { return c.SetInt(ToLongint(std::trunc(c.Real(0) + 0.5L))); }},
    {"function FloatToStr(s: Extended): string",
     [](const LibraryCall& c) { return c.SetText(FormatFixed(c.Real(0))); }},
    {"function replicate(s: string; i: Longint): string", Replicate},
    {"function Version: string", [](const LibraryCall& c) { return c.SetView("2.37.2"); }},
    {"function Left(s: string; i: Longint): string",
     [](const LibraryCall& c) { return c.SetView(CopyText(c.Text(0), 1, c.Integer(1))); }},
    {"function StringOfChar(s: string; i: Integer): string", Replicate},
    {"procedure SetArrayLength(var u: array; Length: Longint)",
     [](const LibraryCall& c) { return SetArrayLength(c.engine, c.Var(0), c.Integer(1)); }},
    {"function GetArrayLength(var u: array): Longint",
     [](const LibraryCall& c) { return c.SetInt(static_cast<int64_t>(c.Var(0)->Items.size())); }},
    {"function sin(s: Extended): Extended", Periodic<sinl>},
    {"function cos(s: Extended): Extended", Periodic<cosl>},
    {"function tan(s: Extended): Extended", Tan},
    {"function SQRT(s: Extended): Extended", Sqrt},
    {"function Round(s: Extended): Longint",
     [](const LibraryCall& c) { return c.SetInt(ToLongint(nearbyintl(c.Real(0)))); }},
    {"function Trunc(s: Extended): Longint",
     [](const LibraryCall& c) { return c.SetInt(ToLongint(truncl(c.Real(0)))); }},
    {"function PI: Extended",
     [](const LibraryCall& c) { return c.SetFloat(3.14159265358979323846264338327950288L); }},
};
constexpr int kMathFunctions = 7;

}  // namespace

uint16_t TQelPasScript::RunLibrary(int id, TQelVariant* args, TQelVariant* result) {
  return kLibrary[id].run({*this, args, result});
}

void TQelPasScript::RegisterStandardLibrary(bool omit_math) {
  const int count = static_cast<int>(std::size(kLibrary)) - (omit_math ? kMathFunctions : 0);
  for (int i = 0; i < count; ++i) {
    TProcedure* p = RegisterHostFunction(nullptr, kLibrary[i].declaration, nullptr);
    p->LibraryId = i;
    LayOutFrame(*p);  // again, for the library's frame
  }
}

}  // namespace script

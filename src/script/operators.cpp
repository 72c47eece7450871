#include "script/operators.h"

#include <array>
#include <utility>

#include "script/engine.h"
#include "script/scalar_ops.h"

namespace script {

namespace {

using namespace scalar_ops;

template <typename F>
F Arith(Tok op, F a, F b) {
  switch (op) {
    case Tok::kPlus:
      return a + b;
    case Tok::kMinus:
      return a - b;
    case Tok::kStar:
      return a * b;
    default:
      return Quotient(a, b);
  }
}

// The integer steps from kAddW on, the token path's way to the one integer
// arithmetic the programs inline.
template <size_t... k>
constexpr auto StepTable(std::index_sequence<k...>) {
  return std::array{&Step<static_cast<Instr::Op>(Instr::kAddW + k)>...};
}
constexpr auto kSteps = StepTable(std::make_index_sequence<Instr::kGe - Instr::kAddW + 1>());

// op compares left with right: 0 or 1, or -1 when their types do not
// compare (a Char left operand compares only with a Char).
int Comparison(Tok op, const TQelVariant& left, const TQelVariant& right) {
  const uint16_t lc = left.Code();
  const uint16_t rc = right.Code();
  if (IsIntegerCode(lc) && IsIntegerCode(rc)) {
    return Compare<int32_t>(op, static_cast<int32_t>(left.Int), static_cast<int32_t>(right.Int));
  }
  if (IsNumericCode(lc) && IsNumericCode(rc)) return Compare(op, GetReal(&left), GetReal(&right));
  if (lc == svtBoolean && rc == svtBoolean) return Compare(op, left.Int != 0, right.Int != 0);
  if (lc == svtChar && rc == svtChar) return Compare(op, left.Int, right.Int);
  if (lc != svtString || !IsTextualCode(rc)) return -1;
  const char c = static_cast<char>(right.Int);
  const std::string_view text = rc == svtChar ? std::string_view(&c, 1) : right.StrValue;
  return Compare<std::string_view>(op, left.StrValue, text);
}

// left + right for Char and String operands: a String.
void Join(TQelVariant& left, const TQelVariant& right, const ResultTypes& types) {
  if (left.Code() == svtChar) {
    left.StrValue.assign(1, static_cast<char>(left.Int));
    left.TypeRef = types.string;
    left.Int = 0;
  }
  std::string& text = left.StrValue.str();
  if (text.size() + right.StrValue.size() + 1 > ScriptMemoryLimits().max_text_length)
    throw EScriptFault("Out of memory");
  if (right.Code() == svtChar)
    text.push_back(static_cast<char>(right.Int));
  else
    text += right.StrValue;
}

// "+", "-", "*" or "/" on two numbers, one of them a float or op "/", in
// floating point. An integer left operand gives an EXTENDED; a Single or
// Double one computes in double when the right value is a double and the
// result a Double (rounded once, to the left operand's type), else in long
// double.
void FloatArithmetic(Tok op, TQelVariant& left, const TQelVariant& right,
                     const ResultTypes& types) {
  const uint16_t lc = left.Code();
  const long double r = GetReal(&right);
  if (IsIntegerCode(lc)) {
    const long double l = static_cast<int32_t>(left.Int);
    left.TypeRef = types.extended;
    left.Ext = Arith(op, l, r);
  } else if (lc == svtDouble && IsDouble(r)) {
    left.Dbl = Arith<double>(op, left.Dbl, static_cast<double>(r));
  } else {
    SetFloatValue(left, RoundToFloatType(lc, Arith(op, FloatValue(left), r)));
  }
}

}  // namespace

int ApplyBinary(Tok op, TQelVariant& left, const TQelVariant& right, const ResultTypes& types) {
  const uint16_t lc = left.Code();
  const uint16_t rc = right.Code();
  if (!left.TypeRef) return seTypeMismatch;
  if (IsComparison(op)) {
    const int r = Comparison(op, left, right);
    if (r < 0) return seTypeMismatch;
    left.TypeRef = types.boolean;
    left.Int = r;
    left.StrValue.clear();
  } else if (IsTextualCode(lc) && IsTextualCode(rc) && op == Tok::kPlus) {
    Join(left, right, types);
  } else if (IsIntegerCode(lc) && IsIntegerCode(rc) && op != Tok::kSlash) {
    left.Int = kSteps[IntegerStep(op, lc) - Instr::kAddW](lc, left.Int, right.Int);
  } else if (IsNumericCode(lc) && IsNumericCode(rc) &&
             (op == Tok::kPlus || op == Tok::kMinus || op == Tok::kStar || op == Tok::kSlash)) {
    FloatArithmetic(op, left, right, types);
  } else if (lc == svtBoolean && rc == svtBoolean &&
             (op == Tok::kwAnd || op == Tok::kwOr || op == Tok::kwXor)) {
    left.Int = BooleanValue(op, left.Int, right.Int);
  } else {
    return seTypeMismatch;  // arrays, records, references, or types that do not mix
  }
  return 0;
}

int ApplyPrefix(Tok op, TQelVariant& v) {
  const uint16_t c = v.Code();
  if (op == Tok::kPlus) return 0;
  if (IsIntegerCode(c)) {
    v.Int = TruncateToWidth(c, op == Tok::kMinus ? -v.Int : ~v.Int);
  } else if (op == Tok::kMinus && IsFloatCode(c)) {
    SetFloatValue(v, -FloatValue(v));
  } else if (op == Tok::kwNot && c == svtBoolean) {
    v.Int = v.Int ? 0 : 1;
  } else {
    return seTypeMismatch;
  }
  return 0;
}

int AssignValue(TQelVariant& dest, TQelVariant& src, std::vector<TQelVariantPtr>* graveyard) {
  const uint16_t sc = src.Code();
  if (!dest.TypeRef) {
    // An untyped destination takes the value whole, arrays and records too.
    uint8_t flags = dest.Flags;
    dest = std::move(src);
    dest.Flags = flags;
    return 0;
  }
  // The other rules by the destination's type and the source's.
  const uint16_t dc = dest.Code();
  if (dc == svtString && sc == svtString) {
    dest.StrValue = std::move(src.StrValue);
  } else if (IsIntegerCode(dc) && IsIntegerCode(sc)) {
    dest.Int = TruncateToWidth(dc, src.Int);
  } else if (IsFloatCode(dc) && IsNumericCode(sc)) {
    SetFloatValue(dest, RoundToFloatType(dc, GetReal(&src)));
  } else if ((dc == svtBoolean || dc == svtChar) && sc == dc) {
    dest.Int = src.Int;
  } else if (dc == svtChar && sc == svtString && src.StrValue.size() <= 1) {
    // An empty text stores character 0.
    dest.Int = src.StrValue.empty() ? 0 : static_cast<uint8_t>(src.StrValue[0]);
  } else if (dc == svtString && sc == svtChar) {
    dest.StrValue.assign(1, static_cast<char>(src.Int));
  } else if (dc == svtArray && sc == svtArray) {
    if (graveyard) {
      while (!dest.Items.empty()) graveyard->push_back(dest.Items.pop_back());
    }
    dest.Items = std::move(src.Items);
  } else if (dc == svtRecord && src.TypeRef == dest.TypeRef) {
    // Field by field, so the fields keep their places.
    for (size_t k = 0; k < dest.Items.size() && k < src.Items.size(); ++k) {
      AssignValue(*dest.Items[k], *src.Items[k], graveyard);
    }
  } else {
    return seTypeMismatch;
  }
  return 0;
}

}  // namespace script

#include "script/operators.h"

#include <cmath>
#include <limits>

#include "script/engine.h"

namespace script {

namespace {

constexpr int kMismatch = 14;

bool IsComparison(Tok op) {
  return op == Tok::kEq || op == Tok::kNe || op == Tok::kLt || op == Tok::kGt || op == Tok::kLe ||
         op == Tok::kGe;
}

template <typename T>
bool Compare(Tok op, const T& a, const T& b) {
  switch (op) {
    case Tok::kEq: return a == b;
    case Tok::kNe: return a != b;
    case Tok::kLt: return a < b;
    case Tok::kGt: return a > b;
    case Tok::kLe: return a <= b;
    default: return a >= b;
  }
}

void SetBooleanResult(TQelVariant& left, bool b, const ResultTypes& types) {
  left.TypeRef = types.boolean;
  left.Int = b ? 1 : 0;
  left.StrValue.clear();
}

long double FloatQuotient(long double a, long double b) {
  if (b == 0) {
    if (a == 0 || std::isnan(a)) throw EScriptFault("Invalid floating point operation");
    throw EScriptFault("Floating point division by zero");
  }
  return a / b;
}

long double FloatArith(Tok op, long double a, long double b) {
  switch (op) {
    case Tok::kPlus: return a + b;
    case Tok::kMinus: return a - b;
    case Tok::kStar: return a * b;
    default: return FloatQuotient(a, b);
  }
}

int IntegerLeft(Tok op, TQelVariant& left, const TQelVariant& right, const ResultTypes& types) {
  const uint16_t lc = left.Code();
  const uint16_t rc = right.Code();
  const int32_t li = static_cast<int32_t>(left.Int);
  const bool right_int = IsIntegerCode(rc);
  const int32_t ri = right_int ? static_cast<int32_t>(right.Int) : 0;
  const long double rf = right_int ? static_cast<long double>(ri) : right.Float;
  if (IsComparison(op)) {
    bool r = right_int ? Compare<int32_t>(op, li, ri)
                       : Compare<long double>(op, static_cast<long double>(li), rf);
    SetBooleanResult(left, r, types);
    return 0;
  }
  switch (op) {
    case Tok::kPlus:
    case Tok::kMinus:
    case Tok::kStar:
      if (!right_int) {
        left.Float = FloatArith(op, li, rf);
        left.TypeRef = types.extended;
        return 0;
      }
      left.Int = TruncateToWidth(lc, op == Tok::kPlus    ? int64_t(li) + ri
                                     : op == Tok::kMinus ? int64_t(li) - ri
                                                         : int64_t(li) * ri);
      return 0;
    case Tok::kSlash:
      left.Float = FloatQuotient(li, rf);
      left.TypeRef = types.extended;
      return 0;
    default: break;
  }
  if (!right_int) return kMismatch;
  int64_t r;
  switch (op) {
    case Tok::kwDiv:
    case Tok::kwMod:
      if (ri == 0) throw EScriptFault("Division by zero");
      if (li == std::numeric_limits<int32_t>::min() && ri == -1) {
        throw EScriptFault("Integer overflow");
      }
      r = op == Tok::kwDiv ? li / ri : li % ri;
      break;
    case Tok::kwAnd: r = li & ri; break;
    case Tok::kwOr: r = li | ri; break;
    case Tok::kwXor: r = li ^ ri; break;
    case Tok::kwShl: r = static_cast<uint32_t>(li) << (ri & 31); break;
    case Tok::kwShr: r = static_cast<uint32_t>(li) >> (ri & 31); break;
    default: return kMismatch;
  }
  left.Int = TruncateToWidth(lc, r);
  return 0;
}

int FloatLeft(Tok op, TQelVariant& left, const TQelVariant& right, const ResultTypes& types) {
  const long double rf = IsIntegerCode(right.Code())
                             ? static_cast<long double>(static_cast<int32_t>(right.Int))
                             : right.Float;
  if (IsComparison(op)) {
    SetBooleanResult(left, Compare<long double>(op, left.Float, rf), types);
    return 0;
  }
  switch (op) {
    case Tok::kPlus:
    case Tok::kMinus:
    case Tok::kStar:
    case Tok::kSlash:
      left.Float = RoundToFloatType(left.Code(), FloatArith(op, left.Float, rf));
      return 0;
    default: return kMismatch;
  }
}

// Past this a text is refused as the platform refuses an allocation it cannot make.
constexpr size_t kMaxTextLength = size_t(256) << 20;

void AppendText(std::string& s, const TQelVariant& right) {
  if (s.size() + right.StrValue.size() >= kMaxTextLength) throw EScriptFault("Out of memory");
  if (right.Code() == svtChar) s.push_back(static_cast<char>(right.Int));
  else s += right.StrValue;
}

int TextLeft(Tok op, TQelVariant& left, const TQelVariant& right, const ResultTypes& types) {
  if (left.Code() == svtChar) {
    if (op == Tok::kPlus) {
      std::string s(1, static_cast<char>(left.Int));
      AppendText(s, right);
      left.StrValue = std::move(s);
      left.TypeRef = types.string;
      left.Int = 0;
      return 0;
    }
    if (!IsComparison(op) || right.Code() != svtChar) return kMismatch;
    SetBooleanResult(left, Compare<int64_t>(op, left.Int, right.Int), types);
    return 0;
  }
  if (op == Tok::kPlus) {
    AppendText(left.StrValue, right);
    return 0;
  }
  if (!IsComparison(op)) return kMismatch;
  bool r;
  if (right.Code() == svtChar) {
    char c = static_cast<char>(right.Int);
    r = Compare<std::string_view>(op, left.StrValue, std::string_view(&c, 1));
  } else {
    r = Compare<std::string_view>(op, left.StrValue, right.StrValue);
  }
  SetBooleanResult(left, r, types);
  return 0;
}

int BooleanLeft(Tok op, TQelVariant& left, const TQelVariant& right, const ResultTypes& types) {
  const bool a = left.Int != 0;
  const bool b = right.Int != 0;
  if (IsComparison(op)) {
    SetBooleanResult(left, Compare<int>(op, a, b), types);
    return 0;
  }
  switch (op) {
    case Tok::kwAnd: left.Int = a && b; return 0;
    case Tok::kwOr: left.Int = a || b; return 0;
    case Tok::kwXor: left.Int = a != b; return 0;
    default: return kMismatch;
  }
}

}  // namespace

int ApplyBinary(Tok op, TQelVariant& left, const TQelVariant& right, const ResultTypes& types) {
  const uint16_t lc = left.Code();
  const uint16_t rc = right.Code();
  if (!left.TypeRef) return kMismatch;
  bool compatible = lc == rc || (IsNumericCode(lc) && IsNumericCode(rc)) ||
                    (IsTextualCode(lc) && IsTextualCode(rc));
  if (!compatible) return kMismatch;
  if (IsIntegerCode(lc)) return IntegerLeft(op, left, right, types);
  if (IsFloatCode(lc)) return FloatLeft(op, left, right, types);
  if (IsTextualCode(lc)) return TextLeft(op, left, right, types);
  if (lc == svtBoolean) return BooleanLeft(op, left, right, types);
  return kMismatch;  // arrays, records, references
}

int ApplyPrefix(Tok op, TQelVariant& v) {
  const uint16_t c = v.Code();
  if (op == Tok::kPlus) return 0;
  if (op == Tok::kMinus) {
    if (IsIntegerCode(c)) {
      v.Int = TruncateToWidth(c, -v.Int);
      return 0;
    }
    if (IsFloatCode(c)) {
      v.Float = -v.Float;
      return 0;
    }
    return kMismatch;
  }
  if (IsIntegerCode(c)) {
    v.Int = TruncateToWidth(c, ~v.Int);
    return 0;
  }
  if (c == svtBoolean) {
    v.Int = v.Int ? 0 : 1;
    return 0;
  }
  return kMismatch;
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
  const uint16_t dc = dest.Code();
  if (IsIntegerCode(dc)) {
    if (!IsIntegerCode(sc)) return kMismatch;
    dest.Int = TruncateToWidth(dc, src.Int);
    return 0;
  }
  switch (dc) {
    case svtChar:
      if (sc == svtChar) {
        dest.Int = src.Int;
        dest.StrValue.assign(1, static_cast<char>(src.Int));
        return 0;
      }
      // An empty text stores character 0.
      if (sc != svtString || src.StrValue.size() > 1) return kMismatch;
      dest.Int = src.StrValue.empty() ? 0 : static_cast<uint8_t>(src.StrValue[0]);
      dest.StrValue = std::move(src.StrValue);
      return 0;
    case svtString:
      if (sc == svtString) {
        dest.StrValue = std::move(src.StrValue);
        return 0;
      }
      if (sc != svtChar) return kMismatch;
      dest.StrValue.assign(1, static_cast<char>(src.Int));
      return 0;
    case svtBoolean:
      if (sc != svtBoolean) return kMismatch;
      dest.Int = src.Int;
      return 0;
    case svtArray:
      if (sc != svtArray) return kMismatch;
      if (graveyard) {
        for (TQelVariantPtr& e : dest.Items) graveyard->push_back(std::move(e));
      }
      dest.Items = std::move(src.Items);
      return 0;
    case svtRecord:
      if (sc != svtRecord || src.TypeRef != dest.TypeRef) return kMismatch;
      // Field by field, so the fields keep their places.
      for (size_t k = 0; k < dest.Items.size() && k < src.Items.size(); ++k) {
        AssignValue(*dest.Items[k], *src.Items[k], graveyard);
      }
      return 0;
    default: break;
  }
  if (IsFloatCode(dc)) {
    if (!IsNumericCode(sc)) return kMismatch;
    long double x = IsIntegerCode(sc) ? static_cast<long double>(static_cast<int32_t>(src.Int))
                                      : src.Float;
    dest.Float = RoundToFloatType(dc, x);
    return 0;
  }
  return kMismatch;
}

}  // namespace script

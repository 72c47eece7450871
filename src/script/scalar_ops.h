// The operators on numbers and Booleans, written once for the engine's full
// values and for the plain numbers of compiled expressions, so both give the
// same results and the same faults.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "script/engine.h"
#include "script/operators.h"

namespace script::scalar_ops {

constexpr int kMismatch = 14;

inline bool IsComparison(Tok op) {
  return op == Tok::kEq || op == Tok::kNe || op == Tok::kLt || op == Tok::kGt || op == Tok::kLe ||
         op == Tok::kGe;
}

template <typename T>
bool Compare(Tok op, const T& a, const T& b) {
  switch (op) {
    case Tok::kEq:
      return a == b;
    case Tok::kNe:
      return a != b;
    case Tok::kLt:
      return a < b;
    case Tok::kGt:
      return a > b;
    case Tok::kLe:
      return a <= b;
    default:
      return a >= b;
  }
}

template <class V>
void SetBooleanResult(V& left, bool b, const ResultTypes& types) {
  left.TypeRef = types.boolean;
  left.Int = b ? 1 : 0;
  if constexpr (requires { left.StrValue; }) left.StrValue.clear();
}

inline long double FloatQuotient(long double a, long double b) {
  if (b == 0) {
    if (a == 0 || std::isnan(a)) throw EScriptFault("Invalid floating point operation");
    throw EScriptFault("Floating point division by zero");
  }
  return a / b;
}

inline long double FloatArith(Tok op, long double a, long double b) {
  switch (op) {
    case Tok::kPlus:
      return a + b;
    case Tok::kMinus:
      return a - b;
    case Tok::kStar:
      return a * b;
    default:
      return FloatQuotient(a, b);
  }
}

// Single and Double values compute in double where the right value is a
// double too: the result is then rounded once, to the left operand's type.
inline bool IsDouble(long double x) {
  return static_cast<long double>(static_cast<double>(x)) == x;
}

inline double DoubleQuotient(double a, double b) {
  if (b == 0) {
    if (a == 0 || std::isnan(a)) throw EScriptFault("Invalid floating point operation");
    throw EScriptFault("Floating point division by zero");
  }
  return a / b;
}

inline double DoubleArith(Tok op, double a, double b) {
  switch (op) {
    case Tok::kPlus:
      return a + b;
    case Tok::kMinus:
      return a - b;
    case Tok::kStar:
      return a * b;
    default:
      return DoubleQuotient(a, b);
  }
}

// A double result cut to Single when single.
inline double CutDouble(bool single, double r) { return single ? static_cast<float>(r) : r; }

// a op b for a Single or Double left operand of code: in double when both
// values are doubles and the result a Double, else in long double. Two Singles
// give the same in either (double has more than twice their precision).
inline double DoubleResult(Tok op, uint16_t code, double a, long double b) {
  if (code == svtDouble && IsDouble(b)) return DoubleArith(op, a, static_cast<double>(b));
  return static_cast<double>(RoundToFloatType(code, FloatArith(op, a, b)));
}

// A value's number in its register form, and back.
inline Reg ToReg(const TQelVariant& v) {
  Reg r{};
  switch (KindOf(v.Code())) {
    case RegKind::kInt:
      r.i = v.Int;
      break;
    case RegKind::kDouble:
      r.d = v.Dbl;
      break;
    case RegKind::kExt:
      r.e = v.Ext;
      break;
  }
  return r;
}

inline void FromReg(TQelVariant& v, uint16_t code, const Reg& r) {
  switch (KindOf(code)) {
    case RegKind::kInt:
      v.Int = r.i;
      break;
    case RegKind::kDouble:
      v.Dbl = r.d;
      break;
    case RegKind::kExt:
      v.Ext = r.e;
      break;
  }
}

template <class V>
int IntegerLeft(Tok op, V& left, const V& right, const ResultTypes& types) {
  const uint16_t lc = left.Code();
  const uint16_t rc = right.Code();
  const int32_t li = static_cast<int32_t>(left.Int);
  const bool right_int = IsIntegerCode(rc);
  const int32_t ri = right_int ? static_cast<int32_t>(right.Int) : 0;
  const long double rf = right_int ? static_cast<long double>(ri) : FloatValue(right);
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
        left.TypeRef = types.extended;
        left.Ext = FloatArith(op, li, rf);
        return 0;
      }
      left.Int = TruncateToWidth(lc, op == Tok::kPlus    ? int64_t(li) + ri
                                     : op == Tok::kMinus ? int64_t(li) - ri
                                                         : int64_t(li) * ri);
      return 0;
    case Tok::kSlash:
      left.TypeRef = types.extended;
      left.Ext = FloatQuotient(li, rf);
      return 0;
    default:
      break;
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
    case Tok::kwAnd:
      r = li & ri;
      break;
    case Tok::kwOr:
      r = li | ri;
      break;
    case Tok::kwXor:
      r = li ^ ri;
      break;
    case Tok::kwShl:
      r = static_cast<uint32_t>(li) << (ri & 31);
      break;
    case Tok::kwShr:
      r = static_cast<uint32_t>(li) >> (ri & 31);
      break;
    default:
      return kMismatch;
  }
  left.Int = TruncateToWidth(lc, r);
  return 0;
}

template <class V>
int FloatLeft(Tok op, V& left, const V& right, const ResultTypes& types) {
  const long double rf = IsIntegerCode(right.Code())
                             ? static_cast<long double>(static_cast<int32_t>(right.Int))
                             : FloatValue(right);
  if (IsComparison(op)) {
    SetBooleanResult(left, Compare<long double>(op, FloatValue(left), rf), types);
    return 0;
  }
  switch (op) {
    case Tok::kPlus:
    case Tok::kMinus:
    case Tok::kStar:
    case Tok::kSlash:
      if (IsDoubleCode(left.Code()))
        left.Dbl = DoubleResult(op, left.Code(), left.Dbl, rf);
      else
        left.Ext = RoundToFloatType(left.Code(), FloatArith(op, left.Ext, rf));
      return 0;
    default:
      return kMismatch;
  }
}

template <class V>
int BooleanLeft(Tok op, V& left, const V& right, const ResultTypes& types) {
  const bool a = left.Int != 0;
  const bool b = right.Int != 0;
  if (IsComparison(op)) {
    SetBooleanResult(left, Compare<int>(op, a, b), types);
    return 0;
  }
  switch (op) {
    case Tok::kwAnd:
      left.Int = a && b;
      return 0;
    case Tok::kwOr:
      left.Int = a || b;
      return 0;
    case Tok::kwXor:
      left.Int = a != b;
      return 0;
    default:
      return kMismatch;
  }
}

template <class V>
int ApplyPrefixTo(Tok op, V& v) {
  const uint16_t c = v.Code();
  if (op == Tok::kPlus) return 0;
  if (op == Tok::kMinus) {
    if (IsIntegerCode(c)) {
      v.Int = TruncateToWidth(c, -v.Int);
      return 0;
    }
    if (IsFloatCode(c)) {
      SetFloatValue(v, -FloatValue(v));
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

// Integer, float and Boolean left operands (text is the caller's business).
template <class V>
int ApplyScalar(Tok op, V& left, const V& right, const ResultTypes& types) {
  const uint16_t lc = left.Code();
  const uint16_t rc = right.Code();
  bool compatible = lc == rc || (IsNumericCode(lc) && IsNumericCode(rc));
  if (!compatible) return kMismatch;
  if (IsIntegerCode(lc)) return IntegerLeft(op, left, right, types);
  if (IsFloatCode(lc)) return FloatLeft(op, left, right, types);
  if (lc == svtBoolean) return BooleanLeft(op, left, right, types);
  return kMismatch;
}

// Integer operands as bare numbers (code is the left operand's): the integer
// row of the operator table without a comparison or "/".
inline int64_t IntegerValue(Tok op, uint16_t code, int64_t left, int64_t right) {
  const int32_t li = static_cast<int32_t>(left);
  const int32_t ri = static_cast<int32_t>(right);
  int64_t r;
  switch (op) {
    case Tok::kPlus:
      r = int64_t(li) + ri;
      break;
    case Tok::kMinus:
      r = int64_t(li) - ri;
      break;
    case Tok::kStar:
      r = int64_t(li) * ri;
      break;
    case Tok::kwDiv:
    case Tok::kwMod:
      if (ri == 0) throw EScriptFault("Division by zero");
      if (li == std::numeric_limits<int32_t>::min() && ri == -1) {
        throw EScriptFault("Integer overflow");
      }
      r = op == Tok::kwDiv ? li / ri : li % ri;
      break;
    case Tok::kwAnd:
      r = li & ri;
      break;
    case Tok::kwOr:
      r = li | ri;
      break;
    case Tok::kwXor:
      r = li ^ ri;
      break;
    case Tok::kwShl:
      r = static_cast<uint32_t>(li) << (ri & 31);
      break;
    default:
      r = static_cast<uint32_t>(li) >> (ri & 31);
      break;
  }
  return TruncateToWidth(code, r);
}

// Boolean operands: the Boolean row of the operator table.
inline int64_t BooleanValue(Tok op, int64_t left, int64_t right) {
  const bool a = left != 0;
  const bool b = right != 0;
  switch (op) {
    case Tok::kwAnd:
      return a && b;
    case Tok::kwOr:
      return a || b;
    case Tok::kwXor:
      return a != b;
    default:
      return Compare(op, a, b);
  }
}

}  // namespace script::scalar_ops

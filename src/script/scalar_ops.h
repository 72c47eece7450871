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

// Floating point in the precision F: "/" faults as the platform does.
[[noreturn, gnu::cold, gnu::noinline]] inline void FloatQuotientFault(bool invalid) {
  if (invalid) throw EScriptFault("Invalid floating point operation");
  throw EScriptFault("Floating point division by zero");
}
template <typename F>
[[gnu::always_inline]] inline F Quotient(F a, F b) {
  if (__builtin_expect(b == 0, 0)) FloatQuotientFault(a == 0 || std::isnan(a));
  return a / b;
}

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

// Single and Double values compute in double where the right value is a
// double too: the result is then rounded once, to the left operand's type.
inline bool IsDouble(long double x) {
  return static_cast<long double>(static_cast<double>(x)) == x;
}

// A double result cut to Single when single.
inline double CutDouble(bool single, double r) { return single ? static_cast<float>(r) : r; }

// a op b for a Single or Double left operand of code: in double when both
// values are doubles and the result a Double, else in long double. Two Singles
// give the same in either (double has more than twice their precision).
inline double DoubleResult(Tok op, uint16_t code, double a, long double b) {
  if (code == svtDouble && IsDouble(b)) return Arith<double>(op, a, static_cast<double>(b));
  return static_cast<double>(RoundToFloatType(code, Arith<long double>(op, a, b)));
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

namespace script {

// Integer arithmetic and its faults, for every path: op on two integers, the
// result cut to the left operand's width code (comparisons: 0 or 1).
inline int64_t Wrap(uint16_t code, int64_t r) {
  return code == svtLongint ? static_cast<int32_t>(r) : TruncateToWidth(code, r);
}

[[noreturn, gnu::cold, gnu::noinline]] inline void QuotientFault(int32_t ri) {
  if (ri == 0) throw EScriptFault("Division by zero");
  throw EScriptFault("Integer overflow");
}

[[gnu::always_inline]] inline void CheckQuotient(int32_t li, int32_t ri) {
  if (__builtin_expect(ri == 0 || (ri == -1 && li == std::numeric_limits<int32_t>::min()), 0)) {
    QuotientFault(ri);
  }
}

template <Instr::Op op>
[[gnu::always_inline]] inline int64_t Step(uint16_t code, int64_t left, int64_t right) {
  const int32_t l = static_cast<int32_t>(left);
  const int32_t r = static_cast<int32_t>(right);
  if constexpr (op == Instr::kAddW) return static_cast<int32_t>(int64_t(l) + r);
  if constexpr (op == Instr::kSubW) return static_cast<int32_t>(int64_t(l) - r);
  if constexpr (op == Instr::kMulW) return static_cast<int32_t>(int64_t(l) * r);
  if constexpr (op == Instr::kAdd) return Wrap(code, int64_t(l) + r);
  if constexpr (op == Instr::kSub) return Wrap(code, int64_t(l) - r);
  if constexpr (op == Instr::kMul) return Wrap(code, int64_t(l) * r);
  if constexpr (op == Instr::kDiv || op == Instr::kMod) CheckQuotient(l, r);
  if constexpr (op == Instr::kDiv) return Wrap(code, l / r);
  if constexpr (op == Instr::kMod) return Wrap(code, l % r);
  if constexpr (op == Instr::kAnd) return Wrap(code, l & r);
  if constexpr (op == Instr::kOr) return Wrap(code, l | r);
  if constexpr (op == Instr::kXor) return Wrap(code, l ^ r);
  if constexpr (op == Instr::kShl) return Wrap(code, static_cast<uint32_t>(l) << (r & 31));
  if constexpr (op == Instr::kShr) return Wrap(code, static_cast<uint32_t>(l) >> (r & 31));
  if constexpr (op == Instr::kEq) return l == r;
  if constexpr (op == Instr::kNe) return l != r;
  if constexpr (op == Instr::kLt) return l < r;
  if constexpr (op == Instr::kGt) return l > r;
  if constexpr (op == Instr::kLe) return l <= r;
  if constexpr (op == Instr::kGe) return l >= r;
  return 0;
}

[[gnu::always_inline]] inline int64_t ApplyStep(Instr::Op op, uint16_t code, int64_t l, int64_t r) {
  switch (op) {
#define KOVO_STEP(o) \
  case Instr::o:     \
    return Step<Instr::o>(code, l, r);
    // clang-format off
    KOVO_STEP(kAddW) KOVO_STEP(kSubW) KOVO_STEP(kMulW) KOVO_STEP(kAdd) KOVO_STEP(kSub)
    KOVO_STEP(kMul) KOVO_STEP(kDiv) KOVO_STEP(kMod) KOVO_STEP(kAnd) KOVO_STEP(kOr)
    KOVO_STEP(kXor) KOVO_STEP(kShl) KOVO_STEP(kShr) KOVO_STEP(kEq) KOVO_STEP(kNe)
    KOVO_STEP(kLt) KOVO_STEP(kGt) KOVO_STEP(kLe) KOVO_STEP(kGe)
#undef KOVO_STEP
    default:
      return l;
    // clang-format on
  }
}

}  // namespace script

namespace script::scalar_ops {

inline int IntegerLeft(Tok op, TQelVariant& left, const TQelVariant& right,
                       const ResultTypes& types) {
  const int32_t li = static_cast<int32_t>(left.Int);
  const bool compare = IsComparison(op);
  if (IsIntegerCode(right.Code()) && op != Tok::kSlash) {
    const int64_t r = ApplyStep(IntegerStep(op, left.Code()), left.Code(), li, right.Int);
    if (compare)
      SetBooleanResult(left, r != 0, types);
    else
      left.Int = r;
    return 0;
  }
  // A float right operand, or "/": in floating point, an EXTENDED.
  const long double rf =
      IsIntegerCode(right.Code()) ? static_cast<int32_t>(right.Int) : FloatValue(right);
  if (compare) {
    SetBooleanResult(left, Compare<long double>(op, li, rf), types);
    return 0;
  }
  if (op != Tok::kPlus && op != Tok::kMinus && op != Tok::kStar && op != Tok::kSlash) {
    return kMismatch;
  }
  left.TypeRef = types.extended;
  left.Ext = Arith<long double>(op, li, rf);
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
        left.Ext = RoundToFloatType(left.Code(), Arith<long double>(op, left.Ext, rf));
      return 0;
    default:
      return kMismatch;
  }
}

inline int BooleanLeft(Tok op, TQelVariant& left, const TQelVariant& right,
                       const ResultTypes& types) {
  const bool compare = IsComparison(op);
  if (!compare && op != Tok::kwAnd && op != Tok::kwOr && op != Tok::kwXor) return kMismatch;
  const int64_t r = BooleanValue(op, left.Int, right.Int);
  if (compare)
    SetBooleanResult(left, r != 0, types);
  else
    left.Int = r;
  return 0;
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

}  // namespace script::scalar_ops

// The operators on numbers and Booleans, written once for the engine's full
// values (operators.cpp) and for the plain numbers of compiled expressions,
// so both give the same results and the same faults.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "script/engine.h"

namespace script::scalar_ops {

// The comparisons are the operators of the weakest level.
inline bool IsComparison(Tok op) { return OperatorLevel(op) == 3; }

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

// Single and Double values compute in double where the right value is a
// double too: the result is then rounded once, to the left operand's type.
inline bool IsDouble(long double x) {
  return static_cast<long double>(static_cast<double>(x)) == x;
}

// A double result cut to Single when single.
inline double CutDouble(bool single, double r) { return single ? static_cast<float>(r) : r; }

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

}  // namespace script::scalar_ops

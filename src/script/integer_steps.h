// The steps of integer forms on bare numbers: loading a plain operand,
// applying one operator with its width folded in, cutting the result to a
// width. Inline: they are the inner loop of every integer expression.
#pragma once

#include <cstdint>
#include <limits>

#include "script/compiled_expression.h"
#include "script/engine.h"
#include "script/scalar_ops.h"

namespace script {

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

// A plain variable or literal of an integer form run inline.
[[gnu::always_inline]] inline int64_t LoadPlain(const IntOperand& o, const ScriptFrame* frame,
                                                const TScriptVarList& globals) {
  switch (o.kind) {
    case IntOperand::kLiteral:
      return o.literal;
    case IntOperand::kLocal:
      return frame->Slot(o.index)->Int;
    case IntOperand::kGlobal:
      return globals.Slot(o.index)->Int;
    case IntOperand::kLocalRef:
      return frame->Slot(o.index)->Ref->Int;
    default:
      return globals.Slot(o.index)->Ref->Int;
  }
}

[[gnu::always_inline]] inline int64_t ApplyStep(const IntStep& st, int64_t l, int64_t r) {
  const int32_t li = static_cast<int32_t>(l);
  const int32_t ri = static_cast<int32_t>(r);
  switch (st.op) {
    case IntStep::kAddW:
      return static_cast<int32_t>(int64_t(li) + ri);
    case IntStep::kSubW:
      return static_cast<int32_t>(int64_t(li) - ri);
    case IntStep::kMulW:
      return static_cast<int32_t>(int64_t(li) * ri);
    case IntStep::kAdd:
      return Wrap(st.code, int64_t(li) + ri);
    case IntStep::kSub:
      return Wrap(st.code, int64_t(li) - ri);
    case IntStep::kMul:
      return Wrap(st.code, int64_t(li) * ri);
    case IntStep::kDiv:
      CheckQuotient(li, ri);
      return Wrap(st.code, li / ri);
    case IntStep::kMod:
      CheckQuotient(li, ri);
      return Wrap(st.code, li % ri);
    case IntStep::kAnd:
      return Wrap(st.code, li & ri);
    case IntStep::kOr:
      return Wrap(st.code, li | ri);
    case IntStep::kXor:
      return Wrap(st.code, li ^ ri);
    case IntStep::kShl:
      return Wrap(st.code, static_cast<uint32_t>(li) << (ri & 31));
    case IntStep::kShr:
      return Wrap(st.code, static_cast<uint32_t>(li) >> (ri & 31));
    case IntStep::kEq:
      return li == ri;
    case IntStep::kNe:
      return li != ri;
    case IntStep::kLt:
      return li < ri;
    case IntStep::kGt:
      return li > ri;
    case IntStep::kLe:
      return li <= ri;
    case IntStep::kGe:
      return li >= ri;
    case IntStep::kBoolean:
      return scalar_ops::BooleanValue(st.tok, l, r);
  }
  return l;
}

}  // namespace script

// Integer plans: expressions whose operands, steps and result are all integers
// or Booleans run on bare 64-bit numbers. Their types were fixed when the plan
// was made, so each step is one switch on an operator with its width folded in.
#include "script/engine.h"
#include "script/expression_plan.h"
#include "script/integer_steps.h"
#include "script/scalar_ops.h"

namespace script {

namespace {

// The default stands for shr, so "/" must not get here: BuildPlan marks it kGeneric, which keeps
// it out of integer plans.
IntStep::Op ArithOp(Tok t) {
  switch (t) {
    case Tok::kPlus:
      return IntStep::kAdd;
    case Tok::kMinus:
      return IntStep::kSub;
    case Tok::kStar:
      return IntStep::kMul;
    case Tok::kwDiv:
      return IntStep::kDiv;
    case Tok::kwMod:
      return IntStep::kMod;
    case Tok::kwAnd:
      return IntStep::kAnd;
    case Tok::kwOr:
      return IntStep::kOr;
    case Tok::kwXor:
      return IntStep::kXor;
    case Tok::kwShl:
      return IntStep::kShl;
    default:
      return IntStep::kShr;
  }
}

IntStep::Op CompareOp(Tok t) {
  switch (t) {
    case Tok::kEq:
      return IntStep::kEq;
    case Tok::kNe:
      return IntStep::kNe;
    case Tok::kLt:
      return IntStep::kLt;
    case Tok::kGt:
      return IntStep::kGt;
    case Tok::kLe:
      return IntStep::kLe;
    default:
      return IntStep::kGe;
  }
}

}  // namespace

// dst and src stay 0 for the caller to fill in.
IntStep IntegerStep(Tok op, uint16_t left_code, bool boolean) {
  IntStep is;
  is.tok = op;
  is.code = left_code;
  // Tested first because a comparison of two Booleans is also level 3, but has to run as kBoolean
  // with its operator in tok.
  if (boolean) {
    is.op = IntStep::kBoolean;
  } else if (OperatorLevel(op) == 3) {
    is.op = CompareOp(op);
  } else {
    is.op = ArithOp(op);
    // Relies on the enum listing the W forms in the same order as kAdd, kSub and kMul: kMul is 5,
    // so 5 - 3 + 0 gives 2, which is kMulW.
    if (left_code == svtLongint && is.op <= IntStep::kMul) {
      is.op = static_cast<IntStep::Op>(is.op - IntStep::kAdd + IntStep::kAddW);
    }
  }
  return is;
}

// Entry k of int_operands describes operand k of the plan, so the dst and src slots of the steps
// fit both forms unchanged.
void MakeIntegerForm(ExprPlan& plan) {
  plan.int_operands.clear();
  for (const PlanOperand& op : plan.operands) {
    IntOperand io;
    // Elements, prefixed variables and calls match no branch below and keep kOther, which makes
    // the run go back to the PlanOperand.
    const bool plain = !op.element && op.prefix_begin == op.prefix_end;
    if (op.source == PlanOperand::kLiteral) {
      io.kind = IntOperand::kLiteral;
      // Any prefix is already folded into this number.
      io.literal = op.literal.Int;
    } else if (plain && op.source == PlanOperand::kLocal) {
      io.kind = op.through_reference ? IntOperand::kLocalRef : IntOperand::kLocal;
    } else if (plain && op.source == PlanOperand::kGlobal) {
      io.kind = op.through_reference ? IntOperand::kGlobalRef : IntOperand::kGlobal;
    }
    io.index = op.index;
    plan.int_operands.push_back(io);
  }
  plan.int_steps.clear();
  for (const PlanStep& st : plan.steps) {
    IntStep is = IntegerStep(st.op, st.code, st.kind == PlanStep::kBoolean);
    is.dst = st.dst;
    is.src = st.src;
    plan.int_steps.push_back(is);
  }
  bool plain = true;
  for (const IntOperand& io : plan.int_operands) plain = plain && io.kind != IntOperand::kOther;
  const size_t operands = plan.int_operands.size();
  const size_t steps = plan.int_steps.size();
  // One kOther operand is enough to make the whole plan general, because the short shapes load
  // without checking for errors. "i mod 3 = 0" has three operands and two steps, so it becomes
  // kTwoSteps; four plain operands are general again.
  plan.int_shape = !plain                        ? ExprPlan::kGeneral
                   : operands == 1               ? ExprPlan::kOneOperand
                   : steps == 1                  ? ExprPlan::kOneStep
                   : operands == 3 && steps == 2 ? ExprPlan::kTwoSteps
                                                 : ExprPlan::kGeneral;
}

// Returns 0, an error, or the -1 of ReadPlanVariable for an element of another type. *out counts
// only when the result is 0.
int TQelPasScript::ReadIntegerOperand(const PlanOperand& op, int64_t* out) {
  if (op.source == PlanOperand::kCall) {
    // The result lives in a value of its own while the call runs.
    if (static_cast<size_t>(plan_results_top_) == plan_results_.size()) {
      plan_results_.push_back(std::make_unique<TQelVariant>());
    }
    // Releases the entry on error returns and exceptions as well, so plan_results_top_ keeps
    // matching the number of calls in progress.
    struct Lease {
      int& top;
      ~Lease() { --top; }
    } lease{plan_results_top_};
    TQelVariant& result = *plan_results_[plan_results_top_++];
    TProcedure* proc = procedures_[op.index].get();
    // The call starts reading at its name token, so pos_ has to be set before either way of
    // running it.
    pos_ = op.call_token;
    const CompiledCall* site = plans_enabled_ ? CallSiteAt(op.call_token, *proc) : nullptr;
    if (int r = site ? RunCall(*site, proc, &result) : CallProcedure(proc, &result)) return r;
    *out = result.Int;
  } else {
    const TQelVariant* v = nullptr;
    if (int r = ReadPlanVariable(op, &v)) return r;
    *out = v->Int;
  }
  if (op.prefix_begin != op.prefix_end) {
    // The prefix code works on a Scalar, which needs the type to pick width or Boolean rules.
    // Float stays unset, as the operand is an integer or a Boolean.
    Scalar s;
    s.TypeRef = op.type;
    s.Int = *out;
    for (int p = op.prefix_begin; p < op.prefix_end; ++p) {
      scalar_ops::ApplyPrefixTo(toks_.tokens[p].kind, s);
    }
    *out = s.Int;
  }
  return 0;
}

// dest must have the plan's dest_type, as only its Int is written; EvaluatePlanned compares the
// types before coming here.
int TQelPasScript::RunIntegerPlan(const ExprPlan& plan, TQelVariant& dest) {
  int64_t result;
  switch (plan.int_shape) {
    case ExprPlan::kOneOperand:
      result = LoadPlain(plan.int_operands[0], frame_, globals_);
      break;
    case ExprPlan::kOneStep: {
      const int64_t l = LoadPlain(plan.int_operands[0], frame_, globals_);
      result = ApplyStep(plan.int_steps[0], l, LoadPlain(plan.int_operands[1], frame_, globals_));
      break;
    }
    case ExprPlan::kTwoSteps: {
      // Unrolled: a condition like "i mod 3 = 0" runs on every pass of a loop.
      int64_t v[3] = {LoadPlain(plan.int_operands[0], frame_, globals_),
                      LoadPlain(plan.int_operands[1], frame_, globals_),
                      LoadPlain(plan.int_operands[2], frame_, globals_)};
      // With i = 7, "i mod 3 = 0" starts as {7, 3, 0}; the first step puts 1 in v[0], the second
      // compares it with 0 and leaves 0. The slots come from the steps because in "a + b * c" the
      // first step works on v[1] and v[2].
      const IntStep& s0 = plan.int_steps[0];
      v[s0.dst] = ApplyStep(s0, v[s0.dst], v[s0.src]);
      const IntStep& s1 = plan.int_steps[1];
      v[s1.dst] = ApplyStep(s1, v[s1.dst], v[s1.src]);
      result = v[0];
      break;
    }
    default:
      // Apart: its operand list and calls would cost every plan a larger frame.
      return RunGeneralIntegerPlan(plan, dest);
  }
  const uint16_t dc = plan.dest_type->BaseType;
  // An integer is cut to the destination's width here, as AssignScalar does on the other path; a
  // Boolean is stored as it is.
  dest.Int = IsIntegerCode(dc) ? Wrap(dc, result) : result;
  pos_ = plan.end;
  return 0;
}

int TQelPasScript::RunGeneralIntegerPlan(const ExprPlan& plan, TQelVariant& dest) {
  int64_t vals[kMaxPlannedOperands + 1];
  const size_t n = plan.int_operands.size();
  for (size_t k = 0; k < n; ++k) {
    const IntOperand& o = plan.int_operands[k];
    if (o.kind != IntOperand::kOther) {
      vals[k] = LoadPlain(o, frame_, globals_);
    } else if (int r = ReadIntegerOperand(plan.operands[k], &vals[k])) {
      return r;
    }
  }
  // Steps must run in list order, since later ones read slots that earlier ones have overwritten.
  for (const IntStep& st : plan.int_steps) vals[st.dst] = ApplyStep(st, vals[st.dst], vals[st.src]);
  const uint16_t dc = plan.dest_type->BaseType;
  dest.Int = IsIntegerCode(dc) ? Wrap(dc, vals[0]) : vals[0];
  // Needed even though no tokens were read here: a call among the operands has moved pos_.
  pos_ = plan.end;
  return 0;
}

}  // namespace script

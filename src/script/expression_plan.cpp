/*
 * Turns a scalar expression into a plan keyed by its first token and answers later runs from that
 * plan. EvaluateOther tries EvaluatePlanned first, which calls BuildPlan on the first visit to a
 * token position and hands integer plans to RunIntegerPlan; a result of -1 sends the expression to
 * the token path. Building walks the tokens with an index of its own, so a refused plan leaves
 * pos_ at the start of the expression. Plans name variables by slot and look them up in the
 * current frame_ or globals_ on each run. A finished run moves pos_ to the terminator.
 */
#include "script/expression_plan.h"

#include <limits>

#include "script/engine.h"
#include "script/scalar_ops.h"

namespace script {

namespace {

bool IsScalarCode(uint16_t c) { return IsNumericCode(c) || c == svtBoolean; }

bool IsComparisonOp(Tok k) { return OperatorLevel(k) == 3; }

}  // namespace

// Returns 14 with dest untouched when the kinds do not mix: a float does not go into an integer,
// nor a Boolean into a number.
int AssignScalar(TQelVariant& dest, const Scalar& v) {
  const uint16_t dc = dest.Code();
  const uint16_t sc = v.Code();
  if (IsIntegerCode(dc)) {
    if (!IsIntegerCode(sc)) return 14;
    dest.Int = TruncateToWidth(dc, v.Int);
    return 0;
  }
  if (IsFloatCode(dc)) {
    if (!IsNumericCode(sc)) return 14;
    // Float may be uninitialized in an integer Scalar, so it is read only for a float source. An
    // integer passes through its low 32 bits as signed: an Int of 4294967295 would arrive as -1.
    long double x =
        IsIntegerCode(sc) ? static_cast<long double>(static_cast<int32_t>(v.Int)) : v.Float;
    dest.Float = RoundToFloatType(dc, x);
    return 0;
  }
  if (dc == svtBoolean && sc == svtBoolean) {
    dest.Int = v.Int;
    return 0;
  }
  return 14;
}

// Where a plain variable operand lives; null when the token is not one.
bool TQelPasScript::PlanVariable(const Token& tk, uint8_t* source, int32_t* index,
                                 bool* through_reference, TQelVariant** value) {
  // The outputs are written only on success.
  if (tk.kind != Tok::kIdent) return false;
  int i = -1;
  Resolved r = ResolveName(tk, &i);
  if (r != Resolved::kLocal && r != Resolved::kGlobal) return false;
  TQelVariant* slot = r == Resolved::kLocal ? frame_->Get(i) : globals_.Get(i);
  // A reference that leads nowhere gives no plan. The caller records the slot's index and not this
  // address, because each call of a script function can run in another frame.
  TQelVariant* v = ResolveReference(slot);
  if (!v) return false;
  *source = r == Resolved::kLocal ? PlanOperand::kLocal : PlanOperand::kGlobal;
  *index = i;
  *through_reference = slot != v;
  *value = v;
  return true;
}

// A call of a script function (or of the engine's library) with a number or
// Boolean result at token i: the token index after the call, or 0.
int TQelPasScript::PlanCall(int i) {
  // Only the extent of the call is found here; its arguments are not checked. 0 can mean failure
  // because a call at token i ends past i.
  const std::vector<Token>& t = toks_.tokens;
  if (t[i].kind != Tok::kIdent) return 0;
  int index = -1;
  if (ResolveName(t[i], &index) != Resolved::kProcedure) return 0;
  const TProcedure& p = *procedures_[index];
  if ((p.Kind != 1 && !p.KeepsResultType) || !p.IsFunction || !p.ResultType ||
      !IsScalarCode(p.ResultType->BaseType)) {
    return 0;
  }
  int j = i + 1;
  // F ends at i + 1 and F() at i + 3; anything between the parentheses gives 0.
  if (p.Params.empty()) {
    if (t[j].kind != Tok::kLParen) return j;
    return t[j + 1].kind == Tok::kRParen ? j + 2 : 0;
  }
  if (t[j].kind != Tok::kLParen) return 0;
  // Finds the matching parenthesis. For F(G(1), 2) the depth goes 1, 2, 1, 0, and the index after
  // the last ")" is returned.
  for (int depth = 0;; ++j) {
    if (t[j].kind == Tok::kEof) return 0;
    if (t[j].kind == Tok::kLParen) ++depth;
    if (t[j].kind == Tok::kRParen && --depth == 0) return j + 1;
  }
}

// Returns the plan's index, or kNoPlan.
int TQelPasScript::BuildPlan(const TQelVariant& dest, Terminator extra) {
  if (const_mode_ || !dest.TypeRef || !IsScalarCode(dest.Code())) return kNoPlan;
  const std::vector<Token>& t = toks_.tokens;
  auto plan = std::make_unique<ExprPlan>();
  plan->dest_type = dest.TypeRef;
  const uint16_t dest_code = dest.Code();
  std::vector<Scalar> shapes;  // the operands' types, to check the operators once
  std::vector<Tok> ops;
  int i = pos_;
  for (;;) {
    PlanOperand op;
    op.prefix_begin = i;
    while (t[i].kind == Tok::kMinus || t[i].kind == Tok::kPlus || t[i].kind == Tok::kwNot) ++i;
    op.prefix_end = i;
    const Token& tk = t[i];
    Scalar shape{};
    if (tk.kind == Tok::kInteger || tk.kind == Tok::kHex) {
      // A literal takes the destination's type where it can, else Longint. A hex literal stays a
      // Longint for a float destination and is converted by the final assignment.
      bool takes = (dest_code >= svtShortInt && dest_code <= svtLongint) ||
                   (tk.kind == Tok::kInteger && IsFloatCode(dest_code));
      shape.TypeRef = takes ? dest.TypeRef : longint_type_;
      const uint16_t c = shape.Code();
      if (IsFloatCode(c))
        shape.Float = RoundToFloatType(c, static_cast<long double>(tk.int_value));
      else
        shape.Int = TruncateToWidth(c, tk.int_value);
    } else if (tk.kind == Tok::kReal) {
      // In "x > 0.5" with a Boolean destination the literal becomes an Extended.
      shape.TypeRef = IsFloatCode(dest_code) ? dest.TypeRef : result_types_.extended;
      shape.Float = RoundToFloatType(shape.Code(), tk.real_value);
    } else if (int j = PlanCall(i); j > 0) {
      // A script function: the call reads its own arguments; the plan goes on after it.
      op.source = PlanOperand::kCall;
      op.call_token = i;
      ResolveName(tk, &op.index);
      shape.TypeRef = procedures_[op.index]->ResultType;
      // Stops on the call's last token, so the ++i shared by all operands lands just after it.
      i = j - 1;
      if (t[i + 1].kind == Tok::kLBracket || t[i + 1].kind == Tok::kPeriod) return kNoPlan;
    } else {
      TQelVariant* v = nullptr;
      uint8_t source = 0;
      if (!PlanVariable(tk, &source, &op.index, &op.through_reference, &v)) return kNoPlan;
      op.source = static_cast<PlanOperand::Source>(source);
      // The index must be a single token: a[i + 1] fails this test and then the scalar test below,
      // so it gets no plan. Checking for kEof first keeps the read of t[i + 3] inside the list.
      if (v->Code() == svtArray && t[i + 1].kind == Tok::kLBracket && t[i + 2].kind != Tok::kEof &&
          t[i + 3].kind == Tok::kRBracket) {
        // a[i] with a literal or plain integer variable as the index.
        const Token& ix = t[i + 2];
        TTypeRec* element = v->TypeRef->Element;
        if (!element || !IsScalarCode(element->BaseType)) return kNoPlan;
        if (ix.kind == Tok::kInteger || ix.kind == Tok::kHex) {
          op.index_source = PlanOperand::kLiteral;
          // The range is checked on each run, since the array's length may change after planning.
          op.index_literal = static_cast<int32_t>(ix.int_value);
        } else {
          TQelVariant* iv = nullptr;
          uint8_t index_source = 0;
          if (!PlanVariable(ix, &index_source, &op.index_index, &op.index_through_reference, &iv) ||
              !IsIntegerCode(iv->Code())) {
            return kNoPlan;
          }
          op.index_source = static_cast<PlanOperand::Source>(index_source);
        }
        // An element of another type than planned sends the expression back
        // to its tokens, which must not run a call of this plan a second time.
        for (const PlanOperand& before : plan->operands) {
          // So "f(1) + a[i]" is refused, while "a[i] + f(1)" is planned: there the element's type
          // is checked before the call runs.
          if (before.source == PlanOperand::kCall) return kNoPlan;
        }
        op.element = true;
        op.element_type = element;
        op.bracket_token = i + 3;
        shape.TypeRef = element;
        i += 3;
      } else if (IsScalarCode(v->Code())) {
        shape.TypeRef = v->TypeRef;
      } else {
        return kNoPlan;
      }
      if (t[i + 1].kind == Tok::kLBracket || t[i + 1].kind == Tok::kPeriod) return kNoPlan;
    }
    op.type = shape.TypeRef;
    op.is_float = IsFloatCode(shape.Code());
    // Prefixes: folded into literals, checked once for variables.
    Scalar checked = shape;
    for (int k = op.prefix_begin; k < op.prefix_end; ++k) {
      // For a variable only the failure counts here, as its value is not known yet; the run
      // applies the prefixes again to the value it loads.
      if (scalar_ops::ApplyPrefixTo(t[k].kind, checked)) return kNoPlan;
    }
    if (op.source == PlanOperand::kLiteral) {
      op.literal = checked;
      op.prefix_begin = op.prefix_end;
    }
    shapes.push_back(checked);
    plan->operands.push_back(op);
    // Also keeps operand numbers within the fixed vals arrays of the run methods.
    if (plan->operands.size() > kMaxPlannedOperands) return kNoPlan;
    ++i;
    const Tok k = t[i].kind;
    if (OperatorLevel(k) != 0) {
      ops.push_back(k);
      ++i;
      continue;
    }
    if (!EndsExpression(k, extra)) return kNoPlan;
    plan->end = i;
    break;
  }
  // The operator passes, worked out once on the types: every operator must
  // accept its operands whatever their values (tried on ones, so no division
  // by zero), and each step is given the fastest form its types allow.
  for (Scalar& sh : shapes) {
    sh.Int = TruncateToWidth(sh.Code(), 1);
    sh.Float = 1;
  }
  // idx maps each place in the shrinking operand list to its slot in vals. idx[0] stays 0, so the
  // final result ends up in slot 0.
  std::vector<uint8_t> idx(shapes.size());
  for (size_t k = 0; k < idx.size(); ++k) idx[k] = static_cast<uint8_t>(k);
  for (int level = 1; level <= 3 && !ops.empty(); ++level) {
    size_t w = 0;
    std::vector<Tok> rest;
    for (size_t k = 0; k < ops.size(); ++k) {
      if (OperatorLevel(ops[k]) == level) {
        PlanStep step;
        step.op = ops[k];
        // w stays put while operators of one level follow each other, which makes them group to
        // the left: 10 - 3 - 2 gives 0 -= 1, then 0 -= 2 on the slots, leaving 5.
        step.dst = idx[w];
        step.src = idx[k + 1];
        Scalar& l = shapes[step.dst];
        const Scalar& r = shapes[step.src];
        // Code and kind must be taken before ApplyScalar below, which changes l's type, for
        // example to Boolean after a comparison.
        step.code = l.Code();
        if (IsIntegerCode(l.Code()) && IsIntegerCode(r.Code())) {
          step.kind = IsComparisonOp(step.op)  ? PlanStep::kIntCompare
                      : step.op == Tok::kSlash ? PlanStep::kGeneric
                                               : PlanStep::kIntArith;
        } else if (l.Code() == svtBoolean && r.Code() == svtBoolean) {
          step.kind = PlanStep::kBoolean;
        }
        // A type error gives no plan and is left for the token path to report. On success l holds
        // the result type that the next step is checked against.
        if (scalar_ops::ApplyScalar(step.op, l, r, result_types_)) return kNoPlan;
        plan->steps.push_back(step);
      } else {
        rest.push_back(ops[k]);
        // Closes the gap left by applied operators. In "a * b + c" the product uses slots 0 and 1,
        // then idx[1] becomes 2, so the sum is 0 += 2. Since w never passes k, no unread entry is
        // overwritten.
        idx[++w] = idx[k + 1];
      }
    }
    ops = rest;
  }
  // A stand-alone value tests the assignment without touching dest.
  TQelVariant probe;
  probe.TypeRef = dest.TypeRef;
  if (AssignScalar(probe, shapes[0])) return kNoPlan;
  plan->integer_only = IsIntegerCode(dest_code) || dest_code == svtBoolean;
  for (const PlanOperand& op : plan->operands) {
    const uint16_t c = op.type ? op.type->BaseType : uint16_t(svtNone);
    if (!IsIntegerCode(c) && c != svtBoolean) plan->integer_only = false;
  }
  for (const PlanStep& st : plan->steps) {
    // "i / 2 > 1" with a Boolean destination has only integer operands, yet its quotient is a
    // float; this check catches it.
    if (st.kind == PlanStep::kGeneric) plan->integer_only = false;
  }
  if (plan->integer_only) MakeIntegerForm(*plan);
  // Each plan is held by pointer, so its address survives growth of plans_, even when a call
  // inside a running plan builds more of them.
  plans_.push_back(std::move(plan));
  return static_cast<int>(plans_.size()) - 1;
}

namespace {

// Integer operands, integer result: as the integer row of the operator table.
void IntArith(Tok op, Scalar& left, const Scalar& right) {
  left.Int = scalar_ops::IntegerValue(op, left.Code(), left.Int, right.Int);
}

bool IntCompare(Tok op, int32_t a, int32_t b) {
  // The default stands for ">=", so op must be a comparison operator.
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

}  // namespace

// The variable or element a plan operand reads: 0, the out-of-range error, or
// -1 when an element has another type than planned (the tokens read it then).
int TQelPasScript::ReadPlanVariable(const PlanOperand& op, const TQelVariant** out) {
  const TQelVariant* v =
      op.source == PlanOperand::kLocal ? frame_->Get(op.index) : globals_.Get(op.index);
  if (op.through_reference) v = v->Ref;
  if (op.element) {
    int32_t i = op.index_literal;
    if (op.index_source != PlanOperand::kLiteral) {
      const TQelVariant* iv = op.index_source == PlanOperand::kLocal ? frame_->Get(op.index_index)
                                                                     : globals_.Get(op.index_index);
      if (op.index_through_reference) iv = iv->Ref;
      i = static_cast<int32_t>(iv->Int);
    }
    // An array of three elements accepts 0 to 2. On failure pos_ is put on the "]", and *out is
    // left unset.
    if (i < 0 || i >= static_cast<int32_t>(v->Items.size())) {
      pos_ = op.bracket_token;
      return Fail(seOutOfRange);
    }
    v = v->Items[static_cast<size_t>(i)].get();
    // Elements keep their own type through array assignment.
    if (v->TypeRef != op.element_type) return -1;
  }
  *out = v;
  return 0;
}

int TQelPasScript::EvaluateOther(TQelVariant& dest, Terminator extra) {
  if (plans_enabled_) {
    // Error codes are returned as they are; only -1 goes on to the tokens, with pos_ still at the
    // start of the expression.
    if (int r = EvaluatePlanned(dest, extra); r >= 0) return r;
  }
  return EvaluateUnplannedExpression(dest, extra);
}

int TQelPasScript::EvaluatePlanned(TQelVariant& dest, Terminator extra) {
  int32_t& slot = plan_of_token_[pos_];
  if (slot == kNoPlan) return -1;
  // A refusal is stored as kNoPlan too, so planning is not attempted again at this token.
  if (slot == kPlanNotTried) {
    slot = BuildPlan(dest, extra);
    if (slot != kNoPlan && plans_[slot]->integer_only) {
      integer_plan_of_token_[pos_] = {plans_[slot].get(), plans_[slot]->dest_type};
    }
  }
  if (slot == kNoPlan) return -1;
  const ExprPlan& plan = *plans_[slot];
  // Literal types and the assignment check were fixed for one destination type; with another the
  // tokens are read, and the plan is kept.
  if (plan.dest_type != dest.TypeRef) return -1;
  if (plan.steps.empty() && plan.operands[0].source == PlanOperand::kLiteral) {
    AssignScalar(dest, plan.operands[0].literal);
    pos_ = plan.end;
    return 0;
  }

  if (plan.integer_only) return RunIntegerPlan(plan, dest);

  Scalar vals[kMaxPlannedOperands + 1];
  const size_t n = plan.operands.size();
  for (size_t k = 0; k < n; ++k) {
    const PlanOperand& op = plan.operands[k];
    if (op.source == PlanOperand::kLiteral) {
      vals[k] = op.literal;
      continue;
    }
    if (op.source == PlanOperand::kCall) {
      // The result lives in a value of its own while the call runs.
      if (static_cast<size_t>(plan_results_top_) == plan_results_.size()) {
        plan_results_.push_back(std::make_unique<TQelVariant>());
      }
      // Gives the entry back on every way out, including an error return or an exception. Nested
      // calls meanwhile use the entries above it.
      struct Lease {
        int& top;
        ~Lease() { --top; }
      } lease{plan_results_top_};
      TQelVariant& result = *plan_results_[plan_results_top_++];
      pos_ = op.call_token;
      if (int r = CallProcedure(procedures_[op.index].get(), &result)) return r;
      vals[k].TypeRef = op.type;
      vals[k].Int = result.Int;
      if (op.is_float) vals[k].Float = result.Float;
      for (int p = op.prefix_begin; p < op.prefix_end; ++p) {
        // The result is ignored because BuildPlan already checked this prefix against the
        // operand's type.
        scalar_ops::ApplyPrefixTo(toks_.tokens[p].kind, vals[k]);
      }
      continue;
    }
    const TQelVariant* v = nullptr;
    // Passes on both an out-of-range error and the -1 that asks for the token path.
    if (int r = ReadPlanVariable(op, &v)) return r;
    vals[k].TypeRef = op.type;
    vals[k].Int = v->Int;
    if (op.is_float) vals[k].Float = v->Float;
    for (int p = op.prefix_begin; p < op.prefix_end; ++p) {
      scalar_ops::ApplyPrefixTo(toks_.tokens[p].kind, vals[k]);
    }
  }
  for (const PlanStep& st : plan.steps) {
    Scalar& l = vals[st.dst];
    const Scalar& r = vals[st.src];
    switch (st.kind) {
      case PlanStep::kIntArith:
        IntArith(st.op, l, r);
        break;
      case PlanStep::kIntCompare:
        l.Int = IntCompare(st.op, static_cast<int32_t>(l.Int), static_cast<int32_t>(r.Int));
        // Without the new type a later step or the assignment to a Boolean would still see an
        // integer.
        l.TypeRef = result_types_.boolean;
        break;
      default:
        // Boolean steps come here along with the generic ones; their types were accepted during
        // planning.
        scalar_ops::ApplyScalar(st.op, l, r, result_types_);
        break;
    }
  }
  AssignScalar(dest, vals[0]);
  pos_ = plan.end;
  return 0;
}

}  // namespace script

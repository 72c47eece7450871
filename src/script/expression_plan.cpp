#include "script/expression_plan.h"

#include "script/engine.h"
#include "script/scalar_ops.h"

namespace script {

namespace {

constexpr int32_t kNotTried = -1;
constexpr int32_t kNoPlan = -2;

int Level(Tok k) {
  switch (k) {
    case Tok::kStar:
    case Tok::kSlash:
    case Tok::kwDiv:
    case Tok::kwMod:
    case Tok::kwAnd:
    case Tok::kwShl:
    case Tok::kwShr: return 1;
    case Tok::kPlus:
    case Tok::kMinus:
    case Tok::kwOr:
    case Tok::kwXor: return 2;
    case Tok::kEq:
    case Tok::kNe:
    case Tok::kLt:
    case Tok::kGt:
    case Tok::kLe:
    case Tok::kGe: return 3;
    default: return 0;
  }
}

bool IsScalarCode(uint16_t c) { return IsNumericCode(c) || c == svtBoolean; }

// The operator passes on a list of scalars; 0 or code 14.
int ReduceScalars(Scalar* vals, Tok* ops, size_t nops, const ResultTypes& types) {
  for (int level = 1; level <= 3 && nops > 0; ++level) {
    size_t w = 0;
    size_t wo = 0;
    for (size_t k = 0; k < nops; ++k) {
      if (Level(ops[k]) == level) {
        if (int r = scalar_ops::ApplyScalar(ops[k], vals[w], vals[k + 1], types)) return r;
      } else {
        ops[wo++] = ops[k];
        vals[++w] = vals[k + 1];
      }
    }
    nops = wo;
  }
  return 0;
}

// The assignment rules for a scalar source; 0 or 14.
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
    long double x = IsIntegerCode(sc) ? static_cast<long double>(static_cast<int32_t>(v.Int))
                                      : v.Float;
    dest.Float = RoundToFloatType(dc, x);
    return 0;
  }
  if (dc == svtBoolean && sc == svtBoolean) {
    dest.Int = v.Int;
    return 0;
  }
  return 14;
}

}  // namespace

// Returns the plan's index, or kNoPlan.
int TQelPasScript::BuildPlan(const TQelVariant& dest, Terminator extra) {
  if (const_mode_ || !dest.TypeRef || !IsScalarCode(dest.Code())) return kNoPlan;
  const std::vector<Token>& t = toks_.tokens;
  const Tok extra_tok = extra == Terminator::kThen      ? Tok::kwThen
                        : extra == Terminator::kOf      ? Tok::kwOf
                        : extra == Terminator::kColon   ? Tok::kColon
                        : extra == Terminator::kBracket ? Tok::kRBracket
                                                        : Tok::kEof;
  auto plan = std::make_unique<ExprPlan>();
  plan->dest_type = dest.TypeRef;
  const uint16_t dest_code = dest.Code();
  std::vector<Scalar> shapes;  // the operands' types, to check the operators once
  int i = pos_;
  for (;;) {
    PlanOperand op;
    op.prefix_begin = i;
    while (t[i].kind == Tok::kMinus || t[i].kind == Tok::kPlus || t[i].kind == Tok::kwNot) ++i;
    op.prefix_end = i;
    const Token& tk = t[i];
    Scalar shape{};
    if (tk.kind == Tok::kInteger || tk.kind == Tok::kHex) {
      bool takes = (dest_code >= svtShortInt && dest_code <= svtLongint) ||
                   (tk.kind == Tok::kInteger && IsFloatCode(dest_code));
      shape.TypeRef = takes ? dest.TypeRef : longint_type_;
      const uint16_t c = shape.Code();
      if (IsFloatCode(c)) shape.Float = RoundToFloatType(c, static_cast<long double>(tk.int_value));
      else shape.Int = TruncateToWidth(c, tk.int_value);
    } else if (tk.kind == Tok::kReal) {
      shape.TypeRef = IsFloatCode(dest_code) ? dest.TypeRef : result_types_.extended;
      shape.Float = RoundToFloatType(shape.Code(), tk.real_value);
    } else if (tk.kind == Tok::kIdent) {
      int index = -1;
      Resolved r = ResolveName(tk, &index);
      if (r != Resolved::kLocal && r != Resolved::kGlobal) return kNoPlan;
      TQelVariant* slot = r == Resolved::kLocal ? frame_->Get(index) : globals_.Get(index);
      TQelVariant* v = ResolveReference(slot);
      if (!v || !IsScalarCode(v->Code())) return kNoPlan;
      if (t[i + 1].kind == Tok::kLBracket || t[i + 1].kind == Tok::kPeriod) return kNoPlan;
      op.source = r == Resolved::kLocal ? PlanOperand::kLocal : PlanOperand::kGlobal;
      op.index = index;
      op.through_reference = slot != v;
      shape.TypeRef = v->TypeRef;
    } else {
      return kNoPlan;
    }
    // Prefixes: folded into literals, checked once for variables.
    Scalar checked = shape;
    for (int k = op.prefix_begin; k < op.prefix_end; ++k) {
      if (scalar_ops::ApplyPrefixTo(t[k].kind, checked)) return kNoPlan;
    }
    if (op.source == PlanOperand::kLiteral) {
      op.literal = checked;
      op.prefix_begin = op.prefix_end;
    }
    shapes.push_back(checked);
    plan->operands.push_back(op);
    if (plan->operands.size() > kMaxPlannedOperands) return kNoPlan;
    ++i;
    const Tok k = t[i].kind;
    if (Level(k) != 0) {
      plan->ops.push_back(k);
      ++i;
      continue;
    }
    bool terminator = k == Tok::kRParen || k == Tok::kSemicolon || k == Tok::kComma ||
                      k == Tok::kwDo || k == Tok::kwDownto || k == Tok::kwElse ||
                      k == Tok::kwEnd || k == Tok::kwTo || k == Tok::kwUntil || k == extra_tok;
    if (!terminator || k == Tok::kEof) return kNoPlan;
    plan->end = i;
    break;
  }
  // The operators and the assignment must accept these types whatever the
  // values; try them on ones (no division by zero).
  for (Scalar& s : shapes) {
    s.Int = TruncateToWidth(s.Code(), 1);
    s.Float = 1;
  }
  std::vector<Tok> ops = plan->ops;
  if (ReduceScalars(shapes.data(), ops.data(), ops.size(), result_types_)) return kNoPlan;
  TQelVariant probe;
  probe.TypeRef = dest.TypeRef;
  if (AssignScalar(probe, shapes[0])) return kNoPlan;
  plans_.push_back(std::move(plan));
  return static_cast<int>(plans_.size()) - 1;
}

bool TQelPasScript::EvaluatePlanned(TQelVariant& dest, Terminator extra) {
  int32_t& slot = plan_of_token_[pos_];
  if (slot == kNoPlan) return false;
  if (slot == kNotTried) slot = BuildPlan(dest, extra);
  if (slot == kNoPlan) return false;
  const ExprPlan& plan = *plans_[slot];
  if (plan.dest_type != dest.TypeRef) return false;

  Scalar vals[kMaxPlannedOperands + 1];
  Tok ops[kMaxPlannedOperands];
  const size_t n = plan.operands.size();
  for (size_t k = 0; k < n; ++k) {
    const PlanOperand& op = plan.operands[k];
    if (op.source == PlanOperand::kLiteral) {
      vals[k] = op.literal;
      continue;
    }
    const TQelVariant* v =
        op.source == PlanOperand::kLocal ? frame_->Get(op.index) : globals_.Get(op.index);
    if (op.through_reference) v = v->Ref;
    vals[k].TypeRef = v->TypeRef;
    vals[k].Int = v->Int;
    if (IsFloatCode(v->Code())) vals[k].Float = v->Float;
    for (int p = op.prefix_begin; p < op.prefix_end; ++p) {
      scalar_ops::ApplyPrefixTo(toks_.tokens[p].kind, vals[k]);
    }
  }
  if (n > 1) {
    for (size_t k = 0; k < plan.ops.size(); ++k) ops[k] = plan.ops[k];
    ReduceScalars(vals, ops, plan.ops.size(), result_types_);
  }
  AssignScalar(dest, vals[0]);
  pos_ = plan.end;
  return true;
}

}  // namespace script

// Compiling an expression (compiled_expression.h) and running its compiled
// form. Both follow EvaluateTokens and ReadOperand step for step; the reader's
// position is set only where an error or a call reads it.
#include "script/compiled_expression.h"

#include "script/body_compiler.h"
#include "script/engine.h"
#include "script/integer_steps.h"
#include "script/scalar_ops.h"

namespace script {

namespace {

uint16_t FaultCode(Tok k) {
  if (k == Tok::kEof) return seUnexpectedEof;
  if (k == Tok::kUntermString) return seStringError;
  if (IsFaultToken(k)) return seSyntaxError;
  return seErrorInExpression;
}

// Operands of a scalar expression, read on the C++ stack.
constexpr size_t kMaxScalarOperands = 16;
// Registers of a flat integer form, on the C++ stack.
constexpr uint32_t kMaxFlatRegisters = 64;

bool IsScalarCode(uint16_t c) { return IsNumericCode(c) || c == svtBoolean; }

void ResetRegister(TQelVariant& v) {
  v.TypeRef = nullptr;
  v.Flags = 0;
  v.Int = 0;
  v.Ref = nullptr;
  v.StrValue.clear();
  if (!v.Items.empty()) v.Items.clear();
}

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

void FuseLiterals(uint32_t result, std::vector<IntInstr>* program);

}  // namespace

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

IntStep IntegerStep(Tok op, uint16_t left_code, bool boolean) {
  IntStep is;
  is.tok = op;
  is.code = left_code;
  if (boolean) {
    is.op = IntStep::kBoolean;
  } else if (OperatorLevel(op) == 3) {
    is.op = CompareOp(op);
  } else {
    is.op = ArithOp(op);
    if (left_code == svtLongint && is.op <= IntStep::kMul) {
      is.op = static_cast<IntStep::Op>(is.op - IntStep::kAdd + IntStep::kAddW);
    }
  }
  return is;
}

// expression -> operand { operator operand }, operand -> { '-' | '+' | NOT } primary
std::unique_ptr<CompiledExpression> TQelPasScript::CompileExpression(int start, TTypeRec* dest_type,
                                                                     Terminator extra) {
  const BodyCompiler shape(*this, *running_);
  const std::vector<Token>& t = toks_.tokens;
  auto x = std::make_unique<CompiledExpression>();
  x->dest_type = dest_type;
  x->extra = extra;
  x->start = start;
  // Literals take the destination's type, which the first "/" makes EXTENDED
  // when the destination is untyped.
  TTypeRec* literal_dest = dest_type;
  std::vector<Tok> ops;
  int i = start;
  for (;;) {
    CompiledOperand op;
    op.prefix_begin = i;
    while (t[i].kind == Tok::kMinus || t[i].kind == Tok::kPlus || t[i].kind == Tok::kwNot) ++i;
    op.prefix_end = i;
    op.token = i;
    const Token& tk = t[i];
    const uint16_t dest_code = literal_dest ? literal_dest->BaseType : uint16_t(svtNone);
    int end = i + 1;
    switch (tk.kind) {
      case Tok::kLParen: {
        const int e = shape.ExpressionEnd(i + 1, Terminator::kNone);
        if (e < 0) return nullptr;
        op.kind = CompiledOperand::kParen;
        op.close_missing = t[e].kind != Tok::kRParen;
        end = e + 1;
        break;
      }
      case Tok::kIdent: {
        int index = -1;
        switch (ResolveName(tk, &index)) {
          case Resolved::kLocal:
          case Resolved::kGlobal: {
            if (tk.resolved == Resolved::kLocal) {
              op.kind = CompiledOperand::kLocal;
              op.index = index;
            } else {
              op.kind = CompiledOperand::kGlobal;
              op.index = index;
              op.global = globals_.Get(index);
            }
            end = shape.SelectorsEnd(i + 1);
            if (end < 0 || !shape.Selectors(i + 1, end, &op.selectors)) return nullptr;
            break;
          }
          case Resolved::kProcedure:
            op.kind = CompiledOperand::kCall;
            op.proc = procedures_[index].get();
            end = shape.CallEnd(i, *op.proc);
            if (end < 0) return nullptr;
            break;
          default:
            op.kind = CompiledOperand::kFail;
            op.code = seUnknownIdentifier;
        }
        break;
      }
      case Tok::kInteger:
      case Tok::kHex: {
        // Never BYTE; hexadecimal literals never a float type either.
        const bool takes = (dest_code >= svtShortInt && dest_code <= svtLongint) ||
                           (tk.kind == Tok::kInteger && IsFloatCode(dest_code));
        op.literal.TypeRef = takes ? literal_dest : longint_type_;
        const uint16_t c = op.literal.TypeRef->BaseType;
        if (IsFloatCode(c))
          op.literal.Float = RoundToFloatType(c, static_cast<long double>(tk.int_value));
        else
          op.literal.Int = TruncateToWidth(c, tk.int_value);
        break;
      }
      case Tok::kReal:
        op.literal.TypeRef = IsFloatCode(dest_code) ? literal_dest : result_types_.extended;
        op.literal.Float = RoundToFloatType(op.literal.TypeRef->BaseType, tk.real_value);
        break;
      case Tok::kString:
      case Tok::kCharConst: {
        op.literal.TypeRef = result_types_.string;
        bool after_string = false;
        for (end = i;; ++end) {
          if (t[end].kind == Tok::kString) {
            // Two strings in a row: the doubled quote between them is one quote.
            if (after_string) op.literal.StrValue.push_back('\'');
            op.literal.StrValue += toks_.strings[t[end].text_index];
            after_string = true;
          } else if (t[end].kind == Tok::kCharConst) {
            op.literal.StrValue.push_back(static_cast<char>(t[end].int_value));
            after_string = false;
          } else {
            break;
          }
        }
        break;
      }
      default:
        op.kind = CompiledOperand::kFail;
        op.code = FaultCode(tk.kind);
    }
    op.end = end;
    // Reading stops at an operand that always fails.
    if (op.kind == CompiledOperand::kFail || op.close_missing) {
      x->end = end;
      x->operands.push_back(std::move(op));
      return x;
    }
    const Tok k = t[end].kind;
    if (OperatorLevel(k) != 0) {
      if (k == Tok::kSlash && !literal_dest) {
        literal_dest = result_types_.extended;
        op.makes_extended = true;
      }
      ops.push_back(k);
      x->operands.push_back(std::move(op));
      i = end + 1;
      continue;
    }
    x->operands.push_back(std::move(op));
    x->end = end;
    if (!EndsExpression(k, extra)) {
      x->tail_code = FaultCode(k);
      return x;
    }
    break;
  }
  // The three passes, each left to right: the left operand takes the result,
  // the operator and the right operand leave the list.
  std::vector<uint32_t> at(x->operands.size());
  for (size_t k = 0; k < at.size(); ++k) at[k] = static_cast<uint32_t>(k);
  for (int level = 1; level <= 3; ++level) {
    size_t w = 0;
    size_t wo = 0;
    for (size_t k = 0; k < ops.size(); ++k) {
      if (OperatorLevel(ops[k]) == level) {
        x->operators.push_back({ops[k], at[w], at[k + 1]});
      } else {
        ops[wo++] = ops[k];
        ++w;
        at[w] = at[k + 1];
      }
    }
    ops.resize(wo);
  }
  x->result = at[0];
  MarkScalar(*x);
  return x;
}

void TQelPasScript::MarkScalar(CompiledExpression& x) {
  if (x.tail_code || x.operands.size() > kMaxScalarOperands) return;
  bool after_call = false;
  for (CompiledOperand& op : x.operands) {
    switch (op.kind) {
      case CompiledOperand::kLiteral:
        if (!IsScalarCode(op.literal.Code())) return;
        break;
      case CompiledOperand::kLocal:
      case CompiledOperand::kGlobal: {
        const TQelVariant* v = ResolveReference(
            op.kind == CompiledOperand::kLocal ? frame_->Get(op.index) : op.global);
        if (!v) return;
        op.base_type = v->TypeRef;
        op.unchecked = after_call;
        const TTypeRec* type = v->TypeRef;
        for (CompiledSelector& s : op.selectors) {
          if (!type || after_call) return;
          x.has_element = true;
          if (s.field) {
            if (type->BaseType != svtRecord || !type->Record) return;
            const int f = type->Record->FindField(*s.name);
            if (f < 0) return;
            s.seen_type = type;
            s.seen_field = f;
            type = type->Record->FieldList[static_cast<size_t>(f)].Type;
          } else {
            if (type->BaseType != svtArray) return;
            s.index = ExpressionFor(s.index_start, longint_type_, Terminator::kBracket);
            if (!s.index || !s.index->integer || !s.index->assignable || s.index->has_call) {
              return;
            }
            type = type->Element;
            if (s.comma && (!type || type->BaseType != svtArray)) return;
          }
          s.type = type;
        }
        if (!type || !IsScalarCode(type->BaseType)) return;
        op.scalar_type = type;
        break;
      }
      case CompiledOperand::kCall: {
        const TProcedure& p = *op.proc;
        // Host functions may leave another type in their result.
        if ((p.Kind != 1 && !p.KeepsResultType) || !p.IsFunction || !p.ResultType ||
            !IsScalarCode(p.ResultType->BaseType)) {
          return;
        }
        op.scalar_type = p.ResultType;
        x.has_call = true;
        break;
      }
      case CompiledOperand::kParen: {
        op.inner = ExpressionFor(op.token + 1, nullptr, Terminator::kNone);
        if (!op.inner || !op.inner->scalar || op.close_missing) return;
        if (after_call && op.inner->has_element) return;
        if (after_call) Uncheck(*op.inner);
        x.has_call = x.has_call || op.inner->has_call;
        x.has_element = x.has_element || op.inner->has_element;
        break;
      }
      default:
        return;
    }
    after_call = x.has_call;
    x.makes_extended = x.makes_extended || op.makes_extended;
  }
  x.scalar = true;
  TypeScalar(x);
  // Types that do not combine fail as the full values fail.
  if (x.scalar_program.empty()) x.scalar = x.integer = false;
}

// A scalar expression read after a call: its plain variables go unchecked.
void TQelPasScript::Uncheck(const CompiledExpression& x) {
  for (const CompiledOperand& op : x.operands) {
    if (op.kind == CompiledOperand::kLocal || op.kind == CompiledOperand::kGlobal) {
      const_cast<CompiledOperand&>(op).unchecked = true;
    } else if (op.kind == CompiledOperand::kParen) {
      Uncheck(*op.inner);
    }
  }
}

// The result of a call among scalar operands, in a value of its own while
// the call runs: 0 or the call's error.
int TQelPasScript::ScalarCall(const CompiledOperand& op, Scalar* out) {
  if (static_cast<size_t>(spare_results_top_) == spare_results_.size()) {
    spare_results_.push_back(std::make_unique<TQelVariant>());
  }
  struct Lease {
    int& top;
    ~Lease() { --top; }
  } lease{spare_results_top_};
  TQelVariant& result = *spare_results_[static_cast<size_t>(spare_results_top_++)];
  pos_ = op.token;
  const CompiledCall* site = op.site ? op.site : (op.site = CallSiteAt(op.token, *op.proc));
  if (int r = site ? RunCall(*site, op.proc, &result) : CallProcedure(op.proc, &result)) return r;
  out->TypeRef = result.TypeRef;
  out->Int = result.Int;
  if (IsFloatCode(result.Code())) out->Float = result.Float;
  return 0;
}

// Works out the types of a scalar expression on stand-in values (ones, so no
// division faults): whether an operator accepts its operands depends on their
// types only.
void TQelPasScript::TypeScalar(CompiledExpression& x) {
  const std::vector<Token>& t = toks_.tokens;
  Scalar shapes[kMaxScalarOperands];
  bool integer = true;
  for (size_t k = 0; k < x.operands.size(); ++k) {
    CompiledOperand& op = x.operands[k];
    Scalar& s = shapes[k];
    switch (op.kind) {
      case CompiledOperand::kLiteral:
        s.TypeRef = op.literal.TypeRef;
        break;
      case CompiledOperand::kParen:
        if (!op.inner->result_type) return;
        s.TypeRef = const_cast<TTypeRec*>(op.inner->result_type);
        integer = integer && op.inner->integer;
        break;
      default:
        s.TypeRef = const_cast<TTypeRec*>(op.scalar_type);
    }
    s.Int = TruncateToWidth(s.Code(), 1);
    s.Float = 1;
    op.int_code = s.Code();
    Scalar value{op.literal.TypeRef, op.literal.Int, 0};
    for (int p = op.prefix_begin; p < op.prefix_end; ++p) {
      if (scalar_ops::ApplyPrefixTo(t[p].kind, s)) return;
      if (op.kind == CompiledOperand::kLiteral) scalar_ops::ApplyPrefixTo(t[p].kind, value);
    }
    op.int_value = value.Int;
    if (!IsIntegerCode(s.Code()) && s.Code() != svtBoolean) integer = false;
  }
  std::vector<IntStep> steps;
  for (const CompiledOperator& o : x.operators) {
    Scalar& l = shapes[o.dst];
    const Scalar& r = shapes[o.src];
    const bool both_int = IsIntegerCode(l.Code()) && IsIntegerCode(r.Code());
    const bool both_bool = l.Code() == svtBoolean && r.Code() == svtBoolean;
    if (!(both_int && o.op != Tok::kSlash) && !both_bool) integer = false;
    x.operator_codes.emplace_back(l.Code(), r.Code());
    IntStep st = IntegerStep(o.op, l.Code(), both_bool);
    st.dst = static_cast<uint8_t>(o.dst);
    st.src = static_cast<uint8_t>(o.src);
    steps.push_back(st);
    if (scalar_ops::ApplyScalar(o.op, l, r, result_types_)) return;
  }
  const Scalar& result = shapes[x.result];
  x.result_type = result.TypeRef;
  if (x.makes_extended && !x.dest_type) {
    if (!IsNumericCode(result.Code())) {
      x.result_type = nullptr;
      return;
    }
    x.result_type = result_types_.extended;
    integer = false;
  }
  x.integer = integer;
  uint32_t next_scalar = static_cast<uint32_t>(x.operands.size());
  if (!FlattenScalar(x, 0, &next_scalar, &x.scalar_program)) {
    x.scalar_program.clear();  // too many registers: the full values take it
    return;
  }
  if (!integer) return;
  x.steps = std::move(steps);
  TQelVariant probe;
  probe.TypeRef = x.dest_type;
  x.assignable = !x.dest_type || AssignScalar(probe, result) == 0;
  uint32_t next = static_cast<uint32_t>(x.operands.size());
  if (!Flatten(x, 0, &next, &x.program)) {
    x.program.clear();
    x.integer = false;
    return;
  }
  // The direct forms take plain loads and steps as they are.
  if (x.operands.size() > 3 || x.program.size() != x.operands.size() + x.steps.size()) {
    FuseLiterals(x.result, &x.program);
  }
}

namespace {
// A literal that one step alone reads becomes part of that step: one
// instruction less, and a literal has nothing to check or fault.
void FuseLiterals(uint32_t result, std::vector<IntInstr>* program) {
  std::vector<IntInstr>& p = *program;
  auto touches = [](const IntInstr& in, uint32_t r) {
    if (in.op == IntInstr::kStep || in.op == IntInstr::kStepLiteral) {
      return in.step.dst == r || (in.op == IntInstr::kStep && in.step.src == r);
    }
    return in.dst == r || (in.op == IntInstr::kMove && in.src == r);
  };
  std::vector<bool> drop(p.size(), false);
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i].op != IntInstr::kLiteral || p[i].dst == result) continue;
    const uint32_t r = p[i].dst;
    size_t user = p.size();
    int uses = 0;
    for (size_t j = 0; j < p.size(); ++j) {
      if (j != i && touches(p[j], r)) {
        ++uses;
        user = j;
      }
    }
    if (uses != 1 || user < i || p[user].op != IntInstr::kStep || p[user].step.src != r ||
        p[user].step.dst == r) {
      continue;
    }
    p[user].op = IntInstr::kStepLiteral;
    p[user].value = p[i].value;
    drop[i] = true;
  }
  size_t n = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    if (!drop[i]) p[n++] = p[i];
  }
  p.resize(n);
}
}  // namespace

// Lays out the scalar expression x with its operands in registers base on;
// false when it needs more registers than there are.
bool TQelPasScript::FlattenScalar(const CompiledExpression& x, uint32_t base, uint32_t* next,
                                  std::vector<ScalarInstr>* out) {
  const std::vector<Token>& t = toks_.tokens;
  if (*next > kMaxFlatRegisters || !x.result_type) return false;
  for (size_t k = 0; k < x.operands.size(); ++k) {
    const CompiledOperand& op = x.operands[k];
    ScalarInstr in;
    in.dst = base + static_cast<uint32_t>(k);
    in.operand = &op;
    switch (op.kind) {
      case CompiledOperand::kLiteral:
        in.value.TypeRef = op.literal.TypeRef;
        in.value.Int = op.literal.Int;
        in.value.Float = IsFloatCode(op.literal.Code()) ? op.literal.Float : 0;
        break;
      case CompiledOperand::kParen: {
        const uint32_t inner = *next;
        *next += static_cast<uint32_t>(op.inner->operands.size());
        if (*next > kMaxFlatRegisters || !FlattenScalar(*op.inner, inner, next, out)) return false;
        in.op = ScalarInstr::kMove;
        in.src = inner + op.inner->result;
        break;
      }
      case CompiledOperand::kCall:
        in.op = ScalarInstr::kOperand;
        break;
      default:
        if (!op.selectors.empty()) {
          in.op = ScalarInstr::kOperand;
          break;
        }
        in.type = op.unchecked ? nullptr : op.scalar_type;
        if (op.kind == CompiledOperand::kLocal) {
          in.op = ScalarInstr::kLocal;
          in.index = op.index;
          in.ref = frame_->Get(op.index)->Code() == svtReference;
        } else {
          in.op = ScalarInstr::kGlobal;
          in.global = op.global;
          in.ref = op.global->Code() == svtReference;
        }
    }
    out->push_back(in);
    for (int p = op.prefix_begin; p < op.prefix_end; ++p) {
      ScalarInstr pre;
      pre.op = ScalarInstr::kPrefix;
      pre.tok = t[p].kind;
      pre.dst = in.dst;
      pre.fail_token = op.end;
      out->push_back(pre);
    }
  }
  for (size_t k = 0; k < x.operators.size(); ++k) {
    const CompiledOperator& o = x.operators[k];
    const uint16_t lc = x.operator_codes[k].first;
    const uint16_t rc = x.operator_codes[k].second;
    ScalarInstr in;
    in.tok = o.op;
    in.dst = base + o.dst;
    in.src = base + o.src;
    in.fail_token = x.end;
    in.code = lc;
    in.compare = OperatorLevel(o.op) == 3;
    const bool both_int = IsIntegerCode(lc) && IsIntegerCode(rc);
    const bool both_bool = lc == svtBoolean && rc == svtBoolean;
    if ((both_int && o.op != Tok::kSlash) || both_bool) {
      in.op = ScalarInstr::kIntStep;
      in.step = IntegerStep(o.op, lc, both_bool);
    } else if (IsFloatCode(lc) && IsNumericCode(rc) &&
               (in.compare || o.op == Tok::kPlus || o.op == Tok::kMinus || o.op == Tok::kStar ||
                o.op == Tok::kSlash)) {
      in.op = ScalarInstr::kFloatStep;
      in.right_int = IsIntegerCode(rc);
    } else {
      in.op = ScalarInstr::kStep;
    }
    out->push_back(in);
  }
  if (x.makes_extended && !x.dest_type) {
    ScalarInstr in;
    in.op = ScalarInstr::kToExtended;
    in.dst = base + x.result;
    out->push_back(in);
  }
  return true;
}

// Lays out the integer form of x with its operands in registers base on;
// false when it needs more registers than there are.
bool TQelPasScript::Flatten(const CompiledExpression& x, uint32_t base, uint32_t* next,
                            std::vector<IntInstr>* out) {
  const std::vector<Token>& t = toks_.tokens;
  if (*next > kMaxFlatRegisters) return false;
  for (size_t k = 0; k < x.operands.size(); ++k) {
    const CompiledOperand& op = x.operands[k];
    IntInstr in;
    in.dst = base + static_cast<uint32_t>(k);
    switch (op.kind) {
      case CompiledOperand::kLiteral:
        in.value = op.int_value;
        out->push_back(in);
        continue;  // its prefixes are applied
      case CompiledOperand::kParen: {
        const uint32_t inner = *next;
        *next += static_cast<uint32_t>(op.inner->operands.size());
        if (*next > kMaxFlatRegisters || !Flatten(*op.inner, inner, next, out)) return false;
        in.op = IntInstr::kMove;
        in.src = inner + op.inner->result;
        break;
      }
      case CompiledOperand::kCall:
        in.op = IntInstr::kOperand;
        in.operand = &op;
        break;
      default:
        if (!op.selectors.empty()) {
          in.op = IntInstr::kOperand;
          in.operand = &op;
          break;
        }
        in.type = op.unchecked ? nullptr : op.scalar_type;
        if (op.kind == CompiledOperand::kLocal) {
          in.op = IntInstr::kLocal;
          in.index = op.index;
          in.ref = frame_->Get(op.index)->Code() == svtReference;
        } else {
          in.op = IntInstr::kGlobal;
          in.global = op.global;
          in.ref = op.global->Code() == svtReference;
        }
        in.operand = &op;
    }
    out->push_back(in);
    for (int p = op.prefix_begin; p < op.prefix_end; ++p) {
      if (t[p].kind == Tok::kPlus) continue;
      IntInstr pre;
      pre.op = t[p].kind == Tok::kMinus ? IntInstr::kNegate : IntInstr::kNot;
      pre.dst = in.dst;
      pre.code = op.int_code;
      out->push_back(pre);
    }
  }
  for (IntStep st : x.steps) {
    if (base + st.dst > 255 || base + st.src > 255) return false;
    st.dst = static_cast<uint8_t>(base + st.dst);
    st.src = static_cast<uint8_t>(base + st.src);
    IntInstr in;
    in.op = IntInstr::kStep;
    in.step = st;
    out->push_back(in);
  }
  return true;
}

// selectors -> { '[' expression { ',' expression } ']' | '.' fieldname }
int TQelPasScript::RunSelectors(const std::vector<CompiledSelector>& selectors,
                                TQelVariant** value) {
  // An index may call code that drops the element selected so far.
  struct LazyHold {
    TQelPasScript* self;
    bool held = false;
    ~LazyHold() {
      if (held) self->ReleaseElementHolds(1);
    }
  } hold{this};
  for (const CompiledSelector& s : selectors) {
    if (s.field) {
      if ((*value)->Code() != svtRecord) return FailAtToken(seTypeMismatch, s.token);
      // Elements keep their own type, so the record type can change.
      if ((*value)->TypeRef != s.seen_type) {
        s.seen_type = (*value)->TypeRef;
        s.seen_field = (*value)->TypeRef->Record->FindField(*s.name);
      }
      if (s.seen_field < 0) return FailAtToken(seUnknownIdentifier, s.name_token);
      *value = (*value)->Items[static_cast<size_t>(s.seen_field)].get();
      continue;
    }
    if (!hold.held) {
      ++element_holds_;
      hold.held = true;
    }
    if (!s.continuation && (*value)->Code() != svtArray) {
      return FailAtToken(seTypeMismatch, s.token);
    }
    pos_ = s.index_start;
    if (!s.index) s.index = ExpressionFor(s.index_start, longint_type_, Terminator::kBracket);
    int64_t n = -1;
    int r = -1;
    if (s.index && s.index->integer && s.index->assignable) {
      if ((r = RunIntegerExpression(*s.index, &n)) > 0) return r;
    }
    if (r < 0) {
      // As an index is evaluated into a new Longint.
      pos_ = s.index_start;
      index_.TypeRef = longint_type_;
      index_.Int = 0;
      if ((r = s.index ? RunExpression(*s.index, index_)
                       : Evaluate(index_, Terminator::kBracket))) {
        return r;
      }
      n = index_.Int;
    }
    const int32_t i = static_cast<int32_t>(n);
    TItemList& items = (*value)->Items;
    if (i < 0 || i >= static_cast<int32_t>(items.size())) return FailAtToken(seOutOfRange, s.after);
    *value = items[static_cast<size_t>(i)].get();
    if (s.comma && (*value)->Code() != svtArray) return FailAtToken(seCloseBlockExpected, s.after);
  }
  return 0;
}

// The value a scalar operand reads, or null with *r the error code, or -1
// when something on the way holds another type than compiled for.
const TQelVariant* TQelPasScript::ScalarOperand(const CompiledOperand& op, int* r) {
  const TQelVariant* v =
      ResolveReference(op.kind == CompiledOperand::kLocal ? frame_->Slot(op.index) : op.global);
  if (!v || v->TypeRef != op.base_type) {
    *r = -1;
    return nullptr;
  }
  for (const CompiledSelector& s : op.selectors) {
    if (s.field) {
      v = v->Items[static_cast<size_t>(s.seen_field)].get();
    } else {
      int64_t i;
      const IntInstr& only = s.index->program[0];
      if (s.index->program.size() == 1 && only.op == IntInstr::kLocal && !only.ref &&
          (!only.type || frame_->Slot(only.index)->TypeRef == only.type)) {
        i = frame_->Slot(only.index)->Int;  // the commonest index: a plain local
      } else if ((*r = RunIntegerExpression(*s.index, &i)) != 0) {
        return nullptr;
      }
      const int32_t k = static_cast<int32_t>(i);
      if (k < 0 || k >= static_cast<int32_t>(v->Items.size())) {
        *r = FailAtToken(seOutOfRange, s.after);
        return nullptr;
      }
      v = v->Items[static_cast<size_t>(k)].get();
    }
    if (v->TypeRef != s.type) {
      *r = -1;
      return nullptr;
    }
  }
  return v;
}

// 0, an error code, or -1 when a variable holds another type than compiled for.
int TQelPasScript::RunIntegerExpression(const CompiledExpression& x, int64_t* result) {
  if (StackExhausted()) return FailAtToken(seRecursionTooDeep, x.start);
  return RunIntegerProgram(x, result);
}

int TQelPasScript::RunIntegerProgram(const CompiledExpression& x, int64_t* result) {
  int64_t regs[kMaxFlatRegisters];
  for (const IntInstr& in : x.program) {
    switch (in.op) {
      case IntInstr::kLiteral:
        regs[in.dst] = in.value;
        break;
      case IntInstr::kLocal:
      case IntInstr::kGlobal: {
        const TQelVariant* v = in.op == IntInstr::kLocal ? frame_->Slot(in.index) : in.global;
        if (in.ref && !(v = ResolveReference(const_cast<TQelVariant*>(v)))) {
          return FailAtToken(seTypeMismatch, in.operand->token);
        }
        if (in.type && v->TypeRef != in.type) return -1;
        regs[in.dst] = v->Int;
        break;
      }
      case IntInstr::kOperand: {
        const CompiledOperand& op = *in.operand;
        if (op.kind == CompiledOperand::kCall) {
          Scalar s;
          if (int r = ScalarCall(op, &s)) return r;
          regs[in.dst] = s.Int;
        } else {
          int r = 0;
          const TQelVariant* v = ScalarOperand(op, &r);
          if (!v) return r;
          regs[in.dst] = v->Int;
        }
        break;
      }
      case IntInstr::kNegate:
        regs[in.dst] = TruncateToWidth(in.code, -regs[in.dst]);
        break;
      case IntInstr::kNot:
        regs[in.dst] =
            in.code == svtBoolean ? !regs[in.dst] : TruncateToWidth(in.code, ~regs[in.dst]);
        break;
      case IntInstr::kMove:
        regs[in.dst] = regs[in.src];
        break;
      case IntInstr::kStepLiteral:
        regs[in.step.dst] = ApplyStep(in.step, regs[in.step.dst], in.value);
        break;
      case IntInstr::kStep:
        regs[in.step.dst] = ApplyStep(in.step, regs[in.step.dst], regs[in.step.src]);
        break;
    }
  }
  *result = regs[x.result];
  return 0;
}

int TQelPasScript::RunScalarProgram(const CompiledExpression& x, Scalar* result) {
  Scalar regs[kMaxFlatRegisters];
  for (const ScalarInstr& in : x.scalar_program) {
    Scalar& reg = regs[in.dst];
    switch (in.op) {
      case ScalarInstr::kLiteral:
        reg = in.value;
        break;
      case ScalarInstr::kLocal:
      case ScalarInstr::kGlobal: {
        const TQelVariant* v = in.op == ScalarInstr::kLocal ? frame_->Slot(in.index) : in.global;
        if (in.ref && !(v = ResolveReference(const_cast<TQelVariant*>(v)))) {
          return FailAtToken(seTypeMismatch, in.operand->token);
        }
        if (in.type && v->TypeRef != in.type) return -1;
        reg.TypeRef = v->TypeRef;
        reg.Int = v->Int;
        if (IsFloatCode(reg.Code())) reg.Float = v->Float;
        break;
      }
      case ScalarInstr::kOperand: {
        const CompiledOperand& op = *in.operand;
        if (op.kind == CompiledOperand::kCall) {
          if (int r = ScalarCall(op, &reg)) return r;
          break;
        }
        int r = 0;
        const TQelVariant* v = ScalarOperand(op, &r);
        if (!v) return r;
        reg.TypeRef = v->TypeRef;
        reg.Int = v->Int;
        if (IsFloatCode(reg.Code())) reg.Float = v->Float;
        break;
      }
      case ScalarInstr::kPrefix:
        if (scalar_ops::ApplyPrefixTo(in.tok, reg))
          return FailAtToken(seTypeMismatch, in.fail_token);
        break;
      case ScalarInstr::kMove:
        reg = regs[in.src];
        break;
      case ScalarInstr::kToExtended: {
        const long double f = IsIntegerCode(reg.Code())
                                  ? static_cast<long double>(static_cast<int32_t>(reg.Int))
                                  : reg.Float;
        reg.TypeRef = result_types_.extended;
        reg.Float = RoundToFloatType(svtExtended, f);
        break;
      }
      case ScalarInstr::kIntStep:
        reg.Int = ApplyStep(in.step, reg.Int, regs[in.src].Int);
        if (in.compare) reg.TypeRef = result_types_.boolean;
        break;
      case ScalarInstr::kFloatStep: {
        const Scalar& r = regs[in.src];
        const long double rf =
            in.right_int ? static_cast<long double>(static_cast<int32_t>(r.Int)) : r.Float;
        if (in.compare) {
          reg.Int = scalar_ops::Compare<long double>(in.tok, reg.Float, rf) ? 1 : 0;
          reg.TypeRef = result_types_.boolean;
        } else {
          reg.Float = RoundToFloatType(in.code, scalar_ops::FloatArith(in.tok, reg.Float, rf));
        }
        break;
      }
      case ScalarInstr::kStep:
        if (scalar_ops::ApplyScalar(in.tok, reg, regs[in.src], result_types_) != 0) {
          return FailAtToken(seTypeMismatch, in.fail_token);
        }
        break;
    }
  }
  *result = regs[x.result];
  return 0;
}

// 0, an error code, or -1 when a variable holds another type than compiled for.
int TQelPasScript::RunScalarExpression(const CompiledExpression& x, Scalar* result) {
  if (StackExhausted()) return FailAtToken(seRecursionTooDeep, x.start);
  return RunScalarProgram(x, result);
}

// An untyped destination takes the type of a scalar value.
void TakeScalarType(TQelVariant& dest, const TTypeRec* type) {
  dest.TypeRef = const_cast<TTypeRec*>(type);
  dest.StrValue.clear();
  if (!dest.Items.empty()) dest.Items.clear();
}

int TQelPasScript::RunExpression(const CompiledExpression& x, TQelVariant& dest) {
  if (x.integer) {
    int64_t r;
    const int e = RunIntegerExpression(x, &r);
    if (e > 0) return e;
    if (e == 0) {
      pos_ = x.end;
      if (!x.dest_type) {
        TakeScalarType(dest, x.result_type);
        dest.Int = r;
        return 0;
      }
      if (!x.assignable) return Fail(seTypeMismatch);
      const uint16_t dc = x.dest_type->BaseType;
      if (IsFloatCode(dc))
        dest.Float = RoundToFloatType(dc, static_cast<long double>(static_cast<int32_t>(r)));
      else
        dest.Int = IsIntegerCode(dc) ? TruncateToWidth(dc, r) : r;
      return 0;
    }
  }
  if (x.scalar && (!x.dest_type || IsScalarCode(x.dest_type->BaseType))) {
    Scalar r;
    const int e = RunScalarExpression(x, &r);
    if (e > 0) return e;
    if (e == 0) {
      pos_ = x.end;
      if (!x.dest_type) {
        TakeScalarType(dest, r.TypeRef);
        dest.Int = r.Int;
        if (IsFloatCode(r.Code())) dest.Float = r.Float;
        return 0;
      }
      if (AssignScalar(dest, r) != 0) return Fail(seTypeMismatch);
      return 0;
    }
  }
  if (StackExhausted()) return FailAtToken(seRecursionTooDeep, x.start);
  if (x.operands.size() == 1 && x.operators.empty() && !x.tail_code) {
    const CompiledOperand& op = x.operands[0];
    if ((op.kind == CompiledOperand::kLocal || op.kind == CompiledOperand::kGlobal) &&
        op.prefix_begin == op.prefix_end && !op.makes_extended) {
      return RunVariableExpression(op, x.end, dest);
    }
  }
  if (static_cast<size_t>(eval_depth_) == operand_pool_.size()) {
    operand_pool_.push_back(std::make_unique<std::vector<TQelVariant>>());
    operator_pool_.push_back(std::make_unique<std::vector<Tok>>());
  }
  std::vector<TQelVariant>& regs = *operand_pool_[eval_depth_];
  if (regs.size() < x.operands.size()) regs.resize(x.operands.size());
  struct DepthGuard {
    int& depth;
    ~DepthGuard() { --depth; }
  } guard{eval_depth_};
  ++eval_depth_;

  const std::vector<Token>& t = toks_.tokens;
  size_t first = 0;
  // Two plain operands compared into a Boolean, the left one a text: compared
  // where they stand, as ApplyBinary compares them, without copying either.
  auto plain = [](const CompiledOperand& op) {
    return (op.kind == CompiledOperand::kLiteral || op.kind == CompiledOperand::kLocal ||
            op.kind == CompiledOperand::kGlobal) &&
           op.prefix_begin == op.prefix_end;
  };
  auto read = [&](const CompiledOperand& op, TQelVariant** v) __attribute__((always_inline)) {
    if (op.kind == CompiledOperand::kLiteral) {
      *v = const_cast<TQelVariant*>(&op.literal);
      return 0;
    }
    *v = ResolveReference(op.kind == CompiledOperand::kLocal ? frame_->Slot(op.index) : op.global);
    if (!*v) return FailAtToken(seTypeMismatch, op.token);
    return op.selectors.empty() ? 0 : RunSelectors(op.selectors, v);
  };
  if (x.operands.size() == 2 && x.operators.size() == 1 && !x.tail_code &&
      scalar_ops::IsComparison(x.operators[0].op) && dest.Code() == svtBoolean &&
      plain(x.operands[0]) && plain(x.operands[1])) {
    TQelVariant* v = nullptr;
    if (int r = read(x.operands[0], &v)) return r;
    if (!IsTextualCode(v->Code())) {
      ResetRegister(regs[0]);
      CopyValue(regs[0], *v);
      first = 1;
    } else {
      // Shared, not copied: the right operand's indexes may change or drop it.
      const TScriptString left = v->StrValue;
      const bool left_char = v->Code() == svtChar;
      const int64_t lc = v->Int;
      if (int r = read(x.operands[1], &v)) return r;
      pos_ = x.end;
      const Tok o = x.operators[0].op;
      const char rc = static_cast<char>(v->Int);
      if (v->Code() == svtChar) {
        dest.Int = left_char ? scalar_ops::Compare<int64_t>(o, lc, v->Int)
                             : scalar_ops::Compare<std::string_view>(o, left, {&rc, 1});
      } else if (v->Code() == svtString && !left_char) {
        dest.Int = scalar_ops::Compare<std::string_view>(o, left, v->StrValue);
      } else {
        return Fail(seTypeMismatch);
      }
      return 0;
    }
  }
  for (size_t k = first; k < x.operands.size(); ++k) {
    const CompiledOperand& op = x.operands[k];
    TQelVariant& reg = regs[k];
    ResetRegister(reg);
    switch (op.kind) {
      case CompiledOperand::kLiteral:
        reg.TypeRef = op.literal.TypeRef;
        if (IsFloatCode(reg.Code()))
          reg.Float = op.literal.Float;
        else
          reg.Int = op.literal.Int;
        if (!op.literal.StrValue.empty()) reg.StrValue = op.literal.StrValue;
        break;
      case CompiledOperand::kLocal:
      case CompiledOperand::kGlobal: {
        TQelVariant* v = ResolveReference(
            op.kind == CompiledOperand::kLocal ? frame_->Slot(op.index) : op.global);
        if (!v) return FailAtToken(seTypeMismatch, op.token);
        if (!op.selectors.empty()) {
          if (int r = RunSelectors(op.selectors, &v)) return r;
        }
        CopyValue(reg, *v);
        break;
      }
      case CompiledOperand::kCall:
        pos_ = op.token;
        if (int r = CallProcedure(op.proc, &reg)) return r;
        if (!op.proc->IsFunction) return Fail(seConstantExpected);
        break;
      case CompiledOperand::kParen:
        pos_ = op.token + 1;
        if (int r = Evaluate(reg, Terminator::kNone)) return r;
        if (op.close_missing) return Fail(seRoundCloseExpected);
        break;
      case CompiledOperand::kFail:
        return FailAtToken(op.code, op.token);
    }
    // Leftmost first: NOT - 1 is -(NOT 1).
    for (int p = op.prefix_begin; p < op.prefix_end; ++p) {
      if (ApplyPrefix(t[p].kind, reg)) return FailAtToken(seTypeMismatch, op.end);
    }
    if (op.makes_extended && !dest.TypeRef) dest.TypeRef = result_types_.extended;
  }
  pos_ = x.end;
  if (x.tail_code) return Fail(x.tail_code);
  for (const CompiledOperator& o : x.operators) {
    if (ApplyBinary(o.op, regs[o.dst], regs[o.src], result_types_) != 0) {
      return Fail(seTypeMismatch);
    }
  }
  if (AssignValue(dest, regs[x.result], Graveyard()) != 0) return Fail(seTypeMismatch);
  return 0;
}

// A variable alone, as the operand list runs it, but text goes straight from
// the variable to a text destination instead of through a copy: a text
// argument of a call is mostly this.
int TQelPasScript::RunVariableExpression(const CompiledOperand& op, int32_t end,
                                         TQelVariant& dest) {
  TQelVariant* v =
      ResolveReference(op.kind == CompiledOperand::kLocal ? frame_->Slot(op.index) : op.global);
  if (!v) return FailAtToken(seTypeMismatch, op.token);
  if (!op.selectors.empty()) {
    if (int r = RunSelectors(op.selectors, &v)) return r;
  }
  pos_ = end;
  if (v->Code() == svtString && dest.Code() == svtString) {
    dest.StrValue = v->StrValue;
    return 0;
  }
  TQelVariant copy;
  CopyValue(copy, *v);
  return AssignValue(dest, copy, Graveyard()) != 0 ? Fail(seTypeMismatch) : 0;
}

int TQelPasScript::Evaluate(TQelVariant& dest, Terminator extra) {
  if (!compiled_forms_ || const_mode_) return EvaluateTokens(dest, extra);
  const CompiledExpression* x = ExpressionFor(pos_, dest.TypeRef, extra);
  return x ? RunExpression(*x, dest) : EvaluateTokens(dest, extra);
}

size_t TQelPasScript::CompiledExpressionCount() const {
  size_t n = 0;
  for (const std::unique_ptr<CompiledExpression>& first : expression_at_) {
    for (const CompiledExpression* x = first.get(); x; x = x->next.get()) ++n;
  }
  return n;
}

const CompiledExpression* TQelPasScript::KeptExpression(int start, const TTypeRec* dest_type,
                                                        Terminator extra) const {
  const CompiledExpression* x = expression_at_[static_cast<size_t>(start)].get();
  while (x && (x->dest_type != dest_type || x->extra != extra)) x = x->next.get();
  return x;
}

const CompiledExpression* TQelPasScript::ExpressionFor(int start, TTypeRec* dest_type,
                                                       Terminator extra) {
  // Past the stack budget the tokens fail at once; nothing is kept.
  if (!running_ || StackExhausted()) return nullptr;
  std::unique_ptr<CompiledExpression>* link = &expression_at_[static_cast<size_t>(start)];
  while (*link && ((*link)->dest_type != dest_type || (*link)->extra != extra)) {
    link = &(*link)->next;
  }
  if (!*link) {
    if (expression_refused_[static_cast<size_t>(start)]) return nullptr;
    *link = CompileExpression(start, dest_type, extra);
    if (!*link) {
      expression_refused_[static_cast<size_t>(start)] = true;
      return nullptr;
    }
  }
  return link->get();
}

}  // namespace script

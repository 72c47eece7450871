// Compiling an expression (compiled_expression.h) and running its compiled
// form. Both follow EvaluateTokens and ReadOperand step for step; the reader's
// position is set only where an error or a call reads it.
#include "script/compiled_expression.h"

#include "script/body_compiler.h"
#include "script/engine.h"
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

// The integer step of each binary operator ("/" has none).
constexpr std::pair<Tok, IntStep::Op> kStepOf[] = {
    {Tok::kPlus, IntStep::kAdd}, {Tok::kMinus, IntStep::kSub}, {Tok::kStar, IntStep::kMul},
    {Tok::kwDiv, IntStep::kDiv}, {Tok::kwMod, IntStep::kMod},  {Tok::kwAnd, IntStep::kAnd},
    {Tok::kwOr, IntStep::kOr},   {Tok::kwXor, IntStep::kXor},  {Tok::kwShl, IntStep::kShl},
    {Tok::kwShr, IntStep::kShr}, {Tok::kEq, IntStep::kEq},     {Tok::kNe, IntStep::kNe},
    {Tok::kLt, IntStep::kLt},    {Tok::kGt, IntStep::kGt},     {Tok::kLe, IntStep::kLe},
    {Tok::kGe, IntStep::kGe}};

}  // namespace

IntStep IntegerStep(Tok op, uint16_t left_code, bool boolean) {
  IntStep is;
  is.tok = op;
  is.code = left_code;
  is.op = IntStep::kBoolean;
  if (boolean) return is;
  for (const auto& [tok, step] : kStepOf) {
    if (tok == op) is.op = step;
  }
  if (left_code == svtLongint && is.op <= IntStep::kMul) {
    is.op = static_cast<IntStep::Op>(is.op - IntStep::kAdd + IntStep::kAddW);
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
          SetFloatValue(op.literal, RoundToFloatType(c, static_cast<long double>(tk.int_value)));
        else
          op.literal.Int = TruncateToWidth(c, tk.int_value);
        break;
      }
      case Tok::kReal:
        op.literal.TypeRef = IsFloatCode(dest_code) ? literal_dest : result_types_.extended;
        SetFloatValue(op.literal, RoundToFloatType(op.literal.TypeRef->BaseType, tk.real_value));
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
        if ((p.Kind != 1 && p.LibraryId < 0) || !p.IsFunction || !p.ResultType ||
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
  // Types that do not combine fail as the full values fail.
  if (!TypeScalar(x)) x.scalar = x.integer = false;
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

// Works out the types of a scalar expression on stand-in values (ones, so no
// division faults): whether an operator accepts its operands depends on their
// types only.
bool TQelPasScript::TypeScalar(CompiledExpression& x) {
  const std::vector<Token>& t = toks_.tokens;
  TQelVariant shapes[kMaxScalarOperands];
  bool integer = true;
  for (size_t k = 0; k < x.operands.size(); ++k) {
    CompiledOperand& op = x.operands[k];
    TQelVariant& s = shapes[k];
    switch (op.kind) {
      case CompiledOperand::kLiteral:
        s.TypeRef = op.literal.TypeRef;
        break;
      case CompiledOperand::kParen:
        if (!op.inner->result_type) return false;
        s.TypeRef = const_cast<TTypeRec*>(op.inner->result_type);
        integer = integer && op.inner->integer;
        break;
      default:
        s.TypeRef = const_cast<TTypeRec*>(op.scalar_type);
    }
    if (IsFloatCode(s.Code()))
      SetFloatValue(s, 1);
    else
      s.Int = 1;
    for (int p = op.prefix_begin; p < op.prefix_end; ++p) {
      if (scalar_ops::ApplyPrefixTo(t[p].kind, s)) return false;
    }
    if (!IsIntegerCode(s.Code()) && s.Code() != svtBoolean) integer = false;
  }
  for (const CompiledOperator& o : x.operators) {
    TQelVariant& l = shapes[o.dst];
    const TQelVariant& r = shapes[o.src];
    const bool both_int = IsIntegerCode(l.Code()) && IsIntegerCode(r.Code());
    const bool both_bool = l.Code() == svtBoolean && r.Code() == svtBoolean;
    if (!(both_int && o.op != Tok::kSlash) && !both_bool) integer = false;
    x.operator_codes.emplace_back(l.Code(), r.Code());
    if (scalar_ops::ApplyScalar(o.op, l, r, result_types_)) return false;
  }
  TQelVariant& result = shapes[x.result];
  x.result_type = result.TypeRef;
  if (x.makes_extended && !x.dest_type) {
    if (!IsNumericCode(result.Code())) {
      x.result_type = nullptr;
      return false;
    }
    x.result_type = result_types_.extended;
    result.TypeRef = result_types_.extended;
    integer = false;
  }
  x.integer = integer;
  TQelVariant probe;
  probe.TypeRef = x.dest_type;
  x.assignable = !x.dest_type || AssignValue(probe, result, nullptr) == 0;
  uint32_t next = static_cast<uint32_t>(x.operands.size());
  if (!Flatten(x, 0, &next, &x.program, &x.program_result)) {
    x.program.clear();  // too many registers: the full values take it
    x.integer = false;
    return false;
  }
  // The direct forms take plain loads and steps as they are.
  const bool direct = integer && x.operands.size() <= 3 &&
                      x.program.size() == x.operands.size() + x.operators.size();
  const uint16_t dc = x.dest_type ? x.dest_type->BaseType : uint16_t(svtNone);
  x.store = !x.dest_type        ? CompiledExpression::kTakeType
            : !x.assignable     ? CompiledExpression::kRefuse
            : IsIntegerCode(dc) ? CompiledExpression::kInteger
            : dc == svtBoolean  ? CompiledExpression::kBoolean
            : dc == svtDouble && KindOf(result.Code()) == RegKind::kDouble
                ? CompiledExpression::kDouble
                : CompiledExpression::kFloat;
  if (!direct) KeepLiterals(x, next);
  return true;
}

// Moves the literals that nothing overwrites into the kept registers.
void TQelPasScript::KeepLiterals(CompiledExpression& x, uint32_t registers) {
  x.registers = std::make_unique<Reg[]>(registers);
  x.register_count = registers;
  std::vector<Instr>& p = x.program;
  std::vector<bool> written(registers, false);
  for (const Instr& in : p) {
    if (in.op != Instr::kLiteral) written[in.dst] = true;
  }
  size_t n = 0;
  for (const Instr& in : p) {
    if (in.op == Instr::kLiteral && !written[in.dst]) {
      x.registers[in.dst] = in.value;
    } else {
      p[n++] = in;
    }
  }
  // With a call and no literal kept, a copy would hold nothing.
  if (x.has_call && n == p.size()) x.registers.reset();
  p.resize(n);
}

namespace {

Instr::Op DoubleOp(Tok t) {
  return t == Tok::kPlus    ? Instr::kAddD
         : t == Tok::kMinus ? Instr::kSubD
         : t == Tok::kStar  ? Instr::kMulD
                            : Instr::kDivD;
}

}  // namespace

// Lays out the scalar expression x with its operands in registers base on;
// false when it needs more registers than there are. Each operator is chosen
// for the register forms its operands have then.
bool TQelPasScript::Flatten(const CompiledExpression& x, uint32_t base, uint32_t* next,
                            std::vector<Instr>* out, uint32_t* result_reg) {
  const std::vector<Token>& t = toks_.tokens;
  if (*next > kMaxFlatRegisters || !x.result_type) return false;
  // Each operand's register, the code it holds and, for a literal, where it
  // is loaded. A parenthesised operand is its inner result's register.
  uint32_t reg_of[kMaxScalarOperands];
  uint16_t codes[kMaxScalarOperands];
  int literal_at[kMaxScalarOperands];
  for (size_t k = 0; k < x.operands.size(); ++k) {
    const CompiledOperand& op = x.operands[k];
    Instr in;
    in.dst = reg_of[k] = base + static_cast<uint32_t>(k);
    in.operand = &op;
    literal_at[k] = -1;
    switch (op.kind) {
      case CompiledOperand::kLiteral: {
        TQelVariant v;
        v.TypeRef = op.literal.TypeRef;
        CopyNumber(v, op.literal);
        for (int p = op.prefix_begin; p < op.prefix_end; ++p) {
          scalar_ops::ApplyPrefixTo(t[p].kind, v);
        }
        codes[k] = v.Code();
        in.code = codes[k];
        in.value = scalar_ops::ToReg(v);
        literal_at[k] = static_cast<int>(out->size());
        out->push_back(in);
        continue;  // its prefixes are applied
      }
      case CompiledOperand::kParen: {
        const uint32_t inner = *next;
        *next += static_cast<uint32_t>(op.inner->operands.size());
        if (*next > kMaxFlatRegisters || !Flatten(*op.inner, inner, next, out, &reg_of[k])) {
          return false;
        }
        codes[k] = op.inner->result_type->BaseType;
        for (int p = op.prefix_begin; p < op.prefix_end; ++p)
          Prefix(t[p].kind, reg_of[k], codes[k], out);
        continue;
      }
      case CompiledOperand::kCall:
        in.op = Instr::kOperand;
        codes[k] = op.scalar_type->BaseType;
        break;
      default:
        codes[k] = op.scalar_type->BaseType;
        if (!op.selectors.empty()) {
          in.op = Instr::kElemBase;
          out->push_back(in);
          for (const CompiledSelector& s : op.selectors) {
            Instr sel;
            sel.dst = in.dst;
            sel.operand = &op;
            sel.selector = &s;
            if (s.field) {
              sel.op = Instr::kElemField;
            } else {
              const uint32_t inner = *next;
              *next += static_cast<uint32_t>(s.index->operands.size());
              std::vector<Instr> index;
              if (*next > kMaxFlatRegisters || !Flatten(*s.index, inner, next, &index, &sel.src)) {
                return false;
              }
              if (index.size() == 1 && index[0].op == Instr::kLocal && !index[0].ref) {
                sel.op = Instr::kElemIndexAt;
                sel.index = index[0].index;
                sel.type = index[0].type;
              } else {
                out->insert(out->end(), index.begin(), index.end());
                sel.op = Instr::kElemIndex;
              }
            }
            out->push_back(sel);
          }
          if (op.selectors.size() == 1 && out->back().op == Instr::kElemIndexAt) {
            in.index = out->back().index;
            in.type = out->back().type;
            in.selector = &op.selectors[0];
            out->resize(out->size() - 2);
            in.op = Instr::kElemAt;
          } else if (out->back().op == Instr::kElemIndex || out->back().op == Instr::kElemIndexAt) {
            const bool at = out->back().op == Instr::kElemIndexAt;
            in = out->back();
            out->pop_back();
            in.op = at ? Instr::kElemIndexAtLoad : Instr::kElemIndexLoad;
          } else {
            in.op = Instr::kElemLoad;
          }
          break;
        }
        in.type = op.unchecked ? nullptr : op.scalar_type;
        const RegKind kind = KindOf(codes[k]);
        if (op.kind == CompiledOperand::kLocal) {
          in.op = kind == RegKind::kInt      ? Instr::kLocal
                  : kind == RegKind::kDouble ? Instr::kLocalDouble
                                             : Instr::kLocalExt;
          in.index = op.index;
          in.ref = frame_->Get(op.index)->Code() == svtReference;
        } else {
          in.op = kind == RegKind::kInt      ? Instr::kGlobal
                  : kind == RegKind::kDouble ? Instr::kGlobalDouble
                                             : Instr::kGlobalExt;
          in.global = op.global;
          in.ref = op.global->Code() == svtReference;
        }
    }
    in.code = codes[k];
    out->push_back(in);
    for (int p = op.prefix_begin; p < op.prefix_end; ++p) {
      if (t[p].kind == Tok::kPlus) continue;
      Instr pre;
      pre.op = t[p].kind == Tok::kwNot ? Instr::kNot
               : IsFloatCode(codes[k]) ? Instr::kNegateFloat
                                       : Instr::kNegate;
      pre.dst = in.dst;
      pre.code = codes[k];
      out->push_back(pre);
    }
  }
  // A register into the form kind: a literal is converted where it is loaded.
  auto convert = [&](uint32_t k, RegKind kind) {
    const RegKind from = KindOf(codes[k]);
    if (from == kind) return;
    if (literal_at[k] >= 0) {
      Reg& v = (*out)[static_cast<size_t>(literal_at[k])].value;
      if (from == RegKind::kInt && kind == RegKind::kDouble)
        v.d = static_cast<int32_t>(v.i);
      else if (from == RegKind::kInt)
        v.e = static_cast<int32_t>(v.i);
      else
        v.e = v.d;
      return;
    }
    Instr c;
    c.op = from == RegKind::kDouble   ? Instr::kDoubleToExt
           : kind == RegKind::kDouble ? Instr::kIntToDouble
                                      : Instr::kIntToExt;
    c.dst = reg_of[k];
    out->push_back(c);
  };
  for (size_t k = 0; k < x.operators.size(); ++k) {
    const CompiledOperator& o = x.operators[k];
    const uint16_t lc = x.operator_codes[k].first;
    const uint16_t rc = x.operator_codes[k].second;
    Instr in;
    in.tok = o.op;
    in.dst = reg_of[o.dst];
    in.src = reg_of[o.src];
    in.code = lc;
    const bool compare = OperatorLevel(o.op) == 3;
    const bool both_int = IsIntegerCode(lc) && IsIntegerCode(rc);
    const bool both_bool = lc == svtBoolean && rc == svtBoolean;
    uint16_t result = lc;
    if ((both_int && o.op != Tok::kSlash) || both_bool) {
      if (in.dst > 255 || in.src > 255) return false;
      in.step = IntegerStep(o.op, lc, both_bool);
      in.op = Instr::StepOp(in.step.op);
      in.step.dst = static_cast<uint8_t>(in.dst);
      in.step.src = static_cast<uint8_t>(in.src);
      if (compare) result = svtBoolean;
    } else if (compare) {
      // Integers and doubles compare exactly as doubles.
      const bool ext = KindOf(lc) == RegKind::kExt || KindOf(rc) == RegKind::kExt;
      const RegKind kind = ext ? RegKind::kExt : RegKind::kDouble;
      convert(o.dst, kind);
      convert(o.src, kind);
      in.op = ext ? Instr::kCompareE : Instr::kCompareD;
      result = svtBoolean;
    } else if (IsIntegerCode(lc)) {
      // With a float right operand, and "/": an EXTENDED.
      convert(o.dst, RegKind::kExt);
      convert(o.src, RegKind::kExt);
      in.op = Instr::kArithE;
      in.code = result = svtExtended;
    } else if (KindOf(lc) == RegKind::kExt) {
      convert(o.src, RegKind::kExt);
      in.op = Instr::kArithE;
    } else if (lc == svtDouble ? KindOf(rc) != RegKind::kExt : rc == svtSingle) {
      // The right value is a double, so computing in double rounds once
      // (for two Singles as well).
      convert(o.src, RegKind::kDouble);
      in.op = DoubleOp(o.op);
      in.single = lc == svtSingle;
    } else if (lc == svtDouble && literal_at[o.src] >= 0 &&
               scalar_ops::IsDouble((*out)[static_cast<size_t>(literal_at[o.src])].value.e)) {
      Reg& v = (*out)[static_cast<size_t>(literal_at[o.src])].value;
      v.d = static_cast<double>(v.e);
      in.op = DoubleOp(o.op);
    } else {
      convert(o.src, RegKind::kExt);
      in.op = Instr::kArithDE;
    }
    codes[o.dst] = result;
    literal_at[o.dst] = -1;
    out->push_back(in);
  }
  if (x.makes_extended && !x.dest_type) {
    convert(x.result, RegKind::kExt);
    codes[x.result] = svtExtended;
  }
  *result_reg = reg_of[x.result];
  return true;
}

// A prefix operator on the register reg of code: "+" does nothing.
void TQelPasScript::Prefix(Tok op, uint32_t reg, uint16_t code, std::vector<Instr>* out) {
  if (op == Tok::kPlus) return;
  Instr pre;
  pre.op = op == Tok::kwNot    ? Instr::kNot
           : IsFloatCode(code) ? Instr::kNegateFloat
                               : Instr::kNegate;
  pre.dst = reg;
  pre.code = code;
  out->push_back(pre);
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

// A plain variable of a program, through its reference: 0, code 14 for a
// reference to nothing, or -1 when it holds another type than compiled for.
[[gnu::always_inline]] inline int TQelPasScript::CheckedVariable(const Instr& in,
                                                                 const TQelVariant** v) {
  if (in.ref && !(*v = ResolveReference(const_cast<TQelVariant*>(*v)))) {
    return FailAtToken(seTypeMismatch, in.operand->token);
  }
  return in.type && (*v)->TypeRef != in.type ? -1 : 0;
}

// 0, an error code, or -1 when a variable holds another type than compiled for.
int TQelPasScript::RunIntegerExpression(const CompiledExpression& x, int64_t* result) {
  if (StackExhausted()) return FailAtToken(seRecursionTooDeep, x.start);
  return RunIntegerProgram(x, result);
}

int TQelPasScript::RunIntegerProgram(const CompiledExpression& x, int64_t* result) {
  Reg r{};
  const int e = RunProgram(x, &r);
  *result = r.i;
  return e;
}

namespace {

// Steps from an array to its element k: 0, 1 past the bounds, or -1 when the
// element holds another type than compiled for (the general path takes over).
[[gnu::always_inline]] inline int StepToElement(const TQelVariant*& p, int32_t k,
                                                const TTypeRec* type) {
  const TItemList& items = p->Items;
  if (k < 0 || k >= static_cast<int32_t>(items.size())) return 1;
  p = items[static_cast<size_t>(k)].get();
  return p->TypeRef == type ? 0 : -1;
}

// A value of the type compiled for into a register of its form.
[[gnu::always_inline]] inline void LoadValue(Reg& reg, uint16_t code, const TQelVariant& v) {
  if (KindOf(code) == RegKind::kInt)
    reg.i = v.Int;
  else
    reg = scalar_ops::ToReg(v);
}

}  // namespace

// Inline: the statements' expressions run here, and indexes.
[[gnu::always_inline]] inline int TQelPasScript::RunProgram(const CompiledExpression& x,
                                                            Reg* result) {
  using scalar_ops::ToReg;
  Reg stack[kMaxFlatRegisters];
  Reg* regs = x.registers.get();
  if (x.has_call || !regs) {
    if (regs) std::copy(regs, regs + x.register_count, stack);
    regs = stack;
  }
  for (const Instr& in : x.program) {
    Reg& reg = regs[in.dst];
    switch (in.op) {
      case Instr::kLiteral:
        reg = in.value;
        break;
      case Instr::kLocal:
      case Instr::kGlobal: {
        const TQelVariant* v = in.op == Instr::kLocal ? frame_->Slot(in.index) : in.global;
        if (int r = CheckedVariable(in, &v)) return r;
        reg.i = v->Int;
        break;
      }
      case Instr::kLocalDouble:
      case Instr::kGlobalDouble: {
        const TQelVariant* v = in.op == Instr::kLocalDouble ? frame_->Slot(in.index) : in.global;
        if (int r = CheckedVariable(in, &v)) return r;
        reg.d = v->Dbl;
        break;
      }
      case Instr::kLocalExt:
      case Instr::kGlobalExt: {
        const TQelVariant* v = in.op == Instr::kLocalExt ? frame_->Slot(in.index) : in.global;
        if (int r = CheckedVariable(in, &v)) return r;
        reg.e = v->Ext;
        break;
      }
      case Instr::kOperand:  // a call: elements and fields have instructions of their own
        if (int r = ScalarCall(*in.operand, &reg)) return r;
        break;
      case Instr::kElemBase: {
        const CompiledOperand& op = *in.operand;
        const TQelVariant* v = ResolveReference(
            op.kind == CompiledOperand::kLocal ? frame_->Slot(op.index) : op.global);
        if (!v || v->TypeRef != op.base_type) return -1;
        reg.p = v;
        break;
      }
      case Instr::kElemField: {
        const CompiledSelector& s = *in.selector;
        reg.p = reg.p->Items[static_cast<size_t>(s.seen_field)].get();
        if (reg.p->TypeRef != s.type) return -1;
        break;
      }
      case Instr::kElemIndex: {
        const CompiledSelector& s = *in.selector;
        const int32_t k = static_cast<int32_t>(regs[in.src].i);
        if (int r = StepToElement(reg.p, k, s.type))
          return r > 0 ? FailAtToken(seOutOfRange, s.after) : r;
        break;
      }
      case Instr::kElemIndexAt: {
        const CompiledSelector& s = *in.selector;
        const TQelVariant* n = frame_->Slot(in.index);
        if (in.type && n->TypeRef != in.type) return -1;
        const int32_t k = static_cast<int32_t>(n->Int);
        if (int r = StepToElement(reg.p, k, s.type))
          return r > 0 ? FailAtToken(seOutOfRange, s.after) : r;
        break;
      }
      case Instr::kElemIndexLoad:
      case Instr::kElemIndexAtLoad: {
        const CompiledSelector& s = *in.selector;
        const TQelVariant* n = nullptr;
        if (in.op == Instr::kElemIndexAtLoad) {
          n = frame_->Slot(in.index);
          if (in.type && n->TypeRef != in.type) return -1;
        }
        const int32_t k = static_cast<int32_t>(n ? n->Int : regs[in.src].i);
        const TQelVariant* v = reg.p;
        if (int r = StepToElement(v, k, s.type))
          return r > 0 ? FailAtToken(seOutOfRange, s.after) : r;
        LoadValue(reg, in.code, *v);
        break;
      }
      case Instr::kElemAt: {
        const CompiledOperand& op = *in.operand;
        const TQelVariant* v = ResolveReference(
            op.kind == CompiledOperand::kLocal ? frame_->Slot(op.index) : op.global);
        if (!v || v->TypeRef != op.base_type) return -1;
        const TQelVariant* n = frame_->Slot(in.index);
        if (in.type && n->TypeRef != in.type) return -1;
        const int32_t k = static_cast<int32_t>(n->Int);
        if (int r = StepToElement(v, k, in.selector->type)) {
          return r > 0 ? FailAtToken(seOutOfRange, in.selector->after) : r;
        }
        LoadValue(reg, in.code, *v);
        break;
      }
      case Instr::kElemLoad:
        // Of the type compiled for, which the selectors checked.
        LoadValue(reg, in.code, *reg.p);
        break;
      case Instr::kNegate:
        reg.i = TruncateToWidth(in.code, -reg.i);
        break;
      case Instr::kNot:
        reg.i = in.code == svtBoolean ? !reg.i : TruncateToWidth(in.code, ~reg.i);
        break;
      case Instr::kNegateFloat:
        if (KindOf(in.code) == RegKind::kDouble)
          reg.d = -reg.d;
        else
          reg.e = -reg.e;
        break;
      case Instr::kMove:
        reg = regs[in.src];
        break;
#define KOVO_STEP(o)                                               \
  case Instr::o:                                                   \
    reg.i = Step<IntStep::o>(in.step.code, reg.i, regs[in.src].i); \
    break;
        // clang-format off
        KOVO_STEP(kAddW) KOVO_STEP(kSubW) KOVO_STEP(kMulW) KOVO_STEP(kAdd) KOVO_STEP(kSub)
        KOVO_STEP(kMul) KOVO_STEP(kDiv) KOVO_STEP(kMod) KOVO_STEP(kAnd) KOVO_STEP(kOr)
        KOVO_STEP(kXor) KOVO_STEP(kShl) KOVO_STEP(kShr) KOVO_STEP(kEq) KOVO_STEP(kNe)
        KOVO_STEP(kLt) KOVO_STEP(kGt) KOVO_STEP(kLe) KOVO_STEP(kGe)
#undef KOVO_STEP
      case Instr::kBoolean:
        reg.i = scalar_ops::BooleanValue(in.step.tok, reg.i, regs[in.src].i);
        // clang-format on
        break;
      case Instr::kIntToDouble:
        reg.d = static_cast<int32_t>(reg.i);
        break;
      case Instr::kIntToExt:
        reg.e = static_cast<int32_t>(reg.i);
        break;
      case Instr::kDoubleToExt:
        reg.e = reg.d;
        break;
      case Instr::kAddD:
        reg.d = scalar_ops::CutDouble(in.single, reg.d + regs[in.src].d);
        break;
      case Instr::kSubD:
        reg.d = scalar_ops::CutDouble(in.single, reg.d - regs[in.src].d);
        break;
      case Instr::kMulD:
        reg.d = scalar_ops::CutDouble(in.single, reg.d * regs[in.src].d);
        break;
      case Instr::kDivD:
        reg.d = scalar_ops::CutDouble(in.single, scalar_ops::Quotient(reg.d, regs[in.src].d));
        break;
      case Instr::kArithDE:
        reg.d = scalar_ops::DoubleResult(in.tok, in.code, reg.d, regs[in.src].e);
        break;
      case Instr::kArithE:
        reg.e = RoundToFloatType(in.code, scalar_ops::FloatArith(in.tok, reg.e, regs[in.src].e));
        break;
      case Instr::kCompareD:
        reg.i = scalar_ops::Compare<double>(in.tok, reg.d, regs[in.src].d);
        break;
      case Instr::kCompareE:
        reg.i = scalar_ops::Compare<long double>(in.tok, reg.e, regs[in.src].e);
        break;
    }
  }
  *result = regs[x.program_result];
  return 0;
}

// An untyped destination takes the type of a scalar value.
void TakeScalarType(TQelVariant& dest, const TTypeRec* type) {
  dest.TypeRef = const_cast<TTypeRec*>(type);
  dest.StrValue.clear();
  if (!dest.Items.empty()) dest.Items.clear();
}

// dest := the value of a scalar expression, under the assignment rules
// worked out when it was compiled.
[[gnu::always_inline]] inline int TQelPasScript::StoreScalar(const CompiledExpression& x,
                                                             const Reg& r, TQelVariant& dest) {
  const uint16_t rc = x.result_type->BaseType;
  switch (x.store) {
    case CompiledExpression::kTakeType:
      TakeScalarType(dest, x.result_type);
      scalar_ops::FromReg(dest, rc, r);
      return 0;
    case CompiledExpression::kInteger:
      dest.Int = TruncateToWidth(x.dest_type->BaseType, r.i);
      return 0;
    case CompiledExpression::kBoolean:
      dest.Int = r.i;
      return 0;
    case CompiledExpression::kDouble:
      dest.Dbl = r.d;
      return 0;
    case CompiledExpression::kFloat: {
      const RegKind kind = KindOf(rc);
      const long double v = kind == RegKind::kInt      ? static_cast<int32_t>(r.i)
                            : kind == RegKind::kDouble ? r.d
                                                       : r.e;
      SetFloatValue(dest, RoundToFloatType(x.dest_type->BaseType, v));
      return 0;
    }
    case CompiledExpression::kRefuse:
      break;
  }
  return Fail(seTypeMismatch);
}

int TQelPasScript::RunExpression(const CompiledExpression& x, TQelVariant& dest) {
  if (x.scalar) {
    if (StackExhausted()) return FailAtToken(seRecursionTooDeep, x.start);
    Reg r;
    const int e = RunProgram(x, &r);
    if (e > 0) return e;
    if (e == 0) {
      pos_ = x.end;
      return StoreScalar(x, r, dest);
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
        CopyNumber(reg, op.literal);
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

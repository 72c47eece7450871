// Compiling an expression (compiled_expression.h) and running its compiled
// form. Both follow EvaluateTokens and ReadOperand step for step; the reader's
// position is set only where an error or a call reads it.
#include "script/compiled_expression.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "script/body_compiler.h"
#include "script/engine.h"
#include "script/scalar_ops.h"

namespace script {

namespace {

// Operands of a scalar expression, read on the C++ stack.
constexpr size_t kMaxScalarOperands = 16;
// Registers of a flat integer form, on the C++ stack.
constexpr uint32_t kMaxFlatRegisters = 64;

bool IsScalarCode(uint16_t c) { return IsNumericCode(c) || c == svtBoolean; }

// The integer step of each binary operator ("/" has none).
constexpr std::pair<Tok, IntStep::Op> kStepOf[] = {
    {Tok::kPlus, IntStep::kAdd}, {Tok::kMinus, IntStep::kSub}, {Tok::kStar, IntStep::kMul},
    {Tok::kwDiv, IntStep::kDiv}, {Tok::kwMod, IntStep::kMod},  {Tok::kwAnd, IntStep::kAnd},
    {Tok::kwOr, IntStep::kOr},   {Tok::kwXor, IntStep::kXor},  {Tok::kwShl, IntStep::kShl},
    {Tok::kwShr, IntStep::kShr}, {Tok::kEq, IntStep::kEq},     {Tok::kNe, IntStep::kNe},
    {Tok::kLt, IntStep::kLt},    {Tok::kGt, IntStep::kGt},     {Tok::kLe, IntStep::kLe},
    {Tok::kGe, IntStep::kGe}};

}  // namespace

// Makes x's program runnable (a scalar one as laid out, result_reg holding
// its value, registers of them in use; any other one on full values).
void FinishProgram(CompiledExpression& x, uint32_t result_reg, uint32_t registers);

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

// Reads the expression (BodyCompiler::Expression), then types its literals.
std::unique_ptr<CompiledExpression> TQelPasScript::CompileExpression(int start, TTypeRec* dest_type,
                                                                     Terminator extra) {
  const std::vector<Token>& t = toks_.tokens;
  auto x = std::make_unique<CompiledExpression>();
  x->dest_type = dest_type;
  x->extra = extra;
  x->start = start;
  BodyCompiler(*this, *running_).Expression(start, extra, x.get());
  if (x->end < 0) return nullptr;
  // Literals take the destination's type, which the first "/" makes EXTENDED
  // when the destination is untyped.
  TTypeRec* literal_dest = dest_type;
  std::vector<Tok> ops;
  for (CompiledOperand& op : x->operands) {
    const Token& tk = t[op.token];
    const uint16_t dest_code = literal_dest ? literal_dest->BaseType : uint16_t(svtNone);
    if (op.kind == CompiledOperand::kLiteral) {
      switch (tk.kind) {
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
        default: {
          op.literal.TypeRef = result_types_.string;
          bool after_string = false;
          for (int k = op.token; k < op.end; ++k) {
            if (t[k].kind == Tok::kString) {
              // Two strings in a row: the doubled quote between them is one quote.
              if (after_string) op.literal.StrValue.push_back('\'');
              op.literal.StrValue += toks_.strings[t[k].text_index];
              after_string = true;
            } else {
              op.literal.StrValue.push_back(static_cast<char>(t[k].int_value));
              after_string = false;
            }
          }
        }
      }
    }
    if (&op == &x->operands.back()) break;
    const Tok k = t[op.end].kind;
    if (k == Tok::kSlash && !literal_dest) {
      literal_dest = result_types_.extended;
      op.makes_extended = true;
    }
    ops.push_back(k);
  }
  // Reading stops at an operand that always fails, or at a token that is no
  // operator or terminator.
  const CompiledOperand& last = x->operands.back();
  if (last.kind == CompiledOperand::kFail || last.close_missing || x->tail_code) return x;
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
  uint32_t result_reg = 0;
  if (!Flatten(x, 0, &next, &x.program, &result_reg)) {
    x.program.clear();  // too many registers: the full values take it
    x.integer = false;
    return false;
  }
  FinishProgram(x, result_reg, next);
  return true;
}

namespace {

// The float operation tok in the form first (kAddD, kAddDE or kAddE).
Instr::Op FloatOp(Instr::Op first, Tok t) {
  const int k = t == Tok::kPlus ? 0 : t == Tok::kMinus ? 1 : t == Tok::kStar ? 2 : 3;
  return static_cast<Instr::Op>(first + k);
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
  // An inner expression (parenthesised, or an index) in registers of its own.
  auto inner = [&](const CompiledExpression& in, uint32_t* reg) {
    const uint32_t first = *next;
    *next += static_cast<uint32_t>(in.operands.size());
    return *next <= kMaxFlatRegisters && Flatten(in, first, next, out, reg);
  };
  for (size_t k = 0; k < x.operands.size(); ++k) {
    const CompiledOperand& op = x.operands[k];
    Instr in;
    in.d = in.a = reg_of[k] = base + static_cast<uint32_t>(k);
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
      case CompiledOperand::kParen:
        if (!inner(*op.inner, &reg_of[k])) return false;
        codes[k] = op.inner->result_type->BaseType;
        break;
      case CompiledOperand::kCall:
        in.op = Instr::kCall;
        codes[k] = op.scalar_type->BaseType;
        in.code = codes[k];
        out->push_back(in);
        break;
      default:
        codes[k] = op.scalar_type->BaseType;
        in.code = codes[k];
        in.ref = (op.kind == CompiledOperand::kLocal ? frame_->Get(op.index) : op.global)->Code() ==
                 svtReference;
        if (!op.selectors.empty()) {
          in.op = Instr::kElemBase;
          out->push_back(in);
          for (const CompiledSelector& s : op.selectors) {
            Instr sel = in;
            sel.selector = &s;
            sel.op = s.field ? Instr::kElemField : Instr::kElemIndex;
            uint32_t index = 0;
            if (!s.field && !inner(*s.index, &index)) return false;
            sel.b = index;
            out->push_back(sel);
          }
          // The last index and the load in one.
          if (out->back().op == Instr::kElemIndex) {
            out->back().op = Instr::kElemIndexLoad;
          } else {
            in.op = Instr::kElemLoad;
            out->push_back(in);
          }
          break;
        }
        if (in.ref) {
          in.op = Instr::kLoadRef;
          in.type = op.unchecked ? nullptr : op.scalar_type;
        } else {
          // A declared variable keeps its type: no guard.
          in.op = Instr::kMove;
          in.ap = op.kind == CompiledOperand::kLocal ? Place::kFrame : Place::kAddress;
          in.a = op.kind == CompiledOperand::kLocal ? op.index
                                                    : reinterpret_cast<intptr_t>(&op.global->Int);
        }
        out->push_back(in);
    }
    for (int p = op.prefix_begin; p < op.prefix_end; ++p) {
      Prefix(t[p].kind, reg_of[k], codes[k], out);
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
    c.d = c.a = reg_of[k];
    out->push_back(c);
  };
  for (size_t k = 0; k < x.operators.size(); ++k) {
    const CompiledOperator& o = x.operators[k];
    const uint16_t lc = x.operator_codes[k].first;
    const uint16_t rc = x.operator_codes[k].second;
    Instr in;
    in.tok = o.op;
    in.d = in.a = reg_of[o.dst];
    in.b = reg_of[o.src];
    in.code = lc;
    const bool compare = OperatorLevel(o.op) == 3;
    const bool both_int = IsIntegerCode(lc) && IsIntegerCode(rc);
    const bool both_bool = lc == svtBoolean && rc == svtBoolean;
    uint16_t result = lc;
    if ((both_int && o.op != Tok::kSlash) || both_bool) {
      in.op = Instr::StepOp(IntegerStep(o.op, lc, both_bool).op);
      if (both_bool && !compare) {
        in.op = o.op == Tok::kwAnd ? Instr::kAndB : o.op == Tok::kwOr ? Instr::kOrB : Instr::kXorB;
      }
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
      in.op = FloatOp(Instr::kAddE, o.op);
      in.code = result = svtExtended;
    } else if (KindOf(lc) == RegKind::kExt) {
      convert(o.src, RegKind::kExt);
      in.op = FloatOp(Instr::kAddE, o.op);
    } else if (lc == svtDouble ? KindOf(rc) != RegKind::kExt : rc == svtSingle) {
      // The right value is a double, so computing in double rounds once
      // (for two Singles as well).
      convert(o.src, RegKind::kDouble);
      in.op = FloatOp(Instr::kAddD, o.op);
      in.single = lc == svtSingle;
    } else if (lc == svtDouble && literal_at[o.src] >= 0 &&
               scalar_ops::IsDouble((*out)[static_cast<size_t>(literal_at[o.src])].value.e)) {
      Reg& v = (*out)[static_cast<size_t>(literal_at[o.src])].value;
      v.d = static_cast<double>(v.e);
      in.op = FloatOp(Instr::kAddD, o.op);
    } else {
      convert(o.src, RegKind::kExt);
      in.op = FloatOp(Instr::kAddDE, o.op);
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
  pre.d = pre.a = reg;
  pre.code = code;
  out->push_back(pre);
}

// selectors -> { '[' expression { ',' expression } ']' | '.' fieldname }
int TQelPasScript::RunSelectors(const std::vector<CompiledSelector>& selectors,
                                TQelVariant** value) {
  ElementHold hold(this, false);
  for (const CompiledSelector& s : selectors) {
    if (s.field) {
      if ((*value)->Code() != svtRecord) return FailAtToken(seTypeMismatch, s.token);
      // Elements keep their own type, so the record type can change.
      if ((*value)->TypeRef != s.seen_type) {
        s.seen_type = (*value)->TypeRef;
        s.seen_field = (*value)->TypeRef->Record->FindField(*s.name);
      }
      if (s.seen_field < 0) {
        return FailAtToken(s.name->empty() ? seIdentifierExpected : seUnknownIdentifier,
                           s.name_token);
      }
      *value = (*value)->Items.Field(static_cast<size_t>(s.seen_field));
      continue;
    }
    if (!s.continuation && (*value)->Code() != svtArray) {
      return FailAtToken(seTypeMismatch, s.token);
    }
    if (!s.index) s.index = ExpressionFor(s.index_start, longint_type_, Terminator::kBracket);
    const CompiledExpression* x = s.index;
    // A call-free integer program reads no tokens and drops nothing.
    Reg n{};
    int r = -1;
    if (x && x->integer && x->assignable && !x->has_call) {
      index_.TypeRef = longint_type_;
      r = RunExpression(*x, index_);
      n.i = index_.Int;
    }
    if (r > 0) return r;
    if (r < 0) {
      hold.Engage();
      // As an index is evaluated into a new Longint.
      pos_ = s.index_start;
      index_.TypeRef = longint_type_;
      index_.Int = 0;
      if ((r = x ? RunExpression(*x, index_) : Evaluate(index_, Terminator::kBracket))) return r;
      n.i = index_.Int;
    }
    const int32_t i = static_cast<int32_t>(n.i);
    TItemList& items = (*value)->Items;
    if (i < 0 || i >= static_cast<int32_t>(items.size())) return FailAtToken(seOutOfRange, s.after);
    *value = items[static_cast<size_t>(i)];
    if (s.comma && ((*value)->Code() != svtArray ||
                    toks_.tokens[static_cast<size_t>(s.after)].kind != Tok::kComma)) {
      return FailAtToken(seCloseBlockExpected, s.after);
    }
  }
  return 0;
}

namespace {

using I = Instr;

// Which places an instruction reads (a, b) and whether its d is a number
// (which may be the destination's) rather than a value selected so far.
constexpr bool ReadsA(I::Op o) {
  return o == I::kMove || (o >= I::kElemIndexLoad && o <= I::kElemLoad) ||
         (o >= I::kNegate && o <= I::kStoreTake);
}
constexpr bool ReadsB(I::Op o) {
  return (o >= I::kElemIndex && o <= I::kElemIndexLoad) || o == I::kElemAt ||
         (o >= I::kAddW && o <= I::kXorB) || (o >= I::kAddD && o <= I::kCompareE);
}
constexpr bool WritesNumber(I::Op o) {
  return (o >= I::kMove && o <= I::kCall) || (o >= I::kElemIndexLoad && o <= I::kCompareE);
}
constexpr bool WritesReg(I::Op o) { return o >= I::kLiteral && o <= I::kCompareE; }

// Steps from an array to its element k: 0, 1 past the bounds, or -1 when the
// element holds another type than compiled for (the general path takes over).
[[gnu::always_inline]] inline int StepToElement(const TQelVariant*& p, int32_t k,
                                                const TTypeRec* type) {
  const TItemList& items = p->Items;
  if (k < 0 || k >= static_cast<int32_t>(items.size())) return 1;
  p = items[static_cast<size_t>(k)];
  return p->TypeRef == type ? 0 : -1;
}

}  // namespace

// An untyped destination takes the type of a scalar value.
void TakeScalarType(TQelVariant& dest, const TTypeRec* type) {
  dest.TypeRef = const_cast<TTypeRec*>(type);
  dest.StrValue.clear();
  if (!dest.Items.empty()) dest.Items.clear();
}

// The runners of the instructions: one function per operation and places,
// each passing on to the next instruction's, so that a program runs without
// a dispatch loop and a program of one instruction costs one call.
struct ProgramRun {
#define KOVO_ARGS \
  TQelPasScript &e, const Instr *in, Reg *regs, TQelVariant *frame, TQelVariant *dest
  template <Place P>
  [[gnu::always_inline]] static char* At(intptr_t off, Reg* regs, TQelVariant* frame,
                                         TQelVariant* dest) {
    if constexpr (P == Place::kReg) return reinterpret_cast<char*>(regs) + off;
    if constexpr (P == Place::kFrame) return reinterpret_cast<char*>(frame) + off;
    if constexpr (P == Place::kAddress) return reinterpret_cast<char*>(off);
    return reinterpret_cast<char*>(&dest->Int);
  }
#define KOVO_AT(P, x) At<P>(in->x, regs, frame, dest)
#define KOVO_NUM(T, P, x) (*reinterpret_cast<T*>(KOVO_AT(P, x)))

  // The variable of an element's operand; null, or another type than
  // compiled for, sends the expression to the full values, which also
  // follow references to references.
  [[gnu::always_inline]] static const TQelVariant* Variable(const Instr* in, TQelVariant* frame) {
    const CompiledOperand& op = *in->operand;
    const TQelVariant* v = op.kind == CompiledOperand::kLocal ? frame + op.index : op.global;
    if (in->ref) v = v->Ref;
    return v && v->TypeRef == op.base_type ? v : nullptr;
  }
  // A value of the type compiled for into a number of its register form.
  [[gnu::always_inline]] static void Load(char* to, uint16_t code, const TQelVariant& v) {
    if (KindOf(code) == RegKind::kInt) {
      *reinterpret_cast<int64_t*>(to) = v.Int;
    } else {
      const Reg r = scalar_ops::ToReg(v);
      std::memcpy(to, &r, sizeof r);
    }
  }
  [[gnu::noinline]] static int Unstep(TQelPasScript& e, const Instr* in, TQelVariant* dest, int r) {
    return r > 0 ? e.FailAtToken(seOutOfRange, in->selector->after)
                 : e.RunValues(*in->owner, *dest);
  }

  // kLoadRef of a reference to nothing or to another reference.
  template <Place D>
  [[gnu::noinline]] static int LoadRef(KOVO_ARGS) {
    const CompiledOperand& op = *in->operand;
    const TQelVariant* v =
        ResolveReference(op.kind == CompiledOperand::kLocal ? frame + op.index : op.global);
    if (!v) return e.FailAtToken(seTypeMismatch, op.token);
    if (in->type && v->TypeRef != in->type) return e.RunValues(*in->owner, *dest);
    Load(KOVO_AT(D, d), in->code, *v);
    return in[1].run(e, in + 1, regs, frame, dest);
  }

  template <Instr::Op kOp, Place D, Place A, Place B>
  static int Exec(KOVO_ARGS) {
    using scalar_ops::Compare;
    if constexpr (kOp == I::kEnd) {
      return 0;
    } else if constexpr (kOp == I::kValues) {
      return e.RunValues(*in->owner, *dest);
    } else if constexpr (kOp == I::kRefuse) {
      e.pos_ = in->owner->end;
      return e.Fail(seTypeMismatch);
    } else if constexpr (kOp == I::kMove) {
      // In two halves: a 16-byte load just after an 8-byte store to the same
      // place cannot have the stored value forwarded and waits for the store.
      static_assert(sizeof(Reg) == 16);
      int64_t lo, hi;  // d may be a itself ("x := x")
      std::memcpy(&lo, KOVO_AT(A, a), 8);
      std::memcpy(&hi, KOVO_AT(A, a) + 8, 8);
      asm("" : "+r"(lo));  // keeps the compiler from joining the halves again
      std::memcpy(KOVO_AT(D, d), &lo, 8);
      std::memcpy(KOVO_AT(D, d) + 8, &hi, 8);
    } else if constexpr (kOp == I::kLoadRef) {
      const CompiledOperand& op = *in->operand;
      const TQelVariant* v =
          (op.kind == CompiledOperand::kLocal ? frame + op.index : op.global)->Ref;
      if (!v || v->Code() == svtReference) return LoadRef<D>(e, in, regs, frame, dest);
      if (in->type && v->TypeRef != in->type) return e.RunValues(*in->owner, *dest);
      Load(KOVO_AT(D, d), in->code, *v);
    } else if constexpr (kOp == I::kCall) {
      if (e.StackExhausted()) return e.FailAtToken(seRecursionTooDeep, in->owner->start);
      const CompiledOperand& op = *in->operand;
      // The call writes its number into the register or destination itself,
      // once it returned: the last instruction leaves it to the call.
      const int err = e.ScalarCall(op, reinterpret_cast<Reg*>(KOVO_AT(D, d)));
      if (D == Place::kDest || err) return err;
    } else if constexpr (kOp == I::kElemBase) {
      const TQelVariant* v = Variable(in, frame);
      if (!v) return e.RunValues(*in->owner, *dest);
      KOVO_NUM(const TQelVariant*, D, d) = v;
    } else if constexpr (kOp == I::kElemField) {
      const CompiledSelector& s = *in->selector;
      const TQelVariant*& p = KOVO_NUM(const TQelVariant*, D, d);
      p = p->Items.Field(static_cast<size_t>(s.seen_field));
      if (p->TypeRef != s.type) return e.RunValues(*in->owner, *dest);
    } else if constexpr (kOp == I::kElemIndex) {
      const TQelVariant*& p = KOVO_NUM(const TQelVariant*, D, d);
      const int32_t k = static_cast<int32_t>(KOVO_NUM(int64_t, B, b));
      if (int r = StepToElement(p, k, in->selector->type)) return Unstep(e, in, dest, r);
    } else if constexpr (kOp >= I::kElemIndexLoad && kOp <= I::kElemAt) {
      const TQelVariant* p;
      if constexpr (kOp == I::kElemAt) {
        if (!(p = Variable(in, frame))) return e.RunValues(*in->owner, *dest);
      } else {
        p = KOVO_NUM(const TQelVariant*, A, a);
      }
      if constexpr (kOp != I::kElemLoad) {
        const int32_t k = static_cast<int32_t>(KOVO_NUM(int64_t, B, b));
        if (int r = StepToElement(p, k, in->selector->type)) return Unstep(e, in, dest, r);
      }
      // Of the type compiled for, which the selectors checked.
      Load(KOVO_AT(D, d), in->code, *p);
    } else if constexpr (kOp == I::kNegate) {
      KOVO_NUM(int64_t, D, d) = TruncateToWidth(in->code, -KOVO_NUM(int64_t, A, a));
    } else if constexpr (kOp == I::kNot) {
      const int64_t v = KOVO_NUM(int64_t, A, a);
      KOVO_NUM(int64_t, D, d) = in->code == svtBoolean ? !v : TruncateToWidth(in->code, ~v);
    } else if constexpr (kOp == I::kNegateFloat) {
      if (KindOf(in->code) == RegKind::kDouble)
        KOVO_NUM(double, D, d) = -KOVO_NUM(double, A, a);
      else
        KOVO_NUM(long double, D, d) = -KOVO_NUM(long double, A, a);
    } else if constexpr (kOp >= I::kAddW && kOp < I::kBoolean) {
      constexpr auto step = static_cast<IntStep::Op>(kOp - I::kAddW);
      KOVO_NUM(int64_t, D, d) =
          Step<step>(in->code, KOVO_NUM(int64_t, A, a), KOVO_NUM(int64_t, B, b));
    } else if constexpr (kOp == I::kBoolean) {
      KOVO_NUM(int64_t, D, d) =
          scalar_ops::BooleanValue(in->tok, KOVO_NUM(int64_t, A, a), KOVO_NUM(int64_t, B, b));
    } else if constexpr (kOp >= I::kAndB && kOp <= I::kXorB) {
      const bool l = KOVO_NUM(int64_t, A, a) != 0;
      const bool r = KOVO_NUM(int64_t, B, b) != 0;
      KOVO_NUM(int64_t, D, d) = kOp == I::kAndB ? l && r : kOp == I::kOrB ? l || r : l != r;
    } else if constexpr (kOp == I::kIntToDouble) {
      KOVO_NUM(double, D, d) = static_cast<int32_t>(KOVO_NUM(int64_t, A, a));
    } else if constexpr (kOp == I::kIntToExt) {
      KOVO_NUM(long double, D, d) = static_cast<int32_t>(KOVO_NUM(int64_t, A, a));
    } else if constexpr (kOp == I::kExtToDouble) {
      KOVO_NUM(double, D, d) = static_cast<double>(KOVO_NUM(long double, A, a));
    } else if constexpr (kOp == I::kDoubleToExt) {
      KOVO_NUM(long double, D, d) = KOVO_NUM(double, A, a);
    } else if constexpr (kOp >= I::kAddD && kOp <= I::kDivE) {
      constexpr int k = (kOp - I::kAddD) % 4;
      auto arith = [](auto l, auto r) {
        return k == 0 ? l + r : k == 1 ? l - r : k == 2 ? l * r : scalar_ops::Quotient(l, r);
      };
      if constexpr (kOp <= I::kDivD) {
        KOVO_NUM(double, D, d) = scalar_ops::CutDouble(
            in->single, arith(KOVO_NUM(double, A, a), KOVO_NUM(double, B, b)));
      } else if constexpr (kOp <= I::kDivDE) {
        // As scalar_ops::DoubleResult.
        const double l = KOVO_NUM(double, A, a);
        const long double r = KOVO_NUM(long double, B, b);
        KOVO_NUM(double, D, d) = in->code == svtDouble && scalar_ops::IsDouble(r)
                                     ? arith(l, static_cast<double>(r))
                                     : static_cast<double>(RoundToFloatType(
                                           in->code, arith(static_cast<long double>(l), r)));
      } else {
        const long double v = arith(KOVO_NUM(long double, A, a), KOVO_NUM(long double, B, b));
        KOVO_NUM(long double, D, d) = in->code == svtExtended ? v : RoundToFloatType(in->code, v);
      }
    } else if constexpr (kOp == I::kCompareD) {
      KOVO_NUM(int64_t, D, d) =
          Compare<double>(in->tok, KOVO_NUM(double, A, a), KOVO_NUM(double, B, b));
    } else if constexpr (kOp == I::kCompareE) {
      KOVO_NUM(int64_t, D, d) =
          Compare<long double>(in->tok, KOVO_NUM(long double, A, a), KOVO_NUM(long double, B, b));
    } else if constexpr (kOp == I::kStoreInt) {
      dest->Int = TruncateToWidth(in->code, KOVO_NUM(int64_t, A, a));
    } else if constexpr (kOp == I::kStoreFloat) {
      const RegKind kind = KindOf(in->code);
      const long double v = kind == RegKind::kInt ? static_cast<int32_t>(KOVO_NUM(int64_t, A, a))
                            : kind == RegKind::kDouble ? KOVO_NUM(double, A, a)
                                                       : KOVO_NUM(long double, A, a);
      SetFloatValue(*dest, RoundToFloatType(dest->Code(), v));
    } else if constexpr (kOp == I::kStoreTake) {
      Reg r;
      std::memcpy(&r, KOVO_AT(A, a), sizeof r);
      TakeScalarType(*dest, in->owner->result_type);
      scalar_ops::FromReg(*dest, in->code, r);
    }
    return in[1].run(e, in + 1, regs, frame, dest);
  }

  // Registers for the rest of the program.
  template <size_t N>
  static int Enter(TQelPasScript& e, const Instr* in, Reg*, TQelVariant* frame, TQelVariant* dest) {
    Reg r[N];
    return in[1].run(e, in + 1, r, frame, dest);
  }

  // The runner of each operation for each of its places: d (a register or
  // the destination) by a (three places) by b (three places).
  template <Instr::Op kOp, size_t... K>
  static constexpr std::array<InstrRunner, sizeof...(K)> Row(std::index_sequence<K...>) {
    constexpr bool d = WritesNumber(kOp);
    return {&Exec < kOp, d && K / 9 ? Place::kDest : Place::kReg,
            ReadsA(kOp) ? static_cast<Place>(K / 3 % 3) : Place::kReg,
            ReadsB(kOp) ? static_cast<Place>(K % 3) : Place::kReg > ...};
  }
  template <size_t... O>
  static constexpr auto Table(std::index_sequence<O...>) {
    return std::array<std::array<InstrRunner, 18>, sizeof...(O)>{
        Row<static_cast<Instr::Op>(O)>(std::make_index_sequence<18>())...};
  }
  static InstrRunner Pick(const Instr& in) {
    static constexpr auto kTable = Table(std::make_index_sequence<I::kRefuse + 1>());
    return kTable[in.op][(in.dp == Place::kDest ? 9 : 0) + 3 * static_cast<int>(in.ap) +
                         static_cast<int>(in.bp)];
  }
#undef KOVO_NUM
#undef KOVO_AT
#undef KOVO_ARGS
};

// Makes the program runnable: the constants in place, plain variables and
// constants read where they stand, the value stored, registers only where
// needed, offsets for places, the runners.
void FinishProgram(CompiledExpression& x, uint32_t result_reg, uint32_t registers) {
  std::vector<Instr>& p = x.program;
  if (x.scalar) {
    size_t n = 0;
    for (const Instr& in : p) n += in.op == I::kLiteral;
    x.constants = std::make_unique<Reg[]>(n);
    n = 0;
    for (Instr& in : p) {
      if (in.op != I::kLiteral) continue;
      x.constants[n] = in.value;
      in.op = I::kMove;
      in.ap = Place::kAddress;
      in.a = reinterpret_cast<intptr_t>(&x.constants[n++]);
    }
    // The store: none where the value needs no conversion, the last
    // instruction then writing it into the destination.
    Instr st;
    st.a = result_reg;
    const uint16_t dc = x.dest_type ? x.dest_type->BaseType : uint16_t(svtNone);
    const uint16_t rc = x.result_type->BaseType;
    st.code = rc;
    if (!x.dest_type) {
      st.op = I::kStoreTake;
    } else if (!x.assignable) {
      st.op = I::kRefuse;
    } else if (rc == dc || dc == svtBoolean ||
               (dc == svtDouble && KindOf(rc) == RegKind::kDouble)) {
      st.op = I::kMove;
      st.dp = Place::kDest;
    } else if (dc == svtDouble) {
      st.op = KindOf(rc) == RegKind::kInt ? I::kIntToDouble : I::kExtToDouble;
      st.dp = Place::kDest;
    } else {
      st.op = IsIntegerCode(dc) ? I::kStoreInt : I::kStoreFloat;
      if (st.op == I::kStoreInt) st.code = dc;
    }
    p.push_back(st);
    // A register loaded from a variable or constant and read by the next
    // instruction that reads it takes the variable's place instead, unless a
    // call comes between, which may change the variable.
    std::vector<int> loaded(registers, -1);
    std::vector<bool> dead(p.size());
    for (size_t i = 0; i < p.size(); ++i) {
      Instr& in = p[i];
      auto use = [&](Place& place, intptr_t& at) {
        if (place != Place::kReg) return;
        int& j = loaded[static_cast<size_t>(at)];
        if (j >= 0) {
          place = p[static_cast<size_t>(j)].ap;
          at = p[static_cast<size_t>(j)].a;
          dead[static_cast<size_t>(j)] = true;
        }
        j = -1;
      };
      if (ReadsA(in.op)) use(in.ap, in.a);
      if (ReadsB(in.op)) use(in.bp, in.b);
      if (in.op == I::kCall) std::fill(loaded.begin(), loaded.end(), -1);
      if (WritesReg(in.op) && in.dp == Place::kReg) {
        loaded[static_cast<size_t>(in.d)] =
            in.op == I::kMove && in.ap != Place::kReg ? static_cast<int>(i) : -1;
      }
    }
    size_t w = 0;
    for (size_t i = 0; i < p.size(); ++i) {
      if (dead[i]) continue;
      // a[i] with the index where it stands: the variable, index and load in one.
      if (w > 0 && p[i].op == I::kElemIndexLoad && p[w - 1].op == I::kElemBase &&
          p[w - 1].d == p[i].a) {
        p[i].op = I::kElemAt;
        p[i].ref = p[--w].ref;
      }
      p[w++] = p[i];
    }
    p.resize(w);
    if (w >= 2 && p[w - 1].op == I::kMove && p[w - 1].ap == Place::kReg &&
        WritesNumber(p[w - 2].op) && p[w - 2].dp == Place::kReg && p[w - 2].d == p[w - 1].a) {
      p[w - 2].dp = Place::kDest;
      p.pop_back();
    }
    bool regs = false;
    for (const Instr& in : p) {
      regs = regs || (WritesReg(in.op) && in.dp == Place::kReg) ||
             (ReadsA(in.op) && in.ap == Place::kReg) || (ReadsB(in.op) && in.bp == Place::kReg);
    }
    // Without a call the program cannot run again before it ends, so it
    // runs in registers of its own; with one, on the stack.
    if (regs && x.has_call) p.insert(p.begin(), Instr{.op = I::kEnter});
    if (regs && !x.has_call) x.registers = std::make_unique<Reg[]>(registers);
  } else {
    p.push_back(Instr{.op = I::kValues});
  }
  p.push_back(Instr{.op = I::kEnd});
  for (Instr& in : p) {
    auto place = [](Place pl, intptr_t& at) {
      if (pl == Place::kReg) at *= static_cast<intptr_t>(sizeof(Reg));
      if (pl == Place::kFrame) {
        at = at * static_cast<intptr_t>(sizeof(TQelVariant)) + offsetof(TQelVariant, Int);
      }
    };
    place(in.dp, in.d);
    place(in.ap, in.a);
    place(in.bp, in.b);
    in.owner = &x;
    in.run =
        in.op == I::kEnter
            ? (registers <= 16 ? &ProgramRun::Enter<16> : &ProgramRun::Enter<kMaxFlatRegisters>)
            : ProgramRun::Pick(in);
  }
}

int TQelPasScript::RunExpression(const CompiledExpression& x, TQelVariant& dest) {
  const int r = x.Run(*this, frame_ ? frame_->values : nullptr, dest);
  if (r == 0) pos_ = x.end;
  return r;
}

// The expression on full values: the operand list read, then the operators.
// One call of a script or library function of the destination's String or
// Char type, alone: its result moves into the destination.
static const CompiledOperand* CallAlone(const CompiledExpression& x) {
  const CompiledOperand* op = x.operands.size() == 1 && !x.tail_code ? &x.operands[0] : nullptr;
  const TTypeRec* d = x.dest_type;
  if (!op || op->kind != CompiledOperand::kCall || op->prefix_begin != op->prefix_end || !d ||
      (d->BaseType != svtString && d->BaseType != svtChar)) {
    return nullptr;
  }
  const TProcedure& p = *op->proc;
  return (p.Kind == 1 || p.LibraryId >= 0) && p.IsFunction && p.ResultType == d ? op : nullptr;
}

int TQelPasScript::RunValues(const CompiledExpression& x, TQelVariant& dest) {
  if (StackExhausted()) return FailAtToken(seRecursionTooDeep, x.start);
  if (x.VariableAlone()) return RunVariableExpression(x.operands[0], x.end, dest);
  if (const CompiledOperand* op = CallAlone(x)) {
    if (!op->site) op->site = CallSiteAt(op->token, *op->proc);
    if (op->site) {
      pos_ = op->token;
      return RunCall(*op->site, op->proc, &dest);
    }
  }
  TQelVariant* left = nullptr;  // the left operand, once CompareTexts read it
  if (x.operands.size() == 2 && dest.Code() == svtBoolean) {
    if (int r = CompareTexts(x, dest, &left); r >= 0) return r;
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
  if (left) {
    InitValue(regs[0], nullptr);
    CopyValue(regs[0], *left);
    first = 1;
  }
  for (size_t k = first; k < x.operands.size(); ++k) {
    const CompiledOperand& op = x.operands[k];
    TQelVariant& reg = regs[k];
    InitValue(reg, nullptr);
    switch (op.kind) {
      case CompiledOperand::kLiteral:
        reg.TypeRef = op.literal.TypeRef;
        CopyNumber(reg, op.literal);
        if (!op.literal.StrValue.empty()) reg.StrValue = op.literal.StrValue;
        break;
      case CompiledOperand::kLocal:
      case CompiledOperand::kGlobal: {
        TQelVariant* v = nullptr;
        if (int r = Locate(op, &v)) return r;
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
  TQelVariant* v = nullptr;
  if (int r = Locate(op, &v)) return r;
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
    if ((*link)->program.empty()) FinishProgram(**link, 0, 0);
  }
  return link->get();
}

// Texts, read where they stand.

// The variable of op, through its selectors. Inline: every operand that is
// no number reads its variable here.
[[gnu::always_inline]] inline int TQelPasScript::Locate(const CompiledOperand& op,
                                                        TQelVariant** v) {
  *v = ResolveReference(op.kind == CompiledOperand::kLocal ? frame_->Slot(op.index) : op.global);
  if (!*v) return FailAtToken(seTypeMismatch, op.token);
  if (op.selectors.empty()) return 0;
  // One index by a call-free integer program, the commonest selector, read
  // here: it drops nothing, so it needs none of the general path's holds.
  const CompiledSelector& s = op.selectors[0];
  const CompiledExpression* x = s.index;
  if (op.selectors.size() == 1 && !s.field && !s.comma && x && x->integer && x->assignable &&
      !x->has_call && (*v)->Code() == svtArray) {
    index_.TypeRef = longint_type_;
    if (int r = x->Run(*this, frame_ ? frame_->values : nullptr, index_)) return r;
    pos_ = x->end;
    const int32_t i = static_cast<int32_t>(index_.Int);
    const TItemList& items = (*v)->Items;
    if (i < 0 || i >= static_cast<int32_t>(items.size())) return FailAtToken(seOutOfRange, s.after);
    *v = items[static_cast<size_t>(i)];
    return 0;
  }
  return RunSelectors(op.selectors, v);
}

// Two plain operands (selectors allowed) compared into a Boolean dest, the
// left one a text: compared where they stand, as ApplyBinary compares them,
// without copying either. -1 for another shape, or when the left operand
// read is no text (then *left, so that it is not read again).
int TQelPasScript::CompareTexts(const CompiledExpression& x, TQelVariant& dest,
                                TQelVariant** left) {
  auto plain = [](const CompiledOperand& op) {
    return (op.kind == CompiledOperand::kLiteral || op.kind == CompiledOperand::kLocal ||
            op.kind == CompiledOperand::kGlobal) &&
           op.prefix_begin == op.prefix_end;
  };
  auto read = [&](const CompiledOperand& op, TQelVariant** v) {
    if (op.kind != CompiledOperand::kLiteral) return Locate(op, v);
    *v = const_cast<TQelVariant*>(&op.literal);
    return 0;
  };
  if (x.operators.size() != 1 || x.tail_code || !scalar_ops::IsComparison(x.operators[0].op) ||
      !plain(x.operands[0]) || !plain(x.operands[1])) {
    return -1;
  }
  TQelVariant* v = nullptr;
  if (int r = read(x.operands[0], &v)) return r;
  if (!IsTextualCode(v->Code())) {
    *left = v;
    return -1;
  }
  // Shared, not copied, when the right operand's indexes may change or drop it.
  TScriptString kept;
  const TScriptString& text = x.operands[1].selectors.empty() ? v->StrValue : (kept = v->StrValue);
  const bool left_char = v->Code() == svtChar;
  const int64_t lc = v->Int;
  if (int r = read(x.operands[1], &v)) return r;
  pos_ = x.end;
  const Tok o = x.operators[0].op;
  const char rc = static_cast<char>(v->Int);
  if (v->Code() == svtChar) {
    dest.Int = left_char ? scalar_ops::Compare<int64_t>(o, lc, v->Int)
                         : scalar_ops::Compare<std::string_view>(o, text, {&rc, 1});
  } else if (v->Code() == svtString && !left_char) {
    // Equality checks the lengths first; an order takes one three-way
    // compare, then the operator on its sign.
    const std::string_view a = text, b = v->StrValue;
    if (o == Tok::kEq || o == Tok::kNe)
      dest.Int = (a == b) == (o == Tok::kEq);
    else
      dest.Int = scalar_ops::Compare<int64_t>(o, a.compare(b), 0);
  } else {
    return Fail(seTypeMismatch);
  }
  return 0;
}

}  // namespace script

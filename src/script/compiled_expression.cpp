// Compiling an expression (compiled_expression.h) and running its compiled
// form. Both follow EvaluateTokens and ReadOperand step for step; the reader's
// position is set only where an error or a call reads it.
#include "script/compiled_expression.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <type_traits>
#include <utility>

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

using I = Instr;

// Which places an instruction reads (a, b) and whether its d is a number
// (which may be the destination's) rather than a value selected so far.
constexpr bool ReadsA(I::Op o) {
  return o == I::kMove || (o >= I::kElemIndex && o <= I::kElemLoad) ||
         (o >= I::kNegate && o <= I::kStoreTake);
}
constexpr bool ReadsB(I::Op o) {
  return (o >= I::kElemIndex && o <= I::kElemIndexLoad) || o == I::kElemAt ||
         (o >= I::kAddW && o <= I::kXorB) || (o >= I::kAddD && o <= I::kCompareE);
}
constexpr bool WritesNumber(I::Op o) {
  return (o >= I::kMove && o <= I::kCall) || (o >= I::kElemIndexLoad && o <= I::kCompareE);
}
constexpr bool WritesReg(I::Op o) { return o >= I::kMove && o <= I::kCompareE; }

// The integer step of each binary operator ("/" has none).
constexpr std::pair<Tok, Instr::Op> kStepOf[] = {
    {Tok::kPlus, Instr::kAdd}, {Tok::kMinus, Instr::kSub}, {Tok::kStar, Instr::kMul},
    {Tok::kwDiv, Instr::kDiv}, {Tok::kwMod, Instr::kMod},  {Tok::kwAnd, Instr::kAnd},
    {Tok::kwOr, Instr::kOr},   {Tok::kwXor, Instr::kXor},  {Tok::kwShl, Instr::kShl},
    {Tok::kwShr, Instr::kShr}, {Tok::kEq, Instr::kEq},     {Tok::kNe, Instr::kNe},
    {Tok::kLt, Instr::kLt},    {Tok::kGt, Instr::kGt},     {Tok::kLe, Instr::kLe},
    {Tok::kGe, Instr::kGe}};

}  // namespace

// What laying out a program keeps across its parenthesised parts and indexes:
// the instructions, the constants they read, the registers taken, and whether
// a call is laid out yet (which nothing may then run again by sending the
// expression to the full values).
struct ScalarLayout {
  std::vector<Instr> out;
  std::vector<Reg> constants;
  // Moves from a variable or constant not put out yet: the instruction that
  // reads the register reads the place instead, unless a call comes first,
  // which may change the variable.
  std::vector<Instr> loads;
  uint32_t next = 0;
  bool after_call = false;

  void Push(Instr in) {
    auto use = [&](Place& place, intptr_t& at) {
      for (size_t k = 0; place == Place::kReg && k < loads.size(); ++k) {
        if (loads[k].d != at) continue;
        place = loads[k].ap;
        at = loads[k].a;
        loads.erase(loads.begin() + static_cast<std::ptrdiff_t>(k));
      }
    };
    if (ReadsA(in.op)) use(in.ap, in.a);
    if (ReadsB(in.op)) use(in.bp, in.b);
    if (in.op == I::kCall) {
      out.insert(out.end(), loads.begin(), loads.end());
      loads.clear();
    }
    if (in.op == I::kMove && in.dp == Place::kReg && in.ap != Place::kReg) {
      loads.push_back(in);
    } else if (in.op == I::kMove && in.ap == Place::kReg && !out.empty() &&
               WritesNumber(out.back().op) && out.back().dp == Place::kReg &&
               out.back().d == in.a) {
      // The instruction computing the number puts it where it moves.
      out.back().dp = in.dp;
      out.back().d = in.d;
    } else {
      out.push_back(in);
    }
  }
};

// Makes x's program runnable (a scalar one as laid out, registers of them in
// use; any other one on full values).
void FinishProgram(CompiledExpression& x, uint32_t registers);

Instr::Op IntegerStep(Tok op, uint16_t left_code) {
  Instr::Op step = Instr::kAdd;
  for (const auto& [tok, st] : kStepOf) {
    if (tok == op) step = st;
  }
  if (left_code == svtLongint && step <= Instr::kMul) {
    return static_cast<Instr::Op>(step - Instr::kAdd + Instr::kAddW);
  }
  return step;
}

// Reads the expression (BodyCompiler::Expression), then types its literals.
std::unique_ptr<CompiledExpression> TQelPasScript::CompileExpression(int start, TTypeRec* dest_type,
                                                                     Terminator extra) {
  auto x = std::make_unique<CompiledExpression>();
  x->dest_type = dest_type;
  x->extra = extra;
  x->start = start;
  BodyCompiler(*this, *running_).Expression(start, extra, x.get());
  if (x->end < 0) return nullptr;
  // Literals take the destination's type, which the first "/" makes EXTENDED
  // when the destination is untyped: read as the tokens read them.
  TQelVariant literal_dest;
  literal_dest.TypeRef = dest_type;
  const int reader = pos_;
  std::vector<Tok> ops;
  for (CompiledOperand& op : x->operands) {
    if (op.kind == CompiledOperand::kLiteral) {
      pos_ = op.token;
      ReadOperand(op.literal, literal_dest);
    }
    if (&op == &x->operands.back()) break;
    const Tok k = toks_.tokens[op.end].kind;
    if (k == Tok::kSlash && !literal_dest.TypeRef) {
      literal_dest.TypeRef = result_types_.extended;
      op.makes_extended = x->makes_extended = true;
    }
    ops.push_back(k);
  }
  pos_ = reader;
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
  // On bare numbers where it can: the full values take it where reading
  // fails, its types do not combine (failing as they fail) or it needs too
  // many registers.
  ScalarLayout l;
  l.next = static_cast<uint32_t>(x->operands.size());
  uint32_t result_reg = 0;
  TQelVariant result;
  if (!Flatten(*x, 0, l, &result_reg, &result)) return x;
  // A value the destination cannot take fails there too, after every
  // operand was read.
  TQelVariant probe;
  probe.TypeRef = dest_type;
  if (dest_type && AssignValue(probe, result, nullptr) != 0) return x;
  x->scalar = true;
  x->has_call = l.after_call;
  x->result_type = result.TypeRef;
  x->integer = IsIntegerCode(result.Code());
  // The store: none where the value needs no conversion, the instruction
  // computing it then writing it into the destination.
  Instr st;
  st.a = result_reg;
  const uint16_t dc = dest_type ? dest_type->BaseType : uint16_t(svtNone);
  const uint16_t rc = result.Code();
  st.code = rc;
  if (!dest_type) {
    st.op = I::kStoreTake;
  } else if (rc == dc || dc == svtBoolean || (dc == svtDouble && KindOf(rc) == RegKind::kDouble)) {
    st.op = I::kMove;
    st.dp = Place::kDest;
  } else if (dc == svtDouble) {
    st.op = KindOf(rc) == RegKind::kInt ? I::kIntToDouble : I::kExtToDouble;
    st.dp = Place::kDest;
  } else {
    st.op = IsIntegerCode(dc) ? I::kStoreInt : I::kStoreFloat;
    if (st.op == I::kStoreInt) st.code = dc;
  }
  l.Push(st);
  x->program = std::move(l.out);
  x->constants = std::move(l.constants);
  FinishProgram(*x, l.next);
  return x;
}

namespace {

// The float operation tok in the form first (kAddD, kAddDE or kAddE).
Instr::Op FloatOp(Instr::Op first, Tok t) {
  const int k = t == Tok::kPlus ? 0 : t == Tok::kMinus ? 1 : t == Tok::kStar ? 2 : 3;
  return static_cast<Instr::Op>(first + k);
}

}  // namespace

// Lays out x with its operands in registers base on, typing it as it goes:
// each operand by what it reads, each operator by applying it to stand-in
// values (ones, so no division faults), as whether an operator accepts its
// operands depends on their types only; *result is the stand-in of its value.
// False when an operand is no number or Boolean, the types do not combine or
// it needs more registers than there are. Each operator is chosen for the
// register forms its operands have then.
bool TQelPasScript::Flatten(const CompiledExpression& x, uint32_t base, ScalarLayout& l,
                            uint32_t* result_reg, TQelVariant* result) {
  const std::vector<Token>& t = toks_.tokens;
  if (x.tail_code || x.operands.size() > kMaxScalarOperands || l.next > kMaxFlatRegisters) {
    return false;
  }
  // Each operand's register and stand-in and, for a literal, its constant. A
  // parenthesised operand is its inner result's register.
  uint32_t reg_of[kMaxScalarOperands];
  TQelVariant shapes[kMaxScalarOperands];
  int literal_at[kMaxScalarOperands];
  // An inner expression (parenthesised, or an index) in registers of its own.
  auto inner = [&](const CompiledExpression* in, uint32_t* reg, TQelVariant* shape) {
    if (!in) return false;
    const uint32_t first = l.next;
    l.next += static_cast<uint32_t>(in->operands.size());
    return Flatten(*in, first, l, reg, shape);
  };
  for (size_t k = 0; k < x.operands.size(); ++k) {
    const CompiledOperand& op = x.operands[k];
    TQelVariant& s = shapes[k];
    Instr in;
    in.d = in.a = reg_of[k] = base + static_cast<uint32_t>(k);
    in.operand = &op;
    literal_at[k] = -1;
    switch (op.kind) {
      case CompiledOperand::kLiteral:
        s.TypeRef = op.literal.TypeRef;
        CopyNumber(s, op.literal);
        break;
      case CompiledOperand::kParen:
        if (op.close_missing ||
            !inner(ExpressionFor(op.token + 1, nullptr, Terminator::kNone), &reg_of[k], &s)) {
          return false;
        }
        break;
      case CompiledOperand::kCall: {
        const TProcedure& p = *op.proc;
        // Host functions may leave another type in their result.
        if ((p.Kind != 1 && p.LibraryId < 0) || !p.IsFunction || !p.ResultType) return false;
        s.TypeRef = p.ResultType;
        in.op = Instr::kCall;
        in.code = s.Code();
        l.Push(in);
        l.after_call = true;
        break;
      }
      case CompiledOperand::kLocal:
      case CompiledOperand::kGlobal: {
        const bool local = op.kind == CompiledOperand::kLocal;
        const TQelVariant* var = local ? frame_->Get(op.index) : op.global;
        const TQelVariant* v = ResolveReference(var);
        if (!v) return false;
        in.ref = var->Code() == svtReference;
        const TTypeRec* type = v->TypeRef;
        if (op.selectors.empty()) {
          s.TypeRef = v->TypeRef;
          in.code = s.Code();
          if (in.ref) {
            // After a call, unchecked: a guard could not send it back.
            in.op = Instr::kLoadRef;
            in.type = l.after_call ? nullptr : type;
          } else {
            // A declared variable keeps its type: no guard.
            in.op = Instr::kMove;
            in.ap = local ? Place::kFrame : Place::kAddress;
            in.a = local ? op.index : reinterpret_cast<intptr_t>(&op.global->Int);
          }
          l.Push(in);
          break;
        }
        // Elements keep their own type, so one found of another type than
        // compiled for sends the expression to the full values: none may be
        // read after a call.
        if (l.after_call) return false;
        in.op = Instr::kElemBase;
        in.var_type = type;
        l.Push(in);
        for (const CompiledSelector& sel : op.selectors) {
          Instr si = in;
          si.selector = &sel;
          if (!type) return false;
          if (sel.field) {
            const int f = type->BaseType == svtRecord && type->Record
                              ? type->Record->FindField(*sel.name)
                              : -1;
            if (f < 0) return false;
            si.op = Instr::kElemField;
            si.b = f;
            type = type->Record->FieldList[static_cast<size_t>(f)].Type;
          } else {
            // Indexes of integer form without calls.
            if (type->BaseType != svtArray) return false;
            sel.index = ExpressionFor(sel.index_start, longint_type_, Terminator::kBracket);
            const CompiledExpression* ix = sel.index;
            uint32_t reg = 0;
            TQelVariant shape;
            if (!ix || !ix->integer || ix->has_call || !inner(ix, &reg, &shape)) {
              return false;
            }
            si.op = Instr::kElemIndex;
            si.b = reg;
            type = type->Element;
            if (sel.comma && (!type || type->BaseType != svtArray)) return false;
          }
          si.type = type;
          l.Push(si);
        }
        if (!type) return false;
        s.TypeRef = const_cast<TTypeRec*>(type);
        in.code = s.Code();
        // The last index and the load in one.
        if (Instr& last = l.out.back(); last.op == Instr::kElemIndex) {
          last.op = Instr::kElemIndexLoad;
          last.code = in.code;
          // a[i] with the index where it stands: the variable, index and
          // load in one.
          if (const Instr& before = l.out[l.out.size() - 2];
              before.op == Instr::kElemBase && before.d == last.a) {
            last.op = Instr::kElemAt;
            l.out.erase(l.out.end() - 2);
          }
        } else {
          in.op = Instr::kElemLoad;
          l.Push(in);
        }
        break;
      }
      case CompiledOperand::kFail:
        return false;
    }
    const uint16_t code = s.Code();
    if (!IsScalarCode(code)) return false;
    // "+" does nothing; a literal's are applied to its value.
    for (int p = op.prefix_begin; p < op.prefix_end; ++p) {
      const Tok pre = t[p].kind;
      if (ApplyPrefix(pre, s)) return false;
      if (op.kind == CompiledOperand::kLiteral || pre == Tok::kPlus) continue;
      Instr pi;
      pi.op = pre == Tok::kwNot   ? Instr::kNot
              : IsFloatCode(code) ? Instr::kNegateFloat
                                  : Instr::kNegate;
      pi.d = pi.a = reg_of[k];
      pi.code = code;
      l.Push(pi);
    }
    if (op.kind == CompiledOperand::kLiteral) {
      literal_at[k] = static_cast<int>(l.constants.size());
      l.constants.push_back(scalar_ops::ToReg(s));
      in.ap = Place::kConst;
      in.a = literal_at[k];
      l.Push(in);
    }
    if (IsFloatCode(code))
      SetFloatValue(s, 1);
    else
      s.Int = 1;
  }
  // A register of code into the form kind: a constant is converted in place.
  auto convert = [&](uint32_t k, uint16_t code, RegKind kind) {
    const RegKind from = KindOf(code);
    if (from == kind) return;
    if (literal_at[k] >= 0) {
      Reg& v = l.constants[static_cast<size_t>(literal_at[k])];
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
    l.Push(c);
  };
  for (const CompiledOperator& o : x.operators) {
    TQelVariant& left = shapes[o.dst];
    const uint16_t lc = left.Code();
    const uint16_t rc = shapes[o.src].Code();
    if (ApplyBinary(o.op, left, shapes[o.src], result_types_)) return false;
    Instr in;
    in.tok = o.op;
    in.d = in.a = reg_of[o.dst];
    in.b = reg_of[o.src];
    in.code = left.Code();  // the result's
    const bool compare = OperatorLevel(o.op) == 3;
    if (lc == svtBoolean) {
      in.op = compare              ? Instr::kBoolean
              : o.op == Tok::kwAnd ? Instr::kAndB
              : o.op == Tok::kwOr  ? Instr::kOrB
                                   : Instr::kXorB;
    } else if (IsIntegerCode(lc) && IsIntegerCode(rc) && o.op != Tok::kSlash) {
      in.op = IntegerStep(o.op, lc);
    } else if (compare) {
      // Integers and doubles compare exactly as doubles.
      const bool ext = KindOf(lc) == RegKind::kExt || KindOf(rc) == RegKind::kExt;
      const RegKind kind = ext ? RegKind::kExt : RegKind::kDouble;
      convert(o.dst, lc, kind);
      convert(o.src, rc, kind);
      in.op = ext ? Instr::kCompareE : Instr::kCompareD;
    } else if (IsIntegerCode(lc)) {
      // With a float right operand, and "/": an EXTENDED.
      convert(o.dst, lc, RegKind::kExt);
      convert(o.src, rc, RegKind::kExt);
      in.op = FloatOp(Instr::kAddE, o.op);
    } else if (KindOf(lc) == RegKind::kExt) {
      convert(o.src, rc, RegKind::kExt);
      in.op = FloatOp(Instr::kAddE, o.op);
    } else if (lc == svtDouble ? KindOf(rc) != RegKind::kExt : rc == svtSingle) {
      // The right value is a double, so computing in double rounds once
      // (for two Singles as well).
      convert(o.src, rc, RegKind::kDouble);
      in.op = FloatOp(Instr::kAddD, o.op);
    } else if (lc == svtDouble && literal_at[o.src] >= 0 &&
               scalar_ops::IsDouble(l.constants[static_cast<size_t>(literal_at[o.src])].e)) {
      Reg& v = l.constants[static_cast<size_t>(literal_at[o.src])];
      v.d = static_cast<double>(v.e);
      in.op = FloatOp(Instr::kAddD, o.op);
    } else {
      convert(o.src, rc, RegKind::kExt);
      in.op = FloatOp(Instr::kAddDE, o.op);
    }
    literal_at[o.dst] = -1;
    l.Push(in);
  }
  TQelVariant& value = shapes[x.result];
  if (x.makes_extended) {
    // The untyped destination became EXTENDED at the first "/".
    if (!IsNumericCode(value.Code())) return false;
    convert(x.result, value.Code(), RegKind::kExt);
    value.TypeRef = result_types_.extended;
  }
  *result = std::move(value);
  *result_reg = reg_of[x.result];
  return true;
}

// selectors -> { '[' expression { ',' expression } ']' | '.' fieldname }
// Inline: every element or field an expression reads is found here.
[[gnu::always_inline]] inline int TQelPasScript::Select(
    const std::vector<CompiledSelector>& selectors, TQelVariant** value) {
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
    // Indexes nest without a call between them.
    if (StackExhausted()) return FailAtToken(seRecursionTooDeep, s.index_start);
    if (!s.index) s.index = ExpressionFor(s.index_start, longint_type_, Terminator::kBracket);
    // The index may call code that drops the element selected so far; once
    // it ran, nothing runs before the element is read.
    const ElementHold hold(this);
    index_.TypeRef = longint_type_;
    if (s.index) {
      if (int r = s.index->Run(*this, frame_->values, index_)) return r;
    } else {
      // As the tokens read an index: into a new Longint.
      pos_ = s.index_start;
      index_.Int = 0;
      if (int r = Evaluate(index_, Terminator::kBracket)) return r;
    }
    const int32_t i = static_cast<int32_t>(index_.Int);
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

int TQelPasScript::RunSelectors(const std::vector<CompiledSelector>& selectors,
                                TQelVariant** value) {
  return Select(selectors, value);
}

namespace {

// Steps from an array to its element k: 0, 1 past the bounds, or -1 when the
// element holds another type than compiled for (the general path takes over).
[[gnu::always_inline]] inline int StepToElement(const TQelVariant*& p, int32_t k,
                                                const TTypeRec* type) {
  const TItemList& items = p->Items;
  if (k < 0 || k >= static_cast<int32_t>(items.size())) return 1;
  p = items[static_cast<size_t>(k)];
  return p->TypeRef == type ? 0 : -1;
}

// One call of a script or library function of the destination's String or
// Char type, alone: its result can move into the destination.
bool CallAlone(const CompiledExpression& x) {
  const CompiledOperand* op = x.operands.size() == 1 && !x.tail_code ? &x.operands[0] : nullptr;
  const TTypeRec* d = x.dest_type;
  if (!op || op->kind != CompiledOperand::kCall || op->prefix_begin != op->prefix_end || !d ||
      (d->BaseType != svtString && d->BaseType != svtChar)) {
    return false;
  }
  const TProcedure& p = *op->proc;
  return (p.Kind == 1 || p.LibraryId >= 0) && p.IsFunction && p.ResultType == d;
}

// Two plain operands compared into a Boolean.
bool ComparesPlain(const CompiledExpression& x) {
  return x.operands.size() == 2 && x.operators.size() == 1 && !x.tail_code && x.dest_type &&
         x.dest_type->BaseType == svtBoolean && scalar_ops::IsComparison(x.operators[0].op) &&
         x.operands[0].Plain() && x.operands[1].Plain();
}

}  // namespace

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
    return v && v->TypeRef == in->var_type ? v : nullptr;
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
      // The call writes its number into the register or destination itself,
      // then runs the rest of the program: no registers kept here across it.
      return e.ScalarCall(in, reinterpret_cast<Reg*>(KOVO_AT(D, d)), regs, frame, dest);
    } else if constexpr (kOp == I::kElemBase) {
      const TQelVariant* v = Variable(in, frame);
      if (!v) return e.RunValues(*in->owner, *dest);
      KOVO_NUM(const TQelVariant*, D, d) = v;
    } else if constexpr (kOp == I::kElemField) {
      const TQelVariant*& p = KOVO_NUM(const TQelVariant*, D, d);
      p = p->Items.Field(static_cast<size_t>(in->b));
      if (p->TypeRef != in->type) return e.RunValues(*in->owner, *dest);
    } else if constexpr (kOp >= I::kElemIndex && kOp <= I::kElemAt) {
      const TQelVariant* p;
      if constexpr (kOp == I::kElemAt) {
        if (!(p = Variable(in, frame))) return e.RunValues(*in->owner, *dest);
      } else {
        p = KOVO_NUM(const TQelVariant*, A, a);
      }
      if constexpr (kOp != I::kElemLoad) {
        const int32_t k = static_cast<int32_t>(KOVO_NUM(int64_t, B, b));
        if (int r = StepToElement(p, k, in->type)) return Unstep(e, in, dest, r);
      }
      // The last one of the type compiled for, which the selectors checked.
      if constexpr (kOp == I::kElemIndex)
        KOVO_NUM(const TQelVariant*, D, d) = p;
      else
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
      KOVO_NUM(int64_t, D, d) =
          scalar_ops::Step<kOp>(in->code, KOVO_NUM(int64_t, A, a), KOVO_NUM(int64_t, B, b));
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
            in->code == svtSingle, arith(KOVO_NUM(double, A, a), KOVO_NUM(double, B, b)));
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
    } else if constexpr (kOp == I::kCompareD || kOp == I::kCompareE) {
      using F = std::conditional_t<kOp == I::kCompareD, double, long double>;
      KOVO_NUM(int64_t, D, d) = Compare<F>(in->tok, KOVO_NUM(F, A, a), KOVO_NUM(F, B, b));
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
      // An untyped destination takes the value's type.
      dest->TypeRef = const_cast<TTypeRec*>(in->owner->result_type);
      dest->StrValue.clear();
      if (!dest->Items.empty()) dest->Items.clear();
      scalar_ops::FromReg(*dest, in->code, r);
    }
    // What writes the destination is the program's last instruction: its
    // kEnd need not run.
    if constexpr (D == Place::kDest || (kOp >= I::kStoreInt && kOp <= I::kStoreTake)) return 0;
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
  // An expression on full values: its one instruction runs the runner of its
  // shape, chosen once here.
  template <int (TQelPasScript::*kShape)(const CompiledExpression&, TQelVariant&)>
  static int Shape(TQelPasScript& e, const Instr* in, Reg*, TQelVariant*, TQelVariant* dest) {
    return (e.*kShape)(*in->owner, *dest);
  }
  static InstrRunner ShapeOf(const CompiledExpression& x) {
    if (x.VariableAlone()) return &Shape<&TQelPasScript::RunVariableExpression>;
    if (CallAlone(x)) return &Shape<&TQelPasScript::RunCallAlone>;
    if (ComparesPlain(x)) return &Shape<&TQelPasScript::CompareTexts>;
    return &Shape<&TQelPasScript::RunValues>;
  }
  static InstrRunner Pick(const Instr& in) {
    static constexpr auto kTable = Table(std::make_index_sequence<I::kStoreTake + 1>());
    return kTable[in.op][(in.dp == Place::kDest ? 9 : 0) + 3 * static_cast<int>(in.ap) +
                         static_cast<int>(in.bp)];
  }
#undef KOVO_NUM
#undef KOVO_AT
#undef KOVO_ARGS
};

// Makes the program runnable: registers only where needed, offsets for
// places, the runners.
void FinishProgram(CompiledExpression& x, uint32_t registers) {
  std::vector<Instr>& p = x.program;
  if (x.scalar) {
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
    auto place = [&x](Place& pl, intptr_t& at) {
      if (pl == Place::kReg) at *= static_cast<intptr_t>(sizeof(Reg));
      if (pl == Place::kFrame) {
        at = at * static_cast<intptr_t>(sizeof(TQelVariant)) + offsetof(TQelVariant, Int);
      }
      if (pl == Place::kConst) {
        pl = Place::kAddress;
        at = reinterpret_cast<intptr_t>(&x.constants[static_cast<size_t>(at)]);
      }
    };
    place(in.dp, in.d);
    if (ReadsA(in.op)) place(in.ap, in.a);
    if (ReadsB(in.op)) place(in.bp, in.b);
    in.owner = &x;
    in.run =
        in.op == I::kEnter
            ? (registers <= 16 ? &ProgramRun::Enter<16> : &ProgramRun::Enter<kMaxFlatRegisters>)
            : ProgramRun::Pick(in);
  }
  if (!x.scalar) p[0].run = ProgramRun::ShapeOf(x);
}

int TQelPasScript::RunExpression(const CompiledExpression& x, TQelVariant& dest) {
  const int r = x.Run(*this, frame_ ? frame_->values : nullptr, dest);
  if (r == 0) pos_ = x.end;
  return r;
}

// The value of a plain operand where it stands: a literal's own (only read),
// or the variable through its selectors. Inline: every operand that is no
// number reads its value here.
[[gnu::always_inline]] inline int TQelPasScript::Locate(const CompiledOperand& op,
                                                        TQelVariant** v) {
  if (op.kind == CompiledOperand::kLiteral) {
    *v = const_cast<TQelVariant*>(&op.literal);
    return 0;
  }
  *v = ResolveReference(op.kind == CompiledOperand::kLocal ? frame_->Slot(op.index) : op.global);
  if (!*v) return FailAtToken(seTypeMismatch, op.token);
  return op.selectors.empty() ? 0 : Select(op.selectors, v);
}

// The operand list: every operand read into a value of its own, left to
// right, then the operators and the assignment.
int TQelPasScript::RunValues(const CompiledExpression& x, TQelVariant& dest) {
  if (StackExhausted()) return FailAtToken(seRecursionTooDeep, x.start);
  const EvalLevel level(this);
  std::vector<TQelVariant>& regs = level.lists->operands;
  if (regs.size() < x.operands.size()) regs.resize(x.operands.size());

  const std::vector<Token>& t = toks_.tokens;
  for (size_t k = 0; k < x.operands.size(); ++k) {
    const CompiledOperand& op = x.operands[k];
    TQelVariant& reg = regs[k];
    InitValue(reg, nullptr);
    switch (op.kind) {
      case CompiledOperand::kLiteral:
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

// A literal or variable alone, as the operand list reads it, but text goes
// straight to a text destination instead of through a copy: a text argument
// of a call is mostly this.
int TQelPasScript::RunVariableExpression(const CompiledExpression& x, TQelVariant& dest) {
  TQelVariant* v = nullptr;
  if (int r = Locate(x.operands[0], &v)) return r;
  if (v->Code() == svtString && dest.Code() == svtString) {
    dest.StrValue = v->StrValue;
    return 0;
  }
  TQelVariant copy;
  CopyValue(copy, *v);
  return AssignValue(dest, copy, Graveyard()) != 0 ? FailAtToken(seTypeMismatch, x.end) : 0;
}

// One call of a script or library function of the destination's String or
// Char type, alone: its result moves into the destination.
int TQelPasScript::RunCallAlone(const CompiledExpression& x, TQelVariant& dest) {
  if (StackExhausted()) return FailAtToken(seRecursionTooDeep, x.start);
  const CompiledOperand& op = x.operands[0];
  if (!op.site) op.site = CallSiteAt(op.token, *op.proc);
  if (!op.site) return RunValues(x, dest);
  pos_ = op.token;
  return RunCall(op.site, op.proc, &dest);
}

// Two plain operands compared into a Boolean: texts and Chars compared where
// they stand, as ApplyBinary compares them, without copying either.
int TQelPasScript::CompareTexts(const CompiledExpression& x, TQelVariant& dest) {
  const Tok o = x.operators[0].op;
  TQelVariant* v = nullptr;
  if (int r = Locate(x.operands[0], &v)) return r;
  if (!IsTextualCode(v->Code())) {
    // Another value, as the operand list takes it: the left one a copy.
    TQelVariant left;
    CopyValue(left, *v);
    if (int r = Locate(x.operands[1], &v)) return r;
    const bool fails =
        ApplyBinary(o, left, *v, result_types_) != 0 || AssignValue(dest, left, Graveyard()) != 0;
    return fails ? FailAtToken(seTypeMismatch, x.end) : 0;
  }
  // A Char is a text of one; the left text is shared, not copied, when the
  // right operand's indexes may change or drop it.
  const bool left_char = v->Code() == svtChar;
  const char lc = static_cast<char>(v->Int);
  TScriptString kept;
  const TScriptString& text = x.operands[1].selectors.empty() ? v->StrValue : (kept = v->StrValue);
  if (int r = Locate(x.operands[1], &v)) return r;
  const char rc = static_cast<char>(v->Int);
  // A Char compares with a Char only.
  if (!IsTextualCode(v->Code()) || (left_char && v->Code() != svtChar)) {
    return FailAtToken(seTypeMismatch, x.end);
  }
  const std::string_view a = left_char ? std::string_view(&lc, 1) : std::string_view(text);
  const std::string_view b = v->Code() == svtChar ? std::string_view(&rc, 1) : v->StrValue;
  // Equality checks the lengths first; an order takes one three-way compare,
  // then the operator on its sign.
  dest.Int = o == Tok::kEq || o == Tok::kNe ? (a == b) == (o == Tok::kEq)
                                            : scalar_ops::Compare<int64_t>(o, a.compare(b), 0);
  return 0;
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
    if ((*link)->program.empty()) FinishProgram(**link, 0);
  }
  return link->get();
}

}  // namespace script

// The token path of expressions, selectors and arguments: the reference the
// compiled expressions follow, and how constants are read. An expression
// reads all its operands (calls included) left to right into a list before
// any binary operator is applied, then applies the operators level by level;
// the result is assigned to the destination, whose type also gives number
// literals their type.
#include <optional>

#include "script/engine.h"

namespace script {

// selectors -> { '[' expression { ',' expression } ']' | '.' fieldname }
int TQelPasScript::ApplySelectors(TQelVariant** value) {
  // An index may call code that drops the element selected so far.
  std::optional<ElementHold> hold;
  for (;;) {
    if (CurKind() == Tok::kLBracket) {
      if (!hold) hold.emplace(this);
      if ((*value)->Code() != svtArray) return Fail(seTypeMismatch);
      Advance();
      for (;;) {
        index_.TypeRef = longint_type_;
        index_.Int = 0;
        if (int r = Evaluate(index_, Terminator::kBracket)) return r;
        const int32_t i = static_cast<int32_t>(index_.Int);
        TItemList& items = (*value)->Items;
        if (i < 0 || i >= static_cast<int32_t>(items.size())) return Fail(seOutOfRange);
        *value = items[i];
        if (CurKind() == Tok::kRBracket) {
          Advance();
          break;
        }
        if (CurKind() != Tok::kComma || (*value)->Code() != svtArray) {
          return Fail(seCloseBlockExpected);
        }
        Advance();
      }
    } else if (CurKind() == Tok::kPeriod) {
      if ((*value)->Code() != svtRecord) return Fail(seTypeMismatch);
      Advance();
      if (CurKind() != Tok::kIdent) return Fail(seIdentifierExpected);
      int field = (*value)->TypeRef->Record->FindField(symbols_.Name(Cur().sym));
      if (field < 0) return Fail(seUnknownIdentifier);
      *value = (*value)->Items.Field(field);
      Advance();
    } else {
      return 0;
    }
  }
}

// varref -> variable selectors   (for a "var" argument)
int TQelPasScript::ReadVariableRef(TQelVariant** out, bool* into_element) {
  if (CurKind() != Tok::kIdent) return Fail(seVariableExpected);
  TQelVariant* slot = nullptr;
  TQelVariant* v = nullptr;
  if (int r = WritableVariable(seVariableExpected, &slot, &v)) return r;
  Advance();
  const int after_name = pos_;
  if (int r = ApplySelectors(&v)) return r;
  *out = v;
  *into_element = pos_ != after_name || (slot != v && (slot->Flags & kIntoElementFlag));
  return 0;
}

// The variable the name at the reader stands for, through its reference, as
// a statement that writes it finds it: not_variable when the name is no
// variable, seVariableExpected when it cannot be written.
int TQelPasScript::WritableVariable(uint16_t not_variable, TQelVariant** slot, TQelVariant** v) {
  int index = -1;
  const Resolved kind = ResolveName(Cur(), &index);
  if (kind != Resolved::kLocal && kind != Resolved::kGlobal) return Fail(not_variable);
  *slot = kind == Resolved::kLocal ? frame_->Get(index) : globals_.Get(index);
  *v = ResolveReference(*slot);
  if (!*v || ((*slot)->Flags & kReadOnlyFlag) || ((*v)->Flags & kReadOnlyFlag)) {
    return Fail(seVariableExpected);
  }
  return 0;
}

// arguments -> [ '(' argument { ',' argument } ')' ], after the name
int TQelPasScript::ReadArguments(const TProcedure& proc, ScriptCall& call) {
  const size_t count = proc.Params.size();
  if (count == 0) {
    if (CurKind() == Tok::kLParen) {
      Advance();
      if (CurKind() != Tok::kRParen) return Fail(seCloseRoundExpected);
      Advance();
    }
    return 0;
  }
  if (CurKind() != Tok::kLParen) return Fail(seRoundOpenExpected);
  Advance();
  for (size_t i = 0; i < count; ++i) {
    const TProcParam& p = proc.Params[i];
    if (p.ByRef) {
      TQelVariant* target = nullptr;
      bool into_element = false;
      if (int r = ReadVariableRef(&target, &into_element)) return r;
      if (!AcceptsVarArgument(p, *target)) return Fail(seTypeMismatch);
      TQelVariant* ref = call.frame.values + i;
      ref->Ref = target;
      if (into_element) call.HoldElement(ref);
    } else if (int r = Evaluate(call.frame.values[i], Terminator::kNone)) {
      return r;
    }
    if (i + 1 < count) {
      if (CurKind() != Tok::kComma) return Fail(seCommaExpected);
    } else if (CurKind() != Tok::kRParen) {
      return Fail(seRoundCloseExpected);
    }
    Advance();
  }
  return 0;
}

// literal -> number | (string | charconst) { string | charconst }
int TQelPasScript::ReadLiteral(int k, TTypeRec* dest, TQelVariant& out) const {
  const std::vector<Token>& t = toks_.tokens;
  const uint16_t dest_code = dest ? dest->BaseType : uint16_t(svtNone);
  switch (t[k].kind) {
    case Tok::kInteger:
    case Tok::kHex: {
      // Never BYTE; hexadecimal literals never a float type either.
      const bool takes = (dest_code >= svtShortInt && dest_code <= svtLongint) ||
                         (t[k].kind == Tok::kInteger && IsFloatCode(dest_code));
      out.TypeRef = takes ? dest : longint_type_;
      const uint16_t c = out.TypeRef->BaseType;
      if (IsFloatCode(c))
        SetFloatValue(out, RoundToFloatType(c, static_cast<long double>(t[k].int_value)));
      else
        out.Int = TruncateToWidth(c, t[k].int_value);
      return k + 1;
    }
    case Tok::kReal:
      out.TypeRef = IsFloatCode(dest_code) ? dest : result_types_.extended;
      SetFloatValue(out, RoundToFloatType(out.TypeRef->BaseType, t[k].real_value));
      return k + 1;
    default:
      out.TypeRef = result_types_.string;
      for (bool after_string = false;; ++k) {
        if (t[k].kind == Tok::kString) {
          // Two strings in a row: the doubled quote between them is one quote.
          if (after_string) out.StrValue.push_back('\'');
          out.StrValue += toks_.strings[t[k].text_index];
          after_string = true;
        } else if (t[k].kind == Tok::kCharConst) {
          out.StrValue.push_back(static_cast<char>(t[k].int_value));
          after_string = false;
        } else {
          return k;
        }
      }
  }
}

// operand -> '(' expression ')' | variable selectors | call | number | literaltext
int TQelPasScript::ReadOperand(TQelVariant& slot, const TQelVariant& dest) {
  const Token& t = Cur();
  switch (t.kind) {
    case Tok::kLParen:
      Advance();
      if (int r = Evaluate(slot, Terminator::kNone)) return r;
      if (CurKind() != Tok::kRParen) return Fail(seRoundCloseExpected);
      Advance();
      return 0;
    case Tok::kIdent: {
      int index = -1;
      switch (ResolveName(t, &index)) {
        case Resolved::kLocal:
        case Resolved::kGlobal: {
          TQelVariant* v =
              t.resolved == Resolved::kLocal ? frame_->Get(index) : globals_.Get(index);
          if (const_mode_ && !(v->Flags & kReadOnlyFlag)) return Fail(seConstantExpected);
          v = ResolveReference(v);
          if (!v) return Fail(seTypeMismatch);
          Advance();
          if (int r = ApplySelectors(&v)) return r;
          CopyValue(slot, *v);
          return 0;
        }
        case Resolved::kProcedure: {
          if (const_mode_) return Fail(seConstantExpected);
          TProcedure* proc = procedures_[index].get();
          if (int r = CallProcedure(proc, &slot)) return r;
          if (!proc->IsFunction) return Fail(seConstantExpected);
          return 0;
        }
        default:
          return Fail(seUnknownIdentifier);
      }
    }
    case Tok::kInteger:
    case Tok::kHex:
    case Tok::kReal:
    case Tok::kString:
    case Tok::kCharConst:
      pos_ = ReadLiteral(pos_, dest.TypeRef, slot);
      return 0;
    default:
      if (t.kind == Tok::kEof || IsFaultToken(t.kind)) return TokenFault();
      return Fail(seErrorInExpression);
  }
}

// expression -> operand { operator operand }, operand -> { '-' | '+' | NOT } primary
int TQelPasScript::EvaluateTokens(TQelVariant& dest, Terminator extra) {
  if (StackExhausted()) return Fail(seRecursionTooDeep);
  const EvalLevel level(this);
  std::vector<TQelVariant>& vals = level.lists->operands;
  std::vector<Tok>& ops = level.lists->operators;
  ops.clear();

  for (;;) {
    const int prefix_begin = pos_;
    while (CurKind() == Tok::kMinus || CurKind() == Tok::kPlus || CurKind() == Tok::kwNot) {
      Advance();
    }
    const int prefix_end = pos_;
    // Operand k stands before operator k.
    if (ops.size() == vals.size()) vals.emplace_back();
    TQelVariant& slot = vals[ops.size()];
    InitValue(slot, nullptr);
    if (int r = ReadOperand(slot, dest)) return r;
    // Leftmost first: NOT - 1 is -(NOT 1).
    for (int k = prefix_begin; k < prefix_end; ++k) {
      if (ApplyPrefix(toks_.tokens[k].kind, slot)) return Fail(seTypeMismatch);
    }
    const Tok k = CurKind();
    if (OperatorLevel(k) != 0) {
      ops.push_back(k);
      if (k == Tok::kSlash && !dest.TypeRef) {
        // An untyped destination of a division becomes EXTENDED.
        dest.TypeRef = result_types_.extended;
      }
      Advance();
      continue;
    }
    if (EndsExpression(k, extra)) break;
    if (k == Tok::kEof || IsFaultToken(k)) return TokenFault();
    return Fail(seErrorInExpression);
  }

  // The three passes, each left to right: the left operand takes the result,
  // the operator and the right operand leave the list.
  for (int level = 1; level <= 3 && !ops.empty(); ++level) {
    size_t w = 0;
    size_t wo = 0;
    for (size_t k = 0; k < ops.size(); ++k) {
      if (OperatorLevel(ops[k]) == level) {
        if (ApplyBinary(ops[k], vals[w], vals[k + 1], result_types_) != 0) {
          return Fail(seTypeMismatch);
        }
      } else {
        ops[wo++] = ops[k];
        ++w;
        if (w != k + 1) std::swap(vals[w], vals[k + 1]);
      }
    }
    ops.resize(wo);
  }
  if (AssignValue(dest, vals[0], Graveyard()) != 0) return Fail(seTypeMismatch);
  return 0;
}

}  // namespace script

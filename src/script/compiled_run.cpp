// Runs the compiled form of a body. Each node does what running its tokens
// does, in the same order: the same hook calls with the same offsets, the same
// checks, the same errors at the same tokens. The reader's position matters
// only where tokens are read (expressions, statements run from their tokens)
// and where errors and hooks take their offset, so it is set just there.
#include "script/body_compiler.h"
#include "script/engine.h"
#include "script/scalar_ops.h"

namespace script {

// The commonest operands first: a branch each is cheaper than a jump table.
[[gnu::always_inline]] inline int64_t LoadDirect(const DirectOperand& o, const ScriptFrame* frame) {
  if (o.kind == DirectOperand::kLocal) return frame->Slot(o.index)->Int;
  if (o.kind == DirectOperand::kLiteral) return o.literal;
  if (o.kind == DirectOperand::kGlobal) return o.global->Int;
  return frame->Slot(o.index)->Ref->Int;
}

// The nodes' expressions. The reader's position after one matters to no
// node, so the direct forms leave it.
// Inline: the direct forms are most of what nodes evaluate; the rest is out
// of line so that the nodes' own code stays small.
[[gnu::always_inline]] inline int TQelPasScript::EvaluateCompiled(const CompiledExpr& e,
                                                                  TQelVariant& dest) {
  // direct is set only together with form.
  if (e.direct && e.form_dest == dest.TypeRef) {
    int64_t r;
    if (e.direct == 3) {
      int64_t v[3] = {LoadDirect(e.operands[0], frame_), LoadDirect(e.operands[1], frame_),
                      LoadDirect(e.operands[2], frame_)};
      v[e.steps[0].dst] = ApplyStep(e.steps[0], v[e.steps[0].dst], v[e.steps[0].src]);
      v[e.steps[1].dst] = ApplyStep(e.steps[1], v[e.steps[1].dst], v[e.steps[1].src]);
      r = v[0];
    } else {
      r = LoadDirect(e.operands[0], frame_);
      if (e.direct == 2) r = ApplyStep(e.steps[0], r, LoadDirect(e.operands[1], frame_));
    }
    dest.Int = IsIntegerCode(e.dest_code) ? Wrap(e.dest_code, r) : r;
    return 0;
  }
  return EvaluateGeneral(e, dest);
}

[[gnu::noinline]] int TQelPasScript::EvaluateGeneral(const CompiledExpr& e, TQelVariant& dest) {
  if (e.form && e.form_dest == dest.TypeRef) {
    if (e.call) return RunDirectCall(e, dest);
    if (e.dest_code) {
      // An integer form into an integer or Boolean destination.
      if (StackExhausted()) return FailAtToken(seRecursionTooDeep, e.start);
      int64_t r;
      const int rc = RunIntegerProgram(*e.form, &r);
      if (rc > 0) return rc;
      if (rc == 0) {
        dest.Int = IsIntegerCode(e.dest_code) ? TruncateToWidth(e.dest_code, r) : r;
        return 0;
      }
    }
    return RunExpression(*e.form, dest);
  }
  return EvaluateFirst(e, dest);
}

// The first run of a node's expression for a destination type: finds its
// compiled form, and the direct form where the integer form allows one.
// Not inline: it runs once per expression, and would cost the hot path its
// registers.
[[gnu::noinline]] int TQelPasScript::EvaluateFirst(const CompiledExpr& e, TQelVariant& dest) {
  pos_ = e.start;
  e.form = nullptr;
  e.direct = 0;
  e.call = nullptr;
  const CompiledExpression* x = ExpressionFor(e.start, dest.TypeRef, e.extra);
  if (!x) return EvaluateTokens(dest, e.extra);
  e.form = x;
  e.form_dest = dest.TypeRef;
  e.dest_code = 0;
  if (x->integer && x->assignable && x->dest_type &&
      (IsIntegerCode(x->dest_type->BaseType) || x->dest_type->BaseType == svtBoolean)) {
    e.dest_code = x->dest_type->BaseType;
  }
  MakeDirect(e, *x);
  MakeDirectCall(e, *x);
  return RunExpression(*x, dest);
}

// Literals and plain variables only, each in the register of its place, with
// no prefix left to apply: the program is its loads and then its steps.
void TQelPasScript::MakeDirect(const CompiledExpr& e, const CompiledExpression& x) {
  const size_t n = x.operands.size();
  if (!x.integer || !x.assignable || !x.dest_type || n > 3 || x.operators.size() + 1 != n ||
      x.program.size() != n + x.operators.size() || x.result != 0) {
    return;
  }
  const uint16_t dc = x.dest_type->BaseType;
  if (!IsIntegerCode(dc) && dc != svtBoolean) return;
  for (size_t k = 0; k < n; ++k) {
    const Instr& in = x.program[k];
    DirectOperand& o = e.operands[k];
    if (in.dst != k) return;
    switch (in.op) {
      case Instr::kLiteral:
        o.kind = DirectOperand::kLiteral;
        o.literal = in.value.i;
        break;
      case Instr::kLocal:
        o.kind = in.ref ? DirectOperand::kLocalRef : DirectOperand::kLocal;
        o.index = in.index;
        break;
      case Instr::kGlobal:
        if (in.ref) return;
        o.kind = DirectOperand::kGlobal;
        o.global = in.global;
        break;
      default:
        return;
    }
  }
  for (size_t k = 0; k + 1 < n; ++k) {
    const Instr& in = x.program[n + k];
    if (!in.IsStep()) return;
    e.steps[k] = in.step;
  }
  // Two steps run in the order of the program; one step is reg 0 op reg 1.
  if (n == 2 && (e.steps[0].dst != 0 || e.steps[0].src != 1)) return;
  e.dest_code = dc;
  e.direct = static_cast<uint8_t>(n);
}

// As the integer form in EvaluateGeneral, without its program; a text
// result moves to the destination, as assigning it would copy it.
[[gnu::noinline]] int TQelPasScript::RunDirectCall(const CompiledExpr& e, TQelVariant& dest) {
  if (StackExhausted()) return FailAtToken(seRecursionTooDeep, e.start);
  if (!e.dest_code) return RunCall(*e.call, e.callee, &dest);
  Reg r{};
  if (int rc = RunScalarCall(*e.call, *e.callee, &r)) return rc;
  dest.Int = IsIntegerCode(e.dest_code) ? TruncateToWidth(e.dest_code, r.i) : r.i;
  return 0;
}

void TQelPasScript::MakeDirectCall(const CompiledExpr& e, const CompiledExpression& x) {
  const CompiledOperand* op = x.operands.size() == 1 ? &x.operands[0] : nullptr;
  if (e.dest_code) {
    if (x.program.size() != 1 || x.result != 0) return;
    const Instr& in = x.program[0];
    if (in.op != Instr::kOperand || in.dst != 0) return;
    op = in.operand;
  } else if (!op || x.scalar || !x.operators.empty() || x.tail_code ||
             op->prefix_begin != op->prefix_end || !x.dest_type ||
             (x.dest_type->BaseType != svtString && x.dest_type->BaseType != svtChar)) {
    return;
  }
  if (op->kind != CompiledOperand::kCall) return;
  TProcedure* proc = op->proc;
  if ((proc->Kind != 1 && proc->LibraryId < 0) || !proc->IsFunction) return;
  if (!e.dest_code && proc->ResultType != x.dest_type) return;
  e.call = CallSiteAt(op->token, *proc);
  e.callee = proc;
}

[[gnu::always_inline]] inline int TQelPasScript::CompiledCondition(const CompiledExpr& e) {
  condition_.TypeRef = result_types_.boolean;
  condition_.Int = 0;
  return EvaluateCompiled(e, condition_);
}

const CompiledCall* TQelPasScript::MakeCallSite(int token, const TProcedure& callee) {
  int32_t& slot = call_site_of_token_[token];
  // Constants are read with no procedure running; their calls fail anyway.
  if (!running_ || const_mode_) return nullptr;
  const BodyCompiler shape(*this, *running_);
  std::unique_ptr<CompiledCall> site = shape.CallSite(token, callee);
  if (!site) {
    slot = kNoCallSite;
    return nullptr;
  }
  for (size_t k = 0; k < site->args.size(); ++k) {
    CompiledArg& a = site->args[k];
    const Token& t = toks_.tokens[a.token];
    int index = -1;
    if (a.kind != CompiledArg::kValue) continue;
    const int end = shape.ExpressionEnd(a.token, Terminator::kNone);
    if (t.kind != Tok::kIdent) {
      int i = a.token;
      while (toks_.tokens[i].kind == Tok::kString || toks_.tokens[i].kind == Tok::kCharConst) ++i;
      if (i == end && i > a.token) a.kind = CompiledArg::kOperand;  // a literal text
      continue;
    }
    const Resolved r = ResolveName(t, &index);
    const TTypeRec* type = callee.Params[k].Type;
    const bool textual = type && IsTextualCode(type->BaseType);
    if ((r == Resolved::kLocal || r == Resolved::kGlobal) && end == a.token + 1 && textual) {
      a.kind = CompiledArg::kCopy;
      a.var.local = r == Resolved::kLocal;
      a.var.index = index;
      a.var.global = a.var.local ? nullptr : globals_.Get(index);
    } else if ((r == Resolved::kLocal || r == Resolved::kGlobal) && end > a.token + 1 &&
               shape.SelectorsEnd(a.token + 1) == end) {
      a.kind = CompiledArg::kOperand;
    } else if (r == Resolved::kProcedure) {
      TProcedure* p = procedures_[static_cast<size_t>(index)].get();
      // A host other than the library may leave another type in its result.
      if ((p->Kind == 1 || p->LibraryId >= 0) && p->IsFunction && p->ResultType &&
          p->ResultType == type && shape.CallEnd(a.token, *p) == end) {
        a.kind = CompiledArg::kCall;
        a.expr.callee = p;
      }
    }
  }
  call_sites_.push_back(std::move(site));
  slot = static_cast<int32_t>(call_sites_.size()) - 1;
  return call_sites_.back().get();
}

// The body's own block runs its statements here: the stack was just checked.
// Inline: every call of a compiled body ends here.
[[gnu::always_inline]] inline int TQelPasScript::RunBodyRoot(const TProcedure& proc) {
  const CompiledStmt& root = *proc.Compiled->root;
  int r = 0;
  if (root.kind == CompiledStmt::kSequence) {
    for (const CompiledStmt* item : root.items) {
      if ((r = RunCompiled(*item)) != 0) break;
    }
    if (r == 0 && root.ends_with_break) r = kBreak;
  } else {
    r = RunCompiled(root);
  }
  if (r == seExit || r == kBreak) {
    // EXIT, or a BREAK outside any loop, ends the procedure normally.
    last_error_code_ = 0;
    last_error_pos_ = -1;
    r = 0;
  }
  return r;
}

namespace {

// A slot's value (a result, a host's argument) to another value, whose old
// storage the slot takes (emptied) for the frame to free.
[[gnu::always_inline]] inline void MoveValue(TQelVariant& dest, TQelVariant& src) {
  dest.TypeRef = src.TypeRef;
  dest.Flags = 0;
  CopyNumber(dest, src);
  if (!dest.StrValue.empty() || !src.StrValue.empty()) dest.StrValue = std::move(src.StrValue);
  if (!dest.Items.empty() || !src.Items.empty()) dest.Items = std::move(src.Items);
}

}  // namespace

[[gnu::always_inline]] inline int TQelPasScript::RunFrame(TProcedure& proc, ScriptCall& call,
                                                          TQelVariant* result, int32_t after,
                                                          bool reader_after) {
  if (call_depth_ >= max_call_depth_ || CallStackExhausted()) {
    return FailAtToken(seRecursionTooDeep, after);
  }
  {
    BodyScope scope(this, &call.frame, &proc);
    const int r = compiled_forms_ && proc.Compiled ? RunBodyRoot(proc) : RunBodyFirst(proc);
    if (r != 0) return r;
  }
  if (result && proc.IsFunction) MoveValue(*result, call.frame.values[proc.Params.size()]);
  if (reader_after) pos_ = after;
  return 0;
}

int TQelPasScript::RunScriptFrame(TProcedure& proc, ScriptCall& call, TQelVariant* result) {
  return RunFrame(proc, call, result, pos_, true);
}

[[gnu::always_inline]] inline int TQelPasScript::RunHost(const TProcedure& proc, ScriptCall& call,
                                                         TQelVariant* result) {
  TQelVariant* const res = proc.IsFunction ? call.frame.values + proc.Params.size() : nullptr;
  const uint16_t code = proc.LibraryId >= 0 ? RunLibrary(proc.LibraryId, call.frame.values, res)
                                            : CallHostFunction(proc, call.frame.values, res);
  if (code != 0) return Fail(code);
  if (result && res) MoveValue(*result, *res);
  return 0;
}

uint16_t TQelPasScript::CallHostFunction(const TProcedure& proc, TQelVariant* args,
                                         TQelVariant* result) {
  // Other hosts take a list of values of their own, as their interface says.
  TScriptVarList params;
  for (size_t i = 0; i < proc.Params.size(); ++i) {
    TQelVariantPtr v = std::make_unique<TQelVariant>();
    MoveValue(*v, args[i]);
    params.AddUnchecked(proc.Params[i].Name, std::move(v));
  }
  return proc.Callback(user_data_, proc.HostData, proc.Name, params, result);
}

int TQelPasScript::RunBodyFirst(TProcedure& proc) {
  if (!proc.LocalsRead) {
    pos_ = proc.LocalsFailToken;
    return FailAt(proc.LocalsFailCode, proc.LocalsFailOffset);
  }
  pos_ = proc.BodyToken;
  if (compiled_forms_ && !proc.CompileTried) {
    proc.CompileTried = true;
    proc.Compiled = BodyCompiler(*this, proc).Compile(proc.BodyToken);
  }
  if (compiled_forms_ && proc.Compiled) return RunBodyRoot(proc);
  int r = RunStatement();
  if (r == seExit || r == kBreak) {
    // EXIT, or a BREAK outside any loop, ends the procedure normally.
    last_error_code_ = 0;
    last_error_pos_ = -1;
    r = 0;
  }
  return r;
}

// The frame as the calls take it: the parameters, RESULT, the locals.
void TQelPasScript::LayOutFrame(TProcedure& proc) {
  proc.FrameNames.clear();
  proc.FrameTypes.clear();
  auto add = [&](const std::string& name, TTypeRec* type) {
    proc.FrameNames.push_back(name);
    proc.FrameTypes.push_back(type);
  };
  for (const TProcParam& p : proc.Params) add(p.Name, p.ByRef ? reference_type_ : p.Type);
  if (proc.IsFunction) add("RESULT", proc.ResultType);
  if (proc.LocalsRead) {
    for (const TLocalVar& l : proc.Locals) add(l.Name, l.Type);
  }
  proc.PlainFrame = true;
  // Other hosts may leave text in a result of any type; a Char holds none.
  proc.NumbersOnlyFrame = proc.Kind == 1 || proc.LibraryId >= 0;
  for (const TTypeRec* t : proc.FrameTypes) {
    const uint16_t c = t ? t->BaseType : uint16_t(svtNone);
    if (IsFloatCode(c) || c == svtRecord) proc.PlainFrame = false;
    if (c == svtNone || c == svtString || c >= svtArray) proc.NumbersOnlyFrame = false;
  }
}

// As ReadArguments reads them from the tokens, with the same checks at the same tokens.
[[gnu::always_inline]] inline int TQelPasScript::CompiledArguments(const CompiledCall& site,
                                                                   const TProcedure& proc,
                                                                   ScriptCall& call) {
  size_t k = 0;
  for (const CompiledArg& a : site.args) {
    TQelVariant* const slot = call.frame.values + k;
    if (a.kind == CompiledArg::kValue) {
      if (int r = EvaluateCompiled(a.expr, *slot)) return r;
    } else if (a.kind == CompiledArg::kReference) {
      TQelVariant* var = CompiledSlot(a.var);
      TQelVariant* target = ResolveReference(var);
      if (!target || (var->Flags & kReadOnlyFlag) || (target->Flags & kReadOnlyFlag)) {
        return FailAtToken(seVariableExpected, a.token);
      }
      if (!AcceptsVarArgument(proc.Params[k], *target)) {
        return FailAtToken(seTypeMismatch, a.token + 1);
      }
      slot->Ref = target;
      if (var != target && (var->Flags & kIntoElementFlag)) call.HoldElement(slot);
    } else if (a.kind == CompiledArg::kCopy) {
      // As the expression copies a String or Char variable of the
      // parameter's type; the text is shared.
      const TQelVariant* v = ResolveReference(CompiledSlot(a.var));
      if (v && v->TypeRef == slot->TypeRef) {
        slot->Int = v->Int;
        if (!v->StrValue.empty()) slot->StrValue = v->StrValue;
      } else if (int r = EvaluateCompiled(a.expr, *slot)) {
        return r;
      }
    } else if (a.kind == CompiledArg::kFail) {
      return FailAtToken(a.code, a.token);
    } else if (int r = RunArgument(a, *slot)) {
      return r;
    }
    ++k;
  }
  return 0;
}

// call -> name arguments
int TQelPasScript::CallProcedure(TProcedure* proc, TQelVariant* result) {
  if (compiled_forms_) {
    if (const CompiledCall* site = CallSiteAt(pos_, *proc)) return RunCall(*site, proc, result);
  }
  Advance();
  PrepareLocals(*proc);
  ScriptCall call(this, *proc);
  if (int r = ReadArguments(*proc, call)) return r;
  return proc->Kind == 1 ? RunScriptFrame(*proc, call, result) : RunHost(*proc, call, result);
}

// A variable with selectors as its compiled form runs a variable alone, a
// text literal shared, and a call, whose result has the parameter's type,
// moved to the slot.
int TQelPasScript::RunArgument(const CompiledArg& a, TQelVariant& slot) {
  if (StackExhausted()) return FailAtToken(seRecursionTooDeep, a.token);
  const CompiledExpression* x = a.expr.form;
  if (a.kind == CompiledArg::kOperand) {
    if (!x || a.expr.form_dest != slot.TypeRef || x->scalar) return EvaluateCompiled(a.expr, slot);
    const CompiledOperand& op = x->operands[0];
    if (op.kind != CompiledOperand::kLiteral) return RunVariableExpression(op, x->end, slot);
    if (op.literal.Code() != svtString || slot.Code() != svtString) return RunExpression(*x, slot);
    slot.StrValue = op.literal.StrValue;
    return 0;
  }
  pos_ = a.token;
  if (!a.expr.call) a.expr.call = CallSiteAt(a.token, *a.expr.callee);
  return a.expr.call ? RunCall(*a.expr.call, a.expr.callee, &slot)
                     : CallProcedure(a.expr.callee, &slot);
}

int TQelPasScript::RunCall(const CompiledCall& site, TProcedure* proc, TQelVariant* result) {
  PrepareLocals(*proc);
  ScriptCall call(this, *proc);
  if (int r = CompiledArguments(site, *proc, call)) return r;
  if (proc->Kind == 1) return RunFrame(*proc, call, result, site.end, true);
  pos_ = site.end;
  return RunHost(*proc, call, result);
}

[[gnu::always_inline]] inline int TQelPasScript::RunScalarCall(const CompiledCall& site,
                                                               TProcedure& proc, Reg* out) {
  PrepareLocals(proc);
  ScriptCall call(this, proc);
  if (int r = CompiledArguments(site, proc, call)) return r;
  // The compiled expression around it sets the reader's position itself.
  if (proc.Kind == 1) {
    if (int r = RunFrame(proc, call, nullptr, site.end, false)) return r;
  } else if (uint16_t code = RunLibrary(proc.LibraryId, call.frame.values,
                                        call.frame.values + proc.Params.size())) {
    return FailAtToken(code, site.end);  // only the library keeps its result's type
  }
  *out = scalar_ops::ToReg(call.frame.values[proc.Params.size()]);
  return 0;
}

// The result of a call among scalar operands: 0 or the call's error.
int TQelPasScript::ScalarCall(const CompiledOperand& op, Reg* out) {
  pos_ = op.token;
  const CompiledCall* site = op.site ? op.site : (op.site = CallSiteAt(op.token, *op.proc));
  if (site) return RunScalarCall(*site, *op.proc, out);
  TQelVariant result;  // of its declared type: the function keeps it
  if (int r = CallProcedure(op.proc, &result)) return r;
  *out = scalar_ops::ToReg(result);
  return 0;
}

// Compound statements check the stack: their nesting follows the text's.
int TQelPasScript::RunSequenceNode(TQelPasScript& e, const CompiledStmt& s) {
  if (e.StackExhausted()) return e.FailAtToken(seRecursionTooDeep, s.token);
  for (const CompiledStmt* item : s.items) {
    if (int r = e.RunCompiled(*item)) return r;
  }
  return s.ends_with_break ? kBreak : 0;
}

// A local that is neither a "var" parameter nor RESULT.
int TQelPasScript::RunAssignLocalNode(TQelPasScript& e, const CompiledStmt& s) {
  if (int r = e.HookAt(s.token)) return r;
  TQelVariant* v = e.frame_->Slot(s.var.index);
  if (v->Flags & kReadOnlyFlag) return e.FailAtToken(seErrorInStatement, s.token);
  return e.EvaluateCompiled(s.expr, *v);
}

// The hook, then the variable an assignment statement writes, as the
// statement reads its name.
inline int TQelPasScript::AssignedVariable(const CompiledStmt& s, TQelVariant** out) {
  if (int r = HookAt(s.token)) return r;
  TQelVariant* v = CompiledSlot(s.var);
  if (v->Flags & kReadOnlyFlag) return FailAtToken(seErrorInStatement, s.token);
  v = ResolveReference(v);
  if (!v || (v->Flags & kReadOnlyFlag)) return FailAtToken(seErrorInStatement, s.token);
  *out = v;
  return 0;
}

int TQelPasScript::RunAssignNode(TQelPasScript& e, const CompiledStmt& s) {
  TQelVariant* v = nullptr;
  if (int r = e.AssignedVariable(s, &v)) return r;
  return e.EvaluateCompiled(s.expr, *v);
}

int TQelPasScript::RunAssignElementNode(TQelPasScript& e, const CompiledStmt& s) {
  TQelVariant* v = nullptr;
  if (int r = e.AssignedVariable(s, &v)) return r;
  if (v->Code() != svtArray) return e.FailAtToken(seTypeMismatch, s.token + 1);
  e.index_.TypeRef = e.longint_type_;
  e.index_.Int = 0;
  if (int r = e.EvaluateCompiled(s.index, e.index_)) return r;
  const int32_t i = static_cast<int32_t>(e.index_.Int);
  if (i < 0 || i >= static_cast<int32_t>(v->Items.size())) {
    return e.FailAtToken(seOutOfRange, s.bracket);
  }
  ElementHold hold(&e);
  return e.EvaluateCompiled(s.expr, *v->Items[static_cast<size_t>(i)]);
}

// The operand alone is read, as the tokens would read it after the text's
// copy; a mismatch shows at the same token, the terminator.
int TQelPasScript::RunAppendNode(TQelPasScript& e, const CompiledStmt& s) {
  TQelVariant* v = nullptr;
  if (int r = e.AssignedVariable(s, &v)) return r;
  TQelVariant operand;  // untyped: takes the operand's type
  e.pos_ = s.expr.start;
  if (int r = e.Evaluate(operand, Terminator::kNone)) return r;
  return ApplyBinary(Tok::kPlus, *v, operand, e.result_types_) ? e.Fail(seTypeMismatch) : 0;
}

int TQelPasScript::RunAssignSelectedNode(TQelPasScript& e, const CompiledStmt& s) {
  if (e.StackExhausted()) return e.FailAtToken(seRecursionTooDeep, s.token);
  TQelVariant* v = nullptr;
  if (int r = e.AssignedVariable(s, &v)) return r;
  if (int r = e.RunSelectors(s.selectors, &v)) return r;
  if (s.code) return e.FailAtToken(s.code, s.bracket);
  // The expression may call code that drops the element being assigned.
  ElementHold hold(&e);
  return e.EvaluateCompiled(s.expr, *v);
}

// As a call statement reads its name: the stack, the hook, then the call.
int TQelPasScript::RunCallNode(TQelPasScript& e, const CompiledStmt& s) {
  if (e.StackExhausted()) return e.FailAtToken(seRecursionTooDeep, s.token);
  if (int r = e.HookAt(s.token)) return r;
  e.pos_ = s.token;
  if (!s.site) s.site = e.CallSiteAt(s.token, *s.proc);
  return s.site ? e.RunCall(*s.site, s.proc, nullptr) : e.CallProcedure(s.proc, nullptr);
}

// Every label is evaluated, also after a match; the first match runs, ELSE
// only without one. Unfinished: the last label may lack its colon, or END
// may not follow ELSE's branch (code), where the statement fails.
template <bool kUnfinished>
int TQelPasScript::RunCaseOf(TQelPasScript& e, const CompiledStmt& s) {
  if (e.StackExhausted()) return e.FailAtToken(seRecursionTooDeep, s.token);
  TQelVariant selector;  // untyped: takes the type of its value
  if (int r = e.EvaluateCompiled(s.expr, selector)) return r;
  bool matched = false;
  // An integer label keeps no text or elements: setting its type and number
  // is all a fresh value needs.
  const bool integer = IsIntegerCode(selector.Code());
  TQelVariant label;  // each label's value in turn
  for (const CompiledLabel& l : s.labels) {
    if (int r = e.HookAt(l.token)) return r;
    bool equal;
    if (l.known && l.known == selector.TypeRef) {
      equal = static_cast<int32_t>(l.value) == static_cast<int32_t>(selector.Int);
    } else {
      if (integer) {
        label.TypeRef = selector.TypeRef;
        label.Flags = 0;
        label.Int = 0;
      } else {
        InitValue(label, selector.TypeRef);
      }
      if (int r = e.EvaluateCompiled(l.expr, label)) return r;
      if (kUnfinished && !l.branch) return e.FailAtToken(seColonExpected, l.branch_token);
      if (integer && IsIntegerCode(label.Code())) {
        // As the operator compares integers: signed 32-bit.
        equal = static_cast<int32_t>(label.Int) == static_cast<int32_t>(selector.Int);
        if (l.expr.form && l.expr.form->AllLiterals()) {
          l.known = selector.TypeRef;
          l.value = label.Int;
        }
      } else if (ApplyBinary(Tok::kEq, label, selector, e.result_types_) != 0) {
        return e.FailAtToken(seTypeMismatch, l.branch_token);
      } else {
        equal = label.Int != 0;
      }
    }
    const bool run = !matched && equal;
    matched = matched || run;
    if (run) {
      if (int r = e.RunCompiled(*l.branch)) return r;
    }
  }
  if (s.else_part && !matched) {
    if (int r = e.RunCompiled(*s.else_part)) return r;
  }
  return kUnfinished && s.code ? e.FailAtToken(s.code, s.bracket) : 0;
}

int TQelPasScript::RunCaseNode(TQelPasScript& e, const CompiledStmt& s) {
  return RunCaseOf<false>(e, s);
}

int TQelPasScript::RunUnfinishedCaseNode(TQelPasScript& e, const CompiledStmt& s) {
  return RunCaseOf<true>(e, s);
}

// An IF, WHILE or CASE whose expression is not followed by its keyword: the
// hook (IF), the expression, then the failure there.
int TQelPasScript::RunUnfinishedNode(TQelPasScript& e, const CompiledStmt& s) {
  if (e.StackExhausted()) return e.FailAtToken(seRecursionTooDeep, s.token);
  if (s.hook_token >= 0) {
    if (int r = e.HookAt(s.hook_token)) return r;
  }
  if (s.kind == CompiledStmt::kCase) {
    TQelVariant selector;
    if (int r = e.EvaluateCompiled(s.expr, selector)) return r;
  } else if (int r = e.CompiledCondition(s.expr)) {
    return r;
  }
  return e.FailAtToken(s.code, s.bracket);
}

int TQelPasScript::RunIfNode(TQelPasScript& e, const CompiledStmt& s) {
  if (e.StackExhausted()) return e.FailAtToken(seRecursionTooDeep, s.token);
  if (int r = e.HookAt(s.token)) return r;
  if (int r = e.CompiledCondition(s.expr)) return r;
  if (e.condition_.Int != 0) {
    if (int r = e.RunCompiled(*s.then_part)) return r;
    return s.else_part ? e.HookAt(s.hook_token) : 0;
  }
  if (!s.else_part) return 0;
  if (int r = e.HookAt(s.hook_token)) return r;
  return e.RunCompiled(*s.else_part);
}

int TQelPasScript::RunWhileNode(TQelPasScript& e, const CompiledStmt& s) {
  if (e.StackExhausted()) return e.FailAtToken(seRecursionTooDeep, s.token);
  for (;;) {
    if (int r = e.CompiledCondition(s.expr)) return r;
    if (e.condition_.Int == 0) return 0;
    if (int r = e.HookAt(s.hook_token)) return r;
    const int r = e.RunCompiled(*s.then_part);
    if (r == kBreak) return 0;
    if (r != 0) return r;
  }
}

int TQelPasScript::RunRepeatNode(TQelPasScript& e, const CompiledStmt& s) {
  if (e.StackExhausted()) return e.FailAtToken(seRecursionTooDeep, s.token);
  for (;;) {
    if (int r = e.HookAt(s.token)) return r;
    const int r = e.RunCompiled(*s.then_part);
    if (r == kBreak) return 0;
    if (r != 0) return r;
    if (int c = e.CompiledCondition(s.expr)) return c;
    if (e.condition_.Int != 0) return 0;
  }
}

int TQelPasScript::RunForNode(TQelPasScript& e, const CompiledStmt& s) {
  if (e.StackExhausted()) return e.FailAtToken(seRecursionTooDeep, s.token);
  TQelVariant* slot = e.CompiledSlot(s.var);
  TQelVariant* var = ResolveReference(slot);
  if (!var || (slot->Flags & kReadOnlyFlag) || (var->Flags & kReadOnlyFlag)) {
    return e.FailAtToken(seVariableExpected, s.token + 1);
  }
  const uint16_t code = var->Code();
  if (!IsIntegerCode(code)) return e.FailAtToken(seIntegerVariableExpected, s.token + 1);
  if (s.code == seAssignmentExpected) return e.FailAtToken(s.code, s.bracket);
  if (int r = e.EvaluateCompiled(s.expr, *var)) return r;
  const int64_t start = static_cast<int32_t>(var->Int);
  if (s.code == seToExpected) return e.FailAtToken(s.code, s.bracket);
  if (int r = e.EvaluateCompiled(s.index, *var)) return r;
  const int64_t end = static_cast<int32_t>(var->Int);
  if (s.code == seDoExpected) return e.FailAtToken(s.code, s.bracket);
  const int64_t count = s.downto ? start - end + 1 : end - start + 1;
  LoopVariableLock lock(var);
  for (int64_t k = 0; k < count; ++k) {
    if (int r = e.HookAt(s.hook_token)) return r;
    var->Int = TruncateToWidth(code, s.downto ? start - k : start + k);
    const int r = e.RunCompiled(*s.then_part);
    if (r == kBreak) break;
    if (r != 0) return r;
  }
  return 0;
}

int TQelPasScript::RunExitNode(TQelPasScript& e, const CompiledStmt& s) {
  return e.FailAtToken(seExit, s.token);
}

int TQelPasScript::RunFailNode(TQelPasScript& e, const CompiledStmt& s) {
  if (s.hook_token >= 0) {
    if (int r = e.HookAt(s.hook_token)) return r;
  }
  return e.FailAtToken(s.code, s.token);
}

}  // namespace script

// Runs the compiled form of a body. Each node does what running its tokens
// does, in the same order: the same hook calls with the same offsets, the same
// checks, the same errors at the same tokens. The reader's position matters
// only where tokens are read (expressions, statements run from their tokens)
// and where errors and hooks take their offset, so it is set just there.
#include "script/body_compiler.h"
#include "script/engine.h"
#include "script/scalar_ops.h"

namespace script {

// The nodes' expressions: their programs. The reader's position after one
// matters to no node, so they leave it.
[[gnu::always_inline]] inline int TQelPasScript::EvaluateCompiled(const CompiledExpr& e,
                                                                  TQelVariant& dest) {
  if (e.program && e.form_dest == dest.TypeRef) {
    return e.program->run(*this, e.program, e.registers, frame_->values, &dest);
  }
  return EvaluateFirst(e, dest);
}

// The first run of a node's expression for a destination type: finds its
// compiled form. Not inline: it runs once per expression.
[[gnu::noinline]] int TQelPasScript::EvaluateFirst(const CompiledExpr& e, TQelVariant& dest) {
  pos_ = e.start;
  e.form = nullptr;
  e.program = nullptr;
  const CompiledExpression* x = ExpressionFor(e.start, dest.TypeRef, e.extra);
  if (!x) return EvaluateTokens(dest, e.extra);
  e.form = x;
  e.form_dest = dest.TypeRef;
  e.program = x->program.data();
  e.registers = x->registers.get();
  return x->Run(*this, frame_->values, dest);
}

[[gnu::always_inline]] inline int TQelPasScript::CompiledCondition(const CompiledExpr& e) {
  condition_.TypeRef = result_types_.boolean;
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
    const int end = shape.Expression(a.token, Terminator::kNone, nullptr);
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
               shape.Selectors(a.token + 1, nullptr) == end) {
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
    for (const TProcParam& l : proc.Locals) add(l.Name, l.Type);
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

void TQelPasScript::NextStackBlock(size_t n) {
  constexpr size_t kBlockSlots = 1024;
  const size_t next = static_cast<size_t>(stack_block_ + 1);
  if (next == stack_blocks_.size() || stack_block_sizes_[next] < n) {
    const size_t size = n > kBlockSlots ? n : kBlockSlots;
    const auto at = static_cast<std::ptrdiff_t>(next);
    stack_blocks_.insert(stack_blocks_.begin() + at, std::make_unique<TQelVariant[]>(size));
    stack_block_sizes_.insert(stack_block_sizes_.begin() + at, size);
  }
  stack_block_ = static_cast<int>(next);
  stack_top_ = stack_blocks_[next].get();
  stack_end_ = stack_top_ + stack_block_sizes_[next];
}

bool TQelPasScript::AcceptsVarArgument(const TProcParam& p, const TQelVariant& target) {
  if (target.TypeRef == p.Type) return true;
  return p.Type && p.Type->BaseType == svtArray && !p.Type->Element && target.Code() == svtArray;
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
  // Only the number's own bytes: a wider copy would load what was just stored
  // narrower, which the store buffer cannot forward.
  const TQelVariant& v = call.frame.values[proc.Params.size()];
  const RegKind kind = KindOf(v.Code());
  if (kind == RegKind::kInt) {
    out->i = v.Int;
  } else if (kind == RegKind::kDouble) {
    out->d = v.Dbl;
  } else {
    out->e = v.Ext;
  }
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

// The hook at the node's token, then the node: out of line, since a call
// inline would make every run of the node save the registers it needs.
template <int (*kRun)(TQelPasScript&, const CompiledStmt&)>
[[gnu::noinline]] int TQelPasScript::HookThen(TQelPasScript& e, const CompiledStmt& s) {
  if (int r = e.HookAt(s.token)) return r;
  return kRun(e, s);
}

// An assignment after its hook.
template <bool kLocal>
[[gnu::always_inline]] inline int TQelPasScript::Assign(TQelPasScript& e, const CompiledStmt& s) {
  TQelVariant* v = kLocal ? e.frame_->Slot(s.var.index) : e.CompiledSlot(s.var);
  if (v->Flags & kReadOnlyFlag) return e.FailAtToken(seErrorInStatement, s.token);
  if constexpr (!kLocal) {
    v = ResolveReference(v);
    if (!v || (v->Flags & kReadOnlyFlag)) return e.FailAtToken(seErrorInStatement, s.token);
  }
  return e.EvaluateCompiled(s.expr, *v);
}

// A local that is neither a "var" parameter nor RESULT.
int TQelPasScript::RunAssignLocalNode(TQelPasScript& e, const CompiledStmt& s) {
  if (e.statement_hook_) return HookThen<Assign<true>>(e, s);
  return Assign<true>(e, s);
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
  if (e.statement_hook_) return HookThen<Assign<false>>(e, s);
  return Assign<false>(e, s);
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
  return e.AssignInPlace(s, *v->Items[static_cast<size_t>(i)]);
}

// The value into an element or field found before it: the value may call
// code that drops it. A variable alone moves where it stands (a text by a
// share), past the expression's own layers.
[[gnu::always_inline]] inline int TQelPasScript::AssignInPlace(const CompiledStmt& s,
                                                               TQelVariant& v) {
  ElementHold hold(this);
  const CompiledExpression* x = s.expr.form;
  if (s.moved && x == s.seen && s.expr.form_dest == v.TypeRef) {
    return RunVariableExpression(x->operands[0], x->end, v);
  }
  const int r = EvaluateCompiled(s.expr, v);
  if (s.expr.form != s.seen) {
    s.seen = s.expr.form;
    s.moved = s.seen && !s.seen->scalar && s.seen->VariableAlone();
  }
  return r;
}

// The operand alone is read, as the tokens would read it after the text's
// copy; a mismatch shows at the same token, the terminator.
int TQelPasScript::RunAppendNode(TQelPasScript& e, const CompiledStmt& s) {
  TQelVariant* v = nullptr;
  if (int r = e.AssignedVariable(s, &v)) return r;
  TQelVariant operand;  // untyped: takes the operand's type
  if (int r = e.EvaluateCompiled(s.expr, operand)) return r;
  if (!ApplyBinary(Tok::kPlus, *v, operand, e.result_types_)) return 0;
  // A compiled form leaves the reader where it was; the tokens leave it at the end.
  if (s.expr.form) e.pos_ = s.expr.form->end;
  return e.Fail(seTypeMismatch);
}

int TQelPasScript::RunAssignSelectedNode(TQelPasScript& e, const CompiledStmt& s) {
  if (e.StackExhausted()) return e.FailAtToken(seRecursionTooDeep, s.token);
  TQelVariant* v = nullptr;
  if (int r = e.AssignedVariable(s, &v)) return r;
  if (int r = e.RunSelectors(s.selectors, &v)) return r;
  if (s.code) return e.FailAtToken(s.code, s.bracket);
  return e.AssignInPlace(s, *v);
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
  TQelVariant label;              // each label's value in turn
  const CompiledStmt* list = &s;  // or the tail of a branch run
  for (const CompiledStmt* tail = nullptr;; list = tail, tail = nullptr) {
    for (const CompiledLabel& l : list->labels) {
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
        if (kUnfinished && l.tail) {
          tail = l.tail;
          break;
        }
      }
    }
    if (!tail) break;
  }
  if (list->else_part && !matched) {
    if (int r = e.RunCompiled(*list->else_part)) return r;
    if (kUnfinished && list->after) return e.RunCompiled(*list->after);
  }
  return kUnfinished && list->code ? e.FailAtToken(list->code, list->bracket) : 0;
}

template int TQelPasScript::RunCaseOf<false>(TQelPasScript& e, const CompiledStmt& s);
template int TQelPasScript::RunCaseOf<true>(TQelPasScript& e, const CompiledStmt& s);

// An IF or WHILE whose condition is not followed by its keyword: the hook
// (IF), the condition, then the failure there.
int TQelPasScript::RunUnfinishedNode(TQelPasScript& e, const CompiledStmt& s) {
  if (e.StackExhausted()) return e.FailAtToken(seRecursionTooDeep, s.token);
  if (s.hook_token >= 0) {
    if (int r = e.HookAt(s.hook_token)) return r;
  }
  if (int r = e.CompiledCondition(s.expr)) return r;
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

// An IF whose two ways go on differently (BodyCompiler::If).
int TQelPasScript::RunIfPathsNode(TQelPasScript& e, const CompiledStmt& s) {
  if (e.StackExhausted()) return e.FailAtToken(seRecursionTooDeep, s.token);
  if (int r = e.HookAt(s.token)) return r;
  if (int r = e.CompiledCondition(s.expr)) return r;
  const bool taken = e.condition_.Int != 0;
  if (taken) {
    if (int r = e.RunCompiled(*s.then_part)) return r;
  }
  const int32_t hook = taken ? s.bracket : s.hook_token;
  if (hook >= 0) {
    if (int r = e.HookAt(hook)) return r;
  }
  const CompiledStmt* next = taken ? s.after : s.else_part;
  return next ? e.RunCompiled(*next) : 0;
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
    if (r == kBreak) return s.else_part ? e.RunCompiled(*s.else_part) : 0;
    if (r != 0) return r;
    if (int c = e.CompiledCondition(s.expr)) return c;
    if (e.condition_.Int != 0) return s.after ? e.RunCompiled(*s.after) : 0;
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

// Code 0: the hook alone.
int TQelPasScript::RunFailNode(TQelPasScript& e, const CompiledStmt& s) {
  if (s.hook_token >= 0) {
    if (int r = e.HookAt(s.hook_token)) return r;
  }
  return e.FailAtToken(s.code, s.token);
}

}  // namespace script

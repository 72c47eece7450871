// Runs the compiled form of a body. Each node does what running its tokens
// does, in the same order: the same hook calls with the same offsets, the same
// checks, the same errors at the same tokens. The reader's position matters
// only where tokens are read (expressions, statements run from their tokens)
// and where errors and hooks take their offset, so it is set just there.
#include <cstring>
#include <type_traits>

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
  std::unique_ptr<CompiledCall> site = BodyCompiler(*this, *running_).CallSite(token, callee);
  if (!site) {
    slot = kNoCallSite;
    return nullptr;
  }
  call_sites_.push_back(std::move(site));
  slot = static_cast<int32_t>(call_sites_.size()) - 1;
  return call_sites_.back().get();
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

// A result among scalar operands, in two 8-byte halves (an Extended's too):
// a 16-byte load just after the callee's 8-byte store of its number would
// wait for the store.
[[gnu::always_inline]] inline void MoveValue(Reg& dest, const TQelVariant& src) {
  static_assert(sizeof(Reg) == 16);
  int64_t lo, hi;
  std::memcpy(&lo, &src.Int, 8);
  std::memcpy(&hi, reinterpret_cast<const char*>(&src.Int) + 8, 8);
  asm("" : "+r"(lo));  // keeps the compiler from joining the halves again
  std::memcpy(&dest, &lo, 8);
  std::memcpy(reinterpret_cast<char*>(&dest) + 8, &hi, 8);
}

}  // namespace

// The body of a script call whose arguments are in place, the stack and the
// depth checked first. Inline: every call of a script procedure ends here.
[[gnu::always_inline]] inline int TQelPasScript::RunFrame(TProcedure& proc, ScriptCall& call,
                                                          int32_t after) {
  if (call_depth_ >= max_call_depth_ || CallStackExhausted()) {
    return FailAtToken(seRecursionTooDeep, after);
  }
  // The body runs with its own frame; the caller's comes back (after a
  // fault, the next call from the host sets them afresh).
  ScriptFrame* const caller_frame = frame_;
  TProcedure* const caller = running_;
  frame_ = &call.frame;
  running_ = &proc;
  ++call_depth_;
  int r = 0;
  if (!compiled_forms_ || !proc.Compiled) {
    r = RunBodyFirst(proc);
  } else if (const CompiledStmt& root = *proc.Compiled->root; proc.Compiled->sequence) {
    // The body's own block: the stack was just checked.
    for (const CompiledStmt* item : root.items) {
      if ((r = RunCompiled(*item)) != 0) break;
    }
    if (r == 0 && root.ends_with_break) r = kBreak;
  } else {
    r = RunCompiled(root);
  }
  frame_ = caller_frame;
  running_ = caller;
  --call_depth_;
  if (r == seExit || r == kBreak) {
    // EXIT, or a BREAK outside any loop, ends the procedure normally.
    last_error_code_ = 0;
    last_error_pos_ = -1;
    r = 0;
  }
  return r;
}

int TQelPasScript::RunScriptFrame(TProcedure& proc, ScriptCall& call, TQelVariant* result) {
  if (int r = RunFrame(proc, call, pos_)) return r;
  if (proc.IsFunction) MoveValue(*result, call.frame.values[proc.Params.size()]);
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

// The body from its tokens: its locals' failure, or its compiled form made
// at its first run.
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
  if (compiled_forms_ && proc.Compiled) return RunCompiled(*proc.Compiled->root);
  return RunStatement();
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

void TQelPasScript::PreviousStackBlock() {
  const int b = --stack_block_;
  stack_end_ = b < 0 ? nullptr : stack_blocks_[b].get() + stack_block_sizes_[b];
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
    } else if (a.kind <= CompiledArg::kConstant) {
      // Of the parameter's type, copied as its program would: the number
      // (a Double's bits too), the text shared.
      const TQelVariant* v = a.kind == CompiledArg::kConstant ? &a.value : CompiledSlot(a.var);
      if (a.var.through_reference) v = ResolveReference(v);
      if (v && v->TypeRef == slot->TypeRef) {
        slot->Int = v->Int;
        if (!v->StrValue.empty()) slot->StrValue = v->StrValue;
      } else if (int r = EvaluateCompiled(a.expr, *slot)) {
        return r;
      } else if (a.kind == CompiledArg::kConstant) {
        a.value.TypeRef = slot->TypeRef;
        a.value.Int = slot->Int;
        a.value.StrValue = slot->StrValue;
      }
    } else if (a.kind == CompiledArg::kCall) {
      // As the expression runs a call alone.
      if (StackExhausted()) return FailAtToken(seRecursionTooDeep, a.token);
      pos_ = a.token;
      if (!a.site) a.site = CallSiteAt(a.token, *a.callee);
      if (int r = RunCall(a.site, a.callee, slot)) return r;
    } else {
      return FailAtToken(a.code, a.token);
    }
    ++k;
  }
  return 0;
}

// call -> name arguments
// One call, from its compiled form or (site null) from its tokens with the
// reader at the name: the frame, the arguments, the body or the host, then
// the result into out (when given). What fails after the arguments fails at
// the token after the call, where the reader is left.
template <typename Out>
[[gnu::always_inline]] inline int TQelPasScript::Call(const CompiledCall* site, TProcedure& proc,
                                                      Out* out) {
  if (!site) Advance();
  PrepareLocals(proc);
  ScriptCall call(this, proc);
  if (int r = site ? CompiledArguments(*site, proc, call) : ReadArguments(proc, call)) return r;
  const int32_t after = site ? site->end : pos_;
  TQelVariant* const values = call.frame.values;
  if (proc.Kind == 1) {
    if (int r = RunFrame(proc, call, after)) return r;
  } else {
    TQelVariant* const result = proc.IsFunction ? values + proc.Params.size() : nullptr;
    const uint16_t code = proc.LibraryId >= 0 ? RunLibrary(proc.LibraryId, values, result)
                                              : CallHostFunction(proc, values, result);
    if (code != 0) return FailAtToken(code, after);
  }
  pos_ = after;
  // Among scalar operands, the callee is a function.
  if (std::is_same_v<Out, Reg> || (out && proc.IsFunction)) {
    MoveValue(*out, values[proc.Params.size()]);
  }
  return 0;
}

int TQelPasScript::RunCall(const CompiledCall* site, TProcedure* proc, TQelVariant* result) {
  return Call(site, *proc, result);
}

// The call of a program's kCall instruction, its number into out; then the
// rest of the program, unless the call wrote the destination (the last
// instruction). Only the library keeps its result's type, so no other host
// is called here.
int TQelPasScript::ScalarCall(const Instr* in, Reg* out, Reg* regs, TQelVariant* frame,
                              TQelVariant* dest) {
  const CompiledOperand& op = *in->operand;
  const CompiledCall* site = op.site ? op.site : (op.site = CallSiteAt(op.token, *op.proc));
  if (!site) pos_ = op.token;
  if (int r = Call(site, *op.proc, out)) return r;
  return in->dp == Place::kDest ? 0 : in[1].run(*this, in + 1, regs, frame, dest);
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

// The variable an assignment writes, as the statement reads its name; null
// when it cannot be written. A local (kLocal) is neither a "var" parameter
// nor RESULT.
template <bool kLocal>
[[gnu::always_inline]] inline TQelVariant* TQelPasScript::Written(const CompiledStmt& s) {
  TQelVariant* v = kLocal ? frame_->Slot(s.var.index) : CompiledSlot(s.var);
  if (v->Flags & kReadOnlyFlag) return nullptr;
  if constexpr (!kLocal) {
    v = ResolveReference(v);
    if (!v || (v->Flags & kReadOnlyFlag)) return nullptr;
  }
  return v;
}

// An assignment after its hook.
template <bool kLocal>
[[gnu::always_inline]] inline int TQelPasScript::Assign(TQelPasScript& e, const CompiledStmt& s) {
  TQelVariant* v = e.Written<kLocal>(s);
  return v ? e.EvaluateCompiled(s.expr, *v) : e.FailAtToken(seErrorInStatement, s.token);
}

template <bool kLocal>
int TQelPasScript::RunAssignNode(TQelPasScript& e, const CompiledStmt& s) {
  if (e.statement_hook_) return HookThen<Assign<kLocal>>(e, s);
  return Assign<kLocal>(e, s);
}

template int TQelPasScript::RunAssignNode<false>(TQelPasScript& e, const CompiledStmt& s);
template int TQelPasScript::RunAssignNode<true>(TQelPasScript& e, const CompiledStmt& s);

// The hook, then the variable an assignment statement writes.
inline int TQelPasScript::AssignedVariable(const CompiledStmt& s, TQelVariant** out) {
  if (int r = HookAt(s.token)) return r;
  *out = Written<false>(s);
  return *out ? 0 : FailAtToken(seErrorInStatement, s.token);
}

int TQelPasScript::RunAssignElementNode(TQelPasScript& e, const CompiledStmt& s) {
  TQelVariant* v = nullptr;
  if (int r = e.AssignedVariable(s, &v)) return r;
  if (v->Code() != svtArray) return e.FailAtToken(seTypeMismatch, s.token + 1);
  int32_t i;
  if (s.index_slot >= 0) {
    // As the local's number becomes a Longint index.
    i = static_cast<int32_t>(e.frame_->Slot(s.index_slot)->Int);
  } else {
    e.index_.TypeRef = e.longint_type_;
    e.index_.Int = 0;
    if (int r = e.EvaluateCompiled(s.index, e.index_)) return r;
    i = static_cast<int32_t>(e.index_.Int);
    // A local alone of an integer type: its slot keeps that type, so the
    // next writes read it where it stands.
    if (s.index_slot == -1) {
      const CompiledExpression* x = s.index.form;
      const CompiledOperand* op = x && x->VariableAlone() ? &x->operands[0] : nullptr;
      const bool plain = op && op->kind == CompiledOperand::kLocal && op->selectors.empty() &&
                         IsIntegerCode(e.frame_->Slot(op->index)->Code());
      s.index_slot = plain ? op->index : -2;
    }
  }
  if (i < 0 || i >= static_cast<int32_t>(v->Items.size())) {
    return e.FailAtToken(seOutOfRange, s.bracket);
  }
  return e.AssignInPlace(s, *v->Items[static_cast<size_t>(i)]);
}

// The value into an element or field found before it: the value may call
// code that drops it.
[[gnu::always_inline]] inline int TQelPasScript::AssignInPlace(const CompiledStmt& s,
                                                               TQelVariant& v) {
  ElementHold hold(this);
  return EvaluateCompiled(s.expr, v);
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
  return e.RunCall(s.site, s.proc, nullptr);
}

// Every label is evaluated, also after a match; the first match runs, ELSE
// only without one. Unfinished: the last label may lack its colon, or OF or
// END may be missing (code), where the statement fails; a branch run may
// read on elsewhere (tail, after).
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

// ifstat: the hook, the condition, then the way it selects: the THEN
// branch and the hook at bracket, or the hook at hook_token and the ELSE
// branch. A hook at -1 is none.
int TQelPasScript::RunIfNode(TQelPasScript& e, const CompiledStmt& s) {
  if (e.StackExhausted()) return e.FailAtToken(seRecursionTooDeep, s.token);
  if (int r = e.HookAt(s.token)) return r;
  if (int r = e.CompiledCondition(s.expr)) return r;
  if (e.condition_.Int != 0) {
    if (int r = e.RunCompiled(*s.then_part)) return r;
    return s.bracket >= 0 ? e.HookAt(s.bracket) : 0;
  }
  if (!s.else_part) return 0;
  // Most runs have no hook: that test comes first.
  if (e.statement_hook_ && s.hook_token >= 0) {
    if (int r = e.HookAt(s.hook_token)) return r;
  }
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

// A statement that fails where it stands: the hook at hook_token unless -1,
// the condition of an IF or WHILE without its THEN or DO (expr, unless its
// start is -1), then the code at bracket; code 0: the hook alone.
int TQelPasScript::RunFailNode(TQelPasScript& e, const CompiledStmt& s) {
  const bool condition = s.expr.start >= 0;
  if (condition && e.StackExhausted()) return e.FailAtToken(seRecursionTooDeep, s.token);
  if (s.hook_token >= 0) {
    if (int r = e.HookAt(s.hook_token)) return r;
  }
  if (condition) {
    if (int r = e.CompiledCondition(s.expr)) return r;
  }
  return e.FailAtToken(s.code, s.bracket);
}

}  // namespace script

// Runs the compiled form of a body. Each node does what running its tokens
// does, in the same order: the same hook calls with the same offsets, the same
// checks, the same errors at the same tokens. The reader's position matters
// only where tokens are read (expressions, statements run from their tokens)
// and where errors and hooks take their offset, so it is set just there.
#include "script/body_compiler.h"
#include "script/engine.h"
#include "script/expression_plan.h"

namespace script {

namespace {

constexpr int32_t kNoCallSite = -2;

}  // namespace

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

// As CallProcedure reads the call from its tokens, with the same checks at the same tokens.
int TQelPasScript::RunCall(const CompiledCall& site, TProcedure* proc, TQelVariant* result) {
  FrameLease lease(this);
  TScriptVarList& frame = *lease.frame;
  frame.BeginFrame(proc);
  for (size_t k = 0; k < site.args.size(); ++k) {
    const TProcParam& p = proc->Params[k];
    const CompiledArg& a = site.args[k];
    if (p.ByRef) {
      TQelVariant* slot = CompiledSlot(a.var);
      TQelVariant* target = ResolveReference(slot);
      if (!target || (slot->Flags & kReadOnlyFlag) || (target->Flags & kReadOnlyFlag)) {
        return FailAtToken(seVariableExpected, a.token);
      }
      if (!AcceptsVarArgument(p, *target)) return FailAtToken(seTypeMismatch, a.token + 1);
      frame.AddNew(p.Name, reference_type_)->Ref = target;
    } else {
      TQelVariant* v = frame.AddNew(p.Name, p.Type);
      if (int r = EvaluateCompiled(a.expr, *v)) return r;
    }
  }
  pos_ = site.end;
  return Invoke(proc, frame, result);
}

int TQelPasScript::EvaluateUnplanned(const CompiledExpr& e, TQelVariant& dest) {
  pos_ = e.start;
  const int r = Evaluate(dest, e.extra);
  const IntegerPlanRef& ip = integer_plan_of_token_[e.start];
  e.plan = ip.plan;
  e.plan_dest = ip.dest_type;
  return r;
}

int TQelPasScript::CompiledCondition(const CompiledExpr& e) {
  condition_.TypeRef = result_types_.boolean;
  condition_.Int = 0;
  return EvaluateCompiled(e, condition_);
}

int TQelPasScript::RunCompiled(const CompiledStmt& s) {
  if (StackExhausted()) return FailAtToken(seRecursionTooDeep, s.token);
  switch (s.kind) {
    case CompiledStmt::kSequence:
      for (const CompiledStmt* item : s.items) {
        if (int r = RunCompiled(*item)) return r;
      }
      return s.ends_with_break ? kBreak : 0;

    case CompiledStmt::kAssign:
    case CompiledStmt::kAssignElement: {
      if (int r = HookAt(s.token)) return r;
      TQelVariant* v = CompiledSlot(s.var);
      if (v->Flags & kReadOnlyFlag) return FailAtToken(seErrorInStatement, s.token);
      v = ResolveReference(v);
      if (!v || (v->Flags & kReadOnlyFlag)) return FailAtToken(seErrorInStatement, s.token);
      if (s.kind == CompiledStmt::kAssignElement) {
        if (v->Code() != svtArray) return FailAtToken(seTypeMismatch, s.token + 1);
        index_.TypeRef = longint_type_;
        index_.Int = 0;
        if (int r = EvaluateCompiled(s.index, index_)) return r;
        const int32_t i = static_cast<int32_t>(index_.Int);
        if (i < 0 || i >= static_cast<int32_t>(v->Items.size())) {
          return FailAtToken(seOutOfRange, s.bracket);
        }
        v = v->Items[static_cast<size_t>(i)].get();
      }
      return EvaluateCompiled(s.expr, *v);
    }

    case CompiledStmt::kTokens:
      pos_ = s.token;
      return RunPrimitive();

    case CompiledStmt::kIf:
      if (int r = HookAt(s.token)) return r;
      if (int r = CompiledCondition(s.expr)) return r;
      if (condition_.Int != 0) {
        if (int r = RunCompiled(*s.then_part)) return r;
        return s.else_part ? HookAt(s.else_token) : 0;
      }
      if (!s.else_part) return 0;
      if (int r = HookAt(s.else_token)) return r;
      return RunCompiled(*s.else_part);

    case CompiledStmt::kWhile:
      for (;;) {
        if (int r = CompiledCondition(s.expr)) return r;
        if (condition_.Int == 0) return 0;
        if (int r = HookAt(s.else_token)) return r;
        const int r = RunCompiled(*s.then_part);
        if (r == kBreak) return 0;
        if (r != 0) return r;
      }

    case CompiledStmt::kRepeat:
      for (;;) {
        if (int r = HookAt(s.token)) return r;
        const int r = RunCompiled(*s.then_part);
        if (r == kBreak) return 0;
        if (r != 0) return r;
        if (int c = CompiledCondition(s.expr)) return c;
        if (condition_.Int != 0) return 0;
      }

    case CompiledStmt::kFor: {
      TQelVariant* slot = CompiledSlot(s.var);
      TQelVariant* var = ResolveReference(slot);
      if (!var || (slot->Flags & kReadOnlyFlag) || (var->Flags & kReadOnlyFlag)) {
        return FailAtToken(seVariableExpected, s.token + 1);
      }
      const uint16_t code = var->Code();
      if (!IsIntegerCode(code)) return FailAtToken(seIntegerVariableExpected, s.token + 1);
      if (int r = EvaluateCompiled(s.expr, *var)) return r;
      const int64_t start = static_cast<int32_t>(var->Int);
      if (int r = EvaluateCompiled(s.index, *var)) return r;
      const int64_t end = static_cast<int32_t>(var->Int);
      const int64_t count = s.downto ? start - end + 1 : end - start + 1;
      // Read-only while the loop runs, writable again however it ends.
      struct ReadOnlyGuard {
        TQelVariant* v;
        ~ReadOnlyGuard() { v->Flags &= static_cast<uint8_t>(~kReadOnlyFlag); }
      } guard{var};
      var->Flags |= kReadOnlyFlag;
      for (int64_t k = 0; k < count; ++k) {
        if (int r = HookAt(s.else_token)) return r;
        var->Int = TruncateToWidth(code, s.downto ? start - k : start + k);
        const int r = RunCompiled(*s.then_part);
        if (r == kBreak) break;
        if (r != 0) return r;
      }
      return 0;
    }

    case CompiledStmt::kExit: return FailAtToken(seExit, s.token);

    case CompiledStmt::kFail: return FailAtToken(s.code, s.token);
  }
  return 0;
}

}  // namespace script

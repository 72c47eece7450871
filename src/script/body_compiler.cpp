// Compiles a procedure body into the statement tree of compiled_body.h. Each
// function reads one construct the way running it reads it and returns its
// node and the token where running it ends (kNever when it cannot end
// normally: it always breaks, exits or fails); it returns null when the
// construct is beyond what the tree follows (compiled_body.h), and the body
// then stays on the token path.
#include "script/body_compiler.h"

#include "script/engine.h"

namespace script {

namespace {

constexpr int kNever = -1;
constexpr int32_t kUnknownEnd = -2;
constexpr int32_t kCutEnd = -3;
// Selectors read until one fails to end.
constexpr int kOpenEnd = 0x7fffffff;

}  // namespace

BodyCompiler::BodyCompiler(TQelPasScript& engine, const TProcedure& proc)
    : engine_(engine), t_(engine.toks_.tokens) {
  for (const TProcParam& p : proc.Params) {
    frame_names_.push_back(p.Name);
    frame_references_.push_back(p.ByRef);
    frame_types_.push_back(p.Type);
  }
  if (proc.IsFunction) {
    frame_names_.push_back("RESULT");
    frame_references_.push_back(false);
    frame_types_.push_back(proc.ResultType);
  }
  for (const TLocalVar& l : proc.Locals) {
    frame_names_.push_back(l.Name);
    frame_references_.push_back(false);
    frame_types_.push_back(l.Type);
  }
}

std::unique_ptr<CompiledBody> BodyCompiler::Compile(int body_token) {
  body_ = std::make_unique<CompiledBody>();
  int end = 0;
  body_->root = Statement(body_token, &end);
  if (!body_->root || stack_cut_) return nullptr;
  return std::move(body_);
}

Resolved BodyCompiler::Lookup(int token, int* index, TQelVariant** global) const {
  const std::string& name = engine_.symbols_.Name(t_[token].sym);
  for (size_t i = 0; i < frame_names_.size(); ++i) {
    if (frame_names_[i] == name) {
      *index = static_cast<int>(i);
      return Resolved::kLocal;
    }
  }
  if (auto g = engine_.global_index_.find(name); g != engine_.global_index_.end()) {
    *index = g->second;
    *global = engine_.globals_.Get(g->second);
    return Resolved::kGlobal;
  }
  if (TProcedure* p = engine_.FindProcedure(name)) {
    for (int i = 0; i < static_cast<int>(engine_.procedures_.size()); ++i) {
      if (engine_.procedures_[i].get() == p) {
        *index = i;
        return Resolved::kProcedure;
      }
    }
  }
  return Resolved::kUnknown;
}

bool BodyCompiler::Variable(int token, CompiledVar* var) const {
  if (Kind(token) != Tok::kIdent) return false;
  int index = -1;
  TQelVariant* global = nullptr;
  switch (Lookup(token, &index, &global)) {
    case Resolved::kLocal:
      var->local = true;
      var->index = index;
      var->through_reference = frame_references_[static_cast<size_t>(index)];
      return true;
    case Resolved::kGlobal:
      var->local = false;
      var->index = index;
      var->global = global;
      return true;
    default:
      return false;
  }
}

int BodyCompiler::SkipEnd(int from) const {
  int end = from;
  return engine_.Skip(from, &end) == 0 ? end : kNever;
}

// Expressions: only where they end is needed; their tokens are read at run time.

int BodyCompiler::ExpressionEnd(int i, Terminator extra) const {
  if (engine_.StackExhausted()) {
    stack_cut_ = true;
    return kNever;
  }
  for (;;) {
    i = OperandEnd(SkipPrefixes(i));
    if (i == kNever) return kNever;
    if (OperatorLevel(Kind(i)) != 0) {
      ++i;
      continue;
    }
    return EndsExpression(Kind(i), extra) ? i : kNever;
  }
}

int BodyCompiler::OperandEnd(int i) const {
  switch (Kind(i)) {
    case Tok::kLParen: {
      // Kept for the load, so that nested parentheses are read once however
      // often the expressions inside them are compiled. Nesting past the
      // stack budget counts as having no end: it fails when run anyway, and
      // the tokens report it.
      int32_t& known = engine_.paren_end_[static_cast<size_t>(i)];
      if (known == kUnknownEnd) {
        const bool was_cut = stack_cut_;
        stack_cut_ = false;
        const int e = ExpressionEnd(i + 1, Terminator::kNone);
        known = e != kNever && Kind(e) == Tok::kRParen ? e + 1 : kNever;
        if (stack_cut_) known = kCutEnd;
        stack_cut_ = stack_cut_ || was_cut;
      }
      if (known == kCutEnd) {
        // Sought past the stack budget once: whoever meets it again is cut too.
        stack_cut_ = true;
        return kNever;
      }
      return known;
    }
    case Tok::kIdent: {
      int index = -1;
      TQelVariant* global = nullptr;
      switch (Lookup(i, &index, &global)) {
        case Resolved::kLocal:
        case Resolved::kGlobal:
          return SelectorsEnd(i + 1);
        case Resolved::kProcedure:
          return CallEnd(i, *engine_.procedures_[index]);
        default:
          return kNever;
      }
    }
    case Tok::kInteger:
    case Tok::kHex:
    case Tok::kReal:
      return i + 1;
    case Tok::kString:
    case Tok::kCharConst:
      while (Kind(i) == Tok::kString || Kind(i) == Tok::kCharConst) ++i;
      return i;
    default:
      return kNever;
  }
}

int BodyCompiler::SelectorsEnd(int i) const {
  for (;;) {
    if (Kind(i) == Tok::kLBracket) {
      for (;;) {
        const int e = ExpressionEnd(i + 1, Terminator::kBracket);
        if (e == kNever) return kNever;
        i = e;
        if (Kind(i) == Tok::kRBracket) break;
        if (Kind(i) != Tok::kComma) return kNever;
      }
      ++i;
    } else if (Kind(i) == Tok::kPeriod) {
      if (Kind(i + 1) != Tok::kIdent) return kNever;
      i += 2;
    } else {
      return i;
    }
  }
}

bool BodyCompiler::Selectors(int i, int end, std::vector<CompiledSelector>* out) const {
  for (int j = i; j < end;) {
    CompiledSelector s;
    s.token = j;
    if (Kind(j) != Tok::kPeriod && Kind(j) != Tok::kLBracket) return false;
    if (Kind(j) == Tok::kPeriod) {
      if (Kind(j + 1) != Tok::kIdent) return false;
      s.field = true;
      s.name_token = j + 1;
      s.name = &engine_.symbols_.Name(t_[j + 1].sym);
      out->push_back(s);
      j += 2;
      continue;
    }
    for (bool continuation = false;;) {
      s.continuation = continuation;
      s.index_start = j + 1;
      s.after = ExpressionEnd(j + 1, Terminator::kBracket);
      if (s.after < 0) {
        // An index without an end fails when evaluated: nothing after it is read.
        if (stack_cut_) return false;
        out->push_back(s);
        return true;
      }
      s.comma = Kind(s.after) == Tok::kComma;
      if (!s.comma && Kind(s.after) != Tok::kRBracket) return false;
      out->push_back(s);
      j = s.after;
      if (!s.comma) break;
      s.token = j;
      continuation = true;
    }
    ++j;
  }
  return true;
}

int BodyCompiler::CallEnd(int i, const TProcedure& proc) const {
  int j = i + 1;
  if (proc.Params.empty()) {
    if (Kind(j) != Tok::kLParen) return j;
    return Kind(j + 1) == Tok::kRParen ? j + 2 : kNever;
  }
  if (Kind(j) != Tok::kLParen) return kNever;
  ++j;
  for (size_t k = 0; k < proc.Params.size(); ++k) {
    if (proc.Params[k].ByRef) {
      CompiledVar var;
      if (!Variable(j, &var)) return kNever;
      j = SelectorsEnd(j + 1);
    } else {
      j = ExpressionEnd(j, Terminator::kNone);
    }
    if (j == kNever) return kNever;
    const Tok want = k + 1 < proc.Params.size() ? Tok::kComma : Tok::kRParen;
    if (Kind(j) != want) return kNever;
    ++j;
  }
  return j;
}

std::unique_ptr<CompiledCall> BodyCompiler::CallSite(int i, const TProcedure& callee) const {
  auto site = std::make_unique<CompiledCall>();
  // Reading fails at the token, after the arguments before it.
  auto failing = [&](uint16_t code, int token) {
    CompiledArg fail;
    fail.kind = CompiledArg::kFail;
    fail.code = code;
    fail.token = token;
    site->args.push_back(fail);
    return stack_cut_ ? nullptr : std::move(site);
  };
  int j = i + 1;
  if (callee.Params.empty()) {
    if (Kind(j) == Tok::kLParen) {
      if (Kind(j + 1) != Tok::kRParen) return failing(seCloseRoundExpected, j + 1);
      j += 2;
    }
    site->end = j;
    return site;
  }
  if (Kind(j) != Tok::kLParen) return failing(seRoundOpenExpected, j);
  ++j;
  for (size_t k = 0; k < callee.Params.size(); ++k) {
    CompiledArg arg;
    arg.token = j;
    if (callee.Params[k].ByRef) {
      arg.kind = CompiledArg::kReference;
      if (!Variable(j, &arg.var)) return failing(seVariableExpected, j);
      ++j;
      // Selectors are read from the tokens.
      if (Kind(j) == Tok::kLBracket || Kind(j) == Tok::kPeriod) return nullptr;
    } else {
      arg.expr = Expr(j, Terminator::kNone);
      const int e = ExpressionEnd(j, Terminator::kNone);
      if (e == kNever) {
        // Its evaluation fails.
        site->args.push_back(arg);
        return failing(seErrorInExpression, j);
      }
      j = e;
    }
    site->args.push_back(arg);
    const bool last = k + 1 == callee.Params.size();
    if (Kind(j) != (last ? Tok::kRParen : Tok::kComma)) {
      return failing(last ? seRoundCloseExpected : seCommaExpected, j);
    }
    ++j;
  }
  site->end = j;
  return stack_cut_ ? nullptr : std::move(site);
}

// Statements.

CompiledStmt* BodyCompiler::New(CompiledStmt::Kind kind, int token) {
  body_->nodes.push_back(std::make_unique<CompiledStmt>());
  CompiledStmt* s = body_->nodes.back().get();
  s->kind = kind;
  s->token = token;
  using E = TQelPasScript;
  static const CompiledRunner kRunners[] = {
      &E::RunSequenceNode, &E::RunAssignNode, &E::RunAssignElementNode, &E::RunAppendNode,
      &E::RunIfNode,       &E::RunWhileNode,  &E::RunRepeatNode,        &E::RunForNode,
      &E::RunExitNode,     &E::RunFailNode,   &E::RunCaseNode,          &E::RunAssignSelectedNode,
      &E::RunCallNode,
  };
  s->run = kRunners[kind];
  return s;
}

CompiledStmt* BodyCompiler::Failing(int token, uint16_t code) {
  CompiledStmt* s = New(CompiledStmt::kFail, token);
  s->code = code;
  return s;
}

// An IF, WHILE or CASE whose expression cannot be read, or is not followed
// by the keyword it needs: it fails at that keyword's place once the
// expression has been evaluated (when it has no end, the evaluation fails by
// itself). An IF calls the hook first.
const CompiledStmt* BodyCompiler::Unfinished(CompiledStmt* s, uint16_t code, int token) {
  s->code = code;
  s->bracket = token;
  s->hook_token = s->kind == CompiledStmt::kIf ? s->token : -1;
  s->run = &TQelPasScript::RunUnfinishedNode;
  return s;
}

CompiledExpr BodyCompiler::Expr(int start, Terminator extra) {
  CompiledExpr e;
  e.start = start;
  e.extra = extra;
  return e;
}

// A sequence of one statement is that statement: one step less at run time.
const CompiledStmt* BodyCompiler::Finish(const CompiledStmt* seq) {
  if (seq->items.size() == 1 && !seq->ends_with_break) return seq->items[0];
  return seq;
}

const CompiledStmt* BodyCompiler::Statement(int p, int* end) {
  switch (Kind(p)) {
    case Tok::kwBegin:
      return Block(p, end);
    case Tok::kwRepeat:
      return Repeat(p, end);
    default:
      return Single(p, end);
  }
}

const CompiledStmt* BodyCompiler::Single(int p, int* end) {
  CompiledStmt* seq = New(CompiledStmt::kSequence, p);
  for (;;) {
    switch (Kind(p)) {
      case Tok::kSemicolon:
      case Tok::kwElse:
      case Tok::kwEnd:
      case Tok::kwUntil:
        *end = p;
        return Finish(seq);
      case Tok::kwBreak:
        seq->ends_with_break = true;
        *end = kNever;
        return seq;
      default: {
        int e = kNever;
        const CompiledStmt* s = Primitive(p, &e);
        if (!s) return nullptr;
        seq->items.push_back(s);
        if (e == kNever) {
          *end = kNever;
          return Finish(seq);
        }
        p = e;
      }
    }
  }
}

const CompiledStmt* BodyCompiler::Block(int p, int* end) {
  const bool is_repeat = Kind(p) == Tok::kwRepeat;
  CompiledStmt* seq = New(CompiledStmt::kSequence, p);
  ++p;
  auto stop = [&](const CompiledStmt* s) {
    if (s) seq->items.push_back(s);
    *end = kNever;
    return Finish(seq);
  };
  for (;;) {
    switch (Kind(p)) {
      case Tok::kSemicolon:
        ++p;
        continue;
      case Tok::kwEnd:
        if (is_repeat) return stop(Failing(p, seUntilExpected));
        *end = p + 1;
        return Finish(seq);
      case Tok::kwUntil:
        if (!is_repeat) return stop(Failing(p, seEndExpected));
        *end = p;
        return Finish(seq);
      case Tok::kwElse:
        return stop(Failing(p, seErrorInStatement));
      case Tok::kwBreak:
        seq->ends_with_break = true;
        return stop(nullptr);
      default: {
        int e = kNever;
        const CompiledStmt* s = Primitive(p, &e);
        if (!s) return nullptr;
        if (e == kNever) return stop(s);
        seq->items.push_back(s);
        p = e;
      }
    }
  }
}

const CompiledStmt* BodyCompiler::Primitive(int p, int* end) {
  if (engine_.StackExhausted()) return nullptr;
  *end = kNever;
  switch (Kind(p)) {
    case Tok::kIdent:
      return Name(p, end);
    case Tok::kwBegin:
      return Block(p, end);
    case Tok::kwIf:
      return If(p, end);
    case Tok::kwWhile:
      return While(p, end);
    case Tok::kwRepeat:
      return Repeat(p, end);
    case Tok::kwFor:
      return For(p, end);
    case Tok::kwCase:
      return Case(p, end);
    case Tok::kwExit:
      return New(CompiledStmt::kExit, p);
    case Tok::kEof:
      return Failing(p, seUnexpectedEof);
    case Tok::kUntermString:
      return Failing(p, seStringError);
    default:
      if (IsFaultToken(Kind(p))) return Failing(p, seSyntaxError);
      return Failing(p, seErrorInStatement);
  }
}

const CompiledStmt* BodyCompiler::Name(int p, int* end) {
  int index = -1;
  TQelVariant* global = nullptr;
  switch (Lookup(p, &index, &global)) {
    case Resolved::kLocal:
    case Resolved::kGlobal: {
      CompiledVar var;
      Variable(p, &var);
      if (Kind(p + 1) == Tok::kAssign) {
        // An expression without an end fails when evaluated: so does the statement.
        const int e = ExpressionEnd(p + 2, Terminator::kNone);
        if (e != kNever && IsAppend(p, e, var)) {
          CompiledStmt* s = New(CompiledStmt::kAppend, p);
          s->var = var;
          s->expr = Expr(p + 4, Terminator::kNone);
          *end = e;
          return s;
        }
        CompiledStmt* s = New(CompiledStmt::kAssign, p);
        s->var = var;
        if (var.local && !var.through_reference) s->run = &TQelPasScript::RunAssignLocalNode;
        s->expr = Expr(p + 2, Terminator::kNone);
        *end = e;
        return s;
      }
      if (Kind(p + 1) == Tok::kLBracket) {
        const int ie = ExpressionEnd(p + 2, Terminator::kBracket);
        if (ie != kNever && Kind(ie) == Tok::kRBracket && Kind(ie + 1) == Tok::kAssign) {
          const int e = ExpressionEnd(ie + 2, Terminator::kNone);
          CompiledStmt* s = New(CompiledStmt::kAssignElement, p);
          s->var = var;
          s->index = Expr(p + 2, Terminator::kBracket);
          s->bracket = ie;
          s->expr = Expr(ie + 2, Terminator::kNone);
          *end = e;
          return s;
        }
      }
      const int se = SelectorsEnd(p + 1);
      CompiledStmt* s = New(CompiledStmt::kAssignSelected, p);
      s->var = var;
      if (!Selectors(p + 1, se == kNever ? kOpenEnd : se, &s->selectors)) return nullptr;
      if (se == kNever) {
        // The last index cannot be read to its end: it fails when evaluated.
        s->code = seErrorInExpression;
        s->bracket = s->selectors.back().index_start;
        return s;
      }
      if (Kind(se) != Tok::kAssign) {
        // Without ":=" after the selectors the statement fails once they are read.
        s->code = seAssignmentExpected;
        s->bracket = se;
        return s;
      }
      *end = ExpressionEnd(se + 1, Terminator::kNone);
      s->expr = Expr(se + 1, Terminator::kNone);
      return s;
    }
    case Resolved::kProcedure:
      // A call that cannot be read to its end fails part-way.
      *end = CallEnd(p, *engine_.procedures_[index]);
      {
        CompiledStmt* s = New(CompiledStmt::kCall, p);
        s->proc = engine_.procedures_[index].get();
        return s;
      }
    default: {
      CompiledStmt* s = Failing(p, seUnknownIdentifier);
      s->hook_token = p;  // the hook comes first
      return s;
    }
  }
}

// "s := s + x" with s a String and x one operand: x can be appended to s in
// place when nothing x runs can change s before the append, which the tokens
// would read first. A local is reached only through the text (a "var"
// argument naming it), a global by any call.
bool BodyCompiler::IsAppend(int p, int end, const CompiledVar& var) const {
  if (Kind(p + 2) != Tok::kIdent || t_[p + 2].sym != t_[p].sym || Kind(p + 3) != Tok::kPlus) {
    return false;
  }
  const TTypeRec* type =
      var.local ? frame_types_[static_cast<size_t>(var.index)] : var.global->TypeRef;
  if (var.through_reference || !type || type->BaseType != svtString) return false;
  if (OperandEnd(SkipPrefixes(p + 4)) != end) return false;
  for (int i = p + 4; i < end; ++i) {
    if (Kind(i) != Tok::kIdent) continue;
    if (var.local && t_[i].sym == t_[p].sym) return false;
    int index = -1;
    TQelVariant* global = nullptr;
    if (!var.local && Lookup(i, &index, &global) == Resolved::kProcedure) return false;
  }
  return true;
}

const CompiledStmt* BodyCompiler::If(int p, int* end) {
  const int ce = ExpressionEnd(p + 1, Terminator::kThen);
  CompiledStmt* s = New(CompiledStmt::kIf, p);
  s->expr = Expr(p + 1, Terminator::kThen);
  if (ce == kNever || Kind(ce) != Tok::kwThen) return Unfinished(s, seThenExpected, ce);
  const int then_token = ce + 1;
  int run_end = kNever;
  s->then_part = Statement(then_token, &run_end);
  const int skip_end = SkipEnd(then_token);
  if (!s->then_part || skip_end == kNever) return nullptr;
  if (run_end != kNever && run_end != skip_end) return nullptr;
  *end = skip_end;
  if (Kind(skip_end) == Tok::kwElse) {
    s->hook_token = skip_end + 1;
    s->else_part = Statement(s->hook_token, &run_end);
    *end = SkipEnd(s->hook_token);
    if (!s->else_part || *end == kNever) return nullptr;
    if (run_end != kNever && run_end != *end) return nullptr;
  }
  return s;
}

const CompiledStmt* BodyCompiler::While(int p, int* end) {
  const int ce = ExpressionEnd(p + 1, Terminator::kNone);
  CompiledStmt* s = New(CompiledStmt::kWhile, p);
  s->expr = Expr(p + 1, Terminator::kNone);
  if (ce == kNever || Kind(ce) != Tok::kwDo) return Unfinished(s, seDoExpected, ce);
  s->hook_token = ce + 1;
  int body_end = kNever;
  s->then_part = Statement(s->hook_token, &body_end);
  *end = SkipEnd(s->hook_token);
  if (!s->then_part || *end == kNever) return nullptr;
  return s;
}

const CompiledStmt* BodyCompiler::Repeat(int p, int* end) {
  CompiledStmt* s = New(CompiledStmt::kRepeat, p);
  int block_end = kNever;
  s->then_part = Block(p, &block_end);
  if (!s->then_part) return nullptr;
  // Left through BREAK, the whole statement is passed over.
  *end = SkipEnd(p);
  if (*end == kNever) return nullptr;
  if (block_end == kNever) {
    s->expr.start = kNever;
    return s;
  }
  const int ce = ExpressionEnd(block_end + 1, Terminator::kNone);
  if (ce != kNever && ce != *end) return nullptr;
  s->expr = Expr(block_end + 1, Terminator::kNone);
  return s;
}

const CompiledStmt* BodyCompiler::For(int p, int* end) {
  if (Kind(p + 1) != Tok::kIdent) return Failing(p + 1, seIdentifierExpected);
  CompiledVar var;
  if (!Variable(p + 1, &var)) return Failing(p + 1, seUnknownIdentifier);
  CompiledStmt* s = New(CompiledStmt::kFor, p);
  s->var = var;
  // A statement that cannot be read to its end always fails, after the checks
  // of the variable and maybe the start and end values.
  auto failing = [&](uint16_t code, int token) {
    s->code = code;
    s->bracket = token;
    return s;
  };
  if (Kind(p + 2) != Tok::kAssign) return failing(seAssignmentExpected, p + 2);
  const int se = ExpressionEnd(p + 3, Terminator::kNone);
  s->expr = Expr(p + 3, Terminator::kNone);
  if (se == kNever || (Kind(se) != Tok::kwTo && Kind(se) != Tok::kwDownto)) {
    return failing(seToExpected, se);
  }
  const int ee = ExpressionEnd(se + 1, Terminator::kNone);
  s->index = Expr(se + 1, Terminator::kNone);
  if (ee == kNever || Kind(ee) != Tok::kwDo) return failing(seDoExpected, ee);
  s->downto = Kind(se) == Tok::kwDownto;
  s->hook_token = ee + 1;
  int body_end = kNever;
  s->then_part = Statement(s->hook_token, &body_end);
  *end = SkipEnd(s->hook_token);
  if (!s->then_part || *end == kNever) return nullptr;
  return s;
}

const CompiledStmt* BodyCompiler::Case(int p, int* end) {
  const int ce = ExpressionEnd(p + 1, Terminator::kOf);
  CompiledStmt* s = New(CompiledStmt::kCase, p);
  s->expr = Expr(p + 1, Terminator::kOf);
  if (ce == kNever || Kind(ce) != Tok::kwOf) return Unfinished(s, seOfExpected, ce);
  int q = ce + 1;
  // A branch ends where running it ends and where passing over it ends.
  auto branch = [&](int from, const CompiledStmt** out) {
    int run_end = kNever;
    *out = Statement(from, &run_end);
    const int skip_end = SkipEnd(from);
    if (!*out || skip_end == kNever || (run_end != kNever && run_end != skip_end)) return kNever;
    return Kind(skip_end) == Tok::kSemicolon ? skip_end + 1 : skip_end;
  };
  for (;;) {
    if (Kind(q) == Tok::kwEnd) break;
    if (Kind(q) == Tok::kwElse) {
      q = branch(q + 1, &s->else_part);
      if (q == kNever) return nullptr;
      // Without END after the ELSE branch, the statement fails there.
      if (Kind(q) != Tok::kwEnd) {
        s->code = seEndExpected;
        s->bracket = q;
        s->run = &TQelPasScript::RunUnfinishedCaseNode;
        return s;
      }
      break;
    }
    const int le = ExpressionEnd(q, Terminator::kColon);
    CompiledLabel label;
    label.token = q;
    label.expr = Expr(q, Terminator::kColon);
    if (le == kNever || Kind(le) != Tok::kColon) {
      // The label is evaluated, then the statement fails.
      label.branch_token = le;
      s->labels.push_back(label);
      s->run = &TQelPasScript::RunUnfinishedCaseNode;
      return s;
    }
    label.branch_token = le + 1;
    q = branch(le + 1, &label.branch);
    if (q == kNever) return nullptr;
    s->labels.push_back(label);
  }
  *end = q + 1;
  return s;
}

}  // namespace script

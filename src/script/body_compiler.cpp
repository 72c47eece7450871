// Compiles a procedure body into the statement tree of compiled_body.h. Each
// function reads one construct the way running it reads it and returns its
// node and the token where running it ends (kNever when it cannot end
// normally: it always breaks, exits or fails); it returns null when the
// construct is beyond what the tree follows (compiled_body.h), and the body
// then stays on the token path. Where passing over a statement ends comes
// from the load's table (SkipEnds), which the token path uses too.
#include "script/body_compiler.h"

#include "script/engine.h"

namespace script {

namespace {

constexpr int kNever = -1;
constexpr int32_t kUnknownEnd = -2;
constexpr int32_t kCutEnd = -3;
using E = TQelPasScript;

}  // namespace

BodyCompiler::BodyCompiler(TQelPasScript& engine, const TProcedure& proc)
    : engine_(engine), proc_(proc), t_(engine.toks_.tokens) {}

std::unique_ptr<CompiledBody> BodyCompiler::Compile(int body_token) {
  body_ = std::make_unique<CompiledBody>();
  int end = 0;
  body_->root = Statement(body_token, &end, After::kNothing, AtElse::kEnds);
  if (!body_->root) return nullptr;
  body_->sequence = body_->root->run == &E::RunSequenceNode;
  return std::move(body_);
}

// The procedure being compiled is the one running, so the names resolve as
// its statements resolve them.
Resolved BodyCompiler::Lookup(int token, int* index) const {
  return Kind(token) == Tok::kIdent ? engine_.ResolveName(t_[token], index) : Resolved::kUnknown;
}

bool BodyCompiler::Variable(int token, CompiledVar* var) const {
  int index = -1;
  const Resolved r = Lookup(token, &index);
  if (r != Resolved::kLocal && r != Resolved::kGlobal) return false;
  var->local = r == Resolved::kLocal;
  var->index = index;
  if (var->local) {
    var->through_reference =
        proc_.FrameTypes[static_cast<size_t>(index)] == engine_.reference_type_;
  } else {
    var->global = engine_.globals_.Get(index);
  }
  return true;
}

int BodyCompiler::SkipEnd(int from) const { return engine_.skip_end_[static_cast<size_t>(from)]; }

// Expressions: the one reader of their grammar. The body needs where they
// end; compiling one (CompileExpression) types what it read.

namespace {

uint16_t FaultCode(Tok k) {
  if (k == Tok::kEof) return seUnexpectedEof;
  if (k == Tok::kUntermString) return seStringError;
  if (IsFaultToken(k)) return seSyntaxError;
  return seErrorInExpression;
}

}  // namespace

int BodyCompiler::Expression(int i, Terminator extra, CompiledExpression* out) const {
  // Only the search for ends recurses (out never nests).
  if (!out && engine_.StackExhausted()) {
    stack_cut_ = true;
    return kNever;
  }
  for (;;) {
    CompiledOperand op;
    i = Operand(i, out ? &op : nullptr);
    if (out) out->operands.push_back(std::move(op));
    if (i == kNever) {
      if (out) out->end = out->operands.back().end;
      return kNever;
    }
    if (OperatorLevel(Kind(i)) != 0) {
      ++i;
      continue;
    }
    if (out) out->end = i;
    if (EndsExpression(Kind(i), extra)) return i;
    if (out) out->tail_code = FaultCode(Kind(i));
    return kNever;
  }
}

// With out, an operand that always fails keeps the token after it as its
// end, or kNever when reading it has no end.
int BodyCompiler::Operand(int i, CompiledOperand* out) const {
  CompiledOperand scratch;
  CompiledOperand& op = out ? *out : scratch;
  op.prefix_begin = i;
  while (Kind(i) == Tok::kMinus || Kind(i) == Tok::kPlus || Kind(i) == Tok::kwNot) ++i;
  op.prefix_end = op.token = i;
  op.end = i + 1;
  auto fails = [&](uint16_t code) {
    op.kind = CompiledOperand::kFail;
    op.code = code;
    return kNever;
  };
  switch (Kind(i)) {
    case Tok::kLParen: {
      // Kept for the load, so that nested parentheses are read once however
      // often the expressions inside them are compiled.
      int32_t& known = engine_.paren_end_[static_cast<size_t>(i)];
      if (known == kUnknownEnd) {
        const bool was_cut = stack_cut_;
        stack_cut_ = false;
        known = Expression(i + 1, Terminator::kNone, nullptr);
        if (stack_cut_) known = kCutEnd;
        stack_cut_ = stack_cut_ || was_cut;
      }
      if (known == kCutEnd) {
        // Sought past the stack budget once: whoever meets it again is cut too.
        stack_cut_ = true;
      }
      op.kind = CompiledOperand::kParen;
      op.end = known < 0 ? kNever : known + 1;
      op.close_missing = known >= 0 && Kind(known) != Tok::kRParen;
      return op.close_missing ? kNever : op.end;
    }
    case Tok::kIdent: {
      int index = -1;
      switch (Lookup(i, &index)) {
        case Resolved::kLocal:
        case Resolved::kGlobal: {
          CompiledVar var;
          Variable(i, &var);
          op.kind = var.local ? CompiledOperand::kLocal : CompiledOperand::kGlobal;
          op.index = index;
          op.global = var.global;
          op.end = Selectors(i + 1, out ? &op.selectors : nullptr);
          return op.end;
        }
        case Resolved::kProcedure:
          op.kind = CompiledOperand::kCall;
          op.proc = engine_.procedures_[static_cast<size_t>(index)].get();
          op.end = CallEnd(i, *op.proc);
          return op.end;
        default:
          return fails(seUnknownIdentifier);
      }
    }
    case Tok::kInteger:
    case Tok::kHex:
    case Tok::kReal:
      return op.end;
    case Tok::kString:
    case Tok::kCharConst:
      while (Kind(op.end) == Tok::kString || Kind(op.end) == Tok::kCharConst) ++op.end;
      return op.end;
    default:
      return fails(FaultCode(Kind(i)));
  }
}

int BodyCompiler::Selectors(int i, std::vector<CompiledSelector>* out) const {
  for (;;) {
    CompiledSelector s;
    s.token = i;
    if (Kind(i) == Tok::kPeriod) {
      s.field = true;
      s.name_token = i + 1;
      // Without a name (an empty one, which no field has) it fails there,
      // once the record is checked.
      static const std::string kNoName;
      s.name = Kind(i + 1) == Tok::kIdent ? &engine_.symbols_.Name(t_[i + 1].sym) : &kNoName;
      if (out) out->push_back(s);
      if (s.name->empty()) return kNever;
      i += 2;
      continue;
    }
    if (Kind(i) != Tok::kLBracket) return i;
    for (bool continuation = false;;) {
      s.continuation = continuation;
      s.index_start = i + 1;
      s.after = Expression(i + 1, Terminator::kBracket, nullptr);
      // An index closed by another token than "]" or "," fails there, after
      // its bounds are checked, as after a "," that finds no array.
      s.comma = s.after != kNever && Kind(s.after) != Tok::kRBracket;
      if (out) out->push_back(s);
      if (s.after == kNever || (s.comma && Kind(s.after) != Tok::kComma)) return kNever;
      i = s.after;
      if (!s.comma) break;
      s.token = i;
      continuation = true;
    }
    ++i;
  }
}

int BodyCompiler::CallEnd(int i, const TProcedure& proc, CompiledCall* site) const {
  // Reading fails at the token, after the arguments before it.
  auto fails = [&](uint16_t code, int token) {
    if (site) {
      CompiledArg fail;
      fail.kind = CompiledArg::kFail;
      fail.code = code;
      fail.token = token;
      site->args.push_back(std::move(fail));
    }
    return kNever;
  };
  int j = i + 1;
  if (proc.Params.empty()) {
    if (Kind(j) != Tok::kLParen) return j;
    return Kind(j + 1) == Tok::kRParen ? j + 2 : fails(seCloseRoundExpected, j + 1);
  }
  if (Kind(j) != Tok::kLParen) return fails(seRoundOpenExpected, j);
  ++j;
  for (size_t k = 0; k < proc.Params.size(); ++k) {
    CompiledArg arg;
    arg.token = j;
    if (proc.Params[k].ByRef) {
      arg.kind = CompiledArg::kReference;
      if (!Variable(j, &arg.var)) return fails(seVariableExpected, j);
      if (site) site->args.push_back(std::move(arg));
      j = Selectors(j + 1, nullptr);
      if (j == kNever) return kNever;
    } else {
      const int first = j;
      arg.expr.start = first;
      j = Expression(first, Terminator::kNone, nullptr);
      // Not a value whose number is more than 8 bytes, or that has elements.
      const uint16_t code = proc.Params[k].Type->BaseType;
      if (site && j != kNever && (!IsFloatCode(code) || IsDoubleCode(code)) && code < svtArray) {
        bool named = false;
        for (int p = first; p < j; ++p) named = named || Kind(p) == Tok::kIdent;
        int index = -1;
        if (j == first + 1 && Variable(first, &arg.var)) {
          arg.kind = CompiledArg::kCopy;
        } else if (!named) {
          arg.kind = CompiledArg::kConstant;
        } else if (IsTextualCode(code) && Lookup(first, &index) == Resolved::kProcedure) {
          TProcedure* f = engine_.procedures_[static_cast<size_t>(index)].get();
          // A host other than the library may leave another type in its result.
          if ((f->Kind == 1 || f->LibraryId >= 0) && f->IsFunction &&
              f->ResultType == proc.Params[k].Type && Operand(first, nullptr) == j) {
            arg.kind = CompiledArg::kCall;
            arg.callee = f;
          }
        }
      }
      if (site) site->args.push_back(std::move(arg));
      // Its evaluation fails.
      if (j == kNever) return fails(seErrorInExpression, first);
    }
    const bool last = k + 1 == proc.Params.size();
    if (Kind(j) != (last ? Tok::kRParen : Tok::kComma)) {
      return fails(last ? seRoundCloseExpected : seCommaExpected, j);
    }
    ++j;
  }
  return j;
}

std::unique_ptr<CompiledCall> BodyCompiler::CallSite(int i, const TProcedure& callee) const {
  auto site = std::make_unique<CompiledCall>();
  site->end = CallEnd(i, callee, site.get());
  for (const CompiledArg& a : site->args) {
    // Selectors of a "var" argument are read from the tokens.
    const Tok next = Kind(a.token + 1);
    if (a.kind == CompiledArg::kReference && (next == Tok::kLBracket || next == Tok::kPeriod)) {
      return nullptr;
    }
  }
  return stack_cut_ ? nullptr : std::move(site);
}

// Statements.

CompiledStmt* BodyCompiler::New(CompiledRunner run, int token) {
  body_->nodes.push_back(std::make_unique<CompiledStmt>());
  CompiledStmt* s = body_->nodes.back().get();
  s->run = run;
  s->token = token;
  return s;
}

CompiledStmt* BodyCompiler::Failing(int token, uint16_t code, int hook) {
  CompiledStmt* s = New(&E::RunFailNode, token);
  s->code = code;
  s->hook_token = hook;
  s->bracket = token;
  s->expr.start = kNever;
  return s;
}

// Passing over a statement that runs to the end of the text fails there.
CompiledStmt* BodyCompiler::EndOfText() {
  return Failing(static_cast<int>(t_.size()) - 1, seUnexpectedEof);
}

// An IF or WHILE whose condition cannot be read, or is not followed by the
// keyword it needs: it fails at that keyword's place once the condition has
// been evaluated (when it has no end, the evaluation fails by itself). An IF
// calls the hook first.
const CompiledStmt* BodyCompiler::Unfinished(int p, Terminator extra, uint16_t code, int token) {
  CompiledStmt* s = Failing(token, code);
  s->token = p;
  s->expr = {p + 1, extra};
  if (Kind(p) == Tok::kwIf) s->hook_token = p;
  return s;
}

// A sequence of one statement is that statement: one step less at run time.
const CompiledStmt* BodyCompiler::Finish(const CompiledStmt* seq) {
  if (seq->items.size() == 1 && !seq->ends_with_break) return seq->items[0];
  return seq;
}

// statement -> block | repeatstat | single
const CompiledStmt* BodyCompiler::Statement(int p, int* end, After after, AtElse at_else) {
  return Kind(p) == Tok::kwRepeat ? Repeat(p, end, after) : Sequence(p, end, at_else);
}

// single -> { primitive } up to ';' | ELSE | END | UNTIL | BREAK
// block -> (BEGIN | REPEAT) { statement | ';' } (END | UNTIL)
// One loop reads both: a block also passes over ";" and reads its own END or
// UNTIL (any other of the four fails there), where a single stops for the
// statement around it.
const CompiledStmt* BodyCompiler::Sequence(int p, int* end, AtElse at_else) {
  const bool block = Kind(p) == Tok::kwBegin || Kind(p) == Tok::kwRepeat;
  const Tok closing = Kind(p) == Tok::kwRepeat ? Tok::kwUntil : Tok::kwEnd;
  CompiledStmt* seq = New(&E::RunSequenceNode, p);
  if (block) {
    ++p;
    at_else = AtElse::kStatementFails;
  }
  *end = kNever;
  for (;;) {
    int e = kNever;
    const CompiledStmt* s = nullptr;
    switch (Kind(p)) {
      case Tok::kwBreak:
        seq->ends_with_break = true;
        return seq;
      case Tok::kSemicolon:
        if (block) {
          ++p;
          continue;
        }
        [[fallthrough]];
      case Tok::kwElse:
      case Tok::kwEnd:
      case Tok::kwUntil:
        if (!block || Kind(p) == closing) {
          *end = block && closing == Tok::kwEnd ? p + 1 : p;
          return Finish(seq);
        }
        if (Kind(p) == Tok::kwElse) {
          s = Failing(p, seErrorInStatement);
        } else {
          s = Failing(p, closing == Tok::kwEnd ? seEndExpected : seUntilExpected);
        }
        break;
      default:
        s = Primitive(p, &e, at_else);
        if (!s) return nullptr;
    }
    seq->items.push_back(s);
    if (e == kNever) return Finish(seq);
    p = e;
  }
}

const CompiledStmt* BodyCompiler::Primitive(int p, int* end, AtElse at_else) {
  *end = kNever;
  // Running the statement there needs more stack than compiling it.
  if (engine_.StackExhausted()) return Failing(p, seRecursionTooDeep);
  const bool was_cut = stack_cut_;
  stack_cut_ = false;
  const CompiledStmt* s = nullptr;
  switch (Kind(p)) {
    case Tok::kIdent:
      s = Name(p, end);
      break;
    case Tok::kwBegin:
      s = Sequence(p, end, AtElse::kStatementFails);
      break;
    case Tok::kwIf:
      s = If(p, end, at_else);
      break;
    case Tok::kwWhile:
      s = While(p, end);
      break;
    case Tok::kwRepeat:
      s = Repeat(p, end, After::kStatementFails);
      break;
    case Tok::kwFor:
      s = For(p, end);
      break;
    case Tok::kwCase:
      s = Case(p, end);
      break;
    case Tok::kwExit:
      return Failing(p, seExit);
    case Tok::kEof:
      return Failing(p, seUnexpectedEof);
    case Tok::kUntermString:
      return Failing(p, seStringError);
    default:
      return Failing(p, IsFaultToken(Kind(p)) ? seSyntaxError : seErrorInStatement);
  }
  if (stack_cut_ && s) {
    // An end sought past the stack budget: it may be wrong, and so may be
    // the statement, which fails as running that deep would.
    *end = kNever;
    s = Failing(p, seRecursionTooDeep);
  }
  stack_cut_ = was_cut;
  return s;
}

const CompiledStmt* BodyCompiler::Name(int p, int* end) {
  int index = -1;
  switch (Lookup(p, &index)) {
    case Resolved::kLocal:
    case Resolved::kGlobal: {
      // The selectors first: with none, or one index, the variable or its
      // element is written without the selectors' steps.
      CompiledStmt* s = New(&E::RunAssignSelectedNode, p);
      Variable(p, &s->var);
      const int se = Selectors(p + 1, &s->selectors);
      if (se == kNever) {
        // The last selector always fails, and the statement with it.
        s->code = seErrorInExpression;
        s->bracket = s->selectors.back().token;
        return s;
      }
      if (Kind(se) != Tok::kAssign) {
        // Without ":=" after the selectors the statement fails once they are read.
        s->code = seAssignmentExpected;
        s->bracket = se;
        return s;
      }
      // An expression without an end fails when evaluated: so does the statement.
      *end = Expression(se + 1, Terminator::kNone, nullptr);
      s->expr.start = se + 1;
      if (s->selectors.empty()) {
        const bool plain = s->var.local && !s->var.through_reference;
        s->run = plain ? &E::RunAssignNode<true> : &E::RunAssignNode<false>;
        if (*end != kNever && IsAppend(p, *end, s->var)) {
          s->run = &E::RunAppendNode;
          s->expr.start = p + 4;
        }
        return s;
      }
      const CompiledSelector& first = s->selectors[0];
      if (s->selectors.size() == 1 && !first.field && !first.comma) {
        s->run = &E::RunAssignElementNode;
        s->index = {first.index_start, Terminator::kBracket};
        s->bracket = first.after;
      }
      return s;
    }
    case Resolved::kProcedure: {
      // A call that cannot be read to its end fails part-way.
      CompiledStmt* s = New(&E::RunCallNode, p);
      s->proc = engine_.procedures_[static_cast<size_t>(index)].get();
      *end = CallEnd(p, *s->proc);
      return s;
    }
    default:
      return Failing(p, seUnknownIdentifier, p);  // the hook comes first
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
      var.local ? proc_.FrameTypes[static_cast<size_t>(var.index)] : var.global->TypeRef;
  if (!type || type->BaseType != svtString) return false;
  if (Operand(p + 4, nullptr) != end) return false;
  for (int i = p + 4; i < end; ++i) {
    if (Kind(i) != Tok::kIdent) continue;
    if (var.local && t_[i].sym == t_[p].sym) return false;
    int index = -1;
    if (!var.local && Lookup(i, &index) == Resolved::kProcedure) return false;
  }
  return true;
}

// The statements of a branch after the CASE it starts with: passed over, the
// branch ends after the CASE, and the statement around it reads them itself.
const CompiledStmt* BodyCompiler::AfterCase(const CompiledStmt* branch) {
  if (branch->run != &E::RunSequenceNode || branch->items.size() < 2) return nullptr;
  CompiledStmt* rest = New(&E::RunSequenceNode, branch->items[1]->token);
  rest->items.assign(branch->items.begin() + 1, branch->items.end());
  return rest;
}

// Run, a branch ends where its statement ends; passed over, where skipping
// ends: apart after a branch that starts with a CASE and goes on, or when
// skipping runs to the end of the text. Each way of the IF then takes the
// hook and what follows it as the tokens would (RunIfPathsNode).
const CompiledStmt* BodyCompiler::If(int p, int* end, AtElse at_else) {
  const int ce = Expression(p + 1, Terminator::kThen, nullptr);
  if (ce == kNever || Kind(ce) != Tok::kwThen) {
    return Unfinished(p, Terminator::kThen, seThenExpected, ce);
  }
  CompiledStmt* s = New(&E::RunIfNode, p);
  s->expr = {p + 1, Terminator::kThen};
  int run = kNever;
  s->then_part = Statement(ce + 1, &run, After::kStatementFails, AtElse::kIfTakes);
  if (!s->then_part) return nullptr;
  const int skip = SkipEnd(ce + 1);
  // Run: an ELSE there is passed over, after the hook.
  s->bracket = -1;
  int run_way = run;
  if (run != kNever && Kind(run) == Tok::kwElse) {
    s->bracket = run + 1;
    run_way = SkipEnd(run + 1);
    if (run_way == kNever) s->after = EndOfText();
  }
  // Passed over: an ELSE there runs, after the hook.
  int skip_way = skip;
  if (skip == kNever) {
    s->else_part = EndOfText();
  } else if (Kind(skip) == Tok::kwElse) {
    s->hook_token = skip + 1;
    s->else_part = Statement(skip + 1, &skip_way, After::kStatementFails, at_else);
    if (!s->else_part) return nullptr;
  }
  if (run_way != kNever && skip_way != kNever && run_way != skip_way) {
    if (run != skip) {
      // The THEN branch goes on after its CASE: passed over, what follows it
      // runs as the statements after the IF, up to where the branch ends.
      CompiledStmt* rest = const_cast<CompiledStmt*>(AfterCase(s->then_part));
      if (!rest || s->else_part) return nullptr;
      s->else_part = rest;
      skip_way = run;
      if (Kind(run) == Tok::kwElse) {
        // That ELSE is the IF's only when the branch ran; passed over, the
        // statement around the IF meets it. Where that statement then takes
        // the same steps as this IF would, or ends, nothing may follow.
        const Tok k = Kind(run_way);
        const bool last =
            run_way == kNever || k == Tok::kSemicolon || k == Tok::kwEnd || k == Tok::kwUntil;
        switch (at_else) {
          case AtElse::kStatementFails:
          case AtElse::kEndFails:
            rest->items.push_back(
                Failing(run, at_else == AtElse::kEndFails ? seEndExpected : seErrorInStatement));
            skip_way = kNever;
            break;
          case AtElse::kIfTakes:
            if (!last) return nullptr;
            rest->items.push_back(Failing(run + 1, seNone, run + 1));
            if (run_way == kNever) rest->items.push_back(EndOfText());
            skip_way = run_way;
            break;
          case AtElse::kEnds:
            if (!last) return nullptr;
            skip_way = run_way;
            break;
          case AtElse::kCaseTakes: {
            // The CASE passes over its ELSE branch; then END ends it.
            const int next =
                run_way != kNever && Kind(run_way) == Tok::kSemicolon ? run_way + 1 : run_way;
            if (next == kNever) {
              rest->items.push_back(EndOfText());
            } else if (Kind(next) != Tok::kwEnd) {
              rest->items.push_back(Failing(next, seEndExpected));
            }
            skip_way = run_way;
            break;
          }
        }
      }
    } else {
      // The ELSE branch goes on after its CASE: when it is passed over, the
      // statements after it run as the statements after the IF.
      s->after = AfterCase(s->else_part);
      if (!s->after) return nullptr;
      run_way = skip_way;
    }
  }
  *end = run_way != kNever ? run_way : skip_way;
  if (skip_way != kNever && skip_way != *end) return nullptr;
  if (s->after) {
    // The THEN way goes on after the ELSE's hook: one sequence.
    CompiledStmt* way = New(&E::RunSequenceNode, s->then_part->token);
    way->items = {s->then_part, Failing(s->bracket, seNone, s->bracket), s->after};
    s->then_part = way;
    s->bracket = -1;
  }
  return s;
}

const CompiledStmt* BodyCompiler::While(int p, int* end) {
  const int ce = Expression(p + 1, Terminator::kNone, nullptr);
  if (ce == kNever || Kind(ce) != Tok::kwDo) {
    return Unfinished(p, Terminator::kNone, seDoExpected, ce);
  }
  CompiledStmt* s = New(&E::RunWhileNode, p);
  s->expr.start = p + 1;
  return Loop(s, ce + 1, end);
}

// The body of a WHILE or FOR from its first token on, one hook call per
// pass; however the loop ends, its body is then passed over.
const CompiledStmt* BodyCompiler::Loop(CompiledStmt* s, int body, int* end) {
  s->hook_token = body;
  int body_end = kNever;
  s->then_part = Statement(body, &body_end, After::kNothing, AtElse::kEnds);
  if (!s->then_part) return nullptr;
  *end = SkipEnd(body);
  if (*end != kNever) return s;
  CompiledStmt* seq = New(&E::RunSequenceNode, s->token);
  seq->items = {s, EndOfText()};
  return seq;
}

const CompiledStmt* BodyCompiler::Repeat(int p, int* end, After after) {
  CompiledStmt* s = New(&E::RunRepeatNode, p);
  int block_end = kNever;
  s->then_part = Sequence(p, &block_end, AtElse::kStatementFails);
  if (!s->then_part) return nullptr;
  // Left through BREAK, the whole statement is passed over.
  *end = SkipEnd(p);
  if (*end == kNever) s->else_part = EndOfText();
  if (block_end == kNever) {
    s->expr.start = kNever;
    return s;
  }
  const int ce = Expression(block_end + 1, Terminator::kNone, nullptr);
  s->expr.start = block_end + 1;
  if (ce != kNever && ce != *end && after != After::kNothing) {
    // The condition ends at a token that ends no statement, where passing
    // over goes on: what reads on from there fails at it (a label after its hook).
    static constexpr uint16_t kCodes[] = {seErrorInStatement, seErrorInExpression, seEndExpected};
    s->after = Failing(ce, kCodes[static_cast<int>(after)], after == After::kLabelFails ? ce : -1);
  }
  return s;
}

const CompiledStmt* BodyCompiler::For(int p, int* end) {
  if (Kind(p + 1) != Tok::kIdent) return Failing(p + 1, seIdentifierExpected);
  CompiledVar var;
  if (!Variable(p + 1, &var)) return Failing(p + 1, seUnknownIdentifier);
  CompiledStmt* s = New(&E::RunForNode, p);
  s->var = var;
  // A statement that cannot be read to its end always fails, after the checks
  // of the variable and maybe the start and end values.
  auto failing = [&](uint16_t code, int token) {
    s->code = code;
    s->bracket = token;
    return s;
  };
  if (Kind(p + 2) != Tok::kAssign) return failing(seAssignmentExpected, p + 2);
  const int se = Expression(p + 3, Terminator::kNone, nullptr);
  s->expr.start = p + 3;
  if (se == kNever || (Kind(se) != Tok::kwTo && Kind(se) != Tok::kwDownto)) {
    return failing(seToExpected, se);
  }
  const int ee = Expression(se + 1, Terminator::kNone, nullptr);
  s->index.start = se + 1;
  if (ee == kNever || Kind(ee) != Tok::kwDo) return failing(seDoExpected, ee);
  s->downto = Kind(se) == Tok::kwDownto;
  return Loop(s, ee + 1, end);
}

const CompiledStmt* BodyCompiler::Case(int p, int* end) {
  const int ce = Expression(p + 1, Terminator::kOf, nullptr);
  CompiledStmt* s = New(&E::RunCaseOf<false>, p);
  s->expr = {p + 1, Terminator::kOf};
  if (ce != kNever && Kind(ce) == Tok::kwOf) {
    if (!Labels(s, ce + 1, end, false)) return nullptr;
  } else {
    // Without OF the selector is evaluated, then the statement fails there.
    s->code = seOfExpected;
    s->bracket = ce;
  }
  // A CASE that fails part-way or reads on after a branch takes the runner
  // that looks for it; the others are spared the tests.
  bool unfinished = s->code != 0 || s->after;
  for (const CompiledLabel& l : s->labels) unfinished = unfinished || !l.branch || l.tail;
  if (unfinished) s->run = &E::RunCaseOf<true>;
  return s;
}

// The labels of a CASE from q on, as the tokens read them with each branch
// passed over. A branch whose run ends elsewhere gets the labels from there
// as its tail, read after a match (passed_over: no branch runs, so none is
// made). Passed over, such a branch leaves the next label to read in its
// statements, which always fails: only a tail can end, and only the last.
bool BodyCompiler::Labels(CompiledStmt* s, int q, int* end, bool passed_over) {
  const int eof = static_cast<int>(t_.size()) - 1;
  auto fails = [&](uint16_t code, int token) {
    s->code = code;
    s->bracket = token;
    return true;
  };
  // The branch at from: where the next label starts when it is passed over,
  // kNever past the end of the text; *run_next, where when it is run and
  // that differs, else kNever.
  auto branch = [&](int from, const CompiledStmt** out, After after, AtElse at_else,
                    int* run_next) {
    *run_next = kNever;
    const int skip_end = SkipEnd(from);
    int run_end = skip_end;
    *out = passed_over ? s : Statement(from, &run_end, after, at_else);
    if (run_end != kNever && run_end != skip_end) {
      *run_next = Kind(run_end) == Tok::kSemicolon ? run_end + 1 : run_end;
    }
    if (skip_end == kNever) return kNever;
    return Kind(skip_end) == Tok::kSemicolon ? skip_end + 1 : skip_end;
  };
  *end = kNever;
  int run_next = kNever;
  for (;;) {
    if (Kind(q) == Tok::kwEnd) break;
    if (Kind(q) == Tok::kwElse) {
      q = branch(q + 1, &s->else_part, After::kEndFails, AtElse::kEndFails, &run_next);
      if (!s->else_part) return false;
      if (run_next != kNever) {
        // Run, the ELSE branch is followed by END, or the statement fails there.
        s->after = Kind(run_next) == Tok::kwEnd ? New(&E::RunSequenceNode, run_next)
                                                : Failing(run_next, seEndExpected);
        if (Kind(run_next) == Tok::kwEnd) *end = run_next + 1;
      }
      if (q == kNever) return fails(seUnexpectedEof, eof);
      // Without END after the ELSE branch, the statement fails there.
      if (Kind(q) != Tok::kwEnd) return fails(seEndExpected, q);
      break;
    }
    const int le = Expression(q, Terminator::kColon, nullptr);
    CompiledLabel label;
    label.token = q;
    label.expr = {q, Terminator::kColon};
    if (le == kNever || Kind(le) != Tok::kColon) {
      // The label is evaluated, then the statement fails.
      label.branch_token = le;
      s->labels.push_back(label);
      return true;
    }
    label.branch_token = le + 1;
    q = branch(le + 1, &label.branch, After::kLabelFails, AtElse::kCaseTakes, &run_next);
    if (!label.branch) return false;
    if (run_next != kNever) {
      CompiledStmt* tail = New(&E::RunCaseOf<true>, run_next);
      Labels(tail, run_next, end, true);
      label.tail = tail;
    }
    s->labels.push_back(label);
    if (q == kNever) return fails(seUnexpectedEof, eof);
  }
  if (*end != kNever && *end != q + 1) return false;
  *end = q + 1;
  return true;
}

}  // namespace script

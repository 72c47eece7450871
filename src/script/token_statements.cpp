// The token path of statements: running them from the token vector, and
// passing over those that are not to run. It is the reference the compiled
// bodies follow (every statement runs here with SetCompiledFormsEnabled(false))
// and runs the rare body the compiler leaves to the tokens. A status of 0
// means the statement ended normally, kBreak that a BREAK stopped it (the
// BREAK token not consumed), any other value is the error code already
// recorded with its position.
#include "script/engine.h"

namespace script {

int TQelPasScript::RunHook() {
  uint16_t code = statement_hook_(user_data_, *this, Cur().offset);
  return code ? Fail(code) : 0;
}

// A condition is evaluated into one shared Boolean: calls inside it finish
// before its own result is stored, and it is read at once.
int TQelPasScript::EvaluateCondition(Terminator extra) {
  // Only the number of a Boolean is ever stored into it.
  condition_.TypeRef = result_types_.boolean;
  condition_.Int = 0;
  return Evaluate(condition_, extra);
}

// statement -> block | repeatstat | single
int TQelPasScript::RunStatement() {
  switch (CurKind()) {
    case Tok::kwBegin:
      return RunBlock();
    case Tok::kwRepeat:
      return RunRepeat();
    default:
      return RunSingle();
  }
}

// block -> (BEGIN | REPEAT) { single | ';' } (END | UNTIL)
int TQelPasScript::RunBlock() {
  const bool is_repeat = CurKind() == Tok::kwRepeat;
  Advance();
  for (;;) {
    if (int r = RunSingle()) return r;
    switch (CurKind()) {
      case Tok::kwEnd:
        if (is_repeat) return Fail(seUntilExpected);
        Advance();
        return 0;
      case Tok::kwUntil:
        if (!is_repeat) return Fail(seEndExpected);
        return 0;
      case Tok::kwElse:
        return Fail(seErrorInStatement);
      default:  // ';'
        Advance();
    }
  }
}

// single -> { primitive } up to ';' | ELSE | END | UNTIL | BREAK
int TQelPasScript::RunSingle() {
  for (;;) {
    switch (CurKind()) {
      case Tok::kSemicolon:
      case Tok::kwElse:
      case Tok::kwEnd:
      case Tok::kwUntil:
        return 0;
      case Tok::kwBreak:
        return kBreak;
      default:
        if (int r = RunPrimitive()) return r;
    }
  }
}

// primitive -> namestat | block | ifstat | whilestat | repeatstat | forstat | casestat | EXIT
int TQelPasScript::RunPrimitive() {
  // Every nesting of statements passes here.
  if (StackExhausted()) return Fail(seRecursionTooDeep);
  switch (CurKind()) {
    case Tok::kIdent:
      return RunNameStatement();
    case Tok::kwBegin:
      return RunBlock();
    case Tok::kwIf:
      return RunIf();
    case Tok::kwWhile:
      return RunWhile();
    case Tok::kwRepeat:
      return RunRepeat();
    case Tok::kwFor:
      return RunFor();
    case Tok::kwCase:
      return RunCase();
    case Tok::kwExit:
      return Fail(seExit);
    default:
      if (CurKind() == Tok::kEof || IsFaultToken(CurKind())) return TokenFault();
      return Fail(seErrorInStatement);
  }
}

// namestat -> variable selectors ':=' expression | callname [ '(' args ')' ]
int TQelPasScript::RunNameStatement() {
  if (int r = CallHook()) return r;
  int index = -1;
  switch (ResolveName(Cur(), &index)) {
    case Resolved::kLocal:
    case Resolved::kGlobal: {
      TQelVariant* v =
          Cur().resolved == Resolved::kLocal ? frame_->Get(index) : globals_.Get(index);
      if (v->Flags & kReadOnlyFlag) return Fail(seErrorInStatement);
      v = ResolveReference(v);
      if (!v || (v->Flags & kReadOnlyFlag)) return Fail(seErrorInStatement);
      Advance();
      if (CurKind() == Tok::kAssign) {
        Advance();
        return Evaluate(*v, Terminator::kNone);
      }
      if (int r = ApplySelectors(&v)) return r;
      if (CurKind() != Tok::kAssign) return Fail(seAssignmentExpected);
      Advance();
      ElementHold hold(this);
      return Evaluate(*v, Terminator::kNone);
    }
    case Resolved::kProcedure:
      return CallProcedure(procedures_[index].get(), nullptr);
    default:
      return Fail(seUnknownIdentifier);
  }
}

// ifstat -> IF expression THEN statement [ELSE statement]
int TQelPasScript::RunIf() {
  if (int r = CallHook()) return r;
  Advance();
  if (int r = EvaluateCondition(Terminator::kThen)) return r;
  if (CurKind() != Tok::kwThen) return Fail(seThenExpected);
  Advance();
  // The branches may change condition_.
  const bool taken = condition_.Int != 0;
  if (int r = taken ? RunStatement() : SkipStatement()) return r;
  if (CurKind() != Tok::kwElse) return 0;
  Advance();
  if (int r = CallHook()) return r;
  return taken ? SkipStatement() : RunStatement();
}

// A loop stops with status: what its body's last run returned, 0 when the
// loop ran out. An error stands; after a BREAK or the last run the reader
// goes on after the body, which starts at body.
int TQelPasScript::EndLoop(int status, int body) {
  if (status != 0 && status != kBreak) return status;
  pos_ = body;
  return SkipStatement();
}

// whilestat -> WHILE expression DO statement
int TQelPasScript::RunWhile() {
  Advance();
  const int cond_pos = pos_;
  for (;;) {
    pos_ = cond_pos;
    if (int r = EvaluateCondition(Terminator::kNone)) return r;
    if (CurKind() != Tok::kwDo) return Fail(seDoExpected);
    Advance();
    const int body = pos_;
    if (condition_.Int == 0) return EndLoop(0, body);
    if (int r = CallHook()) return r;
    if (int r = RunStatement()) return EndLoop(r, body);
  }
}

// repeatstat -> REPEAT { statement | ';' } UNTIL expression
int TQelPasScript::RunRepeat() {
  const int start = pos_;
  for (;;) {
    pos_ = start;
    if (int r = CallHook()) return r;
    if (int r = RunBlock()) return EndLoop(r, start);
    if (CurKind() != Tok::kwUntil) return Fail(seUntilExpected);
    Advance();
    if (int e = EvaluateCondition(Terminator::kNone)) return e;
    if (condition_.Int != 0) return 0;
  }
}

// forstat -> FOR name ':=' expression (TO | DOWNTO) expression DO statement
int TQelPasScript::RunFor() {
  Advance();
  if (CurKind() != Tok::kIdent) return Fail(seIdentifierExpected);
  TQelVariant* slot = nullptr;
  TQelVariant* var = nullptr;
  if (int r = WritableVariable(seUnknownIdentifier, &slot, &var)) return r;
  const uint16_t code = var->Code();
  if (!IsIntegerCode(code)) return Fail(seIntegerVariableExpected);
  Advance();
  if (CurKind() != Tok::kAssign) return Fail(seAssignmentExpected);
  Advance();
  if (int r = Evaluate(*var, Terminator::kNone)) return r;
  const int64_t start = static_cast<int32_t>(var->Int);
  const bool down = CurKind() == Tok::kwDownto;
  if (!down && CurKind() != Tok::kwTo) return Fail(seToExpected);
  Advance();
  if (int r = Evaluate(*var, Terminator::kNone)) return r;
  const int64_t end = static_cast<int32_t>(var->Int);
  if (CurKind() != Tok::kwDo) return Fail(seDoExpected);
  Advance();
  const int body = pos_;
  const int64_t count = down ? start - end + 1 : end - start + 1;

  LoopVariableLock lock(var);
  for (int64_t k = 0; k < count; ++k) {
    pos_ = body;
    if (int r = CallHook()) return r;
    var->Int = TruncateToWidth(code, down ? start - k : start + k);
    if (int r = RunStatement()) return EndLoop(r, body);
  }
  return EndLoop(0, body);
}

// casestat -> CASE expression OF { expression ':' statement [';'] } [ELSE statement [';']] END
int TQelPasScript::RunCase() {
  Advance();
  TQelVariant selector;  // untyped: takes the type of its value
  if (int r = Evaluate(selector, Terminator::kOf)) return r;
  if (CurKind() != Tok::kwOf) return Fail(seOfExpected);
  Advance();
  bool matched = false;
  while (CurKind() != Tok::kwEnd) {
    const bool is_else = CurKind() == Tok::kwElse;
    bool run = !matched;
    if (is_else) {
      Advance();
    } else {
      if (int r = CallHook()) return r;
      TQelVariant label;
      InitValue(label, selector.TypeRef);
      if (int r = Evaluate(label, Terminator::kColon)) return r;
      if (CurKind() != Tok::kColon) return Fail(seColonExpected);
      Advance();
      if (ApplyBinary(Tok::kEq, label, selector, result_types_) != 0) {
        return Fail(seTypeMismatch);
      }
      run = run && label.Int != 0;
    }
    matched = matched || run;
    if (int r = run ? RunStatement() : SkipStatement()) return r;
    if (CurKind() == Tok::kSemicolon) Advance();
    if (is_else && CurKind() != Tok::kwEnd) return Fail(seEndExpected);
  }
  Advance();
  return 0;
}

int TQelPasScript::SkipStatement() {
  const int32_t e = skip_end_[static_cast<size_t>(pos_)];
  if (e >= 0) {
    pos_ = e;
    return 0;
  }
  pos_ = static_cast<int>(toks_.tokens.size()) - 1;
  return Fail(seUnexpectedEof);
}

}  // namespace script

// Makes the compiled form of a procedure body (compiled_body.h), or nothing
// when the body is beyond what the tree follows (see there); and reads
// expressions, selectors and calls, the one reader of their grammar.
#pragma once

#include <memory>
#include <vector>

#include "script/compiled_body.h"
#include "script/tokens.h"

namespace script {

class TQelPasScript;
struct TProcedure;

class BodyCompiler {
 public:
  // The procedure's locals must have been read (its frame layout is known).
  BodyCompiler(TQelPasScript& engine, const TProcedure& proc);
  std::unique_ptr<CompiledBody> Compile(int body_token);
  // The call of callee whose name is the token i, in the procedure's body;
  // null when a "var" argument has selectors (the call reads its tokens).
  std::unique_ptr<CompiledCall> CallSite(int i, const TProcedure& callee) const;

  // Reads the expression starting at i: the token that ends it, or -1 when
  // reading always fails before an end (or the nesting is past the stack
  // budget). With out, the operands read (compiled_expression.h) and where
  // reading stops; -1 there when the operand it stops at has no end.
  int Expression(int i, Terminator extra, CompiledExpression* out) const;
  // The operand at i, prefixes included: the token after it, or -1 when
  // reading fails there. The token after the selectors starting at i, the
  // token after the call whose name is the token i.
  int Operand(int i, CompiledOperand* out) const;
  // With site, the call's arguments, up to the one where reading fails.
  int CallEnd(int i, const TProcedure& proc, CompiledCall* site = nullptr) const;
  // With out, the selectors read on the way; without an end, up to the one
  // that always fails (an index without an end or not closed by "]" or ",",
  // a "." without a name), kept last.
  int Selectors(int i, std::vector<CompiledSelector>* out) const;

 private:
  Tok Kind(int i) const {
    const int last = static_cast<int>(t_.size()) - 1;
    return t_[i < last ? i : last].kind;
  }
  // What the name token resolves to in the procedure: locals, globals, procedures.
  Resolved Lookup(int token, int* index) const;
  bool Variable(int token, CompiledVar* var) const;
  // Where passing over the statement at from ends, or kNever.
  int SkipEnd(int from) const;

  // What reads on after a REPEAT whose condition ends at a token that ends
  // no statement: the statement around it, the next CASE label, the END
  // after the ELSE branch, or nothing (a loop body, the procedure's body).
  enum class After : uint8_t { kStatementFails, kLabelFails, kEndFails, kNothing };
  // What the statement around a single statement does when it ends at an
  // ELSE: fails there (a block, the END after a CASE's ELSE branch), takes
  // it as the ELSE of the IF whose THEN branch it is, or of the CASE whose
  // label's branch it is, or ends (a loop body, the procedure's body).
  enum class AtElse : uint8_t { kStatementFails, kEndFails, kIfTakes, kCaseTakes, kEnds };

  CompiledStmt* New(CompiledRunner run, int token);
  // Fails with code at token (code 0: nothing fails), after the hook at hook
  // unless -1.
  CompiledStmt* Failing(int token, uint16_t code, int hook = -1);
  CompiledStmt* EndOfText();
  const CompiledStmt* AfterCase(const CompiledStmt* branch);
  const CompiledStmt* Unfinished(int p, Terminator extra, uint16_t code, int token);

  const CompiledStmt* Finish(const CompiledStmt* seq);
  const CompiledStmt* Statement(int p, int* end, After after, AtElse at_else);
  const CompiledStmt* Sequence(int p, int* end, AtElse at_else);
  const CompiledStmt* Primitive(int p, int* end, AtElse at_else);
  const CompiledStmt* Name(int p, int* end);
  bool IsAppend(int p, int end, const CompiledVar& var) const;
  const CompiledStmt* If(int p, int* end, AtElse at_else);
  const CompiledStmt* While(int p, int* end);
  const CompiledStmt* Loop(CompiledStmt* s, int body, int* end);
  const CompiledStmt* Repeat(int p, int* end, After after);
  const CompiledStmt* For(int p, int* end);
  const CompiledStmt* Case(int p, int* end);
  bool Labels(CompiledStmt* s, int q, int* end, bool passed_over);

  TQelPasScript& engine_;
  const TProcedure& proc_;
  const std::vector<Token>& t_;
  std::unique_ptr<CompiledBody> body_;
  // Set once an end was sought past the stack budget: then "no end" may be
  // wrong, and what was made must not be used.
  mutable bool stack_cut_ = false;
};

}  // namespace script

// Makes the compiled form of a procedure body (compiled_body.h), or nothing
// when the body is beyond what the tree follows (see there); and finds where
// expressions, selectors and calls end.
#pragma once

#include <memory>
#include <string>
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

  // Where reading ends, found from the tokens alone: the token that ends the
  // expression starting at i, the token after the selectors starting at i,
  // the token after the call whose name is the token i; or -1 when reading
  // always fails before an end (or the nesting is past the stack budget).
  int ExpressionEnd(int i, Terminator extra) const;
  int SelectorsEnd(int i) const;
  int CallEnd(int i, const TProcedure& proc) const;
  // The selectors from token i up to end (found by SelectorsEnd), or, with
  // no end, up to the first index that cannot be read to its end, which is
  // kept last; false past the stack budget or when no such index stops them.
  bool Selectors(int i, int end, std::vector<CompiledSelector>* out) const;

 private:
  Tok Kind(int i) const {
    const int last = static_cast<int>(t_.size()) - 1;
    return t_[i < last ? i : last].kind;
  }
  // What the name token resolves to in the procedure: locals, globals, procedures.
  Resolved Lookup(int token, int* index, TQelVariant** global) const;
  bool Variable(int token, CompiledVar* var) const;
  // Where passing over the statement at from ends, or kNever.
  int SkipEnd(int from) const;

  int OperandEnd(int i) const;
  int SkipPrefixes(int i) const {
    while (Kind(i) == Tok::kMinus || Kind(i) == Tok::kPlus || Kind(i) == Tok::kwNot) ++i;
    return i;
  }

  CompiledStmt* New(CompiledStmt::Kind kind, int token);
  CompiledStmt* Failing(int token, uint16_t code);
  const CompiledStmt* Unfinished(CompiledStmt* s, uint16_t code, int token);
  static CompiledExpr Expr(int start, Terminator extra);

  const CompiledStmt* Finish(const CompiledStmt* seq);
  const CompiledStmt* Statement(int p, int* end);
  const CompiledStmt* Single(int p, int* end);
  const CompiledStmt* Block(int p, int* end);
  const CompiledStmt* Primitive(int p, int* end);
  const CompiledStmt* Name(int p, int* end);
  bool IsAppend(int p, int end, const CompiledVar& var) const;
  const CompiledStmt* If(int p, int* end);
  const CompiledStmt* While(int p, int* end);
  const CompiledStmt* Repeat(int p, int* end);
  const CompiledStmt* For(int p, int* end);
  const CompiledStmt* Case(int p, int* end);

  TQelPasScript& engine_;
  const std::vector<Token>& t_;
  std::vector<std::string> frame_names_;
  std::vector<bool> frame_references_;  // the slot holds a reference
  std::vector<TTypeRec*> frame_types_;
  std::unique_ptr<CompiledBody> body_;
  // Set once an end was sought past the stack budget: then "no end" may be
  // wrong, and what was made must not be used.
  mutable bool stack_cut_ = false;
};

}  // namespace script

// The compiled form of a procedure body: its statements as a tree, made the
// first time the procedure runs, so that running it no longer walks tokens.
//
// The tree behaves exactly as the tokens do: every statement ends where
// reading it would end, and where a branch is passed over instead of run,
// passing over ends at the same token; where the two ends differ, or passing
// over runs to the end of the text, each way is a node of its own. A
// statement that cannot be read to its end (a malformed expression, a call
// with the wrong arguments, a missing keyword, a selector that always fails)
// becomes a node that runs what reading it runs and then fails at the same
// token, so errors still appear only when reached. One shape leaves the
// whole body on the token path: an IF whose THEN branch starts with a CASE
// and runs on past it to an ELSE, whose ELSE branch is a block with more
// statements after it, in another IF's THEN branch or a loop's or the
// procedure's body (body_compiler.cpp, If). A node remembers where each of
// its expressions starts and runs it through its compiled form
// (compiled_expression.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "script/compiled_expression.h"
#include "script/tokens.h"
#include "script/values.h"

namespace script {

// An expression a node evaluates into a destination: its compiled form for
// the destination's type, found at the first run and kept, and the form's
// program, which the node runs.
struct CompiledExpr {
  int32_t start = 0;  // its first token
  Terminator extra = Terminator::kNone;
  // The compiled form and the destination type it is for; null: the tokens.
  mutable const CompiledExpression* form = nullptr;
  mutable TTypeRec* form_dest = nullptr;
  mutable const Instr* program = nullptr;
  mutable Reg* registers = nullptr;
};

// Where a variable lives: a frame slot or a global value, possibly through a
// reference ("var" parameters and RESULT).
struct CompiledVar {
  bool local = true;
  bool through_reference = false;  // a "var" parameter or RESULT
  int32_t index = -1;              // frame slot
  TQelVariant* global = nullptr;   // global value
};

struct CompiledStmt;
struct CompiledCall;
class TQelPasScript;

// One label of a CASE and the statement it selects.
struct CompiledLabel {
  int32_t token = 0;         // the label's first token: the hook's offset
  int32_t branch_token = 0;  // the statement's first token: where a mismatch is reported
  CompiledExpr expr;         // evaluated into a value of the selector's type
  // Null: no ":" follows the label, and the statement fails there.
  const CompiledStmt* branch = nullptr;
  // Run, the branch ends elsewhere than passed over: the labels read on
  // from there (a CaseOf node), no branch of which runs.
  const CompiledStmt* tail = nullptr;
  // A label of literals only, once evaluated for an integer selector of
  // type known: its value, which evaluating again would give again.
  mutable const TTypeRec* known = nullptr;
  mutable int64_t value = 0;
};

// Runs one node: 0, kBreak or an error code, as running its tokens would.
using CompiledRunner = int (*)(TQelPasScript& engine, const CompiledStmt& s);

// A node's kind is its runner (TQelPasScript::Run...Node), chosen for the
// statement and the variable's place. Fields by runner: Sequence: items,
// ends_with_break. Assign, Append, AssignElement, AssignSelected: var, expr
// (the value), index and bracket (the "]") of one element, and selectors.
// If: expr, then_part, else_part, the hooks at bracket (THEN way) and
// hook_token (ELSE way). While: expr, then_part, the hook at hook_token each
// pass. Repeat: then_part, expr, what follows a BREAK (else_part) and the
// condition (after). For: var, expr to index, downto, then_part, hook_token.
// CaseOf: expr, labels, else_part, after (the ELSE branch run ends elsewhere
// than passed over: what follows). Call: proc and its compiled site. Fail:
// the hook at hook_token, the condition expr of an IF or WHILE without THEN
// or DO, then code at bracket. A For, Case or AssignSelected whose code is
// not 0 cannot be read to its end and fails with it at bracket once there.
struct CompiledStmt {
  CompiledRunner run = nullptr;
  int32_t token = 0;  // the first token: hook offset and error position
  std::vector<const CompiledStmt*> items;
  bool ends_with_break = false;
  CompiledVar var;
  CompiledExpr expr;
  CompiledExpr index;
  int32_t bracket = 0;
  const CompiledStmt* then_part = nullptr;
  const CompiledStmt* else_part = nullptr;
  const CompiledStmt* after = nullptr;
  int32_t hook_token = -1;
  bool downto = false;
  uint16_t code = 0;
  std::vector<CompiledLabel> labels;
  std::vector<CompiledSelector> selectors;
  // AssignElement: the slot of an index that is a local of an integer type
  // alone, read where it stands; -2 for another index, -1 before it ran.
  mutable int32_t index_slot = -1;
  TProcedure* proc = nullptr;
  mutable const CompiledCall* site = nullptr;
};

// A call whose arguments are all value expressions or plain variables for
// "var" parameters, each followed by the "," or ")" it needs.
struct CompiledArg {
  // kFail: reading the call fails here, with code at token, after the
  // arguments before it. A value that is one plain variable (kCopy, in var)
  // or has no names (kConstant, its value kept once its program made it)
  // goes straight to its slot when it has the parameter's type, which holds
  // its number in 8 bytes or is a text; so does the result of a text's one
  // call of a function of its type (kCall: callee, and its compiled call
  // once found).
  enum Kind : uint8_t { kValue, kCopy, kConstant, kCall, kReference, kFail };
  Kind kind = kValue;
  uint16_t code = 0;
  CompiledExpr expr;          // a value parameter
  CompiledVar var;            // a "var" parameter, or kCopy's variable
  int32_t token = 0;          // its first token
  mutable TQelVariant value;  // kConstant: untyped until known
  TProcedure* callee = nullptr;
  mutable const CompiledCall* site = nullptr;
};

struct CompiledCall {
  std::vector<CompiledArg> args;  // one per parameter, or up to one that fails
  int32_t end = 0;                // the token after the call
};

struct CompiledBody {
  std::vector<std::unique_ptr<CompiledStmt>> nodes;
  const CompiledStmt* root = nullptr;
  bool sequence = false;  // root runs RunSequenceNode, whose loop a call runs inline
};

}  // namespace script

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
// procedure's body (body_compiler.cpp, If). A
// node remembers where each of its expressions starts and runs it through its
// compiled form (compiled_expression.h).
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
  // An argument that is one call of a function of its parameter's type
  // (CompiledArg::kCall): the function, and its compiled call once found.
  mutable const CompiledCall* call = nullptr;
  mutable TProcedure* callee = nullptr;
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
  // Run, the branch ends elsewhere than passed over: the CASE (kCase) read
  // on from there, no branch of which runs.
  const CompiledStmt* tail = nullptr;
  // A label of literals only, once evaluated for an integer selector of
  // type known: its value, which evaluating again would give again.
  mutable const TTypeRec* known = nullptr;
  mutable int64_t value = 0;
};
// Runs one node: 0, kBreak or an error code, as running its tokens would.
using CompiledRunner = int (*)(TQelPasScript& engine, const CompiledStmt& s);

struct CompiledStmt {
  enum Kind : uint8_t {
    kSequence,       // statements one after another; maybe then a BREAK
    kAssign,         // variable := expression
    kAssignElement,  // variable[index] := expression
    kAppend,         // text := text + operand, appended in place
    kIf,
    kWhile,
    kRepeat,
    kFor,
    kFail,  // an error the statement reports before doing anything; EXIT
    kCase,
    kAssignSelected,  // variable selectors := expression
    kCall,            // a call statement
  };
  Kind kind = kSequence;
  CompiledRunner run = nullptr;  // chosen for the kind and the variable's place
  int32_t token = 0;             // the first token: hook offset and error position
  // kSequence.
  std::vector<const CompiledStmt*> items;
  bool ends_with_break = false;
  // kAssign, kAssignElement, kFor: the variable; the expression(s).
  CompiledVar var;
  CompiledExpr expr;    // the value; kIf/kWhile/kRepeat: the condition; kFor: start
  CompiledExpr index;   // kAssignElement: the index; kFor: the end bound
  int32_t bracket = 0;  // kAssignElement: the "]" token; see code
  // kIf: then/else; kWhile, kFor: body (then_part); kRepeat: the block, and
  // what runs after a BREAK (else_part) and after the condition (after).
  const CompiledStmt* then_part = nullptr;
  const CompiledStmt* else_part = nullptr;
  // RunIfPathsNode: what runs after the THEN branch (after the hook at
  // bracket, unless -1); the ELSE way is else_part after the hook at
  // hook_token, unless -1.
  const CompiledStmt* after = nullptr;
  // The offset the hook takes: kIf, the token after ELSE; kWhile/kFor, the
  // body's first token (one hook call per pass).
  int32_t hook_token = -1;
  bool downto = false;
  // kFail: the code, after the hook at hook_token unless -1 (code 0: the
  // hook alone). kIf, kWhile, kCase, kFor, kAssignSelected: when not 0, the
  // statement cannot be read to its end and fails with the code at the token
  // in bracket once it gets there.
  uint16_t code = 0;
  // kCase: the selector is expr, the labels in order, ELSE is else_part;
  // after, when the ELSE branch run ends elsewhere than passed over: what
  // follows then.
  std::vector<CompiledLabel> labels;
  // kAssignSelected: the selectors after the variable.
  std::vector<CompiledSelector> selectors;
  // kAssignElement, kAssignSelected: the value's form last seen, and
  // whether it is a variable alone.
  mutable const CompiledExpression* seen = nullptr;
  mutable bool moved = false;
  // kAssignElement: the slot of an index that is a local of an integer type
  // alone, read where it stands; -2 for another index, -1 before it ran.
  mutable int32_t index_slot = -1;
  // kCall: the procedure, and the call's compiled form once found.
  TProcedure* proc = nullptr;
  mutable const CompiledCall* site = nullptr;
};

// A call whose arguments are all value expressions or plain variables for
// "var" parameters, each followed by the "," or ")" it needs.
struct CompiledArg {
  // kFail: reading the call fails here, with code at token, after the
  // arguments before it. A text that is one plain variable (kCopy, in var),
  // one variable with selectors or a literal text (kOperand) or one call of
  // a function of the parameter's type (kCall: expr.callee, and its compiled
  // form in expr.call once found) goes straight to its slot.
  enum Kind : uint8_t { kValue, kReference, kFail, kCopy, kOperand, kCall };
  Kind kind = kValue;
  uint16_t code = 0;
  CompiledExpr expr;  // a value parameter
  CompiledVar var;    // a "var" parameter
  int32_t token = 0;  // its first token
};

struct CompiledCall {
  std::vector<CompiledArg> args;  // one per parameter, or up to one that fails
  int32_t end = 0;                // the token after the call
};

struct CompiledBody {
  std::vector<std::unique_ptr<CompiledStmt>> nodes;
  const CompiledStmt* root = nullptr;
};

}  // namespace script

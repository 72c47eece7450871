// A plan of an expression that reads only plain numeric and Boolean variables,
// elements of arrays of them, number literals and calls of script functions or
// of the engine's library with such results (their arguments are read by the
// call as usual): made the first time the expression runs, then used instead
// of reading its tokens again. Types are checked when the plan is made, so only
// an index out of range can fail at run time (as on the token path) besides the
// calls; when an element turns out to have another type than planned, the
// token path reads the expression instead.
#pragma once

#include <cstdint>
#include <vector>

#include "script/tokens.h"
#include "script/values.h"

namespace script {

// A number or Boolean without the rest of a value. Left uninitialized by
// default: the planned path fills only what it uses.
struct Scalar {
  TTypeRec* TypeRef;
  int64_t Int;
  long double Float;
  uint16_t Code() const { return TypeRef ? TypeRef->BaseType : uint16_t(svtNone); }
};

struct PlanOperand {
  enum Source : uint8_t { kLiteral, kLocal, kGlobal, kCall };
  Source source = kLiteral;
  bool through_reference = false;  // the slot is a "var" parameter or RESULT
  int32_t index = -1;              // frame or global slot; calls: the procedure
  int32_t call_token = -1;         // calls: the name token
  TTypeRec* type = nullptr;        // a variable's type, fixed for the load
  bool is_float = false;
  // a[i]: the index, a literal or a plain variable, and the "]" token.
  bool element = false;
  Source index_source = kLiteral;
  bool index_through_reference = false;
  int32_t index_index = -1;
  int32_t index_literal = 0;
  int32_t bracket_token = -1;
  TTypeRec* element_type = nullptr;
  int32_t prefix_begin = 0;  // prefix operator tokens of a variable
  int32_t prefix_end = 0;
  Scalar literal{};  // literals, with their prefixes already applied
};

// One binary operator: vals[dst] := vals[dst] op vals[src].
struct PlanStep {
  enum Kind : uint8_t { kGeneric, kIntArith, kIntCompare, kBoolean };
  Kind kind = kGeneric;
  Tok op = Tok::kPlus;
  uint16_t code = 0;  // the left operand's code, which an integer result keeps
  uint8_t dst = 0;
  uint8_t src = 0;
};

// The integer form of a plan (see ExprPlan::integer_only): each operand read
// the shortest way its source allows, each step with its operator and width
// folded into one code.
struct IntOperand {
  // kOther: the PlanOperand of the same index says (elements, calls, prefixes).
  enum Kind : uint8_t { kLiteral, kLocal, kGlobal, kLocalRef, kGlobalRef, kOther };
  Kind kind = kOther;
  int32_t index = -1;
  int64_t literal = 0;
};

struct IntStep {
  // Arithmetic: the 32-bit result cut to a Longint (the W forms) or to code.
  enum Op : uint8_t {
    kAddW,
    kSubW,
    kMulW,
    kAdd,
    kSub,
    kMul,
    kDiv,
    kMod,
    kAnd,
    kOr,
    kXor,
    kShl,
    kShr,
    kEq,
    kNe,
    kLt,
    kGt,
    kLe,
    kGe,
    kBoolean,
  };
  Op op = kBoolean;
  Tok tok = Tok::kPlus;  // kBoolean: the operator
  uint8_t dst = 0;
  uint8_t src = 0;
  uint16_t code = 0;
};

struct ExprPlan {
  TTypeRec* dest_type = nullptr;
  int32_t end = 0;  // token index of the terminator
  std::vector<PlanOperand> operands;
  std::vector<PlanStep> steps;  // in the order the operator passes apply them
  // Every operand, step and the result are integers or Booleans: the plan runs
  // on bare numbers (see RunIntegerPlan).
  bool integer_only = false;
  std::vector<IntOperand> int_operands;  // integer plans: one per operand
  std::vector<IntStep> int_steps;        // integer plans: one per step
  // Integer plans of plain variables and literals only, which cannot fail or
  // change anything while read, in the commonest shapes: "a", "a op b" and
  // "a op b op c".
  enum IntShape : uint8_t { kGeneral, kOneOperand, kOneStep, kTwoSteps };
  IntShape int_shape = kGeneral;
};

// dest := v under the assignment rules; dest is typed. 0 or 14.
int AssignScalar(TQelVariant& dest, const Scalar& v);

// The integer step of op with a left operand of left_code; boolean: both
// operands are Booleans.
IntStep IntegerStep(Tok op, uint16_t left_code, bool boolean);

// Fills the integer form of a plan whose integer_only is set.
void MakeIntegerForm(ExprPlan& plan);

// Longest expression that is planned.
inline constexpr size_t kMaxPlannedOperands = 16;

}  // namespace script

// A plan of an expression that reads only plain numeric and Boolean variables
// and number literals: made the first time the expression runs, then used
// instead of reading its tokens again. Only expressions that cannot fail with
// a script error are planned, so a plan gives exactly the token path's result.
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
  enum Source : uint8_t { kLiteral, kLocal, kGlobal };
  Source source = kLiteral;
  bool through_reference = false;  // the slot is a "var" parameter or RESULT
  int32_t index = -1;
  int32_t prefix_begin = 0;  // prefix operator tokens of a variable
  int32_t prefix_end = 0;
  Scalar literal{};  // literals, with their prefixes already applied
};

struct ExprPlan {
  TTypeRec* dest_type = nullptr;
  int32_t end = 0;  // token index of the terminator
  std::vector<PlanOperand> operands;
  std::vector<Tok> ops;
};

// Longest expression that is planned.
inline constexpr size_t kMaxPlannedOperands = 16;

}  // namespace script

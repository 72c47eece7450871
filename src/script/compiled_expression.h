// The compiled form of an expression: its operands in reading order and its
// operators in the order the three passes apply them, made the first time the
// expression runs for a destination type and kept for the load.
//
// Running it does what reading its tokens does, step for step: every operand
// (calls included) is read left to right before any operator is applied, each
// error is reported at the token where reading the tokens reports it and only
// when reached, and the reader's position afterwards is the terminator's.
// Literals take the type the destination gives them when the expression is
// compiled, which is why a form is made per destination type. An expression
// whose end cannot be found without running it (a malformed call or selector,
// nesting past the stack budget) is not compiled: it always fails, and its
// tokens say how.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/tokens.h"
#include "script/values.h"

namespace script {

struct TProcedure;
struct CompiledExpression;
class TQelPasScript;
struct CompiledCall;

// A register of a compiled expression: a number in the form its type
// computes in. Integers and Booleans (cut to their width), Single and Double
// (as a double), Real, Extended and Comp (as a long double, which only their
// types need).
union Reg {
  int64_t i;
  double d;
  long double e;
  const TQelVariant* p;  // an element on its way: the value selected so far
};
enum class RegKind : uint8_t { kInt, kDouble, kExt };
inline RegKind KindOf(uint16_t code) {
  if (IsDoubleCode(code)) return RegKind::kDouble;
  return code >= svtReal && code <= svtComp ? RegKind::kExt : RegKind::kInt;
}

// One selector after a variable: "[" index "]" (or "," index for the next
// dimension) or "." field.
struct CompiledSelector {
  bool field = false;
  int32_t token = 0;  // "[" (or the "," before this index) or "."
  // Index: where its expression starts, and the token after it ("]", ",").
  int32_t index_start = 0;
  int32_t after = 0;
  // after is a ",": the next selector continues this bracket.
  bool comma = false;
  // The index after a ",": no "[" of its own to check the array at.
  bool continuation = false;
  // Field: the name token and its upper-case name; the field's place in the
  // record type last seen on the full values.
  int32_t name_token = 0;
  const std::string* name = nullptr;
  mutable const TTypeRec* seen_type = nullptr;
  mutable int seen_field = -1;
  // An index's compiled form, found at its first run.
  mutable const CompiledExpression* index = nullptr;
};

struct CompiledOperand {
  enum Kind : uint8_t { kLiteral, kLocal, kGlobal, kCall, kParen, kFail };
  Kind kind = kLiteral;
  int32_t token = 0;  // its first token, after the prefix operators
  int32_t end = 0;    // the token after it
  int32_t prefix_begin = 0;
  int32_t prefix_end = 0;
  int32_t index = -1;             // kLocal: the frame slot; kGlobal: its place
  TQelVariant* global = nullptr;  // kGlobal
  std::vector<CompiledSelector> selectors;
  TProcedure* proc = nullptr;                  // kCall
  mutable const CompiledCall* site = nullptr;  // kCall: its compiled form, once found
  bool close_missing = false;  // kParen: no ")" after the inner expression (code 17)
  uint16_t code = 0;           // kFail: the error at token
  // A "/" follows and the destination is untyped: it becomes EXTENDED now.
  bool makes_extended = false;
  TQelVariant literal;  // kLiteral: the value, of the type it takes
  // A literal or a variable without prefix operators: its value can be read
  // where it stands.
  bool Plain() const {
    return (kind == kLiteral || kind == kLocal || kind == kGlobal) && prefix_begin == prefix_end;
  }
};

// One binary operator: reg[dst] := reg[dst] op reg[src].
struct CompiledOperator {
  Tok op = Tok::kPlus;
  uint32_t dst = 0;
  uint32_t src = 0;
};

// Where an instruction finds an operand or puts its result: a register, the
// number of a frame slot, a number at a fixed address (a global's, a
// constant's) or the destination's number; while compiling, a constant's
// number among the program's constants. The runner of an instruction is
// chosen for its places, so none is decoded while it runs.
enum class Place : uint8_t { kReg, kFrame, kAddress, kDest, kConst };

struct Instr;
// Runs in, then the rest of its program: 0 or an error code.
using InstrRunner = int (*)(TQelPasScript& e, const Instr* in, Reg* regs, TQelVariant* frame,
                            TQelVariant* dest);

// One instruction of an expression's program: d := a op b. A scalar
// expression is laid out flat, its parenthesised parts in their place, each
// operator chosen for its operands' types, so none can refuse them; a plain
// variable or constant is read where it stands unless a call comes between
// its place in the text and its use. Any other expression is one kValues.
struct Instr {
  enum Op : uint8_t {
    kEnter,    // registers for the rest of the program
    kEnd,      // done: 0
    kValues,   // the expression on full values (a guard below may also send it there)
    kMove,     // d := a
    kLoadRef,  // d := the variable of operand through its reference, of type (checked unless null)
    kCall,     // d := what the call of operand returns
    // An element or field, one selector at a time in the operand's order (its
    // indexes computed before they are used); d holds the value selected so
    // far, which must have the type compiled for (var_type, then type):
    kElemBase,       // d := the variable of operand
    kElemField,      // d := its field number b
    kElemIndex,      // d := element b of a
    kElemIndexLoad,  // d := the number of element b of a
    kElemLoad,       // d := the number of a
    kElemAt,         // d := the number of element b of the variable of operand
    kNegate,         // d := -a at code's width
    kNot,            // d := NOT a (code Boolean: logical)
    kNegateFloat,    // d := -a in the register form of code
    // Integer steps (IntegerStep): d := a op b, arithmetic cut to a Longint
    // (the W forms) or to code; kBoolean: d := a tok b on Booleans.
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
    kAndB,  // d := a AND b on Booleans; likewise OR, XOR
    kOrB,
    kXorB,
    kIntToDouble,  // d := a as a double (signed 32-bit)
    kIntToExt,     // d := a as a long double (signed 32-bit)
    kDoubleToExt,  // d := a as a long double
    kExtToDouble,  // d := a rounded to a double
    // d := a op b: in double, cut to Single when code is (D); a Single or
    // Double by a Real, Extended or Comp, in double when b is a double (DE);
    // in long double, rounded to code (E).
    kAddD,
    kSubD,
    kMulD,
    kDivD,
    kAddDE,
    kSubDE,
    kMulDE,
    kDivDE,
    kAddE,
    kSubE,
    kMulE,
    kDivE,
    kCompareD,    // d := a tok b as doubles (a Boolean)
    kCompareE,    // likewise as long doubles
    kStoreInt,    // the destination := a cut to code
    kStoreFloat,  // the destination := a of code, rounded to the destination's type
    kStoreTake,   // the untyped destination := a of code, taking its type
  };
  InstrRunner run = nullptr;
  Op op = kMove;
  Place dp = Place::kReg;
  Place ap = Place::kReg;
  Place bp = Place::kReg;
  bool ref = false;  // kElemBase, kElemAt: the variable is a reference (a "var" parameter)
  Tok tok = Tok::kPlus;
  uint16_t code = 0;
  // Places: a register's or a frame slot's number while compiling, then
  // byte offsets; an address.
  intptr_t d = 0;
  intptr_t a = 0;
  intptr_t b = 0;
  const TTypeRec* type = nullptr;
  const TTypeRec* var_type = nullptr;  // kElemBase, kElemAt: the variable's
  const CompiledOperand* operand = nullptr;
  const CompiledSelector* selector = nullptr;
  const CompiledExpression* owner = nullptr;
};

// The integer step of op on two integers, the left one of left_code.
Instr::Op IntegerStep(Tok op, uint16_t left_code);

struct CompiledExpression {
  TTypeRec* dest_type = nullptr;  // what it was compiled for
  Terminator extra = Terminator::kNone;
  int32_t start = 0;
  int32_t end = 0;  // the terminator; with tail_code, the token that fails
  std::vector<CompiledOperand> operands;
  // After the last operand: an error instead of an operator or terminator.
  uint16_t tail_code = 0;
  std::vector<CompiledOperator> operators;
  uint32_t result = 0;  // the operand holding the value once the operators ran
  // Every operand is a number or Boolean literal, a variable of such a type
  // (or elements and fields of such a type, with call-free indexes of integer
  // form, none read after a call), a call of a function that returns such a
  // type, or a parenthesised scalar expression, their types combine and the
  // destination takes the value: the expression runs on bare numbers.
  bool scalar = false;
  bool has_call = false;  // scalar: a call among the operands, parentheses included
  // Some operand makes the untyped destination EXTENDED.
  bool makes_extended = false;
  // A scalar expression: the type of its value (before it is assigned), and
  // whether that is an integer (which only integer operands give).
  const TTypeRec* result_type = nullptr;
  bool integer = false;
  // The program, ending in kEnd unless its last instruction returns, the
  // constants it reads and, without a call, its registers.
  std::vector<Instr> program;
  std::vector<Reg> constants;
  std::unique_ptr<Reg[]> registers;
  int Run(TQelPasScript& e, TQelVariant* frame, TQelVariant& dest) const {
    return program[0].run(e, program.data(), registers.get(), frame, &dest);
  }
  // Every operand a literal: the value is the same at every run.
  bool AllLiterals() const {
    for (const CompiledOperand& op : operands) {
      if (op.kind != CompiledOperand::kLiteral) return false;
    }
    return !tail_code;
  }
  // A literal or a variable (selectors allowed) alone, read where it stands.
  bool VariableAlone() const { return operands.size() == 1 && !tail_code && operands[0].Plain(); }
  // Another form for the same first token (another destination type).
  std::unique_ptr<CompiledExpression> next;
};

}  // namespace script

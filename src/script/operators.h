// Operators and the assignment rules, on values only (no reading of text).
//
// Each returns 0 or seTypeMismatch (14); arithmetic faults (division by
// zero) raise EScriptFault, as the platform would.
#pragma once

#include "script/tokens.h"
#include "script/values.h"

namespace script {

// The types the operators give their results.
struct ResultTypes {
  TTypeRec* boolean = nullptr;   // the unnamed Boolean of TRUE and FALSE
  TTypeRec* extended = nullptr;  // EXTENDED
  TTypeRec* string = nullptr;    // STRING
};

// left := left op right; the left operand decides the type of the result.
int ApplyBinary(Tok op, TQelVariant& left, const TQelVariant& right, const ResultTypes& types);
// "-", "+" or NOT applied to v in place.
int ApplyPrefix(Tok op, TQelVariant& v);
// dest := src under the assignment rules. dest is a resolved value, or an
// untyped one (TypeRef null), which takes src's type. src may be left empty.
// Array elements that dest drops are moved to graveyard when it is given.
int AssignValue(TQelVariant& dest, TQelVariant& src, std::vector<TQelVariantPtr>* graveyard);

}  // namespace script

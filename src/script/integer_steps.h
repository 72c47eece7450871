// Loading a plain operand of an integer form run inline (the steps are in
// scalar_ops.h). Inline: the inner loop of the smallest integer expressions.
#pragma once

#include <cstdint>
#include <limits>

#include "script/compiled_expression.h"
#include "script/engine.h"
#include "script/scalar_ops.h"

namespace script {

// A plain variable or literal of an integer form run inline.
[[gnu::always_inline]] inline int64_t LoadPlain(const IntOperand& o, const ScriptFrame* frame,
                                                const TScriptVarList& globals) {
  switch (o.kind) {
    case IntOperand::kLiteral:
      return o.literal;
    case IntOperand::kLocal:
      return frame->Slot(o.index)->Int;
    case IntOperand::kGlobal:
      return globals.Slot(o.index)->Int;
    case IntOperand::kLocalRef:
      return frame->Slot(o.index)->Ref->Int;
    default:
      return globals.Slot(o.index)->Ref->Int;
  }
}

}  // namespace script

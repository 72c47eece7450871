#include "script/operators.h"

#include <cmath>
#include <limits>

#include "script/engine.h"
#include "script/scalar_ops.h"

namespace script {

namespace {

using namespace scalar_ops;

void AppendText(std::string& s, const TQelVariant& right) {
  if (s.size() + right.StrValue.size() + 1 > ScriptMemoryLimits().max_text_length)
    throw EScriptFault("Out of memory");
  if (right.Code() == svtChar)
    s.push_back(static_cast<char>(right.Int));
  else
    s += right.StrValue;
}

int TextLeft(Tok op, TQelVariant& left, const TQelVariant& right, const ResultTypes& types) {
  if (left.Code() == svtChar) {
    if (op == Tok::kPlus) {
      std::string s(1, static_cast<char>(left.Int));
      AppendText(s, right);
      left.StrValue = std::move(s);
      left.TypeRef = types.string;
      left.Int = 0;
      return 0;
    }
    if (!IsComparison(op) || right.Code() != svtChar) return kMismatch;
    SetBooleanResult(left, Compare<int64_t>(op, left.Int, right.Int), types);
    return 0;
  }
  if (op == Tok::kPlus) {
    AppendText(left.StrValue.str(), right);
    return 0;
  }
  if (!IsComparison(op)) return kMismatch;
  bool r;
  if (right.Code() == svtChar) {
    char c = static_cast<char>(right.Int);
    r = Compare<std::string_view>(op, left.StrValue, std::string_view(&c, 1));
  } else {
    r = Compare<std::string_view>(op, left.StrValue, right.StrValue);
  }
  SetBooleanResult(left, r, types);
  return 0;
}

}  // namespace

int ApplyBinary(Tok op, TQelVariant& left, const TQelVariant& right, const ResultTypes& types) {
  const uint16_t lc = left.Code();
  const uint16_t rc = right.Code();
  if (!left.TypeRef) return kMismatch;
  bool compatible = lc == rc || (IsNumericCode(lc) && IsNumericCode(rc)) ||
                    (IsTextualCode(lc) && IsTextualCode(rc));
  if (!compatible) return kMismatch;
  if (IsIntegerCode(lc)) return IntegerLeft(op, left, right, types);
  if (IsFloatCode(lc)) return FloatLeft(op, left, right, types);
  if (IsTextualCode(lc)) return TextLeft(op, left, right, types);
  if (lc == svtBoolean) return BooleanLeft(op, left, right, types);
  return kMismatch;  // arrays, records, references
}

int ApplyPrefix(Tok op, TQelVariant& v) { return scalar_ops::ApplyPrefixTo(op, v); }

int AssignValue(TQelVariant& dest, TQelVariant& src, std::vector<TQelVariantPtr>* graveyard) {
  const uint16_t sc = src.Code();
  if (!dest.TypeRef) {
    // An untyped destination takes the value whole, arrays and records too.
    uint8_t flags = dest.Flags;
    dest = std::move(src);
    dest.Flags = flags;
    return 0;
  }
  const uint16_t dc = dest.Code();
  if (IsIntegerCode(dc)) {
    if (!IsIntegerCode(sc)) return kMismatch;
    dest.Int = TruncateToWidth(dc, src.Int);
    return 0;
  }
  switch (dc) {
    case svtChar:
      if (sc == svtChar) {
        dest.Int = src.Int;
        return 0;
      }
      // An empty text stores character 0.
      if (sc != svtString || src.StrValue.size() > 1) return kMismatch;
      dest.Int = src.StrValue.empty() ? 0 : static_cast<uint8_t>(src.StrValue[0]);
      return 0;
    case svtString:
      if (sc == svtString) {
        dest.StrValue = std::move(src.StrValue);
        return 0;
      }
      if (sc != svtChar) return kMismatch;
      dest.StrValue.assign(1, static_cast<char>(src.Int));
      return 0;
    case svtBoolean:
      if (sc != svtBoolean) return kMismatch;
      dest.Int = src.Int;
      return 0;
    case svtArray:
      if (sc != svtArray) return kMismatch;
      if (graveyard) {
        while (!dest.Items.empty()) graveyard->push_back(dest.Items.pop_back());
      }
      dest.Items = std::move(src.Items);
      return 0;
    case svtRecord:
      if (sc != svtRecord || src.TypeRef != dest.TypeRef) return kMismatch;
      // Field by field, so the fields keep their places.
      for (size_t k = 0; k < dest.Items.size() && k < src.Items.size(); ++k) {
        AssignValue(*dest.Items[k], *src.Items[k], graveyard);
      }
      return 0;
    default:
      break;
  }
  if (IsFloatCode(dc)) {
    if (!IsNumericCode(sc)) return kMismatch;
    long double x = IsIntegerCode(sc) ? static_cast<long double>(static_cast<int32_t>(src.Int))
                                      : FloatValue(src);
    SetFloatValue(dest, RoundToFloatType(dc, x));
    return 0;
  }
  return kMismatch;
}

}  // namespace script

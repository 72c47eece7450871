// Script values, their types and the name/value lists that hold them.
//
// A TQelVariant owns its string and its element values (arrays, records); a
// reference value does not own its target. Every accessor first follows
// references to the final value, so hosts may pass references freely.
#pragma once

#include <cassert>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace script {

// The numbering is fixed: hosts test these codes.
enum TScriptValueType : uint16_t {
  svtNone = 0,
  svtByte = 1,
  svtShortInt = 2,
  svtWord = 3,
  svtSmallInt = 4,
  svtCardinal = 5,
  svtLongint = 6,
  svtChar = 7,
  svtString = 8,
  svtReal = 9,
  svtSingle = 10,
  svtDouble = 11,
  svtExtended = 12,
  svtComp = 13,
  svtBoolean = 14,
  svtReference = 15,
  svtArray = 16,
  svtRecord = 17,
};

// Display name of a type code ("Longint", "Variable", "?" above 16).
const char* ValueTypeName(uint16_t code);

struct TTypeRec;

struct TRecordField {
  std::string Name;  // upper case
  TTypeRec* Type = nullptr;
};

struct TQelSRecordType {
  std::vector<TRecordField> FieldList;  // declaration order
  // Index of the field, or -1.
  int FindField(const std::string& upper_name) const;
};

// One type; owned by the engine's type list and alive as long as the engine.
struct TTypeRec {
  std::string Name;  // upper case; empty for an unnamed type
  uint16_t BaseType = svtNone;
  // Arrays: the element type, or null for the untyped base type "ARRAY".
  TTypeRec* Element = nullptr;
  // Records: the field list (owned).
  std::unique_ptr<TQelSRecordType> Record;
};

inline constexpr uint8_t kReadOnlyFlag = 1;
// On the reference of a "var" argument: its target is, or lies inside, an
// element of an array, which the called code may drop while it runs.
inline constexpr uint8_t kIntoElementFlag = 2;

struct TQelVariant;
// Frees one value. A value that lives in a block (the elements one
// SetArrayLength made) is destroyed in place and the block is freed with its
// last value, so each element still lives and dies on its own.
struct TValueDeleter {
  TValueDeleter() = default;
  TValueDeleter(std::default_delete<TQelVariant>) {}  // NOLINT: plain make_unique results convert
  void operator()(TQelVariant* v) const;
};
using TQelVariantPtr = std::unique_ptr<TQelVariant, TValueDeleter>;

// Where a value was allocated: 0 on its own, k for slot k-1 of a block. Never
// copied or moved with the value, since it describes the storage, not the value.
struct TValueSlot {
  uint32_t index = 0;
  TValueSlot() = default;
  TValueSlot(const TValueSlot&) {}
  TValueSlot& operator=(const TValueSlot&) { return *this; }
};

// The elements of an array or the fields of a record. Values made together
// into an empty list (AppendNewValues) lie side by side in one block and are
// reached without a pointer of their own, so a big array costs its values
// alone; values added after them are held by a pointer each. Takes no room
// beyond one pointer until it holds something, since most values are neither
// arrays nor records.
class TItemList {
 public:
  bool empty() const { return size() == 0; }
  size_t size() const { return rep_ ? rep_->count : 0; }
  // Frees the elements.
  void clear() { rep_.reset(); }
  // Takes the last element out of the list; it stays where it is.
  TQelVariantPtr pop_back();
  // Frees the elements from keep on.
  void Truncate(size_t keep);
  TQelVariant* operator[](size_t i) const;  // i < size()
  // Field k of a record: its fields are made in one piece and never grow.
  TQelVariant* Field(size_t k) const;

 private:
  friend void AppendNewValues(TItemList& items, TTypeRec* type, size_t count);
  struct Rep {
    ~Rep();
    size_t count = 0;            // run_count and rest's
    TQelVariant* run = nullptr;  // the first of the values side by side (owned)
    size_t run_count = 0;
    std::vector<TQelVariantPtr> rest;
  };
  std::unique_ptr<Rep> rep_;
};

// The text of a value: one pointer, null until the value first holds text, so
// that the many values without text (numbers, elements of numeric arrays) take
// little room. Copies share the characters, which are copied only when one
// holder changes them: moving texts between values (a sort, arguments,
// results, copies of arrays) copies nothing. Reads see a std::string; every
// change goes through str(), which first makes the text this holder's own, so
// a reference it returns must not be kept across a copy of the value. The
// count is not atomic: a value belongs to one engine, on one thread.
class TScriptString {
 public:
  TScriptString() = default;
  TScriptString(const TScriptString& other) : p_(other.Share()) {}
  TScriptString(TScriptString&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ~TScriptString() { Release(); }
  TScriptString& operator=(const TScriptString& other) {
    Rep* shared = other.Share();  // first: other may be this
    Release();
    p_ = shared;
    return *this;
  }
  // Trades storage with other, so that moving text between the engine's
  // working values allocates nothing; other is left empty.
  TScriptString& operator=(TScriptString&& other) noexcept {
    std::swap(p_, other.p_);
    other.clear();
    return *this;
  }
  TScriptString& operator=(std::string_view s) {
    if (p_ || !s.empty()) Own().assign(s.data(), s.size());
    return *this;
  }
  TScriptString& operator=(std::string&& s) {
    if (p_ || !s.empty()) Own() = std::move(s);
    return *this;
  }

  bool empty() const { return !p_ || p_->text.empty(); }
  size_t size() const { return p_ ? p_->text.size() : 0; }
  // Keeps the storage for the next text, unless another value shares it.
  void clear() {
    if (p_ && p_->refs == 1) p_->text.clear();
    if (p_ && p_->refs > 1) --std::exchange(p_, nullptr)->refs;
  }
  const std::string& str() const { return p_ ? p_->text : Empty(); }
  std::string& str() {
    if (!p_ || p_->refs > 1) Unshare();
    return p_->text;
  }
  operator const std::string&() const { return str(); }  // NOLINT: reads as the text
  operator std::string_view() const { return str(); }    // NOLINT
  char operator[](size_t i) const { return p_->text[i]; }
  void push_back(char c) { str().push_back(c); }
  void assign(size_t count, char c) { Own().assign(count, c); }
  TScriptString& operator+=(const std::string& s) {
    if (!s.empty()) str() += s;
    return *this;
  }

  struct Rep {
    std::string text;
    uint32_t refs = 1;
  };

 private:
  static const std::string& Empty();
  Rep* Share() const { return empty() ? nullptr : (++p_->refs, p_); }
  void Release() {
    if (p_ && --p_->refs == 0) FreeRep(p_);
  }
  // The text to replace whole: storage of its own is reused, a shared one left.
  std::string& Own() {
    clear();
    if (!p_) p_ = NewRep();
    return p_->text;
  }
  // A copy of the text (or an empty one) for this holder alone.
  void Unshare();
  // While a call keeps value blocks, freed texts keep their storage for the
  // next ones (see KeepSpareValueBlocks).
  static Rep* NewRep();
  static void FreeRep(Rep* rep);
  Rep* p_ = nullptr;
};

// One script value. TypeRef null marks the engine's own "untyped" destination,
// which takes the type of whatever is assigned to it; hosts never see one.
// Laid out in 48 bytes: arrays hold a value per element.
struct TQelVariant {
  TTypeRec* TypeRef = nullptr;
  uint8_t Flags = 0;
  // Sits in the padding after Flags: no extra room per value.
  TValueSlot Slot;
  // A value is a number, a float or a reference, never two at once.
  union {
    // Integer codes, Char and Boolean: the number, already cut to the type's width.
    int64_t Int = 0;
    // References: the target (not owned).
    TQelVariant* Ref;
    // Single and Double: the number as a double (exact for both).
    double Dbl;
    // Real, Extended and Comp (Comp holds a whole number): only their types
    // need the 80 bits of a long double. FloatValue reads either.
    long double Ext;
  };
  // String text. A Char's character is its Int: nothing reads a Char's text.
  TScriptString StrValue;
  // Arrays: the elements; records: the fields in declaration order.
  TItemList Items;

  uint16_t Code() const { return TypeRef ? TypeRef->BaseType : uint16_t(svtNone); }
};

// Inline: every element and field read and written comes here.
[[gnu::always_inline]] inline TQelVariant* TItemList::operator[](size_t i) const {
  return i < rep_->run_count ? rep_->run + i : rep_->rest[i - rep_->run_count].get();
}

inline TQelVariant* TItemList::Field(size_t k) const {
  assert(k < rep_->run_count);
  return rep_->run + k;
}

inline bool IsIntegerCode(uint16_t c) { return c >= svtByte && c <= svtLongint; }
inline bool IsFloatCode(uint16_t c) { return c >= svtReal && c <= svtComp; }
inline bool IsNumericCode(uint16_t c) { return IsIntegerCode(c) || IsFloatCode(c); }
inline bool IsTextualCode(uint16_t c) { return c == svtChar || c == svtString; }
// Float codes whose values are held as a double.
inline bool IsDoubleCode(uint16_t c) { return c == svtSingle || c == svtDouble; }

// The number of a float value, and storing one already rounded to its type.
inline long double FloatValue(const TQelVariant& v) {
  return IsDoubleCode(v.Code()) ? v.Dbl : v.Ext;
}
inline void SetFloatValue(TQelVariant& v, long double x) {
  if (IsDoubleCode(v.Code()))
    v.Dbl = static_cast<double>(x);
  else
    v.Ext = x;
}
// dest's number := src's, both of src's type.
inline void CopyNumber(TQelVariant& dest, const TQelVariant& src) {
  if (IsFloatCode(src.Code()) && !IsDoubleCode(src.Code()))
    dest.Ext = src.Ext;
  else
    dest.Int = src.Int;
}

// Largest text and array the engine builds; past them an operation faults as
// the platform faults on an allocation it cannot make. Process-wide.
struct TScriptMemoryLimits {
  size_t max_text_length = size_t(256) << 20;
  int32_t max_array_length = 16 << 20;
};
TScriptMemoryLimits& ScriptMemoryLimits();

// A new value of the type: zero, empty, False, no elements; records get one new
// value per field, recursively.
TQelVariantPtr CreateValue(TTypeRec* type);
// Fills a record value with one new value per field.
void InitRecordFields(TQelVariant& v, TTypeRec* type);
// Appends count new values of the type, allocated as one block.
void AppendNewValues(TItemList& items, TTypeRec* type, size_t count);
// While kept (calls nest), the last big block of values freed on this thread
// is kept for the next block of about its size, and a few freed texts for the
// next texts; the last release frees them.
void KeepSpareValueBlocks(bool keep);
// Resets v in place to a new value of the type. Inline: every call resets its
// parameters, locals and result.
inline void InitValue(TQelVariant& v, TTypeRec* type) {
  v.TypeRef = type;
  v.Flags = 0;
  v.Int = 0;  // Ref and Dbl too
  // Ext is read only for its float types; storing a long double is not cheap.
  if (type && IsFloatCode(type->BaseType) && !IsDoubleCode(type->BaseType)) v.Ext = 0;
  v.StrValue.clear();
  if (!v.Items.empty()) v.Items.clear();
  if (type && type->BaseType == svtRecord && type->Record) InitRecordFields(v, type);
}
// Deep copy: the same type, text, number and copies of all elements.
void CopyValue(TQelVariant& dest, const TQelVariant& src);

// Follows svtReference targets until a value of another code, or null.
// Follows at most 1000 - followed further references.
TQelVariant* ResolveReferenceChain(TQelVariant* value, int followed);
// Inline: most values are no reference at all, a "var" parameter one.
inline TQelVariant* ResolveReference(TQelVariant* value) {
  if (!value || value->Code() != svtReference) return value;
  value = value->Ref;
  if (!value || value->Code() != svtReference) return value;
  return ResolveReferenceChain(value, 1);
}
inline const TQelVariant* ResolveReference(const TQelVariant* value) {
  return ResolveReference(const_cast<TQelVariant*>(value));
}

// Cuts a number to the width of an integer code (Byte: low 8 bits, ...).
// Inline: every integer operation ends here.
inline int64_t TruncateToWidth(uint16_t code, int64_t n) {
  switch (code) {
    case svtByte:
      return static_cast<uint8_t>(n);
    case svtShortInt:
      return static_cast<int8_t>(n);
    case svtWord:
      return static_cast<uint16_t>(n);
    case svtSmallInt:
      return static_cast<int16_t>(n);
    case svtCardinal:
      return static_cast<uint32_t>(n);
    default:
      return static_cast<int32_t>(n);
  }
}
long double RoundToReal48(long double x);
// Rounds a float to the precision of a float code (Comp: nearest, ties to even).
// Inline: every float operation ends here, most of them Extended or Double.
inline long double RoundToFloatType(uint16_t code, long double x) {
  switch (code) {
    case svtReal:
      return RoundToReal48(x);
    case svtSingle:
      return static_cast<float>(x);
    case svtDouble:
      return static_cast<double>(x);
    case svtComp:
      return std::nearbyint(x);
    default:
      return x;
  }
}

int32_t GetInteger(const TQelVariant* v);
long double GetReal(const TQelVariant* v);
std::string GetString(const TQelVariant* v);
bool GetBoolean(const TQelVariant* v);
void SetInteger(TQelVariant* v, int64_t n);
void SetReal(TQelVariant* v, long double x);
void SetString(TQelVariant* v, const std::string& s);
void SetBoolean(TQelVariant* v, bool b);

// Names (upper case) and values side by side; owns its values.
class TScriptVarList {
 public:
  TScriptVarList() = default;
  TScriptVarList(const TScriptVarList&) = delete;
  TScriptVarList& operator=(const TScriptVarList&) = delete;

  // Appends and returns the value; null (and the value dropped) when the name is present.
  TQelVariant* Add(const std::string& name, TQelVariantPtr value);
  // Appends without the duplicate check (the engine has checked already).
  TQelVariant* AddUnchecked(const std::string& name, TQelVariantPtr value);
  // Exact, case-sensitive match, or -1.
  int Find(const std::string& name) const;
  int Count() const { return static_cast<int>(values_.size()); }
  TQelVariant* Get(int index) const {
    return index >= 0 && index < Count() ? values_[index].get() : nullptr;
  }
  const std::string& Name(int index) const { return names_[index]; }
  void Rename(int index, const std::string& name) { names_[index] = name; }
  void Clear() { Truncate(0); }
  // Frees the entries from index count on.
  void Truncate(int count);

 private:
  std::vector<std::string> names_;
  std::vector<TQelVariantPtr> values_;
};

// The frame of a running script procedure: its slots (parameters, RESULT,
// locals, as the procedure lays them out) side by side on the engine's value
// stack. Their names are the procedure's.
struct ScriptFrame {
  TQelVariant* values = nullptr;
  int count = 0;

  int Count() const { return count; }
  TQelVariant* Get(int index) const {
    return index >= 0 && index < count ? values + index : nullptr;
  }
  // Get for an index known to be in the frame: compiled code's slots.
  TQelVariant* Slot(int index) const {
    assert(index >= 0 && index < count);
    return values + index;
  }
};

}  // namespace script

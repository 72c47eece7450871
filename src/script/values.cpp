#include "script/values.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace script {

const char* ValueTypeName(uint16_t code) {
  static const char* const kNames[] = {"None",     "Byte",    "ShortInt", "Word",   "SmallInt",
                                       "Cardinal", "Longint", "Char",     "String", "Real",
                                       "Single",   "Double",  "Extended", "Comp",   "Boolean",
                                       "Variable", "Array"};
  return code <= svtArray ? kNames[code] : "?";
}

TScriptMemoryLimits& ScriptMemoryLimits() {
  static TScriptMemoryLimits limits;
  return limits;
}

int TQelSRecordType::FindField(const std::string& upper_name) const {
  for (size_t i = 0; i < FieldList.size(); ++i) {
    if (FieldList[i].Name == upper_name) return static_cast<int>(i);
  }
  return -1;
}

void InitRecordFields(TQelVariant& v, TTypeRec* type) {
  const std::vector<TRecordField>& fields = type->Record->FieldList;
  AppendNewValues(v.Items, nullptr, fields.size());
  for (size_t k = 0; k < fields.size(); ++k) InitValue(*v.Items[k], fields[k].Type);
}

TQelVariantPtr CreateValue(TTypeRec* type) {
  auto v = std::make_unique<TQelVariant>();
  if (type) InitValue(*v, type);
  return v;
}

namespace {

// Heads a block of values; the values follow it at the values' alignment.
struct TValueBlock {
  size_t live = 0;
  size_t bytes = 0;  // the whole block, header included
};
constexpr size_t kBlockHeader =
    (sizeof(TValueBlock) + alignof(TQelVariant) - 1) / alignof(TQelVariant) * alignof(TQelVariant);
constexpr std::align_val_t kBlockAlign{alignof(TQelVariant)};

// A script that makes a big array again and again would have every new block
// faulted in page by page; while a call keeps blocks, the last big block freed
// is kept for the next one of about its size.
constexpr size_t kSpareBlockMinimum = size_t(1) << 20;
// Texts freed while a call keeps blocks keep their storage likewise, for the
// next texts made (a text shared and then appended to is copied into one): a
// few, and none of them long. Sanitized builds keep none, so that a use after
// free shows.
#ifndef __has_feature
#define __has_feature(x) 0  // gcc: __SANITIZE_ADDRESS__ tells
#endif
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
constexpr size_t kSpareTexts = 0;
#else
constexpr size_t kSpareTexts = 16;
#endif
constexpr size_t kSpareTextCapacity = 4096;
struct TSpareBlock {
  int keepers = 0;
  char* base = nullptr;
  size_t bytes = 0;
  TScriptString::Rep* texts[kSpareTexts + 1] = {};
  size_t text_count = 0;
};
thread_local TSpareBlock spare_block;

char* NewBlock(size_t bytes) {
  TSpareBlock& spare = spare_block;
  if (spare.base && bytes >= kSpareBlockMinimum && spare.bytes >= bytes &&
      spare.bytes / 2 <= bytes) {
    char* base = spare.base;
    spare.base = nullptr;
    return base;
  }
  return static_cast<char*>(::operator new(bytes, kBlockAlign));
}

void DeleteBlock(char* base, size_t bytes) {
  TSpareBlock& spare = spare_block;
  if (spare.keepers > 0 && bytes >= kSpareBlockMinimum) {
    if (spare.base) ::operator delete(spare.base, kBlockAlign);
    spare.base = base;
    spare.bytes = bytes;
    return;
  }
  ::operator delete(base, kBlockAlign);
}

// Ends count values side by side in a block from first on, or one value
// that lives on its own; the block goes with its last value.
void EndValues(TQelVariant* first, size_t count) {
  const uint32_t slot = first->Slot.index;
  if (slot == 0) {
    delete first;
    return;
  }
  char* base =
      reinterpret_cast<char*>(first) - size_t(slot - 1) * sizeof(TQelVariant) - kBlockHeader;
  for (size_t k = 0; k < count; ++k) first[k].~TQelVariant();
  auto* block = reinterpret_cast<TValueBlock*>(base);
  block->live -= count;
  if (block->live == 0) {
    const size_t bytes = block->bytes;
    block->~TValueBlock();
    DeleteBlock(base, bytes);
  }
}

}  // namespace

void KeepSpareValueBlocks(bool keep) {
  TSpareBlock& spare = spare_block;
  spare.keepers += keep ? 1 : -1;
  if (spare.keepers > 0) return;
  if (spare.base) ::operator delete(spare.base, kBlockAlign);
  spare.base = nullptr;
  while (spare.text_count > 0) delete spare.texts[--spare.text_count];
}

void TValueDeleter::operator()(TQelVariant* v) const { EndValues(v, 1); }

void AppendNewValues(TItemList& items, TTypeRec* type, size_t count) {
  if (count == 0) return;
  if (!items.rep_) items.rep_ = std::make_unique<TItemList::Rep>();
  TItemList::Rep& rep = *items.rep_;
  const bool side_by_side = rep.count == 0;
  if (!side_by_side) rep.rest.reserve(rep.rest.size() + count);
  const size_t bytes = kBlockHeader + count * sizeof(TQelVariant);
  char* base = NewBlock(bytes);
  auto* block = new (base) TValueBlock;
  block->bytes = bytes;
  auto* first = reinterpret_cast<TQelVariant*>(base + kBlockHeader);
  if (side_by_side) rep.run = first;
  for (size_t k = 0; k < count; ++k) {
    TQelVariant* v = new (first + k) TQelVariant;
    v->Slot.index = static_cast<uint32_t>(k + 1);
    ++block->live;
    // The list's from here on: should a record's fields fail to allocate,
    // the values made so far and the block are freed with it.
    if (side_by_side) {
      ++rep.run_count;
    } else {
      rep.rest.emplace_back(v);
    }
    ++rep.count;
    if (type) InitValue(*v, type);
  }
}

TItemList::Rep::~Rep() {
  if (run_count > 0) EndValues(run, run_count);
}

void TItemList::Truncate(size_t keep) {
  if (keep >= size()) return;
  Rep& rep = *rep_;
  rep.count = keep;
  if (keep >= rep.run_count) {
    rep.rest.resize(keep - rep.run_count);
    return;
  }
  rep.rest.clear();
  EndValues(rep.run + keep, rep.run_count - keep);
  rep.run_count = keep;
}

TQelVariantPtr TItemList::pop_back() {
  Rep& rep = *rep_;
  --rep.count;
  if (rep.rest.empty()) return TQelVariantPtr(rep.run + --rep.run_count);
  TQelVariantPtr last = std::move(rep.rest.back());
  rep.rest.pop_back();
  return last;
}

TScriptString::Rep* TScriptString::NewRep() {
  TSpareBlock& spare = spare_block;
  if (spare.text_count == 0) return new Rep;
  Rep* rep = spare.texts[--spare.text_count];
  rep->refs = 1;
  return rep;
}

void TScriptString::FreeRep(Rep* rep) {
  TSpareBlock& spare = spare_block;
  if (spare.keepers == 0 || spare.text_count == kSpareTexts ||
      rep->text.capacity() > kSpareTextCapacity) {
    delete rep;
    return;
  }
  rep->text.clear();
  spare.texts[spare.text_count++] = rep;
}

const std::string& TScriptString::Empty() {
  static const std::string empty;
  return empty;
}

void TScriptString::Unshare() {
  Rep* own = NewRep();
  if (p_) {
    own->text.assign(p_->text);
    --p_->refs;
  }
  p_ = own;
}

void CopyValue(TQelVariant& dest, const TQelVariant& src) {
  dest.TypeRef = src.TypeRef;
  CopyNumber(dest, src);  // a reference's target too
  dest.StrValue = src.StrValue;
  dest.Items.clear();
  AppendNewValues(dest.Items, nullptr, src.Items.size());
  for (size_t k = 0; k < src.Items.size(); ++k) CopyValue(*dest.Items[k], *src.Items[k]);
}

TQelVariant* ResolveReferenceChain(TQelVariant* value, int guard) {
  // A reference chain can only be built by hosts; the bound keeps a cycle from hanging.
  for (; value && value->Code() == svtReference && guard < 1000; ++guard) {
    value = value->Ref;
  }
  return value;
}

// The 6-byte real keeps a 40-bit significand.
long double RoundToReal48(long double x) {
  if (x == 0 || !std::isfinite(x)) return x;
  int exp = 0;
  long double m = std::frexp(x, &exp);
  m = std::nearbyint(std::ldexp(m, 40));
  return std::ldexp(m, exp - 40);
}

int32_t GetInteger(const TQelVariant* v) {
  v = ResolveReference(v);
  if (!v || !IsIntegerCode(v->Code())) return 0;
  return static_cast<int32_t>(v->Int);
}

long double GetReal(const TQelVariant* v) {
  v = ResolveReference(v);
  if (!v) return 0;
  uint16_t c = v->Code();
  if (IsIntegerCode(c)) return static_cast<int32_t>(v->Int);
  if (IsFloatCode(c)) return FloatValue(*v);
  return 0;
}

std::string GetString(const TQelVariant* v) {
  v = ResolveReference(v);
  if (!v) return {};
  if (v->Code() == svtChar) return std::string(1, static_cast<char>(v->Int));
  if (v->Code() == svtString) return v->StrValue;
  return {};
}

bool GetBoolean(const TQelVariant* v) {
  v = ResolveReference(v);
  return v && v->Code() == svtBoolean && v->Int != 0;
}

void SetInteger(TQelVariant* v, int64_t n) {
  v = ResolveReference(v);
  if (v && IsIntegerCode(v->Code())) v->Int = TruncateToWidth(v->Code(), n);
}

void SetReal(TQelVariant* v, long double x) {
  v = ResolveReference(v);
  if (v && IsFloatCode(v->Code())) SetFloatValue(*v, RoundToFloatType(v->Code(), x));
}

void SetString(TQelVariant* v, const std::string& s) {
  v = ResolveReference(v);
  if (v && v->Code() == svtString) v->StrValue = s;
}

void SetBoolean(TQelVariant* v, bool b) {
  v = ResolveReference(v);
  if (v && v->Code() == svtBoolean) v->Int = b ? 1 : 0;
}

TQelVariant* TScriptVarList::Add(const std::string& name, TQelVariantPtr value) {
  if (Find(name) >= 0) return nullptr;
  return AddUnchecked(name, std::move(value));
}

TQelVariant* TScriptVarList::AddUnchecked(const std::string& name, TQelVariantPtr value) {
  names_.push_back(name);
  values_.push_back(std::move(value));
  return values_.back().get();
}

int TScriptVarList::Find(const std::string& name) const {
  for (int i = 0; i < Count(); ++i) {
    if (names_[i] == name) return i;
  }
  return -1;
}

void TScriptVarList::Truncate(int count) {
  // Last to first, as the lists free their records.
  while (Count() > std::max(count, 0)) {
    values_.pop_back();
    names_.pop_back();
  }
}

}  // namespace script

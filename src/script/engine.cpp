// The engine object: creation, loading, registration and calls from the host.
#include "script/engine.h"

#include <algorithm>
#include <utility>

namespace script {

// Registering the base types here lets a host look up types before any script is loaded. Functions
// and variables registered that early do not last, because LoadScriptText empties both tables;
// those a script is to use are registered from the unit request handler, during the load.
TQelPasScript::TQelPasScript(void* user_data) : user_data_(user_data) { RegisterBaseTypes(); }

TQelPasScript::~TQelPasScript() {
  // Values refer to types, so they go first.
  globals_.Clear();
  graveyard_.clear();
}

std::string TQelPasScript::ErrorCodeText(uint16_t code) {
  // The code is the index into this table, so the order of the texts is fixed: one put in the
  // middle would shift the message of each code after it.
  static const char* const kTexts[] = {
      "no error",
      "can not read property",
      "can not write property",
      "unknown identifier",
      "identifier expected",
      "semicolon expected",
      "begin expected",
      "duplicate identifier",
      "unexpected end of file",
      "colon expected",
      "syntax error",
      "string error",
      "error in statement",
      "assignment expected",
      "type mismatch",
      "error in expression",
      "round open expected",
      "round close expected",
      "variable expected",
      "comma expected",
      "then expected",
      "period expected",
      "parameter error",
      "to expected",
      "do expected",
      "range error",
      "of expected",
      "end expected",
      "out of range",
      "open block expected",
      "close block expected",
      "constant expected",
      "is expected",
      "unit is not found",
      "integer variable expected",
      "command is not supported",
      "unknown error",
      "close round expected",
      "until expected",
  };
  if (code == seRecursionTooDeep) return "calls nested too deeply";
  if (code < sizeof(kTexts) / sizeof(kTexts[0])) return kTexts[code];
  return "unknown error";
}

void ScriptErrorLineColumn(const std::string& text, int32_t offset, int* line, int* column) {
  *line = 1;
  *column = 1;
  if (offset < 0) return;
  size_t end = std::min<size_t>(static_cast<size_t>(offset), text.size());
  for (size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++*line;
      *column = 1;
    } else if (text[i] != '\r') {
      ++*column;
    }
  }
}

// Reports at the current token, or at 0 when there is none, as before the first load. The code
// comes back, so a caller can record the fault and leave in one return statement.
int TQelPasScript::Fail(uint16_t code) {
  return FailAt(code, pos_ < static_cast<int>(toks_.tokens.size()) ? Cur().offset : 0);
}

int TQelPasScript::FailAt(uint16_t code, int32_t offset) {
  last_error_code_ = code;
  last_error_pos_ = code == 0 ? -1 : offset;
  return code;
}

// types_ owns the record through a pointer, so the returned address stays good as the vector
// grows. A type with an empty name is left out of the index, and a name already indexed keeps its
// first type.
TTypeRec* TQelPasScript::AddNamedType(const std::string& name, uint16_t code, TTypeRec* element) {
  auto t = std::make_unique<TTypeRec>();
  t->Name = name;
  t->BaseType = code;
  t->Element = element;
  TTypeRec* raw = t.get();
  types_.push_back(std::move(t));
  if (!name.empty()) type_index_.emplace(name, raw);
  return raw;
}

void TQelPasScript::RegisterBaseTypes() {
  // In this order: asking for a plain code finds the first (LONGINT, not INTEGER).
  static constexpr std::pair<const char*, uint16_t> kBaseTypes[] = {
      {"BYTE", svtByte},         {"SHORTINT", svtShortInt}, {"CHAR", svtChar},
      {"WORD", svtWord},         {"SMALLINT", svtSmallInt}, {"CARDINAL", svtCardinal},
      {"LONGINT", svtLongint},   {"INTEGER", svtLongint},   {"STRING", svtString},
      {"REAL", svtReal},         {"SINGLE", svtSingle},     {"DOUBLE", svtDouble},
      {"EXTENDED", svtExtended}, {"COMP", svtComp},         {"BOOLEAN", svtBoolean},
      {"ARRAY", svtArray},
  };
  for (const auto& [name, code] : kBaseTypes) AddNamedType(name, code, nullptr);
  // These cached pointers must be fetched again whenever types_ is rebuilt. The first match wins:
  // during a load that is the unnamed Boolean made for TRUE and FALSE, in the constructor the one
  // named BOOLEAN.
  result_types_.boolean = GetUnnamedType(svtBoolean, nullptr);
  result_types_.extended = GetUnnamedType(svtExtended, nullptr);
  result_types_.string = GetUnnamedType(svtString, nullptr);
  longint_type_ = GetUnnamedType(svtLongint, nullptr);
  reference_type_ = GetUnnamedType(svtReference, nullptr);
}

TTypeRec* TQelPasScript::FindType(const std::string& upper_name) const {
  auto it = type_index_.find(upper_name);
  return it == type_index_.end() ? nullptr : it->second;
}

// Finds the first type with this code and element, which may well be a named one, and adds an
// unnamed one if there is none. Elements are compared by address: LONGINT and INTEGER are separate
// records, so ARRAY OF LONGINT and ARRAY OF INTEGER are separate types. Record types are passed
// over, since each stays distinct.
TTypeRec* TQelPasScript::GetUnnamedType(uint16_t code, TTypeRec* element) {
  for (const auto& t : types_) {
    if (t->BaseType == code && t->Element == element && !t->Record) return t.get();
  }
  return AddNamedType("", code, element);
}

TProcedure* TQelPasScript::FindProcedure(const std::string& upper_name) const {
  auto it = procedure_index_.find(upper_name);
  return it == procedure_index_.end() ? nullptr : procedures_[it->second].get();
}

// Expects the name in upper case. Units count as names too, so USES SYSTEM is refused as a
// duplicate. Parameters and locals are not covered; their readers check those themselves.
bool TQelPasScript::IsKnownName(const std::string& upper) const {
  return global_index_.count(upper) || type_index_.count(upper) || procedure_index_.count(upper) ||
         std::find(units_used_.begin(), units_used_.end(), upper) != units_used_.end();
}

// Shortens items to keep entries. While element_holds_ is above zero something may still point
// into the dropped values, so they move to the graveyard and stay alive until a later call here
// finds no holds, or the script call ends.
void TQelPasScript::Bury(TItemList& items, size_t keep) {
  if (element_holds_ == 0) {
    // Nothing points into them, nor into those kept before.
    graveyard_.clear();
    items.Truncate(keep);
    return;
  }
  while (items.size() > keep) graveyard_.push_back(items.pop_back());
}

void TQelPasScript::LoadScriptText(const std::string& text) {
  script_text_ = text;
  script_text_.push_back('\0');

  units_used_.clear();
  globals_.Clear();
  global_index_.clear();
  graveyard_.clear();
  // Types are set aside rather than destroyed, so a type pointer obtained under an earlier load
  // still leads to a live record.
  for (auto& t : types_) retired_types_.push_back(std::move(t));
  types_.clear();
  type_index_.clear();
  procedures_.clear();
  procedure_index_.clear();

  // TRUE and FALSE come first, so their unnamed Boolean heads the type list.
  TTypeRec* boolean = AddNamedType("", svtBoolean, nullptr);
  for (bool b : {true, false}) {
    TQelVariantPtr v = CreateValue(boolean);
    v->Int = b ? 1 : 0;
    v->Flags = kReadOnlyFlag;
    // Count() is read before the value is added, so it is the index the value is about to get.
    // Swapping these two lines would make the name point one too far.
    global_index_.emplace(b ? "TRUE" : "FALSE", globals_.Count());
    globals_.AddUnchecked(b ? "TRUE" : "FALSE", std::move(v));
  }
  RegisterBaseTypes();

  symbols_.Clear();
  toks_ = Tokenize(script_text_, symbols_);
  skip_end_ = SkipEnds(toks_.tokens);
  // This table and those below are indexed by token position, so they must be resized and reset
  // together with the tokens.
  paren_end_.assign(toks_.tokens.size(), -2);
  expression_at_.clear();
  expression_at_.resize(toks_.tokens.size());
  expression_refused_.assign(toks_.tokens.size(), false);
  call_site_of_token_.assign(toks_.tokens.size(), kCallSiteNotTried);
  call_sites_.clear();
  pos_ = 0;

  units_used_.push_back("SYSTEM");
  // The host's chance to register before any item is read; a script that then declares one of
  // those names gets a duplicate identifier. The returned code is ignored, and the error state is
  // reset only afterwards.
  if (unit_request_handler_) unit_request_handler_(user_data_, *this, "SYSTEM");

  last_error_code_ = 0;
  last_error_pos_ = -1;
  main_block_pos_ = -1;
  frame_ = nullptr;
  SetStackBase(__builtin_frame_address(0));
  // A constant's expression may fault (1 div 0); the fault reaches the host
  // and the engine is left as after a load error.
  struct Cleanup {
    TQelPasScript* self;
    ~Cleanup() {
      self->SetStackBase(nullptr);
      self->const_mode_ = false;
      self->eval_depth_ = 0;
    }
  } cleanup{this};
  // The result can be dropped because Fail has already stored the code and position. After a fault
  // main_block_pos_ is still -1, which makes CallScriptFunction refuse to run anything.
  LoadItems();
}

TProcedure* TQelPasScript::RegisterHostFunction(THostFunctionProc callback,
                                                const std::string& declaration, void* host_data) {
  auto proc = std::make_unique<TProcedure>();
  proc->Callback = callback;
  proc->HostData = host_data;
  // Read as a script's heading, on tokens and names of its own, so the
  // script's stay as they are; the first fault ends it, keeping what was read.
  ReadAside([&] {
    SymbolTable names;
    TokenizedText tokens = Tokenize(declaration, names);
    // ReadHeading works on the members symbols_ and toks_, so the declaration's own take their
    // place while it runs and must be swapped back before the script's tokens are read again.
    std::swap(symbols_, names);
    std::swap(toks_, tokens);
    pos_ = 0;
    ReadHeading(proc.get(), true);
    std::swap(symbols_, names);
    std::swap(toks_, tokens);
  });
  // Without ": type" a function returns a Boolean.
  if (proc->IsFunction && !proc->ResultType) proc->ResultType = result_types_.boolean;
  proc->LocalsRead = true;  // a host has none
  LayOutFrame(*proc);
  procedure_index_.try_emplace(proc->Name, static_cast<int>(procedures_.size()));
  procedures_.push_back(std::move(proc));
  // procedures_ owns the record, so the pointer is good until the next load clears the list.
  return procedures_.back().get();
}

// Returns null if the type is unknown or a global already has the name; types and procedures of
// that name are not checked. The value belongs to globals_ and goes with the next load.
TQelVariant* TQelPasScript::RegisterHostVariable(const std::string& name,
                                                 const std::string& type_name, bool read_only) {
  TTypeRec* type = FindType(UpperCase(type_name));
  std::string upper = UpperCase(name);
  if (!type || global_index_.count(upper)) return nullptr;
  TQelVariantPtr v = CreateValue(type);
  if (read_only) v->Flags = kReadOnlyFlag;
  global_index_.emplace(upper, globals_.Count());
  return globals_.AddUnchecked(upper, std::move(v));
}

// Runs a script procedure for the host. Null means failure, but also a procedure that ran well and
// has no result, so last_error_code_ tells them apart. The list args is changed on the way: values
// are converted in place, entries renamed, and a function adds RESULT, after which the list no
// longer matches the parameter count.
TQelVariantPtr TQelPasScript::CallScriptFunction(const std::string& name, TScriptVarList& args) {
  last_error_code_ = 0;
  last_error_pos_ = -1;
  // A fault in an earlier call may have left these behind.
  frame_ = nullptr;
  running_ = nullptr;
  element_holds_ = 0;
  call_depth_ = 0;
  eval_depth_ = 0;
  const_mode_ = false;
  if (main_block_pos_ == -1) {
    FailAt(seBeginExpected, -1);
    return nullptr;
  }
  TProcedure* proc = FindProcedure(UpperCase(name));
  if (!proc) {
    FailAt(seUnknownIdentifier, 0);
    return nullptr;
  }
  // ReadProcedure sets Kind to 1, so 0 means the procedure has no body in the script to run.
  if (proc->Kind == 0) {
    Fail(seUnitNotFound);
    return nullptr;
  }
  if (args.Count() != static_cast<int>(proc->Params.size())) {
    FailAt(seParameterError, 0);
    return nullptr;
  }
  for (int i = 0; i < args.Count(); ++i) {
    const TProcParam& p = proc->Params[i];
    TQelVariant* arg = args.Get(i);
    bool taken = true;
    if (p.ByRef) {
      // A by-reference argument is never converted: it must point at a value of the very same type
      // record, so an INTEGER variable does not fit a LONGINT parameter.
      taken = arg->Code() == svtReference && arg->Ref && arg->Ref->TypeRef == p.Type;
    } else if (!AcceptsVarArgument(p, *arg)) {
      // Converted to the parameter's type as an assignment converts.
      TQelVariant copy;
      // The value is copied out first because InitValue then resets the argument to the
      // parameter's type.
      CopyValue(copy, *ResolveReference(arg));
      InitValue(*arg, p.Type);
      taken = p.Type && AssignValue(*arg, copy, nullptr) == 0;
    }
    if (!taken) {
      // Here the error position holds the argument's index, not a text offset: 2 means the third
      // argument.
      FailAt(seParameterError, i);
      return nullptr;
    }
    args.Rename(i, p.Name);
  }

  TQelVariantPtr result;
  if (proc->IsFunction) {
    result = CreateValue(proc->ResultType);
    TQelVariantPtr ref = CreateValue(reference_type_);
    ref->Ref = result.get();
    args.AddUnchecked("RESULT", std::move(ref));
  }
  SetStackBase(__builtin_frame_address(0));
  // Declared before the ScriptCall, so it is destroyed after it: the frame is gone before the
  // graveyard is emptied. It runs on each way out from here, faults included.
  struct Cleanup {
    TQelPasScript* self;
    ~Cleanup() {
      self->graveyard_.clear();
      self->element_holds_ = 0;
      self->SetStackBase(nullptr);
      KeepSpareValueBlocks(false);
    }
  } cleanup{this};
  KeepSpareValueBlocks(true);
  // The host's references may point anywhere, elements included.
  for (const TProcParam& p : proc->Params) element_holds_ += p.ByRef ? 1 : 0;
  PrepareLocals(*proc);
  ScriptCall call(this, *proc);
  for (size_t i = 0; i < proc->Params.size(); ++i) {
    const TQelVariant& arg = *args.Get(static_cast<int>(i));
    TQelVariant& slot = call.frame.values[i];
    CopyValue(slot, arg);
    slot.Flags = arg.Flags;
  }
  if (RunScriptFrame(*proc, call, result.get()) != 0) return nullptr;
  return result;
}

// Needs both running_ and frame_ set. Only the first count names are searched, and -1 means none
// matched.
int TQelPasScript::FrameSlotNamed(const std::string& name) const {
  const auto names = running_->FrameNames.begin();
  const auto end = names + frame_->count;
  const auto it = std::find(names, end, name);
  return it == end ? -1 : static_cast<int>(it - names);
}

// The frame is searched first, then globals, then procedures. A global X declared after a
// procedure with a parameter X is accepted, and inside that procedure X still means the parameter.
// What index counts depends on the answer: a frame slot, a position in globals_ or one in
// procedures_, and -1 if unknown. An unknown name is not marked on the token, so it is searched
// for again next time.
Resolved TQelPasScript::LookUpName(const Token& t, int* index) {
  const std::string& name = symbols_.Name(t.sym);
  Resolved r = Resolved::kUnknown;
  int i = -1;
  if (frame_ && (i = FrameSlotNamed(name)) >= 0) {
    r = Resolved::kLocal;
  } else if (auto g = global_index_.find(name); g != global_index_.end()) {
    r = Resolved::kGlobal;
    i = g->second;
  } else if (auto p = procedure_index_.find(name); p != procedure_index_.end()) {
    r = Resolved::kProcedure;
    i = p->second;
  }
  // The names a body sees are fixed for a load, so the answer is kept.
  if (r != Resolved::kUnknown) {
    t.resolved = r;
    t.resolved_index = i;
  }
  *index = i;
  return r;
}

}  // namespace script

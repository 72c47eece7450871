// Loading: the top-level items, types, variables, constants and headings, and
// the local declarations a body reads when it is called.
#include <algorithm>

#include "script/engine.h"

namespace script {

int TQelPasScript::TokenFault() {
  if (CurKind() == Tok::kEof) return Fail(seUnexpectedEof);
  return Fail(CurKind() == Tok::kUntermString ? seStringError : seSyntaxError);
}

// items -> { program | uses | typesection | varsection | constsection | procedure } BEGIN
int TQelPasScript::LoadItems() {
  bool seen_program = false;
  bool seen_uses = false;
  for (;;) {
    int r = 0;
    switch (CurKind()) {
      case Tok::kEof:
        return 0;
      case Tok::kwProgram:
        if (seen_program || seen_uses) return Fail(seBeginExpected);
        seen_program = true;
        r = ReadProgram();
        break;
      case Tok::kwUses:
        if (seen_uses) return Fail(seBeginExpected);
        r = ReadUses(&seen_uses);
        break;
      case Tok::kwType:
        r = ReadTypeSection();
        break;
      case Tok::kwVar:
        r = ReadVarEntries(nullptr, nullptr);
        break;
      case Tok::kwConst:
        r = ReadConstSection();
        break;
      case Tok::kwProcedure:
      case Tok::kwFunction:
        r = ReadProcedure();
        break;
      case Tok::kwBegin:
        // The main block is located, never read or run.
        main_block_pos_ = Cur().offset;
        return 0;
      default:
        return IsFaultToken(CurKind()) ? TokenFault() : Fail(seBeginExpected);
    }
    if (r != 0) return r;
  }
}

// program -> PROGRAM name ';'
int TQelPasScript::ReadProgram() {
  Advance();
  if (int r = Expect(Tok::kIdent, seIdentifierExpected)) return r;
  return Expect(Tok::kSemicolon, seSemicolonExpected);
}

// uses -> USES name { ',' name } ';'
int TQelPasScript::ReadUses(bool* seen_uses) {
  *seen_uses = true;
  do {
    Advance();  // USES or ','
    if (CurKind() == Tok::kEof) return Fail(seUnexpectedEof);
    if (CurKind() != Tok::kIdent) return Fail(seIdentifierExpected);
    const std::string& name = symbols_.Name(Cur().sym);
    if (IsKnownName(name)) return Fail(seDuplicateIdentifier);
    if (!unit_request_handler_) return Fail(seUnknownIdentifier);
    units_used_.push_back(name);
    int32_t offset = Cur().offset;
    uint16_t code = unit_request_handler_(user_data_, *this, name);
    if (code != 0) return FailAt(code, offset);
    Advance();
  } while (CurKind() == Tok::kComma);
  if (int r = Expect(Tok::kSemicolon, seSemicolonExpected)) return r;
  return CurKind() == Tok::kEof ? Fail(seUnexpectedEof) : 0;
}

// entries -> (TYPE | CONST) entry { entry }   entry -> name '=' value
// (the name not yet declared; read_value reads the rest of the entry)
template <typename ReadValue>
int TQelPasScript::ReadEqualsEntries(ReadValue read_value) {
  Advance();
  do {
    if (CurKind() != Tok::kIdent) return Fail(seIdentifierExpected);
    const std::string name = symbols_.Name(Cur().sym);
    if (IsKnownName(name)) return Fail(seDuplicateIdentifier);
    Advance();
    if (int r = Expect(Tok::kEq, seIsExpected)) return r;
    if (int r = read_value(name)) return r;
  } while (CurKind() == Tok::kIdent);
  return 0;
}

// names -> name { ',' name } ':'   (taken: a name declared before; faults: an
// end of text or faulty token where a name belongs reports itself)
template <typename Taken>
int TQelPasScript::ReadNames(std::vector<std::string>* names, bool faults, uint16_t no_colon,
                             Taken taken) {
  for (;;) {
    if (faults && (CurKind() == Tok::kEof || IsFaultToken(CurKind()))) return TokenFault();
    if (CurKind() != Tok::kIdent) return Fail(seIdentifierExpected);
    const std::string& n = symbols_.Name(Cur().sym);
    if (taken(n) || std::find(names->begin(), names->end(), n) != names->end()) {
      return Fail(seDuplicateIdentifier);
    }
    names->push_back(n);
    Advance();
    if (CurKind() != Tok::kComma) break;
    Advance();
  }
  return Expect(Tok::kColon, no_colon);
}

// typesection -> TYPE name '=' type ';' { name '=' type ';' }
int TQelPasScript::ReadTypeSection() {
  return ReadEqualsEntries([&](const std::string& name) {
    TTypeRec* type = nullptr;
    if (int r = ReadType(&type)) return r;
    if (int r = Expect(Tok::kSemicolon, seSemicolonExpected)) return r;
    if (type->Name.empty()) {
      // The type on the right has no name yet: it takes this one.
      type->Name = name;
      type_index_.emplace(name, type);
    } else {
      TTypeRec* copy = AddNamedType(name, type->BaseType, type->Element);
      if (type->Record) copy->Record = std::make_unique<TQelSRecordType>(*type->Record);
    }
    return 0;
  });
}

// type -> typename | ARRAY OF type | RECORD fields END
int TQelPasScript::ReadType(TTypeRec** out) {
  Tok k = CurKind();
  if (k == Tok::kwArray) {
    Advance();
    if (int r = Expect(Tok::kwOf, seOfExpected)) return r;
    TTypeRec* element = nullptr;
    if (int r = ReadType(&element)) return r;
    *out = GetUnnamedType(svtArray, element);
    return 0;
  }
  if (k == Tok::kwRecord) return ReadRecordType(out);
  if (k == Tok::kEof || IsFaultToken(k)) return TokenFault();
  return ReadTypeName(out);
}

// typename -> the name of a type. STRING is a keyword, yet names the String
// type here: the token's text is looked up.
int TQelPasScript::ReadTypeName(TTypeRec** out) {
  *out = Cur().sym >= 0 ? FindType(symbols_.Name(Cur().sym)) : nullptr;
  if (!*out) return Fail(seUnknownIdentifier);
  Advance();
  return 0;
}

// fields -> RECORD name { ',' name } ':' type { ';' name { ',' name } ':' type } [';'] END
int TQelPasScript::ReadRecordType(TTypeRec** out) {
  Advance();
  auto record = std::make_unique<TQelSRecordType>();
  for (;;) {
    std::vector<std::string> names;
    auto taken = [&](const std::string& n) { return record->FindField(n) >= 0; };
    if (int r = ReadNames(&names, false, seColonExpected, taken)) return r;
    TTypeRec* field_type = nullptr;
    if (int r = ReadType(&field_type)) return r;
    for (const std::string& n : names) record->FieldList.push_back({n, field_type});
    if (CurKind() != Tok::kSemicolon) break;
    Advance();
    if (CurKind() == Tok::kwEnd) break;
  }
  if (int r = Expect(Tok::kwEnd, seSemicolonExpected)) return r;
  // Every RECORD written in a declaration is a type of its own.
  TTypeRec* t = AddNamedType("", svtRecord, nullptr);
  t->Record = std::move(record);
  *out = t;
  return 0;
}

// varsection -> VAR names ':' type ';' { names ':' type ';' }   names -> name { ',' name }
int TQelPasScript::ReadVarEntries(const TProcedure* owner, std::vector<TProcParam>* locals) {
  Advance();
  do {
    std::vector<std::string> names;
    auto taken = [&](const std::string& n) {
      bool known = IsKnownName(n);
      if (owner) {
        // The frame's names so far: the parameters, RESULT, the locals before.
        for (const TProcParam& p : owner->Params) known = known || p.Name == n;
        known = known || (owner->IsFunction && n == "RESULT");
        for (const TProcParam& l : *locals) known = known || l.Name == n;
      }
      return known;
    };
    if (int r = ReadNames(&names, true, seColonExpected, taken)) return r;
    TTypeRec* type = nullptr;
    if (int r = ReadType(&type)) return r;
    if (int r = Expect(Tok::kSemicolon, seSemicolonExpected)) return r;
    for (const std::string& n : names) {
      if (owner) {
        locals->push_back({n, type});
      } else {
        global_index_.emplace(n, globals_.Count());
        globals_.AddUnchecked(n, CreateValue(type));
      }
    }
  } while (CurKind() == Tok::kIdent);
  return 0;
}

// constsection -> CONST name '=' expression ';' { name '=' expression ';' }
int TQelPasScript::ReadConstSection() {
  return ReadEqualsEntries([&](const std::string& name) {
    TQelVariantPtr value = std::make_unique<TQelVariant>();  // untyped
    const_mode_ = true;
    int r = Evaluate(*value, Terminator::kNone);
    const_mode_ = false;
    if (r == 0) r = Expect(Tok::kSemicolon, seSemicolonExpected);
    if (r != 0) return r;
    value->Flags = kReadOnlyFlag;
    global_index_.emplace(name, globals_.Count());
    globals_.AddUnchecked(name, std::move(value));
    return 0;
  });
}

// procedure -> heading ';' body ';'   body -> [VAR varentries] statement
int TQelPasScript::ReadProcedure() {
  auto proc = std::make_unique<TProcedure>();
  proc->Kind = 1;
  if (int r = ReadHeading(proc.get(), false)) return r;
  if (int r = Expect(Tok::kSemicolon, seSemicolonExpected)) return r;
  proc->EntryToken = pos_;
  procedure_index_.try_emplace(proc->Name, static_cast<int>(procedures_.size()));
  procedures_.push_back(std::move(proc));

  // The body is passed over: its local part up to the first BEGIN, then the statement.
  if (CurKind() == Tok::kwVar) {
    while (CurKind() != Tok::kwBegin) {
      if (CurKind() == Tok::kEof) return Fail(seUnexpectedEof);
      Advance();
    }
  }
  if (int r = SkipStatement()) return r;
  return Expect(Tok::kSemicolon, seSemicolonExpected);
}

// heading -> (PROCEDURE | FUNCTION) name [ '(' [ group { ';' group } ] ')' ] [':' typename]
// group -> [VAR] name { ',' name } ':' typename
// A host's names are not checked against the names in use: a host name may
// be registered twice, and calls reach the first.
int TQelPasScript::ReadHeading(TProcedure* proc, bool host) {
  proc->IsFunction = CurKind() == Tok::kwFunction;
  Advance();
  if (CurKind() != Tok::kIdent) return Fail(seIdentifierExpected);
  proc->Name = symbols_.Name(Cur().sym);
  if (!host && IsKnownName(proc->Name)) return Fail(seDuplicateIdentifier);
  Advance();
  if (CurKind() == Tok::kLParen) {
    Advance();
    for (bool more = CurKind() != Tok::kRParen; more;) {
      const bool by_ref = CurKind() == Tok::kwVar;
      if (by_ref) Advance();
      std::vector<std::string> names;
      auto taken = [&](const std::string& n) {
        bool clash = IsKnownName(n) || n == proc->Name || (proc->IsFunction && n == "RESULT");
        for (const TProcParam& p : proc->Params) clash = clash || p.Name == n;
        return clash && !host;
      };
      if (int r = ReadNames(&names, false, seCommaExpected, taken)) return r;
      TTypeRec* type = nullptr;
      if (int r = ReadTypeName(&type)) return r;
      for (const std::string& n : names) proc->Params.push_back({n, type, by_ref});
      more = CurKind() == Tok::kSemicolon;
      if (more) Advance();
    }
    if (int r = Expect(Tok::kRParen, seSemicolonExpected)) return r;
  }
  if (!proc->IsFunction) return 0;
  if (int r = Expect(Tok::kColon, seColonExpected)) return r;
  return ReadTypeName(&proc->ResultType);
}

// locals -> [VAR varentries]. Nothing else changes while a script runs, so
// they read the same wherever they are read, and once read they are kept.
void TQelPasScript::ReadLocalsFirst(TProcedure& proc) {
  ReadAside([&] {
    pos_ = proc.EntryToken;
    std::vector<TProcParam> locals;
    if (CurKind() == Tok::kwVar && ReadVarEntries(&proc, &locals) != 0) {
      proc.LocalsFailToken = pos_;
      proc.LocalsFailCode = last_error_code_;
      proc.LocalsFailOffset = last_error_pos_;
      return;
    }
    proc.Locals = std::move(locals);
    proc.BodyToken = pos_;
    proc.LocalsRead = true;
  });
  LayOutFrame(proc);
}

}  // namespace script

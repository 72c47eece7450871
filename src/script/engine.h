// TQelPasScript: the interpreter of the Pascal-subset script language.
//
// A host creates one engine, loads a text (host registrations happen from the
// unit handler while the text loads), then calls the script's procedures and
// functions by name. Script errors never raise: after every operation
// LastErrorCode() tells the outcome (0 = success) and LastErrorPos() the text
// offset of the offending token (-1 for none; for code 22 from
// CallScriptFunction, the zero-based parameter index). Faults of the platform
// (integer division by zero, a failing conversion in a built-in) leave
// CallScriptFunction, or LoadScriptText when a constant's expression faults,
// as EScriptFault; the engine stays usable after one.
//
// Not re-entrant: neither a hook nor a host function may start another call.
//
// The stages, one place each: tokens.h reads the text into tokens;
// declarations.cpp reads the declarations at load and a body's locals at its
// first call; body_compiler.h and compiled_expression.h compile a body into
// the statement tree of compiled_body.h and its expressions into programs;
// compiled_run.cpp runs the tree and the calls, compiled_expression.cpp the
// programs; token_statements.cpp and token_expressions.cpp are the token path,
// the reference the compiled forms follow; values.h holds the values,
// operators.h and scalar_ops.h the operators; standard_library.cpp the
// engine's own functions; this file the host interface.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "script/compiled_body.h"
#include "script/compiled_expression.h"
#include "script/operators.h"
#include "script/tokens.h"
#include "script/values.h"

namespace script {

class TQelPasScript;
struct ScalarLayout;

// A fault the engine does not handle itself; what() is the user's text.
class EScriptFault : public std::runtime_error {
 public:
  explicit EScriptFault(const std::string& text) : std::runtime_error(text) {}
};

// Returns 0 for success or an error code, which aborts the calling statement.
// Params holds one value per declared parameter (a "var" parameter as an
// svtReference to the caller's variable); Result is a zeroed value of the
// declared result type, or null for a procedure.
using THostFunctionProc = uint16_t (*)(void* user_data, void* host_data, const std::string& name,
                                       TScriptVarList& params, TQelVariant* result);
// Registers the unit's functions into the engine; non-zero: the unit is unknown.
using TUnitRequestProc = uint16_t (*)(void* user_data, TQelPasScript& engine,
                                      const std::string& unit_name);
// Called before statements run; non-zero stops the script with that code.
using TStatementHookProc = uint16_t (*)(void* user_data, TQelPasScript& engine, int32_t offset);

// Error codes of the engine (the numbers are part of the interface).
enum TScriptError : uint16_t {
  seNone = 0,
  seUnknownIdentifier = 3,
  seIdentifierExpected = 4,
  seSemicolonExpected = 5,
  seBeginExpected = 6,
  seDuplicateIdentifier = 7,
  seUnexpectedEof = 8,
  seColonExpected = 9,
  seSyntaxError = 10,
  seStringError = 11,
  seErrorInStatement = 12,
  seAssignmentExpected = 13,
  seTypeMismatch = 14,
  seErrorInExpression = 15,
  seRoundOpenExpected = 16,
  seRoundCloseExpected = 17,
  seVariableExpected = 18,
  seCommaExpected = 19,
  seThenExpected = 20,
  seParameterError = 22,
  seToExpected = 23,
  seDoExpected = 24,
  seRangeError = 25,
  seOfExpected = 26,
  seEndExpected = 27,
  seOutOfRange = 28,
  seCloseBlockExpected = 30,
  seConstantExpected = 31,
  seIsExpected = 32,
  seUnitNotFound = 33,
  seIntegerVariableExpected = 34,
  seExit = 36,  // internal: an "exit" statement is unwinding
  seCloseRoundExpected = 37,
  seUntilExpected = 38,
  // Our own: calls nested deeper than the engine allows (endless recursion).
  seRecursionTooDeep = 40,
};

// A parameter, or a local variable (never by reference).
struct TProcParam {
  std::string Name;  // upper case
  TTypeRec* Type = nullptr;
  bool ByRef = false;
};

// One callable name.
struct TProcedure {
  uint8_t Kind = 0;  // 0 host function, 1 script procedure or function
  std::string Name;  // upper case
  std::vector<TProcParam> Params;
  TTypeRec* ResultType = nullptr;  // functions only
  void* HostData = nullptr;
  THostFunctionProc Callback = nullptr;
  // Host: a function of the engine's own library (its place in the library's
  // list), which runs on the call's frame itself instead of a list; -1 for
  // any other. It leaves its result of the declared type, so a scalar
  // compiled expression may take the call among its operands.
  int LibraryId = -1;
  // Script: the token after the heading's ";", and the body's local declarations once they
  // have been read without error (they read the same at every call, so they
  // are read before the first call's arguments, where nobody sees it).
  int32_t EntryToken = -1;
  bool IsFunction = false;
  bool LocalsRead = false;
  std::vector<TProcParam> Locals;
  int32_t BodyToken = -1;
  // While the locals do not read: where and how reading them fails.
  int32_t LocalsFailToken = -1;
  uint16_t LocalsFailCode = 0;
  int32_t LocalsFailOffset = -1;
  // Script: the body as a statement tree, made at the first call that reads
  // the locals without error.
  bool CompileTried = false;
  std::unique_ptr<CompiledBody> Compiled;
  // The frame slot by slot (parameters, a "var" one as a reference; RESULT;
  // a script's locals once read), laid out before the first call; a host's
  // when it is registered.
  std::vector<std::string> FrameNames;
  std::vector<TTypeRec*> FrameTypes;
  // No slot is a float or a record: a slot is reset by its type and a zero.
  bool PlainFrame = false;
  // Every slot holds a number, a Boolean or a reference, so the frame has no
  // text or elements to free.
  bool NumbersOnlyFrame = false;
};

class TQelPasScript {
 public:
  explicit TQelPasScript(void* user_data = nullptr);
  virtual ~TQelPasScript();
  TQelPasScript(const TQelPasScript&) = delete;
  TQelPasScript& operator=(const TQelPasScript&) = delete;

  friend class BodyCompiler;
  friend struct ProgramRun;

  void LoadScriptText(const std::string& text);
  // Calls a script procedure or function; args in declaration order (renamed to
  // the parameter names; a function's gets a reference to the result named
  // RESULT). The call's frame holds copies of the value arguments. Returns the
  // result of a function, or null for a procedure and on error.
  TQelVariantPtr CallScriptFunction(const std::string& name, TScriptVarList& args);

  // Declaration grammar: "procedure|function Name [(groups)] [: Type]".
  TProcedure* RegisterHostFunction(THostFunctionProc callback, const std::string& declaration,
                                   void* host_data);
  // Null when the type name is unknown or the name is already a global.
  TQelVariant* RegisterHostVariable(const std::string& name, const std::string& type_name,
                                    bool read_only);
  void RegisterStandardLibrary(bool omit_math);

  static std::string ErrorCodeText(uint16_t code);

  void* UserData() const { return user_data_; }
  void SetUserData(void* p) { user_data_ = p; }
  void SetUnitRequestHandler(TUnitRequestProc p) { unit_request_handler_ = p; }
  void SetStatementHook(TStatementHookProc p) { statement_hook_ = p; }
  uint16_t LastErrorCode() const { return last_error_code_; }
  int32_t LastErrorPos() const { return last_error_pos_; }
  int32_t MainBlockPos() const { return main_block_pos_; }
  const std::string& ScriptText() const { return script_text_; }

  // Upper-case names of units in use, the globals, the types and the procedures.
  const std::vector<std::string>& UnitsUsed() const { return units_used_; }
  TScriptVarList& Globals() { return globals_; }
  const std::vector<std::unique_ptr<TTypeRec>>& Types() const { return types_; }
  const std::vector<std::unique_ptr<TProcedure>>& Procedures() const { return procedures_; }

  // First type with the name (upper case), or null.
  TTypeRec* FindType(const std::string& upper_name) const;
  // First type with the code and element; adds an unnamed one when none exists.
  TTypeRec* GetUnnamedType(uint16_t code, TTypeRec* element);
  // First procedure with the name (upper case), or null.
  TProcedure* FindProcedure(const std::string& upper_name) const;

  // Bounds for nested script calls (default 1000) and for the C++ stack the
  // interpreter may use below the call from the host (default 1.5 MB; keep it
  // well under the calling thread's stack). Past either, the call fails with
  // seRecursionTooDeep at the token where it was found.
  void SetMaxCallDepth(int depth) { max_call_depth_ = depth; }
  void SetStackBudget(size_t bytes) { stack_budget_ = bytes; }
  // Compiled expressions, compiled bodies and
  // compiled calls are an optimisation with the same results; switching them
  // off leaves every statement and expression to its tokens, the reference
  // they follow, so a test can compare both paths.
  void SetCompiledFormsEnabled(bool on) { compiled_forms_ = on; }
  // How many expressions of the loaded text are compiled (for tests).
  size_t CompiledExpressionCount() const;

 private:
  enum : int { kBreak = -1 };

  // Loading and declarations.
  void RegisterBaseTypes();
  // A new type, named (a name not in use) or unnamed (an empty name).
  TTypeRec* AddNamedType(const std::string& name, uint16_t code, TTypeRec* element);
  bool IsKnownName(const std::string& upper) const;
  int LoadItems();
  int ReadProgram();
  int ReadUses(bool* seen_uses);
  // Past the token of kind k, or code at the token there.
  int Expect(Tok k, uint16_t code) {
    if (CurKind() != k) return Fail(code);
    Advance();
    return 0;
  }
  template <typename ReadValue>
  int ReadEqualsEntries(ReadValue read_value);
  template <typename Taken>
  int ReadNames(std::vector<std::string>* names, bool faults, uint16_t no_colon, Taken taken);
  int ReadTypeSection();
  // Globals when owner is null, else the owner's locals into locals.
  int ReadVarEntries(const TProcedure* owner, std::vector<TProcParam>* locals);
  int ReadConstSection();
  int ReadProcedure();
  int ReadType(TTypeRec** out);
  int ReadTypeName(TTypeRec** out);
  int ReadRecordType(TTypeRec** out);
  int ReadHeading(TProcedure* proc, bool host);
  // Runs read, then puts the reader and the last error back as they were.
  template <typename Read>
  void ReadAside(Read read) {
    const int pos = pos_;
    const uint16_t code = last_error_code_;
    const int32_t offset = last_error_pos_;
    read();
    pos_ = pos;
    last_error_code_ = code;
    last_error_pos_ = offset;
  }
  // Reads the locals and lays out the frame, before a call takes its frame;
  // a failure is kept to be reported where the body starts. Inline: after
  // the first success there is nothing to do.
  void PrepareLocals(TProcedure& proc) {
    if (!proc.LocalsRead) ReadLocalsFirst(proc);
  }
  void ReadLocalsFirst(TProcedure& proc);
  void LayOutFrame(TProcedure& proc);

  // Statements.
  int RunStatement();
  int RunBlock();
  int RunSingle();
  int RunPrimitive();
  int RunNameStatement();
  int RunIf();
  int RunWhile();
  int EndLoop(int status, int body);
  int RunRepeat();
  int RunFor();
  int RunCase();
  int EvaluateCondition(Terminator extra);
  // The compiled form of a body (compiled_run.cpp).
  int RunCompiled(const CompiledStmt& s) { return s.run(*this, s); }
  // The runners of the node kinds (compiled_run.cpp).
  static int RunSequenceNode(TQelPasScript& e, const CompiledStmt& s);
  template <bool kLocal>
  static int RunAssignNode(TQelPasScript& e, const CompiledStmt& s);
  template <bool kLocal>
  TQelVariant* Written(const CompiledStmt& s);
  [[gnu::always_inline]] inline int AssignedVariable(const CompiledStmt& s, TQelVariant** out);
  template <bool kLocal>
  static int Assign(TQelPasScript& e, const CompiledStmt& s);
  template <int (*kRun)(TQelPasScript&, const CompiledStmt&)>
  static int HookThen(TQelPasScript& e, const CompiledStmt& s);
  static int RunAssignElementNode(TQelPasScript& e, const CompiledStmt& s);
  int AssignInPlace(const CompiledStmt& s, TQelVariant& v);
  static int RunAppendNode(TQelPasScript& e, const CompiledStmt& s);
  static int RunIfNode(TQelPasScript& e, const CompiledStmt& s);
  static int RunWhileNode(TQelPasScript& e, const CompiledStmt& s);
  static int RunRepeatNode(TQelPasScript& e, const CompiledStmt& s);
  static int RunForNode(TQelPasScript& e, const CompiledStmt& s);
  static int RunFailNode(TQelPasScript& e, const CompiledStmt& s);
  template <bool kUnfinished>
  static int RunCaseOf(TQelPasScript& e, const CompiledStmt& s);
  static int RunAssignSelectedNode(TQelPasScript& e, const CompiledStmt& s);
  static int RunCallNode(TQelPasScript& e, const CompiledStmt& s);
  int EvaluateCompiled(const CompiledExpr& e, TQelVariant& dest);
  int EvaluateFirst(const CompiledExpr& e, TQelVariant& dest);
  int CompiledCondition(const CompiledExpr& e);
  TQelVariant* CompiledSlot(const CompiledVar& var) const {
    return var.local ? frame_->Slot(var.index) : var.global;
  }
  int HookAt(int32_t token) {
    if (!statement_hook_) return 0;
    pos_ = token;
    return RunHook();
  }
  int FailAtToken(uint16_t code, int32_t token) {
    pos_ = token;
    return Fail(code);
  }
  int SkipStatement();
  int CallHook() { return statement_hook_ ? RunHook() : 0; }
  int RunHook();
  int TokenFault();

  // Expressions and calls.
  // The expression at the reader into dest: its compiled form, made for
  // dest's type the first time (compiled_expression.cpp); its tokens while
  // compiling is off, while a constant is read, or when it cannot be compiled.
  int Evaluate(TQelVariant& dest, Terminator extra);
  // The token path of Evaluate: the reference the compiled forms follow.
  int EvaluateTokens(TQelVariant& dest, Terminator extra);
  // Null when the expression's end cannot be found from its tokens.
  std::unique_ptr<CompiledExpression> CompileExpression(int start, TTypeRec* dest_type,
                                                        Terminator extra);
  int RunExpression(const CompiledExpression& x, TQelVariant& dest);
  // An expression on full values, by the shape chosen when it is finished:
  // the operand list (also where a scalar program's guard sends it), a
  // literal or variable alone, a call alone, two plain operands compared.
  int RunValues(const CompiledExpression& x, TQelVariant& dest);
  int RunVariableExpression(const CompiledExpression& x, TQelVariant& dest);
  int RunCallAlone(const CompiledExpression& x, TQelVariant& dest);
  int CompareTexts(const CompiledExpression& x, TQelVariant& dest);
  // The compiled form for the destination type, made the first time; null
  // when the expression reads its tokens.
  const CompiledExpression* ExpressionFor(int start, TTypeRec* dest_type, Terminator extra);
  int ScalarCall(const Instr* in, Reg* out, Reg* regs, TQelVariant* frame, TQelVariant* dest);
  bool Flatten(const CompiledExpression& x, uint32_t base, ScalarLayout& l, uint32_t* result_reg,
               TQelVariant* result);
  int RunSelectors(const std::vector<CompiledSelector>& selectors, TQelVariant** value);
  // RunSelectors inline, and the value of a plain operand where it stands:
  // the readers of compiled_expression.cpp.
  int Select(const std::vector<CompiledSelector>& selectors, TQelVariant** value);
  int Locate(const CompiledOperand& op, TQelVariant** v);
  int ReadOperand(TQelVariant& slot, const TQelVariant& dest);
  // The literal at token k into out, its number typed for a destination of
  // type dest (null: untyped); returns the token after it.
  int ReadLiteral(int k, TTypeRec* dest, TQelVariant& out) const;
  // into_element: the variable is, or lies inside, an array element.
  int ReadVariableRef(TQelVariant** out, bool* into_element);
  int WritableVariable(uint16_t not_variable, TQelVariant** slot, TQelVariant** v);
  int ApplySelectors(TQelVariant** value);
  // The call at the reader (its name): its compiled form, or its tokens.
  // result, when given, receives a function's result (the call was an operand).
  int CallProcedure(TProcedure* proc, TQelVariant* result) {
    return RunCall(compiled_forms_ ? CallSiteAt(pos_, *proc) : nullptr, proc, result);
  }
  struct ScriptCall;
  // Another host's callback, on a list of its own the arguments move to.
  uint16_t CallHostFunction(const TProcedure& proc, TQelVariant* args, TQelVariant* result);
  // The library function id on the frame's values (standard_library.cpp).
  uint16_t RunLibrary(int id, TQelVariant* args, TQelVariant* result);
  // The parameter takes the value as it is (a "var" one, the variable).
  static bool AcceptsVarArgument(const TProcParam& p, const TQelVariant& target);
  // The compiled form of the call at the token, made the first time it runs
  // (compiled_run.cpp); null when the call reads its tokens.
  const CompiledCall* CallSiteAt(int token, const TProcedure& callee) {
    const int32_t slot = call_site_of_token_[token];
    if (slot >= 0) return call_sites_[slot].get();
    return slot == kCallSiteNotTried ? MakeCallSite(token, callee) : nullptr;
  }
  const CompiledCall* MakeCallSite(int token, const TProcedure& callee);
  // A call through its compiled form, or (site null) from its tokens with
  // the reader at its name; out (when given) receives a function's result:
  // a value, or the number of a scalar operand (Reg).
  template <typename Out>
  int Call(const CompiledCall* site, TProcedure& proc, Out* out);
  int RunCall(const CompiledCall* site, TProcedure* proc, TQelVariant* result);  // out of line
  // The arguments into their slots, from the tokens or the compiled call.
  int ReadArguments(const TProcedure& proc, ScriptCall& call);
  int CompiledArguments(const CompiledCall& site, const TProcedure& proc, ScriptCall& call);
  // The body of a script call whose arguments are in place; the stack and
  // the depth are checked first, failing at after.
  int RunFrame(TProcedure& proc, ScriptCall& call, int32_t after);
  // RunFrame out of line for the host, then the result into result (a
  // function's), with the reader's position for after.
  int RunScriptFrame(TProcedure& proc, ScriptCall& call, TQelVariant* result);
  // The body from its tokens: the locals, the compiled form at its first run.
  int RunBodyFirst(TProcedure& proc);
  // The frame of a call: the procedure's slots taken from the top of the
  // value stack and reset to their types, given back (text and elements
  // freed) however the call ends. A call in an argument takes its frame
  // above, so recursion needs nothing more. Inline: every call takes one.
  struct ScriptCall {
    [[gnu::always_inline]] ScriptCall(TQelPasScript* engine, const TProcedure& proc)
        : self(engine), saved_top(engine->stack_top_), numbers_only(proc.NumbersOnlyFrame) {
      const size_t n = proc.FrameTypes.size();
      // In bytes: a difference of pointers would divide by the value's size.
      if (reinterpret_cast<uintptr_t>(self->stack_end_) -
              reinterpret_cast<uintptr_t>(self->stack_top_) <
          n * sizeof(TQelVariant)) {
        switched = true;
        self->NextStackBlock(n);
      }
      frame.values = self->stack_top_;
      frame.count = static_cast<int>(n);
      self->stack_top_ += n;
      TTypeRec* const* types = proc.FrameTypes.data();
      TTypeRec* const* const types_end = types + n;
      TQelVariant* v = frame.values;
      if (proc.PlainFrame) {
        // Slots above the top hold no text and no elements.
        for (; types != types_end; ++types, ++v) {
          v->TypeRef = *types;
          v->Flags = 0;
          v->Int = 0;
        }
      } else {
        for (; types != types_end; ++types, ++v) InitValue(*v, *types);
      }
    }
    [[gnu::always_inline]] ~ScriptCall() {
      if (!numbers_only) {
        for (TQelVariant *v = frame.values, *end = v + frame.count; v != end; ++v) {
          if (!v->Items.empty()) v->Items.clear();
          if (!v->StrValue.empty()) v->StrValue.clear();
        }
      }
      self->stack_top_ = saved_top;
      if (switched) self->PreviousStackBlock();
      if (holds) self->ReleaseElementHolds(holds);
    }
    ScriptCall(const ScriptCall&) = delete;
    ScriptCall& operator=(const ScriptCall&) = delete;
    void HoldElement(TQelVariant* reference) {
      reference->Flags |= kIntoElementFlag;
      ++holds;
      ++self->element_holds_;
    }
    TQelPasScript* self;
    TQelVariant* saved_top;
    bool switched = false;  // the frame took the next block
    bool numbers_only;
    int holds = 0;
    ScriptFrame frame;
  };
  // Moves to a block of the value stack with room for n slots, and back.
  void NextStackBlock(size_t n);
  void PreviousStackBlock();
  // A statement that writes into an element it found before running a call,
  // or selectors once an index may call code that drops the element selected
  // so far (engaged then).
  struct ElementHold {
    explicit ElementHold(TQelPasScript* engine, bool engaged = true) : self(engine) {
      if (engaged) Engage();
    }
    ~ElementHold() {
      if (held) self->ReleaseElementHolds(1);
    }
    void Engage() {
      if (!held) ++self->element_holds_;
      held = true;
    }
    TQelPasScript* self;
    bool held = false;
  };
  // Kept elements are freed by the next Bury that finds no holds.
  void ReleaseElementHolds(int n) { element_holds_ -= n; }
  // A FOR control variable is read-only while its loop runs, writable again
  // however the loop ends.
  struct LoopVariableLock {
    explicit LoopVariableLock(TQelVariant* var) : v(var) { v->Flags |= kReadOnlyFlag; }
    ~LoopVariableLock() { v->Flags &= static_cast<uint8_t>(~kReadOnlyFlag); }
    TQelVariant* v;
  };
  // Looks the current name token up: locals, globals, procedures.
  Resolved ResolveName(const Token& t, int* index) {
    // The answer kept for the token holds while its frame has the slot.
    if (t.resolved != Resolved::kUnknown &&
        (t.resolved != Resolved::kLocal || (frame_ && t.resolved_index < frame_->Count()))) {
      *index = t.resolved_index;
      return t.resolved;
    }
    return LookUpName(t, index);
  }
  Resolved LookUpName(const Token& t, int* index);
  // The running procedure's slot of the name, or -1.
  int FrameSlotNamed(const std::string& name) const;
  // Inline: every statement asks.
  bool StackExhausted() const {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stack_low_;
  }
  // Calls stop a quarter of the budget earlier, so that an endless recursion
  // ends at a call, where the call count would end it, however large the
  // frames are; the nesting inside one body may use the rest.
  bool CallStackExhausted() const {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stack_call_low_;
  }
  // The stack grows down on every host we build for; null: no bound.
  void SetStackBase(const void* base) {
    const uintptr_t b = reinterpret_cast<uintptr_t>(base);
    stack_low_ = base && b > stack_budget_ ? b - stack_budget_ : 0;
    stack_call_low_ = stack_low_ ? stack_low_ + stack_budget_ / 4 : 0;
  }

 public:
  // Cuts items to their first keep: frees the others, or keeps them while
  // something may still point into them.
  void Bury(TItemList& items, size_t keep);
  // Where AssignValue puts the elements an array assignment drops (null: freed).
  std::vector<TQelVariantPtr>* Graveyard() { return element_holds_ ? &graveyard_ : nullptr; }

 private:
  int Fail(uint16_t code);
  int FailAt(uint16_t code, int32_t offset);
  const Token& Cur() const { return toks_.tokens[pos_]; }
  Tok CurKind() const { return toks_.tokens[pos_].kind; }
  void Advance() {
    if (pos_ + 1 < static_cast<int>(toks_.tokens.size())) ++pos_;
  }

  void* user_data_;
  TUnitRequestProc unit_request_handler_ = nullptr;
  TStatementHookProc statement_hook_ = nullptr;
  uint16_t last_error_code_ = 0;
  int32_t last_error_pos_ = -1;
  int32_t main_block_pos_ = -1;

  std::string script_text_;
  SymbolTable symbols_;
  TokenizedText toks_;
  int pos_ = 0;
  std::vector<int32_t> skip_end_;  // SkipEnds of the loaded text
  // The token after each parenthesised operand, -1 when it has none, -2 not
  // read yet, -3 sought past the stack budget (body_compiler.cpp).
  std::vector<int32_t> paren_end_;

  std::vector<std::string> units_used_;
  TScriptVarList globals_;
  std::unordered_map<std::string, int> global_index_;
  std::vector<std::unique_ptr<TTypeRec>> types_;
  // Types of earlier loads, kept because values handed out may still use them.
  std::vector<std::unique_ptr<TTypeRec>> retired_types_;
  std::unordered_map<std::string, TTypeRec*> type_index_;
  std::vector<std::unique_ptr<TProcedure>> procedures_;
  std::unordered_map<std::string, int> procedure_index_;  // the first with the name

  ResultTypes result_types_;
  TTypeRec* longint_type_ = nullptr;
  TTypeRec* reference_type_ = nullptr;
  // Array elements dropped while something may still point into them (a
  // "var" argument or a statement writing into an element): freed once
  // nothing does, at the latest when the outermost call returns.
  std::vector<TQelVariantPtr> graveyard_;
  int element_holds_ = 0;

  ScriptFrame* frame_ = nullptr;   // slots of the running procedure
  TProcedure* running_ = nullptr;  // the running procedure
  // Compiled calls by the token of the name, kept for the load.
  static constexpr int32_t kCallSiteNotTried = -1;
  static constexpr int32_t kNoCallSite = -2;  // the call reads its tokens
  std::vector<int32_t> call_site_of_token_;
  std::vector<std::unique_ptr<CompiledCall>> call_sites_;
  TQelVariant condition_;    // see EvaluateCondition
  TQelVariant index_;        // an array index; read at once like condition_
  bool const_mode_ = false;  // reading a constant expression
  int call_depth_ = 0;
  int max_call_depth_ = 1000;
  size_t stack_budget_ = 1536 * 1024;
  uintptr_t stack_low_ = 0;       // frames below it are past the budget
  uintptr_t stack_call_low_ = 0;  // calls below it are past the budget
  // Operand and operator lists of the expressions being evaluated, one pair
  // per nesting level, kept so their storage is reused.
  struct EvalLists {
    std::vector<TQelVariant> operands;
    std::vector<Tok> operators;
  };
  std::vector<std::unique_ptr<EvalLists>> eval_lists_;
  int eval_depth_ = 0;
  // The lists of the next nesting level, held while one expression runs.
  struct EvalLevel {
    explicit EvalLevel(TQelPasScript* engine) : self(engine) {
      if (static_cast<size_t>(self->eval_depth_) == self->eval_lists_.size()) {
        self->eval_lists_.push_back(std::make_unique<EvalLists>());
      }
      lists = self->eval_lists_[static_cast<size_t>(self->eval_depth_++)].get();
    }
    ~EvalLevel() { --self->eval_depth_; }
    EvalLevel(const EvalLevel&) = delete;
    EvalLevel& operator=(const EvalLevel&) = delete;
    TQelPasScript* self;
    EvalLists* lists;
  };
  // Compiled expressions by their first token, kept for the load; refused:
  // the expression there cannot be compiled and reads its tokens.
  std::vector<std::unique_ptr<CompiledExpression>> expression_at_;
  std::vector<bool> expression_refused_;
  bool compiled_forms_ = true;
  // The value stack: blocks of slots that never move, so a reference into a
  // frame holds while calls above it come and go; frames take slots from the
  // top of the current block, or from the next block when it has no room.
  std::vector<std::unique_ptr<TQelVariant[]>> stack_blocks_;
  std::vector<size_t> stack_block_sizes_;
  int stack_block_ = -1;  // the current block, -1 before the first
  TQelVariant* stack_top_ = nullptr;
  TQelVariant* stack_end_ = nullptr;
};

// Line and column of a text offset, counted as the error messages count them:
// line 1 plus the line feeds before the offset; column 1 plus the characters
// other than CR and LF since the last line feed. A negative offset gives 1, 1.
void ScriptErrorLineColumn(const std::string& text, int32_t offset, int* line, int* column);

}  // namespace script

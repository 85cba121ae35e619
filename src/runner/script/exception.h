// Script exceptions: the one native exception type that carries a thrown
// value (normally a struct with "message", "longMessage", "script", "line"
// and "stacktrace"), the exception struct, try/catch support for compiled
// code, the interpreter's pending-exception state and handler search, the
// uncaught-exception path, and the exception built-ins.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/script/builtins.h"
#include "runner/script/rvalue.h"

class CInstance;
class ZQObjectBase;
struct StackFrame;

class ZQFKLException {
 public:
  explicit ZQFKLException(const RValue& value);
  ZQFKLException(const ZQFKLException& other);
  ZQFKLException& operator=(const ZQFKLException&) = delete;
  ~ZQFKLException();

  const RValue& Value() const { return value_; }

 private:
  RValue value_;
};

// Builds the exception struct: class "ZQFKLException", a prototype of its own
// (class "[[ZQFKLException]]" with a "toString"), and the members "message",
// "longMessage", "script", "line" and "stacktrace" (an array of the frame
// texts, or the number 0 without frames), in that order. out holds nothing
// owned beforehand.
void Exception_Create(RValue* out, const char* message, const char* longMessage, const char* script, int line,
                      const char* const* stackLines, int stackCount);

// A script throw from compiled code: a native exception holding a copy of
// value.
[[noreturn]] void Exception_Throw(const RValue* value);

// --- Try/catch in compiled code ------------------------------------------------------
// What a compiled try block saves before its body and puts back when it
// catches: the stack-trace head, the current array owner and the depth of
// the collector's write-target stack. Nothing is allocated.
struct ExceptionTryState {
  StackFrame* stackTop;
  int64_t arrayOwner;
  int32_t targetDepth;
};
void Exception_TryEnter(ExceptionTryState* state);
// In the catch handler: restores the saved state and copies the thrown value
// into caught (released first).
void Exception_TryCatch(const ExceptionTryState* state, const ZQFKLException& exception, RValue* caught);
// The body ended normally (nothing to undo; kept for symmetry with the
// compiled form).
void Exception_TryLeave(ExceptionTryState* state);

// --- Interpreter exception state ---------------------------------------------------------
struct ExceptionInterpreterState {
  RValue pendingException;  // the thrown value waiting for a handler
  bool exceptionPending = false;
  bool unwinding = false;
  void* unwindTarget = nullptr;  // the interpreter context that owns the handler
  int32_t unwindStackPos = 0;
  int32_t unwindArgCount = 0;
  int32_t unwindArgBase = 0;
};
ExceptionInterpreterState& Exception_State();

// The bytecode interpreter's side of the handler search and try records;
// installed by the interpreter. Without them no interpreter context is ever
// current, and the try hooks do nothing.
struct ExceptionInterpreterHooks {
  // Whether an interpreter context with a frame record is current.
  bool (*hasContext)() = nullptr;
  // Walks the contexts from the current one outward for a try record with a
  // catch (else finally) offset and prepares the unwind to it; true when one
  // was found, else the current context is put back as it was.
  bool (*searchHandler)() = nullptr;
  void (*pushTryRecord)(int32_t catchOffset, int32_t finallyOffset) = nullptr;
  void (*popTryRecord)() = nullptr;
};
ExceptionInterpreterHooks& Exception_InterpreterHooks();

// The handler search: hands the pending value to an interpreter handler when
// one exists; otherwise throws an exception struct on as a native exception,
// or reports "Unable to find a handler for exception ..." with the value's
// text (nothing for a value without a text form).
void Exception_FindHandler();
void Exception_StorePending(const RValue* value);

// --- Uncaught exceptions -------------------------------------------------------------------
// The game's last-chance handler (undefined when none), a collector root
// while it holds a struct.
const RValue& Exception_UnhandledHandler();
// Ends the game for an exception that reached an entry of the runner: the
// installed handler gets the value and its int32 result is the exit code;
// without one the long message between two lines of 92 '#' and the stack
// lines are shown as a fatal error and the exit code is 1. The code is
// stored in Runner_ExitCode and returned; the caller ends the process.
int32_t Exception_HandleUncaught(const ZQFKLException& exception);
// Installs handler (undefined uninstalls) and hands the old one to previous
// (released first; null drops it). A struct handler is a collector root.
void Exception_SetUnhandledHandler(const RValue* handler, RValue* previous);
// The exit code the program's entry returns when the game ends.
extern int32_t Runner_ExitCode;

// Back to the start state (tests): no handler, nothing pending.
void Exception_Reset();

// --- Built-ins (exception_builtins.cpp) --------------------------------------------------
ZQ_BUILTIN(F_JS_Throw);
ZQ_BUILTIN(F_JS_TryHook);
ZQ_BUILTIN(F_JS_TryUnhook);
ZQ_BUILTIN(F_JS_FinishCatch);
ZQ_BUILTIN(F_JS_FinishFinally);
ZQ_BUILTIN(F_ExceptionUnhandledHandler);
ZQ_BUILTIN(F_DebugGetCallstack);

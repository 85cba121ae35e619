// The exception built-ins: the interpreter's throw and try hooks,
// exception_unhandled_handler and debug_get_callstack.
#include <cstdio>

#include "runner/script/array.h"
#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/exception.h"
#include "runner/script/js_internal.h"
#include "runner/script/js_object.h"
#include "runner/script/script.h"
#include "runner/script/stack_trace.h"

using namespace jsdetail;

ZQ_BUILTIN(F_JS_Throw) {
  RValue undefined;
  SetUndefined(&undefined);
  Exception_StorePending(argc > 0 ? &args[0] : &undefined);
}

ZQ_BUILTIN(F_JS_TryHook) {
  ExceptionInterpreterHooks& hooks = Exception_InterpreterHooks();
  if (hooks.hasContext == nullptr || !hooks.hasContext() || hooks.pushTryRecord == nullptr) return;
  const int32_t catchOffset = argc > 0 ? RValue_ToInt32(&args[0]) : -1;
  const int32_t finallyOffset = argc > 1 ? RValue_ToInt32(&args[1]) : -1;
  hooks.pushTryRecord(catchOffset, finallyOffset);
}

ZQ_BUILTIN(F_JS_TryUnhook) {
  ExceptionInterpreterHooks& hooks = Exception_InterpreterHooks();
  if (hooks.hasContext == nullptr || !hooks.hasContext() || hooks.popTryRecord == nullptr) return;
  hooks.popTryRecord();
}

ZQ_BUILTIN(F_JS_FinishCatch) {
  ExceptionInterpreterState& state = Exception_State();
  state.exceptionPending = false;
  state.unwindTarget = nullptr;
}

ZQ_BUILTIN(F_JS_FinishFinally) {
  ExceptionInterpreterState& state = Exception_State();
  if (!state.exceptionPending) return;
  Exception_FindHandler();
  if (state.exceptionPending) {
    RValue copy;
    RValue_CopyConstruct(&copy, &state.pendingException);
    RValue_Free(result);
    *result = copy;
  }
}

ZQ_BUILTIN(F_ExceptionUnhandledHandler) {
  RValue handler;
  SetUndefined(&handler);
  struct Release {
    RValue* v;
    ~Release() { RValue_Free(v); }
  } release{&handler};
  const RValue* fn = argc > 0 ? &args[0] : &handler;
  switch (fn->Kind()) {
    case KIND_NUMBER:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL: {
      const int32_t index = RValue_ToInt32(fn);
      const bool valid = index >= 0 && (index < Builtin_Count() ||
                                        (index >= FUNCTION_ID_SCRIPT_BASE &&
                                         Script_ByIndex(index - FUNCTION_ID_SCRIPT_BASE) != nullptr));
      if (!valid) {
        Error_Report("attempting to call invalid function with script index %d", index);
        return;
      }
      Method_FromIndex(&handler, fn);
      break;
    }
    default:
      if (fn->Kind() != KIND_UNDEFINED && !JS_IsCallable(fn)) {
        Error_Report("argument needs to be callable");
        return;
      }
      RValue_CopyConstruct(&handler, fn);
      handler.flags = 0;
      break;
  }
  Exception_SetUnhandledHandler(&handler, result);
}

ZQ_BUILTIN(F_DebugGetCallstack) {
  int32_t limit = argc > 0 ? RValue_ToInt32(&args[0]) : 100;
  if (limit < 0) limit = 0;
  int32_t frames = 0;
  for (const StackFrame* f = StackTrace_Top(); f != nullptr && frames < limit; f = f->previous) ++frames;

  RValue array;
  array.v64 = 0;
  array.arr = Array_Create();
  array.flags = 0;
  array.kind = KIND_ARRAY;
  Array_Resize(array.arr, frames + 1);
  int32_t i = 0;
  for (const StackFrame* f = StackTrace_Top(); f != nullptr && i < frames; f = f->previous, ++i) {
    const char* name = f->name != nullptr ? f->name : "";
    if (f->line < 0) {
      SetString(&array.arr->elements[i], name);
    } else {
      char text[1100];
      std::snprintf(text, sizeof text, "%.1024s:%lld", name, static_cast<long long>(f->line) + 1);
      SetString(&array.arr->elements[i], text);
    }
  }
  SetNumber(&array.arr->elements[frames], 0.0);
  RValue_Free(result);
  *result = array;
}

// Script exceptions: the exception struct, try/catch support for compiled
// code, the pending-exception state and handler search of the interpreter,
// and the uncaught-exception path.
#include "runner/script/exception.h"

#include <cstring>
#include <string>

#include "runner/core/console.h"
#include "runner/script/array.h"
#include "runner/script/calls.h"
#include "runner/script/code_link.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/js_internal.h"
#include "runner/script/js_object.h"
#include "runner/script/object.h"
#include "runner/script/stack_trace.h"

using namespace jsdetail;

int32_t Runner_ExitCode = 0;

namespace {

ExceptionInterpreterState g_state = [] {
  ExceptionInterpreterState s;
  SetUnset(&s.pendingException);
  return s;
}();
ExceptionInterpreterHooks g_hooks;

RValue g_unhandledHandler = [] {
  RValue v;
  SetUndefined(&v);
  return v;
}();

constexpr const char* kHashLine =
    "############################################################################################\n";

bool IsExceptionStruct(const RValue* v) {
  return IsStructObject(v) && v->obj->className != nullptr && std::strcmp(v->obj->className, "ZQFKLException") == 0;
}

// The default text of an uncaught value: the framed long message and stack
// lines of an exception struct, else the value's text and a line end.
void ComposeUncaughtText(TErrStreamConsole* text, const RValue* value) {
  if (IsExceptionStruct(value)) {
    ZQObjectBase* object = value->obj;
    text->Output("%s", kHashLine);
    RValue* longMessage = object->FindMemberByName("longMessage");
    const char* message = longMessage != nullptr && longMessage->Kind() == KIND_STRING ? RValue_GetCString(longMessage)
                                                                                        : nullptr;
    text->Output("%s", message != nullptr ? message : "");
    text->Output("%s", kHashLine);
    RValue* stack = object->FindMemberByName("stacktrace");
    if (stack != nullptr && stack->Kind() == KIND_ARRAY && stack->arr != nullptr) {
      for (int32_t i = 0; i < stack->arr->length; ++i) {
        const RValue* line = &stack->arr->elements[i];
        const char* s = line->Kind() == KIND_STRING ? RValue_GetCString(line) : nullptr;
        text->Output("%s\n", s != nullptr ? s : "");
      }
    }
    return;
  }
  RValue str;
  SetUndefined(&str);
  if (JS_ToString(&str, value) == JS_OK && str.Kind() == KIND_STRING) {
    const char* s = RValue_GetCString(&str);
    text->Output("%s\n", s != nullptr ? s : "");
  }
  RValue_Free(&str);
}

}  // namespace

// --- The native exception ----------------------------------------------------------------------

ZQFKLException::ZQFKLException(const RValue& value) { RValue_CopyConstruct(&value_, &value); }

ZQFKLException::ZQFKLException(const ZQFKLException& other) { RValue_CopyConstruct(&value_, &other.value_); }

ZQFKLException::~ZQFKLException() { RValue_Free(&value_); }

void Exception_Throw(const RValue* value) { throw ZQFKLException(*value); }

// --- The exception struct ------------------------------------------------------------------------

void Exception_Create(RValue* out, const char* message, const char* longMessage, const char* script, int line,
                      const char* const* stackLines, int stackCount) {
  Struct_InitWithObjectPrototype(out);
  ZQObjectBase* object = out->obj;
  object->className = "ZQFKLException";

  // A prototype of its own, so the struct prints through its "toString".
  ZQObjectBase* proto = GC_AllocObject(0, KIND_UNSET);
  proto->className = "[[ZQFKLException]]";
  proto->flags |= OBJECT_FLAG_EXTENSIBLE;
  proto->getOwnPropertyHook = Struct_GetOwnPropertyHook;
  proto->SetMemberObject("toString", Function_CreateNative(Struct_ToString, 0, false),
                         PROPERTY_CONFIGURABLE | PROPERTY_WRITABLE);
  object->prototype = proto;
  GC_RecordReference(object, proto);

  // Member order is visible to scripts (iteration, printing): keep it.
  object->SetMemberString("message", message != nullptr ? message : "");
  object->SetMemberString("longMessage", longMessage != nullptr ? longMessage : "");
  object->SetMemberString("script", script != nullptr ? script : "");
  object->SetMemberReal("line", line);

  if (stackCount > 0 && stackLines != nullptr) {
    // The new array's one reference is this local value's; the member takes
    // its own and the local one is dropped below.
    RValue frames;
    frames.arr = Array_Create();
    frames.flags = 0;
    frames.kind = KIND_ARRAY;
    Array_Resize(frames.arr, stackCount);
    for (int i = 0; i < stackCount; ++i) SetString(&frames.arr->elements[i], stackLines[i]);
    object->SetMember("stacktrace", &frames);
    RValue_Free(&frames);
  } else {
    object->SetMemberReal("stacktrace", 0);
  }
}

// --- Try/catch in compiled code --------------------------------------------------------------------

void Exception_TryEnter(ExceptionTryState* state) {
  state->stackTop = StackTrace_Top();
  state->arrayOwner = ArrayOwner_Get();
  state->targetDepth = GC_TargetDepth();
}

void Exception_TryCatch(const ExceptionTryState* state, const ZQFKLException& exception, RValue* caught) {
  StackTrace_Top() = state->stackTop;
  ArrayOwner_Restore(state->arrayOwner);
  GC_RestoreTargetDepth(state->targetDepth);
  RValue copy;
  RValue_CopyConstruct(&copy, &exception.Value());
  RValue_Free(caught);
  *caught = copy;
}

void Exception_TryLeave(ExceptionTryState*) {}

// --- Interpreter state and the handler search ---------------------------------------------------

ExceptionInterpreterState& Exception_State() { return g_state; }
ExceptionInterpreterHooks& Exception_InterpreterHooks() { return g_hooks; }

void Exception_FindHandler() {
  if (g_hooks.hasContext != nullptr && g_hooks.hasContext() && g_hooks.searchHandler != nullptr) {
    if (g_hooks.searchHandler()) return;  // the interpreter resumes at the handler
    g_state.unwinding = false;
  }
  // No interpreter handler: the value leaves the interpreter's care. Taken
  // out of the pending slot first, so nothing stale stays pending.
  RValue value = g_state.pendingException;
  SetUnset(&g_state.pendingException);
  g_state.exceptionPending = false;
  struct Release {
    RValue* v;
    ~Release() { RValue_Free(v); }
  } release{&value};

  if (IsExceptionStruct(&value)) throw ZQFKLException(value);

  RValue text;
  SetUndefined(&text);
  struct ReleaseText {
    RValue* v;
    ~ReleaseText() { RValue_Free(v); }
  } releaseText{&text};
  if (JS_ToString(&text, &value) != JS_OK || text.Kind() != KIND_STRING) return;
  const char* s = RValue_GetCString(&text);
  if (s == nullptr) s = "";
  RValue* callstack = IsStructObject(&value) ? value.obj->FindMemberByName("callstack") : nullptr;
  if (callstack != nullptr && callstack->Kind() != KIND_UNSET) {
    RValue stackText;
    SetUndefined(&stackText);
    JS_ToString(&stackText, callstack);
    const char* c = stackText.Kind() == KIND_STRING ? RValue_GetCString(&stackText) : nullptr;
    std::string copy = c != nullptr ? c : "";
    RValue_Free(&stackText);
    Error_Report("Unable to find a handler for exception %s\n%s\n", s, copy.c_str());
  } else {
    Error_Report("Unable to find a handler for exception %s\n", s);
  }
}

void Exception_StorePending(const RValue* value) {
  RValue copy;
  RValue_CopyConstruct(&copy, value);
  RValue_Free(&g_state.pendingException);
  g_state.pendingException = copy;
  g_state.exceptionPending = true;
  Exception_FindHandler();
}

// --- Uncaught exceptions -----------------------------------------------------------------------------

const RValue& Exception_UnhandledHandler() { return g_unhandledHandler; }

int32_t Exception_HandleUncaught(const ZQFKLException& exception) {
  const RValue* value = &exception.Value();
  int32_t code = 1;
  bool handled = false;
  if (JS_IsCallable(&g_unhandledHandler)) {
    CInstance* global = Object_AsSelf(GC_GlobalObject());
    RValue argument;
    RValue_CopyConstruct(&argument, value);
    RValue* args[1] = {&argument};
    RValue result;
    SetUndefined(&result);
    GCRoot rootArgument(&argument);
    GCRoot rootResult(&result);
    try {
      Method_Call(global, global, result, 1, g_unhandledHandler, args);
      handled = true;
    } catch (const ZQFKLException&) {
      // The handler itself failed: the game still ends, through the default
      // report of the original exception.
    }
    if (handled) {
      Error_State().errorsSuppressed = true;
      try {
        code = RValue_ToInt32(&result);
      } catch (const ZQFKLException&) {
        code = 0;
      }
    }
    RValue_Free(&result);
    RValue_Free(&argument);
  }
  if (!handled) {
    TErrStreamConsole text;
    ComposeUncaughtText(&text, value);
    Error_Show(text.GetText() != nullptr ? text.GetText() : "", true);
    code = 1;
  }
  Runner_ExitCode = code;
  return code;
}

void Exception_SetUnhandledHandler(const RValue* handler, RValue* previous) {
  RValue old = g_unhandledHandler;
  if (IsStructObject(&old)) GC_RemoveFromGlobalContainer(old.obj);
  if (IsStructObject(handler)) GC_AddToGlobalContainer(handler->obj);
  RValue copy;
  RValue_CopyConstruct(&copy, handler);
  copy.flags = 0;
  g_unhandledHandler = copy;
  if (previous != nullptr) {
    RValue_Free(previous);
    *previous = old;
  } else {
    RValue_Free(&old);
  }
}

void Exception_Reset() {
  // Called once every object is gone too, so struct payloads are forgotten,
  // not released.
  SetUndefined(&g_unhandledHandler);
  if (g_state.pendingException.Kind() == KIND_STRING) RValue_Free(&g_state.pendingException);
  SetUnset(&g_state.pendingException);
  g_state.exceptionPending = false;
  g_state.unwinding = false;
  g_state.unwindTarget = nullptr;
  g_state.unwindStackPos = 0;
  g_state.unwindArgCount = 0;
  g_state.unwindArgBase = 0;
}

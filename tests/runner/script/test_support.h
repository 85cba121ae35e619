// Shared helpers of the script runtime tests: a fixture that puts the
// runtime into its "game loaded" state (errors throw) and resets the global
// state the value code touches, and a way to capture a reported error text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runner/core/main_thread.h"
#include "runner/core/memory.h"
#include "runner/script/array.h"
#include "runner/script/builtins.h"
#include "runner/script/error.h"
#include "runner/script/exception.h"
#include "runner/script/gc.h"
#include "runner/script/object.h"
#include "runner/script/rvalue.h"
#include "runner/script/script_api.h"
#include "runner/script/variable_names.h"

namespace zqtest {

// Calls a registered built-in by name, with no self or other; a name that is
// not registered is a test failure and gives undefined.
inline zq::Value CallBuiltinByName(const char* name, std::vector<zq::Value> args = {}) {
  int32_t id = -1;
  const BuiltinFunctionEntry* entry = Function_FindByName(name, &id) ? Builtin_Entry(id) : nullptr;
  zq::Value result;
  if (entry == nullptr) {
    ADD_FAILURE() << name << " is not registered";
    return result;
  }
  entry->function(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.empty() ? nullptr : args.data());
  return result;
}

// The "message" member of a thrown script exception, or the text form of the
// thrown value when it is not a struct with a message.
inline std::string ExceptionMessage(const ZQFKLException& e) {
  const RValue& value = e.Value();
  if (value.Kind() == KIND_STRUCT && value.obj != nullptr) {
    RValue* message = value.obj->FindMemberByName("message");
    if (message != nullptr && message->Kind() == KIND_STRING) {
      const char* text = RValue_GetCString(message);
      return text != nullptr ? std::string(text) : std::string();
    }
  }
  if (value.Kind() == KIND_STRING) {
    const char* text = RValue_GetCString(&value);
    return text != nullptr ? std::string(text) : std::string();
  }
  return std::string("<exception without message>");
}

// Runs body and returns the message of the script error it raised; fails the
// test (and returns "") when nothing was thrown.
inline std::string ExpectScriptError(const std::function<void()>& body) {
  try {
    body();
  } catch (const ZQFKLException& e) {
    return ExceptionMessage(e);
  }
  ADD_FAILURE() << "expected a script error, none was raised";
  return std::string();
}

// Runs body and fails the test when it raises a script error.
inline void ExpectNoScriptError(const std::function<void()>& body) {
  try {
    body();
  } catch (const ZQFKLException& e) {
    ADD_FAILURE() << "unexpected script error: " << ExceptionMessage(e);
  }
}

// Value builders for tests; strings are owned copies (release with
// RValue_Free as usual).
inline RValue Number(double d) {
  RValue v;
  v.flags = 0;
  RValue_InitReal(&v, d);
  return v;
}
inline RValue Int32(int32_t i) {
  RValue v;
  v.v64 = 0;
  v.flags = 0;
  v.v32 = i;
  v.kind = KIND_INT32;
  return v;
}
inline RValue Int64(int64_t i) {
  RValue v;
  v.flags = 0;
  RValue_InitInt64(&v, i);
  return v;
}
inline RValue Bool(double payload) {
  RValue v;
  v.flags = 0;
  v.val = payload;
  v.kind = KIND_BOOL;
  return v;
}
inline RValue Ref(int32_t handle) {
  RValue v;
  v.v64 = 0;
  v.flags = 0;
  v.v32 = handle;
  v.kind = KIND_REF;
  return v;
}
inline RValue Ptr(void* p) {
  RValue v;
  v.flags = 0;
  v.ptr = p;
  v.kind = KIND_PTR;
  return v;
}
inline RValue Undefined() {
  RValue v;
  v.flags = 0;
  RValue_InitUndefined(&v);
  return v;
}
inline RValue Unset() {
  RValue v;
  RValue_InitUnset(&v);
  return v;
}
inline RValue String(const char* text) {
  RValue v;
  v.flags = 0;
  RValue_InitString(&v, text);
  return v;
}
// The text form of a value as a std::string.
inline std::string TextOf(const RValue& v) {
  struct Buffer {
    char* start = nullptr;
    char* cursor = nullptr;
    int capacity = 0;
    ~Buffer() { MemoryManager::Free(start); }
  } buffer;  // freed also when the text form reports an error
  RValue_AppendText(&buffer.cursor, &buffer.start, &buffer.capacity, &v);
  return buffer.start != nullptr ? std::string(buffer.start) : std::string();
}

// Calls fn with the values, which are released afterwards; when fn throws,
// its result is released too. Otherwise the result is the caller's to
// release.
inline RValue CallBuiltin(BuiltinFunction fn, std::vector<RValue> args, CInstance* self = nullptr,
                          CInstance* other = nullptr) {
  RValue result = Undefined();
  struct Release {
    std::vector<RValue>& args;
    RValue& result;
    bool keepResult = false;
    ~Release() {
      for (RValue& a : args) RValue_Free(&a);
      if (!keepResult) RValue_Free(&result);
    }
  } release{args, result};
  fn(&result, self, other, static_cast<int32_t>(args.size()), args.data());
  release.keepResult = true;
  return result;
}

// The same for the built-in registered under name (a test failure and an
// undefined result when there is none).
inline RValue CallBuiltinByName(const char* name, std::vector<RValue> args, CInstance* self = nullptr,
                                CInstance* other = nullptr) {
  int32_t id = -1;
  EXPECT_TRUE(Function_FindByName(name, &id)) << name;
  const BuiltinFunctionEntry* entry = Builtin_Entry(id);
  if (entry == nullptr) {
    for (RValue& a : args) RValue_Free(&a);
    return Undefined();
  }
  return CallBuiltin(entry->function, std::move(args), self, other);
}

}  // namespace zqtest

// Names exist (so errors throw on this, the main, thread), the error state,
// comparison epsilon, array owner and copy-on-write switch are at their
// start values; every collected object is freed afterwards.
struct ScriptRuntimeFixture : ::testing::Test {
  void SetUp() override {
    MainThread::Claim();
    Error_ResetState();
    Variable_Names_Init(0, 0);
    Compare_SetEpsilon(1e-05);
    ArrayOwner_Set(0);
    Array_SetCopyOnWrite(true);
  }
  void TearDown() override {
    ArrayOwner_Set(0);
    Compare_SetEpsilon(1e-05);
    Array_SetCopyOnWrite(true);
    GC_FreeAll();
    Variable_Names_Free();
    Error_ResetState();
  }
};

// Shared helpers of the ds built-in tests: a fixture with the family
// registered into an empty built-in table, the container globals reset and
// the console captured; owning values; and calls by name through the
// built-in call routine (so argument errors name the built-in).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/random.h"
#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/script_link_fixture.h"
#include "runner/stdlib/ds/ds_common.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds_builtins/ds_builtins.h"

namespace dstest {

// A value released when it goes out of scope.
struct V {
  RValue v;
  V() {
    v.flags = 0;
    RValue_InitUndefined(&v);
  }
  explicit V(const RValue& owned) : v(owned) {}  // takes over owned
  V(double d) : v(zqtest::Number(d)) {}          // NOLINT: numbers read naturally in calls
  V(int i) : v(zqtest::Number(i)) {}             // NOLINT: handles
  V(const char* s) : v(zqtest::String(s)) {}     // NOLINT
  ~V() { RValue_Free(&v); }
  V(const V& o) {
    v.flags = 0;
    RValue_InitUndefined(&v);
    RValue_InitCopy(&v, &o.v);
  }
  V& operator=(const V&) = delete;

  RValue* p() { return &v; }
  uint32_t Kind() const { return v.Kind(); }
  bool IsUndefined() const { return v.Kind() == KIND_UNDEFINED; }
  double Real() const { return v.val; }
  std::string Text() const {
    return v.Kind() == KIND_STRING ? std::string(RValue_GetCString(&v)) : "<not a string>";
  }
};

inline V Undef() { return V(); }
inline V Bool(bool b) { return V(zqtest::Bool(b ? 1.0 : 0.0)); }
inline V I32(int32_t i) { return V(zqtest::Int32(i)); }
inline V OfKind(uint32_t kind) {
  RValue r;
  r.v64 = 0;
  r.flags = 0;
  r.kind = kind;
  return V(r);
}

inline V CallArgs(const char* name, const std::vector<const V*>& args) {
  int32_t index = -1;
  Function_FindByName(name, &index);
  EXPECT_GE(index, 0) << name << " is not registered";
  std::vector<RValue*> pointers;
  for (const V* a : args) pointers.push_back(const_cast<RValue*>(&a->v));
  V result;
  Builtin_CallByIndex(nullptr, nullptr, result.v, static_cast<int>(pointers.size()), index,
                      pointers.empty() ? nullptr : pointers.data());
  return result;
}

// Arguments are V values, numbers or texts.
template <typename... A>
V Call(const char* name, const A&... args) {
  if constexpr (sizeof...(A) == 0) {
    return CallArgs(name, {});
  } else {
    const V values[] = {V(args)...};
    std::vector<const V*> pointers;
    for (const V& x : values) pointers.push_back(&x);
    return CallArgs(name, pointers);
  }
}

// The handle (or number) a call returns.
template <typename... A>
int32_t Num(const char* name, const A&... args) {
  V r = Call(name, args...);
  EXPECT_EQ(r.Kind(), KIND_NUMBER) << name;
  return static_cast<int32_t>(r.Real());
}

// The message of the script error the call raises ("" and a failure when none).
template <typename... A>
std::string Error(const char* name, const A&... args) {
  return zqtest::ExpectScriptError([&] { Call(name, args...); });
}

}  // namespace dstest

// The ds family registered into an empty built-in table; container tables,
// precision, access guard, random generator and collector hooks at their
// start state; console lines captured.
struct DsBuiltinsFixture : ScriptLinkFixture {
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Capture(const char* text) { Lines().emplace_back(text); }

  void SetUp() override {
    ScriptLinkFixture::SetUp();
    Ds_ResetTables();
    Ds_SetPrecisionValue(1e-08);
    Ds_SetAccessCheck(true);
    Random_SetSource(nullptr);
    Random_SetSeed(0);
    Register_DataStructureFunctions();
    Lines().clear();
    savedHook_ = Console_Settings().textHook;
    Console_Settings().textHook = Capture;
  }
  void TearDown() override {
    Console_Settings().textHook = savedHook_;
    Ds_ResetTables();
    Ds_SetProxyHooks(DsProxyHooks{});
    Ds_SetRandomInt(nullptr);
    Ds_SetAccessCheck(true);
    Ds_SetPrecisionValue(1e-08);
    DsGrid_SetMotionGridConverter(nullptr);
    Keyboard_SetKeyDownQuery(nullptr);
    ScriptLinkFixture::TearDown();
  }
  static int CountLines(const std::string& text) {
    int n = 0;
    for (const std::string& l : Lines()) n += l == text ? 1 : 0;
    return n;
  }

 private:
  void (*savedHook_)(const char*) = nullptr;
};

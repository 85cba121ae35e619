// Shared helpers of the container tests: a fixture that also resets the
// container globals and captures console lines, and an owning value holder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/script/test_support.h"
#include "runner/stdlib/ds/ds_common.h"
#include "runner/stdlib/ds/ds_handles.h"

// An RValue released when it goes out of scope.
struct Val {
  RValue v;
  Val() { RValue_InitUndefined(&v); }
  ~Val() { RValue_Free(&v); }
  Val(const Val& o) { RValue_InitCopy(&v, &o.v); }
  Val& operator=(const Val&) = delete;

  static Val Num(double d) {
    Val x;
    RValue_InitReal(&x.v, d);
    return x;
  }
  static Val Str(const char* s) {
    Val x;
    RValue_InitString(&x.v, s);
    return x;
  }
  static Val I32(int32_t i) {
    Val x;
    x.v.v64 = 0;
    x.v.v32 = i;
    x.v.flags = 0;
    x.v.kind = KIND_INT32;
    return x;
  }
  static Val Bool(bool b) {
    Val x;
    RValue_InitBool(&x.v, b);
    return x;
  }
  // A number carrying a nesting mark (DS_MARK_MAP / DS_MARK_LIST).
  static Val Marked(int32_t handle, uint32_t mark) {
    Val x = Num(handle);
    x.v.kind |= mark;
    return x;
  }
  RValue* p() { return &v; }
  const RValue* p() const { return &v; }
};

inline std::string TextOf(const RValue* v) {
  const char* t = RValue_GetCString(v);
  return t != nullptr ? t : "";
}

// Takes a memory-manager text block, frees it and returns it as a string.
inline std::string TakeText(char* block) {
  std::string s = block != nullptr ? block : "<null>";
  MemoryManager::Free(block);
  return s;
}

struct DsFixture : ScriptRuntimeFixture {
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static void Capture(const char* text) { Lines().emplace_back(text); }

  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    Ds_SetPrecisionValue(1e-08);
    Ds_SetRandomInt(nullptr);
    Ds_SetAccessCheck(true);
    Ds_SetProxyHooks(DsProxyHooks{});
    Lines().clear();
    savedHook_ = Console_Settings().textHook;
    Console_Settings().textHook = Capture;
  }
  void TearDown() override {
    Console_Settings().textHook = savedHook_;
    Ds_ResetTables();
    Ds_SetProxyHooks(DsProxyHooks{});
    Ds_SetRandomInt(nullptr);
    ScriptRuntimeFixture::TearDown();
  }
  int CountLines(const std::string& text) const {
    int n = 0;
    for (const std::string& l : Lines()) n += l == text ? 1 : 0;
    return n;
  }

 private:
  void (*savedHook_)(const char*) = nullptr;
};

// The text form of a value, the kind names and the hash key.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "runner/core/console.h"
#include "runner/core/crc32.h"
#include "runner/core/memory.h"
#include "runner/script/array.h"
#include "runner/script/error.h"
#include "runner/script/object.h"
#include "runner/script/rvalue.h"

namespace {

StructToStringFn g_structToString = nullptr;

// Sorted set of the object addresses being printed, searched by bisection.
struct PointerSet {
  const void** items = nullptr;
  int count = 0;
  int capacity = 0;

  ~PointerSet() { MemoryManager::Free(items); }

  int LowerBound(const void* p) const {
    int lo = 0;
    int hi = count;
    while (lo < hi) {
      int mid = lo + (hi - lo) / 2;
      if (reinterpret_cast<uintptr_t>(items[mid]) < reinterpret_cast<uintptr_t>(p)) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  }
  bool Contains(const void* p) const {
    int at = LowerBound(p);
    return at < count && items[at] == p;
  }
  int Insert(const void* p) {
    if (count == capacity) {
      int grown = capacity + capacity / 2;
      capacity = grown < 10 ? 10 : grown;
      items = static_cast<const void**>(MemoryManager::ReAlloc(items, sizeof(void*) * static_cast<size_t>(capacity)));
    }
    int at = LowerBound(p);
    std::memmove(items + at + 1, items + at, sizeof(void*) * static_cast<size_t>(count - at));
    items[at] = p;
    ++count;
    return at;
  }
  void RemoveAt(int at, const void* expected) {
    if (at < 0 || at >= count || items[at] != expected) {
      DebugConsole_Printf("This should not happen\n");
      return;
    }
    std::memmove(items + at, items + at + 1, sizeof(void*) * static_cast<size_t>(count - at - 1));
    --count;
  }
};

// The recursion guard. Printing happens on whichever thread reports, so each
// thread keeps its own.
thread_local int t_depth = 0;
thread_local PointerSet t_printing;

// Marks one container as being printed for the duration of a scope, so that
// a thrown error while printing its members leaves the guard consistent.
class PrintingScope {
 public:
  explicit PrintingScope(const void* object) : object_(object) {
    at_ = t_printing.Insert(object);
    ++t_depth;
  }
  ~PrintingScope() {
    --t_depth;
    // Inner entries were removed by their own scopes, so this one is back at
    // the index where it went in unless something misbehaved.
    t_printing.RemoveAt(at_, object_);
  }
  PrintingScope(const PrintingScope&) = delete;
  PrintingScope& operator=(const PrintingScope&) = delete;

 private:
  const void* object_;
  int at_;
};

void Append(char** cursor, char** buffer, int* capacity, const char* text, size_t length) {
  if (*buffer == nullptr) {
    *cursor = nullptr;
    *capacity = 0;
  }
  size_t used = *buffer != nullptr ? static_cast<size_t>(*cursor - *buffer) : 0;
  size_t needed = used + length + 1;
  if (*buffer == nullptr || needed > static_cast<size_t>(*capacity)) {
    size_t doubled = static_cast<size_t>(*capacity) * 2;
    size_t grown = needed + 1 > doubled ? needed + 1 : doubled;
    if (grown > static_cast<size_t>(INT32_MAX)) grown = needed;
    *buffer = static_cast<char*>(MemoryManager::ReAlloc(*buffer, grown));
    *capacity = static_cast<int>(grown);
    *cursor = *buffer + used;
  }
  std::memcpy(*cursor, text, length);
  *cursor += length;
  **cursor = '\0';
}

void AppendText(char** cursor, char** buffer, int* capacity, const char* text) {
  Append(cursor, buffer, capacity, text, std::strlen(text));
}

void AppendNumber(char** cursor, char** buffer, int* capacity, double d) {
  char text[400];
  if (std::isnan(d)) {
    AppendText(cursor, buffer, capacity, "NaN");
    return;
  }
  if (std::isinf(d)) {
    AppendText(cursor, buffer, capacity, d < 0 ? "-inf" : "inf");
    return;
  }
  // Whole numbers inside the int64 range print without decimals.
  if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && std::trunc(d) == d) {
    std::snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(d));
  } else {
    std::snprintf(text, sizeof text, "%.2f", d);
  }
  AppendText(cursor, buffer, capacity, text);
}

void AppendStruct(char** cursor, char** buffer, int* capacity, ZQObjectBase* object) {
  if (object == nullptr) {
    AppendText(cursor, buffer, capacity, "null");
    return;
  }
  if (t_printing.Contains(object)) {
    AppendText(cursor, buffer, capacity, "\"Warning: recursive struct found\"");
    return;
  }
  if (g_structToString == nullptr) {
    AppendText(cursor, buffer, capacity, "<struct>");
    return;
  }
  PrintingScope scope(object);
  RValue result;
  RValue_InitUndefined(&result);
  result.flags = 0;
  struct Release {
    RValue* v;
    ~Release() { RValue_Free(v); }
  } release{&result};
  if (g_structToString(object, &result) && result.Kind() == KIND_STRING && result.str != nullptr &&
      result.str->text != nullptr) {
    AppendText(cursor, buffer, capacity, result.str->text);
  }
}

void AppendArray(char** cursor, char** buffer, int* capacity, RefDynamicArrayOfRValue* array) {
  if (array == nullptr || t_printing.Contains(array)) {
    AppendText(cursor, buffer, capacity, "\"Warning: recursive array found\"");
    return;
  }
  PrintingScope scope(array);
  AppendText(cursor, buffer, capacity, "[ ");
  // Length and store are read afresh each step: a struct's text may run
  // script code that changes the array.
  for (int32_t i = 0; i < array->length; ++i) {
    if (i > 0) AppendText(cursor, buffer, capacity, ",");
    RValue element = array->elements[i];
    RValue_AppendText(cursor, buffer, capacity, &element);
  }
  AppendText(cursor, buffer, capacity, " ]");
}

}  // namespace

void RValue_SetStructToString(StructToStringFn fn) { g_structToString = fn; }
StructToStringFn RValue_GetStructToString() { return g_structToString; }

void RValue_AppendText(char** cursor, char** buffer, int* capacity, const RValue* v) {
  if (t_depth == 0) t_printing.count = 0;
  // Make sure the buffer is a terminated text even when nothing is appended.
  Append(cursor, buffer, capacity, "", 0);
  char text[64];
  switch (v->Kind()) {
    case KIND_NUMBER: AppendNumber(cursor, buffer, capacity, v->val); return;
    case KIND_STRING:
      if (v->str == nullptr) return;
      if (t_depth > 0) AppendText(cursor, buffer, capacity, "\"");
      if (v->str->text != nullptr) AppendText(cursor, buffer, capacity, v->str->text);
      if (t_depth > 0) AppendText(cursor, buffer, capacity, "\"");
      return;
    case KIND_ARRAY: AppendArray(cursor, buffer, capacity, v->arr); return;
    case KIND_PTR:
      if (v->ptr == nullptr) {
        AppendText(cursor, buffer, capacity, "null");
      } else {
        std::snprintf(text, sizeof text, "%p", v->ptr);
        AppendText(cursor, buffer, capacity, text);
      }
      return;
    case KIND_UNDEFINED: AppendText(cursor, buffer, capacity, "undefined"); return;
    case KIND_STRUCT: AppendStruct(cursor, buffer, capacity, v->obj); return;
    case KIND_INT32:
      std::snprintf(text, sizeof text, "%d", v->v32);
      AppendText(cursor, buffer, capacity, text);
      return;
    case KIND_INT64:
      std::snprintf(text, sizeof text, "%" PRId64, v->v64);
      AppendText(cursor, buffer, capacity, text);
      return;
    case KIND_BOOL:
      AppendText(cursor, buffer, capacity, v->val != 0.0 ? "1" : "0");  // NaN counts as true
      return;
    case KIND_REF:
      std::snprintf(text, sizeof text, "ref %d", v->v32);
      AppendText(cursor, buffer, capacity, text);
      return;
    case KIND_UNSET: Error_Report("STRING argument is unset"); return;
    default: return;
  }
}

const char* RValue_KindName(const RValue* v) {
  switch (v->Kind()) {
    case KIND_NUMBER: return "number";
    case KIND_STRING: return "string";
    case KIND_ARRAY: return "array";
    case KIND_PTR: return "ptr";
    case KIND_VEC3: return "vec3";
    case KIND_UNDEFINED: return "undefined";
    case KIND_STRUCT: return (v->obj != nullptr && v->obj->objectKind == OBJECT_KIND_METHOD) ? "method" : "struct";
    case KIND_INT32: return "int32";
    case KIND_VEC4: return "vec4";
    case KIND_VEC44: return "vec44";
    case KIND_INT64: return "int64";
    case KIND_ACCESSOR: return "accessor";
    case KIND_NULL: return "null";
    case KIND_BOOL: return "bool";
    case KIND_ITERATOR: return "iterator";
    case KIND_REF: return "ref";
    default: return "unknown";
  }
}

uint32_t RValue_HashKey(const RValue* v) {
  uint32_t low = static_cast<uint32_t>(static_cast<uint64_t>(v->v64));
  switch (v->Kind()) {
    case KIND_NUMBER: {
      // Truncation as the machine does it: NaN and out-of-range values give
      // the most negative int32.
      double d = v->val;
      int32_t i = (d > -2147483649.0 && d < 2147483648.0) ? static_cast<int32_t>(d) : INT32_MIN;
      return static_cast<uint32_t>(i);
    }
    case KIND_STRING:
      if (v->str == nullptr) return 0;
      return Crc32_String(v->str->text != nullptr ? v->str->text : "");
    case KIND_ARRAY:
      if (v->arr == nullptr) return 0;
      return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(v->arr->elements));
    case KIND_UNDEFINED: return 1;
    case KIND_UNSET: Error_Report("HASH argument is unset"); return low;
    default: return low;
  }
}

// Small helpers shared by the object-layer sources (js_*.cpp, exception*.cpp).
#pragma once

#include <cstdint>

#include "runner/script/builtin_args.h"
#include "runner/script/object.h"
#include "runner/script/rvalue.h"

namespace jsdetail {

inline void SetUnset(RValue* v) {
  v->v64 = 0;
  v->flags = 0;
  v->kind = KIND_UNSET;
}
// The plain setters are the built-ins' own.
using builtin::SetBool;
using builtin::SetUndefined;
inline void SetNumber(RValue* v, double d) { builtin::SetReal(v, d); }
// A struct value (no write barrier: the caller records the reference where
// the value is stored into an object).
inline void SetStruct(RValue* v, ZQObjectBase* object) {
  v->v64 = 0;
  v->obj = object;
  v->flags = 0;
  v->kind = KIND_STRUCT;
}
// A new string value; v holds nothing owned.
inline void SetString(RValue* v, const char* text) {
  v->v64 = 0;
  v->flags = 0;
  v->kind = KIND_UNDEFINED;
  RValue_InitString(v, text != nullptr ? text : "");
  v->flags = 0;
}
// Releases what v holds, then stores a new string.
inline void AssignString(RValue* v, const char* text) {
  RValue_Free(v);
  SetString(v, text);
}

inline bool IsStructObject(const RValue* v) { return v->Kind() == KIND_STRUCT && v->obj != nullptr; }
inline bool IsFunctionObject(const ZQObjectBase* o) { return o != nullptr && o->objectKind == OBJECT_KIND_METHOD; }

// The kinds a primitive conversion accepts as a result.
inline bool IsPrimitiveKind(uint32_t kind) {
  switch (kind) {
    case KIND_NUMBER:
    case KIND_STRING:
    case KIND_UNDEFINED:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_NULL:
    case KIND_BOOL:
    case KIND_REF:
      return true;
    default:
      return false;
  }
}

// The own member of id (direct slot or member map), or null.
RValue* OwnMember(ZQObjectBase* object, int32_t id);

// Calls a function or method object with self (also as other) and the
// argument values; result is released first. Returns the call status.
int CallFunction(ZQObjectBase* self, ZQObjectBase* function, RValue* result, int32_t argc, RValue* args);

}  // namespace jsdetail

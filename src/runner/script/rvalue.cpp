// Initialisation, copying, release and assignment of values, and the reading
// operations compiled code uses.
#include "runner/script/rvalue.h"

#include <cstring>

#include "runner/script/array.h"
#include "runner/script/convert.h"
#include "runner/script/gc.h"
#include "runner/script/object.h"

namespace {
// New structs get their members in the slot map, which grows on demand, so
// the hint only sizes nothing up front.
constexpr uint32_t NEW_STRUCT_SLOT_HINT = 0;

inline void ReleaseOwned(RValue* v) {
  if (RValue_NeedsWork(v->kind)) RValue_FreePayload(v);
}
}  // namespace

// --- Initialisation ---------------------------------------------------------

void RValue_InitUnset(RValue* v) {
  v->v64 = 0;
  v->flags = 0;
  v->kind = KIND_UNSET;
}

void RValue_InitInt(RValue* v, int32_t i) {
  v->val = static_cast<double>(i);
  v->kind = KIND_NUMBER;
}

void RValue_InitReal(RValue* v, double d) {
  v->val = d;
  v->kind = KIND_NUMBER;
}

void RValue_InitBool(RValue* v, bool b) {
  v->val = b ? 1.0 : 0.0;
  v->kind = KIND_BOOL;
}

void RValue_InitInt64(RValue* v, int64_t i) {
  v->v64 = i;
  v->kind = KIND_INT64;
}

void RValue_InitUndefined(RValue* v) {
  v->v64 = 0;
  v->kind = KIND_UNDEFINED;
}

void RValue_CopyPayload(RValue* dst, const RValue* src) {
  dst->v64 = src->v64;
  switch (src->Kind()) {
    case KIND_STRING:
      // Copies add their reference without the string lock; only the
      // release that may free the record takes it.
      RefString_AddRef(src->str);
      break;
    case KIND_ARRAY: Array_AddRef(src->arr); break;
    case KIND_STRUCT: GC_RecordReference(GC_TopTarget(), src->obj); break;
    default: break;
  }
}

void RValue_InitCopy(RValue* dst, const RValue* src) {
  if (dst == src) return;
  dst->kind = src->kind;
  dst->flags = src->flags;
  if (RValue_NeedsWork(src->kind)) {
    RValue_CopyPayload(dst, src);
  } else {
    dst->v64 = src->v64;
  }
}

void RValue_CopyInto(RValue* dst, const RValue* src) { RValue_InitCopy(dst, src); }

void RValue_InitCopyFromRef(RValue* dst, const RValue* const* src) { RValue_InitCopy(dst, *src); }

void RValue_CopyConstruct(RValue* dst, const RValue* src) {
  if (dst == src) return;
  std::memset(static_cast<void*>(dst), 0, sizeof(RValue));
  RValue_InitCopy(dst, src);
}

void RValue_InitNewStruct(RValue* v) {
  v->obj = GC_AllocObject(NEW_STRUCT_SLOT_HINT, KIND_UNSET);
  v->kind = KIND_STRUCT;
}

// --- Release ------------------------------------------------------------------

void RValue_FreePayload(RValue* v) {
  switch (v->Kind()) {
    case KIND_STRING:
      RefString_Release(v->str);
      v->str = nullptr;
      break;
    case KIND_ARRAY:
      // Arrays are never freed by their count: the collector owns them.
      Array_Release(v->arr);
      v->arr = nullptr;
      break;
    case KIND_PTR:
      if ((v->flags & RVALUE_FLAG_OWNS_PTR) != 0 && v->ptr != nullptr) {
        // An owning ptr holds an object made with new whose class derives
        // from CInstanceBase; the deleting destructor ends it.
        delete static_cast<CInstanceBase*>(v->ptr);
        v->ptr = nullptr;
        v->flags &= ~RVALUE_FLAG_OWNS_PTR;
      }
      break;
    default: break;
  }
}

// The released value becomes undefined so that a second release of the same
// value can never drop a reference it no longer holds.
void RValue_Free(RValue* v) {
  if (!RValue_NeedsWork(v->kind)) return;
  RValue_FreePayload(v);
  v->v64 = 0;
  v->kind = KIND_UNDEFINED;
}

void RValue_FreeChecked(RValue* v) {
  if (v != nullptr) RValue_Free(v);
}

void RValue_ReleaseIfRef(RValue* v) {
  if (v != nullptr) RValue_Free(v);
}

// --- Assignment -----------------------------------------------------------------

// The new reference is taken before the old payload is released, so that
// assigning a value holding the same string or array never lets the record
// reach a count another part could act on (or free it).
void RValue_Assign(RValue* dst, const RValue* src) {
  if (dst == src) return;
  RValue copy;
  copy.kind = src->kind;
  copy.flags = src->flags;
  if (RValue_NeedsWork(src->kind)) {
    RValue_CopyPayload(&copy, src);
  } else {
    copy.v64 = src->v64;
  }
  ReleaseOwned(dst);
  // Field by field: copy was just written in parts (see zq::detail::CopyBits in script_api_detail.h).
  dst->v64 = copy.v64;
  dst->flags = copy.flags;
  dst->kind = copy.kind;
}

void RValue_AssignNoCheck(RValue* dst, const RValue* src) {
  if (dst == src) return;  // releasing first would free what is copied
  RValue_Assign(dst, src);
}

void RValue_AssignInt(RValue* v, int32_t i) {
  ReleaseOwned(v);
  RValue_InitInt(v, i);
}

void RValue_AssignReal(RValue* v, double d) {
  ReleaseOwned(v);
  RValue_InitReal(v, d);
}

void RValue_AssignFloat(RValue* v, float f) {
  ReleaseOwned(v);
  RValue_InitReal(v, static_cast<double>(f));
}

void RValue_AssignInt64(RValue* v, int64_t i) {
  ReleaseOwned(v);
  RValue_InitInt64(v, i);
}

void RValue_AssignBool(RValue* v, int32_t b) {
  ReleaseOwned(v);
  RValue_InitBool(v, (b & 0xff) != 0);
}

void RValue_SetStringShared(RValue* v, RefString* record) {
  RefString_AddRef(record);
  ReleaseOwned(v);
  v->str = record;
  v->kind = KIND_STRING;
}

// --- Reading ----------------------------------------------------------------------

double RValue_AsReal(const RValue* v) { return v->Kind() == KIND_NUMBER ? v->val : RValue_ToReal(v); }

bool RValue_AsBool(const RValue* v) { return RValue_ToBool(v); }

int32_t RValue_AsInt32(const RValue* v) { return RValue_ToInt32(v); }

int64_t RValue_AsInt64(const RValue* v) { return RValue_ToInt64(v); }

ZQObjectBase* RValue_AsObject(const RValue* v) { return v->Kind() == KIND_STRUCT ? v->obj : nullptr; }

const char* RValue_GetCString(const RValue* v) {
  if (v->Kind() != KIND_STRING || v->str == nullptr) return "";
  return v->str->text;
}

bool RValue_BoolDiffers(const RValue* v, int32_t b) { return RValue_ToBool(v) != ((b & 0xff) != 0); }

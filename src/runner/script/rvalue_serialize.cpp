// The serialized form of values, used when global variables are saved. The
// reader treats its input as untrusted.
#include "runner/script/array.h"
#include "runner/script/gc.h"
#include "runner/script/rvalue.h"
#include "runner/script/value_stream.h"

namespace {

// The smallest encoding of one element: its 4-byte kind.
constexpr int64_t MIN_ELEMENT_BYTES = 4;
// Without a known remaining size, arrays grow as elements actually arrive
// instead of trusting the count up front.
constexpr int32_t UNBOUNDED_FIRST_RESERVE = 1024;

bool IsKnownKind(int32_t kind) {
  return (kind >= static_cast<int32_t>(KIND_NUMBER) && kind <= static_cast<int32_t>(KIND_REF)) ||
         kind == static_cast<int32_t>(KIND_UNSET);
}

bool Write(const RValue* v, ValueByteSink* sink, int depth) {
  // A self-holding array would otherwise recurse without end.
  if (depth > RVALUE_SERIAL_MAX_DEPTH) return false;
  uint32_t kind = v->Kind();
  if (!sink->WriteU32(kind)) return false;
  switch (kind) {
    case KIND_NUMBER:
    case KIND_BOOL: return sink->WriteF64(v->val);
    case KIND_STRING: return sink->WriteCString(v->str != nullptr && v->str->text != nullptr ? v->str->text : "");
    case KIND_ARRAY: {
      RefDynamicArrayOfRValue* array = v->arr;
      int32_t count = array != nullptr ? array->length : 0;
      if (!sink->WriteI32(count)) return false;
      for (int32_t i = 0; i < count; ++i) {
        if (!Write(&array->elements[i], sink, depth + 1)) return false;
      }
      return true;
    }
    case KIND_PTR:
    case KIND_INT64:
    case KIND_REF: return sink->WriteU64(static_cast<uint64_t>(v->v64));
    case KIND_INT32: return sink->WriteI32(v->v32);
    default: return true;
  }
}

void SetUndefined(RValue* v) {
  v->v64 = 0;
  v->flags = 0;
  v->kind = KIND_UNDEFINED;
}

bool Read(RValue* out, ValueByteSource* source, int depth);

// Reads count elements into a new array held by out; on failure out holds
// nothing, the elements read so far are released and the emptied array is
// left to the collector.
bool ReadArray(RValue* out, ValueByteSource* source, int depth) {
  int32_t count = 0;
  if (!source->ReadI32(&count) || count < 0) return false;
  int64_t remaining = source->Remaining();
  if (remaining >= 0 && static_cast<int64_t>(count) > remaining / MIN_ELEMENT_BYTES) return false;

  RefDynamicArrayOfRValue* array = Array_Create();
  int32_t reserve = remaining >= 0 || count <= UNBOUNDED_FIRST_RESERVE ? count : UNBOUNDED_FIRST_RESERVE;
  Array_Resize(array, reserve);
  for (int32_t i = 0; i < count; ++i) {
    if (i == array->length) {
      int64_t grown = static_cast<int64_t>(array->length) * 2;
      Array_Resize(array, static_cast<int32_t>(grown < count ? grown : count));
    }
    RValue element;
    if (!Read(&element, source, depth + 1)) {
      Array_Resize(array, 0);
      Array_Release(array);
      return false;
    }
    // The element's reference moves into the store.
    array->elements[i] = element;
    if (element.Kind() == KIND_ARRAY) GC_RecordReference(array, element.arr);
  }
  out->arr = array;
  out->flags = 0;
  out->kind = KIND_ARRAY;
  return true;
}

// Reads one value into out, which holds nothing owned; on failure out is
// left undefined.
bool Read(RValue* out, ValueByteSource* source, int depth) {
  SetUndefined(out);
  if (depth > RVALUE_SERIAL_MAX_DEPTH) return false;
  int32_t kind = 0;
  if (!source->ReadI32(&kind) || !IsKnownKind(kind)) return false;
  switch (static_cast<uint32_t>(kind)) {
    case KIND_NUMBER:
    case KIND_BOOL:
      if (!source->ReadF64(&out->val)) {
        out->v64 = 0;
        return false;
      }
      break;
    case KIND_STRING: {
      const char* text = nullptr;
      if (!source->ReadCString(&text)) return false;
      out->str = RefString_Create(text);
      break;
    }
    case KIND_ARRAY: return ReadArray(out, source, depth);
    case KIND_PTR:
    case KIND_INT64:
    case KIND_REF: {
      uint64_t bits = 0;
      if (!source->ReadU64(&bits)) return false;
      out->v64 = static_cast<int64_t>(bits);
      break;
    }
    case KIND_INT32: {
      int32_t i = 0;
      if (!source->ReadI32(&i)) return false;
      out->v64 = 0;
      out->v32 = i;
      break;
    }
    case KIND_STRUCT:
      // No payload is stored for a struct; a struct value without its object
      // would be unusable, so it reads as undefined.
      return true;
    default: break;
  }
  out->kind = static_cast<uint32_t>(kind);
  return true;
}

}  // namespace

bool RValue_WriteToBuffer(const RValue* v, ValueByteSink* sink) { return Write(v, sink, 0); }

bool RValue_ReadFromBuffer(RValue* v, ValueByteSource* source) {
  RValue_Free(v);
  RValue read;
  bool ok = Read(&read, source, 0);
  *v = read;
  return ok;
}

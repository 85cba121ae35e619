// The collector-facing side of the array object: marking its elements and
// releasing them, at once on the main thread or, on the GC thread, with the
// strings and arrays left for the main thread.
#include "runner/core/memory.h"
#include "runner/script/array.h"
#include "runner/script/gc.h"

RefDynamicArrayOfRValue::~RefDynamicArrayOfRValue() {
  // After FreeWithContext the count is 0 and only the store is left (its
  // deferred values were released on the main thread before this runs);
  // an array deleted directly still releases what it holds.
  for (int32_t i = 0; i < length; ++i) RValue_Free(&elements[i]);
  MemoryManager::Free(elements);
  elements = nullptr;
  reserved = 0;
  length = 0;
}

bool RefDynamicArrayOfRValue::Mark() {
  if (!ZQObjectBase::Mark()) return false;
  for (int32_t i = 0; i < length; ++i) RValue_Mark(&elements[i]);
  return true;
}

void RefDynamicArrayOfRValue::MarkChildren() {
  for (int32_t i = 0; i < length; ++i) {
    RValue& element = elements[i];
    const uint32_t kind = element.Kind();
    if (kind == KIND_STRUCT && element.obj != nullptr) {
      element.obj->MarkThis();
    } else if (kind == KIND_ARRAY && element.arr != nullptr) {
      element.arr->MarkThis();
    }
  }
}

void RefDynamicArrayOfRValue::Free() {
  ZQObjectBase::Free();
  RValue* store = elements;
  const int32_t count = length;
  elements = nullptr;
  reserved = 0;
  length = 0;
  for (int32_t i = 0; i < count; ++i) RValue_Free(&store[i]);
  MemoryManager::Free(store);
}

void RefDynamicArrayOfRValue::FreeWithContext(SlotReleaseContext* context) {
  if (context == nullptr) {
    Free();
    return;
  }
  FreeMembers(true, context);
  for (int32_t i = 0; i < length; ++i) {
    RValue* element = &elements[i];
    const uint32_t kind = element->Kind();
    if (kind == KIND_STRING || kind == KIND_ARRAY) {
      // The store stays until the array is deleted, after the main thread
      // has released these.
      context->DeferValue(element, false);
    } else {
      RValue_Free(element);
    }
  }
  length = 0;
}

// The array object behind array values, copy-on-write under the current
// array owner, element access for compiled code, and the temporary arena.
#include "runner/script/array.h"

#include <atomic>
#include <climits>
#include <cstring>

#include "runner/core/memory.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"

int64_t g_zqArrayOwner = 0;

namespace {

int64_t& g_arrayOwner = g_zqArrayOwner;
bool g_copyOnWrite = true;

constexpr int32_t WHOLE_ARRAY = 0x7FFFFFFF;

// Where a refused write goes (and what a refused read yields) when an error
// report returns instead of throwing: the write is discarded, the read gives
// undefined.
RValue* DiscardedElement() {
  static RValue scratch;
  RValue_Free(&scratch);
  scratch.v64 = 0;
  scratch.flags = 0;
  scratch.kind = KIND_UNDEFINED;
  return &scratch;
}

void RecordNewArray(RefDynamicArrayOfRValue* array) {
  ZQObjectBase* container = GC_TopTarget();
  if (container == nullptr) container = GC_GlobalObject();
  GC_RecordReference(container, array);
}

void ReleaseElements(RValue* elements, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) RValue_Free(&elements[i]);
}

}  // namespace

// --- The array object ----------------------------------------------------------

RefDynamicArrayOfRValue::RefDynamicArrayOfRValue() : ZQObjectBase(0, KIND_UNSET) {
  objectKind = OBJECT_KIND_ARRAY;
  GC_Register(this);
}

// Destructor, marking and release: array_gc.cpp.

// --- Owner and copy-on-write switch ----------------------------------------------

bool Array_CopyOnWriteEnabled() { return g_copyOnWrite; }
void Array_SetCopyOnWrite(bool on) { g_copyOnWrite = on; }

// --- Creation, references, size ----------------------------------------------------

RefDynamicArrayOfRValue* Array_Create() {
  auto* array = new RefDynamicArrayOfRValue();
  array->refs = 1;
  return array;
}

void Array_AddRef(RefDynamicArrayOfRValue* array) {
  if (array == nullptr) return;
  std::atomic_ref<int32_t>(array->refs).fetch_add(1, std::memory_order_relaxed);
  if (array->owner == 0) array->owner = g_arrayOwner;
  GC_RecordReference(GC_TopTarget(), array);
}

void Array_Release(RefDynamicArrayOfRValue* array) {
  if (array == nullptr) return;
  std::atomic_ref<int32_t>(array->refs).fetch_sub(1, std::memory_order_relaxed);
  if (array->owner == 0) array->owner = g_arrayOwner;
}

void Array_Resize(RefDynamicArrayOfRValue* array, int32_t length) {
  if (length < 0) length = 0;
  if (length == array->length) return;
  if (length < array->length) {
    // Elements that fall off the end give up what they hold first.
    int32_t old = array->length;
    array->length = length;
    ReleaseElements(array->elements, length, old);
  }
  if (length == 0) {
    MemoryManager::Free(array->elements);
    array->elements = nullptr;
    array->reserved = 0;
  } else {
    // The store keeps spare room (reserved elements in all) so that growing
    // one element at a time reallocates only now and then; a store that
    // shrinks far below its room is cut back.
    if (length > array->reserved || length < array->reserved / 4) {
      int64_t room = length;
      if (length > array->length) {
        const int64_t grown = static_cast<int64_t>(array->length) + array->length / 2;
        if (grown > room) room = grown;
      }
      if (room > INT32_MAX) room = INT32_MAX;
      array->elements =
          static_cast<RValue*>(MemoryManager::ReAlloc(array->elements, sizeof(RValue) * static_cast<size_t>(room)));
      array->reserved = static_cast<int32_t>(room);
    }
    // The spare room may hold what earlier elements left: new ones are 0.
    if (length == array->length + 1) {
      RValue& added = array->elements[array->length];
      added.v64 = 0;
      added.flags = 0;
      added.kind = KIND_NUMBER;
    } else if (length > array->length) {
      std::memset(static_cast<void*>(array->elements + array->length), 0,
                  sizeof(RValue) * static_cast<size_t>(length - array->length));
    }
  }
  array->length = length;
}

RefDynamicArrayOfRValue* Array_Clone(RefDynamicArrayOfRValue* source, int64_t owner, int32_t start, int32_t count) {
  if (source == nullptr) return nullptr;
  if (count == WHOLE_ARRAY) count = source->length;
  auto* clone = new RefDynamicArrayOfRValue();
  clone->refs = 1;
  clone->owner = owner;
  Array_Resize(clone, count);
  GC_PushTarget(clone);
  for (int32_t i = 0; i < clone->length; ++i) {
    // Positions outside the source stay the number 0.
    int64_t from = static_cast<int64_t>(start) + i;
    if (from >= 0 && from < source->length) RValue_InitCopy(&clone->elements[i], &source->elements[from]);
  }
  GC_PopTargets(1);
  Array_Release(source);
  return clone;
}

// --- Element access -------------------------------------------------------------------

RValue* Array_GetElementForWrite(RValue* value, int32_t index) {
  RefDynamicArrayOfRValue* array = value->Kind() == KIND_ARRAY ? value->arr : nullptr;
  if (array == nullptr) {
    RValue_Free(value);
    array = Array_Create();
    array->owner = g_arrayOwner;
    value->arr = array;
    value->kind = KIND_ARRAY;
    RecordNewArray(array);
  } else if (g_copyOnWrite && array->owner != g_arrayOwner && array->refs != 1) {
    // Another owner's shared array: this value gets its own copy.
    array = Array_Clone(array, g_arrayOwner, 0, WHOLE_ARRAY);
    value->arr = array;
    RecordNewArray(array);
  }
  if ((array->arrayFlags & ARRAY_FLAG_IMMUTABLE) != 0) {
    Error_Report("Unable to write to immutable array");
    return DiscardedElement();
  }
  if (index < 0) {
    Error_Report("Array index must be positive");
    return DiscardedElement();
  }
  if (index >= array->length) {
    if (index == INT32_MAX) {
      // One more element than a length can count: the size the store would
      // need is beyond what an array can hold.
      Error_Report("Memory allocation failed: Attempting to allocate %llu bytes",
                   static_cast<unsigned long long>(sizeof(RValue)) * (static_cast<unsigned long long>(INT32_MAX) + 1));
      return DiscardedElement();
    }
    Array_Resize(array, index + 1);
  }
  return &array->elements[index];
}

RValue* Array_WriteElementBegin(RValue* value, int32_t index) {
  RValue* element = Array_GetElementForWrite(value, index);
  GC_PushTarget(value->arr);
  return element;
}

RValue* Array_GetElementForRead(RValue* value, int32_t index) {
  if (value->Kind() != KIND_ARRAY || value->arr == nullptr) {
    Error_Report("trying to index variable that is not an array");
    return DiscardedElement();
  }
  RefDynamicArrayOfRValue* array = value->arr;
  if (array->owner == 0) array->owner = g_arrayOwner;
  if (index < 0 || index >= array->length) {
    Error_Report("index out of bounds request %d maximum size is %d", index, array->length);
    return DiscardedElement();
  }
  return &array->elements[index];
}

RValue* Array_ElementOrNull(RValue* value, int32_t index) {
  if (value->Kind() == KIND_UNSET) {
    Error_Report("ARRAY argument is unset");
    return nullptr;
  }
  if (value->Kind() != KIND_ARRAY || value->arr == nullptr) return nullptr;
  if (index < 0 || index >= value->arr->length) return nullptr;
  return &value->arr->elements[index];
}

// --- Temporary arena ---------------------------------------------------------------------

namespace {

// Extra chunks start with a link to the previous extra chunk.
struct ArenaChunk {
  ArenaChunk* next;
  uint64_t reserved;  // keeps the blocks 16-byte aligned
};

constexpr size_t ARENA_BASE_CAPACITY = 64 * 1024;
constexpr size_t ARENA_ALIGN = 16;

struct TempArena {
  char* base = nullptr;
  size_t baseCapacity = 0;
  size_t capacity = ARENA_BASE_CAPACITY;  // capacity of the current chunk
  char* cursor = nullptr;
  char* limit = nullptr;
  ArenaChunk* extra = nullptr;

  void EnsureBase() {
    if (base != nullptr) return;
    base = static_cast<char*>(MemoryManager::Alloc(capacity));
    baseCapacity = capacity;
    cursor = base;
    limit = base + baseCapacity;
  }
};

TempArena g_arena;

}  // namespace

void* TempArena_Alloc(size_t size) {
  g_arena.EnsureBase();
  size_t rounded = (size + ARENA_ALIGN - 1) & ~(ARENA_ALIGN - 1);
  if (static_cast<size_t>(g_arena.limit - g_arena.cursor) < rounded) {
    size_t grown = g_arena.capacity + g_arena.capacity / 2;
    size_t wanted = rounded + rounded / 2;
    size_t capacity = grown > wanted ? grown : wanted;
    auto* chunk = static_cast<ArenaChunk*>(MemoryManager::Alloc(sizeof(ArenaChunk) + capacity));
    chunk->next = g_arena.extra;
    g_arena.extra = chunk;
    g_arena.capacity = capacity;
    g_arena.cursor = reinterpret_cast<char*>(chunk + 1);
    g_arena.limit = g_arena.cursor + capacity;
  }
  void* block = g_arena.cursor;
  g_arena.cursor += rounded;
  std::memset(block, 0, rounded);
  return block;
}

void TempArena_Reset() {
  while (g_arena.extra != nullptr) {
    ArenaChunk* next = g_arena.extra->next;
    MemoryManager::Free(g_arena.extra);
    g_arena.extra = next;
  }
  if (g_arena.base == nullptr) return;
  if (g_arena.capacity > g_arena.baseCapacity) {
    g_arena.base = static_cast<char*>(MemoryManager::ReAlloc(g_arena.base, g_arena.capacity));
    g_arena.baseCapacity = g_arena.capacity;
  }
  g_arena.capacity = g_arena.baseCapacity;
  g_arena.cursor = g_arena.base;
  g_arena.limit = g_arena.base + g_arena.baseCapacity;
}

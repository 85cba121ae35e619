// ZQObjectBase: the base of every object the garbage collector owns (structs,
// instances, methods, weak references, containers, arrays, runner structs),
// with members addressed by variable id through a prototype chain.
#pragma once

#include <cstdint>

#include "runner/script/rvalue.h"

class CInstance;
class CWeakRef;
class ZQObjectBase;

// What the collector's thread gathers while it releases members: the slots it
// frees (a private chain, spliced into the recycled list on the main thread)
// and the string and array values whose release must wait for the main thread.
struct SlotReleaseContext {
  struct DeferredValue {
    RValue* value;
    bool returnSlot;  // the value lives in a pool slot to hand back afterwards
  };
  // Freed slots, chained through their payload pointer.
  RValue* chainHead = nullptr;
  RValue* chainTail = nullptr;
  int64_t chainCount = 0;
  DeferredValue* values = nullptr;
  int32_t valueCount = 0;
  int32_t valueCapacity = 0;

  // Swept arrays whose element stores the deferred values point into; the
  // GC thread deletes them at its next batch, after the main thread has
  // released those values.
  ZQObjectBase** arrays = nullptr;
  int32_t arrayCount = 0;
  int32_t arrayCapacity = 0;
  // Direct-slot arrays kept for the same reason; freed with the values.
  void** blocks = nullptr;
  int32_t blockCount = 0;
  int32_t blockCapacity = 0;

  void DeferValue(RValue* value, bool returnSlot);
  // Releases the deferred values (in reverse order), returns their slots to
  // the chain and empties the list; main thread only.
  void ReleaseDeferredValues();
  void FreeStorage();  // the value list's storage
  void AddArray(ZQObjectBase* array);  // the list doubles, minimum 1
  void HoldBlock(void* block);
  // Frees the held blocks (after ReleaseDeferredValues).
  void FreeHeldBlocks();
  // Deletes the listed arrays, last first.
  void DeleteArrays();
};

enum ObjectKind : int32_t {
  OBJECT_KIND_STRUCT = 0,
  OBJECT_KIND_INSTANCE = 1,
  OBJECT_KIND_PROPERTY_DESCRIPTOR = 2,
  OBJECT_KIND_METHOD = 3,
  OBJECT_KIND_PROPERTY = 4,
  OBJECT_KIND_ARRAY = 5,
  OBJECT_KIND_WEAKREF = 6,
  OBJECT_KIND_CONTAINER = 7,
  OBJECT_KIND_ZIP = 28,
  OBJECT_KIND_COUNT = 29,
};

enum ObjectFlags : uint32_t {
  OBJECT_FLAG_EXTENSIBLE = 0x1,
  OBJECT_FLAG_DISPOSED = 0x2,
  OBJECT_FLAG_CONSTRUCTOR = 0x4,
  OBJECT_FLAG_MARK_QUEUED = 0x10,
  OBJECT_FLAG_REMEMBERED = 0x20,
};

// --- Open-addressing maps: SlotMap (int key) and PtrMap (pointer key) ------
// Robin Hood probing; an entry's hash 0 marks it empty, used entries keep a
// positive hash. A map starts at the size given to Init (8 on first insert)
// and doubles before an insert once more than 0.6 of it is used. Remove hands
// the entry to the callback before the entries after it shift back; it
// returns false when the key is absent. The member functions are
// instantiated in slot_maps.cpp for RValue, ZQObjectBase and void; add a line
// there for another value type.
struct IntKeyHash {
  // Fibonacci hash of the id. The two ids whose hash comes out 0 would look
  // empty, so they take hash 1 instead (they still compare by key).
  static int32_t Of(int32_t key) {
    const uint32_t h = (1u + static_cast<uint32_t>(key) * 0x9E3779B1u) & 0x7fffffffu;
    return static_cast<int32_t>(h != 0 ? h : 1u);
  }
};
struct PtrKeyHash {
  // A pointer whose hash comes out 0 takes hash 1, so it never looks empty.
  static int32_t Of(const void* p) {
    const uint64_t h = ((static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)) >> 6) * 7 + 1) & 0x7fffffffu;
    return static_cast<int32_t>(h != 0 ? h : 1u);
  }
};

template <typename Key, typename V, typename Hash>
struct OpenMap {
  struct Entry {
    V* value;
    Key key;
    int32_t hash;
  };
  using EntryCallback = void (*)(Key key, Entry* entry);

  int32_t size = 0;
  int32_t used = 0;
  int32_t mask = 0;
  int32_t growThreshold = 0;
  Entry* entries = nullptr;
  EntryCallback callback = nullptr;

  static int32_t HashOf(Key key) { return Hash::Of(key); }
  void Init(int32_t initialSize);
  // Inline: every member access that misses the direct slots looks here.
  Entry* Find(Key key) const {
    if (entries == nullptr) return nullptr;
    const int32_t hash = HashOf(key);
    int32_t pos = hash & mask;
    for (int32_t probes = 0; probes < size; ++probes) {
      Entry& e = entries[pos];
      if (e.hash == 0) return nullptr;
      if (e.hash == hash && e.key == key) return &e;
      // Past the distance of the resident entry from its home: absent.
      if (probes > ((pos - (e.hash & mask)) & mask)) return nullptr;
      pos = (pos + 1) & mask;
    }
    return nullptr;
  }
  void Insert(Key key, V* value);
  bool Remove(Key key);
  void Free();
};

template <typename V>
using SlotMap = OpenMap<int32_t, V, IntKeyHash>;
template <typename V>
using PtrMap = OpenMap<const void*, V, PtrKeyHash>;

using MemberMap = SlotMap<RValue>;

// A layout number never handed out before (any thread); never 0.
uint64_t Object_NewLayoutStamp();

class CInstanceBase {
 public:
  virtual ~CInstanceBase() = default;
  virtual RValue* GetSlot(int32_t id) = 0;
  virtual RValue* GetOrCreateOwnSlot(int32_t id) = 0;
};

using GetOwnPropertyHookFn = RValue* (*)(ZQObjectBase* self, int32_t id);
using DeletePropertyHookFn = bool (*)(ZQObjectBase* self, int32_t id);
using DefinePropertyHookFn = bool (*)(ZQObjectBase* self, int32_t id, const RValue* descriptor);

class ZQObjectBase : public CInstanceBase {
 public:
  ZQObjectBase(uint32_t slotCount, uint32_t defaultSlotKind);
  ~ZQObjectBase() override;

  RValue* slots = nullptr;
  ZQObjectBase* freeNext = nullptr;
  ZQObjectBase* freePrev = nullptr;
  ZQObjectBase* prototype = nullptr;
  const char* className = nullptr;
  GetOwnPropertyHookFn getOwnPropertyHook = nullptr;
  DeletePropertyHookFn deletePropertyHook = nullptr;
  DefinePropertyHookFn definePropertyHook = nullptr;
  MemberMap* varMap = nullptr;
  CWeakRef** weakRefs = nullptr;
  uint32_t weakRefCount = 0;
  uint32_t slotCount = 0;
  uint32_t flags = OBJECT_FLAG_EXTENSIBLE;
  uint32_t slotCapacity = 0;
  uint32_t reserved0 = 0;
  uint32_t markStamp = 0;
  int32_t generation = 0;
  uint32_t birthStamp = 0;
  int32_t gcIndex = -1;
  int32_t objectKind = OBJECT_KIND_STRUCT;
  uint32_t defaultSlotKind = KIND_UNSET;
  uint32_t reserved1 = 0;
  // Names this object's member layout as it stands: a new number, never
  // given before, whenever a member slot may go away (member removed,
  // members freed, the object made anew from a recycled one). A slot found
  // once stays the member's own while the number is unchanged, which is what
  // the compiled-code layer's member caches test. Adding a member keeps it:
  // the other slots stay where they are.
  uint64_t layoutStamp = Object_NewLayoutStamp();

  // Virtual operations, in slot order after the destructor.
  RValue* GetSlot(int32_t id) override;
  RValue* GetOrCreateOwnSlot(int32_t id) override;
  // Full mark during a pass (called by the collector as it drains its
  // queue): true when the object got marked by this call. Overrides call the
  // base first and queue what they hold only when it returns true.
  virtual bool Mark();
  virtual void MarkThis();
  virtual void MarkChildren();
  // Release of an unreachable object's members. Neither operation deletes
  // the object: the collector deletes it afterwards (or recycles kinds 0, 2
  // and 4), so overrides must never delete this. FreeWithContext runs on the
  // GC thread: it may not release strings or arrays (they go to the
  // context) nor touch anything reachable.
  virtual void Free();
  virtual void FreeWithContext(SlotReleaseContext* context);
  // Pre-free, on the main thread: weak references to this object let go.
  virtual void ClearWeakRefs();
  virtual RValue* FindDisposeMethod();

  // Adds ref to the weak references of this object (once), with the write
  // barrier from this object to ref; RemoveWeakRef takes it out again (the
  // last entry takes its place).
  void AddWeakRef(CWeakRef* ref);
  void RemoveWeakRef(CWeakRef* ref);

  RValue* SlotForId(int32_t id);
  RValue* FindSlot(int32_t id) {
    if (varMap == nullptr) return nullptr;
    MemberMap::Entry* e = varMap->Find(id);
    return e != nullptr ? e->value : nullptr;
  }
  void CreateSlotMap();
  void FreeMembers(bool keepSmallMap, SlotReleaseContext* context);
  // Call before a member slot is taken out of the map (see layoutStamp).
  void LayoutChanged() { layoutStamp = Object_NewLayoutStamp(); }

  RValue* GetSlotByName(const char* name);
  RValue* FindMemberByName(const char* name);
  bool HasMember(const char* name);
  bool IsExtensible() const { return (flags & OBJECT_FLAG_EXTENSIBLE) != 0; }

  void SetMemberString(const char* name, const char* text, uint32_t propertyFlags = 0);
  void SetMember(const char* name, const RValue* value, uint32_t propertyFlags = 0);
  void SetMemberInt(const char* name, int32_t value, uint32_t propertyFlags = 0);
  void SetMemberReal(const char* name, double value, uint32_t propertyFlags = 0);
  void SetMemberObject(const char* name, ZQObjectBase* value, uint32_t propertyFlags = 0);
  void SetMemberPointer(const char* name, void* value, uint32_t propertyFlags = 0);
  void SetMemberInt64(const char* name, int64_t value, uint32_t propertyFlags = 0);
  void SetMemberBool(const char* name, int32_t value, uint32_t propertyFlags = 0);
};

// ClearWeakRefs sets the target of each weak reference that still points at
// the object to null; a hook installed here replaces that. It exists only so
// tests can watch the clearing: the runner installs none.
using WeakRefClearFn = void (*)(CWeakRef* ref);
void Object_SetWeakRefClearHook(WeakRefClearFn hook);

// Forgets the cached id of "@@Dispose@@" (the name table was rebuilt), then
// runs the registered reset hooks.
void Object_ResetCaches();
// Layers that cache collected objects (shared prototypes, handlers) register
// a hook here; Object_ResetCaches, which GC_FreeAll calls once every object
// is gone, runs it so no cache keeps a freed pointer. Registering the same
// hook twice keeps one entry.
using ObjectCacheResetFn = void (*)();
void Object_AddCacheResetHook(ObjectCacheResetFn hook);

// A plain struct with class "Locals".
ZQObjectBase* Locals_Create(uint32_t slotCountHint);

// Whether the main loop is running (set when the first room starts); the
// dispose lookup answers only while it is.
void Runner_SetMainLoopRunning(bool running);
bool Runner_IsMainLoopRunning();

// --- Member slot pool ------------------------------------------------------
// A slot comes back zeroed; the caller sets its kind and payload.
RValue* SlotPool_Acquire();
// To the context's private chain when one is given, else to the recycled list.
void SlotPool_Release(RValue* slot, SlotReleaseContext* context);
// Moves the context's chain onto the recycled list (main thread).
void SlotPool_SpliceChain(SlotReleaseContext* context);
int64_t SlotPool_RecycledCount();
uint64_t GC_SlotMemoryUsed();

// --- Native prototypes -----------------------------------------------------
// A property's getter and setter have the compiled-script shape, run with
// the property's object as self and other. The getter gets one argument, the
// array index of the access as an int64 (the no-index marker 0x80000000 when
// the variable itself is read); the setter gets the value, followed in the
// argument array by the index. Property_ArrayIndex reads the index back, so a
// property that is no array can refuse an indexed access.
using NativeGetter = RValue& (*)(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
using NativeSetter = RValue& (*)(CInstance* self, CInstance* other, RValue& result, int argc, RValue** args);
int32_t Property_ArrayIndex(RValue** args, int32_t position);
// Call a getter or setter in that shape on self, with the access's index.
void Property_CallGetter(NativeGetter getter, ZQObjectBase* self, int32_t index, RValue* out);
void Property_CallSetter(NativeSetter setter, ZQObjectBase* self, int32_t index, RValue* value);
struct NativePropertyRow {
  const char* name;
  NativeGetter getter;
  NativeSetter setter;
};
// The property-hook trio given to native structs and their shared prototypes;
// installed by the object layer, null until then.
void Struct_SetNativeHooks(GetOwnPropertyHookFn getOwn, DeletePropertyHookFn deleteProperty,
                           DefinePropertyHookFn defineProperty);
// A property object (kind 4, class "Property"): target, getter and setter as
// ptr members 0, 1 and 2. Reading a member that holds one yields the getter's
// result.
ZQObjectBase* Property_Create(ZQObjectBase* target, NativeGetter getter, NativeSetter setter);
void Struct_SetupNativePrototype(ZQObjectBase* object, ZQObjectBase** prototypeCell, const char* className,
                                 const char* prototypeClassName, const NativePropertyRow* rows, int rowCount);

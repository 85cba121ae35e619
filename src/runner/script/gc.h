// The generational garbage collector: every ZQObjectBase belongs to it.
//
// Five generations, 0 (youngest) to 4. A pass of generation g marks from the
// remembered set of g and the roots, and sweeps the unmarked objects of
// generations 0 to g. Marking runs on the main thread in time slices (one
// GC_Step per frame); a write barrier keeps a pass sound while scripts run.
// Unreachable objects are pre-freed on the main thread and, in thread mode,
// handed in batches to the "GC Thread", which releases their members and
// deletes or recycles them. Strings and arrays those members held go back to
// the main thread, which releases them when it takes the batch back.
//
// Roots, queued at every step of a pass (so they may change between steps):
//   - the global object and the global container;
//   - every object on the write-target stack;
//   - the stack roots below (C++ locals that hold collected values);
//   - whatever the registered root providers mark.
// Older objects that refer to younger ones reach them through the remembered
// sets that GC_RecordReference fills.
//
// Main-thread only, except where a function says otherwise. Objects are never
// freed by their owners: drop every reference and let a pass free them.
#pragma once

#include <cstdint>

#include "runner/script/rvalue.h"

class ZQObjectBase;
class GCObjectContainer;
struct SlotReleaseContext;

constexpr int32_t GC_GENERATION_COUNT = 5;
// Generation limit outside a pass: nothing is too old to be marked.
constexpr int32_t GC_NO_MARK_LIMIT = 5;

// --- Write barrier and write-target stack -------------------------------------
// Call after storing a struct or array payload into a member or element of
// container. Null or unregistered objects are ignored.
void GC_RecordReference(ZQObjectBase* container, ZQObjectBase* target);
// Value copies that cannot name their container take the top of this stack.
void GC_PushTarget(ZQObjectBase* container);
void GC_PopTargets(int count);  // never below empty
ZQObjectBase* GC_TopTarget();
// Depth of the write-target stack, and a return to a depth saved earlier (a
// catch drops what the unwound code pushed); a deeper saved depth changes
// nothing.
int32_t GC_TargetDepth();
void GC_RestoreTargetDepth(int32_t depth);

// --- Global object and global container -----------------------------------------
ZQObjectBase* GC_GlobalObject();
void GC_SetGlobalObject(ZQObjectBase* global);
// The container of runner-held objects (made on first use, or by
// GC_InitGlobals at game load); null until then.
GCObjectContainer* GC_GlobalContainer();
// Game load: makes the global container when there is none and stores it in
// the global object's member "ObjectContainer" (needs the variable names).
void GC_InitGlobals(ZQObjectBase* global);
void GC_AddToGlobalContainer(ZQObjectBase* object);
void GC_RemoveFromGlobalContainer(ZQObjectBase* object);
bool GC_InGlobalContainer(const ZQObjectBase* object);

// --- Registration and allocation ------------------------------------------------
// Gives a newly made object its table index, the allocation generation and
// the birth stamp. Subclass constructors call it; GC_AllocObject does it.
void GC_Register(ZQObjectBase* object);
// Takes a registered object out of the table, the remembered sets, the mark
// queue and the global container (gcIndex becomes -1). The destructor of a
// still-registered object calls it; objects the collector frees were taken
// out already, so their destructors (on the GC thread) never come here.
void GC_Unregister(ZQObjectBase* object);
// A plain object of the kind (0 struct, 2 property descriptor, 4 property
// are recycled through per-kind free lists), registered and extensible. With
// direct slots, an array of slotCount values is made (or kept) for it.
ZQObjectBase* GC_AllocObject(uint32_t slotCount, uint32_t defaultSlotKind, int32_t objectKind = 0,
                             bool withDirectSlots = false);
// 4 while the game file loads (objects born old), 0 afterwards.
int32_t GC_GetAllocGeneration();
void GC_SetAllocGeneration(int32_t generation);
uint32_t GC_CurrentStamp();
int64_t GC_ObjectCount();
// The table entry at index, null when free or out of range.
ZQObjectBase* GC_ObjectAt(int32_t index);
// Whether the pointer is a registered object (a table scan: tests, debugging).
bool GC_IsLive(const ZQObjectBase* object);
// Objects waiting for reuse on the kind's free list.
int32_t GC_FreeListLength(int32_t kind);

// --- Marking (used by the Mark operations of the object classes) -------------------
// Queues object for marking in the running pass; without force, an object
// older than the pass's generation is left alone.
void GC_QueueMark(ZQObjectBase* object, bool force);
// Queues the object held by a value of kind array, struct or accessor.
void RValue_Mark(const RValue* value);
// The common start of every Mark: false when the object must not be marked
// now (too old without force, or marked already); otherwise stamps it,
// counts it, clears its disposed flag and sets its bitmap bit.
bool GC_BeginMark(ZQObjectBase* object);
// Stamps the object and sets its bit, nothing else.
void GC_StampMarked(ZQObjectBase* object);

// --- Remembered sets ----------------------------------------------------------------------
void GCGeneration_Remember(int32_t generation, ZQObjectBase* object);
void GCGeneration_Forget(int32_t generation, ZQObjectBase* object);
// Removes the object from every remembered set.
void GC_ForgetObject(ZQObjectBase* object);
int32_t GCGeneration_RememberedCount(int32_t generation);

// --- Roots ------------------------------------------------------------------------------------
// Root providers: subsystems that hold collected objects outside any object
// (the audio buses, the debugger link, layer scripts) register a callback;
// at every step of a pass it is called and marks what it holds with
// GC_MarkRoot / GC_MarkRootValue. Registering the same pair twice adds it once.
using GCRootProvider = void (*)(void* user);
void GC_AddRootProvider(GCRootProvider provider, void* user);
void GC_RemoveRootProvider(GCRootProvider provider, void* user);
void GC_MarkRoot(ZQObjectBase* object);
void GC_MarkRootValue(const RValue* value);

// Stack roots: native code that keeps collected values in C++ locals across
// anything that can run a collector step pushes them here and pops them in
// reverse order. A value root is read at every step, so the local may change
// while it is rooted. Prefer the scoped GCRoot below.
void GC_PushRoot(const RValue* value);
void GC_PushRootObject(ZQObjectBase* object);
void GC_PopRoots(int count);  // never below empty
int32_t GC_StackRootCount();

class GCRoot {
 public:
  explicit GCRoot(const RValue* value) { GC_PushRoot(value); }
  explicit GCRoot(ZQObjectBase* object) { GC_PushRootObject(object); }
  ~GCRoot() { GC_PopRoots(1); }
  GCRoot(const GCRoot&) = delete;
  GCRoot& operator=(const GCRoot&) = delete;
};

// --- Steps and passes ---------------------------------------------------------------------
// The per-frame step: -1 at the end of each frame (a slice of the current
// generation's pass), a generation 0..4 for a forced, unsliced pass of it.
void GC_Step(int32_t generation);
bool GC_PassInProgress();
// gc_collect: the next step runs a forced pass of generation 3, enabled or not.
void GC_RequestCollect();
void GC_Enable(bool enabled);
bool GC_IsEnabled();
// Marking budget of one unforced step, in microseconds (negative becomes 0).
void GC_SetTargetFrameTime(int64_t microseconds);
int64_t GC_GetTargetFrameTime();
// The generation the next unforced step works on.
int32_t GC_CurrentGeneration();
// -headless: steps stay off and GC_CollectAll does nothing.
void GC_SetHeadless(bool headless);

struct GCStats {
  // Of the last collected generation, when the last step completed a pass;
  // else 0.
  int64_t objectsTouched = 0;
  int64_t objectsCollected = 0;
  int64_t traversalTime = 0;
  int64_t collectionTime = 0;  // duration of the GC thread's last cycle
  int64_t gcFrame = 0;
  int32_t generationCollected = 0;
  int32_t numGenerations = GC_GENERATION_COUNT;
  int64_t numObjectsInGeneration[GC_GENERATION_COUNT] = {};
};
void GC_GetStats(GCStats* stats);

// A plain struct's dispose methods ("@@Dispose@@", and "dispose" when freed on
// the main thread) are called through this hook, which the call layer
// installs; it calls method with self and no arguments. Without a hook no
// dispose method is called.
using GCDisposeCallerFn = void (*)(ZQObjectBase* self, const RValue* method);
void GC_SetDisposeCaller(GCDisposeCallerFn caller);

// --- The GC thread ------------------------------------------------------------------------------
// Thread mode: swept objects are released on the "GC Thread" when it runs
// (on the main thread otherwise). The setting is taken at the next hand-off.
void GC_SetThreadMode(bool on);
bool GC_GetThreadMode();
// Game speed the thread paces itself by (frames per second).
void GC_SetThreadFrameRate(double fps);
// Starts the thread once; false when it could not be started.
bool GC_StartThread();
bool GC_ThreadRunning();
// Waits until the thread has done its last batch and takes the batch back.
void GC_WaitForThread();
// Batches the thread has finished since the collector was last reset.
int64_t GC_ThreadBatchesDone();
// Waits for the thread, then stops it and waits for it to end.
void GC_StopThread();

// --- Whole-collector operations ----------------------------------------------------------
// A forced pass of generation 4 with the enable flag forced on, then the
// thread's batch taken back (nothing with -headless).
void GC_CollectAll();
// Waits for the thread; generation records, current generation and frame
// count back to their start.
void GC_Reset();
// Stops and joins the thread, takes its batch back, and forgets the global
// object and container (their pointers become null).
void GC_Shutdown();
// Deletes every object waiting on the free lists.
void GC_PurgeFreeLists();
// Deletes waiting objects, kind by kind, until the budget (microseconds) is
// used; the rest stay listed. Returns what is left of the budget (0 or more).
// Main thread, between frames.
int64_t GC_DeleteFreeListsWithin(int64_t budget);
// Frees every object (shut-down and test teardown): the thread is stopped,
// every object's members are released, then every object is deleted; the
// free lists are purged and the whole collector state (stamps, generations,
// switches, roots, providers, hooks) returns to its start.
void GC_FreeAll();

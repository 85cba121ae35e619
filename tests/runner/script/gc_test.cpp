#include "runner/script/gc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "runner/core/timing.h"
#include "runner/script/array.h"
#include "runner/script/builtins.h"
#include "runner/script/gc_container.h"
#include "runner/script/method.h"
#include "runner/script/object.h"
#include "runner/script/test_support.h"

namespace {

std::atomic<int64_t> g_fakeNow{0};
// Every read of the clock moves it on by 10 µs, so any budget runs out.
int64_t SteppingClock() { return g_fakeNow.fetch_add(10) + 10; }

struct GCTest : ScriptRuntimeFixture {
  void TearDown() override {
    Runner_SetMainLoopRunning(false);
    Timing_SetClockSource(nullptr);
    ScriptRuntimeFixture::TearDown();
  }

  static ZQObjectBase* NewStruct() { return GC_AllocObject(0, KIND_UNSET); }
  static RValue StructValue(ZQObjectBase* object) {
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.obj = object;
    v.kind = KIND_STRUCT;
    return v;
  }
  // A chain of n structs hanging off head through members "next".
  static std::vector<ZQObjectBase*> Chain(ZQObjectBase* head, int n) {
    std::vector<ZQObjectBase*> chain;
    ZQObjectBase* at = head;
    for (int i = 0; i < n; ++i) {
      ZQObjectBase* next = NewStruct();
      at->SetMemberObject("next", next);
      chain.push_back(next);
      at = next;
    }
    return chain;
  }
  static GCStats Stats() {
    GCStats stats;
    GC_GetStats(&stats);
    return stats;
  }
};

// --- Roots -------------------------------------------------------------------------------

void MarkUserObject(void* user) { GC_MarkRoot(static_cast<ZQObjectBase*>(user)); }

TEST_F(GCTest, EachKindOfRootKeepsItsObjectsAndEverythingElseIsFreed) {
  static RValue rootedValue;
  const std::vector<std::pair<std::string, std::function<void(ZQObjectBase*)>>> roots = {
      {"global object", [](ZQObjectBase* r) { GC_SetGlobalObject(r); }},
      {"global container", [](ZQObjectBase* r) { GC_AddToGlobalContainer(r); }},
      {"write target", [](ZQObjectBase* r) { GC_PushTarget(r); }},
      {"stack root value",
       [](ZQObjectBase* r) {
         rootedValue = StructValue(r);
         GC_PushRoot(&rootedValue);
       }},
      {"stack root object", [](ZQObjectBase* r) { GC_PushRootObject(r); }},
      {"root provider", [](ZQObjectBase* r) { GC_AddRootProvider(MarkUserObject, r); }},
  };
  for (const auto& [name, makeRoot] : roots) {
    SCOPED_TRACE(name);
    ZQObjectBase* root = NewStruct();
    ZQObjectBase* child = NewStruct();
    root->SetMemberObject("child", child);
    ZQObjectBase* garbage = NewStruct();
    garbage->SetMemberObject("child", NewStruct());
    garbage->SetMemberObject("back", root);  // pointing at live objects keeps nothing alive
    makeRoot(root);

    GC_Step(0);
    EXPECT_TRUE(GC_IsLive(root));
    EXPECT_TRUE(GC_IsLive(child));
    EXPECT_FALSE(GC_IsLive(garbage));
    EXPECT_EQ(GC_ObjectCount(), name == "global container" ? 3 : 2);
    EXPECT_EQ(Stats().objectsCollected, 2);
    GC_FreeAll();
  }
}

TEST_F(GCTest, ARootedValueIsReadAtEveryStepAndScopedRootsPopThemselves) {
  RValue local = StructValue(NewStruct());
  ZQObjectBase* first = local.obj;
  {
    GCRoot root(&local);
    ZQObjectBase* second = NewStruct();
    local = StructValue(second);  // the local changes while rooted
    GC_Step(0);
    EXPECT_FALSE(GC_IsLive(first));
    EXPECT_TRUE(GC_IsLive(second));
    EXPECT_EQ(GC_StackRootCount(), 1);
  }
  EXPECT_EQ(GC_StackRootCount(), 0);
  GC_Step(0);
  EXPECT_EQ(GC_ObjectCount(), 0);
}

// --- Incremental passes ------------------------------------------------------------------

TEST_F(GCTest, ObjectMadeDuringAPassSurvivesItAndTheBarrierKeepsMovedObjects) {
  Timing_SetClockSource(SteppingClock);
  GC_SetTargetFrameTime(0);
  ZQObjectBase* global = NewStruct();
  GC_SetGlobalObject(global);
  std::vector<ZQObjectBase*> chain = Chain(global, 200);

  GC_Step(-1);
  ASSERT_TRUE(GC_PassInProgress()) << "a zero budget yields after the first 32 items";
  ZQObjectBase* madeDuring = NewStruct();  // unreachable from the start
  // Move the chain's unmarked tail under the already marked global object
  // and cut it from the chain: only the barrier can keep it now.
  ZQObjectBase* tail = chain.back();
  ASSERT_NE(tail->markStamp, GC_CurrentStamp());
  global->SetMemberObject("moved", tail);
  chain[chain.size() - 2]->SetMemberReal("next", 0.0);

  int steps = 1;
  while (GC_PassInProgress() && steps < 100) {
    GC_Step(-1);
    ++steps;
  }
  ASSERT_FALSE(GC_PassInProgress());
  EXPECT_GT(steps, 2) << "the pass ran in several slices";
  EXPECT_TRUE(GC_IsLive(madeDuring));
  EXPECT_TRUE(GC_IsLive(tail));
  for (ZQObjectBase* o : chain) EXPECT_TRUE(GC_IsLive(o));

  GC_Step(0);  // the next pass covers it
  EXPECT_FALSE(GC_IsLive(madeDuring));
  EXPECT_TRUE(GC_IsLive(tail));
}

TEST_F(GCTest, YoungStructsStoredInAnOldContainerSurviveAGenerationZeroPass) {
  GC_SetAllocGeneration(4);
  ZQObjectBase* old = NewStruct();  // no root: generation 4 is never swept by minor passes
  GC_SetAllocGeneration(0);
  ZQObjectBase* byObject = NewStruct();
  ZQObjectBase* byValue = NewStruct();
  ZQObjectBase* grandchild = NewStruct();
  byObject->SetMemberObject("child", grandchild);
  old->SetMemberObject("a", byObject);  // barrier of the object setter
  const RValue v = StructValue(byValue);
  old->SetMember("b", &v);  // barrier of a value copy through the write-target stack
  // Control: a store that skips the barrier is not seen by a minor pass.
  ZQObjectBase* unbarriered = NewStruct();
  *old->GetSlotByName("raw") = StructValue(unbarriered);

  EXPECT_EQ(GCGeneration_RememberedCount(0), 2);
  GC_Step(0);
  EXPECT_TRUE(GC_IsLive(byObject));
  EXPECT_TRUE(GC_IsLive(byValue));
  EXPECT_TRUE(GC_IsLive(grandchild));
  EXPECT_FALSE(GC_IsLive(unbarriered));
  EXPECT_TRUE(GC_IsLive(old));
  old->SetMemberReal("raw", 0.0);
}

TEST_F(GCTest, MiddleGenerationContainersJoinTheSetsBetween) {
  GC_SetAllocGeneration(3);
  ZQObjectBase* container = NewStruct();
  GC_SetAllocGeneration(0);
  ZQObjectBase* young = NewStruct();
  container->SetMemberObject("young", young);
  EXPECT_EQ(GCGeneration_RememberedCount(0), 1);
  EXPECT_EQ(GCGeneration_RememberedCount(1), 1);
  EXPECT_EQ(GCGeneration_RememberedCount(2), 1);
  EXPECT_EQ(GCGeneration_RememberedCount(3), 0);
  // A generation-2 pass reaches the young object through the container, which
  // it marks by force although the container is older.
  GC_Step(2);
  EXPECT_TRUE(GC_IsLive(young));
  EXPECT_TRUE(GC_IsLive(container));
}

// --- Dispose -----------------------------------------------------------------------------------

std::vector<ZQObjectBase*> g_disposed;
bool g_resurrect = false;
void RecordDispose(ZQObjectBase* self, const RValue* method) {
  ASSERT_EQ(method->Kind(), KIND_STRUCT);
  g_disposed.push_back(self);
  if (g_resurrect) GC_GlobalObject()->SetMemberObject("saved", self);
}

TEST_F(GCTest, DisposeIsCalledOnceAndTheObjectFreedOnlyInALaterPass) {
  g_disposed.clear();
  g_resurrect = false;
  Runner_SetMainLoopRunning(true);
  GC_SetDisposeCaller(RecordDispose);
  ZQObjectBase* object = NewStruct();
  object->SetMemberObject("@@Dispose@@", new CScriptRef());
  ZQObjectBase* plainGarbage = NewStruct();

  GC_Step(0);
  ASSERT_EQ(g_disposed.size(), 1u);
  EXPECT_EQ(g_disposed[0], object);
  EXPECT_TRUE(GC_IsLive(object));
  EXPECT_TRUE(GC_IsLive(plainGarbage)) << "a pass that called dispose methods sweeps nothing";

  GC_Step(0);
  EXPECT_EQ(g_disposed.size(), 1u);
  EXPECT_FALSE(GC_IsLive(object));
  EXPECT_FALSE(GC_IsLive(plainGarbage));
  EXPECT_EQ(GC_ObjectCount(), 2) << "only the shared method prototype and the global container are left";
}

TEST_F(GCTest, AnObjectReachedAgainByItsDisposeIsDisposedAgainWhenItDies) {
  g_disposed.clear();
  g_resurrect = true;
  Runner_SetMainLoopRunning(true);
  GC_SetDisposeCaller(RecordDispose);
  ZQObjectBase* global = NewStruct();
  GC_SetGlobalObject(global);
  ZQObjectBase* object = NewStruct();
  object->SetMemberObject("@@Dispose@@", new CScriptRef());

  GC_Step(0);
  GC_Step(0);
  ASSERT_EQ(g_disposed.size(), 1u);
  EXPECT_TRUE(GC_IsLive(object));
  EXPECT_EQ(object->flags & OBJECT_FLAG_DISPOSED, 0u) << "marking clears the disposed flag";

  g_resurrect = false;
  global->SetMemberReal("saved", 0.0);
  GC_Step(0);
  EXPECT_EQ(g_disposed.size(), 2u);
  GC_Step(0);
  EXPECT_FALSE(GC_IsLive(object));
}

TEST_F(GCTest, DisposeMethodsWaitForTheMainLoop) {
  g_disposed.clear();
  g_resurrect = false;
  GC_SetDisposeCaller(RecordDispose);
  ZQObjectBase* object = NewStruct();
  object->SetMemberObject("@@Dispose@@", new CScriptRef());
  GC_Step(0);
  EXPECT_TRUE(g_disposed.empty());
  EXPECT_FALSE(GC_IsLive(object));
}

TEST_F(GCTest, DisposeMemberIsCalledOnlyWhenFreedOnTheMainThread) {
  for (const bool threadMode : {false, true}) {
    SCOPED_TRACE(threadMode ? "thread mode" : "main thread");
    g_disposed.clear();
    g_resurrect = false;
    GC_SetDisposeCaller(RecordDispose);
    GC_SetThreadMode(threadMode);
    if (threadMode) {
      ASSERT_TRUE(GC_StartThread());
    }
    GC_Step(0);  // the thread mode is taken at a pass's end
    ZQObjectBase* object = NewStruct();
    object->SetMemberObject("dispose", new CScriptRef());
    GC_Step(0);
    GC_WaitForThread();
    EXPECT_EQ(g_disposed.size(), threadMode ? 0u : 1u);
    if (!threadMode) {
      EXPECT_EQ(g_disposed[0], object);
    }
    EXPECT_FALSE(GC_IsLive(object));
    GC_FreeAll();
  }
}

// --- Generations ------------------------------------------------------------------------------

TEST_F(GCTest, OnlyPassesOfGenerationTwoAndAbovePromote) {
  ZQObjectBase* rooted = NewStruct();
  GC_PushRootObject(rooted);
  const struct {
    int32_t pass;
    int32_t generationAfter;
  } steps[] = {{0, 0}, {1, 0}, {0, 0}, {2, 1}, {1, 1}, {2, 1}, {3, 2}, {3, 2}, {4, 3}, {4, 3}};
  for (const auto& step : steps) {
    GC_Step(step.pass);
    EXPECT_EQ(rooted->generation, step.generationAfter) << "after a pass of generation " << step.pass;
  }
}

TEST_F(GCTest, PromotingPassesCompactTheTable) {
  std::vector<ZQObjectBase*> kept;
  for (int i = 0; i < 20; ++i) {
    ZQObjectBase* object = NewStruct();
    if (i % 2 == 0) {
      kept.push_back(object);
      GC_AddToGlobalContainer(object);
    }
  }
  GC_Step(2);
  std::set<int32_t> indices;
  for (ZQObjectBase* object : kept) {
    EXPECT_EQ(GC_ObjectAt(object->gcIndex), object);
    EXPECT_EQ(object->generation, 1);
    indices.insert(object->gcIndex);
  }
  EXPECT_EQ(indices.size(), kept.size());
  EXPECT_LE(*indices.rbegin(), static_cast<int32_t>(kept.size())) << "survivors packed at the bottom";
  // The table still works: new objects and another pass.
  for (int i = 0; i < 10; ++i) NewStruct();
  GC_Step(0);
  for (ZQObjectBase* object : kept) EXPECT_TRUE(GC_IsLive(object));
  EXPECT_EQ(GC_ObjectCount(), static_cast<int64_t>(kept.size()) + 1);
}

TEST_F(GCTest, DisabledStepsDoNothingButARequestedCollectStillRuns) {
  ZQObjectBase* global = NewStruct();
  GC_SetGlobalObject(global);
  NewStruct();
  GC_Enable(false);
  EXPECT_FALSE(GC_IsEnabled());
  for (int i = 0; i < 3; ++i) GC_Step(-1);
  EXPECT_EQ(GC_ObjectCount(), 2);
  EXPECT_EQ(Stats().gcFrame, 0);

  GC_RequestCollect();
  EXPECT_EQ(GC_CurrentGeneration(), 3);
  GC_Step(-1);
  EXPECT_EQ(GC_ObjectCount(), 1);
  const GCStats stats = Stats();
  EXPECT_EQ(stats.generationCollected, 3);
  EXPECT_EQ(stats.gcFrame, 1);
  EXPECT_EQ(stats.objectsCollected, 1);
  EXPECT_FALSE(GC_IsEnabled());
  GC_Step(-1);
  EXPECT_EQ(Stats().gcFrame, 1) << "the request is used up";
}

TEST_F(GCTest, StatsDescribeOnlyACompletedPass) {
  GC_SetGlobalObject(NewStruct());
  Chain(GC_GlobalObject(), 100);
  for (int i = 0; i < 5; ++i) NewStruct();
  // The next generation depends on how long the pass took: a fake clock keeps
  // that independent of the machine's load.
  Timing_SetClockSource(SteppingClock);
  GC_Step(0);
  GCStats stats = Stats();
  EXPECT_EQ(stats.objectsTouched, 101);
  EXPECT_EQ(stats.objectsCollected, 5);
  EXPECT_EQ(stats.numGenerations, 5);
  EXPECT_EQ(stats.numObjectsInGeneration[0], 101);
  EXPECT_EQ(GC_CurrentGeneration(), 0) << "a small pass keeps the young generation next";

  GC_SetTargetFrameTime(0);
  GC_Step(-1);
  ASSERT_TRUE(GC_PassInProgress());
  stats = Stats();
  EXPECT_EQ(stats.objectsTouched, 0);
  EXPECT_EQ(stats.objectsCollected, 0);
  EXPECT_EQ(stats.traversalTime, 0);
  EXPECT_EQ(stats.gcFrame, 1);

  GC_SetTargetFrameTime(-5);
  EXPECT_EQ(GC_GetTargetFrameTime(), 0);
}

TEST_F(GCTest, HeadlessTurnsStepsAndCollectAllOff) {
  NewStruct();
  GC_SetHeadless(true);
  EXPECT_FALSE(GC_IsEnabled());
  GC_Step(-1);
  GC_CollectAll();
  EXPECT_EQ(GC_ObjectCount(), 1);
  GC_SetHeadless(false);
  GC_CollectAll();
  EXPECT_EQ(GC_ObjectCount(), 0);
  EXPECT_FALSE(GC_IsEnabled()) << "collect-all restores the enable flag";
}

TEST_F(GCTest, ShutdownForgetsTheGlobalsSoCollectAllFreesEverything) {
  ZQObjectBase* global = NewStruct();
  GC_InitGlobals(global);
  ASSERT_NE(GC_GlobalContainer(), nullptr);
  EXPECT_EQ(global->FindMemberByName("ObjectContainer")->obj, GC_GlobalContainer());
  GC_AddToGlobalContainer(NewStruct());
  GC_Step(3);
  EXPECT_EQ(GC_ObjectCount(), 3);
  GC_Shutdown();
  EXPECT_EQ(GC_GlobalObject(), nullptr);
  GC_CollectAll();
  EXPECT_EQ(GC_ObjectCount(), 0);
  EXPECT_GE(GC_FreeListLength(OBJECT_KIND_STRUCT), 2);
  GC_PurgeFreeLists();
  EXPECT_EQ(GC_FreeListLength(OBJECT_KIND_STRUCT), 0);
}

// --- Recycling, direct deletion -------------------------------------------------------------

RValue* FakeGetOwn(ZQObjectBase*, int32_t) { return nullptr; }

TEST_F(GCTest, RecycledStructsComeBackClean) {
  ZQObjectBase* proto = NewStruct();
  ZQObjectBase* object = NewStruct();  // swept after proto: the head of the list
  object->className = "NineSlice";
  object->getOwnPropertyHook = FakeGetOwn;
  object->prototype = proto;
  object->SetMemberString("text", "gone");
  object->flags &= ~OBJECT_FLAG_EXTENSIBLE;
  GC_Step(0);
  EXPECT_EQ(GC_FreeListLength(OBJECT_KIND_STRUCT), 2);

  ZQObjectBase* reused = GC_AllocObject(0, KIND_UNDEFINED);
  EXPECT_EQ(GC_FreeListLength(OBJECT_KIND_STRUCT), 1);
  EXPECT_EQ(reused, object);
  EXPECT_EQ(reused->className, nullptr);
  EXPECT_EQ(reused->getOwnPropertyHook, nullptr);
  EXPECT_EQ(reused->prototype, nullptr);
  EXPECT_EQ(reused->flags, static_cast<uint32_t>(OBJECT_FLAG_EXTENSIBLE));
  EXPECT_EQ(reused->objectKind, OBJECT_KIND_STRUCT);
  EXPECT_EQ(reused->defaultSlotKind, static_cast<uint32_t>(KIND_UNDEFINED));
  EXPECT_FALSE(reused->HasMember("text"));
  EXPECT_GE(reused->gcIndex, 0);

  // Properties come from their own list, not from the struct list.
  ZQObjectBase* property = Property_Create(nullptr, nullptr, nullptr);
  EXPECT_EQ(property->objectKind, OBJECT_KIND_PROPERTY);
  EXPECT_EQ(GC_FreeListLength(OBJECT_KIND_STRUCT), 1);
}

// The frame wait's spare time: deletions look at the clock every 8 objects
// and stop once the budget is spent, leaving the rest listed.
TEST_F(GCTest, FreeListDeletionStopsWhenItsBudgetIsSpent) {
  for (int i = 0; i < 20; ++i) NewStruct();
  GC_Step(0);
  ASSERT_EQ(GC_FreeListLength(OBJECT_KIND_STRUCT), 20);
  Timing_SetClockSource(SteppingClock);  // 10 microseconds a reading

  EXPECT_EQ(GC_DeleteFreeListsWithin(15), 0);
  EXPECT_EQ(GC_FreeListLength(OBJECT_KIND_STRUCT), 4) << "stopped at the second look, after 16";
  EXPECT_EQ(GC_DeleteFreeListsWithin(1000), 1000 - 10);
  EXPECT_EQ(GC_FreeListLength(OBJECT_KIND_STRUCT), 0);
  EXPECT_EQ(GC_DeleteFreeListsWithin(0), 0);
}

TEST_F(GCTest, DeletingARegisteredObjectLeavesNoTraceInTheCollector) {
  Timing_SetClockSource(SteppingClock);
  GC_SetTargetFrameTime(0);
  GC_SetAllocGeneration(2);
  ZQObjectBase* old = NewStruct();
  GC_SetGlobalObject(old);
  GC_SetAllocGeneration(0);
  ZQObjectBase* young = NewStruct();
  old->SetMemberObject("young", young);  // remembered
  Chain(old, 100);
  GC_Step(-1);  // queued but not yet marked, in the middle of a pass
  ASSERT_TRUE(GC_PassInProgress());
  old->SetMemberReal("young", 0.0);
  EXPECT_EQ(GCGeneration_RememberedCount(0), 2);  // young and the chain's head
  delete young;  // out of the table, the remembered set and the mark queue
  EXPECT_EQ(GCGeneration_RememberedCount(0), 1);
  while (GC_PassInProgress()) GC_Step(-1);
  GC_Step(0);
  EXPECT_EQ(GC_ObjectCount(), 101);
}

// --- Methods and containers ---------------------------------------------------------------------

TEST_F(GCTest, AMethodKeepsItsBoundSelfScopeAndFunctionObjectAlive) {
  auto* method = new CScriptRef();
  ZQObjectBase* self = NewStruct();
  ZQObjectBase* scope = NewStruct();
  ZQObjectBase* function = NewStruct();
  method->SetBoundSelf(self);
  method->SetScope(scope);
  method->SetFunctionObject(function);
  EXPECT_EQ(method->objectKind, OBJECT_KIND_METHOD);
  EXPECT_STREQ(method->prototype->className, "[[Method]]");
  EXPECT_TRUE(GC_InGlobalContainer(method->prototype));
  GC_PushRootObject(method);
  GC_Step(0);
  EXPECT_TRUE(GC_IsLive(self));
  EXPECT_TRUE(GC_IsLive(scope));
  EXPECT_TRUE(GC_IsLive(function));

  GC_PopRoots(1);
  GC_Step(0);
  EXPECT_FALSE(GC_IsLive(method));
  EXPECT_FALSE(GC_IsLive(self));
  EXPECT_FALSE(GC_IsLive(function));
  auto* second = new CScriptRef();
  EXPECT_EQ(second->prototype, Method_Prototype()) << "one shared prototype";
}

bool g_scriptExists(int32_t index) { return index == 7; }

TEST_F(GCTest, IsFunctionRecognisesMethodsBuiltinsAndExistingScripts) {
  Builtin_ClearAll();
  Builtin_Register("first", nullptr, 0);
  Builtin_Register("second", nullptr, 0);
  Method_SetScriptLookup(g_scriptExists);
  RValue method = StructValue(new CScriptRef());
  RValue flagged = method;
  flagged.kind |= 0x01000000;  // the whole kind word counts
  const RValue plain = StructValue(NewStruct());
  const struct {
    const char* what;
    RValue value;
    bool callable;
  } cases[] = {
      {"method", method, true},
      {"method with a flag bit", flagged, false},
      {"plain struct", plain, false},
      {"built-in 1", zqtest::Number(1.0), true},
      {"past the built-ins", zqtest::Int32(2), false},
      {"negative", zqtest::Number(-1), false},
      {"existing script", zqtest::Int64(100007), true},
      {"missing script", zqtest::Int32(100008), false},
      {"bool", zqtest::Bool(1.0), true},
      {"undefined", zqtest::Undefined(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(RValue_IsFunction(&c.value), c.callable) << c.what;
  Method_SetScriptLookup(nullptr);
  const RValue script = zqtest::Int32(100007);
  EXPECT_FALSE(RValue_IsFunction(&script));
  Builtin_ClearAll();
}

TEST_F(GCTest, AContainerKeepsWhatItHoldsAndShrinksAsItEmpties) {
  auto* container = new GCObjectContainer();
  GC_PushRootObject(container);
  std::vector<ZQObjectBase*> held;
  for (int i = 0; i < 40; ++i) {
    held.push_back(NewStruct());
    container->Add(held.back());
  }
  container->Add(held[0]);
  EXPECT_EQ(container->Count(), 40);
  GC_Step(0);
  for (ZQObjectBase* object : held) EXPECT_TRUE(GC_IsLive(object));

  const int32_t grownSize = container->members.size;
  for (int i = 0; i < 38; ++i) EXPECT_TRUE(container->Remove(held[i]));
  EXPECT_FALSE(container->Remove(held[0]));
  EXPECT_LT(container->members.size, grownSize);
  EXPECT_GE(container->members.size, 8);
  EXPECT_TRUE(container->Contains(held[38]));
  EXPECT_TRUE(container->Contains(held[39]));
  GC_Step(0);
  EXPECT_FALSE(GC_IsLive(held[0]));
  EXPECT_TRUE(GC_IsLive(held[39]));

  GC_AddToGlobalContainer(held[39]);
  container->Remove(held[39]);
  GC_Step(0);
  EXPECT_TRUE(GC_IsLive(held[39]));
  GC_RemoveFromGlobalContainer(held[39]);
  GC_Step(0);
  EXPECT_FALSE(GC_IsLive(held[39]));
}

// --- Arrays --------------------------------------------------------------------------------------

// An array value stored in a member, filled with copies of text.
RefDynamicArrayOfRValue* StoreArrayOfStrings(ZQObjectBase* holder, const char* member, const RValue& text, int count) {
  RValue* slot = holder->GetSlotByName(member);
  for (int i = 0; i < count; ++i) {
    RValue* element = Array_WriteElementBegin(slot, i);
    RValue_Assign(element, &text);
    GC_PopTargets(1);
  }
  return slot->arr;
}

TEST_F(GCTest, ArraysKeepTheirElementsAndReleaseTheirStringsWhenCollected) {
  for (const bool threadMode : {false, true}) {
    SCOPED_TRACE(threadMode ? "thread mode" : "main thread");
    GC_SetThreadMode(threadMode);
    if (threadMode) {
      ASSERT_TRUE(GC_StartThread());
    }
    GC_Step(0);  // the thread mode is taken at a pass's end
    RValue text = zqtest::String("shared text");
    ZQObjectBase* holder = NewStruct();
    GC_PushRootObject(holder);
    RefDynamicArrayOfRValue* kept = StoreArrayOfStrings(holder, "kept", text, 3);
    ZQObjectBase* inArray = NewStruct();
    RValue element = StructValue(inArray);
    GC_PushTarget(kept);
    RValue_Assign(Array_GetElementForWrite(holder->GetSlotByName("kept"), 3), &element);
    GC_PopTargets(1);

    ZQObjectBase* dropped = NewStruct();
    StoreArrayOfStrings(dropped, "strings", text, 5);
    ZQObjectBase* direct = GC_AllocObject(2, KIND_UNDEFINED, OBJECT_KIND_STRUCT, true);
    ASSERT_NE(direct->slots, nullptr);
    RValue_Assign(&direct->slots[1], &text);
    EXPECT_EQ(text.str->refs, 10);

    const int64_t batchesBefore = GC_ThreadBatchesDone();
    GC_Step(0);
    EXPECT_TRUE(GC_IsLive(kept));
    EXPECT_TRUE(GC_IsLive(inArray));
    // In thread mode the strings stay referenced, even once the thread has
    // done its batch, until the main thread takes the batch back.
    while (threadMode && GC_ThreadBatchesDone() == batchesBefore) std::this_thread::yield();
    EXPECT_EQ(text.str->refs, threadMode ? 10 : 4);
    GC_WaitForThread();
    EXPECT_EQ(text.str->refs, 4);
    RValue_Free(&text);
    GC_FreeAll();
  }
}

}  // namespace

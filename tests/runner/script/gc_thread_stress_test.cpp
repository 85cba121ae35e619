// Many frames of allocation, stores and drops with the GC thread releasing
// what the passes sweep. Meant to run under AddressSanitizer (no use after
// free, no leak) and ThreadSanitizer (the hand-over has no data race).
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "runner/script/array.h"
#include "runner/script/gc.h"
#include "runner/script/method.h"
#include "runner/script/object.h"
#include "runner/script/test_support.h"
#include "runner/script/weak_ref.h"

namespace {

constexpr int kSlots = 48;

struct GCThreadStressTest : ScriptRuntimeFixture {
  std::mt19937 rng{20261217};
  std::vector<std::string> names;
  ZQObjectBase* world = nullptr;
  RValue text{};

  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    for (int i = 0; i < kSlots; ++i) names.push_back("slot" + std::to_string(i));
    text = zqtest::String("tracked text");
  }
  void TearDown() override {
    RValue_Free(&text);
    ScriptRuntimeFixture::TearDown();
  }

  int Pick(int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); }
  const char* AnySlot() { return names[static_cast<size_t>(Pick(kSlots))].c_str(); }

  static RValue StructValue(ZQObjectBase* object) {
    RValue v;
    v.v64 = 0;
    v.flags = 0;
    v.obj = object;
    v.kind = KIND_STRUCT;
    return v;
  }

  // An array value (the caller owns the reference) of strings and structs.
  RValue MakeArray(int length) {
    RValue array = zqtest::Undefined();
    for (int i = 0; i < length; ++i) {
      RValue* element = Array_WriteElementBegin(&array, i);
      if (i % 3 == 2) {
        const RValue s = StructValue(GC_AllocObject(0, KIND_UNSET));
        RValue_Assign(element, &s);
      } else {
        RValue_Assign(element, &text);
      }
      GC_PopTargets(1);
    }
    return array;
  }

  // The object a world slot holds now, if any.
  ZQObjectBase* ObjectIn(const char* name) {
    RValue* slot = world->FindMemberByName(name);
    if (slot == nullptr) return nullptr;
    if (slot->Kind() == KIND_STRUCT) return slot->obj;
    if (slot->Kind() == KIND_ARRAY) return slot->arr;
    return nullptr;
  }

  void OneOperation() {
    const char* name = AnySlot();
    switch (Pick(7)) {
      case 0: {  // a struct with a string and a nested struct
        ZQObjectBase* s = GC_AllocObject(0, KIND_UNSET);
        s->SetMember("text", &text);
        s->SetMemberObject("inner", GC_AllocObject(0, KIND_UNSET));
        world->SetMemberObject(name, s);
        break;
      }
      case 1: {  // an array stored by value copy, the local reference dropped
        RValue array = MakeArray(1 + Pick(8));
        world->SetMember(name, &array);
        RValue_Free(&array);
        break;
      }
      case 2: {  // a method bound to whatever another slot holds
        auto* method = new CScriptRef();
        ZQObjectBase* self = ObjectIn(AnySlot());
        if (self != nullptr && self->objectKind == OBJECT_KIND_STRUCT) method->SetBoundSelf(self);
        world->SetMemberObject(name, method);
        break;
      }
      case 3: {  // a weak reference to whatever another slot holds
        world->SetMemberObject(name, WeakRef_Create(ObjectIn(AnySlot())));
        break;
      }
      case 4: {  // an old value nested into a new struct, or an array grown
        ZQObjectBase* s = GC_AllocObject(0, KIND_UNSET);
        if (const RValue* old = world->FindMemberByName(AnySlot())) s->SetMember("old", old);
        RValue array = MakeArray(2);
        s->SetMember("list", &array);
        RValue_Free(&array);
        world->SetMemberObject(name, s);
        break;
      }
      case 5:  // a drop
        world->SetMemberReal(name, 1.0);
        break;
      default: {  // garbage that never gets stored
        RValue array = MakeArray(4);
        RValue_Free(&array);
        GC_AllocObject(0, KIND_UNSET)->SetMember("text", &text);
        break;
      }
    }
  }

  // Every object reachable from the world is registered, and every weak
  // reference's target is either cleared or registered.
  void CheckReachable() {
    std::unordered_set<const ZQObjectBase*> live;
    for (int32_t i = 0; live.size() < static_cast<size_t>(GC_ObjectCount()); ++i)
      if (ZQObjectBase* o = GC_ObjectAt(i)) live.insert(o);
    std::vector<ZQObjectBase*> todo{world};
    std::unordered_set<const ZQObjectBase*> seen{world};
    auto visit = [&](const RValue& v) {
      ZQObjectBase* o = v.Kind() == KIND_STRUCT ? v.obj : v.Kind() == KIND_ARRAY ? v.arr : nullptr;
      if (o != nullptr && seen.insert(o).second) todo.push_back(o);
    };
    while (!todo.empty()) {
      ZQObjectBase* o = todo.back();
      todo.pop_back();
      ASSERT_TRUE(live.count(o) == 1) << "a reachable object was freed";
      if (o->prototype != nullptr && seen.insert(o->prototype).second) todo.push_back(o->prototype);
      if (o->varMap != nullptr)
        for (int32_t i = 0; i < o->varMap->size; ++i)
          if (o->varMap->entries[i].hash != 0) visit(*o->varMap->entries[i].value);
      if (o->objectKind == OBJECT_KIND_ARRAY) {
        auto* array = static_cast<RefDynamicArrayOfRValue*>(o);
        for (int32_t i = 0; i < array->length; ++i) visit(array->elements[i]);
      }
      if (o->objectKind == OBJECT_KIND_METHOD) visit(static_cast<CScriptRef*>(o)->boundSelf);
      if (o->objectKind == OBJECT_KIND_WEAKREF) {
        ZQObjectBase* target = static_cast<CWeakRef*>(o)->target;
        EXPECT_TRUE(target == nullptr || live.count(target) == 1) << "a weak reference outlived its target's clearing";
      }
    }
  }
};

TEST_F(GCThreadStressTest, FramesOfAllocationsStoresAndDropsRunClean) {
  GC_SetThreadFrameRate(2000.0);  // short thread cycles
  ASSERT_TRUE(GC_StartThread());
  world = GC_AllocObject(0, KIND_UNSET);
  GC_SetGlobalObject(world);

  int64_t mostObjects = 0;
  for (int frame = 0; frame < 1000; ++frame) {
    for (int k = 0; k < 50; ++k) OneOperation();
    mostObjects = std::max(mostObjects, GC_ObjectCount());
    // A local held across the frame's step by a stack root.
    RValue local = MakeArray(3);
    {
      GCRoot root(&local);
      GC_Step(-1);
      ASSERT_TRUE(GC_IsLive(local.arr));
    }
    RValue_Free(&local);
    if (frame % 97 == 0) GC_RequestCollect();
    if (frame % 151 == 0) GC_Step(2);
    if (frame == 500) GC_SetThreadMode(false);  // a stretch released on the main thread
    if (frame == 650) GC_SetThreadMode(true);
    if (frame % 50 == 49) {
      CheckReachable();
      if (HasFatalFailure()) return;
    }
  }
  GC_RequestCollect();
  GC_Step(-1);
  CheckReachable();
  // How many batches the thread takes before the main thread needs them back
  // depends on the machine's load; that it took a good share of them does not.
  EXPECT_GT(GC_ThreadBatchesDone(), 0) << "the thread released batches";
  EXPECT_LT(mostObjects, 20000) << "garbage was collected all along";

  // Everything dropped: one full pass frees it all, and once the main thread
  // has the batch back the tracked text is down to the test's own reference.
  GC_SetGlobalObject(nullptr);
  GC_Step(4);
  GC_WaitForThread();
  EXPECT_EQ(text.str->refs, 1);
  EXPECT_EQ(GC_ObjectCount(), 2) << "only the global container and the shared method prototype it holds";
}

}  // namespace

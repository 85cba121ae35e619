#include "runner/script/weak_ref.h"

#include <gtest/gtest.h>

#include "runner/script/gc.h"
#include "runner/script/object.h"
#include "runner/script/test_support.h"

namespace {

struct WeakRefTest : ScriptRuntimeFixture {
  static ZQObjectBase* NewStruct() { return GC_AllocObject(0, KIND_UNSET); }
  // The "ref" property read the way member access reads it.
  static RValue ReadRef(CWeakRef* ref) { return *ref->GetSlotByName("ref"); }
};

TEST_F(WeakRefTest, RefReadsTheTargetUntilItIsCollectedAndThenUndefined) {
  ZQObjectBase* target = NewStruct();
  CWeakRef* ref = WeakRef_Create(target);
  GC_PushRootObject(ref);
  EXPECT_STREQ(ref->className, "WeakRef");
  EXPECT_EQ(ref->objectKind, OBJECT_KIND_WEAKREF);
  EXPECT_EQ(target->weakRefCount, 1u);

  RValue read = ReadRef(ref);
  ASSERT_EQ(read.Kind(), KIND_STRUCT);
  EXPECT_EQ(read.obj, target);

  GC_Step(0);  // only the weak reference points at the target
  EXPECT_FALSE(GC_IsLive(target));
  EXPECT_TRUE(GC_IsLive(ref));
  EXPECT_EQ(ref->target, nullptr);
  EXPECT_EQ(ReadRef(ref).Kind(), KIND_UNDEFINED);

  GC_Step(0);  // the weak reference itself stays valid
  EXPECT_TRUE(GC_IsLive(ref));
  EXPECT_EQ(ReadRef(ref).Kind(), KIND_UNDEFINED);
}

TEST_F(WeakRefTest, ALiveTargetKeepsItsWeakReferencesAlive) {
  ZQObjectBase* target = NewStruct();
  GC_PushRootObject(target);
  CWeakRef* ref = WeakRef_Create(target);  // held by nothing but the target's list
  GC_Step(0);
  EXPECT_TRUE(GC_IsLive(ref));
  EXPECT_EQ(ref->target, target);
  EXPECT_EQ(ReadRef(ref).obj, target);
}

TEST_F(WeakRefTest, ChangingTheTargetMovesTheReferenceBetweenLists) {
  ZQObjectBase* a = NewStruct();
  ZQObjectBase* b = NewStruct();
  CWeakRef* ref = WeakRef_Create(a);
  ref->SetTarget(a);  // its current target: nothing changes
  a->AddWeakRef(ref);  // already listed: stays once
  EXPECT_EQ(a->weakRefCount, 1u);
  EXPECT_EQ(ref->target, a);

  CWeakRef* other = WeakRef_Create(a);
  ref->SetTarget(b);
  b->AddWeakRef(ref);
  ASSERT_EQ(a->weakRefCount, 1u);
  EXPECT_EQ(a->weakRefs[0], other) << "the last entry takes the leaving one's place";
  EXPECT_EQ(b->weakRefCount, 1u);

  // a dies; ref, now on b, is untouched.
  GC_PushRootObject(b);
  GC_PushRootObject(ref);
  GC_PushRootObject(other);
  GC_Step(0);
  EXPECT_FALSE(GC_IsLive(a));
  EXPECT_EQ(other->target, nullptr);
  EXPECT_EQ(ref->target, b);
}

TEST_F(WeakRefTest, AWeakReferenceThatIsATargetClearsTheReferencesToItWhenCollected) {
  CWeakRef* middle = WeakRef_Create(NewStruct());
  CWeakRef* outer = WeakRef_Create(middle);
  GC_PushRootObject(outer);
  GC_Step(0);
  EXPECT_FALSE(GC_IsLive(middle));
  EXPECT_EQ(outer->target, nullptr);
  EXPECT_EQ(ReadRef(outer).Kind(), KIND_UNDEFINED);
  EXPECT_EQ(GC_ObjectCount(), 2) << "outer and its \"ref\" property";
}

TEST_F(WeakRefTest, AReferenceAndItsTargetDyingTogetherInEitherOrder) {
  for (const bool refFirst : {true, false}) {
    SCOPED_TRACE(refFirst ? "reference swept first" : "target swept first");
    ZQObjectBase* target = refFirst ? nullptr : NewStruct();
    auto* ref = new CWeakRef();
    if (target == nullptr) target = NewStruct();
    ref->SetTarget(target);
    target->AddWeakRef(ref);
    ASSERT_EQ(refFirst, ref->gcIndex < target->gcIndex);
    GC_Step(0);
    EXPECT_EQ(GC_ObjectCount(), 0);
    GC_FreeAll();  // fresh indices for the other order
  }
}

TEST_F(WeakRefTest, IndexingRefIsAnError) {
  CWeakRef* ref = WeakRef_Create(NewStruct());
  RValue out = zqtest::Undefined();
  EXPECT_EQ(zqtest::ExpectScriptError([&] { WeakRef_GetRef(ref, 0, &out); }),
            "trying to index a property which is not an array");
  WeakRef_GetRef(ref, WEAKREF_NO_INDEX, &out);
  EXPECT_EQ(out.obj, ref->target);
}

}  // namespace

// with-statements: which instances the body runs for, in which order, and
// what self and other are during and after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "runner/script/array.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/variables.h"
#include "runner/script/with.h"
#include "runner/script/world_seam.h"
#include "test_support.h"

namespace {

struct WithTest : ScriptRuntimeFixture {
  CRoom room;
  CInstance* caller = nullptr;  // self of the code running the with
  CInstance* callerOther = nullptr;

  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    World_Reset();
    InstanceIdMap_Clear();
    Instance_ResetPrototype();
    Room_SetCurrent(&room);
    ObjectTable_Add(0, "oCaller", -1, 0);
    ObjectTable_Add(1, "oParent", -1, 0);
    ObjectTable_Add(2, "oChild", 1, 0);
    ObjectTable_Add(3, "oUnrelated", -1, 0);
    ObjectTable_Add(4, "oEmpty", -1, 0);
    caller = Make(0, 100000);
    callerOther = Make(0, 100099);
    caller->Deactivate();  // not among the instances "all" visits
    callerOther->Deactivate();
    PendingInstances_Clear();
  }
  void TearDown() override {
    ScriptRuntimeFixture::TearDown();
    Instance_ResetPrototype();
    InstanceIdMap_Clear();
    World_Reset();
  }

  CInstance* Make(int32_t object, int32_t id) {
    auto* instance = new CInstance(0, 0, id, object, true);
    room.AddInstance(instance);
    return instance;
  }

  struct Run {
    int32_t begin;
    std::vector<CInstance*> selves;
    std::vector<CInstance*> others;
  };
  // The compiled form of a with-statement, recording self and other in the
  // body; checks that self and other are restored afterwards.
  Run RunWith(const RValue& target) {
    CInstance* self = caller;
    CInstance* other = callerOther;
    WithIterator it;
    Run run;
    run.begin = With_Begin(&it, &self, &other, &target);
    if (run.begin > 0) {
      do {
        run.selves.push_back(self);
        run.others.push_back(other);
      } while (With_Next(&it, &self));
    }
    With_End(&it, &self, &other);
    EXPECT_EQ(self, caller);
    EXPECT_EQ(other, callerOther);
    return run;
  }
};

TEST_F(WithTest, AllVisitsActiveInstancesInReverseRoomOrder) {
  CInstance* a = Make(1, 100001);
  CInstance* b = Make(2, 100002);
  CInstance* gone = Make(3, 100003);
  CInstance* c = Make(3, 100004);
  gone->m_Instflags |= INSTANCE_DESTROYED;
  Run run = RunWith(zqtest::Number(TARGET_ALL));
  EXPECT_EQ(run.begin, 3);
  EXPECT_EQ(run.selves, (std::vector<CInstance*>{c, b, a}));
  EXPECT_EQ(run.others, (std::vector<CInstance*>{caller, caller, caller}));
}

TEST_F(WithTest, TargetsThatRunTheBodyOnceOrNever) {
  CInstance* live = Make(1, 100001);
  CInstance* destroyed = Make(1, 100002);
  destroyed->m_Instflags |= INSTANCE_DESTROYED;
  CInstance* deferred = Make(1, 100003);
  deferred->m_Instflags |= INSTANCE_DESTROY_DEFERRED;
  ZQObjectBase* structObject = GC_AllocObject(0, KIND_UNSET);
  RValue structValue;
  structValue.v64 = 0;
  structValue.flags = 0;
  structValue.obj = structObject;
  structValue.kind = KIND_STRUCT;

  struct Case {
    const char* what;
    RValue target;
    std::vector<CInstance*> selves;
    CInstance* other;
  };
  const Case cases[] = {
      {"undefined", zqtest::Undefined(), {}, nullptr},
      {"noone", zqtest::Number(TARGET_NOONE), {}, nullptr},
      {"global", zqtest::Number(TARGET_GLOBAL), {}, nullptr},
      {"other negative", zqtest::Int32(-12), {}, nullptr},
      {"self", zqtest::Number(TARGET_SELF), {caller}, caller},
      {"other", zqtest::Int32(TARGET_OTHER), {callerOther}, caller},
      {"live instance id", zqtest::Ref(100001), {live}, caller},
      {"destroyed instance id", zqtest::Number(100002), {}, nullptr},
      {"deferred-destroy instance id", zqtest::Number(100003), {}, nullptr},
      {"unknown instance id", zqtest::Number(100777), {}, nullptr},
      {"object without instances", zqtest::Number(4), {}, nullptr},
      {"unknown object", zqtest::Number(99), {}, nullptr},
      {"struct", structValue, {Object_AsSelf(structObject)}, caller},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Run run = RunWith(c.target);
    EXPECT_EQ(run.selves, c.selves);
    if (c.selves.empty()) {
      EXPECT_LE(run.begin, 0);
    } else {
      EXPECT_EQ(run.begin, 1);
      EXPECT_EQ(run.others.front(), c.other);
    }
  }
}

TEST_F(WithTest, ObjectIndexVisitsItsAndDescendantsInstancesAndPendingOnesOnce) {
  CInstance* p1 = Make(1, 100001);
  CInstance* c1 = Make(2, 100002);
  CInstance* asleep = Make(2, 100003);
  CInstance* unrelated = Make(3, 100004);
  // Changed from an unrelated object to the child this frame: still in the
  // old object's lists, found through the pending list.
  CInstance* changed = Make(3, 100005);
  changed->ChangeObject(2);
  // Changed within the family: in both the list and the pending list.
  c1->ChangeObject(2);
  // Deactivated this frame: on the pending list but not active.
  asleep->Deactivate();

  Run run = RunWith(zqtest::Number(1));
  EXPECT_EQ(run.begin, 3);
  std::vector<CInstance*> sorted = run.selves;
  std::sort(sorted.begin(), sorted.end(), [](CInstance* x, CInstance* y) { return x->id < y->id; });
  EXPECT_EQ(sorted, (std::vector<CInstance*>{p1, c1, changed}));
  EXPECT_EQ(run.others, (std::vector<CInstance*>(3, caller)));

  // The child index does not reach the parent's own instance.
  Run childRun = RunWith(zqtest::Number(2));
  EXPECT_EQ(childRun.selves.size(), 2u);
  // The unrelated object still lists the changed instance until relinked.
  Run unrelatedRun = RunWith(zqtest::Number(3));
  EXPECT_EQ(unrelatedRun.selves.size(), 2u);
  (void)unrelated;
}

TEST_F(WithTest, BodyDoesNotSeeInstancesItCreatesAndCleanupFreesTheList) {
  Make(1, 100001);
  Make(1, 100002);
  CInstance* self = caller;
  CInstance* other = callerOther;
  WithIterator it;
  const RValue all = zqtest::Number(TARGET_ALL);
  ASSERT_EQ(With_Begin(&it, &self, &other, &all), 2);
  Make(1, 100003);
  int32_t visits = 1;
  while (With_Next(&it, &self)) ++visits;
  EXPECT_EQ(visits, 2);
  EXPECT_FALSE(With_Next(&it, &self));  // stays at the end
  // Unwinding path: the list is freed, self and other stay as the body left them.
  With_Cleanup(&it);
  EXPECT_EQ(it.list, nullptr);
}

TEST_F(WithTest, InvalidReferenceIsReported) {
  RValue array;
  array.v64 = 0;
  array.flags = 0;
  array.arr = Array_Create();
  array.kind = KIND_ARRAY;
  CInstance* self = caller;
  CInstance* other = callerOther;
  WithIterator it;
  EXPECT_EQ(zqtest::ExpectScriptError([&] { With_Begin(&it, &self, &other, &array); }), "invalid with reference");
  RValue_Free(&array);
}

}  // namespace

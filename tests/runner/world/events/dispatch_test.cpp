// Event dispatch: inherited events and event_inherited, the event context,
// the 32-deep nesting limit, the passes over the room and the object lists,
// the room-change gate and where a script exception ends up.
#include <gtest/gtest.h>

#include <string>

#include "runner/script/builtins.h"
#include "runner/script/error.h"
#include "runner/script/exception.h"
#include "runner/script/rvalue.h"
#include "world_events_fixture.h"

namespace {

using evt::g_runs;

struct DispatchTest : WorldEventsFixture {
  // oEvtBase(0) <- oEvtMid(1) <- oEvtLeaf(2); oEvtOther(3) alone.
  void MakeHierarchy() {
    MakeObject(0, "oEvtBase", -1,
               {{EVENT_STEP, 0, "fkl_Object_oEvtBase_Step_0"},
                {EVENT_DRAW, 0, "fkl_Object_oEvtBase_Draw_0"},
                {EVENT_OTHER, 10, "fkl_Object_oEvtBase_Other_10"},
                {EVENT_ALARM, 0, "fkl_Object_oEvtBase_Alarm_0"},
                {EVENT_CLEANUP, 0, "fkl_Object_oEvtBase_CleanUp_0"}});
    MakeObject(1, "oEvtMid", 0, {{EVENT_DRAW, 0, "fkl_Object_oEvtMid_Draw_0"}});
    MakeObject(2, "oEvtLeaf", 1, {{EVENT_DRAW, 0, "fkl_Object_oEvtLeaf_Draw_0"}});
    MakeObject(3, "oEvtOther", -1, {{EVENT_STEP, 2, "fkl_Object_oEvtOther_Step_2"}});
    Object_BuildHierarchy();
    ObjectLists_Build();
  }
  static std::string LastErrorText() {
    const RefString* text = Error_State().lastErrorText;
    return text != nullptr ? std::string(text->text) : std::string();
  }
};

TEST_F(DispatchTest, InheritedEventRunsWithItsOwnerAsEventObject) {
  MakeHierarchy();
  CInstance* leaf = MakeInstance(2);
  Event_Context().objectIndex = 77;
  Event_Context().eventType = 5;
  Event_Context().eventSubtype = 6;
  PerformEventForInstance(leaf, leaf, EVENT_STEP, 0);
  ASSERT_EQ(g_runs.size(), 1u);
  EXPECT_EQ(g_runs[0].tag, 1);
  EXPECT_EQ(g_runs[0].self, leaf->id);
  EXPECT_EQ(g_runs[0].object, 0);  // the ancestor that defines it
  EXPECT_EQ(g_runs[0].type, EVENT_STEP);
  EXPECT_EQ(g_runs[0].depth, 1);
  // The context is back to what it was.
  EXPECT_EQ(Event_CurrentObject(), 77);
  EXPECT_EQ(Event_CurrentType(), 5);
  EXPECT_EQ(Event_CurrentNumber(), 6);
  EXPECT_EQ(Event_DispatchDepth(), 0);
}

TEST_F(DispatchTest, EventInheritedClimbsFromTheRunningEventsOwner) {
  MakeHierarchy();
  CInstance* leaf = MakeInstance(2);
  evt::g_action = [](int tag, CInstance* self, CInstance* other) {
    if (tag == 4 || tag == 3 || tag == 2 || tag == 1) Event_Inherited(self, other);
  };
  PerformEventForInstance(leaf, leaf, EVENT_DRAW, 0);
  ASSERT_EQ(g_runs.size(), 3u);
  const int tags[] = {4, 3, 2};
  const int32_t owners[] = {2, 1, 0};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(g_runs[i].tag, tags[i]);
    EXPECT_EQ(g_runs[i].object, owners[i]);
    EXPECT_EQ(g_runs[i].depth, static_cast<int32_t>(i) + 1);
  }
  // Step is defined only by the base: event_inherited inside it finds no
  // parent and does nothing.
  g_runs.clear();
  PerformEventForInstance(leaf, leaf, EVENT_STEP, 0);
  EXPECT_EQ(g_runs.size(), 1u);
}

TEST_F(DispatchTest, EventInheritedOutsideAnEventIsAnError) {
  MakeHierarchy();
  CInstance* leaf = MakeInstance(2);
  Event_ResetDispatchState();
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Event_Inherited(leaf, leaf); }),
            "Attempt to dispatch event on non-instance object");
  RValue structValue;
  structValue.flags = 0;
  RValue_InitNewStruct(&structValue);
  CInstance* notAnInstance = Object_AsSelf(structValue.obj);
  EXPECT_EQ(zqtest::ExpectScriptError([&] { PerformEvent(notAnInstance, leaf, 0, EVENT_STEP, 0); }),
            "Attempt to dispatch event on non-instance object");
  RValue_Free(&structValue);
  EXPECT_TRUE(g_runs.empty());
}

TEST_F(DispatchTest, ThirtyThirdNestedEventUserIsRefusedAndTheOthersFinish) {
  MakeHierarchy();
  CInstance* base = MakeInstance(0);
  static int finished;
  finished = 0;
  evt::g_action = [](int tag, CInstance* self, CInstance* other) {
    if (tag != 5) return;
    Event_User(self, other, 0);
    ++finished;
  };
  Event_User(base, base, 0);
  EXPECT_EQ(g_runs.size(), 32u);
  EXPECT_EQ(finished, 32);
  EXPECT_EQ(g_runs.back().depth, 32);
  EXPECT_EQ(Event_DispatchDepth(), 0);
  // The refusal went to the uncaught-exception path, its header naming the
  // running event and object.
  EXPECT_TRUE(Run_ProcessExitRequested());
  EXPECT_NE(LastErrorText().find("ERROR in\naction number 1\nof Other Event: User Defined 0\nfor object oEvtBase:\n\n\n"
                                 "PerformEvent recursion depth failure - check for infinite loops, check objects for "
                                 "parenting"),
            std::string::npos)
      << LastErrorText();
}

TEST_F(DispatchTest, RecursionThroughPerformObjectReachesTheCallerWithTheMessage) {
  MakeHierarchy();
  CInstance* base = MakeInstance(0);
  evt::g_action = [](int tag, CInstance* self, CInstance* other) {
    if (tag == 1) Event_PerformObject(self, other, 0, EVENT_STEP, 0);
  };
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Event_PerformObject(base, base, 0, EVENT_STEP, 0); }),
            "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting");
  EXPECT_EQ(g_runs.size(), 32u);
  // Unwinding restored the depth and the context.
  EXPECT_EQ(Event_DispatchDepth(), 0);
  EXPECT_EQ(Event_CurrentObject(), -1);
  EXPECT_FALSE(Event_ArgumentRelative());
}

TEST_F(DispatchTest, PerformThrowEndsAtTheHandlerWhilePerformObjectThrowReachesTheScript) {
  MakeHierarchy();
  CInstance* other = MakeInstance(3);
  evt::g_action = [](int tag, CInstance*, CInstance*) {
    if (tag == 8) Error_Report("boom");
  };
  zqtest::ExpectNoScriptError([&] { Event_Perform(other, other, EVENT_STEP, 2); });
  EXPECT_TRUE(Run_ProcessExitRequested());
  Run_Reset();
  Error_ResetState();
  Error_State().headless = true;
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Event_PerformObject(other, other, 3, EVENT_STEP, 2); }), "boom");
  EXPECT_FALSE(Run_ProcessExitRequested());
}

TEST_F(DispatchTest, ObjectListPassSkipsDeactivatedAndInstancesMadeDuringIt) {
  MakeHierarchy();
  CInstance* a = MakeInstance(0);
  CInstance* gone = MakeInstance(0);
  CInstance* b = MakeInstance(2);  // the leaf inherits Step
  CInstance* asleep = MakeInstance(1);
  asleep->m_Instflags |= INSTANCE_DEACTIVATED;
  gone->m_Instflags |= INSTANCE_DESTROYED;
  static CInstance* made;
  static WorldEventsFixture* fixture;
  made = nullptr;
  fixture = this;
  evt::g_action = [](int tag, CInstance*, CInstance*) {
    if (tag == 1 && made == nullptr) made = fixture->MakeInstance(0);
  };
  PerformEventForObjectList(EVENT_STEP, 0);
  ASSERT_NE(made, nullptr);
  ASSERT_EQ(g_runs.size(), 2u);
  EXPECT_EQ(g_runs[0].self, a->id);
  EXPECT_EQ(g_runs[1].self, b->id);

  g_runs.clear();
  PerformEventForObjectList(EVENT_STEP, 0);  // the next pass includes it
  ASSERT_EQ(g_runs.size(), 3u);
  EXPECT_EQ(g_runs[1].self, made->id);
}

TEST_F(DispatchTest, RoomPassSkipsDeactivatedAndStopsWhileARoomChangeWaits) {
  MakeHierarchy();
  CInstance* a = MakeInstance(0);
  CInstance* asleep = MakeInstance(0);
  CInstance* c = MakeInstance(2);
  asleep->m_Instflags |= INSTANCE_DEACTIVATED;
  PerformEventForAll(EVENT_STEP, 0);
  ASSERT_EQ(g_runs.size(), 2u);
  EXPECT_EQ(g_runs[0].self, a->id);
  EXPECT_EQ(g_runs[1].self, c->id);

  g_runs.clear();
  RoomChangeCode() = 3;
  PerformEventForAll(EVENT_STEP, 0);
  EXPECT_TRUE(g_runs.empty());
}

TEST_F(DispatchTest, PendingRoomChangeLetsOnlyLeavingEventsOfSurvivorsRun) {
  MakeHierarchy();
  CInstance* plain = MakeInstance(0);
  CInstance* keeper = MakeInstance(0);
  keeper->m_Instflags |= INSTANCE_PERSISTENT;
  RoomChangeCode() = 2;
  Event_Perform(plain, plain, EVENT_STEP, 0);
  Event_Perform(keeper, keeper, EVENT_STEP, 0);
  Event_Perform(plain, plain, EVENT_ALARM, 0);
  EXPECT_TRUE(g_runs.empty());
  Event_Perform(keeper, keeper, EVENT_ALARM, 0);
  Event_User(keeper, keeper, 0);
  ASSERT_EQ(g_runs.size(), 2u);
  EXPECT_EQ(g_runs[0].tag, 6);
  EXPECT_EQ(g_runs[1].tag, 5);
  EXPECT_EQ(g_runs[1].number, 10);

  // A persistent room lets the plain instance's alarm run too.
  Event_DispatchHooks().currentRoomPersistent = [] { return true; };
  Event_Perform(plain, plain, EVENT_ALARM, 0);
  EXPECT_EQ(g_runs.size(), 3u);
  Event_DispatchHooks() = DispatchHooks{};

  // Clean Up ignores the room change but not an error recorded while errors
  // were suppressed.
  g_runs.clear();
  Event_Perform(plain, plain, EVENT_CLEANUP, 0);
  Error_State().errorWhileSuppressed = true;
  Event_Perform(plain, plain, EVENT_CLEANUP, 0);
  EXPECT_EQ(g_runs.size(), 1u);
}

TEST_F(DispatchTest, NothingRunsWithoutARoomOrForAMissingEventOrObject) {
  MakeHierarchy();
  CInstance* a = MakeInstance(0);
  Event_PerformObject(a, a, 9, EVENT_STEP, 0);
  Event_PerformObject(a, a, 0, EVENT_STEP, 5);
  Room_SetCurrent(nullptr);
  Event_Perform(a, a, EVENT_STEP, 0);
  Room_SetCurrent(&room);
  EXPECT_TRUE(g_runs.empty());
  Event_PerformObject(a, a, 3, EVENT_STEP, 2);  // another object's event on a
  ASSERT_EQ(g_runs.size(), 1u);
  EXPECT_EQ(g_runs[0].object, 3);
}

TEST_F(DispatchTest, BuiltinsTakeIntegerArguments) {
  MakeHierarchy();
  CInstance* a = MakeInstance(0);
  Builtin_ClearAll();
  Register_EventFunctions();
  const char* names[] = {"event_inherited", "event_perform", "event_perform_async", "event_user",
                         "event_perform_object"};
  const int32_t counts[] = {0, 2, 2, 1, 3};
  for (int i = 0; i < 5; ++i) {
    const BuiltinFunctionEntry* e = Builtin_Entry(i);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->name, names[i]);
    EXPECT_EQ(e->argumentCount, counts[i]);
  }
  RValue result;
  RValue_InitUnset(&result);
  RValue args[3] = {zqtest::Number(0.0), zqtest::Number(3.0), zqtest::Number(2.0)};
  Builtin_Entry(3)->function(&result, a, a, 1, args);  // event_user(0): Other 10
  Builtin_Entry(4)->function(&result, a, a, 3, args);  // object 0, type 3 (step), subtype 2: none
  args[1] = zqtest::Number(3.0);
  args[2] = zqtest::Number(0.0);
  Builtin_Entry(4)->function(&result, a, a, 3, args);  // object 0, step 0
  ASSERT_EQ(g_runs.size(), 2u);
  EXPECT_EQ(g_runs[0].tag, 5);
  EXPECT_EQ(g_runs[1].tag, 1);
  Builtin_ClearAll();
}

}  // namespace

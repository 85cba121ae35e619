// Fixture of the object, event-table and dispatch tests: the script runtime in
// its "game loaded" state, a current room, an empty object table, the world's
// name lookups installed, and compiled event functions that record what ran.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/script/code_link.h"
#include "runner/script/event_context.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/test_support.h"
#include "runner/script/world_seam.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/events/object_lists.h"
#include "runner/world/objects/object.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/seams.h"

namespace evt {

// One run of a recording event function.
struct Run {
  int tag;         // which function
  int32_t self;    // instance id
  int32_t object;  // event_object while it ran
  int32_t type;
  int32_t number;
  int32_t depth;
};
inline std::vector<Run> g_runs;

// What an event function does beside recording, set by a test.
inline void (*g_action)(int tag, CInstance* self, CInstance* other) = nullptr;

template <int Tag>
void Record(CInstance* self, CInstance* other) {
  g_runs.push_back(
      {Tag, self->id, Event_CurrentObject(), Event_CurrentType(), Event_CurrentNumber(), Event_DispatchDepth()});
  if (g_action != nullptr) g_action(Tag, self, other);
}

// The compiled functions of the test objects, registered once (other tests of
// the binary keep theirs) and built into the script table.
struct NamedEvent {
  const char* name;
  EventFunction function;
};
inline const NamedEvent kEvents[] = {
    {"fkl_Object_oEvtBase_Step_0", &Record<1>},      {"fkl_Object_oEvtBase_Draw_0", &Record<2>},
    {"fkl_Object_oEvtMid_Draw_0", &Record<3>},       {"fkl_Object_oEvtLeaf_Draw_0", &Record<4>},
    {"fkl_Object_oEvtBase_Other_10", &Record<5>},    {"fkl_Object_oEvtBase_Alarm_0", &Record<6>},
    {"fkl_Object_oEvtBase_Collision_3", &Record<7>}, {"fkl_Object_oEvtOther_Step_2", &Record<8>},
    {"fkl_Object_oEvtBase_CleanUp_0", &Record<9>},
};

inline void EnsureEventFunctions() {
  ScriptTable_Build(nullptr);
  bool missing = false;
  for (const NamedEvent& e : kEvents) missing = missing || ScriptTable_Find(e.name) < 0;
  if (!missing) return;
  for (const NamedEvent& e : kEvents)
    if (ScriptTable_Find(e.name) < 0) ScriptTable_Register(e.name, e.function);
  const char* error = nullptr;
  ASSERT_TRUE(ScriptTable_Build(&error)) << (error ? error : "");
}

// -1 (an event without code) for a null name.
inline int32_t CodeOf(const char* name) { return name != nullptr ? ScriptTable_Find(name) : -1; }

}  // namespace evt

struct WorldEventsFixture : ScriptRuntimeFixture {
  CRoom room;
  int32_t nextId = 100001;

  void SetUp() override {
    ScriptRuntimeFixture::SetUp();
    ResetWorld();
    evt::EnsureEventFunctions();
    Objects_Install();
    Room_SetCurrent(&room);
    Error_State().headless = true;
    evt::g_runs.clear();
    evt::g_action = nullptr;
  }
  void TearDown() override {
    evt::g_action = nullptr;
    ScriptRuntimeFixture::TearDown();  // frees the instances while their objects exist
    ResetWorld();
    Runner_NameLookups() = RunnerNameLookups{};
    Error_Hooks() = ErrorHooks{};
  }

  static void ResetWorld() {
    InstanceIdMap_Clear();
    Instance_ResetPrototype();
    ObjectLists_Free();
    Objects_Free();
    World_Reset();
    Event_ResetDispatchState();
    Run_Reset();
    Seams_Reset();
    Exception_Reset();
  }

  // An object with the given parent and events {type, subtype, function name}.
  struct EventDef {
    int32_t type;
    int32_t subtype;
    const char* function;
  };
  CObject* MakeObject(int32_t index, const char* name, int32_t parent, std::initializer_list<EventDef> events = {}) {
    CObject* object = Object_Create(index, name);
    object->parentIndex = parent;
    for (const EventDef& e : events) Object_AddEvent(object, e.type, e.subtype, evt::CodeOf(e.function));
    return object;
  }

  CInstance* MakeInstance(int32_t object) {
    auto* instance = new CInstance(0, 0, nextId++, object, true);
    room.AddInstance(instance);
    return instance;
  }
};

// The frame's event stages that the room tests do not reach: time lines,
// the Outside Room latch, async events from the request list, and the
// legacy joystick events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/script/instance_id_map.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/objects/object.h"
#include "runner/world/rooms/rooms_fixture.h"

namespace {

struct StagesTest : RoomsFixture {
  void SetUp() override {
    RoomsFixture::SetUp();
    InstallWorld();
  }
  void TearDown() override {
    Ds_ResetTables();
    RoomsFixture::TearDown();
  }

  // One room holding one instance of each object given (ids from 100001).
  static void StartRoomWith(std::vector<int32_t> objects) {
    zqdata::RoomDef room;
    room.name = "rRtStages";
    int32_t id = 100001;
    for (int32_t object : objects) room.instances.push_back(rt::Placed(object, id++, 10, 10));
    LoadGame(Game({room}));
    Run_StartFirstRoom();
  }
};

// A time line whose moments all run the recording function.
struct TestTimeline {
  static inline std::vector<int32_t> times;
  static inline CEvent* event = nullptr;
  static int32_t Count(int32_t timeline) { return timeline == 0 ? static_cast<int32_t>(times.size()) : -1; }
  static int32_t Time(int32_t, int32_t moment) { return times[static_cast<size_t>(moment)]; }
  static bool Moment(int32_t timeline, int32_t moment, uintptr_t* value, int32_t* stepTime) {
    if (timeline != 0 || moment < 0 || static_cast<size_t>(moment) >= times.size()) return false;
    *value = reinterpret_cast<uintptr_t>(event);
    *stepTime = times[static_cast<size_t>(moment)];
    return true;
  }
};

TEST_F(StagesTest, TimelinesRunTheMomentsTheyPassInTheirDirection) {
  StartRoomWith({rt::oRtA});
  CEvent moment(0);
  moment.LoadCode(rt::Code("fkl_Room_rRtMoment"));
  TestTimeline::event = &moment;
  Stage_Hooks().timelineMomentCount = &TestTimeline::Count;
  Stage_Hooks().timelineMomentTime = &TestTimeline::Time;
  Event_TimelineHooks().moment = &TestTimeline::Moment;
  static std::vector<int32_t> ran;
  rt::g_action = [](const std::string& what, CInstance*) {
    if (what == rt::kMoment) ran.push_back(Event_CurrentNumber());
  };

  struct Case {
    std::vector<int32_t> times;
    float position;
    float speed;
    std::vector<std::vector<int32_t>> perFrame;
  };
  const Case cases[] = {
      {{10, 11, 12}, 10.0f, 2.0f, {{10, 11}, {12}, {}}},
      {{4, 5}, 5.0f, -1.0f, {{5}, {4}, {}}},
  };
  CInstance* instance = InstanceIdMap_Find(100001);
  ASSERT_NE(instance, nullptr);
  for (const Case& c : cases) {
    TestTimeline::times = c.times;
    instance->m_Instflags |= INSTANCE_TIMELINE_RUNNING;
    instance->SetTimelineIndex(0);
    instance->SetTimelinePosition(c.position);
    instance->SetTimelineSpeed(c.speed);
    for (const std::vector<int32_t>& expected : c.perFrame) {
      ran.clear();
      Run_Timelines();
      EXPECT_EQ(ran, expected) << "from " << c.position << " at speed " << c.speed;
    }
  }
  Event_TimelineHooks().moment = nullptr;
}

TEST_F(StagesTest, OutsideRoomFiresOncePerExit) {
  StartRoomWith({rt::oRtEdge});
  CInstance* edge = InstanceIdMap_Find(100001);
  ASSERT_NE(edge, nullptr);
  auto fired = [] { return rt::Only(rt::kOutside).size(); };

  Run_BoundaryEvents();
  EXPECT_EQ(fired(), 0u);
  edge->x = -5.0f;
  Run_BoundaryEvents();
  Run_BoundaryEvents();
  EXPECT_EQ(fired(), 1u);
  edge->x = 100.0f;
  Run_BoundaryEvents();
  edge->y = 481.0f;
  Run_BoundaryEvents();
  EXPECT_EQ(fired(), 2u);
}

int32_t Returns59(AsyncRequest*, void*, int32_t*) { return 59; }
void CountCleanup(AsyncRequest* request) { ++*static_cast<int*>(request->user); }

TEST_F(StagesTest, QueuedAsyncEventCarriesItsMapWhichIsGoneAfterwards) {
  StartRoomWith({rt::oRtAsync});
  const int32_t map = DsMap_CreateWith(1, "status", 0.0, "saved");
  static int32_t seenLoad;
  seenLoad = -1;
  rt::g_action = [](const std::string& what, CInstance*) {
    if (what == rt::kAsync) seenLoad = Async_LoadValue();
  };
  Async_CreateEventWithMap(map, EVENT_ASYNC_SAVE_LOAD);
  int cleanups = 0;
  AsyncRequest* quiet = AsyncRequest_Add();
  quiet->state = ASYNC_REQUEST_COMPLETE;
  quiet->process = &Returns59;
  quiet->cleanup = &CountCleanup;
  quiet->user = &cleanups;
  ASSERT_EQ(AsyncRequest_Count(), 2);

  Run_HttpEvents();

  ASSERT_EQ(rt::Only(rt::kAsync).size(), 1u);  // the one below 60 raised nothing
  EXPECT_EQ(seenLoad, map);
  EXPECT_EQ(Async_LoadValue(), -1);
  {
    std::lock_guard<Mutex> lock(Ds_Mutex());
    EXPECT_EQ(DsMap_Get(map), nullptr);
  }
  EXPECT_EQ(cleanups, 1);
  EXPECT_EQ(AsyncRequest_Count(), 0);
}

struct TestPad {
  static bool Present(int32_t joystick) { return joystick == 1; }
  static bool Read(int32_t joystick, JoystickPosition* out) {
    if (joystick != 1) return false;
    out->x = 1000;           // left
    out->y = 32000;          // centred
    out->buttons = 1u << 2;  // button 3
    return true;
  }
};

TEST_F(StagesTest, JoystickHeldLeftWithButtonThreeRaisesThoseTwoEventsOnly) {
  StartRoomWith({rt::oRtPad});
  Stage_Hooks().joystickPresent = &TestPad::Present;
  Stage_Hooks().joystickRead = &TestPad::Read;

  Run_JoystickEvents();

  EXPECT_EQ(rt::Whats(), (std::vector<std::string>{"pad 16", "pad 23"}));
}

}  // namespace

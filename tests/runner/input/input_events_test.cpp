// The mouse pass: button events on the instances under the mouse and on all
// listeners, in the pass's order; enter and leave from each instance's
// hover state; the wheel; nothing while the window is hidden.
#include "runner/input/input_events.h"

#include <gtest/gtest.h>

#include <string>

#include "runner/input/input_main.h"
#include "runner/input/input_state.h"
#include "runner/input/keyboard_state.h"
#include "runner/world/collision/collision_events.h"
#include "runner/world/collision/collision_sprite.h"
#include "runner/world/collision/collision_tree.h"
#include "runner/world/events/event_types.h"
#include "runner/world/events/world_events_fixture.h"
#include "runner/world/rooms/room.h"
#include "runner/world/rooms/room_internal.h"

namespace {

std::string g_log;
int32_t g_firstId = 0;

template <int Subtype>
void Logged(CInstance* self, CInstance*) {
  g_log += (self->id == g_firstId ? "A" : "B") + std::to_string(Subtype) + " ";
}

constexpr int kSubtypes[] = {0, 3, 4, 7, 10, 11, 12, 13, 50, 53, 56, 60, 61};
template <int... S>
struct Names {
  static void Register() { (Add<S>(), ...); }
  template <int One>
  static void Add() {
    static const std::string name = "fkl_Object_oMousePass_Mouse_" + std::to_string(One);
    if (ScriptTable_Find(name.c_str()) < 0) ScriptTable_Register(name.c_str(), &Logged<One>);
  }
};
using AllNames = Names<0, 3, 4, 7, 10, 11, 12, 13, 50, 53, 56, 60, 61>;

int32_t g_mouseX = 0, g_mouseY = 0;
bool g_visible = true;

struct MouseEvents : WorldEventsFixture {
  CInstance* a = nullptr;
  CInstance* b = nullptr;
  void SetUp() override {
    WorldEventsFixture::SetUp();
    ScriptTable_Build(nullptr);
    AllNames::Register();
    const char* error = nullptr;
    ASSERT_TRUE(ScriptTable_Build(&error)) << (error ? error : "");
    Collision_Install();
    CollisionSprite s;  // 16 x 16, origin 0
    s.right = s.bottom = 15.0f;
    CollisionSprite_Set(0, s);
    CObject* object = MakeObject(0, "oMousePass", -1);
    for (int subtype : kSubtypes) {
      const std::string name = "fkl_Object_oMousePass_Mouse_" + std::to_string(subtype);
      Object_AddEvent(object, EVENT_MOUSE, subtype, ScriptTable_Find(name.c_str()));
    }
    Object_BuildHierarchy();
    ObjectLists_Build();
    a = Place(10, 10);
    b = Place(100, 100);
    g_firstId = a->id;
    InputState_Reset();
    InputMain_Reset();
    InputEventPasses_Reset();
    Input_Hooks().roomMouse = [](int32_t* x, int32_t* y) {
      *x = g_mouseX;
      *y = g_mouseY;
    };
    Input_Hooks().windowVisible = [] { return g_visible; };
    g_visible = true;
    g_log.clear();
  }
  void TearDown() override {
    InputMain_Reset();
    InputState_Reset();
    InputEventPasses_Reset();
    Room_Hooks().collisionTreeAdd = nullptr;
    Room_Hooks().collisionTreeRebuild = nullptr;
    Room_Hooks().collisionTreeForgetAllObjects = nullptr;
    CollisionTree_Shutdown();
    CollisionSprite_Clear();
    WorldEventsFixture::TearDown();
  }
  CInstance* Place(float px, float py) {
    CInstance* i = MakeInstance(0);
    i->x = i->i_xprevious = px;
    i->y = i->i_yprevious = py;
    i->i_spriteindex = 0;
    i->MarkBBoxDirty();
    return i;
  }
  std::string Pass(int32_t x, int32_t y) {
    g_mouseX = x;
    g_mouseY = y;
    g_log.clear();
    IO_HandleMouseEvents();
    return g_log;
  }
};

TEST_F(MouseEvents, ButtonsEnterLeaveAndWheelInThePassOrder) {
  IO_SetMouseButtonState(1, 0, 1, 1, 0);  // left went down this frame
  EXPECT_EQ(Pass(12, 12), "A0 A50 B50 A4 A12 B12 A53 B53 A10 B11 ");

  IO_SetMouseButtonState(1, 0, 0, 0, 0);
  EXPECT_EQ(Pass(12, 12), "A3 ");  // no button, no hover change

  IO_SetMouseButtonState(1, 0, 0, 0, 1);  // released over B, wheel turned
  IO_SetMouseWheel(true, true);
  EXPECT_EQ(Pass(105, 105), "B3 B7 A13 B13 A56 B56 B10 A11 A60 B60 A61 B61 ");

  // Buttons 4 and 5 and other devices raise no mouse events.
  IO_SetMouseButtonState(1, 0, 0, 0, 0);
  IO_SetMouseWheel(false, false);
  IO_SetMouseButtonState(4, 0, 1, 1, 0);
  IO_SetMouseButtonState(1, 3, 1, 1, 0);
  EXPECT_EQ(Pass(105, 105), "B3 ");
}

TEST_F(MouseEvents, NothingWhileTheWindowIsHidden) {
  IO_SetMouseButtonState(1, 0, 1, 1, 0);
  g_visible = false;
  EXPECT_EQ(Pass(12, 12), "");
  g_visible = true;
  EXPECT_NE(Pass(12, 12), "");
}

}  // namespace

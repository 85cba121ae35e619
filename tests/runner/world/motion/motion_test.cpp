// Instance motion: the polar and Cartesian pairs kept consistent, friction
// and gravity through the frame's motion stage, and path following with its
// end actions and End Of Path event through the main loop.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "motion_fixture.h"
#include "runner/script/instance_id_map.h"

namespace {

using zqtest::Bool;
using zqtest::Number;

struct MotionTest : MotionFixture {};

CInstance* Placed(int32_t id = 100001) {
  CInstance* i = InstanceIdMap_Find(id);
  EXPECT_NE(i, nullptr);
  return i;
}

TEST_F(MotionTest, SettersKeepSpeedDirectionAndComponentsInStep) {
  StartRoom({rt::oRtA});
  CInstance* i = Placed();
  struct Case {
    const char* what;
    void (*apply)(CInstance*);
    float speed, direction, hspeed, vspeed;
  };
  const Case cases[] = {
      {"hspeed 3, vspeed -4", [](CInstance* s) { s->SetHSpeed(3); s->SetVSpeed(-4); }, 5, 53.130102f, 3, -4},
      {"straight down", [](CInstance* s) { s->SetVSpeed(2); }, 2, 270, 0, 2},
      {"direction -90", [](CInstance* s) { s->SetSpeed(2); s->SetDirection(-90); }, 2, 270, 0, 2},
      // cos(90 degrees) in floats is about -4e-8: snapped to exactly 0.
      {"direction 90", [](CInstance* s) { s->SetSpeed(3); s->SetDirection(90); }, 3, 90, 0, -3},
      {"near-integer speed", [](CInstance* s) { s->SetHSpeed(3.00005f); }, 3, 0, 3.00005f, 0},
      {"motion added", [](CInstance* s) { s->SetHSpeed(1); s->AddMotion(90, 1); }, std::sqrt(2.0f), 45, 1, -1},
      {"direction wraps", [](CInstance* s) { s->SetSpeed(1); s->SetDirection(720 + 180); }, 1, 180, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    i->i_speed = i->i_direction = i->i_hspeed = i->i_vspeed = 0;
    c.apply(i);
    EXPECT_NEAR(i->i_speed, c.speed, 1e-4);
    EXPECT_NEAR(i->i_direction, c.direction, 1e-4);
    EXPECT_NEAR(i->i_hspeed, c.hspeed, 1e-6);
    EXPECT_NEAR(i->i_vspeed, c.vspeed, 1e-6);
  }
  // Snapped values are exact, not merely close.
  i->SetSpeed(3);
  i->SetDirection(90);
  EXPECT_EQ(i->i_hspeed, 0.0f);
  EXPECT_EQ(i->i_vspeed, -3.0f);
  i->SetHSpeed(3.00005f);
  i->SetVSpeed(0);
  EXPECT_EQ(i->i_speed, 3.0f);
}

TEST_F(MotionTest, FrictionAndGravityActBeforeTheSpeedsMoveEachFrame) {
  StartRoom({rt::oRtA});
  CInstance* i = Placed();
  struct Case {
    const char* what;
    float speed, friction, gravity, gravityDir;
    std::vector<float> xs, ys;  // after each frame
  };
  const Case cases[] = {
      {"friction slows to a stop", 2, 0.5f, 0, 270, {11.5f, 12.5f, 13.0f, 13.0f}, {10, 10, 10, 10}},
      {"friction larger than the speed", 0.5f, 1, 0, 270, {10, 10}, {10, 10}},
      {"friction at rest", 0, 1, 0, 270, {10, 10}, {10, 10}},
      {"gravity pulls down", 0, 0, 1, 270, {10, 10, 10}, {11, 13, 16}},
      {"gravity to the left", 0, 0, 0.5f, 180, {9.5f, 8.5f, 7.0f}, {10, 10, 10}},
  };
  int64_t pass = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    i->x = i->y = 10;
    i->i_hspeed = i->i_vspeed = i->i_direction = 0;
    i->i_speed = c.speed;
    i->UpdateComponentsFromPolar();
    i->i_friction = c.friction;
    i->i_gravity = c.gravity;
    i->i_gravitydir = c.gravityDir;
    for (size_t f = 0; f < c.xs.size(); ++f) {
      Run_Motion(pass++);
      EXPECT_FLOAT_EQ(i->x, c.xs[f]) << "frame " << f + 1;
      EXPECT_FLOAT_EQ(i->y, c.ys[f]) << "frame " << f + 1;
    }
  }
  EXPECT_NE(i->m_Instflags & INSTANCE_BBOX_DIRTY, 0u);
}

// An open line of length 10 from the data file, followed at 4 pixels a
// frame from its start (absolute): the end comes in frame 3.
TEST_F(MotionTest, PathFromTheDataFileEndsWithItsEndActionAndOneEndOfPathEach) {
  TickHarness harness;
  InstallMotionWorld();
  zqdata::PathDef line;
  line.name = "pMvLine";
  line.closed = false;
  line.points = {{0, 0, 100}, {10, 0, 100}};
  StartRoom({mt::PathObject()}, {line});
  ASSERT_EQ(Path_FindByName("pMvLine"), 0);
  CInstance* i = Placed();

  struct Case {
    int32_t endAction;
    std::vector<float> xs;  // frames 1..7
    std::vector<size_t> fired;
    int32_t indexAfter;
  };
  const Case cases[] = {
      {0, {4, 8, 10, 10, 10, 10, 10}, {3}, -1},    // stop
      {1, {4, 8, 0, 4, 8, 0, 4}, {3, 6}, 0},       // restart
      {2, {4, 8, 10, 14, 18, 20, 24}, {3, 6}, 0},  // continue from the end
      {3, {4, 8, 10, 6, 2, 0, 4}, {3, 6}, 0},      // reverse
      {9, {4, 8, 10, 10, 10, 10, 10}, {3}, -1},    // unknown: stop at the end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.endAction);
    rt::g_trace.clear();
    i->x = i->y = 10;
    Call("path_start", i, {Number(0), Number(4), Number(c.endAction), Bool(1)});
    EXPECT_EQ(i->x, 0.0f) << "an absolute path starts where the path starts";
    const size_t base = TickHarness::FrameStarts().size();
    for (size_t frame = 1; frame <= c.xs.size(); ++frame) {
      harness.RunTicks(1);
      EXPECT_NEAR(i->x, c.xs[frame - 1], 1e-4) << "frame " << frame;
      EXPECT_EQ(i->y, 0.0f);
      EXPECT_EQ(i->i_speed, 0.0f) << "a path step leaves no speed behind";
    }
    std::vector<size_t> fired;
    for (const rt::Entry& e : rt::Only(mt::kEndOfPath)) fired.push_back(e.frame - base);
    EXPECT_EQ(fired, c.fired);
    EXPECT_EQ(i->GetPathIndex(), c.indexAfter);
  }
}

TEST_F(MotionTest, PathStepTurnsDirectionAlongAScaledRotatedRelativePath) {
  StartRoom({rt::oRtA});
  const int32_t p = static_cast<int32_t>(Num("path_add", {}));
  Num("path_set_closed", {Number(p), Bool(0)});
  Num("path_add_point", {Number(p), Number(0), Number(0), Number(100)});
  // Half speed on the second half of the way.
  Num("path_add_point", {Number(p), Number(100), Number(0), Number(50)});
  CInstance* i = Placed();
  // Relative, scale 2, turned 90 degrees: the path heads up the screen.
  i->StartPath(p, 20, 2, 90, true, 0);
  EXPECT_FALSE(i->AdvancePath());
  // 20 / (100 * 2) / 100 of the way: 0.1 of 200 pixels.
  EXPECT_NEAR(i->x, 10, 1e-3);
  EXPECT_NEAR(i->y, -10, 1e-3);
  EXPECT_NEAR(i->i_direction, 90, 1e-3);
  EXPECT_EQ(i->i_speed, 0.0f);
  i->SetPathPosition(0.5f);
  i->AdvancePath();
  // At the half-way point the factor is 75%.
  EXPECT_NEAR(i->GetPathPosition(), 0.5f + 0.1f * 0.75f, 1e-5);

  // A missing path or a negative scale stops following.
  i->StartPath(p + 1, 20, 1, 0, true, 0);
  EXPECT_EQ(i->GetPathIndex(), -1);
  i->StartPath(p, 20, -1, 0, true, 0);
  EXPECT_EQ(i->GetPathIndex(), -1);
  EXPECT_FALSE(i->AdvancePath());
}

TEST_F(MotionTest, MoveBuiltinsActOnSelf) {
  StartRoom({rt::oRtA});
  CInstance* i = Placed();
  Call("motion_set", i, {Number(180), Number(3)});
  EXPECT_EQ(i->i_hspeed, -3.0f);
  EXPECT_EQ(i->i_vspeed, 0.0f);
  Call("motion_add", i, {Number(90), Number(4)});
  EXPECT_NEAR(i->i_speed, 5, 1e-5);

  Call("move_towards_point", i, {Number(13), Number(14), Number(10)});
  EXPECT_NEAR(i->i_hspeed, 6, 1e-5);
  EXPECT_NEAR(i->i_vspeed, 8, 1e-5);
  EXPECT_NEAR(i->i_direction, 306.8699f, 1e-3);

  i->x = 25;
  i->y = 14.9f;
  Call("move_snap", i, {Number(10), Number(0)});
  EXPECT_EQ(i->x, 20.0f) << "2.5 rounds half to even";
  EXPECT_EQ(i->y, 14.9f);

  // move_wrap in the 640 x 480 room.
  struct Wrap {
    float x, y;
    bool hor, vert;
    float margin, wx, wy;
  };
  const Wrap wraps[] = {
      {-1, 5, true, false, 0, 639, 5},
      {641, -3, true, true, 0, 1, 477},
      {-5, 5, true, false, 10, -5, 5},
      {-11, 5, true, false, 10, 649, 5},
      {-1, -1, false, false, 0, -1, -1},
  };
  for (const Wrap& w : wraps) {
    i->x = w.x;
    i->y = w.y;
    Call("move_wrap", i, {Bool(w.hor), Bool(w.vert), Number(w.margin)});
    EXPECT_EQ(i->x, w.wx);
    EXPECT_EQ(i->y, w.wy);
  }

  Call("path_end", i, {});
  EXPECT_EQ(i->GetPathIndex(), -1);

  const std::string error = zqtest::ExpectScriptError([] { Call("motion_set", nullptr, {Number(0), Number(1)}); });
  EXPECT_NE(error.find("current self is not an instance"), std::string::npos) << error;
}

}  // namespace

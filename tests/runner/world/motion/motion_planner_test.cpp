// The collision-dependent motion built-ins: move_and_collide's slide and its
// attempt limits, move_random, the linear and potential-field planners, the
// grid cells an instance covers, and the movement helpers the built-ins hand
// on to, all called through the built-in table in a small room of instances.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "../collision/query_fixture.h"
#include "runner/core/random.h"
#include "runner/script/array.h"
#include "runner/script/builtins.h"
#include "runner/script/test_support.h"
#include "runner/world/motion/motion.h"
#include "runner/world/motion/motion_grid.h"
#include "runner/world/motion/path.h"

namespace {

using zqtest::Bool;
using zqtest::Number;
using zqtest::Undefined;

struct MotionPlannerTest : QueryFixture {
  void SetUp() override {
    QueryFixture::SetUp();
    int32_t id = -1;
    if (!Function_FindByName("move_and_collide", &id))
      Register_MotionFunctions();
    Motion_Reset();
  }
  void TearDown() override {
    Motion_Reset();
    Random_SetSeed(0);
    QueryFixture::TearDown();
  }

  // Calls the named built-in with self; the arguments are released.
  static RValue Call(const char *name, CInstance *self,
                     std::vector<RValue> args) {
    return zqtest::CallBuiltinByName(name, std::move(args), self);
  }
  static double Num(const char *name, CInstance *self,
                    std::vector<RValue> args) {
    RValue r = Call(name, self, std::move(args));
    const double v =
        r.Kind() == KIND_NUMBER || r.Kind() == KIND_BOOL ? r.val : std::nan("");
    RValue_Free(&r);
    return v;
  }

  // Takes an instance out of the room's queries (the next case starts clean).
  static void Remove(CInstance *i) {
    if (i != nullptr)
      i->m_Instflags |= INSTANCE_DESTROYED;
  }
};

// The instance ids held by an array of references.
std::vector<int32_t> RefIds(const RValue &array) {
  std::vector<int32_t> ids;
  if (array.Kind() != KIND_ARRAY || array.arr == nullptr)
    return ids;
  for (int32_t k = 0; k < array.arr->length; ++k) {
    const RValue &e = array.arr->elements[k];
    ids.push_back(e.Kind() == KIND_REF
                      ? static_cast<int32_t>(static_cast<uint32_t>(e.v64))
                      : -999);
  }
  return ids;
}

// --- move_and_collide
// -----------------------------------------------------------------------

TEST_F(MotionPlannerTest, MoveAndCollideSlidesAroundWallsWithinItsAttempts) {
  // Walls are 16x16 boxes at (40, 0); a big one spans x 40..104, y -100..220.
  struct Case {
    const char *what;
    bool bigWall;
    float startX;
    std::vector<double> args; // after dx, dy, obj; NaN: undefined
    float dx, dy;
    float x, y;
    bool metWall;
  };
  const double U = std::nan("");
  const Case cases[] = {
      {"diagonal into a tall wall slides down it",
       true,
       0,
       {},
       40,
       40,
       20,
       48.284271f,
       true},
      {"one iteration tries only k = 1",
       true,
       0,
       {1},
       40,
       40,
       0,
       56.568542f,
       true},
      {"stopped: the third step may try only k = 1 and 2",
       false,
       0,
       {},
       40,
       0,
       20,
       0,
       true},
      {"second step may try k = 3 and gets over the wall",
       false,
       10,
       {},
       40,
       0,
       27.071068f,
       -21.213203f,
       true},
      {"first step slides over, the next goes on",
       false,
       20,
       {},
       40,
       0,
       37.071068f,
       -21.213203f,
       true},
      {"a slide direction picks the side",
       false,
       20,
       {4, 0, 1},
       40,
       0,
       37.071068f,
       21.213203f,
       true},
      {"zero iterations move nothing", false, 0, {0}, 40, 0, 0, 0, false},
      {"zero move", false, 0, {}, 0, 0, 0, 0, false},
      {"already overlapping stays", false, 30, {}, -40, 0, 30, 0, false},
      {"max x move 0 keeps x", true, 0, {U, U, U, 0, U}, 40, 40, 0, 40, false},
      {"max x move 5 bounds the run",
       false,
       0,
       {U, U, U, 5, -1},
       40,
       0,
       5,
       0,
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CInstance *wall = Put(qt::oWall, 40, c.bigWall ? -100.0f : 0.0f);
    if (c.bigWall) {
      wall->i_imagescalex = 4;
      wall->i_imagescaley = 20;
      wall->MarkBBoxDirty();
    }
    CInstance *self = Put(qt::oBase, c.startX, 0);
    std::vector<RValue> args = {Number(c.dx), Number(c.dy), Number(qt::oWall)};
    for (double a : c.args)
      args.push_back(std::isnan(a) ? Undefined() : Number(a));
    RValue r = Call("move_and_collide", self, args);
    EXPECT_EQ(r.Kind(), KIND_ARRAY);
    EXPECT_NEAR(self->x, c.x, 1e-3);
    EXPECT_NEAR(self->y, c.y, 1e-3);
    // Met many times, listed once.
    EXPECT_EQ(RefIds(r), c.metWall ? std::vector<int32_t>{wall->id}
                                   : std::vector<int32_t>{});
    RValue_Free(&r);
    Remove(self);
    Remove(wall);
  }
}

TEST_F(MotionPlannerTest, MoveAndCollideTargetsAndSelfCheck) {
  Put(qt::oWall, 40, 0);
  CInstance *other = Put(qt::oOther, 40, 20);
  CInstance *self = Put(qt::oBase, 0, 0);
  // Another object's instances do not block; noone stops before moving.
  RValue r = Call("move_and_collide", self,
                  {Number(40), Number(0), Number(qt::oOther)});
  EXPECT_FLOAT_EQ(self->x, 40.0f);
  RValue_Free(&r);
  r = Call("move_and_collide", self, {Number(-40), Number(0), Number(-4)});
  EXPECT_FLOAT_EQ(self->x, 40.0f);
  EXPECT_TRUE(RefIds(r).empty());
  RValue_Free(&r);
  // An instance id target names just that instance.
  self->SetPosition(40, -40);
  r = Call("move_and_collide", self,
           {Number(0), Number(80), Number(other->id)});
  EXPECT_GT(self->y, -40.0f);
  EXPECT_FALSE(self->CollideInstance(other, true));
  EXPECT_EQ(RefIds(r), std::vector<int32_t>{other->id});
  RValue_Free(&r);
  EXPECT_EQ(zqtest::ExpectScriptError([&] {
              RValue s = Call("move_and_collide", nullptr,
                              {Number(1), Number(0), Number(-3)});
              RValue_Free(&s);
            }),
            "Error:: move_and_collide::current self is not an instance");
}

// --- move_random
// ----------------------------------------------------------------------------

TEST_F(MotionPlannerTest, MoveRandomLandsOnAFreeSnappedCellInsideTheRoom) {
  room.width = 64;
  room.height = 48;
  Random_SetSeed(12345);
  // Walls on every 16-pixel cell but (32, 16).
  for (int cx = 0; cx < 4; ++cx)
    for (int cy = 0; cy < 3; ++cy)
      if (!(cx == 2 && cy == 1))
        Put(qt::oWall, cx * 16.0f, cy * 16.0f);
  CInstance *self = Put(qt::oBase, 0, 0);
  for (int run = 0; run < 3; ++run) {
    self->SetPosition(0, 0);
    Call("move_random", self, {Number(16), Number(16)});
    EXPECT_FLOAT_EQ(self->x, 32.0f);
    EXPECT_FLOAT_EQ(self->y, 16.0f);
  }
  // With the last cell walled up, no try succeeds and self stays.
  Put(qt::oWall, 32, 16);
  self->SetPosition(5, 7);
  Call("move_random", self, {Number(16), Number(16)});
  EXPECT_FLOAT_EQ(self->x, 5.0f);
  EXPECT_FLOAT_EQ(self->y, 7.0f);
}

TEST_F(MotionPlannerTest, MoveRandomKeepsTheBoxInsideTheRoom) {
  room.width = 40;
  room.height = 30;
  Random_SetSeed(7);
  CInstance *tall = Put(qt::oBase, 100, 100, qt::sTall); // 8x24, centred origin
  CInstance *plain =
      Put(qt::oOther, 100, 100, -1); // no sprite: the room's range
  for (int run = 0; run < 50; ++run) {
    Call("move_random", tall, {Number(0), Number(0)});
    tall->UpdateBoundingBox(true);
    EXPECT_GE(tall->i_bbox.left, 0.0f);
    EXPECT_GE(tall->i_bbox.top, 0.0f);
    EXPECT_LE(tall->i_bbox.right, 40.0f);
    EXPECT_LE(tall->i_bbox.bottom, 30.0f);
    Call("move_random", plain, {Number(0), Number(0)});
    EXPECT_TRUE(plain->x >= 0 && plain->x < 40 && plain->y >= 0 &&
                plain->y < 30)
        << plain->x << "," << plain->y;
  }
}

// --- Linear planner
// -------------------------------------------------------------------------

TEST_F(MotionPlannerTest, LinearStepStopsBeforeTheObstaclesItIsToldAbout) {
  struct Case {
    const char *what;
    const char *builtin;
    int32_t obstacle;
    double last; // check-all flag or object
    float stopX;
  };
  const Case cases[] = {
      {"solid wall, check all off", "mp_linear_step", qt::oWall, 0, 20},
      {"non-solid passes with check all off", "mp_linear_step", qt::oOther, 0,
       100},
      {"non-solid stops with check all on", "mp_linear_step", qt::oOther, 1,
       20},
      {"object form naming the obstacle", "mp_linear_step_object", qt::oOther,
       qt::oOther, 20},
      {"object form naming another object", "mp_linear_step_object", qt::oWall,
       qt::oOther, 100},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    CInstance *obstacle = Put(c.obstacle, 40, 0);
    CInstance *self = Put(qt::oBase, 0, 0);
    double reached = 0;
    for (int call = 0; call < 40 && reached == 0; ++call)
      reached = Num(c.builtin, self,
                    {Number(100), Number(0), Number(5), Number(c.last)});
    EXPECT_FLOAT_EQ(self->x, c.stopX);
    EXPECT_EQ(reached, c.stopX == 100 ? 1.0 : 0.0);
    Remove(self);
    Remove(obstacle);
  }
}

TEST_F(MotionPlannerTest,
       LinearStepWithinOneStepReportsArrivalEvenWhenBlocked) {
  CInstance *self = Put(qt::oBase, 0, 0);
  EXPECT_EQ(
      Num("mp_linear_step", self, {Number(3), Number(0), Number(5), Bool(0)}),
      1.0);
  EXPECT_FLOAT_EQ(self->x, 3.0f);
  EXPECT_EQ(
      Num("mp_linear_step", self, {Number(3), Number(0), Number(5), Bool(0)}),
      1.0);
  Put(qt::oWall, 20, 0);
  EXPECT_EQ(
      Num("mp_linear_step", self, {Number(6), Number(0), Number(5), Bool(0)}),
      1.0);
  EXPECT_FLOAT_EQ(self->x, 3.0f);
}

TEST_F(MotionPlannerTest, LinearPathRecordsTheWalkAndPutsSelfBack) {
  Put(qt::oWall, 40, 0);
  CInstance *self = Put(qt::oBase, 0, 0);
  self->SetDirection(123);
  const int32_t path = Path_Add();
  EXPECT_EQ(Num("mp_linear_path", self,
                {Number(path), Number(100), Number(0), Number(5), Bool(0)}),
            0.0);
  const CPath *p = Path_Get(path);
  ASSERT_EQ(p->GetNumber(), 5); // start, 5, 10, 15, 20: never the goal
  for (int32_t k = 0; k < 5; ++k)
    EXPECT_FLOAT_EQ(p->GetPoint(k).x, 5.0f * k);
  EXPECT_FALSE(p->GetClosed());
  EXPECT_FLOAT_EQ(self->x, 0.0f);
  EXPECT_FLOAT_EQ(self->i_direction, 123.0f);

  // Already on the goal: two equal points and success.
  EXPECT_EQ(
      Num("mp_linear_path_object", self,
          {Number(path), Number(0), Number(0), Number(5), Number(qt::oWall)}),
      1.0);
  ASSERT_EQ(p->GetNumber(), 2);
  EXPECT_FLOAT_EQ(p->GetPoint(1).x, 0.0f);

  // A missing path is an error and leaves the result alone.
  EXPECT_EQ(zqtest::ExpectScriptError([&] {
              Call(
                  "mp_linear_path", self,
                  {Number(path + 7), Number(0), Number(0), Number(5), Bool(0)});
            }),
            "Trying to assign to a non-existing path.");
}

// --- Potential-field planner
// -----------------------------------------------------------------

TEST_F(MotionPlannerTest, PotentialStepSteersAroundAWall) {
  CInstance *wall = Put(qt::oWall, 40, 0);
  CInstance *self = Put(qt::oBase, 0, 0);
  double reached = 0;
  float furthest = 0;
  int calls = 0;
  for (; calls < 200 && reached == 0; ++calls) {
    reached = Num("mp_potential_step", self,
                  {Number(100), Number(0), Number(4), Bool(0)});
    EXPECT_FALSE(self->CollideInstance(wall, true))
        << "at " << self->x << "," << self->y;
    furthest = std::max(furthest, std::fabs(self->y));
  }
  EXPECT_EQ(reached, 1.0);
  EXPECT_FLOAT_EQ(self->x, 100.0f);
  EXPECT_FLOAT_EQ(self->y, 0.0f);
  EXPECT_GE(furthest, 16.0f); // went round the 16-pixel wall
}

TEST_F(MotionPlannerTest, PotentialStepTurnsOnTheSpotWhenBoxedIn) {
  // Walls on all eight sides, two steps away.
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      if (dx != 0 || dy != 0)
        Put(qt::oWall, 100 + dx * 18.0f, 100 + dy * 18.0f);
  CInstance *self = Put(qt::oBase, 100, 100);
  for (float expected : {30.0f, 60.0f, 90.0f}) {
    EXPECT_EQ(Num("mp_potential_step", self,
                  {Number(300), Number(100), Number(4), Bool(0)}),
              0.0);
    EXPECT_FLOAT_EQ(self->i_direction, expected);
    EXPECT_FLOAT_EQ(self->x, 100.0f);
  }
  // Settings: at least 1 each, no turn on the spot.
  Call("mp_potential_settings", self,
       {Number(0), Number(0), Number(0), Bool(0)});
  EXPECT_EQ(Motion_PotentialSettings().maxRotation, 1.0f);
  EXPECT_EQ(Motion_PotentialSettings().rotationStep, 1.0f);
  EXPECT_EQ(Motion_PotentialSettings().ahead, 1.0f);
  Num("mp_potential_step", self,
      {Number(300), Number(100), Number(4), Bool(0)});
  EXPECT_FLOAT_EQ(self->i_direction, 90.0f);
}

TEST_F(MotionPlannerTest, PotentialPathReachesOrGivesUpAndPutsSelfBack) {
  CInstance *wall = Put(qt::oWall, 40, 0);
  CInstance *self = Put(qt::oBase, 0, 0);
  self->SetDirection(10);
  const int32_t path = Path_Add();
  CPath *p = Path_Get(path);
  p->AddPoint(1, 2, 3);
  // A factor below 1 gives up before touching the path.
  EXPECT_EQ(Num("mp_potential_path", self,
                {Number(path), Number(100), Number(0), Number(4), Number(0.5),
                 Bool(0)}),
            0.0);
  EXPECT_EQ(p->GetNumber(), 1);

  EXPECT_EQ(Num("mp_potential_path", self,
                {Number(path), Number(100), Number(0), Number(4), Number(3),
                 Bool(0)}),
            1.0);
  const int32_t n = p->GetNumber();
  ASSERT_GT(n, 25);
  EXPECT_FLOAT_EQ(p->GetPoint(0).x, 0.0f);
  EXPECT_FLOAT_EQ(p->GetPoint(n - 1).x, 100.0f);
  EXPECT_FLOAT_EQ(p->GetPoint(n - 1).y, 0.0f);
  EXPECT_FLOAT_EQ(self->x, 0.0f);
  EXPECT_FLOAT_EQ(self->y, 0.0f);
  EXPECT_FLOAT_EQ(self->i_direction, 10.0f);

  // Boxed in by the object named: the walk stalls and gives up.
  Remove(wall);
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy)
      if (dx != 0 || dy != 0)
        Put(qt::oOther, dx * 18.0f, dy * 18.0f);
  EXPECT_EQ(Num("mp_potential_path_object", self,
                {Number(path), Number(100), Number(0), Number(4), Number(3),
                 Number(qt::oOther)}),
            0.0);
  EXPECT_EQ(p->GetNumber(),
            1 + 101); // the start, then one point per pass until 101 stalls
  EXPECT_FLOAT_EQ(self->i_direction, 10.0f);
}

// --- Grid cells of instances
// ----------------------------------------------------------------

TEST_F(MotionPlannerTest, GridAddInstancesMarksBoxOrShapeCells) {
  // 2-pixel cells; the disc's 16x16 box covers columns and rows 4..11.
  Put(qt::oOther, 8, 8, qt::sDisc);
  CInstance *hidden = Put(qt::oOther, 40, 40, qt::sBox);
  hidden->m_Instflags |= INSTANCE_DEACTIVATED;
  Put(qt::oWall, 0, 40, qt::sBox); // another object: never marked
  CInstance *self = Put(qt::oBase, 60, 60);
  for (bool precise : {false, true}) {
    SCOPED_TRACE(precise ? "precise" : "box");
    const double grid = Num(
        "mp_grid_create", self,
        {Number(0), Number(0), Number(32), Number(32), Number(2), Number(2)});
    Call("mp_grid_add_instances", self,
         {Number(grid), Number(qt::oOther), Bool(precise)});
    for (int32_t h = 0; h < 32; ++h) {
      for (int32_t v = 0; v < 32; ++v) {
        bool covered = h >= 4 && h <= 11 && v >= 4 && v <= 11;
        if (covered && precise) {
          // Any mask pixel of the disc inside the cell.
          covered = false;
          for (int px = 2 * h - 8; px < 2 * h - 6; ++px)
            for (int py = 2 * v - 8; py < 2 * v - 6; ++py)
              covered = covered ||
                        (px - 7.5f) * (px - 7.5f) + (py - 7.5f) * (py - 7.5f) <=
                            49.0f;
        }
        EXPECT_EQ(MotionGrid_GetCell(static_cast<int32_t>(grid), h, v),
                  covered ? -1 : 0)
            << h << "," << v;
      }
    }
  }
}

// --- Movement helpers through their built-ins
// ------------------------------------------------

TEST_F(MotionPlannerTest, MovementHelpersActOnSelfThroughTheirBuiltins) {
  // A solid wall right of the origin, a non-solid block left of it.
  Put(qt::oWall, 40, 0);
  Put(qt::oOther, -40, 0);
  struct Case {
    const char *builtin;
    std::vector<double> args;
    float x, y, hspeed;     // start
    float ex, ey, ehs, evs; // expected
  };
  const Case cases[] = {
      {"move_contact_solid", {0, 100}, 0, 0, 0, 24, 0, 0, 0},
      {"move_contact_solid", {180, 100}, 0, 0, 0, -100, 0, 0, 0},
      {"move_contact_all", {180, 100}, 0, 0, 0, -24, 0, 0, 0},
      {"move_outside_solid", {0, 100}, 30, 0, 0, 56, 0, 0, 0},
      {"move_outside_solid", {180, 100}, -30, 0, 0, -30, 0, 0, 0},
      {"move_outside_all", {180, 100}, -30, 0, 0, -56, 0, 0, 0},
      {"move_bounce_solid", {0}, 20, 0, 6, 20, 0, -6, 0},
      {"move_bounce_solid", {0}, -20, 0, -6, -20, 0, -6, 0},
      {"move_bounce_all", {0}, -20, 0, -6, -20, 0, 6, 0},
      {"move_towards_point", {3, -4, 10}, 0, 0, 0, 0, 0, 6, -8},
      {"move_snap", {16, 16}, 20, 9, 0, 16, 16, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.builtin);
    CInstance *self = Put(qt::oBase, c.x, c.y);
    self->SetHSpeed(c.hspeed);
    std::vector<RValue> args;
    for (double a : c.args)
      args.push_back(Number(a));
    Call(c.builtin, self, args);
    EXPECT_NEAR(self->x, c.ex, 1e-3);
    EXPECT_NEAR(self->y, c.ey, 1e-3);
    EXPECT_NEAR(self->i_hspeed, c.ehs, 1e-4);
    EXPECT_NEAR(self->i_vspeed, c.evs, 1e-4);
    Remove(self);
  }
}

} // namespace

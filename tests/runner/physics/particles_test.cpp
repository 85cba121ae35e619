// Physics particles as scripts reach them: the runner's start-up on a
// written data file with a physics room, the particle built-ins called by
// name, frames run through the main loop, data read back through buffers.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runner/core/job_manager.h"
#include "runner/physics/particles/physics_particles.h"
#include "runner/physics/physics_install.h"
#include "runner/physics/physics_world.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/instance_id_map.h"
#include "physics_runner_fixture.h"
#include "runner/script/test_support.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/runner.h"

namespace fs = std::filesystem;

namespace {

enum : int32_t { oTank = 10 };
constexpr int32_t kTank = 100001;

RValue N(double d) { return zqtest::Number(d); }

double Call(const char* name, std::vector<double> args = {}) {
  std::vector<RValue> values;
  for (double a : args) values.push_back(N(a));
  RValue r = zqtest::CallBuiltinByName(name, std::move(values), InstanceIdMap_Find(kTank));
  // Buffer reads give integer kinds for the integer types.
  const double v = r.Kind() == KIND_UNDEFINED ? std::nan("") : RValue_ToReal(&r);
  RValue_Free(&r);
  return v;
}

struct Particle {
  float x, y;
  int32_t category;
};

struct ParticlesTest : physicstest::RunnerFixture {
  void Start(bool physics = true) {
    zqdata::RoomDef room = physicstest::Room("rTank", physics);
    room.instances = {rt::Placed(oTank, kTank, 0, 0)};
    zqdata::DataFile file = RoomsFixture::Game({room});
    zqdata::ObjectDef tank;
    tank.name = "oTank";
    file.objects.push_back(tank);
    StartGame(file);
  }
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) MainLoop_Tick();
  }

  // A group of the given half extents (room units) centred at (x, y).
  static double BoxGroup(double x, double y, double hw, double hh, int32_t category, double colour = 0) {
    Call("physics_particle_group_begin", {0, 0, x, y, 0, 0, 0, 0, colour, 1, 1, static_cast<double>(category)});
    Call("physics_particle_group_box", {hw, hh});
    return Call("physics_particle_group_end");
  }

  // Every particle's position and category, read through a buffer.
  static std::vector<Particle> Particles() {
    const int count = static_cast<int>(Call("physics_particle_count"));
    const double buffer = Call("buffer_create", {static_cast<double>(count * 12 + 1), 0, 1});
    Call("physics_particle_get_data", {buffer, 2 | 16});
    std::vector<Particle> out;
    for (int i = 0; i < count; ++i) {
      Particle p;
      p.x = static_cast<float>(Call("buffer_peek", {buffer, i * 12.0, 8}));
      p.y = static_cast<float>(Call("buffer_peek", {buffer, i * 12.0 + 4, 8}));
      p.category = static_cast<int32_t>(Call("buffer_peek", {buffer, i * 12.0 + 8, 6}));
      out.push_back(p);
    }
    Call("buffer_delete", {buffer});
    return out;
  }

  static std::vector<uint8_t> Bytes(double buffer, int n) {
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(Call("buffer_peek", {buffer, double(i), 1})));
    return out;
  }
};

// Radius 5 room units at 0.1 metres a unit: particles 0.75 diameters (7.5
// units) apart on a lattice through the group's position.
TEST_F(ParticlesTest, AGroupFillsItsShapeOnTheLatticeOfTheParticleRadius) {
  Start();
  Call("physics_particle_set_radius", {5});
  EXPECT_NEAR(Call("physics_particle_get_radius"), 5.0, 1e-4);
  // Half extents 16: lattice points at -15, -7.5, 0, 7.5, 15 on each axis.
  const double box = BoxGroup(100, 50, 16, 16, 1);
  EXPECT_EQ(box, 0.0);
  EXPECT_EQ(Call("physics_particle_group_count", {box}), 25.0);
  EXPECT_EQ(Call("physics_particle_count"), 25.0);
  std::vector<Particle> ps = Particles();
  ASSERT_EQ(ps.size(), 25u);
  EXPECT_NEAR(ps.front().x, 85.0, 1e-3);
  EXPECT_NEAR(ps.front().y, 35.0, 1e-3);
  EXPECT_NEAR(ps.back().x, 115.0, 1e-3);
  EXPECT_NEAR(ps.back().y, 65.0, 1e-3);
  EXPECT_NEAR(Call("physics_particle_group_get_centre_x", {box}), 100.0, 1e-3);
  EXPECT_NEAR(Call("physics_particle_group_get_x", {box}), 100.0, 1e-3);
  // A circle of radius 8 holds the lattice points within 8 of its centre.
  Call("physics_particle_group_circle", {8});
  EXPECT_EQ(Call("physics_particle_group_count", {Call("physics_particle_group_end")}), 5.0);
  // A zero box is a 1 x 1 unit box: only its centre point.
  Call("physics_particle_group_box", {0, 0});
  EXPECT_EQ(Call("physics_particle_group_count", {Call("physics_particle_group_end")}), 1.0);
  // A polygon from its points (a triangle holding the origin and two more).
  Call("physics_particle_group_polygon");
  for (auto [x, y] : {std::pair{-1.0, -1.0}, {16.0, -1.0}, {-1.0, 16.0}})
    Call("physics_particle_group_add_point", {x, y});
  EXPECT_EQ(Call("physics_particle_group_count", {Call("physics_particle_group_end")}), 6.0);
  // The maximum count stops a group part-way.
  Call("physics_particle_set_max_count", {60});
  Call("physics_particle_group_box", {16, 16});
  EXPECT_EQ(Call("physics_particle_group_count", {Call("physics_particle_group_end")}), 23.0);
  EXPECT_EQ(Call("physics_particle_create", {0, 0, 0, 0, 0, 0, 1, 0}), -1.0);
}

TEST_F(ParticlesTest, ParticlesFallAndStayInsideAStaticTank) {
  Start();
  // A U-shaped chain: walls at x 0 and 200, floor at y 200.
  const double chain = Call("physics_fixture_create");
  Call("physics_fixture_set_chain_shape", {chain, 0});
  for (auto [x, y] : {std::pair{0.0, -100.0}, {0.0, 200.0}, {200.0, 200.0}, {200.0, -100.0}})
    Call("physics_fixture_add_point", {chain, x, y});
  ASSERT_EQ(Call("physics_fixture_bind", {chain, kTank}), 0.0);
  Call("physics_particle_set_radius", {2});
  const double group = BoxGroup(100, 40, 40, 30, 7);
  const double count = Call("physics_particle_group_count", {group});
  ASSERT_GT(count, 300.0);
  Frames(300);
  const std::vector<Particle> ps = Particles();
  ASSERT_EQ(static_cast<double>(ps.size()), count);
  float lowest = 0.0f;
  for (const Particle& p : ps) {
    EXPECT_LT(p.y, 200.0f);
    EXPECT_GT(p.x, 0.0f);
    EXPECT_LT(p.x, 200.0f);
    lowest = std::max(lowest, p.y);
  }
  // They fell all the way: the bottom layer rests on the floor, a radius up.
  EXPECT_NEAR(lowest, 198.0f, 1.0f);
  EXPECT_GT(Call("physics_particle_group_get_centre_y", {group}), 150.0);
  // And came to rest.
  EXPECT_LT(std::fabs(Call("physics_particle_group_get_vel_y", {group})), 5.0);
}

TEST_F(ParticlesTest, ADynamicBodyIsPushedByParticlesFallingOnIt) {
  Start();
  CInstance* tank = InstanceIdMap_Find(kTank);
  const double box = Call("physics_fixture_create");
  Call("physics_fixture_set_box_shape", {box, 20, 5});
  Call("physics_fixture_set_density", {box, 1});
  ASSERT_EQ(Call("physics_fixture_bind", {box, kTank}), 0.0);
  Call("physics_world_gravity", {0, 0});
  Call("physics_particle_set_radius", {2});
  // A column moving down onto the body at 100 units a second.
  Call("physics_particle_group_begin", {0, 0, 0, -40, 0, 0, 100, 0, 0, 1, 1, 0});
  Call("physics_particle_group_box", {10, 10});
  Call("physics_particle_group_end");
  Frames(60);
  EXPECT_GT(tank->y, 1.0f);
  for (const Particle& p : Particles()) EXPECT_LT(p.y, tank->y - 5.0f);
}

TEST_F(ParticlesTest, DeletingByRegionAndByGroupRemovesExactlyThoseParticles) {
  Start();
  Call("physics_world_gravity", {0, 0});
  Call("physics_particle_set_radius", {5});
  const double left = BoxGroup(0, 0, 16, 16, 1);     // 25 at -15 .. 15
  const double right = BoxGroup(200, 0, 16, 16, 2);  // 25 at 185 .. 215
  Call("physics_particle_create", {0, 100, 0, 0, 0, 0, 1, 3});
  ASSERT_EQ(Call("physics_particle_count"), 51.0);

  struct Region {
    const char* what;
    std::function<void()> erase;
    std::function<bool(const Particle&)> inside;
  };
  const std::vector<Region> regions = {
      {"box", [] { Call("physics_particle_delete_region_box", {-15, 0, 4, 20}); },
       [](const Particle& p) { return std::fabs(p.x + 15) <= 4 && std::fabs(p.y) <= 20; }},
      {"circle", [] { Call("physics_particle_delete_region_circle", {200, 0, 9}); },
       [](const Particle& p) { return std::hypot(p.x - 200, p.y) <= 9; }},
      {"polygon",
       [] {
         const double list = Call("ds_list_create");
         for (double v : {-20.0, -20.0, 20.0, -20.0, 20.0, -10.0, -20.0, -10.0, 99.0}) Call("ds_list_add", {list, v});
         Call("physics_particle_delete_region_poly", {list});
         Call("ds_list_destroy", {list});
       },
       [](const Particle& p) { return p.x >= -20 && p.x <= 20 && p.y >= -20 && p.y <= -10; }},
  };
  for (const Region& region : regions) {
    const std::vector<Particle> before = Particles();
    int32_t inside = 0;
    for (const Particle& p : before) inside += region.inside(p) ? 1 : 0;
    ASSERT_GT(inside, 0) << region.what;
    region.erase();
    // Marked now, gone at the next step.
    EXPECT_EQ(Call("physics_particle_count"), static_cast<double>(before.size())) << region.what;
    Frames(1);
    const std::vector<Particle> after = Particles();
    EXPECT_EQ(after.size(), before.size() - static_cast<size_t>(inside)) << region.what;
  }
  const std::vector<Particle> before = Particles();
  const double rightCount = Call("physics_particle_group_count", {right});
  const double leftCount = Call("physics_particle_group_count", {left});
  EXPECT_EQ(leftCount + rightCount + 1, static_cast<double>(before.size()));
  Call("physics_particle_group_delete", {right});
  EXPECT_EQ(Call("physics_particle_group_count", {right}), 0.0);  // the handle is empty at once
  Frames(1);
  const std::vector<Particle> after = Particles();
  ASSERT_EQ(static_cast<double>(after.size()), leftCount + 1);
  for (const Particle& p : after) EXPECT_NE(p.category, 2);
  EXPECT_EQ(Call("physics_particle_group_count", {left}), leftCount);
  // Out-of-range indices are ignored.
  Call("physics_particle_delete", {-1});
  Call("physics_particle_delete", {leftCount + 1});
  Frames(1);
  EXPECT_EQ(Call("physics_particle_count"), leftCount + 1);
  // One particle by index.
  Call("physics_particle_delete", {0});
  Frames(1);
  EXPECT_EQ(Call("physics_particle_count"), leftCount);
  EXPECT_EQ(Call("physics_particle_group_count", {left}), leftCount - 1);
}

TEST_F(ParticlesTest, GroupHandlesTakeTheFirstEmptySlotAndJoinsKeepRunsTogether) {
  Start();
  Call("physics_world_gravity", {0, 0});
  Call("physics_particle_set_radius", {5});
  // Three groups fill a table grown 1 -> 3; the fourth grows it to 6.
  std::vector<double> handles;
  for (int k = 0; k < 4; ++k) handles.push_back(BoxGroup(k * 100.0, 0, 8, 8, k + 1));
  EXPECT_EQ(handles, (std::vector<double>{0, 1, 2, 3}));
  EXPECT_EQ(Physics_CurrentWorld()->particles->Groups().size(), 6u);
  // A single particle between groups 0 and 2 stays out of either run.
  Call("physics_particle_create", {0, 50, 50, 0, 0, 0, 1, 9});
  BoxGroup(600, 0, 8, 8, 5);  // slot 4
  // Join 2 into 0 (it lies after 0), then 4 into 3 and 3 into 1 (before).
  Call("physics_particle_group_join", {0, 2});
  Call("physics_particle_group_join", {3, 4});
  Call("physics_particle_group_join", {1, 3});
  EXPECT_EQ(Call("physics_particle_group_count", {2}), 0.0);
  EXPECT_EQ(Call("physics_particle_group_count", {0}), 18.0);
  EXPECT_EQ(Call("physics_particle_group_count", {1}), 27.0);
  // Each group's data is its own particles' and no others'.
  const double buffer = Call("buffer_create", {1024, 1, 1});
  for (auto [group, categories] : {std::pair{0.0, std::vector<int>{1, 3}}, {1.0, std::vector<int>{2, 4, 5}}}) {
    Call("physics_particle_group_get_data", {group, buffer, 16});
    const double n = Call("physics_particle_group_count", {group});
    std::vector<int> seen;
    for (int i = 0; i < n; ++i) {
      const int c = static_cast<int>(Call("buffer_peek", {buffer, i * 4.0, 6}));
      if (seen.empty() || seen.back() != c) seen.push_back(c);
    }
    EXPECT_EQ(seen, categories) << "group " << group;
  }
  // The emptied slots are the next groups'; ending again repeats the
  // pending definition, shape included.
  EXPECT_EQ(BoxGroup(0, 200, 8, 8, 6), 2.0);
  EXPECT_EQ(Call("physics_particle_group_end"), 3.0);
  EXPECT_EQ(Call("physics_particle_group_count", {3}), 9.0);
  EXPECT_EQ(Call("physics_particle_count"), 9.0 * 7 + 1);
  Frames(1);
  EXPECT_EQ(Call("physics_particle_count"), 9.0 * 7 + 1);
  Call("buffer_delete", {buffer});
}

TEST_F(ParticlesTest, ARigidGroupTurnsAndMovesAsOne) {
  Start();
  Call("physics_world_gravity", {0, 0});
  Call("physics_particle_set_radius", {5});
  // Rigid, at (100, 100), 30 units a second to the right, turning 90 degrees
  // a second (the angular speed is not negated).
  Call("physics_particle_group_begin", {0, 2, 100, 100, 0, 30, 0, 90, 0, 1, 1, 0});
  Call("physics_particle_group_box", {16, 8});
  const double group = Call("physics_particle_group_end");
  EXPECT_NEAR(Call("physics_particle_group_get_vel_x", {group}), 30.0, 1e-3);
  EXPECT_NEAR(Call("physics_particle_group_get_ang_vel", {group}), 90.0, 1e-2);
  Frames(60);  // one second
  EXPECT_NEAR(Call("physics_particle_group_get_ang_vel", {group}), 90.0, 1.0);
  EXPECT_NEAR(Call("physics_particle_group_get_angle", {group}), 90.0, 2.0);
  EXPECT_NEAR(Call("physics_particle_group_get_x", {group}), 130.0, 1.0);
  EXPECT_NEAR(Call("physics_particle_group_get_centre_x", {group}), 130.0, 1.0);
  EXPECT_NEAR(Call("physics_particle_group_get_centre_y", {group}), 100.0, 1.0);
  // The box turned a quarter: it is now taller than wide.
  float left = 1e9f, right = -1e9f, top = 1e9f, bottom = -1e9f;
  for (const Particle& p : Particles()) {
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  EXPECT_NEAR(right - left, 15.0, 1.5);
  EXPECT_NEAR(bottom - top, 30.0, 1.5);
}

TEST_F(ParticlesTest, DataCopiesHoldTheFieldsInTheirFixedLayout) {
  Start();
  Call("physics_particle_set_radius", {5});
  // Colour 0x332211 (r 0x11, g 0x22, b 0x33) at alpha 0.5: a = 127. The
  // alpha byte is the low byte of alpha * 255 as a whole number: 1.5 gives
  // 382 & 255 = 0x7E, -0.2 gives -51 & 255 = 0xCD.
  Call("physics_particle_create", {4, 10, 20, 30, -40, 0x332211, 0.5, -7});
  Call("physics_particle_create", {0, -1.5, 2.25, 0, 0, 0xFFFFFF, 1.5, 1});
  Call("physics_particle_create", {32, 0, 0, 0, 0, 0, -0.2, 2});
  const double buffer = Call("buffer_create", {64, 0, 1});
  Call("buffer_seek", {buffer, 0, 4});
  Call("physics_particle_get_data", {buffer, 2 | 8});
  EXPECT_EQ(Call("buffer_tell", {buffer}), 4.0);  // back where writing began
  auto f32 = [](float v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    return std::vector<uint8_t>(b, b + 4);
  };
  auto u32 = [](uint32_t v) { return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; };
  std::vector<uint8_t> expected(4, 0);
  for (const std::vector<uint8_t>& part :
       {f32(10), f32(20), u32(0x7F112233u), f32(-1.5f), f32(2.25f), u32(0x7EFFFFFFu), f32(0), f32(0), u32(0xCD000000u)})
    expected.insert(expected.end(), part.begin(), part.end());
  expected.resize(4 + 36 + 4, 0);
  EXPECT_EQ(Bytes(buffer, 44), expected);

  // Every field of one particle: flags, position, velocity, colour, category.
  Call("buffer_seek", {buffer, 0, 0});
  Call("physics_particle_get_data_particle", {0, buffer, 31});
  std::vector<uint8_t> one;
  for (const std::vector<uint8_t>& part : {u32(4), f32(10), f32(20), f32(30), f32(-40), u32(0x7F112233u), u32(0xFFFFFFF9u)})
    one.insert(one.end(), part.begin(), part.end());
  EXPECT_EQ(Bytes(buffer, 28), one);
  // An index at the count writes nothing.
  Call("buffer_fill", {buffer, 0, 1, 0, 64});
  Call("physics_particle_get_data_particle", {3, buffer, 31});
  EXPECT_EQ(Bytes(buffer, 8), std::vector<uint8_t>(8, 0));
  // A bad buffer index is reported after the world check.
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Call("physics_particle_get_data", {buffer + 50, 2}); }),
            "Illegal Buffer Index");
  Call("buffer_delete", {buffer});
  // Flags by index and by category.
  Call("physics_particle_set_category_flags", {2, 64});
  Call("physics_particle_set_flags", {1, 8});
  const double flags = Call("buffer_create", {16, 0, 1});
  Call("physics_particle_get_data", {flags, 1});
  EXPECT_EQ(Bytes(flags, 12), (std::vector<uint8_t>{4, 0, 0, 0, 8, 0, 0, 0, 64, 0, 0, 0}));
  Call("buffer_delete", {flags});
}

TEST_F(ParticlesTest, BadPolygonsAndListsAreReportedWithoutHarm) {
  Start();
  Call("physics_world_gravity", {0, 0});
  Call("physics_particle_set_radius", {5});
  Call("physics_particle_create", {0, 0, 0, 0, 0, 0, 1, 0});
  Call("physics_particle_create", {0, 50, 50, 0, 0, 0, 1, 0});
  const char* kBox =
      "Too few vertices in particle polygon shape (fewer than 3 points or no area): a box of 1 x 1 metres is used";
  // Three numbers are one point: the stand-in box (1 metre = 10 units) still deletes.
  const double list = Call("ds_list_create");
  for (double v : {0.0, 0.0, 5.0}) Call("ds_list_add", {list, v});
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Call("physics_particle_delete_region_poly", {list}); }), kBox);
  Frames(1);
  EXPECT_EQ(Call("physics_particle_count"), 1.0);
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Call("physics_particle_delete_region_poly", {list + 10}); }),
            "Data structure with index does not exist.");
  // Collinear points make no polygon either; the group is still made.
  Call("physics_particle_group_polygon");
  for (double x : {0.0, 10.0, 20.0}) Call("physics_particle_group_add_point", {x, 0});
  EXPECT_EQ(zqtest::ExpectScriptError([] { Call("physics_particle_group_end"); }), kBox);
  EXPECT_EQ(Physics_CurrentWorld()->particles->Groups().size(), 1u);
  EXPECT_GT(Call("physics_particle_group_count", {0}), 0.0);
  // A shape of millions of lattice points, or a group placed at no number,
  // is refused whole.
  const double before = Call("physics_particle_count");
  Call("physics_particle_group_box", {1e6, 1e6});
  EXPECT_EQ(zqtest::ExpectScriptError([] { Call("physics_particle_group_end"); }),
            "physics_particle_group_end: the group's shape is too large for the particle radius");
  Call("physics_particle_group_begin", {0, 0, std::nan(""), 0, 0, 0, 0, 0, 0, 1, 1, 0});
  Call("physics_particle_group_box", {10, 10});
  EXPECT_EQ(zqtest::ExpectScriptError([] { Call("physics_particle_group_end"); }),
            "physics_particle_group_end: the group's position or motion is not a number");
  EXPECT_EQ(Call("physics_particle_create", {0, std::nan(""), 0, 0, 0, 0, 1, 0}), -1.0);
  EXPECT_EQ(Call("physics_particle_count"), before);
  EXPECT_EQ(Physics_CurrentWorld()->particles->Groups().size(), 1u);
}

TEST_F(ParticlesTest, EachParticleBuiltInNeedsAWorld) {
  Start(false);
  struct Row {
    const char* name;
    int args;
    const char* messageName;  // null: its own name
    bool minusOne;            // its result without a world
  };
  const std::vector<Row> rows = {
      {"physics_particle_create", 8, nullptr, true},
      {"physics_particle_delete", 1, nullptr, false},
      {"physics_particle_delete_region_circle", 3, nullptr, false},
      {"physics_particle_delete_region_box", 4, nullptr, false},
      {"physics_particle_delete_region_poly", 1, nullptr, false},
      {"physics_particle_set_flags", 2, nullptr, false},
      {"physics_particle_set_category_flags", 2, nullptr, false},
      {"physics_particle_count", 0, nullptr, true},
      {"physics_particle_get_data", 2, "physics_particle_data", true},
      {"physics_particle_get_data_particle", 3, nullptr, true},
      {"physics_particle_group_begin", 12, nullptr, false},
      {"physics_particle_group_circle", 1, nullptr, false},
      {"physics_particle_group_box", 2, nullptr, false},
      {"physics_particle_group_polygon", 0, nullptr, false},
      {"physics_particle_group_add_point", 2, nullptr, false},
      {"physics_particle_group_end", 0, nullptr, true},
      {"physics_particle_group_join", 2, nullptr, false},
      {"physics_particle_group_delete", 1, nullptr, false},
      {"physics_particle_group_count", 1, nullptr, false},
      {"physics_particle_group_get_data", 3, nullptr, true},
      {"physics_particle_group_get_mass", 1, nullptr, true},
      {"physics_particle_group_get_inertia", 1, nullptr, true},
      {"physics_particle_group_get_centre_x", 1, nullptr, true},
      {"physics_particle_group_get_centre_y", 1, nullptr, true},
      {"physics_particle_group_get_vel_x", 1, nullptr, true},
      {"physics_particle_group_get_vel_y", 1, nullptr, true},
      {"physics_particle_group_get_ang_vel", 1, nullptr, true},
      {"physics_particle_group_get_x", 1, nullptr, true},
      {"physics_particle_group_get_y", 1, nullptr, true},
      {"physics_particle_group_get_angle", 1, nullptr, true},
      {"physics_particle_set_group_flags", 2, nullptr, false},
      {"physics_particle_get_group_flags", 1, nullptr, false},
      {"physics_particle_get_max_count", 0, "physics_particle_max_count", true},
      {"physics_particle_get_radius", 0, "physics_particle_radius", true},
      {"physics_particle_get_density", 0, "physics_particle_density", true},
      {"physics_particle_get_damping", 0, "physics_particle_damping", true},
      {"physics_particle_get_gravity_scale", 0, "physics_particle_gravity_scale", true},
      {"physics_particle_set_max_count", 1, nullptr, false},
      {"physics_particle_set_radius", 1, nullptr, false},
      {"physics_particle_set_density", 1, nullptr, false},
      {"physics_particle_set_damping", 1, nullptr, false},
      {"physics_particle_set_gravity_scale", 1, nullptr, false},
  };
  for (const Row& row : rows) {
    double result = 0.0;
    const std::string message = zqtest::ExpectScriptError([&] {
      std::vector<RValue> args(static_cast<size_t>(row.args), N(0));
      RValue r = zqtest::CallBuiltinByName(row.name, std::move(args), InstanceIdMap_Find(kTank));
      result = r.Kind() == KIND_NUMBER ? r.val : std::nan("");
      RValue_Free(&r);
    });
    EXPECT_EQ(message, std::string(row.messageName ? row.messageName : row.name) +
                           "() The current room does not have a physics world representation");
  }
  // The result the script sees is -1 where the built-in gives one.
  for (const Row& row : rows) {
    if (!row.minusOne) continue;
    Error_State().errorsSuppressed = true;
    std::vector<RValue> args(static_cast<size_t>(row.args), N(0));
    RValue r = zqtest::CallBuiltinByName(row.name, std::move(args), InstanceIdMap_Find(kTank));
    EXPECT_EQ(r.Kind() == KIND_NUMBER ? r.val : 0.0, -1.0) << row.name;
    RValue_Free(&r);
    Error_State().errorsSuppressed = false;
  }
}

}  // namespace

// The physics layer as a game reaches it: the runner's own start-up on a
// written data file whose first room has a physics world, bodies made with
// the physics built-ins called by name, frames run through the main loop.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "runner/core/job_manager.h"
#include "runner/physics/physics_install.h"
#include "runner/physics/physics_world.h"
#include "runner/script/instance_id_map.h"
#include "physics_runner_fixture.h"
#include "runner/script/test_support.h"
#include "runner/script/variables.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/runner.h"
#include "runner/world/variables/builtin_variables.h"

namespace fs = std::filesystem;

namespace {

enum : int32_t { oPhBox = 10, oPhGround = 11, oPhPlain = 12 };
constexpr int32_t kBox = 100001;
constexpr int32_t kGround = 100002;
constexpr int32_t kPlain = 100003;

struct Hit {
  int32_t self;
  int32_t other;
  int32_t subtype;
  int64_t frame;
};
std::vector<Hit> g_hits;
int64_t g_frame = 0;

void RecordHit(CInstance* self, CInstance* other) {
  g_hits.push_back({self->id, other->id, Event_CurrentNumber(), g_frame});
}

double Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr) {
  RValue r = zqtest::CallBuiltinByName(name, std::move(args), self);
  const double v = r.Kind() == KIND_NUMBER ? r.val : std::nan("");
  RValue_Free(&r);
  return v;
}

RValue N(double d) { return zqtest::Number(d); }

double Read(CInstance* instance, const char* name) {
  RValue out = zqtest::Undefined();
  Variable_GetFromObject(instance, BuiltinVariable_Find(name), ARRAY_INDEX_NONE, &out, false, false);
  return out.Kind() == KIND_NUMBER ? out.val : std::nan("");
}

void Write(CInstance* instance, const char* name, double value) {
  const RValue v = zqtest::Number(value);
  Variable_SetOnObject(instance, BuiltinVariable_Find(name), ARRAY_INDEX_NONE, &v);
}

struct PhysicsTest : physicstest::RunnerFixture {
  void SetUp() override {
    physicstest::RunnerFixture::SetUp();
    if (ScriptTable_Find("fkl_Object_oPhBox_Collision_11") < 0) {
      ScriptTable_Register("fkl_Object_oPhBox_Collision_11", &RecordHit);
      ScriptTable_Register("fkl_Object_oPhGround_Collision_10", &RecordHit);
      const char* error = nullptr;
      ASSERT_TRUE(ScriptTable_Build(&error)) << (error ? error : "");
    }
    g_hits.clear();
    g_frame = 0;
  }

  static zqdata::DataFile Game(bool physics) {
    zqdata::RoomDef room = physicstest::Room("rPhysics", physics);
    room.instances = {rt::Placed(oPhBox, kBox, 100, 50), rt::Placed(oPhGround, kGround, 0, 200),
                      rt::Placed(oPhPlain, kPlain, 300, 300)};
    zqdata::DataFile file = RoomsFixture::Game({room});
    auto object = [](const char* name, int32_t partner) {
      zqdata::ObjectDef o;
      o.name = name;
      if (partner >= 0) o.events = {{EVENT_COLLISION, partner}};
      return o;
    };
    file.objects.push_back(object("oPhBox", oPhGround));
    file.objects.push_back(object("oPhGround", oPhBox));
    file.objects.push_back(object("oPhPlain", -1));
    // A physics object makes the runner gather the collision pairs.
    file.objects[oPhBox].usesPhysics = true;
    return file;
  }

  void Start(bool physics = true) { StartGame(Game(physics)); }
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      ++g_frame;
      MainLoop_Tick();
    }
  }

  // A 20 x 20 box of density 1 on the box, an edge 400 units long on the ground.
  static void MakeBodies() {
    CInstance* box = InstanceIdMap_Find(kBox);
    CInstance* ground = InstanceIdMap_Find(kGround);
    const double boxFixture = Call("physics_fixture_create", {});
    Call("physics_fixture_set_box_shape", {N(boxFixture), N(10), N(10)});
    Call("physics_fixture_set_density", {N(boxFixture), N(1)});
    ASSERT_EQ(Call("physics_fixture_bind", {N(boxFixture), N(kBox)}, box), 0.0);
    const double edge = Call("physics_fixture_create", {});
    Call("physics_fixture_set_edge_shape", {N(edge), N(0), N(0), N(400), N(0)});
    ASSERT_EQ(Call("physics_fixture_bind", {N(edge), N(kGround)}, ground), 0.0);
  }
};

TEST_F(PhysicsTest, ABoxDroppedOnAStaticEdgeComesToRestAndTheInstanceFollowsTheBody) {
  Start();
  MakeBodies();
  CInstance* box = InstanceIdMap_Find(kBox);
  EXPECT_EQ(Read(box, "phy_dynamic"), 1.0);
  EXPECT_EQ(Read(InstanceIdMap_Find(kGround), "phy_dynamic"), 0.0);
  Frames(5);
  EXPECT_GT(box->y, 50.0f);  // falling under the default gravity
  Frames(145);
  // Resting on the edge at y 200: the centre half a box (and the skin) above.
  EXPECT_NEAR(box->y, 190.0, 0.5);
  EXPECT_NEAR(box->x, 100.0, 0.01);
  EXPECT_NEAR(Read(box, "phy_speed"), 0.0, 0.01);
  // x and y are the body position over the scale.
  EXPECT_NEAR(Read(box, "phy_position_x"), box->x, 1e-3);
  EXPECT_NEAR(Read(box, "phy_position_y"), box->y, 1e-3);
  // image_angle is the negated body angle.
  Write(box, "phy_position_y", 100);
  Write(box, "phy_rotation", 90);
  Frames(1);
  EXPECT_NEAR(box->i_imageangle, -90.0, 0.5);
  EXPECT_NEAR(Read(box, "phy_rotation"), 90.0, 0.5);
}

TEST_F(PhysicsTest, CollisionEventsComeOncePerTouchingPairPerStepOnBothSides) {
  Start();
  MakeBodies();
  Frames(150);
  ASSERT_FALSE(g_hits.empty());
  // Every frame with a touch (until the resting box falls asleep): two
  // events, A with B then B with A, with the other's object as the subtype.
  std::map<int64_t, std::vector<Hit>> byFrame;
  for (const Hit& h : g_hits) byFrame[h.frame].push_back(h);
  EXPECT_GT(byFrame.size(), 3u);
  for (const auto& [frame, hits] : byFrame) {
    ASSERT_EQ(hits.size(), 2u) << "frame " << frame;
    EXPECT_EQ(hits[0].self, hits[1].other);
    EXPECT_EQ(hits[0].other, hits[1].self);
    for (const Hit& h : hits) EXPECT_EQ(h.subtype, h.other == kBox ? oPhBox : oPhGround);
  }
  // The instance without collision events or a body is never involved.
  for (const Hit& h : g_hits) EXPECT_NE(h.self, kPlain);
  // Nothing reaches a paused world.
  Call("physics_world_gravity", {N(0), N(10)});  // wakes the sleeping box
  Call("physics_pause_enable", {zqtest::Bool(1)});
  const size_t before = g_hits.size();
  const float y = InstanceIdMap_Find(kBox)->y;
  Frames(3);
  EXPECT_EQ(g_hits.size(), before);
  EXPECT_EQ(InstanceIdMap_Find(kBox)->y, y);
}

TEST_F(PhysicsTest, EachBuiltInReportsWhatItIsMissing) {
  Start(false);
  CInstance* plain = InstanceIdMap_Find(kPlain);
  const double fixture = Call("physics_fixture_create", {});
  struct Row {
    const char* name;
    std::vector<double> args;
    const char* message;
  };
  const char* kNoWorld = "The current room does not have a physics world representation";
  const char* kNoBody = "The instance does not have an associated physics representation";
  const char* kNoFixture = "The physics fixture does not exist";
  const char* kBind = "Cannot bind a fixture if no physics world exists for the current room";
  const std::vector<Row> withoutWorld = {
      {"physics_world_gravity", {0, 10}, kNoWorld},
      {"physics_world_update_speed", {60}, kNoWorld},
      {"physics_world_update_iterations", {5}, kNoWorld},
      {"physics_pause_enable", {1}, "physics_pause_enable() The current room does not have a physics world representation"},
      {"physics_fixture_set_box_shape", {fixture, 1, 1}, kNoWorld},
      {"physics_fixture_set_circle_shape", {fixture, 1}, kNoWorld},
      {"physics_fixture_set_edge_shape", {fixture, 0, 0, 1, 0}, kNoWorld},
      {"physics_fixture_add_point", {fixture, 0, 0}, kNoWorld},
      {"physics_fixture_bind", {fixture, kPlain}, kBind},
      {"physics_fixture_bind_ext", {fixture, kPlain, 1, 1}, kBind},
      {"physics_remove_fixture", {kPlain, 0}, kBind},
      {"physics_fixture_set_density", {fixture + 100, 1}, kNoFixture},
      {"physics_fixture_set_box_shape", {fixture + 100, 1, 1}, kNoFixture},
      {"physics_fixture_bind", {fixture + 100, kPlain}, kNoFixture},
      {"physics_apply_force", {0, 0, 1, 1}, kNoBody},
      {"physics_apply_torque", {1}, kNoBody},
      {"physics_mass_properties", {1, 0, 0, 1}, kNoBody},
      {"physics_test_overlap", {0, 0, 0, -1}, kNoBody},
      {"physics_get_friction", {0}, kNoBody},
      {"physics_set_density", {0, 1}, kNoBody},
  };
  for (const Row& row : withoutWorld) {
    std::vector<RValue> args;
    for (double a : row.args) args.push_back(N(a));
    EXPECT_EQ(zqtest::ExpectScriptError([&] { Call(row.name, std::move(args), plain); }), row.message) << row.name;
  }
  // The delete of an unknown definition says nothing.
  zqtest::ExpectNoScriptError([&] { Call("physics_fixture_delete", {N(fixture + 100)}); });
  // physics_world_create makes the world; the shape setters then work.
  Call("physics_world_create", {N(0.1)});
  ASSERT_NE(Physics_CurrentWorld(), nullptr);
  zqtest::ExpectNoScriptError([&] { Call("physics_fixture_set_box_shape", {N(fixture), N(4), N(4)}); });
}

TEST_F(PhysicsTest, ScriptShapesAreCheckedBeforeTheLibrarySeesThem) {
  Start();
  CInstance* plain = InstanceIdMap_Find(kPlain);
  auto polygon = [](std::vector<std::pair<double, double>> points) {
    const double f = Call("physics_fixture_create", {});
    Call("physics_fixture_set_polygon_shape", {N(f)});
    Call("physics_fixture_set_density", {N(f), N(1)});
    for (auto [x, y] : points) Call("physics_fixture_add_point", {N(f), N(x), N(y)});
    return f;
  };
  // Clockwise on screen is accepted; the other order is refused on the third point.
  zqtest::ExpectNoScriptError([&] { polygon({{0, 0}, {10, 0}, {10, 10}}); });
  const double anti = Call("physics_fixture_create", {});
  Call("physics_fixture_set_polygon_shape", {N(anti)});
  Call("physics_fixture_add_point", {N(anti), N(0), N(0)});
  Call("physics_fixture_add_point", {N(anti), N(0), N(10)});
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Call("physics_fixture_add_point", {N(anti), N(10), N(10)}); }),
            "ERROR: The polygon shape for fixture " + std::to_string(static_cast<int>(anti)) +
                " is concave or ordered anti-clockwise");
  // A ninth point is refused.
  const double eight = polygon({{0, -10}, {7, -7}, {10, 0}, {7, 7}, {0, 10}, {-7, 7}, {-10, 0}, {-7, -7}});
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Call("physics_fixture_add_point", {N(eight), N(-8), N(-9)}); }),
            "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
  // Points on a box are refused.
  const double box = Call("physics_fixture_create", {});
  Call("physics_fixture_set_box_shape", {N(box), N(5), N(5)});
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Call("physics_fixture_add_point", {N(box), N(1), N(1)}); }),
            "The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");

  struct Bad {
    const char* what;
    std::function<double()> make;
    const char* message;
  };
  const std::vector<Bad> bad = {
      {"two-point polygon", [&] { return polygon({{0, 0}, {10, 0}}); }, "Too few vertices in polygon shape fixture for oPhPlain"},
      {"repeated polygon points", [&] { return polygon({{0, 0}, {10, 0}, {10, 0}}); },
       "Polygon shape fixture without area for oPhPlain"},
      {"zero-area box",
       [] {
         const double f = Call("physics_fixture_create", {});
         Call("physics_fixture_set_box_shape", {N(f), N(0), N(5)});
         Call("physics_fixture_set_density", {N(f), N(1)});
         return f;
       },
       "Box shape fixture without area for oPhPlain"},
      {"chain with a repeated point",
       [] {
         const double f = Call("physics_fixture_create", {});
         Call("physics_fixture_set_chain_shape", {N(f), zqtest::Bool(0)});
         for (double x : {0.0, 10.0, 10.0, 20.0}) Call("physics_fixture_add_point", {N(f), N(x), N(0)});
         return f;
       },
       "Repeated points in chain shape fixture for oPhPlain"},
      {"closed chain of two points",
       [] {
         const double f = Call("physics_fixture_create", {});
         Call("physics_fixture_set_chain_shape", {N(f), zqtest::Bool(1)});
         for (double x : {0.0, 10.0}) Call("physics_fixture_add_point", {N(f), N(x), N(0)});
         return f;
       },
       "Too few points in chain shape fixture for oPhPlain"},
      {"edge without length",
       [] {
         const double f = Call("physics_fixture_create", {});
         Call("physics_fixture_set_edge_shape", {N(f), N(5), N(5), N(5), N(5)});
         return f;
       },
       "Edge shape fixture without length for oPhPlain"},
      {"no shape", [] { return Call("physics_fixture_create", {}); }, "No fixture shape data present for oPhPlain\n"},
  };
  for (const Bad& b : bad) {
    const double f = b.make();
    EXPECT_EQ(zqtest::ExpectScriptError([&] { Call("physics_fixture_bind", {N(f), N(kPlain)}, plain); }), b.message)
        << b.what;
    EXPECT_EQ(plain->physicsBody, nullptr) << b.what;
  }
  // A sound chain binds, and a second bind gives the next fixture id.
  const double chain = Call("physics_fixture_create", {});
  Call("physics_fixture_set_chain_shape", {N(chain), zqtest::Bool(0)});
  for (double x : {0.0, 10.0, 20.0}) Call("physics_fixture_add_point", {N(chain), N(x), N(0)});
  EXPECT_EQ(Call("physics_fixture_bind", {N(chain), N(kPlain)}, plain), 0.0);
  EXPECT_EQ(Call("physics_fixture_bind", {N(chain), N(kPlain)}, plain), 1.0);
  Frames(2);
}

TEST(PhysicsFilter, GroupsOverrideCategoriesAndMasks) {
  const PhysicsFilter a{0x1, 0x2, 0};
  const PhysicsFilter b{0x2, 0x1, 0};
  const PhysicsFilter deaf{0x2, 0x0, 0};
  EXPECT_TRUE(PhysicsFilter_ShouldCollide(a, b));
  EXPECT_FALSE(PhysicsFilter_ShouldCollide(a, deaf));
  EXPECT_TRUE(PhysicsFilter_ShouldCollide({0, 0, 3}, {0, 0, 3}));
  EXPECT_FALSE(PhysicsFilter_ShouldCollide({0x1, 0x2, -3}, {0x2, 0x1, -3}));
  // Bits above the sixteenth count.
  EXPECT_TRUE(PhysicsFilter_ShouldCollide({1u << 31, 1u << 20, 0}, {1u << 20, 1u << 31, 0}));
}

}  // namespace

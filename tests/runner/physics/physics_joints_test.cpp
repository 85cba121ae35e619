// Joints and debug drawing as a game reaches them: the runner's start-up on a
// written data file whose room has a physics world, bodies and joints made
// with the built-ins called by name, frames run through the main loop, and
// debug drawing recorded by a counting GPU device.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "runner/core/job_manager.h"
#include "runner/graphics/fake_device.h"
#include "runner/physics/physics_debug_draw.h"
#include "runner/physics/physics_install.h"
#include "runner/physics/physics_joints.h"
#include "runner/physics/physics_world.h"
#include "runner/script/instance_id_map.h"
#include "physics_runner_fixture.h"
#include "runner/script/test_support.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/runner.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t oJointed = 10;
constexpr int32_t kGround = 100001;  // static box at (100, 300)
constexpr int32_t kA = 100002;       // dynamic boxes at (100, 100) and (200, 100)
constexpr int32_t kB = 100003;
constexpr int32_t kBare = 100004;    // no body

const char* const kNoWorld = "The current room does not have a physics world representation";
const char* const kNoJoint = "A joint does not exist";

RValue N(double d) { return zqtest::Number(d); }

double Call(const char* name, const std::vector<double>& args, CInstance* self = nullptr) {
  std::vector<RValue> values;
  for (double a : args) values.push_back(N(a));
  RValue r = zqtest::CallBuiltinByName(name, std::move(values), self);
  const double v = r.Kind() == KIND_NUMBER ? r.val : std::nan("");
  RValue_Free(&r);
  return v;
}

std::string ErrorOf(const char* name, const std::vector<double>& args, CInstance* self = nullptr) {
  return zqtest::ExpectScriptError([&] { Call(name, args, self); });
}

double Value(double joint, int32_t code) { return Call("physics_joint_get_value", {joint, double(code)}); }

struct JointsTest : physicstest::RunnerFixture {
  void Start(bool physics = true) {
    zqdata::RoomDef room = physicstest::Room("rJoints", physics);
    room.instances = {rt::Placed(oJointed, kGround, 100, 300), rt::Placed(oJointed, kA, 100, 100),
                      rt::Placed(oJointed, kB, 200, 100), rt::Placed(oJointed, kBare, 300, 100)};
    zqdata::DataFile file = RoomsFixture::Game({room});
    zqdata::ObjectDef object;
    object.name = "oJointed";
    file.objects.push_back(object);
    StartGame(file);
  }
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) MainLoop_Tick();
  }

  // Box bodies of half size 10: a static one on the ground, dynamic ones on A and B.
  static void MakeBodies() {
    const double solid = Call("physics_fixture_create", {});
    Call("physics_fixture_set_box_shape", {solid, 10, 10});
    Call("physics_fixture_set_density", {solid, 1});
    const double still = Call("physics_fixture_create", {});
    Call("physics_fixture_set_box_shape", {still, 10, 10});
    ASSERT_EQ(Call("physics_fixture_bind", {still, kGround}), 0.0);
    ASSERT_EQ(Call("physics_fixture_bind", {solid, kA}), 0.0);
    ASSERT_EQ(Call("physics_fixture_bind", {solid, kB}), 0.0);
  }
};

TEST_F(JointsTest, EachKindIsMadeByNameAndReadsItsValuesBack) {
  Start();
  MakeBodies();
  const double revoluteA =
      Call("physics_joint_revolute_create", {kGround, kA, 100, 100, -45, 45, 1, 10, 2, 1, 0});
  const double revoluteB = Call("physics_joint_revolute_create", {kGround, kB, 200, 100, 0, 0, 0, 0, 0, 0, 0});
  struct Read {
    int32_t code;
    double expected;
  };
  struct Row {
    const char* name;
    std::vector<double> args;
    std::vector<Read> reads;
  };
  const double pi = std::numbers::pi;
  const std::vector<Row> rows = {
      {"physics_joint_distance_create",
       {kA, kB, 100, 100, 200, 100, 0},
       {{JOINT_ANCHOR_1_X, 100}, {JOINT_ANCHOR_1_Y, 100}, {JOINT_ANCHOR_2_X, 200}, {JOINT_ANCHOR_2_Y, 100},
        {JOINT_LENGTH_1, 100}, {JOINT_FREQUENCY, 0}, {JOINT_DAMPING_RATIO, 0}, {JOINT_MAX_LENGTH, 0}}},
      {"physics_joint_rope_create",
       {kA, kB, 100, 100, 200, 100, 150, 0},
       {{JOINT_MAX_LENGTH, 150}, {JOINT_ANCHOR_2_X, 200}, {JOINT_LENGTH_1, 0}}},
      {"physics_joint_revolute_create",
       {kA, kB, 150, 100, -30, 60, 1, 10, 2, 1, 0},
       {{JOINT_ANCHOR_1_X, 150}, {JOINT_LOWER_ANGLE_LIMIT, -30}, {JOINT_UPPER_ANGLE_LIMIT, 60},
        {JOINT_ANGLE_LIMITS, 1}, {JOINT_MAX_MOTOR_TORQUE, 10}, {JOINT_MOTOR_SPEED, 2}, {JOINT_ANGLE, 0}}},
      {"physics_joint_prismatic_create",
       {kA, kB, 150, 100, 1, 0, -10, 20, 1, 5, 1, 1, 0},
       {{JOINT_MAX_MOTOR_FORCE, 5}, {JOINT_MOTOR_SPEED, 1}, {JOINT_TRANSLATION, 0}, {JOINT_SPEED, 0},
        {JOINT_ANGLE, 0}}},
      {"physics_joint_pulley_create",
       {kA, kB, 100, 0, 200, 0, 0, 0, 0, 0, 1, 0},
       {{JOINT_LENGTH_1, 100}, {JOINT_LENGTH_2, 100}, {JOINT_ANCHOR_1_X, 100}, {JOINT_ANCHOR_2_X, 200}}},
      {"physics_joint_wheel_create",
       {kA, kB, 200, 100, 0, 1, 1, 7, 3, 4, 0.5, 0},
       {{JOINT_MAX_MOTOR_TORQUE, 7}, {JOINT_MOTOR_SPEED, 3}, {JOINT_FREQUENCY, 4}, {JOINT_DAMPING_RATIO, 0.5},
        {JOINT_TRANSLATION, 0}}},
      {"physics_joint_gear_create",
       {kA, kB, revoluteA, revoluteB, 2},
       {{JOINT_ANCHOR_1_X, 100}, {JOINT_ANCHOR_2_X, 200}, {JOINT_MOTOR_SPEED, 0}}},
      {"physics_joint_weld_create",
       {kA, kB, 150, 100, 90, 2, 0.25, 0},
       {{JOINT_ANGLE, -pi / 2}, {JOINT_FREQUENCY, 2}, {JOINT_DAMPING_RATIO, 0.25}, {JOINT_MOTOR_SPEED, 0}}},
      {"physics_joint_friction_create",
       {kA, kB, 150, 100, 3, 4, 0},
       {{JOINT_MAX_FORCE, 3}, {JOINT_MAX_TORQUE, 4}, {JOINT_ANCHOR_1_X, 150}, {JOINT_FREQUENCY, 0}}},
  };
  std::vector<double> made;
  for (const Row& row : rows) {
    double id = -1;
    zqtest::ExpectNoScriptError([&] { id = Call(row.name, row.args); });
    ASSERT_GE(id, 1.0) << row.name;
    made.push_back(id);
    for (const Read& r : row.reads) EXPECT_NEAR(Value(id, r.code), r.expected, 1e-3) << row.name << " code " << r.code;
    EXPECT_EQ(Value(id, 99), 0.0) << row.name;  // an unknown code reads 0
  }
  for (size_t i = 1; i < made.size(); ++i) EXPECT_GT(made[i], made[i - 1]);  // ids count up

  const double distance = made[0];
  const double weld = made[7];
  const double friction = made[8];
  // The rest length is written in metres, unscaled: 50 m reads back as 500 units.
  Call("physics_joint_set_value", {distance, JOINT_LENGTH_1, 50});
  EXPECT_NEAR(Value(distance, JOINT_LENGTH_1), 500, 1e-2);
  // A code the kind lacks writes nothing.
  Call("physics_joint_set_value", {weld, JOINT_MOTOR_SPEED, 9});
  EXPECT_EQ(Value(weld, JOINT_MOTOR_SPEED), 0.0);
  Call("physics_joint_set_value", {revoluteA, JOINT_LOWER_ANGLE_LIMIT, -20});
  EXPECT_NEAR(Value(revoluteA, JOINT_LOWER_ANGLE_LIMIT), -20, 1e-3);
  Call("physics_joint_set_value", {revoluteA, JOINT_ANGLE_LIMITS, 0});
  EXPECT_EQ(Value(revoluteA, JOINT_ANGLE_LIMITS), 0.0);
  Call("physics_joint_set_value", {friction, JOINT_MAX_TORQUE, 8});
  EXPECT_EQ(Value(friction, JOINT_MAX_TORQUE), 8.0);
  // A gear needs two turning or sliding joints.
  EXPECT_EQ(Call("physics_joint_gear_create", {kA, kB, revoluteA, distance, 1}), -1.0);
  // Values the library would stop on are refused, the joint unchanged.
  EXPECT_EQ(ErrorOf("physics_joint_set_value", {revoluteA, JOINT_LOWER_ANGLE_LIMIT, 60}),
            "physics_joint_set_value: The lower limit must not be above the upper limit");
  EXPECT_NEAR(Value(revoluteA, JOINT_LOWER_ANGLE_LIMIT), -20, 1e-3);
  EXPECT_EQ(ErrorOf("physics_joint_set_value", {friction, JOINT_MAX_FORCE, -1}),
            "physics_joint_set_value: The maximum force and torque must not be negative");
  EXPECT_EQ(Value(friction, JOINT_MAX_FORCE), 3.0);
  // Every joint holds through a few frames of stepping.
  Frames(5);
  EXPECT_EQ(PhysicsJoints_Count(), 11);
}

TEST_F(JointsTest, ARevoluteMotorTurnsAWheel) {
  Start();
  MakeBodies();
  const double motor = Call("physics_joint_revolute_create", {kGround, kA, 100, 100, 0, 0, 0, 1000, 3, 1, 0});
  const double rate = Physics_FrameRate();
  ASSERT_GT(rate, 0.0);
  const int frames = static_cast<int>(rate);  // one second
  Frames(frames);
  const double angle = Value(motor, JOINT_ANGLE);
  EXPECT_NEAR(angle, 3.0, 0.3);  // radians at 3 per second
  // The instance turns the other way on screen and stays on its pin.
  CInstance* wheel = InstanceIdMap_Find(kA);
  EXPECT_NEAR(wheel->i_imageangle, -angle * 180.0 / std::numbers::pi, 1.0);
  EXPECT_NEAR(wheel->x, 100.0, 0.5);
  EXPECT_NEAR(wheel->y, 100.0, 0.5);
  // A reversed motor turns it back.
  Call("physics_joint_set_value", {motor, JOINT_MOTOR_SPEED, -3});
  Frames(frames);
  EXPECT_NEAR(Value(motor, JOINT_ANGLE), 0.0, 0.4);
}

TEST_F(JointsTest, ADistanceJointIsRigidUntilGivenASpring) {
  Start();
  MakeBodies();
  Call("physics_world_gravity", {0, -10});  // pulls A up, away from the ground below it
  const double tie = Call("physics_joint_distance_create", {kGround, kA, 100, 300, 100, 100, 0});
  CInstance* a = InstanceIdMap_Find(kA);
  Frames(30);
  EXPECT_NEAR(a->y, 100.0, 0.5);
  // A 4 kg box on a 0.5 Hz spring sags about 1 m (10 units) under 10 m/s².
  Call("physics_joint_set_value", {tie, JOINT_FREQUENCY, 0.5});
  Call("physics_joint_set_value", {tie, JOINT_DAMPING_RATIO, 1});
  Call("physics_world_gravity", {0, -10});  // wakes the box, asleep by now
  Frames(120);
  EXPECT_NEAR(a->y, 90.0, 2.0);
  EXPECT_NEAR(Value(tie, JOINT_LENGTH_1), 200.0, 1e-3);
  // Without the spring again it is pulled back to its rest length.
  Call("physics_joint_set_value", {tie, JOINT_FREQUENCY, 0});
  Frames(60);
  EXPECT_NEAR(a->y, 100.0, 0.5);
}

TEST_F(JointsTest, DeletingABodyOrAJointTakesTheJointsThatNeedIt) {
  Start();
  MakeBodies();
  const double distance = Call("physics_joint_distance_create", {kA, kB, 100, 100, 200, 100, 0});
  const double turnA = Call("physics_joint_revolute_create", {kGround, kA, 100, 100, 0, 0, 0, 0, 0, 0, 0});
  const double turnB = Call("physics_joint_revolute_create", {kGround, kB, 200, 100, 0, 0, 0, 0, 0, 0, 0});
  const double gear = Call("physics_joint_gear_create", {kA, kB, turnA, turnB, 1});
  ASSERT_GE(gear, 1.0);
  // Deleting a joint a gear leans on deletes the gear first.
  Call("physics_joint_delete", {turnB});
  EXPECT_EQ(ErrorOf("physics_joint_get_value", {gear, 0}), kNoJoint);
  EXPECT_EQ(ErrorOf("physics_joint_get_value", {turnB, 0}), kNoJoint);
  zqtest::ExpectNoScriptError([&] { Value(turnA, 0); });
  // Deleting twice does nothing.
  zqtest::ExpectNoScriptError([&] { Call("physics_joint_delete", {turnB}); });
  Frames(2);
  // Destroying an instance releases its body and every joint on it.
  Call("instance_destroy", {}, InstanceIdMap_Find(kA));
  Frames(1);
  EXPECT_EQ(ErrorOf("physics_joint_get_value", {distance, JOINT_LENGTH_1}), kNoJoint);
  EXPECT_EQ(ErrorOf("physics_joint_enable_motor", {turnA, 1}), kNoJoint);
  EXPECT_EQ(PhysicsJoints_Count(), 0);
  Frames(2);
  // The world's end takes the joints left in it.
  const double weld = Call("physics_joint_weld_create", {kGround, kB, 150, 100, 0, 0, 0, 0});
  ASSERT_GE(weld, 1.0);
  EXPECT_EQ(PhysicsJoints_Count(), 1);
  Stop();
  EXPECT_EQ(PhysicsJoints_Count(), 0);
}

TEST_F(JointsTest, EachJointBuiltInReportsWhatItIsMissing) {
  struct Row {
    const char* name;
    std::vector<double> args;
    std::string message;
  };
  const std::vector<double> pair = {kA, kB};
  auto with = [&](std::vector<double> rest, double first = kA, double second = kB) {
    std::vector<double> args = {first, second};
    args.insert(args.end(), rest.begin(), rest.end());
    return args;
  };
  // Without a world nothing has a body: the creators name the missing world.
  Start(false);
  const std::vector<Row> withoutWorld = {
      {"physics_joint_distance_create", with({0, 0, 1, 1, 0}), kNoWorld},
      {"physics_joint_revolute_create", with({0, 0, 0, 0, 0, 0, 0, 0, 0}), kNoWorld},
      {"physics_joint_gear_create", with({1, 2, 1}), kNoWorld},
      {"physics_joint_delete", {1}, kNoWorld},
      {"physics_joint_get_value", {123456, 0}, kNoJoint},
      {"physics_world_draw_debug", {1}, kNoWorld},
      {"physics_draw_debug", {}, kNoWorld},
  };
  for (const Row& row : withoutWorld) EXPECT_EQ(ErrorOf(row.name, row.args), row.message) << row.name;
  Stop();

  Start();
  MakeBodies();
  const std::string noBody = ": An instance does not have an associated physics representation";
  const std::vector<Row> rows = {
      {"physics_joint_distance_create", with({0, 0, 1, 1, 0}, -3), "Unable to find instance: -3"},
      {"physics_joint_distance_create", with({0, 0, 1, 1, 0}, kA, 999999), "Unable to find instance: 999999"},
      {"physics_joint_distance_create", with({0, 0, 1, 1, 0}, kA, kBare), "physics_joint_distance_create" + noBody},
      {"physics_joint_rope_create", with({0, 0, 1, 1, 5, 0}, kBare), "physics_rope_distance_create" + noBody},
      {"physics_joint_revolute_create", with({0, 0, 0, 0, 0, 0, 0, 0, 0}, kBare),
       "physics_joint_revolute_create" + noBody},
      {"physics_joint_prismatic_create", with({0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, kBare),
       "physics_joint_prismatic_create" + noBody},
      {"physics_joint_pulley_create", with({0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, kBare),
       "physics_joint_pulley_create" + noBody},
      {"physics_joint_wheel_create", with({0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, kBare),
       "physics_joint_wheel_create" + noBody},
      {"physics_joint_gear_create", with({1, 2, 1}, kBare), "physics_joint_gear_create" + noBody},
      {"physics_joint_weld_create", with({0, 0, 0, 0, 0, 0}, kBare), "physics_joint_weld_create" + noBody},
      {"physics_joint_friction_create", with({0, 0, 0, 0, 0}, kBare), "physics_joint_friction_create" + noBody},
      {"physics_joint_gear_create", with({123456, 123457, 1}), kNoJoint},
      {"physics_joint_enable_motor", {123456, 1}, kNoJoint},
      {"physics_joint_get_value", {123456, 0}, kNoJoint},
      {"physics_joint_set_value", {123456, 7, 1}, kNoJoint},
      // What the library would stop on is refused before it.
      {"physics_joint_distance_create", with({0, 0, 1, 1, 0}, kA, kA),
       "physics_joint_distance_create: A joint needs two different physics bodies"},
      {"physics_joint_distance_create", with({150, 100, 150, 100, 0}),
       "physics_joint_distance_create: The two anchors must not be at the same point"},
      {"physics_joint_pulley_create", with({100, 0, 200, 0, 0, 0, 0, 0, 0, 0}),
       "physics_joint_pulley_create: The ratio must be above zero"},
      {"physics_joint_prismatic_create", with({150, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0}),
       "physics_joint_prismatic_create: The axis must not be zero"},
      {"physics_joint_wheel_create", with({150, 100, 0, 0, 0, 0, 0, 0, 0, 0}),
       "physics_joint_wheel_create: The axis must not be zero"},
      {"physics_joint_revolute_create", with({150, 100, 30, -30, 1, 0, 0, 0, 0}),
       "physics_joint_revolute_create: The lower limit must not be above the upper limit"},
      {"physics_joint_friction_create", with({150, 100, -1, 0, 0}),
       "physics_joint_friction_create: The maximum force and torque must not be negative"},
      {"physics_joint_weld_create", with({NAN, 100, 0, 0, 0, 0}),
       "physics_joint_weld_create: Joint values must be finite numbers"},
  };
  for (const Row& row : rows) EXPECT_EQ(ErrorOf(row.name, row.args), row.message) << row.name;
  // Deleting an unknown id with a world is silent; nothing was made above.
  zqtest::ExpectNoScriptError([&] { Call("physics_joint_delete", {123456}); });
  EXPECT_EQ(PhysicsJoints_Count(), 0);

  // A body in another world (an instance carried out of its room) is refused.
  CPhysicsWorld elsewhere(0.1f, 60);
  CPhysicsFixture* circle = CPhysicsFixture::Create();
  circle->SetCircleShape(1.0f);
  ASSERT_EQ(Physics_BindFixture(&elsewhere, circle, InstanceIdMap_Find(kBare), 0, 0, false), 0);
  EXPECT_EQ(ErrorOf("physics_joint_distance_create", with({100, 100, 300, 100, 0}, kA, kBare)),
            "physics_joint_distance_create: An instance's physics body belongs to another room's physics world");
  elsewhere.Destroy();
  EXPECT_EQ(InstanceIdMap_Find(kBare)->physicsBody, nullptr);
}

// A counting device for the draw tests, started after the headless start-up.
struct RecordingDevice {
  static inline fake::Device* device = nullptr;
  static gpu::Result Make(void*, gpu::Device** out) {
    device = new fake::Device();
    device->AddRef();
    *out = device;
    return gpu::kOk;
  }
  RecordingDevice() {
    // The start-up's own device (a real one where a display driver is set)
    // gives way to the counting one.
    GR_D3D_Shutdown();
    GR_D3D_SetDeviceFactory(&Make);
    Window_SetClientSize(640, 480);
    Draw_ResetState();
    EXPECT_TRUE(GR_D3D_Init(nullptr, 640, 480, 0));
    GR_D3D_StartFrame();
    VertexBuilder_Flush();
    device->draws.clear();
  }
  ~RecordingDevice() {
    GR_D3D_Shutdown();
    Matrix_ResetState();
    StateManager_Clear();
    RenderStates().SetDefaults();
    if (device) device->Release();
    device = nullptr;
    GR_D3D_SetDeviceFactory(nullptr);
  }
  static constexpr float kPixelOffset = 1.0f;  // the primitives' shift onto pixel centres
  struct Point {
    float x, y;
    uint32_t colour;
  };
  // The vertices drawn since the last call, with their topology.
  std::vector<std::pair<gpu::Topology, std::vector<Point>>> Take() {
    VertexBuilder_Flush();
    std::vector<std::pair<gpu::Topology, std::vector<Point>>> out;
    for (const fake::DrawCall& d : device->draws) {
      std::vector<Point> points;
      const size_t stride = d.vertices.size() / d.count;
      for (uint32_t i = 0; i < d.count; ++i) {
        const uint8_t* v = d.vertices.data() + i * stride;
        if (stride == sizeof(Vertex16)) {
          Vertex16 p;
          std::memcpy(&p, v, sizeof p);
          points.push_back({p.x - kPixelOffset, p.y - kPixelOffset, p.colour});
        } else {
          Vertex24 p;
          std::memcpy(&p, v, sizeof p);
          points.push_back({p.x - kPixelOffset, p.y - kPixelOffset, p.colour});
        }
      }
      out.emplace_back(d.topology, std::move(points));
    }
    device->draws.clear();
    return out;
  }
};

TEST_F(JointsTest, DebugDrawingShowsTheBoxWhereItsBodyIs) {
  Start();
  MakeBodies();
  RecordingDevice gpu;
  CInstance* box = InstanceIdMap_Find(kA);
  const double pin = Call("physics_joint_revolute_create", {kGround, kA, 100, 100, 0, 0, 0, 0, 0, 0, 0});
  ASSERT_GE(pin, 1.0);

  // The instance's own outline: four edges through the box's corners, then
  // the revolute joint as an X of two lines through its anchor.
  Call("physics_draw_debug", {}, box);
  auto draws = gpu.Take();
  ASSERT_EQ(draws.size(), 1u);
  ASSERT_EQ(draws[0].first, gpu::Topology::LineList);
  const auto& lines = draws[0].second;
  ASSERT_EQ(lines.size(), 12u);
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_NEAR(std::fabs(lines[i].x - 100.0f), 10.0f, 1e-3) << i;
    EXPECT_NEAR(std::fabs(lines[i].y - 100.0f), 10.0f, 1e-3) << i;
  }
  EXPECT_NEAR(lines[8].x, 98.0f, 1e-3);
  EXPECT_NEAR(lines[9].x, 102.0f, 1e-3);
  EXPECT_NEAR(lines[9].y, 102.0f, 1e-3);

  // The world's shapes: each box a fan of two filled triangles over its
  // corners, coloured from the library's colour of an awake body.
  Call("physics_world_draw_debug", {1});
  draws = gpu.Take();
  std::vector<RecordingDevice::Point> triangles;
  for (const auto& [topology, points] : draws)
    if (topology == gpu::Topology::TriangleList) triangles.insert(triangles.end(), points.begin(), points.end());
  ASSERT_EQ(triangles.size(), 18u);  // three boxes
  int nearA = 0;
  for (const auto& p : triangles) {
    if (std::fabs(p.x - 100.0f) <= 10.01f && std::fabs(p.y - 100.0f) <= 10.01f) {
      ++nearA;
      EXPECT_EQ(p.colour, 0xFFB3B3E6u);  // the library's (0.9, 0.7, 0.7)
    }
  }
  EXPECT_EQ(nearA, 6);

  // Centres of mass: a red axis along the body's x and a blue one along its
  // y, 0.4 metres (4 room units at this scale) long.
  Call("physics_world_draw_debug", {4});
  draws = gpu.Take();
  std::vector<RecordingDevice::Point> axes;
  for (const auto& [topology, points] : draws) axes.insert(axes.end(), points.begin(), points.end());
  ASSERT_EQ(axes.size(), 12u);  // two lines for each of three bodies
  bool sawA = false;
  for (size_t i = 0; i + 3 < axes.size(); i += 4) {
    if (std::fabs(axes[i].x - 100.0f) > 1e-3f || std::fabs(axes[i].y - 100.0f) > 1e-3f) continue;
    sawA = true;
    EXPECT_NEAR(axes[i + 1].x, 104.0f, 1e-3);
    EXPECT_EQ(axes[i + 1].colour & 0xFFFFFF, 0x0000FFu);
    EXPECT_NEAR(axes[i + 3].y, 104.0f, 1e-3);
    EXPECT_EQ(axes[i + 3].colour & 0xFFFFFF, 0xFF0000u);
  }
  EXPECT_TRUE(sawA);
  // Joints: the library's own joint drawing, through the same renderer,
  // reaches the pin's anchor.
  Call("physics_world_draw_debug", {2});
  draws = gpu.Take();
  bool atPin = false;
  for (const auto& [topology, points] : draws)
    for (const auto& p : points) atPin = atPin || (std::fabs(p.x - 100.0f) < 0.01f && std::fabs(p.y - 100.0f) < 0.01f);
  EXPECT_TRUE(atPin);
  // Bits the library has no drawing for draw nothing.
  Call("physics_world_draw_debug", {16 | 32});
  EXPECT_TRUE(gpu.Take().empty());
}

TEST(PhysicsDebugColour, ComponentsBecomeTruncatedBytes) {
  EXPECT_EQ(PhysicsDebug_Colour(b2Color(0.9f, 0.7f, 0.7f)), 230u | 179u << 8 | 179u << 16);
  EXPECT_EQ(PhysicsDebug_Colour(b2Color(1.0f, 0.5f, 0.0f)), 0u | 128u << 8);  // 1.0 wraps to 0
  EXPECT_EQ(PhysicsDebug_LibraryFlags(1 | 2 | 4 | 8 | 64 | 16 | 128),
            uint32_t(b2Draw::e_shapeBit | b2Draw::e_jointBit | b2Draw::e_centerOfMassBit | b2Draw::e_aabbBit |
                     b2Draw::e_pairBit));
}

}  // namespace

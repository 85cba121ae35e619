// The matrix, matrix-stack and light built-ins as a game reaches them: the
// runner started on a data file, each built-in called by name. Matrices are
// checked against hand-computed elements (row-major, row vectors on the
// left, so A × B applies A first).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics_runner_fixture.h"
#include "platform/gpu/gpu_builtin_shaders.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/graphics_builtins.h"
#include "runner/graphics/lights.h"
#include "runner/graphics/matrices.h"

namespace {

using gfxtest::Array;
using gfxtest::Call;
using gfxtest::ErrorOf;
using gfxtest::Reals;

using Values = std::vector<double>;

void ExpectNear(const Values& got, const Values& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-4) << what << " element " << i;
}

const Values kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class MatrixBuiltins : public gfxtest::RunnerStarted {};

TEST_F(MatrixBuiltins, BuildersGiveTheirElements) {
  struct Row {
    const char* what;
    const char* name;
    std::vector<double> args;
    Values want;
  };
  const Row rows[] = {
      {"identity", "matrix_build_identity", {}, kIdentity},
      {"translation and scale", "matrix_build", {1, 2, 3, 0, 0, 0, 2, 3, 4},
       {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1}},
      {"z rotation as the rotation builder turns", "matrix_build", {0, 0, 0, 0, 0, 90, 1, 1, 1},
       {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
      {"x rotation", "matrix_build", {0, 0, 0, 90, 0, 0, 1, 1, 1}, {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
      {"y rotation, scale after it", "matrix_build", {0, 0, 0, 0, 90, 0, 1, 1, 2},
       {0, 0, 2, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}},
      {"look along +z from z -10", "matrix_build_lookat", {0, 0, -10, 0, 0, 0, 0, 1, 0},
       {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1}},
      {"look along +x", "matrix_build_lookat", {5, 0, 0, 6, 0, 0, 0, 1, 0},
       {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, -5, 1}},
      {"ortho", "matrix_build_projection_ortho", {640, 480, 10, 1010},
       {2.0 / 640, 0, 0, 0, 0, 2.0 / 480, 0, 0, 0, 0, 1.0 / 1000, 0, 0, 0, -0.01, 1}},
      {"degenerate ortho is the identity", "matrix_build_projection_ortho", {0, 480, 0, 1}, kIdentity},
      {"perspective", "matrix_build_projection_perspective", {2, 4, 1, 101},
       {1, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1.01, 1, 0, 0, -1.01, 0}},
      {"perspective with near = far is the identity", "matrix_build_projection_perspective", {2, 2, 5, 5}, kIdentity},
      {"perspective fov", "matrix_build_projection_perspective_fov", {90, 2, 1, 3},
       {0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.5, 1, 0, 0, -1.5, 0}},
  };
  for (const Row& row : rows) {
    std::vector<zq::Value> args(row.args.begin(), row.args.end());
    ExpectNear(Reals(Call(row.name, std::move(args))), row.want, row.what);
  }
}

TEST_F(MatrixBuiltins, MultiplyAppliesTheFirstMatrixFirst) {
  const zq::Value translate = Call("matrix_build", {10, 0, 0, 0, 0, 0, 1, 1, 1});
  const zq::Value turn = Call("matrix_build", {0, 0, 0, 0, 0, 90, 1, 1, 1});
  // Translate then turn: the translation itself is turned, (10, 0) -> (0, -10).
  ExpectNear(Reals(Call("matrix_multiply", {translate, turn})), {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, -10, 0, 1},
             "translate then turn");
  ExpectNear(Reals(Call("matrix_multiply", {turn, translate})), {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1},
             "turn then translate");
  const zq::Value both = Call("matrix_multiply", {translate, turn});
  ExpectNear(Reals(Call("matrix_transform_vertex", {both, 1, 0, 0})), {0, -11, 0}, "a point through both");
  ExpectNear(Reals(Call("matrix_transform_vertex", {both, 1, 0, 0, 0})), {0, -1, 0, 0},
             "w 0 leaves out the translation");
  ExpectNear(Reals(Call("matrix_transform_vertex", {Call("matrix_build_projection_perspective", {2, 2, 1, 101}), 0, 0, 51})),
             {0, 0, 50.5}, "no division by w");
}

TEST_F(MatrixBuiltins, MisuseReportsItsMessageAndReturnsNothing) {
  const zq::Value m = Call("matrix_build_identity");
  struct Row {
    const char* name;
    std::vector<zq::Value> args;
    const char* message;
  };
  const Row rows[] = {
      {"matrix_get", {3}, "Illegal matrix type"},
      {"matrix_get", {-1}, "Illegal matrix type"},
      {"matrix_set", {3, m}, "Illegal matrix type"},
      {"matrix_set", {0, 5}, "Illegal argument type, expecting matrix"},
      {"matrix_set", {0, Array({1, 2, 3})}, "Illegal matrix"},
      {"matrix_build", {1, 2, 3}, "Illegal argument count or type"},
      {"matrix_build_projection_perspective", {0, 480, 1, 10},
       "matrix_build_projection_perspective() - can't have width or height of zero"},
      {"matrix_build_projection_perspective_fov", {60, 0, 1, 10},
       "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero"},
      {"matrix_multiply", {m}, "Illegal argument count expected 2 got 1"},
      {"matrix_multiply", {m, 4}, "Illegal argument type expected array"},
      {"matrix_multiply", {Array({1, 2}), m}, "Illegal matrix expected array with 16 elements"},
      {"matrix_transform_vertex", {7, 1, 2, 3}, "Illegal argument type"},
      {"matrix_transform_vertex", {Array({1, 2}), 1, 2, 3}, "Illegal argument count or type"},
  };
  for (const Row& row : rows) EXPECT_EQ(ErrorOf(row.name, row.args), row.message) << row.name;
}

TEST_F(MatrixBuiltins, SetThenGetGivesTheMatrixAndTheViewFollows) {
  const Values world = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10.5, 11, 12, 1};
  Call("matrix_set", {2, Array(world)});
  EXPECT_EQ(Reals(Call("matrix_get", {2})), world);

  // The held projection carries the device's y-flip (a negative height); a
  // view looking at (150, 60) then shows the 200 x 100 rectangle around it.
  Call("matrix_set", {1, Call("matrix_build_projection_ortho", {200, -100, 1, 1000})});
  const zq::Value view = Call("matrix_build_lookat", {150, 60, -100, 150, 60, 0, 0, 1, 0});
  Call("matrix_set", {0, view});
  EXPECT_EQ(Reals(Call("matrix_get", {0})), Reals(view));
  float v[5];
  View_Get2D(v);
  ExpectNear({v[0], v[1], v[2], v[3], v[4]}, {50, 10, 200, 100, 0}, "2D view");
  const CullRect cull = View_GetCullRect();
  ExpectNear({cull.left, cull.top, cull.right, cull.bottom}, {49.001, 9.001, 250.999, 110.999}, "cull rectangle");
  // A perspective projection shows the whole room.
  Call("matrix_set", {1, Call("matrix_build_projection_perspective", {2, 2, 1, 100})});
  View_Get2D(v);
  ExpectNear({v[0], v[1], v[4]}, {0, 0, 0}, "perspective view origin");
  EXPECT_GT(v[2], 1.0f);
}

TEST_F(MatrixBuiltins, StackPushesPopsAndSetsAsDocumented) {
  EXPECT_EQ(Call("matrix_stack_is_empty").Real(), 1.0);
  ExpectNear(Reals(Call("matrix_stack_top")), kIdentity, "empty stack top");

  // A pushed matrix applies before the top: T pushed onto R leaves T × R.
  const zq::Value turn = Call("matrix_build", {0, 0, 0, 0, 0, 90, 1, 1, 1});
  const zq::Value translate = Call("matrix_build", {10, 0, 0, 0, 0, 0, 1, 1, 1});
  Call("matrix_stack_set", {turn});
  Call("matrix_stack_push", {translate});
  EXPECT_EQ(Call("matrix_stack_is_empty").Real(), 0.0);
  ExpectNear(Reals(Call("matrix_stack_top")), Reals(Call("matrix_multiply", {translate, turn})), "T x R on top");
  Call("matrix_stack_push");  // a copy of the top
  ExpectNear(Reals(Call("matrix_stack_top")), Reals(Call("matrix_multiply", {translate, turn})), "copied top");
  Call("matrix_stack_pop");
  Call("matrix_stack_pop");
  ExpectNear(Reals(Call("matrix_stack_top")), Reals(turn), "back to the set matrix");

  // Popping the empty stack makes slot 0 the identity again.
  Call("matrix_stack_pop");
  EXPECT_EQ(Call("matrix_stack_is_empty").Real(), 1.0);
  ExpectNear(Reals(Call("matrix_stack_top")), kIdentity, "popped empty stack");

  // 50 pushes fit; the 51st reports and changes nothing.
  for (int i = 0; i < 50; ++i) Call("matrix_stack_push", {translate});
  ExpectNear(Reals(Call("matrix_stack_top")), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 500, 0, 0, 1}, "50 translations");
  EXPECT_EQ(ErrorOf("matrix_stack_push", {translate}), "matrix_stack_push() - stack is full");
  ExpectNear(Reals(Call("matrix_stack_top")), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 500, 0, 0, 1}, "unchanged when full");
  Call("matrix_stack_clear");
  EXPECT_EQ(Call("matrix_stack_is_empty").Real(), 1.0);
  ExpectNear(Reals(Call("matrix_stack_top")), kIdentity, "cleared");
}

TEST_F(MatrixBuiltins, StackMisuseReportsAndLeavesTheStack) {
  struct Row {
    const char* name;
    std::vector<zq::Value> args;
    const char* message;
  };
  const Row rows[] = {
      {"matrix_stack_push", {5}, "matrix_stack_push() - argument must be matrix"},
      {"matrix_stack_push", {Array({})}, "matrix_stack_push() - matrix not valid"},
      {"matrix_stack_push", {Array({1, 2, 3})}, "matrix_stack_push() - matrix not valid"},
      {"matrix_stack_set", {}, "matrix_stack_set() - expects matrix"},
      {"matrix_stack_set", {5}, "matrix_stack_set() - expects matrix"},
      {"matrix_stack_set", {Array({})}, "matrix_stack_set() - Illegal matrix"},
  };
  for (const Row& row : rows) EXPECT_EQ(ErrorOf(row.name, row.args), row.message) << row.name;
  EXPECT_EQ(Call("matrix_stack_is_empty").Real(), 1.0);
  ExpectNear(Reals(Call("matrix_stack_top")), kIdentity, "stack untouched");
}

TEST_F(MatrixBuiltins, LightsReadBackAndFeedTheDeviceCopy) {
  EXPECT_EQ(Call("draw_light_get_ambient").Real(), 4294967295.0);
  Call("draw_light_define_ambient", {0x102030});
  EXPECT_EQ(Call("draw_light_get_ambient").Real(), static_cast<double>(0x102030));
  EXPECT_FLOAT_EQ(Lights_Device().ambient[0], 0x30 / 255.0f);

  Call("draw_light_define_direction", {0, 0, 0, 5, 0xFFFFFF});
  EXPECT_EQ(Reals(Call("draw_light_get", {0})), (Values{0, 0, 0, 0, -1, 1, 4294967295.0}));
  Call("draw_light_define_point", {3, 10, 20, 30, 100, 0x0000FF});
  Call("draw_light_enable", {3, true});
  EXPECT_EQ(Reals(Call("draw_light_get", {3})), (Values{1, 1, 10, 20, 30, 100, 4278190335.0}));

  // The device copy keeps the direction as given (normalised, not negated);
  // only enabled lights reach the shader constants.
  const DeviceLight& sun = Lights_Device().lights[0];
  EXPECT_EQ((Values{sun.position[0], sun.position[1], sun.position[2]}), (Values{0, 0, 1}));
  gpu::LightingConstants constants;
  Lights_FillConstants(&constants);
  const gpu::LightEntry& dark = constants.dirlights[0];
  ExpectNear({dark.x, dark.y, dark.z, dark.w, dark.r, dark.g, dark.b, dark.a}, {0, 1, 0, 1, 0, 0, 0, 0},
             "a disabled light is the dark entry");
  const gpu::LightEntry& lamp = constants.pointlights[3];
  ExpectNear({lamp.x, lamp.y, lamp.z, lamp.w, lamp.r, lamp.g, lamp.b, lamp.a}, {10, 20, 30, 100, 1, 0, 0, 1},
             "the enabled point light");
  Call("draw_light_enable", {0, true});
  Lights_FillConstants(&constants);
  const gpu::LightEntry& sunEntry = constants.dirlights[0];
  ExpectNear({sunEntry.x, sunEntry.y, sunEntry.z, sunEntry.r, sunEntry.g, sunEntry.b}, {0, 0, 1, 1, 1, 1},
             "the enabled directional light");

  EXPECT_EQ(Call("draw_get_lighting").Real(), 0.0);
  Call("draw_set_lighting", {true});
  EXPECT_EQ(Call("draw_get_lighting").Real(), 1.0);
  EXPECT_EQ(RenderStates().GetRenderState(RS_LIGHTINGENABLE), 1u);
}

TEST_F(MatrixBuiltins, LightMisuseReportsItsMessage) {
  struct Row {
    const char* name;
    std::vector<zq::Value> args;
    const char* message;
  };
  const char* range = "Light index out of range - must be between 0 and 7 (inclusive)";
  const Row rows[] = {
      {"draw_light_enable", {8, true}, range},
      {"draw_light_define_direction", {-1, 0, 0, 1, 0}, range},
      {"draw_light_define_point", {8, 0, 0, 0, 10, 0}, range},
      {"draw_light_get", {8}, "draw_light_get() - light index out of range"},
      {"draw_light_get", {}, "draw_light_get() - wrong number of arguments - should take light index"},
  };
  for (const Row& row : rows) EXPECT_EQ(ErrorOf(row.name, row.args), row.message) << row.name;
  // A zero direction lights nothing instead of sending NaN to the device.
  Call("draw_light_define_direction", {1, 0, 0, 0, 0xFFFFFF});
  EXPECT_EQ(Reals(Call("draw_light_get", {1})), (Values{0, 0, 0, 0, 0, 1, 4294967295.0}));
}

// Older data files get the matrix built-ins without the stack and lights.
class MatrixBuiltinsVersion1 : public gfxtest::RunnerStarted {
 protected:
  MatrixBuiltinsVersion1() { majorVersion_ = 1; }
};

TEST_F(MatrixBuiltinsVersion1, HasNoStackOrLightBuiltins) {
  int32_t id = -1;
  EXPECT_TRUE(Function_FindByName("matrix_build", &id));
  EXPECT_TRUE(Function_FindByName("gpu_set_blendmode", &id));
  EXPECT_FALSE(Function_FindByName("matrix_stack_push", &id));
  EXPECT_FALSE(Function_FindByName("draw_light_enable", &id));
}

}  // namespace

// Cameras and views as a game reaches them: the runner started on a written
// data file whose room has views and a placed instance, the camera_* and
// view_* built-ins called by name, the room's view cameras, the follow step,
// drawing through a camera, and the camera table in a saved game.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/graphics/cameras.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/graphics_runner_fixture.h"
#include "runner/graphics/matrices.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/texture_draw.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/script/gc.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/buffer/ibuffer.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/world_seam.h"
#include "runner/world/rooms/room.h"
#include "runner/world/save_state/save_state.h"
#include "runner/world/save_state/state_stream.h"
#include "runner/world/stages/stages.h"

namespace {

using gfxtest::Array;
using gfxtest::Call;
using gfxtest::ErrorOf;
using gfxtest::Reals;

constexpr int32_t kFollowedId = 100001;

class Cameras : public gfxtest::RunnerStarted {
 protected:
  void PrepareGame(zqdata::DataFile& file, const std::filesystem::path&) override {
    zqdata::ObjectDef object;
    object.name = "oPlayer";
    file.objects.push_back(object);
    zqdata::RoomDef& room = file.rooms[0];
    room.width = 1000;
    room.height = 800;
    room.viewsEnabled = true;
    room.views[0].visible = true;
    room.views[0].xview = 40;
    room.views[0].yview = 30;
    room.views[0].wview = 320;
    room.views[0].hview = 240;
    room.views[0].hborder = 64;
    room.views[0].vborder = 48;
    room.views[0].hspeed = 5;
    room.views[0].vspeed = -1;
    room.views[0].object = 0;
    room.views[1].xview = 7;  // invisible, still given a camera
    zqdata::RoomInstanceDef placed;
    placed.x = 500;
    placed.y = 400;
    placed.object = 0;
    placed.id = kFollowedId;
    room.instances.push_back(placed);
  }

  static double Num(const char* name, std::vector<zq::Value> args = {}) { return Call(name, std::move(args)).Real(); }
  static double Get(const char* field, int32_t camera) { return Num(field, {camera}); }
};

// The row-vector product p × M of a point (x, y, 0, 1) with a 16-number matrix.
std::vector<double> Transform(const std::vector<double>& m, double x, double y) {
  std::vector<double> out(4);
  for (int c = 0; c < 4; ++c) out[c] = x * m[c] + y * m[4 + c] + m[12 + c];
  return out;
}

std::vector<double> Product(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out(16, 0.0);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) out[4 * r + c] += a[4 * r + k] * b[4 * k + c];
  return out;
}

TEST_F(Cameras, EveryRoomViewGetsACameraAndTheRunningRoomDrawsThroughClones) {
  ASSERT_NE(Room_Current(), nullptr);
  const int32_t view0 = static_cast<int32_t>(Num("view_get_camera", {0}));
  const int32_t view1 = static_cast<int32_t>(Num("view_get_camera", {1}));
  ASSERT_GE(view0, 0);
  ASSERT_GE(view1, 0);
  EXPECT_NE(view0, view1);
  CCamera* camera = g_CM().GetCamera(view0);
  ASSERT_NE(camera, nullptr);
  EXPECT_TRUE(camera->IsClone()) << "the running room holds copies of the loaded room's cameras";
  struct Field {
    const char* name;
    double want;
  };
  const Field fields[] = {
      {"camera_get_view_x", 40},        {"camera_get_view_y", 30},        {"camera_get_view_width", 320},
      {"camera_get_view_height", 240},  {"camera_get_view_border_x", 64}, {"camera_get_view_border_y", 48},
      {"camera_get_view_speed_x", 5},   {"camera_get_view_speed_y", -1}, {"camera_get_view_angle", 0},
  };
  for (const Field& f : fields) EXPECT_EQ(Get(f.name, view0), f.want) << f.name;
  EXPECT_EQ(Get("camera_get_view_x", view1), 7);
  EXPECT_EQ(Num("view_get_visible", {0}), 1.0);
  EXPECT_EQ(Num("view_get_visible", {1}), 0.0);

  // View slots 1..8 of the table hold the running room's view cameras.
  EXPECT_EQ(g_CM().ViewCameraSlot(1), camera);

  // Room end destroys the clones and keeps the loaded room's cameras.
  const int32_t tableCameras = g_CM().LastUsedIndex();
  Seam_Graphics().camerasRoomEnd();
  EXPECT_EQ(g_CM().GetCamera(view0), nullptr);
  EXPECT_EQ(g_CM().GetCamera(view1), nullptr);
  EXPECT_EQ(g_CM().ViewCameraSlot(1), nullptr);
  EXPECT_LT(g_CM().LastUsedIndex(), tableCameras);
  EXPECT_NE(g_CM().GetCamera(0), nullptr) << "the data file's room cameras stay";
  EXPECT_FALSE(g_CM().GetCamera(0)->IsClone());
}

TEST_F(Cameras, SlotsAreReusedFromTheFirstReusableIndex) {
  const int32_t a = static_cast<int32_t>(Num("camera_create"));
  const int32_t b = static_cast<int32_t>(Num("camera_create"));
  EXPECT_EQ(b, a + 1);
  Call("camera_destroy", {a});
  EXPECT_EQ(Get("camera_get_view_x", a), -1) << "an id that names no camera reads -1";
  EXPECT_EQ(Num("camera_create"), a) << "the freed slot is taken again";
  Call("view_set_camera", {3, b});
  EXPECT_EQ(Num("view_get_camera", {3}), b);
  Call("camera_destroy", {b});
  EXPECT_EQ(g_CM().ViewCameraSlot(4), nullptr) << "a destroyed camera leaves its view slot";
}

TEST_F(Cameras, MatricesFollowTheViewRectangle) {
  const int32_t id = static_cast<int32_t>(Num("camera_create_view", {100, 50, 320, 240}));
  const std::vector<double> view = Reals(Call("camera_get_view_mat", {id}));
  const std::vector<double> proj = Reals(Call("camera_get_proj_mat", {id}));
  const std::vector<double> vp = Product(view, proj);
  // The device projection flips y: the view's top-left room corner lands on
  // clip (-1, 1), its bottom-right on (1, -1), its centre on (0, 0).
  struct Point {
    double x, y, u, v;
  };
  for (const Point& p : {Point{100, 50, -1, 1}, Point{420, 290, 1, -1}, Point{260, 170, 0, 0}}) {
    const std::vector<double> clip = Transform(vp, p.x, p.y);
    EXPECT_NEAR(clip[0] / clip[3], p.u, 1e-5) << p.x << "," << p.y;
    EXPECT_NEAR(clip[1] / clip[3], p.v, 1e-5) << p.x << "," << p.y;
  }

  // A moved view is rebuilt before its matrix is read.
  Call("camera_set_view_pos", {id, 200, 50});
  const std::vector<double> moved = Product(Reals(Call("camera_get_view_mat", {id})), proj);
  const std::vector<double> clip = Transform(moved, 200, 50);
  EXPECT_NEAR(clip[0], -1.0, 1e-5);
  EXPECT_NEAR(clip[1], 1.0, 1e-5);

  // A projection set by script comes back as the device projection M × diag(1, -1, 1, 1).
  const std::vector<double> m = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  Call("camera_set_proj_mat", {id, Array(m)});
  const std::vector<double> back = Reals(Call("camera_get_proj_mat", {id}));
  ASSERT_EQ(back.size(), 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(back[i], (i % 4 == 1) ? -m[i] : m[i]) << i;
  EXPECT_FALSE(g_CM().GetCamera(id)->Is2D()) << "off-axis projection elements";

  // Singular matrices keep themselves as their inverse rather than garbage.
  Call("camera_set_view_mat", {id, Array(std::vector<double>(16, 0.0))});
  Matrix inverse;
  g_CM().GetCamera(id)->GetInverseViewProjection(&inverse);
  for (float f : inverse.m) EXPECT_TRUE(std::isfinite(f));
}

TEST_F(Cameras, ApplyingACameraDrawsRoomPointsAtTheirViewPixels) {
  const int32_t id = static_cast<int32_t>(Num("camera_create_view", {100, 50, 320, 240}));
  GR_D3D_StartFrame();
  GR_SetViewport(0, 0, 640, 480);
  Draw_Clear(0);
  Call("camera_apply", {id});
  EXPECT_EQ(Num("camera_get_active"), -1) << "applying does not make the camera active";
  float got[5];
  View_Get2D(got);
  EXPECT_FLOAT_EQ(got[0], 100.0f);
  EXPECT_FLOAT_EQ(got[1], 50.0f);
  EXPECT_FLOAT_EQ(got[2], 320.0f);
  EXPECT_FLOAT_EQ(got[3], 240.0f);
  // A 10 x 10 room square at the view's top-left covers 20 x 20 pixels at
  // the top-left of the 640 x 480 port.
  Draw_RectangleColour(100, 50, 110, 60, 0xFF, 0xFF, 0xFF, 0xFF, false);
  VertexBuilder_Flush();
  int32_t format = -1;
  uint8_t* block = GR_Screen_ReadRect(0, 0, 40, 40, &format);
  ASSERT_NE(block, nullptr);
  std::vector<uint32_t> px(40 * 40);
  std::memcpy(px.data(), block, px.size() * 4);
  delete[] block;
  GR_D3D_EndFrame();
  auto red = [&px](int x, int y) { return (px[y * 40 + x] & 0xFFu) == 0xFFu; };
  EXPECT_TRUE(red(1, 1));
  EXPECT_TRUE(red(18, 18));
  EXPECT_FALSE(red(22, 10)) << "right of the square";
  EXPECT_FALSE(red(10, 22)) << "below the square: room y grows downwards on screen";
}

TEST_F(Cameras, FollowKeepsTheTargetInsideTheBorder) {
  CInstance* target = InstanceIdMap_Find(kFollowedId);
  ASSERT_NE(target, nullptr);
  struct Row {
    const char* what;
    float tx, viewX, width, border, speed;
    float want;
  };
  // Room width 1000.
  const Row rows[] = {
      {"twice the border fills the view: centred", 500, 0, 400, 200, -1, 300},
      {"border 199 keeps the target 199 from the right edge", 500, 0, 400, 199, -1, 500 + 199 - 400},
      {"and from the left edge", 300, 200, 400, 199, -1, 101},
      {"inside the border: no move", 300, 0, 400, 50, -1, 0},
      {"right of the room's end: the room's last view", 990, 0, 400, 50, -1, 600},
      {"left of the room: clamped at 0", 10, 300, 400, 50, -1, 0},
      {"a room narrower than the view: negative", 500, 0, 1200, 50, -1, -200},
      {"speed 0 is a limit of 0", 900, 0, 400, 50, 0, 0},
      {"speed 7 moves 7", 900, 0, 400, 50, 7, 7},
  };
  for (const Row& r : rows) {
    const int32_t id = static_cast<int32_t>(Num("camera_create"));
    CCamera* c = g_CM().GetCamera(id);
    c->SetViewX(r.viewX);
    c->SetViewY(0);
    c->SetViewWidth(r.width);
    c->SetViewHeight(100);
    c->SetBorder(r.border, 0);
    c->SetSpeed(r.speed, -1);
    Call("camera_set_view_target", {id, kFollowedId});
    target->x = r.tx;
    target->y = 50;
    c->UpdateFollow();
    EXPECT_FLOAT_EQ(c->GetViewX(), r.want) << r.what;
    // The matrices were rebuilt for the new position.
    const std::vector<double> clip =
        Transform(Product(Reals(Call("camera_get_view_mat", {id})), Reals(Call("camera_get_proj_mat", {id}))),
                  r.want, 0);
    EXPECT_NEAR(clip[0], -1.0, 1e-4) << r.what;
    Call("camera_destroy", {id});
  }

  // A target by object index follows the object's first instance; a
  // deactivated instance is not followed.
  const int32_t id = static_cast<int32_t>(Num("camera_create_view", {0, 0, 400, 100, 0, 0}));
  target->x = 900;
  g_CM().GetCamera(id)->UpdateFollow();
  EXPECT_FLOAT_EQ(Get("camera_get_view_x", id), 500) << "border 0: the target on the right edge";
  target->x = 100;
  target->m_Instflags |= INSTANCE_DEACTIVATED;
  g_CM().GetCamera(id)->UpdateFollow();
  target->m_Instflags &= ~INSTANCE_DEACTIVATED;
  EXPECT_FLOAT_EQ(Get("camera_get_view_x", id), 500) << "nothing to follow: the view stays";
}

TEST_F(Cameras, ScriptsRunAroundTheViewAndReplaceTheFollowStep) {
  int32_t createIndex = -1;
  ASSERT_TRUE(Function_FindByName("camera_create", &createIndex));
  const int32_t id = static_cast<int32_t>(Num("camera_create_view", {0, 0, 400, 100, 0, kFollowedId}));
  CCamera* camera = g_CM().GetCamera(id);
  EXPECT_FALSE(camera->RunBeginScript()) << "no script: index -1";

  {
    // The camera alone holds this method: the collector must still see it.
    const zq::Value own = Call("method", {zq::Value(), createIndex});
    Call("camera_set_begin_script", {id, own});
  }
  GC_SetHeadless(false);  // the started runner is headless, which keeps the collector off
  GC_CollectAll();
  GC_SetHeadless(true);
  const int32_t before = g_CM().LastUsedIndex();
  EXPECT_TRUE(camera->RunBeginScript());
  EXPECT_EQ(g_CM().LastUsedIndex(), before + 1) << "the method ran";
  EXPECT_TRUE(Call("camera_get_begin_script", {id}).IsStruct());

  // An update script takes the place of following the target.
  const zq::Value method = Call("method", {zq::Value(), createIndex});
  ASSERT_TRUE(method.IsStruct());
  Call("camera_set_update_script", {id, method});
  InstanceIdMap_Find(kFollowedId)->x = 900;
  camera->UpdateFollow();
  EXPECT_EQ(Get("camera_get_view_x", id), 0);

  for (const char* name : {"camera_set_begin_script", "camera_set_end_script", "camera_set_update_script"})
    EXPECT_EQ(ErrorOf(name, {id, zq::Value("text")}), std::string(name) + " :: invalid script reference");
  EXPECT_EQ(Num("camera_get_end_script", {id}), -1);
}

TEST_F(Cameras, MisuseGivesEachBuiltInsMessage) {
  const int32_t a = static_cast<int32_t>(Num("camera_create"));
  const int32_t b = static_cast<int32_t>(Num("camera_create"));
  struct Row {
    const char* name;
    std::vector<zq::Value> args;
    const char* message;
  };
  const std::vector<Row> rows = {
      {"camera_create", {1}, "camera_create() - doesn't take any arguments"},
      {"camera_create_view", {0, 0, 10}, "camera_create_view() - must have at least 4 arguments"},
      {"camera_get_view_x", {}, "camera_get_view_x() - wrong number of arguments"},
      {"camera_set_view_pos", {a, 1}, "camera_set_view_pos() - wrong number of arguments"},
      {"camera_copy_transforms", {999, a}, "camera_copy_transforms() - camera to copy to doesn't exist"},
      {"camera_copy_transforms", {a, 999}, "camera_copy_transforms() - camera to copy from doesn't exist"},
      {"camera_copy_transforms", {a, a}, "camera_copy_transforms() - source and destination cameras are the same"},
      {"camera_set_view_mat", {a, 3}, "camera_set_view_mat() - array invalid (has it been created properly?)"},
      {"camera_set_view_mat", {a, Array(std::vector<double>(15, 0.0))},
       "camera_set_view_mat() - must be 16 entries in array"},
      {"camera_set_proj_mat", {a, Array(std::vector<double>(17, 0.0))},
       "camera_set_proj_mat() - must be 16 entries in array"},
  };
  for (const Row& r : rows) EXPECT_EQ(ErrorOf(r.name, r.args), r.message) << r.name;

  // Copying takes the rectangle, speeds, borders, angle and matrices, not the target.
  Call("camera_set_view_pos", {b, 11, 12});
  Call("camera_set_view_size", {b, 13, 14});
  Call("camera_set_view_speed", {b, 3, 4});
  Call("camera_set_view_border", {b, 5, 6});
  Call("camera_set_view_angle", {b, 30});
  Call("camera_set_view_target", {b, kFollowedId});
  Call("camera_copy_transforms", {a, b});
  for (const char* f : {"camera_get_view_x", "camera_get_view_y", "camera_get_view_width", "camera_get_view_height",
                        "camera_get_view_speed_x", "camera_get_view_speed_y", "camera_get_view_border_x",
                        "camera_get_view_border_y", "camera_get_view_angle"})
    EXPECT_EQ(Get(f, a), Get(f, b)) << f;
  EXPECT_EQ(Get("camera_get_view_target", a), -1);

  const zq::Value target = Call("camera_get_view_target", {b});
  EXPECT_EQ(target.Kind(), KIND_REF);
  EXPECT_EQ(target.v64, static_cast<int64_t>(0x7FF8000000000000ull | kFollowedId));

  // The default camera id only takes an existing camera.
  Call("camera_set_default", {b});
  EXPECT_EQ(Num("camera_get_default"), b);
  Call("camera_set_default", {4321});
  EXPECT_EQ(Num("camera_get_default"), b);
  Call("camera_destroy", {b});
  EXPECT_EQ(Num("camera_get_default"), -1);
}

TEST_F(Cameras, ActiveCameraThatIsNot2DStopsTiledDrawingAndShapesTheViewCorners) {
  ASSERT_NE(TextureDraw_Hooks().activeCameraNot2D, nullptr) << "installed at start-up";
  ASSERT_NE(Stage_Hooks().cameraCorners, nullptr);
  const int32_t id = static_cast<int32_t>(Num("camera_create_view", {100, 50, 320, 240}));
  g_CM().SetActiveCamera(id);
  EXPECT_FALSE(TextureDraw_Hooks().activeCameraNot2D());
  g_CM().GetCamera(id)->BuildViewPerspective(260, 170);
  EXPECT_TRUE(TextureDraw_Hooks().activeCameraNot2D());
  g_CM().SetActiveCamera(-1);
  EXPECT_FALSE(TextureDraw_Hooks().activeCameraNot2D());

  const int32_t flat = static_cast<int32_t>(Num("camera_create_view", {100, 50, 320, 240}));
  float c[8];
  ASSERT_TRUE(Stage_Hooks().cameraCorners(flat, c));
  const float want[8] = {100, 290, 420, 290, 420, 50, 100, 50};
  for (int k = 0; k < 8; ++k) EXPECT_NEAR(c[k], want[k], 1e-3) << k;
  EXPECT_FALSE(Stage_Hooks().cameraCorners(9999, c));
}

TEST_F(Cameras, SavedGameRestoresTheCameraTable) {
  int32_t createIndex = -1;
  ASSERT_TRUE(Function_FindByName("camera_create", &createIndex));
  const int32_t kept = static_cast<int32_t>(Num("camera_create_view", {1, 2, 30, 40, 15, kFollowedId, 3, 4, 5, 6}));
  const int32_t hole = static_cast<int32_t>(Num("camera_create"));
  const int32_t scripted = static_cast<int32_t>(Num("camera_create"));
  Call("camera_destroy", {hole});
  Call("camera_set_update_script", {scripted, Call("method", {zq::Value(), createIndex})});
  Call("camera_set_begin_script", {scripted, 12});
  const std::vector<double> viewMat = Reals(Call("camera_get_view_mat", {kept}));

  const int32_t buffer = static_cast<int32_t>(Num("buffer_create", {1024, 1, 1}));
  Call("game_save_buffer", {buffer});
  // Disturb: move one camera, destroy another, make a new one in the hole.
  Call("camera_set_view_pos", {kept, 500, 500});
  Call("camera_destroy", {scripted});
  EXPECT_EQ(Num("camera_create"), hole);

  Call("game_load_buffer", {buffer});
  ASSERT_TRUE(GameState_ApplyQueuedLoad());
  const double want[] = {1, 2, 30, 40, 15, 3, 4, 5, 6};
  const char* fields[] = {"camera_get_view_x",       "camera_get_view_y",       "camera_get_view_width",
                          "camera_get_view_height",  "camera_get_view_angle",   "camera_get_view_speed_x",
                          "camera_get_view_speed_y", "camera_get_view_border_x", "camera_get_view_border_y"};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(Get(fields[i], kept), want[i]) << fields[i];
  EXPECT_EQ(Call("camera_get_view_target", {kept}).Kind(), KIND_REF);
  EXPECT_EQ(Reals(Call("camera_get_view_mat", {kept})), viewMat);
  EXPECT_EQ(g_CM().GetCamera(hole), nullptr) << "the hole comes back empty";
  ASSERT_NE(g_CM().GetCamera(scripted), nullptr);
  EXPECT_EQ(Num("camera_get_update_script", {scripted}), -1) << "a method is saved as -1";
  EXPECT_EQ(Num("camera_get_begin_script", {scripted}), 12);
  EXPECT_FALSE(g_CM().GetCamera(scripted)->IsClone());
  EXPECT_NE(Num("view_get_camera", {0}), -1);
  EXPECT_NE(g_CM().GetCamera(static_cast<int32_t>(Num("view_get_camera", {0}))), nullptr)
      << "the restored room's views name restored cameras";
}

TEST_F(Cameras, DamagedCameraSectionIsRefusedBeforeAnythingChanges) {
  const int32_t kept = static_cast<int32_t>(Num("camera_create_view", {1, 2, 30, 40}));
  const int32_t index = Buffer_New(4096, buffer_grow, 1);
  IBuffer* buffer = Buffer_FromIndex(index);
  StateWriter writer(buffer);
  ASSERT_TRUE(g_CM().Save(&writer));
  const int32_t size = buffer->m_position;
  // Slot 0 holds a camera: capacity, present flag, then its id.
  struct Row {
    const char* what;
    int32_t offset;
    int32_t word;
  };
  const Row rows[] = {
      {"a slot count beyond the bytes left", 0, 1 << 20},
      {"a negative slot count", 0, -1},
      {"a camera id past any table", 8, 0x7FFFFFFF},
      {"a negative camera id", 8, -5},
  };
  for (const Row& r : rows) {
    int32_t saved = 0;
    std::memcpy(&saved, buffer->m_pData + r.offset, 4);
    std::memcpy(buffer->m_pData + r.offset, &r.word, 4);
    buffer->Seek(buffer_seek_start, 0);
    StateReader reader(buffer);
    EXPECT_FALSE(SaveState_Hooks().readCameras(&reader, false)) << r.what;
    std::memcpy(buffer->m_pData + r.offset, &saved, 4);
  }
  // Cut short: the last record does not fit.
  buffer->Seek(buffer_seek_start, 0);
  ASSERT_EQ(buffer->Resize(size - 4), size - 4);
  ASSERT_EQ(buffer->m_size, size - 4);
  StateReader shortReader(buffer);
  EXPECT_FALSE(SaveState_Hooks().readCameras(&shortReader, false));
  EXPECT_EQ(Get("camera_get_view_width", kept), 30) << "checking changes nothing";
}

}  // namespace

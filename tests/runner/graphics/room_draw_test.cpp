// The room drawing pass on a counting device: the order of the draw events
// around the application surface and the GUI, the layer order, views with
// their ports, the unbalanced surface stack, and the texture coordinates a
// tilemap emits for mirrored, flipped and turned cells.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_device.h"
#include "runner/core/console.h"
#include "runner/graphics/background.h"
#include "runner/graphics/cameras.h"
#include "runner/graphics/layer_draw.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/room_draw.h"
#include "runner/graphics/surfaces.h"
#include "runner/graphics/texture_table.h"
#include "runner/graphics/window.h"
#include "runner/script/world_seam.h"
#include "runner/world/events/world_events_fixture.h"
#include "runner/world/files/background_table.h"
#include "runner/world/layers/layer_builtins.h"
#include "runner/world/layers/layers.h"
#include "runner/world/layers/tile_word.h"
#include "runner/world/motion/path.h"

namespace {

// One draw event as it ran, with what the pass had set up around it.
struct Seen {
  int32_t subtype;
  int32_t self;
  int32_t target;    // the surface being drawn into (-1 the window)
  bool gui;          // drawing-GUI flag
  int32_t drawnRight;  // right edge of the last copy into the window
};
std::vector<Seen> g_seen;
// Set by a test: the instance whose Draw event leaves a surface target set.
int32_t g_leakTargetOf = -1;
int32_t g_leakSurface = -1;

template <int Subtype>
void RecordDraw(CInstance* self, CInstance*) {
  g_seen.push_back({Subtype, self->id, Surface_GetTarget(), Draw_IsDrawingGUI(), Window_GetDrawnRect().right});
  if (Subtype == 0 && self->id == g_leakTargetOf) Surface_SetTarget(g_leakSurface);
}

struct NamedFn {
  const char* name;
  int32_t subtype;
  EventFunction fn;
};
const NamedFn kDrawFns[] = {
    {"fkl_Object_oPass_Draw_76", 76, &RecordDraw<76>}, {"fkl_Object_oPass_Draw_72", 72, &RecordDraw<72>},
    {"fkl_Object_oPass_Draw_0", 0, &RecordDraw<0>},    {"fkl_Object_oPass_Draw_73", 73, &RecordDraw<73>},
    {"fkl_Object_oPass_Draw_77", 77, &RecordDraw<77>}, {"fkl_Object_oPass_Draw_74", 74, &RecordDraw<74>},
    {"fkl_Object_oPass_Draw_64", 64, &RecordDraw<64>}, {"fkl_Object_oPass_Draw_75", 75, &RecordDraw<75>},
};

std::string g_console;

struct RoomDrawTest : WorldEventsFixture {
  fake::Device* device = nullptr;
  static inline fake::Device* made = nullptr;
  static gpu::Result MakeDevice(void*, gpu::Device** out) {
    made = new fake::Device();
    made->AddRef();
    *out = made;
    return gpu::kOk;
  }

  void SetUp() override {
    WorldEventsFixture::SetUp();
    bool missing = false;
    for (const NamedFn& f : kDrawFns) missing = missing || ScriptTable_Find(f.name) < 0;
    if (missing) {
      for (const NamedFn& f : kDrawFns)
        if (ScriptTable_Find(f.name) < 0) ScriptTable_Register(f.name, f.fn);
      const char* error = nullptr;
      ASSERT_TRUE(ScriptTable_Build(&error)) << (error ? error : "");
    }
    g_console.clear();
    Console_Settings().textHook = [](const char* text) { g_console += text; };
    GR_D3D_SetDeviceFactory(&MakeDevice);
    Window_SetSize(64, 64);
    Draw_ResetState();
    ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 64, 0));
    device = made;
    GR_D3D_StartFrame();
    Layers_Install();
    Layers_ForceActive(1);
    Layers_CreatePools();
    LayerBuiltins_Reset();
    Tilemap_ResetGlobalMask();
    Cameras_Reset();
    RoomDraw_Reset();
    AppSurface_State().width = 32;
    AppSurface_State().height = 32;
    Room_CreateDefaultCamera();
    Window_RecordDrawnRect(0, 0, 0, 0);
    g_seen.clear();
    g_leakTargetOf = -1;
    room.width = 64;
    room.height = 64;
  }
  void TearDown() override {
    Room_FreeLayers(&room);
    Draw_ResetState();  // the draw colour and alpha a test set stay out of the next
    RoomDraw_Reset();
    SurfaceStack_Reset();
    Surface_FreeAll();
    Cameras_Reset();
    GR_D3D_Shutdown();
    Matrix_ResetState();
    StateManager_Clear();
    RenderStates().SetDefaults();
    while (RenderStates().StackDepth() > 0) RenderStates().PopStates(false);
    if (made) made->Release();
    made = nullptr;
    GR_D3D_SetDeviceFactory(nullptr);
    Layers_ForceActive(-1);
    Console_Settings().textHook = nullptr;
    WorldEventsFixture::TearDown();
  }

  // Object 0 with every draw event, one instance on each of two layers.
  void TwoLayers(CInstance** high, CInstance** low) {
    CObject* object = Object_Create(0, "oPass");
    for (const NamedFn& f : kDrawFns) Object_AddEvent(object, 8, f.subtype, ScriptTable_Find(f.name));
    ObjectLists_Build();
    CLayer* front = Layer_New(&room, -100, "Front");
    CLayer* back = Layer_New(&room, 100, "Back");
    *low = MakeInstance(0);
    *high = MakeInstance(0);
    for (CInstance* i : {*low, *high}) i->m_Instflags = INSTANCE_VISIBLE | INSTANCE_CREATED;
    Layer_AddInstance(&room, front, *low);
    Layer_AddInstance(&room, back, *high);
  }
};

TEST_F(RoomDrawTest, EventsRunInPassOrderAroundTheApplicationSurfaceAndGUI) {
  CInstance *high = nullptr, *low = nullptr;
  TwoLayers(&high, &low);
  Room_Draw();

  const int32_t app = Surface_GetApplicationSurface();
  ASSERT_TRUE(Surface_Exists(app));
  EXPECT_EQ(Surface_GetWidth(app), 32);
  const int32_t order[] = {76, 72, 0, 73, 77, 74, 64, 75};
  ASSERT_EQ(g_seen.size(), 16u);
  for (size_t i = 0; i < g_seen.size(); ++i) {
    const Seen& s = g_seen[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(s.subtype, order[i / 2]);
    // The layer of highest depth first in every pass.
    EXPECT_EQ(s.self, i % 2 == 0 ? high->id : low->id);
    const bool roomContent = s.subtype == 72 || s.subtype == 0 || s.subtype == 73;
    EXPECT_EQ(s.target, roomContent ? app : -1);
    const bool gui = s.subtype == 74 || s.subtype == 64 || s.subtype == 75;
    EXPECT_EQ(s.gui, gui);
    // The application surface reaches the window after post-draw, before the GUI.
    EXPECT_EQ(s.drawnRight, gui ? 64 : 0);
  }
  EXPECT_FALSE(Draw_IsDrawingGUI());
  EXPECT_EQ(Surface_StackDepth(), 0);
  EXPECT_EQ(g_CM().GetActiveCamera(), nullptr);
}

TEST_F(RoomDrawTest, DisabledApplicationSurfaceIsFreedAndTheRoomDrawsIntoTheWindow) {
  CInstance *high = nullptr, *low = nullptr;
  TwoLayers(&high, &low);
  Room_Draw();
  const int32_t app = Surface_GetApplicationSurface();
  ASSERT_TRUE(Surface_Exists(app));
  AppSurface_State().enabled = false;
  Window_RecordDrawnRect(0, 0, 0, 0);
  g_seen.clear();
  Room_Draw();
  EXPECT_FALSE(Surface_Exists(app));
  EXPECT_EQ(Surface_GetApplicationSurface(), kNoApplicationSurface);
  ASSERT_EQ(g_seen.size(), 16u);
  for (const Seen& s : g_seen) EXPECT_EQ(s.target, -1) << s.subtype;
  // No copy into the window without the surface.
  EXPECT_EQ(g_seen.back().drawnRight, 0);
}

TEST_F(RoomDrawTest, SurfaceLeftSetInDrawStopsTheFrameBeforeTheGUI) {
  CInstance *high = nullptr, *low = nullptr;
  TwoLayers(&high, &low);
  g_leakSurface = Surface_Create(8, 8);
  ASSERT_GE(g_leakSurface, 0);
  g_leakTargetOf = low->id;
  Room_Draw();
  EXPECT_NE(g_console.find("Unbalanced surface stack. You MUST use surface_reset_target() for each set."),
            std::string::npos)
      << g_console;
  for (const Seen& s : g_seen) EXPECT_TRUE(s.subtype != 74 && s.subtype != 64 && s.subtype != 75) << s.subtype;
  EXPECT_EQ(g_seen.back().subtype, 77);
}

TEST_F(RoomDrawTest, ViewsDrawThroughTheirPortsAndSurfaceViewsIntoTheirSurface) {
  CInstance *high = nullptr, *low = nullptr;
  TwoLayers(&high, &low);
  room.viewsEnabled = true;
  for (int32_t i = 0; i < 2; ++i) {
    RoomView& v = room.views[i];
    v.visible = true;
    v.xview = 0, v.yview = 0, v.wview = 64, v.hview = 64;
    v.xport = i * 32, v.yport = 0, v.wport = 32, v.hport = 64;
    v.cameraId = g_CM().CreateFromRoomView(v)->GetID();
  }
  const int32_t viewSurface = Surface_Create(16, 8);
  room.views[1].surfaceId = viewSurface;

  Room_Draw();
  // Each view runs draw begin, Draw and draw end: twice as many of each.
  int32_t draws = 0;
  std::vector<int32_t> targets;
  for (const Seen& s : g_seen)
    if (s.subtype == 0) {
      ++draws;
      targets.push_back(s.target);
    }
  EXPECT_EQ(draws, 4);
  const int32_t app = Surface_GetApplicationSurface();
  EXPECT_EQ(targets, (std::vector<int32_t>{app, app, viewSurface, viewSurface}));
  // Ports spanning 64 x 64 onto a 32 x 32 application surface: half scale.
  float sx = 0, sy = 0;
  Draw_GetPortScale(&sx, &sy);
  EXPECT_FLOAT_EQ(sx, 0.5f);
  EXPECT_FLOAT_EQ(sy, 0.5f);
  EXPECT_EQ(Surface_StackDepth(), 0);
}

// --- Tilemaps ----------------------------------------------------------------------------------

struct TilemapDrawTest : RoomDrawTest {
  CBackground* set = nullptr;
  CBackground* records[1] = {};
  BackgroundTable saved;
  CLayerTilemapElement* map = nullptr;

  void SetUp() override {
    RoomDrawTest::SetUp();
    // 3 columns of 8 x 8 tiles with a 1-pixel border round each: 30 x 10.
    std::vector<uint32_t> pixels(30 * 10, 0xFFFFFFFFu);
    set = new CBackground();
    set->texture = Texture_CreateFromPixels(30, 10, pixels.data(), 30 * 10 * 4, 6);
    set->tileWidth = set->tileHeight = 8;
    set->tileSeparatorX = set->tileSeparatorY = 1;
    set->tileColumns = 3;
    set->tileCount = 3;
    records[0] = set;
    saved = Background_Table();
    Background_Table().records = records;
    Background_Table().count = 1;
    map = TilemapElement_New();
    map->tileset = 0;
    map->width = 4;
    map->height = 1;
    map->cells = cells;
    VertexBuilder_Flush();
    device->draws.clear();
  }
  void TearDown() override {
    map->cells = nullptr;
    LayerPool_ReturnElement(map);
    Background_Table() = saved;
    Texture_FreeGPU(set->texture);
    delete set;
    RoomDrawTest::TearDown();
  }

  std::vector<Vertex24> Emitted() {
    VertexBuilder_Flush();
    std::vector<Vertex24> out;
    for (const fake::DrawCall& d : device->draws) {
      if (d.stride != sizeof(Vertex24)) continue;
      for (size_t at = 0; at + sizeof(Vertex24) <= d.vertices.size(); at += sizeof(Vertex24)) {
        Vertex24 v;
        std::memcpy(&v, d.vertices.data() + at, sizeof v);
        out.push_back(v);
      }
    }
    return out;
  }

  uint32_t cells[4] = {1, 1 | TILE_MIRROR_BIT, 1 | TILE_FLIP_BIT, 1 | TILE_ROTATE_BIT | TILE_MIRROR_BIT};
};

TEST_F(TilemapDrawTest, CellsCarryMirrorFlipAndRotateInTheirTextureCoordinates) {
  Tilemap_Draw(CullRect{-100, -100, 100, 100}, nullptr, map, 4, 2, 7);
  const std::vector<Vertex24> v = Emitted();
  ASSERT_EQ(v.size(), 24u);
  // Tile 1: u from 11/30 to 19/30, v from 1/10 to 9/10.
  const float uL = 11.0f / 30, uR = 19.0f / 30, vT = 0.1f, vB = 0.9f;
  struct Corners {
    float tl[2], tr[2], bl[2], br[2];
  };
  const Corners want[4] = {
      {{uL, vT}, {uR, vT}, {uL, vB}, {uR, vB}},  // plain
      {{uR, vT}, {uL, vT}, {uR, vB}, {uL, vB}},  // mirrored
      {{uL, vB}, {uR, vB}, {uL, vT}, {uR, vT}},  // flipped
      {{uR, vB}, {uR, vT}, {uL, vB}, {uL, vT}},  // turned and mirrored
  };
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    const Vertex24* q = &v[c * 6];
    // Triangles (TL, TR, BL) and (BL, TR, BR).
    const float* corner[6] = {want[c].tl, want[c].tr, want[c].bl, want[c].bl, want[c].tr, want[c].br};
    const float xs[6] = {0, 8, 0, 0, 8, 8}, ys[6] = {0, 0, 8, 8, 0, 8};
    for (int k = 0; k < 6; ++k) {
      EXPECT_NEAR(q[k].u, corner[k][0], 1e-6f) << k;
      EXPECT_NEAR(q[k].v, corner[k][1], 1e-6f) << k;
      EXPECT_FLOAT_EQ(q[k].x, 4.0f + c * 8 + xs[k]);
      EXPECT_FLOAT_EQ(q[k].y, 2.0f + ys[k]);
      EXPECT_FLOAT_EQ(q[k].z, 7.0f);
      EXPECT_EQ(q[k].colour, 0xFFFFFFFFu);
    }
  }
}

TEST_F(TilemapDrawTest, OnlyCellsInsideTheCullRectangleAtTheLayerOffsetAreDrawn) {
  CLayer* layer = Layer_New(&room, 0, "Tiles");
  layer->xOffset = -16;
  Draw_SetDepth(3);
  // Drawn at x = -16: only the third cell (x 0..8) meets 0..7.
  Tilemap_Draw(CullRect{0, 0, 7, 7}, layer, map, 0, 0, 0);
  const std::vector<Vertex24> v = Emitted();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_FLOAT_EQ(v[0].x, 0.0f);
  EXPECT_FLOAT_EQ(v[0].v, 0.9f);  // the flipped cell
  EXPECT_FLOAT_EQ(v[0].z, 3.0f);
}

TEST_F(TilemapDrawTest, EmptyCellsMaskedCellsAndTilesPastTheSetDrawNothing) {
  cells[0] = 0;                   // empty
  cells[1] = 2 | 0x80000000u;     // the top bit is masked off: tile 2
  cells[2] = 7;                   // no such tile
  cells[3] = 1;
  map->mask = 0x7FFFFFFFu;
  Tilemap_Draw(CullRect{-100, -100, 100, 100}, nullptr, map, 0, 0, 0);
  const std::vector<Vertex24> v = Emitted();
  ASSERT_EQ(v.size(), 12u);
  EXPECT_NEAR(v[0].u, 21.0f / 30, 1e-6f);  // tile 2 in cell 1
  EXPECT_FLOAT_EQ(v[0].x, 8.0f);
  EXPECT_FLOAT_EQ(v[6].x, 24.0f);
}

TEST_F(TilemapDrawTest, DrawTileUsesTheDrawColourAndAlpha) {
  Draw_SetColour(0x00FF00u);
  Draw_SetAlpha(0.5);
  Tile_Draw(0, 1 | TILE_FLIP_BIT, 0, 10, 20, 1);
  const std::vector<Vertex24> v = Emitted();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0].colour, Draw_GetColour());
  EXPECT_EQ(v[0].colour >> 24, 127u);
  EXPECT_FLOAT_EQ(v[0].v, 0.9f);
  EXPECT_FLOAT_EQ(v[5].x, 18.0f);
  EXPECT_FLOAT_EQ(v[5].y, 28.0f);
  // Nothing for a tileset that does not exist or an empty word.
  Tile_Draw(5, 1, 0, 0, 0, 0);
  Tile_Draw(0, TILE_MIRROR_BIT, 0, 0, 0, 0);
  EXPECT_EQ(Emitted().size(), 6u);
}

TEST_F(RoomDrawTest, PathDrawsAVertexEveryFourPixelsFromTheGivenStart) {
  CPath path;
  path.SetClosed(false);
  path.AddPoint(0, 0, 100);
  path.AddPoint(40, 0, 100);
  Draw_SetColour(0x0000FFu);
  Draw_SetDepth(2);
  VertexBuilder_Flush();
  device->draws.clear();
  Path_Draw(path, 100, 50, false);
  VertexBuilder_Flush();
  ASSERT_EQ(device->draws.size(), 1u);
  const fake::DrawCall& d = device->draws[0];
  ASSERT_EQ(d.stride, sizeof(Vertex16));
  ASSERT_EQ(d.vertices.size(), 10 * sizeof(Vertex16));  // t = 0, 0.1 .. 0.9
  for (int i = 0; i < 10; ++i) {
    Vertex16 v;
    std::memcpy(&v, d.vertices.data() + i * sizeof v, sizeof v);
    EXPECT_FLOAT_EQ(v.x, 100.0f + 4.0f * i);
    EXPECT_FLOAT_EQ(v.y, 50.0f);
    EXPECT_FLOAT_EQ(v.z, 2.0f);
    EXPECT_EQ(v.colour, Draw_GetColour());
  }
  // Closed: one more vertex back at the start; absolute: where the path lies.
  path.SetClosed(true);
  device->draws.clear();
  Path_Draw(path, 100, 50, true);
  VertexBuilder_Flush();
  ASSERT_EQ(device->draws.size(), 1u);
  const size_t n = device->draws[0].vertices.size() / sizeof(Vertex16);
  Vertex16 first, last;
  std::memcpy(&first, device->draws[0].vertices.data(), sizeof first);
  std::memcpy(&last, device->draws[0].vertices.data() + (n - 1) * sizeof last, sizeof last);
  EXPECT_FLOAT_EQ(first.x, 0.0f);
  EXPECT_FLOAT_EQ(last.x, first.x);
  EXPECT_FLOAT_EQ(last.y, first.y);
}

TEST(AppSurfaceRect, KeepAspectCentresTheSurfaceWithEqualBars) {
  struct Case {
    int32_t sw, sh, ww, wh;
    bool keep;
    float want[4];
  };
  const Case cases[] = {
      {640, 480, 1280, 720, true, {160, 0, 960, 720}},   // wider: bars left and right
      {640, 480, 640, 960, true, {0, 240, 640, 480}},    // taller: bars above and below
      {640, 480, 1280, 960, true, {0, 0, 1280, 960}},    // same aspect: fills
      {640, 480, 1280, 720, false, {0, 0, 1280, 720}},   // stretched
  };
  for (const Case& c : cases) {
    float out[4];
    AppSurface_ComputeRect(c.sw, c.sh, c.ww, c.wh, c.keep, out);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(out[i], c.want[i]) << c.ww << "x" << c.wh << " " << i;
  }
}

}  // namespace

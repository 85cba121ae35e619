// Sprite drawing on the runner started on a written data file (headless GL):
// the frame each drawing path shows for frames past the count and negative
// frames (page-entry and texture-id sprites), sprites carrying a sequence,
// culling against the view, animation at the sprite's own speed, the draw
// built-ins by name, and a room frame drawing its instances, sprite
// elements and sprite background through the real drawing pass.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runner/assets/assets_install.h"
#include "runner/assets/sprites.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/graphics_runner_fixture.h"
#include "runner/graphics/room_draw.h"
#include "runner/graphics/texture_table.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/world/layers/layers.h"
#include "runner/world/rooms/room.h"
#include "runner/world/run/game_speed.h"
#include "runner/world/run/seams.h"
#include "sprite_fixture.h"

namespace {

using gfxtest::Call;

// Page words (red in the low byte) and the colours surface_getpixel gives.
constexpr uint32_t kPageRed = 0xFF0000FFu, kPageGreen = 0xFF00FF00u, kPageBlue = 0xFFFF0000u;
constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kBlack = 0;

constexpr int32_t kPlainId = 100001;
constexpr int32_t kFastId = 100002;

// A 16 x 8 page of four 4 x 4 entries: red, green, blue and white columns.
std::vector<uint32_t> PagePixels() {
  const uint32_t columns[4] = {kPageRed, kPageGreen, kPageBlue, 0xFFFFFFFFu};
  std::vector<uint32_t> px(16 * 8);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) px[size_t(y) * 16 + x] = columns[x / 4];
  return px;
}

void UsePage(zqdata::DataFile& file) {
  file.texturePages = spritetest::PagesFile().texturePages;
  file.texturePages[0].blob = zqdata::RawImageBlob(16, 8, PagePixels());
  file.pageEntries = spritetest::PagesFile().pageEntries;
}

class SpriteDraw : public gfxtest::RunnerStarted {
 protected:
  void PrepareGame(zqdata::DataFile& file, const std::filesystem::path&) override {
    // The program's order: the graphics family first, then the assets'
    // additions to it.
    Runner_AddInstaller(&Graphics_Install);
    Runner_AddInstaller(&Assets_Install);
    UsePage(file);
    // 0: three frames, red, green, blue, at 15 frames per second.
    zqdata::SpriteDef rgb = spritetest::Bitmap("sprRGB", 4, 4, {0, 1, 2});
    rgb.playbackSpeed = 15.0f;
    // 1: the same frames, driven by its own sequence.
    zqdata::SpriteDef seq = rgb;
    seq.name = "sprSeq";
    seq.version = 2;
    seq.hasSequence = true;
    // 2: four frames at half a frame per game frame.
    zqdata::SpriteDef fast = spritetest::Bitmap("sprFast", 4, 4, {0, 1, 2, 3});
    fast.playbackSpeed = 0.5f;
    fast.playbackSpeedType = 1;
    file.sprites = {rgb, seq, fast};
    zqdata::ObjectDef plain;
    plain.name = "oPlain";
    plain.sprite = 0;
    zqdata::ObjectDef quick = plain;
    quick.name = "oFast";
    quick.sprite = 2;
    file.objects = {plain, quick};
    zqdata::RoomInstanceDef a;
    a.x = 2;
    a.y = 2;
    a.id = kPlainId;
    zqdata::RoomInstanceDef b = a;
    b.object = 1;
    b.id = kFastId;
    file.rooms[0].instances = {a, b};
  }

  void SetUp() override {
    gfxtest::RunnerStarted::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(Sprite_Exists(2));
    // A sprite whose frames are plain textures (as sprites made at run time
    // have): the same three colours.
    auto* ids = new CSprite;
    ids->frameCount = ids->textureCount = 3;
    ids->width = ids->height = 4;
    ids->textures = new int32_t[3];
    const uint32_t colours[3] = {kPageRed, kPageGreen, kPageBlue};
    for (int32_t i = 0; i < 3; ++i) {
      const std::vector<uint32_t> px(16, colours[i]);
      ids->textures[i] = Texture_CreateFromPixels(4, 4, px.data(), 64, TEXFMT_RGBA8);
      ASSERT_GE(ids->textures[i], 0);
    }
    ids->ComputeBoundingRadius();
    idSprite_ = Sprite_Append(ids, "sprIds");
    target_ = static_cast<int32_t>(Call("surface_create", {zq::Value(8.0), zq::Value(8.0)}).Real());
  }

  // Draws into a black 8 x 8 surface and reads the colour at (3, 3).
  uint32_t DrawAndRead(const std::function<void()>& draw) {
    Call("surface_set_target", {zq::Value(double(target_))});
    Call("draw_clear", {zq::Value(0.0)});
    draw();
    Call("surface_reset_target");
    return static_cast<uint32_t>(
        Call("surface_getpixel", {zq::Value(double(target_)), zq::Value(3.0), zq::Value(3.0)}).Real());
  }

  // Vertices one draw puts into the batch, with the 8 x 8 surface as target.
  int32_t VerticesOf(const std::function<void()>& draw) {
    Call("surface_set_target", {zq::Value(double(target_))});
    VertexBuilder_Flush();
    draw();
    const int32_t count = VertexBuilder_BatchCount();
    VertexBuilder_Flush();
    Call("surface_reset_target");
    return count;
  }

  int32_t idSprite_ = -1;
  int32_t target_ = -1;
};

// Every drawing path, handed the frame the way its callers hand it; all draw
// the frame's 4 x 4 pixels over (3, 3).
struct DrawPath {
  const char* name;
  std::function<void(const CSprite*, float)> draw;
  bool drawsTextureIds;
};
const std::vector<DrawPath>& Paths() {
  static const std::vector<DrawPath> paths = {
      {"Draw", [](const CSprite* s, float f) { s->Draw(f, 2, 2, 1, 1, 0, 0xFFFFFF, 1); }, true},
      {"DrawSimple", [](const CSprite* s, float f) { s->DrawSimple(f, 2, 2); }, true},
      {"DrawStretched", [](const CSprite* s, float f) { s->DrawStretched(int32_t(f), 2, 2, 4, 4, 0xFFFFFF, 1); },
       true},
      {"DrawPart",
       [](const CSprite* s, float f) { s->DrawPart(int32_t(f), 0, 0, 4, 4, 2, 2, 1, 1, 0xFFFFFF, 1); }, true},
      {"DrawGeneral",
       [](const CSprite* s, float f) {
         s->DrawGeneral(int32_t(f), 0, 0, 4, 4, 2, 2, 1, 1, 0, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
       },
       true},
      {"DrawPos", [](const CSprite* s, float f) { s->DrawPos(int32_t(f), 2, 2, 6, 2, 6, 6, 2, 6, 0xFFFFFF, 1); },
       false},
      {"DrawTiled",
       [](const CSprite* s, float f) {
         s->DrawTiled(int32_t(f), 2, 2, 1, 1, false, false, 0, 0, 8, 8, 0xFFFFFF, 1);
       },
       true},
  };
  return paths;
}

TEST_F(SpriteDraw, EveryPathWrapsFramesPastTheCountAndNegativeFrames) {
  struct Case {
    float frame;
    uint32_t colour;
  };
  const Case cases[] = {{0, kRed}, {1, kGreen}, {2, kBlue}, {7, kGreen}, {-1, kBlue}, {-3, kRed}, {-4, kBlue}};
  for (const int32_t sprite : {0, idSprite_}) {
    const CSprite* s = Sprite_Get(sprite);
    ASSERT_NE(s, nullptr);
    for (const DrawPath& path : Paths()) {
      for (const Case& c : cases) {
        // Sprites whose frames are plain textures have no corners to place.
        const uint32_t want = sprite == idSprite_ && !path.drawsTextureIds ? kBlack : c.colour;
        EXPECT_EQ(DrawAndRead([&] { path.draw(s, c.frame); }), want)
            << Sprite_GetName(sprite) << " " << path.name << " frame " << c.frame;
      }
    }
  }
}

TEST_F(SpriteDraw, FractionalNegativeFramesFloorOrTruncateByPath) {
  CInstance* self = Instance_FindById(kPlainId);
  ASSERT_NE(self, nullptr);
  self->m_Instflags &= ~INSTANCE_UNTRANSFORMED;
  for (const int32_t sprite : {0, idSprite_}) {
    const CSprite* s = Sprite_Get(sprite);
    SCOPED_TRACE(Sprite_GetName(sprite));
    // Draw floors (-0.5 is the last frame), DrawSimple truncates (the first).
    EXPECT_EQ(DrawAndRead([&] { s->Draw(-0.5f, 2, 2, 1, 1, 0, 0xFFFFFF, 1); }), kBlue);
    EXPECT_EQ(DrawAndRead([&] { s->DrawSimple(-0.5f, 2, 2); }), kRed);
    EXPECT_EQ(DrawAndRead([&] { s->DrawSimple(5.9f, 2, 2); }), kBlue);
    // The instance paths truncate image_index and wrap it.
    struct Case {
      float index;
      uint32_t colour;
    };
    for (const Case& c : {Case{-0.5f, kRed}, Case{4.7f, kGreen}, Case{-1.2f, kBlue}}) {
      self->i_imageindex = c.index;
      EXPECT_EQ(DrawAndRead([&] { s->DrawInstance(self); }), c.colour) << c.index;
      EXPECT_EQ(DrawAndRead([&] { s->DrawInstanceSimple(self); }), c.colour) << c.index;
    }
  }
}

TEST_F(SpriteDraw, ASpriteWithItsOwnSequenceDrawsNothingForNegativeFrames) {
  const CSprite* s = Sprite_Get(1);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->hasSequence);
  for (const DrawPath& path : Paths()) {
    EXPECT_EQ(DrawAndRead([&] { path.draw(s, -1.0f); }), kBlack) << path.name;
    EXPECT_EQ(DrawAndRead([&] { path.draw(s, 4.0f); }), kGreen) << path.name;
  }
}

TEST_F(SpriteDraw, StretchedDrawsNothingWithoutASize) {
  const CSprite* s = Sprite_Get(0);
  EXPECT_EQ(DrawAndRead([&] { s->DrawStretched(0, 2, 2, 6, 6, 0xFFFFFF, 1); }), kRed);
  EXPECT_EQ(DrawAndRead([&] { s->DrawStretched(0, 2, 2, 0, 6, 0xFFFFFF, 1); }), kBlack);
  EXPECT_EQ(DrawAndRead([&] { s->DrawStretched(0, 2, 2, 6, -1, 0xFFFFFF, 1); }), kBlack);
  CSprite* flat = Sprite_Get(idSprite_);
  flat->width = 0;
  EXPECT_EQ(DrawAndRead([&] { flat->DrawStretched(0, 2, 2, 6, 6, 0xFFFFFF, 1); }), kBlack);
}

TEST_F(SpriteDraw, SpritesOutsideTheViewAreCulledByTheTransformedPathsOnly) {
  const CSprite* s = Sprite_Get(0);
  ASSERT_EQ(s->boundingRadius, 6);  // a 4 x 4 frame with its origin at a corner
  // The view of the 8 x 8 target ends just before x = 9; the sprite's circle
  // has radius 6 times the larger scale.
  struct Case {
    float x, scale;
    bool drawn;
  };
  for (const Case& c : {Case{14, 1, true}, Case{16, 1, false}, Case{20, 2, true}, Case{20, -2, true},
                        Case{22, 2, false}, Case{-6, 1, true}, Case{-8, 1, false}}) {
    EXPECT_EQ(VerticesOf([&] { s->Draw(0, c.x, 2, c.scale, c.scale, 0, 0xFFFFFF, 1); }) > 0, c.drawn)
        << "x " << c.x << " scale " << c.scale;
  }
  // DrawSimple uses the unscaled radius.
  EXPECT_GT(VerticesOf([&] { s->DrawSimple(0, 14, 2); }), 0);
  EXPECT_EQ(VerticesOf([&] { s->DrawSimple(0, 16, 2); }), 0);
  // The untransformed paths that take no circle draw far away too.
  EXPECT_GT(VerticesOf([&] { s->DrawPart(0, 0, 0, 4, 4, 100, 100, 1, 1, 0xFFFFFF, 1); }), 0);
  EXPECT_GT(VerticesOf([&] { s->DrawStretched(0, 100, 100, 4, 4, 0xFFFFFF, 1); }), 0);
  EXPECT_GT(VerticesOf([&] { s->DrawPos(0, 100, 100, 104, 100, 104, 104, 100, 104, 0xFFFFFF, 1); }), 0);
  EXPECT_GT(VerticesOf([&] { s->DrawTiled(0, 100, 100, 1, 1, false, false, 0, 0, 8, 8, 0xFFFFFF, 1); }), 0);
  // DrawGeneral tests the rotated part's centre and half-diagonal: a part
  // turned 90 degrees at x = 7 reaches back over the edge and is drawn, one
  // at x = 20 is not.
  auto general = [&](float x) {
    return VerticesOf([&] {
      s->DrawGeneral(0, 0, 0, 4, 4, x, 2, 1, 1, 90, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1);
    });
  };
  EXPECT_GT(general(7), 0);
  EXPECT_EQ(general(20), 0);
  // With culling switched off, a far sprite is drawn (off the target).
  Draw_CullingOff() = true;
  EXPECT_GT(VerticesOf([&] { s->Draw(0, 500, 500, 1, 1, 0, 0xFFFFFF, 1); }), 0);
  Draw_CullingOff() = false;
}

TEST_F(SpriteDraw, InstancesAnimateAtTheirSpritesSpeed) {
  CInstance* plain = Instance_FindById(kPlainId);
  CInstance* fast = Instance_FindById(kFastId);
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(fast, nullptr);
  GameSpeed_SetFPS(60.0);
  plain->i_imageindex = fast->i_imageindex = 0.0f;
  fast->i_imagespeed = 2.0f;
  // 15 frames per second at 60 game frames per second: a quarter frame per
  // step. Half a frame per game frame, at image speed 2: one frame a step.
  for (int step = 1; step <= 6; ++step) {
    Seam_World().stepAnimation();
    EXPECT_FLOAT_EQ(plain->i_imageindex, 0.25f * float(step)) << step;
    EXPECT_FLOAT_EQ(fast->i_imageindex, float(step % 4)) << step;
  }
  // Frames per second follow the game speed.
  GameSpeed_SetFPS(30.0);
  plain->i_imageindex = 0.0f;
  Seam_World().stepAnimation();
  EXPECT_FLOAT_EQ(plain->i_imageindex, 0.5f);
  GameSpeed_SetFPS(60.0);
}

// Data of major version 1 knows no sprite speeds: image_speed is frames per
// game frame.
class SpriteAnimationOldData : public gfxtest::RunnerStarted {
 protected:
  SpriteAnimationOldData() { majorVersion_ = 1; }
  void PrepareGame(zqdata::DataFile& file, const std::filesystem::path&) override {
    Runner_AddInstaller(&Graphics_Install);
    Runner_AddInstaller(&Assets_Install);
    UsePage(file);
    zqdata::SpriteDef four = spritetest::Bitmap("sprFour", 4, 4, {0, 1, 2, 3});
    four.legacy = true;  // the layout version 1 files use
    file.sprites = {four};
    zqdata::ObjectDef object;
    object.name = "oFour";
    object.sprite = 0;
    file.objects = {object};
    zqdata::RoomInstanceDef a;
    a.id = kPlainId;
    a.imageSpeed = 0.5f;
    file.rooms[0].instances = {a};
  }
};

TEST_F(SpriteAnimationOldData, ImageSpeedIsFramesPerGameFrame) {
  CInstance* instance = Instance_FindById(kPlainId);
  ASSERT_NE(instance, nullptr);
  ASSERT_TRUE(Sprite_Exists(0));
  GameSpeed_SetFPS(60.0);
  instance->i_imageindex = 0.0f;
  for (int step = 1; step <= 9; ++step) {
    Seam_World().stepAnimation();
    EXPECT_FLOAT_EQ(instance->i_imageindex, std::fmod(0.5f * float(step), 4.0f)) << step;
  }
}

TEST_F(SpriteDraw, DrawBuiltinsReachTheSpriteByName) {
  auto v = [](double d) { return zq::Value(d); };
  EXPECT_EQ(DrawAndRead([&] { Call("draw_sprite", {v(0), v(4), v(2), v(2)}); }), kGreen);
  EXPECT_EQ(DrawAndRead([&] {
              Call("draw_sprite_ext", {v(0), v(-1), v(2), v(2), v(1), v(1), v(0), v(0xFFFFFF), v(1)});
            }),
            kBlue);
  // Blended with blue, the red frame draws black.
  EXPECT_EQ(DrawAndRead([&] {
              Call("draw_sprite_ext", {v(0), v(0), v(2), v(2), v(1), v(1), v(0), v(double(kBlue)), v(1)});
            }),
            kBlack);
  EXPECT_EQ(gfxtest::ErrorOf("draw_sprite", {v(99), v(0), v(2), v(2)}), "Trying to draw non-existing sprite.");
}

TEST_F(SpriteDraw, SpriteFontsDrawTheirGlyphsFromTheSpriteFrames) {
  auto v = [](double d) { return zq::Value(d); };
  // Frames 0, 1, 2 are the glyphs of "A", "B", "C".
  const zq::Value font = Call("font_add_sprite", {v(0), v('A'), v(0), v(0)});
  ASSERT_GE(font.Real(), 0.0);
  // Text takes the draw colour, which starts black.
  Call("draw_set_colour", {v(0xFFFFFF)});
  for (const auto& [text, colour] : {std::pair{"A", kRed}, std::pair{"B", kGreen}, std::pair{"C", kBlue}}) {
    EXPECT_EQ(DrawAndRead([&] {
                Call("draw_set_font", {font});
                Call("draw_text", {v(2), v(2), zq::Value(text)});
              }),
              colour)
        << text;
  }
  // A character past the glyphs draws nothing.
  EXPECT_EQ(DrawAndRead([&] {
              Call("draw_set_font", {font});
              Call("draw_text", {v(2), v(2), zq::Value("Z")});
            }),
            kBlack);
}

// --- The room drawing pass -------------------------------------------------------------------------------

class SpriteRoomFrame : public gfxtest::RunnerStarted {
 protected:
  void PrepareGame(zqdata::DataFile& file, const std::filesystem::path&) override {
    // The program's order: the graphics family first, then the assets'
    // additions to it.
    Runner_AddInstaller(&Graphics_Install);
    Runner_AddInstaller(&Assets_Install);
    UsePage(file);
    file.header.windowWidth = 64;
    file.header.windowHeight = 48;
    // Red, green, blue frames; a white one-frame sprite for the background.
    zqdata::SpriteDef rgb = spritetest::Bitmap("sprRGB", 4, 4, {0, 1, 2});
    rgb.originX = rgb.originY = 2;
    zqdata::SpriteDef white = spritetest::Bitmap("sprWhite", 4, 4, {3});
    white.originX = 3;  // backgrounds ignore the origin
    file.sprites = {rgb, white};
    zqdata::ObjectDef plain;
    plain.name = "oPlain";
    plain.sprite = 0;
    file.objects = {plain};
    zqdata::RoomDef& room = file.rooms[0];
    room.width = 64;
    room.height = 48;
    room.generation = 2;
    zqdata::RoomInstanceDef a;
    a.x = 10;
    a.y = 10;
    a.id = 100001;
    zqdata::RoomInstanceDef b = a;  // frame 1, doubled: 8 x 8 around (40, 30)
    b.x = 40;
    b.y = 30;
    b.id = 100002;
    b.imageIndex = 1;
    b.xscale = b.yscale = 2.0f;
    room.instances = {a, b};
    zqdata::RoomLayerDef instances;
    instances.name = "Instances";
    instances.id = 1;
    instances.type = gamefile::RoomLayerType::Instances;
    instances.depth = 0;
    instances.instanceIds = {100001, 100002};
    zqdata::RoomLayerDef assets;
    assets.name = "Assets";
    assets.id = 2;
    assets.type = gamefile::RoomLayerType::Assets;
    assets.depth = 50;
    zqdata::RoomLayerSpriteDef element;
    element.name = "blue";
    element.sprite = 0;
    element.x = 52;
    element.y = 6;
    element.frame = 2.0f;
    element.speed = 0.0f;
    zqdata::RoomLayerSpriteDef spinning = element;  // off screen, animating
    spinning.name = "spinning";
    spinning.x = 500;
    spinning.frame = 0.0f;
    spinning.speed = 2.0f;
    assets.sprites = {element, spinning};
    zqdata::RoomLayerDef background;
    background.name = "Background";
    background.id = 3;
    background.type = gamefile::RoomLayerType::Background;
    background.depth = 100;
    background.bgSprite = 1;
    background.bgHtiled = background.bgVtiled = true;
    room.layers = {instances, assets, background};
  }

  uint32_t Pixel(const std::vector<uint8_t>& rgba, int32_t x, int32_t y) {
    const size_t i = (size_t(y) * 64 + x) * 4;
    return rgba[i] | (rgba[i + 1] << 8) | (rgba[i + 2] << 16);
  }
};

TEST_F(SpriteRoomFrame, TheWindowShowsInstancesElementsAndBackgroundThroughTheirSprites) {
  ASSERT_NE(Seam_Graphics().drawRoom, nullptr);
  Graphics_StartFrame();
  Seam_Graphics().drawRoom();
  VertexBuilder_Flush();
  int32_t format = 0;
  std::unique_ptr<uint8_t[]> pixels(GR_Screen_ReadRect(0, 0, 64, 48, &format));
  ASSERT_NE(pixels, nullptr);
  const std::vector<uint8_t> rgba(pixels.get(), pixels.get() + 64 * 48 * 4);
  constexpr uint32_t kWhite = 0xFFFFFF;
  // The first instance: red over 8..11 (origin at its centre).
  EXPECT_EQ(Pixel(rgba, 8, 8), kRed);
  EXPECT_EQ(Pixel(rgba, 11, 11), kRed);
  EXPECT_EQ(Pixel(rgba, 12, 12), kWhite);
  EXPECT_EQ(Pixel(rgba, 7, 10), kWhite);
  // The second: its frame 1, green, scaled to 36..43.
  EXPECT_EQ(Pixel(rgba, 36, 26), kGreen);
  EXPECT_EQ(Pixel(rgba, 43, 33), kGreen);
  EXPECT_EQ(Pixel(rgba, 44, 34), kWhite);
  // The sprite element shows its frame 2 at its position.
  EXPECT_EQ(Pixel(rgba, 50, 4), kBlue);
  EXPECT_EQ(Pixel(rgba, 53, 7), kBlue);
  // The background sprite is tiled over everything else.
  EXPECT_EQ(Pixel(rgba, 0, 0), kWhite);
  EXPECT_EQ(Pixel(rgba, 63, 47), kWhite);
}

TEST_F(SpriteRoomFrame, SpriteElementsAnimateAtTheirSpritesSpeed) {
  CRoom* room = Room_Current();
  ASSERT_NE(room, nullptr);
  CLayerSpriteElement* still = nullptr;
  CLayerSpriteElement* spinning = nullptr;
  for (CLayer* l = Room_FirstLayer(room); l != nullptr; l = l->next)
    for (CLayerElement* e = l->elementsHead; e != nullptr; e = e->next)
      if (e->kind == eLayerElementType_Sprite) {
        auto* se = static_cast<CLayerSpriteElement*>(e);
        (se->x == 500.0f ? spinning : still) = se;
      }
  ASSERT_NE(still, nullptr);
  ASSERT_NE(spinning, nullptr);
  // 30 frames per second (the sprite's default) at 60 game frames per
  // second, times the element's speed of 2: one frame a step, wrapping
  // after the third.
  GameSpeed_SetFPS(60.0);
  for (int step = 1; step <= 4; ++step) {
    Room_UpdateLayers(room);
    EXPECT_FLOAT_EQ(spinning->imageIndex, float(step % 3)) << step;
    EXPECT_FLOAT_EQ(still->imageIndex, 2.0f) << step;
  }
}

}  // namespace

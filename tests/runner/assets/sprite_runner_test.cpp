// Sprites through the runner's start-up on a written data file: the asset
// installer's SPRT reader fills the table, placed instances take their
// boxes from their sprites (with the collision-compatibility option off and
// on), and the collision built-ins called by name test the sprite's masks.
#include <gtest/gtest.h>

#include "runner/assets/assets_install.h"
#include "runner/graphics/graphics_runner_fixture.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/world/options/game_options.h"
#include "sprite_fixture.h"

namespace {

using gfxtest::Call;

constexpr int32_t kBlockId = 100001;
constexpr int32_t kFlippedId = 100002;

class SpriteRunner : public gfxtest::RunnerStarted {
 protected:
  void PrepareGame(zqdata::DataFile& file, const std::filesystem::path&) override {
    Runner_AddInstaller(&Assets_Install);
    file.texturePages = spritetest::PagesFile().texturePages;
    file.pageEntries = spritetest::PagesFile().pageEntries;
    if (edgeMargin_) file.options.flags |= 1u << 27;
    // An L of solid pixels in a 4 x 4 frame, origin at its centre.
    zqdata::SpriteDef l = spritetest::Bitmap("sprL", 4, 4, {0, 1});
    l.originX = 2;
    l.originY = 2;
    l.masks = {spritetest::Mask(4, {"#...", "#...", "#...", "####"})};
    file.sprites = {l};
    zqdata::ObjectDef block;
    block.name = "oBlock";
    block.sprite = 0;
    file.objects = {block};
    zqdata::RoomInstanceDef plain;
    plain.x = 100;
    plain.y = 100;
    plain.id = kBlockId;
    zqdata::RoomInstanceDef flipped = plain;
    flipped.x = 200;
    flipped.id = kFlippedId;
    flipped.xscale = -2.0f;
    file.rooms[0].instances = {plain, flipped};
  }
  static double At(double x, double y) {
    return Call("collision_point", {zq::Value(x), zq::Value(y), zq::Value(0.0), zq::Value(1.0), zq::Value(0.0)})
        .Real();
  }
  bool edgeMargin_ = false;
};

TEST_F(SpriteRunner, StartUpLoadsSpritesAndCollisionsUseTheirMasks) {
  ASSERT_TRUE(Sprite_Exists(0));
  EXPECT_STREQ(Sprite_GetName(0), "sprL");
  CInstance* block = Instance_FindById(kBlockId);
  ASSERT_NE(block, nullptr);
  block->UpdateBoundingBox(true);
  EXPECT_FLOAT_EQ(block->i_bbox.left, 98.0f);
  EXPECT_FLOAT_EQ(block->i_bbox.right, 102.0f);
  // Frame pixel (0, 0) is solid, (1, 0) is not: room pixels 98 and 99 of
  // row 98.
  EXPECT_EQ(At(98, 98), kBlockId);
  EXPECT_EQ(At(99, 98), -4.0);
  EXPECT_EQ(At(101, 101), kBlockId);
  // Flipped and doubled: frame column 0 lies at room x 202..203.
  EXPECT_EQ(At(203, 98), kFlippedId);
  EXPECT_EQ(At(201, 98), -4.0);
  EXPECT_EQ(At(197, 101), kFlippedId);
}

class SpriteRunnerEdgeMargin : public SpriteRunner {
 protected:
  SpriteRunnerEdgeMargin() { edgeMargin_ = true; }
};

TEST_F(SpriteRunnerEdgeMargin, InstanceBoxesEndOnTheirLastPixel) {
  CInstance* block = Instance_FindById(kBlockId);
  ASSERT_NE(block, nullptr);
  block->UpdateBoundingBox(true);
  EXPECT_FLOAT_EQ(block->i_bbox.left, 98.0f);
  EXPECT_FLOAT_EQ(block->i_bbox.right, 101.0f);
  EXPECT_FLOAT_EQ(block->i_bbox.bottom, 101.0f);
  const CSprite* sprite = Sprite_Get(0);
  ASSERT_NE(sprite, nullptr);
  const SpriteRect box = sprite->ComputeBoundingBox(1.0f, 1.0f);
  EXPECT_FLOAT_EQ(box.left, -2.0f);
  EXPECT_FLOAT_EQ(box.right, 1.0f);
}

}  // namespace

// The sprite's own instance box, before rotation, with the option off and on.
TEST(SpriteInstanceBox, EdgeMarginTrimsOnePixel) {
  CSprite s;
  s.width = s.height = 16;
  s.bbox = SpriteRect{0, 0, 15, 15};
  struct Case {
    bool margin;
    float xs, ys;
    SpriteRect want;
  } cases[] = {
      {false, 1, 1, {0, 0, 16, 16}},
      {true, 1, 1, {0, 0, 15, 15}},
      {false, -2, 1, {-32, 0, 0, 16}},
      {true, -2, 0.5f, {-32, 0, -1, 7}},
  };
  for (const Case& c : cases) {
    Game_Options().collisionEdgeMargin = c.margin;
    const SpriteRect r = s.ComputeBoundingBox(c.xs, c.ys);
    EXPECT_FLOAT_EQ(r.left, c.want.left) << c.margin << " " << c.xs;
    EXPECT_FLOAT_EQ(r.top, c.want.top) << c.margin << " " << c.xs;
    EXPECT_FLOAT_EQ(r.right, c.want.right) << c.margin << " " << c.xs;
    EXPECT_FLOAT_EQ(r.bottom, c.want.bottom) << c.margin << " " << c.xs;
  }
  Game_Options().collisionEdgeMargin = false;
}

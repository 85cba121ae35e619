// Fixture of the query tests: the collision services installed, three
// collision sprites (a 16x16 box, an 8x24 box with a centred origin, a
// precise 16x16 disc), and an object family: oBase <- oChild <- oGrand,
// oOther, and the solid oWall.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "../events/world_events_fixture.h"
#include "runner/world/collision/collision_events.h"
#include "runner/world/collision/collision_sprite.h"
#include "runner/world/collision/collision_tree.h"
#include "runner/world/options/game_options.h"

namespace qt {
enum : int32_t { oBase = 0, oChild, oGrand, oOther, oWall, kObjectCount };
enum : int32_t { sBox = 0, sTall, sDisc, kSpriteCount };
}  // namespace qt

struct QueryFixture : WorldEventsFixture {
  void SetUp() override {
    WorldEventsFixture::SetUp();
    CollisionTree_Shutdown();
    Collision_Install();
    CollisionSprite box;
    box.right = box.bottom = 15.0f;
    box.width = box.height = 16;
    CollisionSprite_Set(qt::sBox, box);
    CollisionSprite tall;
    tall.right = 7.0f;
    tall.bottom = 23.0f;
    tall.originX = 4;
    tall.originY = 12;
    tall.width = 8;
    tall.height = 24;
    CollisionSprite_Set(qt::sTall, tall);
    CollisionSprite disc = box;
    disc.collisionKind = COLLISION_KIND_PRECISE;
    disc.masks.assign(1, std::vector<uint8_t>(256, 0));
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        disc.masks[0][y * 16 + x] = (x - 7.5f) * (x - 7.5f) + (y - 7.5f) * (y - 7.5f) <= 49.0f;
    CollisionSprite_Set(qt::sDisc, disc);

    MakeObject(qt::oBase, "oBase", -1);
    MakeObject(qt::oChild, "oChild", qt::oBase);
    MakeObject(qt::oGrand, "oGrand", qt::oChild);
    MakeObject(qt::oOther, "oOther", -1);
    MakeObject(qt::oWall, "oWall", -1)->flags |= OBJECT_SOLID;
    Object_BuildHierarchy();
  }
  void TearDown() override {
    Game_Options().collisionEdgeMargin = false;
    Rollback_SetSessionActive(0);
    CollisionTree_Shutdown();
    CollisionSprite_Clear();
    WorldEventsFixture::TearDown();
  }

  // An instance placed in the room as the room code places one: positioned,
  // then entered into the collision tree.
  CInstance* Put(int32_t object, float x, float y, int32_t sprite = qt::sBox) {
    CInstance* i = MakeInstance(object);
    i->x = x;
    i->y = y;
    i->i_spriteindex = sprite;
    i->MarkBBoxDirty();
    CollisionTree_AddInstance(i);
    return i;
  }
};

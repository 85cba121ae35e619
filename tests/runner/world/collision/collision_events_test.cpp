// The collision event stage: which pairs fire, in what order, the parent
// rule and the push-back of solid instances.
#include "runner/world/collision/collision_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "runner/world/collision/collision_sprite.h"
#include "runner/world/collision/collision_tree.h"
#include "runner/world/events/world_events_fixture.h"
#include "runner/world/rooms/room.h"
#include "runner/world/rooms/room_internal.h"

namespace {

struct Hit {
  int32_t self, other;
  float selfX;
};
std::vector<Hit> g_hits;
void RecordHit(CInstance *self, CInstance *other) { g_hits.push_back({self->id, other->id, self->x}); }

enum : int32_t { oMover = 0, oBase = 1, oChild = 2 };

struct CollisionEventsTest : WorldEventsFixture {
  void SetUp() override {
    WorldEventsFixture::SetUp();
    if (ScriptTable_Find("fkl_Object_oColMover_Collision_oBase") < 0) {
      ScriptTable_Register("fkl_Object_oColMover_Collision_oBase", &RecordHit);
      const char *error = nullptr;
      ASSERT_TRUE(ScriptTable_Build(&error)) << (error ? error : "");
    }
    Collision_Install();
    CollisionSprite s;  // 16 x 16, origin 0
    s.right = s.bottom = 15.0f;
    CollisionSprite_Set(0, s);
    // Only the mover's object has the event, with the parent object.
    MakeObject(oMover, "oColMover", -1, {{4, oBase, "fkl_Object_oColMover_Collision_oBase"}});
    MakeObject(oBase, "oColBase", -1);
    MakeObject(oChild, "oColChild", oBase);
    Object_BuildHierarchy();
    for (int32_t o : {oMover, oBase, oChild}) Object_Get(o)->flags |= OBJECT_COLLISION_EVENTS;
    g_hits.clear();
  }
  void TearDown() override {
    Room_Hooks().collisionTreeAdd = nullptr;  // room hooks outlive the world reset
    Room_Hooks().collisionTreeRebuild = nullptr;
    Room_Hooks().collisionTreeForgetAllObjects = nullptr;
    CollisionTree_Shutdown();
    CollisionSprite_Clear();
    WorldEventsFixture::TearDown();
  }
  CInstance *Place(int32_t object, float px, float py) {
    CInstance *i = MakeInstance(object);
    i->x = i->i_xprevious = px;
    i->y = i->i_yprevious = py;
    i->i_spriteindex = 0;
    i->MarkBBoxDirty();
    return i;
  }
};

TEST_F(CollisionEventsTest, StillOverlapFiresEveryFrameAndReachesChildren) {
  CInstance *mover = Place(oMover, 10, 10);
  CInstance *child = Place(oChild, 20, 20);
  Place(oChild, 200, 200);  // far away: never a pair
  CollisionTree_Rebuild(true);
  for (int frame = 0; frame < 3; ++frame) Collision_ProcessEvents();
  ASSERT_EQ(g_hits.size(), 3u);  // only the mover's object has the event
  for (const Hit &h : g_hits) {
    EXPECT_EQ(h.self, mover->id);
    EXPECT_EQ(h.other, child->id);
  }
  child->x = 100.0f;  // apart: no more events
  child->MarkBBoxDirty();
  Collision_ProcessEvents();
  EXPECT_EQ(g_hits.size(), 3u);
}

TEST_F(CollisionEventsTest, SolidPartnerPushesTheMoverBack) {
  CInstance *mover = Place(oMover, 20, 10);
  mover->i_xprevious = 10.0f;
  mover->i_hspeed = 10.0f;
  CInstance *wall = Place(oBase, 34, 10);
  wall->m_Instflags |= INSTANCE_SOLID;
  CollisionTree_Rebuild(true);
  Collision_ProcessEvents();
  ASSERT_EQ(g_hits.size(), 1u);
  EXPECT_EQ(g_hits[0].selfX, 10.0f);  // put back before its event ran
  EXPECT_EQ(mover->x,
            10.0f);  // moved on by its speed, still overlapping: back again
  EXPECT_EQ(wall->x, 34.0f);

  mover->i_hspeed = 1.0f;  // a step that stays clear after the push-back is kept
  mover->x = 20.0f;
  mover->i_xprevious = 10.0f;
  mover->MarkBBoxDirty();
  Collision_ProcessEvents();
  EXPECT_EQ(mover->x, 11.0f);
}

TEST_F(CollisionEventsTest, TreeFollowsEligibilityMovesAndRemoval) {
  MakeObject(3, "oColPlain", -1);  // no collision events, never queried
  CInstance *plain = Place(3, 50, 50);
  CInstance *solidPlain = Place(3, 80, 80);
  solidPlain->m_Instflags |= INSTANCE_SOLID;
  CInstance *mover = Place(oMover, 10, 10);
  CollisionTree_Rebuild(true);
  EXPECT_EQ(plain->m_Instflags & INSTANCE_IN_COLLISION_TREE, 0u);
  EXPECT_NE(solidPlain->m_Instflags & INSTANCE_IN_COLLISION_TREE, 0u);
  EXPECT_EQ(CollisionTree_Get()->Count(), 2);

  auto found = [](float x1, float y1, float x2, float y2) {
    std::vector<CInstance *> out;
    CollisionTree_Search(
        x1, y1, x2, y2,
        [](CInstance *i, void *c) {
          static_cast<std::vector<CInstance *> *>(c)->push_back(i);
          return true;
        },
        &out);
    return out;
  };
  mover->x = 300.0f;
  mover->MarkBBoxDirty();
  CollisionTree_UpdateDirty();
  EXPECT_TRUE(found(0, 0, 20, 20).empty());
  EXPECT_EQ(found(305, 15, 305, 15), std::vector<CInstance *>{mover});
  EXPECT_EQ(found(316, 26, 400, 400), std::vector<CInstance *>{mover});  // touching counts
  EXPECT_EQ(CollisionCheck_First(), mover);

  Instance_RemoveFromCollisionTree(mover);
  EXPECT_EQ(mover->m_Instflags & INSTANCE_IN_COLLISION_TREE, 0u);
  EXPECT_EQ(mover->collisionLink.owner, nullptr);
  EXPECT_TRUE(found(0, 0, 1000, 1000) == std::vector<CInstance *>{solidPlain});
}

TEST_F(CollisionEventsTest, EventOrderFollowsTheSpatialIndex) {
  // Enough partners around one mover for the tree to split and reorder them.
  CInstance *mover = Place(oMover, 20, 20);
  for (int k = 0; k < 14; ++k)
    Place(oChild, 8.0f + static_cast<float>((k * 7) % 20), 8.0f + static_cast<float>((k * 11) % 20));
  CollisionTree_Rebuild(true);
  CollisionTree_UpdateDirty();
  // Reference: the check list in order, each searching the tree; a partner
  // that already searched is skipped.
  struct Ctx {
    CInstance *s;
    std::vector<CInstance *> *searched;
    std::vector<int32_t> *order;
  };
  std::vector<CInstance *> searched;
  std::vector<int32_t> want;
  for (CInstance *s = CollisionCheck_First(); s != nullptr; s = s->collisionLink.next) {
    Ctx ctx{s, &searched, &want};
    const RTreeRect r = RTreeRect_OfBox(s->i_bbox);
    CollisionTree_Search(
        r.minX, r.minY, r.maxX, r.maxY,
        [](CInstance *t, void *c) {
          auto *x = static_cast<Ctx *>(c);
          const bool done = std::find(x->searched->begin(), x->searched->end(), t) != x->searched->end();
          if (t != x->s && !done && (t->i_objectindex == oMover || x->s->i_objectindex == oMover))
            x->order->push_back(t->i_objectindex == oMover ? x->s->id : t->id);
          return true;
        },
        &ctx);
    searched.push_back(s);
  }
  Collision_ProcessEvents();
  std::vector<int32_t> got;
  for (const Hit &h : g_hits) {
    EXPECT_EQ(h.self, mover->id);
    got.push_back(h.other);
  }
  EXPECT_EQ(got.size(), 14u);
  EXPECT_EQ(got, want);
}

// A mass removal rebuilds the tree once and keeps what queries put in it;
// resetting the room forgets it, and the mark that every object is in.
TEST_F(CollisionEventsTest, MassRemovalKeepsQueriedObjectsAndRoomResetForgetsThem) {
  Object_Get(oBase)->flags |= OBJECT_COLLISION_QUERIED;
  CollisionTree_SetAllObjects(true);
  for (int i = 0; i < 260; ++i) Place(oChild, 10.0f * i, 0.0f)->m_Instflags |= INSTANCE_DESTROYED;
  Room_MarkedCount() = 260;
  room.RemoveDestroyedInstances(false);
  EXPECT_NE(Object_Get(oBase)->flags & OBJECT_COLLISION_QUERIED, 0u);
  EXPECT_TRUE(CollisionTree_AllObjects());

  room.SetDefaults();
  EXPECT_EQ(Object_Get(oBase)->flags & OBJECT_COLLISION_QUERIED, 0u);
  EXPECT_FALSE(CollisionTree_AllObjects());
}

}  // namespace

// Target resolution, counting and the movement helpers of the collision
// queries.
#include <gtest/gtest.h>

#include <cmath>

#include "query_fixture.h"
#include "runner/world/collision/queries.h"

namespace {

using QueriesTest = QueryFixture;

TEST_F(QueriesTest, ResolvingTargetsPutsObjectsIntoTheTreeOnce) {
  CInstance* base = Put(qt::oBase, 0, 0);
  CInstance* grand = Put(qt::oGrand, 40, 0);
  CInstance* other = Put(qt::oOther, 80, 0);
  CObject* found = nullptr;
  EXPECT_EQ(Collision_ResolveTarget(77, &found), COLLISION_TARGET_NOTHING);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(Collision_ResolveTarget(qt::oWall, &found), COLLISION_TARGET_NOTHING);  // no instances
  EXPECT_EQ(Collision_ResolveTarget(base->id, &found), COLLISION_TARGET_DIRECT);
  EXPECT_EQ(base->m_Instflags & INSTANCE_IN_COLLISION_TREE, 0u);

  EXPECT_EQ(Collision_ResolveTarget(qt::oBase, &found), COLLISION_TARGET_TREE);
  EXPECT_EQ(found, Object_Get(qt::oBase));
  // The object and its descendants are marked; their instances are in.
  for (int32_t o : {qt::oBase, qt::oChild, qt::oGrand})
    EXPECT_NE(Object_Get(o)->flags & OBJECT_COLLISION_QUERIED, 0u) << o;
  EXPECT_EQ(Object_Get(qt::oOther)->flags & OBJECT_COLLISION_QUERIED, 0u);
  EXPECT_NE(base->m_Instflags & INSTANCE_IN_COLLISION_TREE, 0u);
  EXPECT_NE(grand->m_Instflags & INSTANCE_IN_COLLISION_TREE, 0u);
  EXPECT_EQ(other->m_Instflags & INSTANCE_IN_COLLISION_TREE, 0u);
  const int32_t entries = CollisionTree_Get()->Count();
  EXPECT_EQ(Collision_ResolveTarget(qt::oChild, &found), COLLISION_TARGET_TREE);
  EXPECT_EQ(CollisionTree_Get()->Count(), entries);  // nothing entered twice

  EXPECT_EQ(Collision_ResolveTarget(-3, &found), COLLISION_TARGET_TREE);
  EXPECT_TRUE(CollisionTree_AllObjects());
  EXPECT_NE(other->m_Instflags & INSTANCE_IN_COLLISION_TREE, 0u);
  EXPECT_EQ(CollisionTree_Get()->Count(), entries + 1);

  // In a rollback game a managed object's instances are visited directly.
  Object_Get(qt::oOther)->flags |= OBJECT_MANAGED;
  Rollback_SetSessionActive(1);
  EXPECT_EQ(Collision_ResolveTarget(qt::oOther, &found), COLLISION_TARGET_DIRECT);
}

TEST_F(QueriesTest, CountingFollowsChangesOfObject) {
  Put(qt::oBase, 0, 0);
  Put(qt::oGrand, 0, 0);
  CInstance* moved = Put(qt::oChild, 0, 0);
  Put(qt::oOther, 0, 0)->m_Instflags |= INSTANCE_DESTROYED;
  EXPECT_EQ(Command_InstanceNumber(qt::oBase), 3);
  EXPECT_EQ(Command_InstanceNumber(qt::oChild), 2);
  EXPECT_EQ(Command_InstanceNumber(qt::oOther), 0);
  EXPECT_EQ(Command_InstanceNumber(-3), 3);
  // Changed to oOther this frame: still listed under oChild, counted once
  // under its new object.
  moved->objectRecord = Object_Get(qt::oOther);
  moved->i_objectindex = qt::oOther;
  moved->m_Instflags |= INSTANCE_CHANGED_OBJECT;
  PendingInstances_Changed().Append(moved);
  EXPECT_EQ(Command_InstanceNumber(qt::oChild), 1);
  EXPECT_EQ(Command_InstanceNumber(qt::oBase), 2);
  EXPECT_EQ(Command_InstanceNumber(qt::oOther), 1);
  EXPECT_EQ(Command_InstanceNumber(moved->id), 1);
  EXPECT_EQ(Command_InstanceNumber(999999), 0);
}

TEST_F(QueriesTest, PlaceFreeSeesOnlySolidsAndPlaceEmptySeesAll) {
  CInstance* self = Put(qt::oBase, 0, 0);
  Put(qt::oOther, 20, 0);
  Put(qt::oWall, 60, 0);
  EXPECT_TRUE(Command_PlaceFree(self, 20, 0));
  EXPECT_FALSE(Command_PlaceEmpty(self, 20, 0, -3));
  EXPECT_FALSE(Command_PlaceFree(self, 50, 0));
  EXPECT_TRUE(Command_PlaceEmpty(self, 50, 0, qt::oOther));
  // A missing or destroyed instance id is never met.
  EXPECT_TRUE(Command_PlaceEmpty(self, 20, 0, 999999));
  EXPECT_EQ(self->x, 0.0f);
}

struct MoveCase {
  const char* what;
  float wallX;  // -1: no wall
  float startX;
  float maxDistance;
  bool outside;
  float expectedX;
};

TEST_F(QueriesTest, ContactAndOutsideSteps) {
  const MoveCase cases[] = {
      {"free run, 0 means 1000 steps", -1, 0, 0, false, 1000},
      {"2.5 rounds to 2 steps", -1, 0, 2.5f, false, 2},
      {"3.5 rounds to 4 steps", -1, 0, 3.5f, false, 4},
      {"stops touching the wall", 40, 0, 0, false, 24},
      {"already blocked stays", 40, 30, 0, false, 30},
      {"outside pushes right out", 40, 30, 0, true, 56},
      {"outside stops at the limit", 40, 30, 5, true, 35},
      {"outside when free stays", 40, 0, 0, true, 0},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    CInstance* self = Put(qt::oBase, c.startX, 0);
    CInstance* wall = c.wallX >= 0 ? Put(qt::oWall, c.wallX, 0) : nullptr;
    if (c.outside)
      Command_MoveOutside(self, 0.0f, c.maxDistance, false);
    else
      Command_MoveContact(self, 0.0f, c.maxDistance, false);
    EXPECT_NEAR(self->x, c.expectedX, 1e-3);
    EXPECT_NEAR(self->y, 0.0f, 1e-3);
    // Moved away so it does not disturb the next case.
    self->m_Instflags |= INSTANCE_DESTROYED;
    if (wall != nullptr) wall->m_Instflags |= INSTANCE_DESTROYED;
  }
}

TEST_F(QueriesTest, BounceReversesTheBlockedAxis) {
  CInstance* wall = Put(qt::oWall, 20, -100);  // a tall wall right of self
  wall->i_imagescaley = 20;
  wall->MarkBBoxDirty();
  CInstance* self = Put(qt::oBase, 0, 0);
  self->SetHSpeed(6);
  self->SetVSpeed(2);
  Command_MoveBounce(self, false, false);
  EXPECT_FLOAT_EQ(self->i_hspeed, -6);
  EXPECT_FLOAT_EQ(self->i_vspeed, 2);
  // With all, non-solid instances bounce too.
  Put(qt::oOther, 0, 20);
  self->SetHSpeed(0);
  self->SetVSpeed(6);
  Command_MoveBounce(self, false, false);
  EXPECT_FLOAT_EQ(self->i_vspeed, 6);
  Command_MoveBounce(self, false, true);
  EXPECT_FLOAT_EQ(self->i_vspeed, -6);
}

TEST_F(QueriesTest, AdvancedBounceOffAWallFacingUp) {
  // Self moving straight down onto a wide floor comes back up.
  CInstance* floor = Put(qt::oWall, -100, 20);
  floor->i_imagescalex = 20;
  floor->MarkBBoxDirty();
  CInstance* self = Put(qt::oBase, 0, 0);
  self->SetSpeed(6);
  self->SetDirection(270);
  Command_MoveBounce(self, true, false);
  EXPECT_NEAR(self->i_direction, 90.0f, 1e-3);
}

TEST_F(QueriesTest, TowardsPointAndSnap) {
  CInstance* self = Put(qt::oBase, 10, 10);
  Command_MoveTowardsPoint(self, 13, 14, 10);
  EXPECT_NEAR(self->i_hspeed, 6.0f, 1e-4);
  EXPECT_NEAR(self->i_vspeed, 8.0f, 1e-4);
  EXPECT_NEAR(self->i_speed, 10.0f, 1e-4);
  self->SetPosition(24, 13);
  Command_MoveSnap(self, 16, 0);
  EXPECT_FLOAT_EQ(self->x, 32);  // 1.5 rounds to even
  EXPECT_FLOAT_EQ(self->y, 13);  // snap 0 leaves it
  Command_MoveSnap(self, 0, 10);
  EXPECT_FLOAT_EQ(self->y, 10);
}

}  // namespace

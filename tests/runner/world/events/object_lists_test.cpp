// Per-event object lists and the collision pairs.
#include <gtest/gtest.h>

#include <vector>

#include "runner/world/datafile/game_file.h"
#include "world_events_fixture.h"

namespace {

struct ObjectListsTest : WorldEventsFixture {
  static std::vector<int32_t> List(int32_t type, int32_t subtype) {
    const ObjectList& list = ObjectLists_Get(type, subtype);
    return std::vector<int32_t>(list.items, list.items + list.count);
  }
};

TEST_F(ObjectListsTest, ListsHoldOwnAndInheritedEventsInIndexOrder) {
  MakeObject(4, "oParent", -1, {{EVENT_STEP, 1, nullptr}, {EVENT_ALARM, 12, nullptr}});
  MakeObject(0, "oChild", 4);
  MakeObject(2, "oOwn", -1, {{EVENT_STEP, 1, nullptr}, {EVENT_DRAW, 77, nullptr}, {EVENT_DRAW, 78, nullptr}});
  MakeObject(3, "oPlain", -1, {{EVENT_COLLISION, 2, nullptr}});
  Object_BuildHierarchy();
  ObjectLists_Build();
  EXPECT_EQ(List(EVENT_STEP, 1), (std::vector<int32_t>{0, 2, 4}));
  EXPECT_EQ(List(EVENT_ALARM, 12), (std::vector<int32_t>{0, 4}));
  EXPECT_EQ(List(EVENT_DRAW, 77), (std::vector<int32_t>{2}));
  EXPECT_TRUE(List(EVENT_DRAW, 78).empty());      // past the draw range
  EXPECT_TRUE(List(EVENT_COLLISION, 2).empty());  // collisions have no lists
  EXPECT_TRUE(List(EVENT_STEP, 300).empty());     // out of range
  EXPECT_TRUE(List(-1, 0).empty());

  // A new parent shows after a rebuild.
  Object_ClearInheritedEvents(Object_Get(0));
  Object_Get(0)->parentIndex = 2;
  Object_InheritEvents(Object_Get(0));
  ObjectLists_Build();
  EXPECT_EQ(List(EVENT_ALARM, 12), (std::vector<int32_t>{4}));
  EXPECT_EQ(List(EVENT_DRAW, 77), (std::vector<int32_t>{0, 2}));
}

TEST_F(ObjectListsTest, CollisionObjectsAreMarkedAndPairsCountedOnce) {
  // The header was never read: every feature bit counts as set, so the pair
  // set is kept.
  ASSERT_NE(GameFile_Header().featureMask & (uint64_t{1} << 57), 0u);
  MakeObject(3, "oThree", -1, {{EVENT_COLLISION, 7, nullptr}});
  MakeObject(7, "oSeven", -1, {{EVENT_COLLISION, 3, nullptr}});
  MakeObject(8, "oKidOfSeven", 7);
  MakeObject(1, "oLonely", -1, {{EVENT_COLLISION, 50, nullptr}});  // names no object
  MakeObject(2, "oBystander", -1);
  Object_BuildHierarchy();
  ObjectLists_Build();

  EXPECT_TRUE(CollisionPairs_Contains(7, 3));
  EXPECT_TRUE(CollisionPairs_Contains(3, 8));  // expanded to the descendant
  EXPECT_EQ(CollisionPair_Key(3, 7), (uint64_t{7} << 32) | 3u);
  EXPECT_EQ(CollisionPairs_Count(), 2);  // {7,3} from both sides; {8,3} from 3's and the kid's entries
  for (int32_t i : {1, 3, 7, 8}) EXPECT_NE(Object_Get(i)->flags & OBJECT_COLLISION_EVENTS, 0u) << i;
  EXPECT_EQ(Object_Get(2)->flags & OBJECT_COLLISION_EVENTS, 0u);

  ObjectLists_Free();
  EXPECT_EQ(CollisionPairs_Count(), 0);
  EXPECT_EQ(ObjectLists_Get(EVENT_STEP, 0).capacity, 0);
}

}  // namespace

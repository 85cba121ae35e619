// Object records and their event tables: inheritance from the nearest
// ancestor, collision events reaching descendants, the event map itself,
// object creation and deletion, instance lists and the instance iterator.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "../events/world_events_fixture.h"
#include "runner/world/objects/object.h"

namespace {

struct ObjectTableTest : WorldEventsFixture {
  static int32_t Owner(const CObject* object, int32_t type, int32_t subtype) {
    const CEvent* e = Object_FindEvent(object, type, subtype);
    return e != nullptr ? e->owner : -99;
  }
};

TEST_F(ObjectTableTest, ObjectTakesMissingEventsFromTheNearestAncestor) {
  CObject* g =
      MakeObject(0, "oG", -1, {{EVENT_STEP, 0, nullptr}, {EVENT_DRAW, 0, nullptr}, {EVENT_CREATE, 0, nullptr}});
  CObject* p = MakeObject(1, "oP", 0, {{EVENT_DRAW, 0, nullptr}});
  CObject* c = MakeObject(2, "oC", 1, {{EVENT_CREATE, 0, nullptr}});
  CObject* orphan = MakeObject(3, "oOrphan", 42);  // parent index names no object
  Object_BuildHierarchy();

  EXPECT_EQ(Owner(c, EVENT_STEP, 0), 0);    // only the grandparent has it
  EXPECT_EQ(Owner(c, EVENT_DRAW, 0), 1);    // the parent's shadows the grandparent's
  EXPECT_EQ(Owner(c, EVENT_CREATE, 0), 2);  // its own stays
  EXPECT_EQ(Object_FindEvent(c, EVENT_STEP, 0), Object_FindEvent(g, EVENT_STEP, 0));  // shared, not copied
  EXPECT_EQ(Object_GetEventEntry(c, EVENT_STEP, 0), nullptr);
  EXPECT_NE(Object_GetEventEntry(c, EVENT_CREATE, 0), nullptr);
  EXPECT_EQ(Owner(p, EVENT_DRAW, 0), 1);
  EXPECT_FALSE(Object_HasEvent(g, EVENT_ALARM, 0));
  EXPECT_EQ(orphan->parent, nullptr);
  EXPECT_EQ(Object_Data(orphan).events.Count(), 0);
  EXPECT_EQ(c->parent, p);
  ASSERT_EQ(Object_Data(g).children.size(), 1u);
  EXPECT_EQ(Object_Data(g).children[0], p);
}

TEST_F(ObjectTableTest, CollisionEventsReachEveryDescendantOfTheOtherObject) {
  // A collides with B; B -> C -> D. A second object E also names C itself.
  CObject* a = MakeObject(0, "oA", -1, {{EVENT_COLLISION, 1, nullptr}});
  MakeObject(1, "oB", -1);
  MakeObject(2, "oC", 1);
  MakeObject(3, "oD", 2);
  CObject* e = MakeObject(4, "oE", -1, {{EVENT_COLLISION, 1, nullptr}, {EVENT_COLLISION, 2, nullptr}});
  CObject* aChild = MakeObject(5, "oAChild", 0);
  Object_BuildHierarchy();

  const CEvent* withB = Object_FindEvent(a, EVENT_COLLISION, 1);
  EXPECT_EQ(Object_FindEvent(a, EVENT_COLLISION, 2), withB);
  EXPECT_EQ(Object_FindEvent(a, EVENT_COLLISION, 3), withB);
  EXPECT_FALSE(Object_HasEvent(a, EVENT_COLLISION, 4));

  // E's own event with C stays, and D (C's child) gets C's event, not B's.
  const CEvent* eWithC = Object_GetEventEntry(e, EVENT_COLLISION, 2);
  ASSERT_NE(eWithC, nullptr);
  EXPECT_EQ(Object_FindEvent(e, EVENT_COLLISION, 2), eWithC);
  EXPECT_EQ(Object_FindEvent(e, EVENT_COLLISION, 3), eWithC);

  // A's child inherits the expanded entries too.
  EXPECT_EQ(Object_FindEvent(aChild, EVENT_COLLISION, 3), withB);
  for (int32_t i = 0; i <= 5; ++i) EXPECT_NE(Object_Get(i)->flags & OBJECT_COLLISION_EXPANDED, 0u) << i;
}

TEST_F(ObjectTableTest, ClearingInheritedEventsKeepsOwnOnesAndAllowsANewParent) {
  MakeObject(0, "oOld", -1, {{EVENT_STEP, 0, nullptr}, {EVENT_DRAW, 0, nullptr}});
  MakeObject(1, "oNew", -1, {{EVENT_ALARM, 3, nullptr}});
  CObject* c = MakeObject(2, "oChild", 0, {{EVENT_DRAW, 0, nullptr}});
  Object_BuildHierarchy();
  ASSERT_TRUE(Object_HasEvent(c, EVENT_STEP, 0));

  Object_ClearInheritedEvents(c);
  EXPECT_FALSE(Object_HasEvent(c, EVENT_STEP, 0));
  EXPECT_EQ(Owner(c, EVENT_DRAW, 0), 2);
  c->parentIndex = 1;
  Object_InheritEvents(c);
  EXPECT_EQ(Owner(c, EVENT_ALARM, 3), 1);
  EXPECT_FALSE(Object_HasEvent(c, EVENT_STEP, 0));
}

// The modular inverse of an odd 64-bit number (Newton's iteration).
uint64_t Inverse(uint64_t a) {
  uint64_t x = a;
  for (int i = 0; i < 6; ++i) x *= 2 - a * x;
  return x;
}

TEST(EventMapTest, HoldsFindsReplacesAndRemovesManyKeys) {
  EventMap map;
  std::vector<CEvent> events(300);
  auto key = [](int i) { return Event_Key(i % 15, i * 7); };
  for (int i = 0; i < 300; ++i) map.Insert(key(i), &events[i]);
  EXPECT_EQ(map.Count(), 300);
  EXPECT_GE(map.Capacity() * 6 / 10 + 1, map.Count());  // grew in time
  for (int i = 0; i < 300; ++i) ASSERT_EQ(map.Find(key(i))->event, &events[i]) << i;

  CEvent replacement;
  map.Insert(key(17), &replacement);
  EXPECT_EQ(map.Count(), 300);
  EXPECT_EQ(map.Find(key(17))->event, &replacement);

  for (int i = 0; i < 300; i += 2) ASSERT_TRUE(map.Remove(key(i)));
  EXPECT_FALSE(map.Remove(key(0)));
  EXPECT_EQ(map.Count(), 150);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(map.Find(key(i)) != nullptr, i % 2 == 1) << i;
  map.RemoveIf([](const EventMap::Entry& e) { return EventKey_Type(e.key) == 3; });
  for (int i = 1; i < 300; i += 2) EXPECT_EQ(map.Find(key(i)) != nullptr, i % 15 != 3) << i;
}

TEST(EventMapTest, KeysWhoseMixedHashWouldBeZeroStayStorable) {
  // key * 0x9E3779B97F4A7C55 with high half 0xFFFFFFFF or 0x7FFFFFFF: the
  // hash rule (high half + 1, bit 31 cleared) gives 0, the empty-slot mark.
  const uint64_t inv = Inverse(0x9E3779B97F4A7C55ull);
  const uint64_t keys[] = {0xFFFFFFFF00000000ull * inv, 0x7FFFFFFF00000000ull * inv};
  EventMap map;
  CEvent a, b;
  map.Insert(keys[0], &a);
  map.Insert(keys[1], &b);
  EXPECT_NE(EventMap::Hash(keys[0]), 0u);
  ASSERT_NE(map.Find(keys[0]), nullptr);
  EXPECT_EQ(map.Find(keys[0])->event, &a);
  EXPECT_EQ(map.Find(keys[1])->event, &b);
  EXPECT_EQ(map.Count(), 2);
}

TEST_F(ObjectTableTest, NamesIndicesAddAndDelete) {
  MakeObject(0, "oFirst", -1);
  MakeObject(2, "oSame", -1);
  MakeObject(3, "oSame", -1);
  EXPECT_EQ(Object_Count(), 4);
  EXPECT_FALSE(Object_Exists(1));
  EXPECT_STREQ(Object_GetName(1), "<undefined>");
  EXPECT_STREQ(Object_GetName(2), "oSame");
  EXPECT_EQ(Object_FindByName("oSame"), 2);
  EXPECT_EQ(Object_FindByName("osame"), -1);

  ASSERT_TRUE(Object_Delete(2));
  EXPECT_FALSE(Object_Delete(2));
  EXPECT_EQ(Object_FindByName("oSame"), 3);
  const int32_t added = Object_Add();
  EXPECT_EQ(added, 4);  // never the hole left by the deletion
  EXPECT_STREQ(Object_GetName(added), "__ZQInternalObject__4");
  EXPECT_EQ(Object_Get(added)->flags, OBJECT_CLEARED_FLAGS);
  EXPECT_EQ(Object_Get(added)->spriteIndex, -1);
  EXPECT_EQ(Object_Get(added)->maskIndex, -1);
}

TEST_F(ObjectTableTest, DeletingAnAncestorLeavesNoEntryPointingAtItsEvents) {
  MakeObject(0, "oBase", -1, {{EVENT_STEP, 0, nullptr}});
  CObject* mid = MakeObject(1, "oMid", 0);
  CObject* leaf = MakeObject(2, "oLeaf", 1, {{EVENT_DRAW, 0, nullptr}});
  Object_BuildHierarchy();
  CInstance* onLeaf = MakeInstance(2);
  ASSERT_TRUE(Object_HasEvent(leaf, EVENT_STEP, 0));

  ASSERT_TRUE(Object_Delete(0));
  EXPECT_FALSE(Object_HasEvent(leaf, EVENT_STEP, 0));
  EXPECT_FALSE(Object_HasEvent(mid, EVENT_STEP, 0));
  EXPECT_TRUE(Object_HasEvent(leaf, EVENT_DRAW, 0));
  EXPECT_EQ(mid->parent, nullptr);
  // The leaf's instance is still listed by the surviving chain.
  EXPECT_TRUE(leaf->instances.Contains(onLeaf));
  EXPECT_TRUE(mid->instances.Contains(onLeaf));
  ASSERT_TRUE(Object_Delete(2));
  EXPECT_EQ(onLeaf->objectRecord, nullptr);
  EXPECT_FALSE(mid->instances.Contains(onLeaf));
}

TEST_F(ObjectTableTest, CollisionQueryMarkReachesDescendantsButStopsAtCollisionObjects) {
  CObject* a = MakeObject(0, "oA", -1);
  CObject* b = MakeObject(1, "oB", 0);
  CObject* c = MakeObject(2, "oC", 1);
  CObject* d = MakeObject(3, "oD", -1);
  CObject* e = MakeObject(4, "oE", 3);
  Object_BuildHierarchy();
  d->flags |= OBJECT_COLLISION_EVENTS;
  Object_MarkCollisionQueried(a);
  Object_MarkCollisionQueried(d);
  for (CObject* o : {a, b, c}) EXPECT_NE(o->flags & OBJECT_COLLISION_QUERIED, 0u) << o->name;
  EXPECT_EQ(d->flags & OBJECT_COLLISION_QUERIED, 0u);
  EXPECT_EQ(e->flags & OBJECT_COLLISION_QUERIED, 0u);
}

TEST_F(ObjectTableTest, IteratorVisitsAnObjectsHierarchyInCreationOrder) {
  MakeObject(0, "oBase", -1);
  MakeObject(1, "oKid", 0);
  MakeObject(2, "oOther", -1);
  Object_BuildHierarchy();
  CInstance* k1 = MakeInstance(1);
  CInstance* b1 = MakeInstance(0);
  MakeInstance(2);
  CInstance* k2 = MakeInstance(1);

  auto visit = [](int32_t id, CInstance* self) {
    std::vector<CInstance*> seen;
    InstanceIterator it;
    it.Start(id, self, nullptr, false);
    for (CInstance* i = it.Get(); i != nullptr; i = it.Get()) {
      EXPECT_EQ(it.Get(), i);  // Get stays on its candidate
      seen.push_back(i);
      it.Next();
    }
    return seen;
  };
  EXPECT_EQ(visit(0, nullptr), (std::vector<CInstance*>{k1, b1, k2}));
  EXPECT_EQ(visit(1, nullptr), (std::vector<CInstance*>{k1, k2}));
  EXPECT_EQ(visit(-1, b1), (std::vector<CInstance*>{b1}));
  EXPECT_EQ(visit(k2->id, nullptr), (std::vector<CInstance*>{k2}));
  EXPECT_EQ(visit(-3, nullptr).size(), 4u);
  EXPECT_TRUE(visit(7, nullptr).empty());

  std::vector<CInstance*> own;
  Object_OwnInstances(Object_Get(0), &own);
  EXPECT_EQ(own, (std::vector<CInstance*>{b1}));

  Room_SetCurrent(nullptr);
  EXPECT_TRUE(visit(-3, nullptr).empty());
}

TEST_F(ObjectTableTest, IteratorAlsoVisitsInstancesWhoseObjectChangedThisFrame) {
  MakeObject(0, "oBase", -1);
  MakeObject(1, "oKid", 0);
  MakeObject(2, "oOther", -1);
  Object_BuildHierarchy();
  CInstance* moved = MakeInstance(2);
  moved->ChangeObject(1);  // still listed by oOther until the change is applied
  std::vector<CInstance*> seen;
  InstanceIterator it;
  for (it.Start(0, nullptr, nullptr, false); it.Get() != nullptr; it.Next()) seen.push_back(it.Get());
  EXPECT_EQ(seen, (std::vector<CInstance*>{moved}));
}

}  // namespace

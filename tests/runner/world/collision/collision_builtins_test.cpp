// The collision and instance query built-ins against a brute-force check
// over a randomised room, their result encoding, list filling and argument
// errors, and the pure geometry tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include "query_fixture.h"
#include "runner/script/array.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/gc.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_list.h"
#include "runner/stdlib/ds_builtins/ds_builtins.h"
#include "runner/world/collision/collision_builtins.h"

namespace {

using zqtest::Number;

struct CollisionBuiltinsTest : QueryFixture {
  void SetUp() override {
    QueryFixture::SetUp();
    int32_t id = 0;
    if (!Function_FindByName("collision_point", &id)) Register_CollisionFunctions();
  }
  void TearDown() override {
    Ds_ResetTables();
    QueryFixture::TearDown();
  }

  static RValue Call(const char* name, std::vector<RValue> args, CInstance* self = nullptr,
                     CInstance* other = nullptr) {
    int32_t index = -1;
    EXPECT_TRUE(Function_FindByName(name, &index)) << name;
    const BuiltinFunctionEntry* entry = Builtin_Entry(index);
    RValue result;
    result.flags = 0;
    RValue_InitUndefined(&result);
    if (entry == nullptr) return result;
    const char* saved = Builtin_CurrentName();
    Builtin_SetCurrentName(name);
    try {
      entry->function(&result, self, other, static_cast<int32_t>(args.size()), args.data());
    } catch (...) {
      Builtin_SetCurrentName(saved);
      for (RValue& v : args) RValue_Free(&v);
      throw;
    }
    Builtin_SetCurrentName(saved);
    for (RValue& v : args) RValue_Free(&v);
    return result;
  }

  // The instance id of an instance reference, -4 for the number noone;
  // anything else fails.
  static int32_t IdOf(const RValue& r) {
    if (r.Kind() == KIND_REF) {
      EXPECT_EQ(static_cast<uint32_t>(static_cast<uint64_t>(r.v64) >> 32), 0x7FF80000u);
      return r.v32;
    }
    EXPECT_EQ(r.Kind(), static_cast<uint32_t>(KIND_NUMBER));
    EXPECT_EQ(r.val, -4.0);
    return -4;
  }

  static std::vector<int32_t> ListIds(int32_t list) {
    std::vector<int32_t> ids;
    CDS_List* l = DsList_Get(list);
    for (int32_t i = 0; l != nullptr && i < l->Size(); ++i) ids.push_back(IdOf(*l->GetItem(i)));
    return ids;
  }
};

// --- The randomised room -----------------------------------------------------------------------

bool Matches(const CInstance* i, int32_t target) {
  if (target == -3) return true;
  if (target >= 100000) return i->id == target;
  return Object_IsOrDescends(i->objectRecord, target);
}

bool Active(const CInstance* i) { return (i->m_Instflags & INSTANCE_INACTIVE_MASK) == 0; }

struct RandomRoomTest : CollisionBuiltinsTest {
  std::mt19937 rng{20240611u};
  std::vector<CInstance*> all;

  float Coord() { return static_cast<float>(std::uniform_int_distribution<int>(0, 79)(rng)) * 4.0f; }
  float Real(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

  void Populate(int count) {
    const float scales[] = {1.0f, 1.0f, 2.0f, -1.0f, 0.5f};
    for (int n = 0; n < count; ++n) {
      CInstance* i = Put(Pick(qt::kObjectCount), Coord(), Coord(), Pick(qt::kSpriteCount));
      i->i_imagescalex = scales[Pick(5)];
      if (Pick(6) == 0) i->i_imageangle = 30.0f;
      i->MarkBBoxDirty();
      all.push_back(i);
    }
    CollisionTree_UpdateDirty();
    // Instances on their way out stay in the lists and the tree.
    for (CInstance* i : all) {
      const int roll = Pick(14);
      if (roll == 0) i->m_Instflags |= INSTANCE_DESTROYED;
      if (roll == 1) i->m_Instflags |= INSTANCE_DEACTIVATED;
      if (roll == 2) i->m_Instflags |= INSTANCE_DESTROY_DEFERRED;
    }
  }

  CInstance* AnyActive() {
    for (;;) {
      CInstance* i = all[Pick(static_cast<int>(all.size()))];
      if (Active(i)) return i;
    }
  }

  int32_t AnyTarget(CInstance* self) {
    switch (Pick(9)) {
      case 0: return -3;
      case 1: return -1;
      case 2: return all[Pick(static_cast<int>(all.size()))]->id;
      case 3: return self->id;
      case 4: return 77;  // no such object
      default: return Pick(qt::kObjectCount);
    }
  }

  // Every active instance of the target (self resolved) passing the test,
  // leaving out exclude.
  std::set<int32_t> Brute(int32_t target, CInstance* self, CInstance* exclude,
                          const std::function<bool(CInstance*)>& test) {
    if (target == -1) target = self->id;
    std::set<int32_t> ids;
    for (CInstance* i = room.firstActive; i != nullptr; i = i->nextInRoom)
      if (Active(i) && i != exclude && Matches(i, target) && test(i)) ids.insert(i->id);
    return ids;
  }

  // Runs test with self placed at (x, y), then puts it back.
  template <typename F>
  auto AtPlace(CInstance* self, float x, float y, F f) {
    const float ox = self->x, oy = self->y;
    const InstanceBBox box = self->i_bbox;
    const uint32_t flags = self->m_Instflags;
    self->x = x;
    self->y = y;
    self->ComputeBoundingBox(false);
    auto r = f();
    self->x = ox;
    self->y = oy;
    self->i_bbox = box;
    self->m_Instflags = flags;
    return r;
  }

  // The single form gives a member of the set (noone when empty); the list
  // form gives exactly the set.
  void CheckShape(const char* single, const char* listName, std::vector<RValue> args, CInstance* self,
                  const std::set<int32_t>& expected) {
    std::vector<RValue> listArgs = args;
    const int32_t first = IdOf(Call(single, std::move(args), self));
    if (expected.empty())
      EXPECT_EQ(first, -4) << single;
    else
      EXPECT_EQ(expected.count(first), 1u) << single << " gave " << first;
    const int32_t list = DsList_Create();
    listArgs.push_back(Number(list));
    listArgs.push_back(Number(0));
    const RValue count = Call(listName, std::move(listArgs), self);
    const std::vector<int32_t> ids = ListIds(list);
    EXPECT_EQ(count.val, static_cast<double>(ids.size())) << listName;
    EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()), expected) << listName;
    EXPECT_EQ(ids.size(), expected.size()) << listName << " listed an instance twice";
  }

  void RunQueries(int rounds) {
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE(testing::Message() << "round " << round);
      CInstance* self = AnyActive();
      const int32_t target = AnyTarget(self);
      const bool precise = Pick(2) == 1;
      const bool notMe = Pick(2) == 1;
      const float x1 = Coord(), y1 = Coord(), x2 = Coord() + Real(0, 3), y2 = Coord();
      const float r = Real(0, 40);
      CInstance* skip = notMe ? self : nullptr;
      auto args = [&](std::initializer_list<float> coords) {
        std::vector<RValue> v;
        for (float c : coords) v.push_back(Number(c));
        v.push_back(Number(target));
        v.push_back(Number(precise));
        v.push_back(Number(notMe));
        return v;
      };
      CheckShape("collision_point", "collision_point_list", args({x1, y1}), self,
                 Brute(target, self, skip, [&](CInstance* i) { return i->CollidePoint(x1, y1, precise); }));
      CheckShape("collision_rectangle", "collision_rectangle_list", args({x1, y1, x2, y2}), self,
                 Brute(target, self, skip,
                       [&](CInstance* i) { return i->CollideRectangle(x1, y1, x2, y2, precise); }));
      const std::set<int32_t> circle = Brute(target, self, skip, [&](CInstance* i) {
        return i->CollideEllipse(x1 - r, y1 - r, x1 + r, y1 + r, precise);
      });
      CheckShape("collision_circle", "collision_circle_list", args({x1, y1, r}), self, circle);
      CheckShape("collision_ellipse", "collision_ellipse_list", args({x1 - r, y1 - r, x1 + r, y1 + r}), self,
                 circle);
      const std::set<int32_t> line =
          Brute(target, self, skip, [&](CInstance* i) { return i->CollideLine(x1, y1, x2, y2, precise); });
      CheckShape("collision_line", "collision_line_list", args({x1, y1, x2, y2}), self, line);
      CheckShape("collision_line", "collision_line_list", args({x2, y2, x1, y1}), self, line);

      // Placing self.
      const float px = Coord(), py = Coord();
      const std::set<int32_t> place = AtPlace(self, px, py, [&] {
        return Brute(target, self, self, [&](CInstance* i) { return i->CollideInstance(self, true); });
      });
      CheckShape("instance_place", "instance_place_list", {Number(px), Number(py), Number(target)}, self, place);
      EXPECT_EQ(Call("place_meeting", {Number(px), Number(py), Number(target)}, self).val, place.empty() ? 0 : 1);
      EXPECT_EQ(Call("place_empty", {Number(px), Number(py), Number(target)}, self).val, place.empty() ? 1 : 0);
      const std::set<int32_t> solid = AtPlace(self, px, py, [&] {
        return Brute(-3, self, self, [&](CInstance* i) {
          return (i->m_Instflags & INSTANCE_SOLID) != 0 && i->CollideInstance(self, true);
        });
      });
      EXPECT_EQ(Call("place_free", {Number(px), Number(py)}, self).val, solid.empty() ? 1 : 0);

      // Positions (always precise).
      const std::set<int32_t> position =
          Brute(target, self, nullptr, [&](CInstance* i) { return i->CollidePoint(x1, y1, true); });
      CheckShape("instance_position", "instance_position_list", {Number(x1), Number(y1), Number(target)}, self,
                 position);
      const RValue meeting = Call("position_meeting", {Number(x1), Number(y1), Number(target)}, self);
      EXPECT_EQ(meeting.Kind(), static_cast<uint32_t>(KIND_BOOL));
      EXPECT_EQ(meeting.val, position.empty() ? 0 : 1);
      const bool anyAt =
          !Brute(-3, self, nullptr, [&](CInstance* i) { return i->CollidePoint(x1, y1, true); }).empty();
      EXPECT_EQ(Call("position_empty", {Number(x1), Number(y1)}, self).val, anyAt ? 0 : 1);
    }
  }

  // The candidates of a target in visit order (room order for all, the
  // object's list otherwise).
  std::vector<CInstance*> VisitOrder(int32_t target) {
    std::vector<CInstance*> out;
    if (target == -3) {
      for (CInstance* i = room.firstActive; i != nullptr; i = i->nextInRoom)
        if (Active(i)) out.push_back(i);
    } else if (CObject* o = Object_Get(target)) {
      for (int32_t n = 0; n < o->instances.count; ++n)
        if (Active(o->instances.items[n])) out.push_back(o->instances.items[n]);
    }
    return out;
  }

  void CheckFinding() {
    for (int32_t target : {-3, 0, 1, 2, 3, 4}) {
      SCOPED_TRACE(testing::Message() << "target " << target);
      const std::vector<CInstance*> order = VisitOrder(target);
      EXPECT_EQ(Call("instance_number", {Number(target)}).val, order.size());
      EXPECT_EQ(Call("instance_exists", {Number(target)}).val, order.empty() ? 0 : 1);
      for (size_t n = 0; n <= order.size(); ++n)
        EXPECT_EQ(IdOf(Call("instance_find", {Number(target), Number(n)})), n < order.size() ? order[n]->id : -4);
      for (int k = 0; k < 10; ++k) {
        const float x = Coord(), y = Coord();
        int32_t nearest = -4, furthest = -4;
        float best = 3.4028235e38f, worst = -1.0f;
        for (CInstance* i : order) {
          const float d = (i->x - x) * (i->x - x) + (i->y - y) * (i->y - y);
          if (d < best) best = d, nearest = i->id;
          if (d > worst) worst = d, furthest = i->id;
        }
        EXPECT_EQ(IdOf(Call("instance_nearest", {Number(x), Number(y), Number(target)})), nearest);
        EXPECT_EQ(IdOf(Call("instance_furthest", {Number(x), Number(y), Number(target)})), furthest);
      }
    }
    for (CInstance* i : all) {
      EXPECT_EQ(Call("instance_number", {Number(i->id)}).val, Active(i) ? 1 : 0);
      EXPECT_EQ(Call("instance_exists", {Number(i->id)}).val, Active(i) ? 1 : 0);
      EXPECT_EQ(IdOf(Call("instance_nearest", {Number(0), Number(0), Number(i->id)})), -4);
    }
  }
};

TEST_F(RandomRoomTest, QueriesAgreeWithBruteForce) {
  Populate(90);
  for (CInstance* i : all) i->i_xprevious = i->x;
  RunQueries(60);
  CheckFinding();
  // The queries leave every instance where it was, with its box up to date.
  for (CInstance* i : all) EXPECT_EQ(i->x, i->i_xprevious);

  // Move a third of the room: stale boxes must be brought up to date before
  // the tree is searched.
  std::vector<CInstance*> moved;
  for (CInstance* i : all)
    if (Pick(3) == 0 && Active(i)) {
      i->SetPosition(Coord() + 400, Coord());
      moved.push_back(i);
    }
  // Before anything else refreshes them: each is found at its new place.
  for (CInstance* i : moved) {
    const int32_t list = DsList_Create();
    Call("collision_rectangle_list", {Number(i->x - 1), Number(i->y - 1), Number(i->x + 1), Number(i->y + 1),
                                      Number(-3), Number(0), Number(0), Number(list), Number(0)});
    const std::vector<int32_t> ids = ListIds(list);
    EXPECT_NE(std::find(ids.begin(), ids.end(), i->id), ids.end()) << i->id;
  }
  RunQueries(60);
  CheckFinding();
}

TEST_F(RandomRoomTest, LegacyBoxesAgreeWithBruteForce) {
  Game_Options().collisionEdgeMargin = true;
  Populate(60);
  RunQueries(40);
}

// --- Results, lists and errors --------------------------------------------------------------------

TEST_F(CollisionBuiltinsTest, OrderedListsStartNearestAndUnorderedKeepFoundOrder) {
  CInstance* far = Put(qt::oBase, 100, 0);
  CInstance* near = Put(qt::oChild, 10, 0);
  CInstance* middle = Put(qt::oGrand, 50, 0);
  const int32_t unordered = DsList_Create();
  EXPECT_EQ(Call("collision_rectangle_list", {Number(0), Number(0), Number(200), Number(20), Number(qt::oBase),
                                              Number(0), Number(0), Number(unordered), Number(0)})
                .val,
            3);
  std::vector<int32_t> ids = ListIds(unordered);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int32_t>{far->id, near->id, middle->id}));
  const int32_t ordered = DsList_Create();
  Call("collision_line_list", {Number(0), Number(5), Number(200), Number(5), Number(qt::oBase), Number(0), Number(0),
                               Number(ordered), Number(1)});
  EXPECT_EQ(ListIds(ordered), (std::vector<int32_t>{near->id, middle->id, far->id}));
  // Filling appends to what the list holds.
  Call("collision_point_list",
       {Number(12), Number(5), Number(-3), Number(0), Number(0), Number(ordered), Number(0)});
  EXPECT_EQ(ListIds(ordered).back(), near->id);
}

TEST_F(CollisionBuiltinsTest, SelfOtherAndNoone) {
  CInstance* a = Put(qt::oBase, 0, 0);
  CInstance* b = Put(qt::oOther, 8, 0);
  EXPECT_EQ(Call("place_meeting", {Number(8), Number(0), Number(-2)}, a, b).val, 1);
  EXPECT_EQ(Call("place_meeting", {Number(8), Number(0), Number(-4)}, a, b).val, 0);
  EXPECT_EQ(IdOf(Call("instance_place", {Number(0), Number(0), Number(-1)}, a, b)), -4);  // never self
  EXPECT_EQ(IdOf(Call("collision_point", {Number(1), Number(1), Number(-1), Number(0), Number(0)}, a, b)), a->id);
  EXPECT_EQ(IdOf(Call("collision_point", {Number(1), Number(1), Number(-1), Number(0), Number(1)}, a, b)), -4);
  EXPECT_EQ(Call("instance_number", {Number(-1)}, a, b).val, 1);
  EXPECT_EQ(Call("instance_number", {Number(-2)}, a, nullptr).val, 0);
  EXPECT_EQ(Call("place_empty", {Number(8), Number(0)}, a).val, 0);  // all by default
  EXPECT_EQ(Call("place_free", {Number(8), Number(0)}, a).val, 1);   // nothing solid
  EXPECT_EQ(Call("position_meeting", {Number(9), Number(1), Number(-2)}, a, b).Kind(),
            static_cast<uint32_t>(KIND_BOOL));
}

TEST_F(CollisionBuiltinsTest, ArgumentErrors) {
  CInstance* a = Put(qt::oBase, 0, 0);
  const int32_t list = DsList_Create();
  const std::string wrong = zqtest::ExpectScriptError([&] {
    Call("collision_rectangle", {zqtest::String("x"), Number(0), Number(1), Number(1), Number(-3), Number(0),
                                 Number(0)});
  });
  EXPECT_EQ(wrong.rfind("collision_rectangle argument 1 incorrect type (string)", 0), 0u) << wrong;
  EXPECT_EQ(zqtest::ExpectScriptError([&] {
              Call("collision_point_list",
                   {Number(1), Number(1), Number(-3), Number(0), Number(0), Number(list + 7), Number(0)});
            }),
            "Data structure with index does not exist.");
  EXPECT_EQ(zqtest::ExpectScriptError([&] {
              Call("instance_place_list", {Number(1), Number(1), Number(-3), Number(list + 7), Number(0)}, a);
            }),
            "Data structure with index does not exist.");
  // Self must be an instance for the place tests.
  ZQObjectBase* stranger = GC_AllocObject(0, KIND_UNSET);
  for (const char* name : {"instance_place", "place_meeting"})
    EXPECT_EQ(zqtest::ExpectScriptError(
                  [&] { Call(name, {Number(0), Number(0), Number(-3)}, Object_AsSelf(stranger)); }),
              "current self is not an instance")
        << name;
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Call("place_free", {Number(0), Number(0)}, Object_AsSelf(stranger)); }),
            "current self is not an instance");
  // Undefined and arrays name no instance, without an error.
  EXPECT_EQ(Call("instance_exists", {zqtest::Undefined()}).val, 0);
  RValue array;
  array.flags = 0;
  RValue_InitUndefined(&array);
  array.kind = KIND_ARRAY;
  array.arr = Array_Create();
  EXPECT_EQ(Call("instance_exists", {array}).val, 0);
}

TEST_F(CollisionBuiltinsTest, WithoutRoomNothingIsFound) {
  CInstance* a = Put(qt::oBase, 0, 0);
  Put(qt::oWall, 4, 0);
  Room_SetCurrent(nullptr);
  EXPECT_EQ(IdOf(Call("instance_place", {Number(4), Number(0), Number(-3)}, a)), -4);
  EXPECT_EQ(Call("place_empty", {Number(4), Number(0)}, a).val, 1);
  EXPECT_EQ(Call("place_free", {Number(4), Number(0)}, a).val, 1);
  EXPECT_EQ(Call("instance_number", {Number(-3)}).val, 0);
  EXPECT_EQ(IdOf(Call("collision_rectangle", {Number(0), Number(0), Number(20), Number(20), Number(-3), Number(0),
                                              Number(0)})),
            -4);
  Room_SetCurrent(&room);
}

TEST_F(CollisionBuiltinsTest, DistancesAndSnapping) {
  CInstance* a = Put(qt::oBase, 0, 0);  // box 0..16
  Put(qt::oOther, 19, 20);               // box 19..35, 19..36
  EXPECT_DOUBLE_EQ(Call("distance_to_point", {Number(8), Number(8)}, a).val, 0.0);
  EXPECT_DOUBLE_EQ(Call("distance_to_point", {Number(19), Number(20)}, a).val, 5.0);
  EXPECT_FLOAT_EQ(Call("distance_to_object", {Number(qt::oOther)}, a).val, 5.0f);
  EXPECT_EQ(Call("distance_to_object", {Number(qt::oWall)}, a).val, 1000000.0);
  EXPECT_EQ(Call("distance_to_object", {Number(qt::oBase)}, a).val, 1000000.0);  // self does not count
  a->x = 32.0005f;
  a->y = 48.0f;
  EXPECT_EQ(Call("place_snapped", {Number(16), Number(16)}, a).val, 1);
  a->x = 32.002f;
  EXPECT_EQ(Call("place_snapped", {Number(16), Number(16)}, a).val, 0);
  EXPECT_EQ(Call("place_snapped", {Number(0), Number(16)}, a).val, 1);
}

TEST_F(CollisionBuiltinsTest, GeometryCases) {
  struct Case {
    const char* name;
    std::vector<double> args;
    double expected;
  };
  const Case cases[] = {
      {"point_in_rectangle", {5, 5, 0, 0, 10, 10}, 1},
      {"point_in_rectangle", {10, 10, 0, 0, 10, 10}, 1},
      {"point_in_rectangle", {5, 5, 10, 10, 0, 0}, 0},  // corners are not reordered
      {"point_in_circle", {3, 4, 0, 0, 5}, 1},
      {"point_in_circle", {3, 4.01, 0, 0, 5}, 0},
      {"point_in_triangle", {1, 1, 0, 0, 10, 0, 0, 10}, 1},
      {"point_in_triangle", {6, 6, 0, 0, 10, 0, 0, 10}, 0},
      {"point_in_triangle", {0, 0, 0, 0, 10, 0, 0, 10}, 1},
      {"rectangle_in_rectangle", {0, 0, 10, 10, 10, 10, 20, 20}, 2},
      {"rectangle_in_rectangle", {2, 2, 4, 4, 0, 0, 10, 10}, 1},
      {"rectangle_in_rectangle", {4, 4, 2, 2, 10, 10, 0, 0}, 1},
      {"rectangle_in_rectangle", {-5, 2, 15, 4, 0, 0, 10, 10}, 2},  // a cross: no corner inside either
      {"rectangle_in_rectangle", {0, 0, 10, 10, 11, 0, 20, 10}, 0},
      {"rectangle_in_circle", {-1, -1, 1, 1, 0, 0, 2}, 1},
      {"rectangle_in_circle", {0, 0, 10, 10, 0, 0, 2}, 2},
      {"rectangle_in_circle", {10, 10, 0, 0, 0, 0, 2}, 2},
      {"rectangle_in_circle", {5, 5, 10, 10, 0, 0, 2}, 0},
      {"rectangle_in_triangle", {1, 1, 2, 2, 0, 0, 10, 0, 0, 10}, 1},
      {"rectangle_in_triangle", {4, 4, 8, 8, 0, 0, 10, 0, 0, 10}, 2},
      {"rectangle_in_triangle", {-5, 2, 15, 3, 0, 0, 10, 0, 0, 10}, 2},  // no corner inside, edges cross
      {"rectangle_in_triangle", {8, 8, 9, 9, 0, 0, 10, 0, 0, 10}, 0},
  };
  for (const Case& c : cases) {
    std::vector<RValue> args;
    for (double a : c.args) args.push_back(Number(a));
    const RValue r = Call(c.name, std::move(args));
    EXPECT_EQ(r.Kind(), static_cast<uint32_t>(KIND_NUMBER));
    EXPECT_EQ(r.val, c.expected) << c.name << " case " << (&c - cases);
  }
}

}  // namespace

// Collision and placement queries over the current room: target resolution
// (objects enter the collision tree lazily, the first time a query asks for
// them), direct visits of the candidate lists, tree searches, and the
// movement helpers built on the place tests.
#include "runner/world/collision/queries.h"

#include <cmath>
#include <utility>

#include "runner/script/error.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/world_seam.h"
#include "runner/world/collision/collision_sprite.h"
#include "runner/world/collision/collision_tree.h"
#include "runner/world/objects/object.h"
#include "runner/world/run/main_loop.h"

namespace {

constexpr int32_t kQueryAll = -3;
constexpr uint32_t kObjectInTree = OBJECT_COLLISION_EVENTS | OBJECT_COLLISION_QUERIED;
constexpr double kPi = 3.1415927;

bool RollbackRunning() { return Rollback_IsSessionActive() != 0; }

// Not a candidate of any query: not an instance, or on its way out.
bool Skipped(CInstance* instance) {
  return !Object_IsInstance(Self_AsObject(instance)) || (instance->m_Instflags & INSTANCE_INACTIVE_MASK) != 0;
}

bool MatchesTarget(const CInstance* instance, int32_t target) {
  if (target == kQueryAll) return true;
  if (target >= OBJECT_INDEX_LIMIT) return instance->id == target;
  return Object_IsOrDescends(instance->objectRecord, target);
}

// Self as an instance, or null after "current self is not an instance".
CInstance* SelfInstance(CInstance* self) {
  if (Object_IsInstance(Self_AsObject(self))) return self;
  Error_Report("current self is not an instance");
  return nullptr;
}

void TreeInsert(CInstance* instance) {
  RTree* tree = CollisionTree_Ensure();
  const RTreeRect r = RTreeRect_OfBox(instance->i_bbox);
  const float lo[2] = {r.minX, r.minY};
  const float hi[2] = {r.maxX, r.maxY};
  tree->Insert(lo, hi, instance);
  instance->m_Instflags |= INSTANCE_IN_COLLISION_TREE;
}

int32_t RootLevel() {
  const RTree* tree = CollisionTree_Get();
  return tree != nullptr && tree->Root() != nullptr ? tree->Root()->level : 0;
}

// --- Direct visits ----------------------------------------------------------------------
// Calls test(candidate) for each candidate of the target in visit order,
// until it returns false. Skipped instances and (with notMe) self are passed
// over. The next link is taken before the test.
template <typename Test>
void VisitDirect(int32_t target, CInstance* self, bool notMe, Test test) {
  CRoom* room = Room_Current();
  if (room == nullptr) return;
  auto offer = [&](CInstance* candidate) {
    if (Skipped(candidate)) return true;
    if (notMe && candidate == self) return true;
    return test(candidate);
  };
  if (target == kQueryAll) {
    for (CInstance* i = room->firstActive; i != nullptr;) {
      CInstance* next = i->nextInRoom;
      if (!offer(i)) return;
      i = next;
    }
  } else if (target >= OBJECT_INDEX_LIMIT) {
    if (CInstance* i = Instance_FindById(target)) offer(i);
  } else if (CObject* object = target >= 0 ? Object_Get(target) : nullptr) {
    const InstanceList& list = object->instances;
    for (int32_t n = 0; n < list.count; ++n)
      if (!offer(list.items[n])) return;
  }
}

// --- Tree searches ----------------------------------------------------------------------
// What a tree search and its visit step share.
struct TreeQuery {
  int32_t target = kQueryAll;
  CInstance* self = nullptr;
  bool skipSelf = false;
  CollisionResults* list = nullptr;
  CInstance* found = nullptr;
  bool (*test)(CInstance* candidate, TreeQuery* query) = nullptr;
  float x1 = 0.0f, y1 = 0.0f, x2 = 0.0f, y2 = 0.0f;
  bool precise = false;
};

bool TreeVisit(CInstance* candidate, void* context) {
  auto* q = static_cast<TreeQuery*>(context);
  if (Skipped(candidate) || (q->skipSelf && candidate == q->self) || !MatchesTarget(candidate, q->target))
    return true;
  if (!q->test(candidate, q)) return true;
  if (q->found == nullptr) q->found = candidate;
  if (q->list == nullptr) return false;
  q->list->push_back(candidate);
  return true;
}

// A query of the tree for the box or segment (x1, y1)-(x2, y2).
TreeQuery SegmentQuery(CInstance* self, int32_t target, bool notMe, CollisionResults* list,
                       bool (*test)(CInstance*, TreeQuery*), float x1, float y1, float x2, float y2, bool precise) {
  TreeQuery q;
  q.target = target;
  q.self = self;
  q.skipSelf = notMe;
  q.list = list;
  q.test = test;
  q.x1 = x1;
  q.y1 = y1;
  q.x2 = x2;
  q.y2 = y2;
  q.precise = precise;
  return q;
}

bool TestRectangle(CInstance* c, TreeQuery* q) { return c->CollideRectangle(q->x1, q->y1, q->x2, q->y2, q->precise); }
bool TestLine(CInstance* c, TreeQuery* q) { return c->CollideLine(q->x1, q->y1, q->x2, q->y2, q->precise); }
bool TestPlace(CInstance* c, TreeQuery* q) { return c->CollideInstance(q->self, true); }

// Whether the line (x1, y1)-(x2, y2) may cross the box: the line is clipped
// to the box's x range (one pixel wider on the right) and tested against its
// y range (one pixel taller at the bottom).
bool LineMeetsRect(float x1, float y1, float x2, float y2, const RTreeRect& r) {
  if (x1 > x2) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  if (x1 >= r.maxX + 1.0f || x2 < r.minX) return false;
  float sy = y1;
  float ey = y2;
  if (x1 < r.minX) sy = y1 + (y2 - y1) * (r.minX - x1) / (x2 - x1);
  if (x2 > r.maxX) ey = y1 + (y2 - y1) * (r.maxX - x1) / (x2 - x1);
  if (sy < r.minY && ey < r.minY) return false;
  if (sy >= r.maxY + 1.0f && ey >= r.maxY + 1.0f) return false;
  return true;
}

// Walks the tree along the line; false when a visit stopped the walk.
bool LineWalk(const RTree::Node* node, TreeQuery* q) {
  for (int32_t i = 0; i < node->count; ++i) {
    const RTree::Branch& b = node->branches[i];
    if (!LineMeetsRect(q->x1, q->y1, q->x2, q->y2, b.rect)) continue;
    if (node->level > 0) {
      if (b.child != nullptr && !LineWalk(b.child, q)) return false;
    } else if (!TreeVisit(b.data, q)) {
      return false;
    }
  }
  return true;
}

// Self moved to (x, y) for a place test and back again afterwards.
class TrialPosition {
 public:
  TrialPosition(CInstance* self, float x, float y)
      : self_(self), x_(self->x), y_(self->y), box_(self->i_bbox), dirty_(self->m_Instflags & INSTANCE_BBOX_DIRTY) {
    self->SetPosition(x, y);
    if ((self->m_Instflags & INSTANCE_BBOX_DIRTY) != 0) self->ComputeBoundingBox(false);
  }
  // The remembered box is the one the tree holds for self; it is stale
  // again exactly when it was stale before.
  ~TrialPosition() {
    self_->SetPosition(x_, y_);
    self_->i_bbox = box_;
    if (dirty_ != 0)
      self_->MarkBBoxDirty();
    else
      self_->m_Instflags &= ~INSTANCE_BBOX_DIRTY;
  }
  TrialPosition(const TrialPosition&) = delete;
  TrialPosition& operator=(const TrialPosition&) = delete;

 private:
  CInstance* self_;
  float x_;
  float y_;
  InstanceBBox box_;
  uint32_t dirty_;
};

// Where the tree searches with the instance's present box.
bool SearchBox(const InstanceBBox& box, TreeQuery* q) {
  return CollisionTree_Search(box.left, box.top, box.right, box.bottom, &TreeVisit, q);
}

CInstance* FindNearestOrFurthest(float x, float y, int32_t target, bool nearest) {
  if (Room_Current() == nullptr || target >= OBJECT_INDEX_LIMIT) return nullptr;
  CInstance* best = nullptr;
  float bestDistance = nearest ? 3.4028235e38f : -1.0f;
  VisitDirect(target, nullptr, false, [&](CInstance* candidate) {
    const float dx = candidate->x - x;
    const float dy = candidate->y - y;
    const float d = dx * dx + dy * dy;
    if (nearest ? d < bestDistance : d > bestDistance) {
      bestDistance = d;
      best = candidate;
    }
    return true;
  });
  return best;
}

}  // namespace

// --- Target resolution ------------------------------------------------------------------
int32_t Collision_ResolveTarget(int32_t target, CObject** outObject) {
  if (outObject != nullptr) *outObject = nullptr;
  CObject* object = target >= 0 && target < OBJECT_INDEX_LIMIT ? Object_Get(target) : nullptr;
  if (outObject != nullptr) *outObject = object;
  if (target >= OBJECT_INDEX_LIMIT) return COLLISION_TARGET_DIRECT;
  if (object != nullptr && RollbackRunning() && (object->flags & OBJECT_MANAGED) != 0) return COLLISION_TARGET_DIRECT;
  const uint32_t excluded = CollisionTree_ExclusionMask();
  if (target == kQueryAll) {
    if (CollisionTree_AllObjects()) return COLLISION_TARGET_TREE;
    CollisionTree_SetAllObjects(true);
    const int32_t total = ObjectTable_Count();
    std::vector<CInstance*> own;
    for (int32_t index = 0, seen = 0; index < OBJECT_INDEX_LIMIT && seen < total; ++index) {
      CObject* o = Object_Get(index);
      if (o == nullptr) continue;
      ++seen;
      if ((o->flags & kObjectInTree) != 0) continue;
      o->flags |= OBJECT_COLLISION_QUERIED;
      if (o->instances.count == 0) continue;
      own.clear();
      Object_OwnInstances(o, &own);
      for (CInstance* instance : own)
        if ((instance->m_Instflags & excluded) == 0 && CollisionSprite_OfInstance(instance) != nullptr)
          TreeInsert(instance);
    }
    return COLLISION_TARGET_TREE;
  }
  if (object == nullptr || object->instances.count == 0) return COLLISION_TARGET_NOTHING;
  // Fewer instances than the tree is deep: visiting them is cheaper.
  if (object->instances.count < RootLevel()) return COLLISION_TARGET_DIRECT;
  if ((object->flags & kObjectInTree) != 0 || CollisionTree_AllObjects()) return COLLISION_TARGET_TREE;
  Object_MarkCollisionQueried(object);
  // The list may not grow while inserting, but copy it: insertion runs no
  // script code, yet the list is the object's own storage.
  std::vector<CInstance*> members(object->instances.items, object->instances.items + object->instances.count);
  for (CInstance* instance : members)
    if ((instance->m_Instflags & excluded) == 0) TreeInsert(instance);
  return COLLISION_TARGET_TREE;
}

void Collision_IncludeManagedInstances() {
  CollisionTree_SetExclusionMask(CollisionTree_ExclusionMask() & ~INSTANCE_MANAGED);
  CollisionTree_Rebuild(true);
}

void Collision_ExcludeManagedInstances() {
  CollisionTree_SetExclusionMask(CollisionTree_ExclusionMask() | INSTANCE_MANAGED);
  CollisionTree_Rebuild(true);
}

// --- Shapes -----------------------------------------------------------------------------
namespace {

template <typename Test>
CInstance* DirectShape(CInstance* self, int32_t target, bool notMe, CollisionResults* list, Test test) {
  if (Room_Current() == nullptr) return nullptr;
  if (notMe && target >= OBJECT_INDEX_LIMIT && Object_IsInstance(Self_AsObject(self)) && self->id == target)
    return nullptr;
  CInstance* found = nullptr;
  VisitDirect(target, self, notMe, [&](CInstance* candidate) {
    if (!test(candidate)) return true;
    if (found == nullptr) found = candidate;
    if (list == nullptr) return false;
    list->push_back(candidate);
    return true;
  });
  return found;
}

// Whether a rectangle or line query goes on to the tree; when not, q->found
// holds the answer (none without a room or a target, the direct test's for
// a single instance).
bool NeedsTree(TreeQuery* q) {
  if (Room_Current() == nullptr) return false;
  const int32_t mode = Collision_ResolveTarget(q->target, nullptr);
  if (mode == COLLISION_TARGET_NOTHING) return false;
  if (mode == COLLISION_TARGET_DIRECT) {
    q->found = DirectShape(q->self, q->target, q->skipSelf, q->list, [q](CInstance* c) { return q->test(c, q); });
    return false;
  }
  CollisionTree_UpdateDirty();
  return true;
}

}  // namespace

CInstance* Command_CollisionPoint(CInstance* self, float x, float y, int32_t target, bool precise, bool notMe,
                                  CollisionResults* list) {
  return DirectShape(self, target, notMe, list, [&](CInstance* c) { return c->CollidePoint(x, y, precise); });
}

CInstance* Command_CollisionEllipse(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notMe, CollisionResults* list) {
  return DirectShape(self, target, notMe, list,
                     [&](CInstance* c) { return c->CollideEllipse(x1, y1, x2, y2, precise); });
}

CInstance* Command_CollisionRectangle(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                      bool precise, bool notMe, CollisionResults* list) {
  TreeQuery q = SegmentQuery(self, target, notMe, list, &TestRectangle, x1, y1, x2, y2, precise);
  if (!NeedsTree(&q)) return q.found;
  CollisionTree_Search(std::fmin(x1, x2), std::fmin(y1, y2), std::fmax(x1, x2), std::fmax(y1, y2), &TreeVisit, &q);
  return q.found;
}

CInstance* Command_CollisionLine(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                 bool precise, bool notMe, CollisionResults* list) {
  TreeQuery q = SegmentQuery(self, target, notMe, list, &TestLine, x1, y1, x2, y2, precise);
  if (!NeedsTree(&q)) return q.found;
  const RTree* tree = CollisionTree_Get();
  if (tree == nullptr || tree->Root() == nullptr) return nullptr;
  LineWalk(tree->Root(), &q);
  return q.found;
}

// --- Placing and positions --------------------------------------------------------------
CInstance* Command_InstancePlace(CInstance* self, float x, float y, int32_t target, CollisionResults* list) {
  if (Room_Current() == nullptr) return nullptr;
  self = SelfInstance(self);
  if (self == nullptr) return nullptr;
  const int32_t mode = Collision_ResolveTarget(target, nullptr);
  if (mode == COLLISION_TARGET_NOTHING) return nullptr;
  if (mode == COLLISION_TARGET_TREE) CollisionTree_UpdateDirty();
  TrialPosition trial(self, x, y);
  if (mode == COLLISION_TARGET_DIRECT)
    return DirectShape(self, target, true, list, [&](CInstance* c) { return c->CollideInstance(self, true); });
  TreeQuery q;
  q.target = target;
  q.self = self;
  q.skipSelf = true;
  q.list = list;
  q.test = &TestPlace;
  SearchBox(self->i_bbox, &q);
  return q.found;
}

bool Command_PlaceMeeting(CInstance* self, int32_t target, float x, float y) {
  return Command_InstancePlace(self, x, y, target, nullptr) != nullptr;
}

bool Command_PlaceEmpty(CInstance* self, float x, float y, int32_t target) {
  return Command_InstancePlace(self, x, y, target, nullptr) == nullptr;
}

bool Command_PlaceFree(CInstance* self, float x, float y) {
  if (Room_Current() == nullptr) return true;
  self = SelfInstance(self);
  if (self == nullptr) return true;
  auto solidHit = [self](CInstance* c) {
    return c->id != self->id && (c->m_Instflags & INSTANCE_SOLID) != 0 && c->CollideInstance(self, true);
  };
  if (RollbackRunning()) {
    TrialPosition trial(self, x, y);
    return DirectShape(self, kQueryAll, true, nullptr, solidHit) == nullptr;
  }
  // Solid instances are always in the tree.
  CollisionTree_UpdateDirty();
  TrialPosition trial(self, x, y);
  bool hit = false;
  struct Context {
    decltype(solidHit)* test;
    bool* hit;
  } context{&solidHit, &hit};
  CollisionTree_Search(
      self->i_bbox.left, self->i_bbox.top, self->i_bbox.right, self->i_bbox.bottom,
      [](CInstance* c, void* p) {
        auto* ctx = static_cast<Context*>(p);
        if (Skipped(c) || !(*ctx->test)(c)) return true;
        *ctx->hit = true;
        return false;
      },
      &context);
  return !hit;
}

CInstance* Command_InstancePosition(float x, float y, int32_t target, CollisionResults* list) {
  return DirectShape(nullptr, target, false, list, [&](CInstance* c) { return c->CollidePoint(x, y, true); });
}

bool Command_PositionMeeting(float x, float y, int32_t target) {
  return Command_InstancePosition(x, y, target, nullptr) != nullptr;
}

// --- Finding and counting ---------------------------------------------------------------
CInstance* Command_InstanceNearest(float x, float y, int32_t target) { return FindNearestOrFurthest(x, y, target, true); }

CInstance* Command_InstanceFurthest(float x, float y, int32_t target) {
  return FindNearestOrFurthest(x, y, target, false);
}

int32_t Command_InstanceNumber(int32_t target) {
  CRoom* room = Room_Current();
  if (room == nullptr) return 0;
  int32_t count = 0;
  if (target == kQueryAll || target >= OBJECT_INDEX_LIMIT) {
    VisitDirect(target, nullptr, false, [&](CInstance*) {
      ++count;
      return true;
    });
    return count;
  }
  CObject* object = target >= 0 ? Object_Get(target) : nullptr;
  if (object == nullptr) return 0;
  constexpr uint32_t kNotCounted = INSTANCE_INACTIVE_MASK | INSTANCE_CHANGED_OBJECT;
  for (int32_t n = 0; n < object->instances.count; ++n)
    if ((object->instances.items[n]->m_Instflags & kNotCounted) == 0) ++count;
  // Instances that changed object this frame are counted under their new
  // object; those activated this frame before they rejoin the lists.
  const InstanceList& changed = PendingInstances_Changed();
  for (int32_t n = 0; n < changed.count; ++n) {
    CInstance* i = changed.items[n];
    if (!Skipped(i) && Object_IsOrDescends(i->objectRecord, target)) ++count;
  }
  const InstanceList& activated = PendingInstances_Deactivated();
  for (int32_t n = 0; n < activated.count; ++n) {
    CInstance* i = activated.items[n];
    if ((i->m_Instflags & INSTANCE_ACTIVATION_QUEUED) != 0 && !Skipped(i) && Object_IsOrDescends(i->objectRecord, target))
      ++count;
  }
  return count;
}

// --- Movement helpers --------------------------------------------------------------------
namespace {

bool FreeAt(CInstance* self, float x, float y, bool all) {
  return all ? Command_PlaceEmpty(self, x, y, kQueryAll) : Command_PlaceFree(self, x, y);
}

double RoundHalfEven(double v) { return std::nearbyint(v); }

double Radians(double degrees) { return degrees * kPi / 180.0; }

// Rounds half to even and saturates, for step counts.
int32_t StepCount(float maxDistance) {
  if (!(maxDistance > 0.0f)) return 1000;
  const double r = RoundHalfEven(maxDistance);
  return r >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(r);
}

}  // namespace

void Command_MoveBounce(CInstance* self, bool advanced, bool all) {
  if (Room_Current() == nullptr) return;
  self = SelfInstance(self);
  if (self == nullptr) return;
  bool blocked = false;
  if (!FreeAt(self, self->x, self->y, all)) {
    self->SetPosition(self->i_xprevious, self->i_yprevious);
    blocked = true;
  }
  if (advanced) {
    const double d = RoundHalfEven(self->i_direction / 10.0) * 10.0;
    const double speed = self->i_speed;
    auto freeToward = [&](double angle) {
      const float px = static_cast<float>(self->x + std::cos(Radians(angle)) * speed);
      const float py = static_cast<float>(self->y - std::sin(Radians(angle)) * speed);
      return FreeAt(self, px, py, all);
    };
    double a = d - 350.0;
    for (int step = 1; step <= 35; ++step) {
      if (freeToward(d - 10.0 * step)) {
        a = d - 10.0 * step;
        break;
      }
      blocked = true;
    }
    double b = d + 350.0;
    for (int step = 1; step <= 35; ++step) {
      if (freeToward(d + 10.0 * step)) {
        if (!blocked) return;
        b = d + 10.0 * step;
        break;
      }
      blocked = true;
    }
    self->SetDirection(static_cast<float>(a + b + 180.0 - d));
    return;
  }
  const float hs = self->i_hspeed;
  const float vs = self->i_vspeed;
  const bool horizontal = FreeAt(self, self->x + hs, self->y, all);
  const bool vertical = FreeAt(self, self->x, self->y + vs, all);
  const bool diagonal = FreeAt(self, self->x + hs, self->y + vs, all);
  if (!horizontal) {
    self->SetHSpeed(-hs);
    if (!vertical) self->SetVSpeed(-vs);
  } else if (vertical) {
    if (!diagonal) {
      self->SetHSpeed(-hs);
      self->SetVSpeed(-vs);
    }
  } else {
    self->SetVSpeed(-vs);
  }
}

void Command_MoveContact(CInstance* self, float direction, float maxDistance, bool all) {
  if (Room_Current() == nullptr) return;
  self = SelfInstance(self);
  if (self == nullptr) return;
  const float dx = static_cast<float>(std::cos(Radians(direction)));
  const float dy = static_cast<float>(-std::sin(Radians(direction)));
  if (!FreeAt(self, self->x, self->y, all)) return;
  const int32_t steps = StepCount(maxDistance);
  for (int32_t i = 0; i < steps; ++i) {
    const float nx = self->x + dx;
    const float ny = self->y + dy;
    if (!FreeAt(self, nx, ny, all)) return;
    self->SetPosition(nx, ny);
  }
}

void Command_MoveOutside(CInstance* self, float direction, float maxDistance, bool all) {
  if (Room_Current() == nullptr) return;
  self = SelfInstance(self);
  if (self == nullptr) return;
  const float dx = static_cast<float>(std::cos(Radians(direction)));
  const float dy = static_cast<float>(-std::sin(Radians(direction)));
  if (FreeAt(self, self->x, self->y, all)) return;
  const int32_t steps = StepCount(maxDistance);
  for (int32_t i = 0; i < steps; ++i) {
    self->SetPosition(self->x + dx, self->y + dy);
    if (FreeAt(self, self->x, self->y, all)) return;
  }
}

void Command_MoveTowardsPoint(CInstance* self, float x, float y, float speed) {
  self = SelfInstance(self);
  if (self == nullptr) return;
  self->SetHSpeed(x - self->x);
  self->SetVSpeed(y - self->y);
  self->SetSpeed(speed);
}

void Command_MoveSnap(CInstance* self, float hsnap, float vsnap) {
  self = SelfInstance(self);
  if (self == nullptr) return;
  float x = self->x;
  float y = self->y;
  if (hsnap > 0.0f) x = static_cast<float>(RoundHalfEven(static_cast<double>(x) / hsnap) * hsnap);
  if (vsnap > 0.0f) y = static_cast<float>(RoundHalfEven(static_cast<double>(y) / vsnap) * vsnap);
  self->SetPosition(x, y);
}

#include "runner/world/collision/collision_events.h"

#include <utility>
#include <vector>

#include "runner/script/instance.h"
#include "runner/world/collision/collision_sprite.h"
#include "runner/world/collision/collision_tree.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/events/event_types.h"
#include "runner/world/objects/object.h"
#include "runner/world/rooms/room.h"
#include "runner/world/run/seams.h"

namespace {

constexpr int32_t kCollisionEvent = 4;

std::vector<std::pair<CInstance *, CInstance *>> g_pairs;
std::vector<CInstance *> g_keep;
uint32_t g_passStamp = 0;

int32_t Stamp() { return static_cast<int32_t>(g_passStamp); }

bool HasCollisionEvent(const CInstance *a, const CInstance *b) {
  return a->objectRecord != nullptr && Object_HasEvent(a->objectRecord, kCollisionEvent, b->i_objectindex);
}

struct SearchContext {
  CInstance *self;
};

bool TakeCandidate(CInstance *other, void *context) {
  CInstance *self = static_cast<SearchContext *>(context)->self;
  if (other != self && other->collisionStamp != Stamp() &&
      (HasCollisionEvent(self, other) || HasCollisionEvent(other, self))) {
    if (g_pairs.size() == g_pairs.capacity()) g_pairs.reserve(std::max<size_t>(g_pairs.capacity(), 32) * 2);
    g_pairs.emplace_back(self, other);
  }
  return true;
}

bool Solid(const CInstance *i) { return (i->m_Instflags & INSTANCE_SOLID) != 0; }

void MoveBack(CInstance *i) {
  i->SetPosition(i->i_xprevious, i->i_yprevious);
  if (i->pPath != nullptr) i->pPath->i_pathposition = i->pPath->i_pathpositionprevious;
}

void MoveOn(CInstance *i) {
  i->AdvancePath();
  i->SetPosition(i->x + i->i_hspeed, i->y + i->i_vspeed);
}

}  // namespace

int32_t Collision_PassStamp() { return Stamp(); }

void Collision_ProcessEvents() {
  g_pairs.clear();
  g_keep.clear();
  if (RTree *tree = CollisionTree_Get()) {
    CollisionTree_UpdateDirty();
    while (CInstance *s = CollisionCheck_First()) {
      CollisionCheck_Unlink(s);
      if ((s->m_Instflags & INSTANCE_INACTIVE_MASK) != 0) continue;
      SearchContext context{s};
      tree->SearchNode(tree->Root(), RTreeRect_OfBox(s->i_bbox), nullptr, &TakeCandidate, &context);
      // A precise animated mask changes shape without moving: look again.
      const CollisionSprite *sprite = CollisionSprite_OfInstance(s);
      if ((s->m_Instflags & INSTANCE_PRECISE) != 0 && sprite != nullptr && sprite->frameCount > 1) g_keep.push_back(s);
      s->collisionStamp = Stamp();
    }
  }
  g_passStamp += 1;  // unsigned: wraps defined
  for (CInstance *s : g_keep) CollisionCheck_Mark(s);

  for (size_t k = 0; k < g_pairs.size(); ++k) {
    CInstance *a = g_pairs[k].first;
    CInstance *b = g_pairs[k].second;
    if (((a->m_Instflags | b->m_Instflags) & INSTANCE_DEACTIVATED) != 0) continue;
    if (!a->CollideInstance(b, false)) continue;
    // A lasting contact is found again next frame.
    CollisionCheck_Mark(b);
    if (Solid(a) || Solid(b)) {
      MoveBack(a);
      MoveBack(b);
    }
    PerformEventForInstance(a, b, kCollisionEvent, b->i_objectindex);
    PerformEventForInstance(b, a, kCollisionEvent, a->i_objectindex);
    if (Solid(a) || Solid(b)) {
      MoveOn(a);
      MoveOn(b);
      if (a->CollideInstance(b, true)) {
        MoveBack(a);
        MoveBack(b);
      }
    }
  }
}

void Collision_Install() {
  CollisionSprite_Install();
  World_Hooks().removeFromCollisionTree = &Instance_RemoveFromCollisionTree;
  World_Hooks().computeBoundingBox = [](CInstance *instance) { instance->ComputeBoundingBox(true); };
  World_Hooks().collisionTreeHoldsAll = &CollisionTree_AllObjects;
  Room_Hooks().collisionTreeAdd = &CollisionTree_AddInstance;
  Room_Hooks().collisionTreeRebuild = &CollisionTree_Rebuild;
  Room_Hooks().collisionTreeForgetAllObjects = [] { CollisionTree_SetAllObjects(false); };
  Seam_World().collisions = &Collision_ProcessEvents;
  Seam_World().resetCollisionTree = &CollisionTree_Reset;
}

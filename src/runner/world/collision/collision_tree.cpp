#include "runner/world/collision/collision_tree.h"

#include <algorithm>

#include "runner/world/objects/object.h"

namespace {

float Area(const RTreeRect &r) { return (r.maxX - r.minX) * (r.maxY - r.minY); }

RTreeRect Combine(const RTreeRect &a, const RTreeRect &b) {
  return RTreeRect{std::min(a.minX, b.minX), std::min(a.minY, b.minY), std::max(a.maxX, b.maxX),
                   std::max(a.maxY, b.maxY)};
}

// The branch whose rectangle grows least to take r; the smaller area on
// equal growth; the earlier on a full tie.
int32_t PickBranch(const RTreeRect &r, const RTree::Node *node) {
  int32_t best = 0;
  float bestGrowth = 0.0f, bestArea = 0.0f;
  for (int32_t i = 0; i < node->count; ++i) {
    const RTreeRect &cur = node->branches[i].rect;
    const float area = Area(cur);
    const float growth = Area(Combine(r, cur)) - area;
    if (i == 0 || growth < bestGrowth || (growth == bestGrowth && area < bestArea)) {
      best = i;
      bestGrowth = growth;
      bestArea = area;
    }
  }
  return best;
}

// Removes branch i by moving the last one into its place.
void DisconnectBranch(RTree::Node *node, int32_t i) {
  node->branches[i] = node->branches[node->count - 1];
  node->branches[node->count - 1] = RTree::Branch{};
  --node->count;
}

}  // namespace

RTreeRect RTreeRect_OfBox(const InstanceBBox &b) {
  return RTreeRect{std::min(b.left, b.right), std::min(b.top, b.bottom), std::max(b.left, b.right),
                   std::max(b.top, b.bottom)};
}

RTree::RTree(int32_t nodesPerPage) : pageSize_(nodesPerPage > 0 ? nodesPerPage : 1) { root_ = AllocNode(); }

RTree::~RTree() {
  for (Node *page : pages_) delete[] page;
}

RTree::Node *RTree::AllocNode() {
  Node *node;
  if (freeList_ != nullptr) {
    node = freeList_;
    freeList_ = node->nextFree;
  } else {
    if (pages_.empty() || pageUsed_ == pageSize_) {
      pages_.push_back(new Node[static_cast<size_t>(pageSize_)]);
      pageUsed_ = 0;
    }
    node = &pages_.back()[pageUsed_++];
  }
  *node = Node{};
  return node;
}

void RTree::FreeNode(Node *node) {
  node->count = 0;
  node->nextFree = freeList_;
  freeList_ = node;
}

RTreeRect RTree::NodeCover(const Node *node) {
  RTreeRect r = node->count > 0 ? node->branches[0].rect : RTreeRect{};
  for (int32_t i = 1; i < node->count; ++i) r = Combine(r, node->branches[i].rect);
  return r;
}

void RTree::Insert(const float min[2], const float max[2], CInstance *instance) {
  Branch b;
  b.rect = RTreeRect{min[0], min[1], max[0], max[1]};
  b.data = instance;
  InsertAtLevel(b, 0);
  ++count_;
}

void RTree::InsertAtLevel(const Branch &branch, int32_t level) {
  Node *newNode = nullptr;
  if (!InsertRect(branch, root_, &newNode, level)) return;
  // The root split: a new root one level up over both halves.
  Node *newRoot = AllocNode();
  newRoot->level = root_->level + 1;
  Branch a;
  a.rect = NodeCover(root_);
  a.child = root_;
  Branch b;
  b.rect = NodeCover(newNode);
  b.child = newNode;
  AddBranch(a, newRoot, nullptr);
  AddBranch(b, newRoot, nullptr);
  root_ = newRoot;
}

bool RTree::InsertRect(const Branch &branch, Node *node, Node **newNode, int32_t level) {
  if (node->level > level) {
    const int32_t i = PickBranch(branch.rect, node);
    Node *other = nullptr;
    if (!InsertRect(branch, node->branches[i].child, &other, level)) {
      node->branches[i].rect = Combine(branch.rect, node->branches[i].rect);
      return false;
    }
    node->branches[i].rect = NodeCover(node->branches[i].child);
    Branch added;
    added.rect = NodeCover(other);
    added.child = other;
    return AddBranch(added, node, newNode);
  }
  return AddBranch(branch, node, newNode);
}

bool RTree::AddBranch(const Branch &branch, Node *node, Node **newNode) {
  if (node->count < kMaxBranches) {
    node->branches[node->count++] = branch;
    return false;
  }
  SplitNode(node, branch, newNode);
  return true;
}

void RTree::SplitNode(Node *node, const Branch &branch, Node **newNode) {
  constexpr int32_t total = kMaxBranches + 1;
  Branch all[total];
  for (int32_t i = 0; i < kMaxBranches; ++i) all[i] = node->branches[i];
  all[kMaxBranches] = branch;
  const int32_t level = node->level;
  node->count = 0;

  int32_t group[total];
  std::fill(group, group + total, -1);
  int32_t count[2] = {0, 0};
  RTreeRect cover[2];
  auto classify = [&](int32_t i, int32_t g) {
    cover[g] = count[g] == 0 ? all[i].rect : Combine(cover[g], all[i].rect);
    group[i] = g;
    ++count[g];
  };

  // Seeds: the pair that wastes the most area together.
  int32_t seed0 = 0, seed1 = 1;
  float worst = 0.0f;
  bool first = true;
  for (int32_t i = 0; i < total - 1; ++i)
    for (int32_t j = i + 1; j < total; ++j) {
      const float waste = Area(Combine(all[i].rect, all[j].rect)) - Area(all[i].rect) - Area(all[j].rect);
      if (first || waste > worst) {
        worst = waste;
        seed0 = i;
        seed1 = j;
        first = false;
      }
    }
  classify(seed0, 0);
  classify(seed1, 1);

  const int32_t limit = total - kMinFill;
  while (count[0] + count[1] < total && count[0] < limit && count[1] < limit) {
    float biggest = -1.0f;
    int32_t chosen = -1, chosenGroup = 0;
    for (int32_t i = 0; i < total; ++i) {
      if (group[i] >= 0) continue;
      const float g0 = Area(Combine(all[i].rect, cover[0])) - Area(cover[0]);
      const float g1 = Area(Combine(all[i].rect, cover[1])) - Area(cover[1]);
      float diff = g1 - g0;
      int32_t pref = 0;
      if (!(diff >= 0.0f)) {
        pref = 1;
        diff = -diff;
      }
      if (chosen < 0 || diff > biggest || (diff == biggest && count[pref] < count[chosenGroup])) {
        biggest = diff;
        chosen = i;
        chosenGroup = pref;
      }
    }
    classify(chosen, chosenGroup);
  }
  if (count[0] + count[1] < total) {
    const int32_t rest = count[0] >= limit ? 1 : 0;
    for (int32_t i = 0; i < total; ++i)
      if (group[i] < 0) classify(i, rest);
  }

  Node *other = AllocNode();
  other->level = level;
  node->level = level;
  for (int32_t i = 0; i < total; ++i) {
    Node *target = group[i] == 0 ? node : other;
    target->branches[target->count++] = all[i];
  }
  *newNode = other;
}

bool RTree::RemoveRect(const RTreeRect &rect, CInstance *instance) {
  std::vector<Node *> reinsert;
  if (RemoveRectRec(rect, instance, root_, &reinsert)) return true;
  --count_;
  for (Node *node : reinsert) {
    for (int32_t i = 0; i < node->count; ++i) InsertAtLevel(node->branches[i], node->level);
    FreeNode(node);
  }
  if (root_->count == 1 && root_->level > 0) {
    Node *child = root_->branches[0].child;
    FreeNode(root_);
    root_ = child;
  }
  return false;
}

// True when the entry was not found below node.
bool RTree::RemoveRectRec(const RTreeRect &rect, CInstance *instance, Node *node, std::vector<Node *> *reinsert) {
  if (node->level > 0) {
    for (int32_t i = 0; i < node->count; ++i) {
      if (!RTreeRect_Overlap(rect, node->branches[i].rect)) continue;
      Node *child = node->branches[i].child;
      if (RemoveRectRec(rect, instance, child, reinsert)) continue;
      if (child->count >= kMinFill) {
        node->branches[i].rect = NodeCover(child);
      } else {
        reinsert->push_back(child);
        DisconnectBranch(node, i);
      }
      return false;
    }
    return true;
  }
  for (int32_t i = 0; i < node->count; ++i)
    if (node->branches[i].data == instance) {
      DisconnectBranch(node, i);
      return false;
    }
  return true;
}

bool RTree::SearchNode(const Node *node, const RTreeRect &rect, int32_t *hits, Visit visit, void *context) const {
  if (node->level > 0) {
    for (int32_t i = 0; i < node->count; ++i)
      if (RTreeRect_Overlap(rect, node->branches[i].rect) &&
          !SearchNode(node->branches[i].child, rect, hits, visit, context))
        return false;
    return true;
  }
  for (int32_t i = 0; i < node->count; ++i) {
    if (!RTreeRect_Overlap(rect, node->branches[i].rect)) continue;
    if (hits != nullptr) ++*hits;
    if (visit != nullptr && !visit(node->branches[i].data, context)) return false;
  }
  return true;
}

// --- The process-wide tree and lists
// ---------------------------------------------------------

namespace {

RTree *g_tree = nullptr;
bool g_allObjects = false;
uint32_t g_exclusionMask = COLLISION_TREE_DEFAULT_EXCLUSION;
CInstance *g_checkHead = nullptr;
char g_checkOwner;

void RemoveEntry(CInstance *instance, const InstanceBBox &box) {
  if (g_tree->RemoveRect(RTreeRect_OfBox(box), instance))
    g_tree->RemoveRect(RTree::NodeCover(g_tree->Root()), instance);
}

}  // namespace

RTree *CollisionTree_Get() { return g_tree; }

RTree *CollisionTree_Ensure() {
  if (g_tree == nullptr) g_tree = new RTree(COLLISION_TREE_PAGE_NODES);
  return g_tree;
}

bool CollisionTree_Search(float x1, float y1, float x2, float y2, RTree::Visit visit, void *context) {
  if (g_tree == nullptr) return true;
  const RTreeRect r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
  return g_tree->SearchNode(g_tree->Root(), r, nullptr, visit, context);
}

bool CollisionTree_AllObjects() { return g_allObjects; }
void CollisionTree_SetAllObjects(bool on) { g_allObjects = on; }
uint32_t CollisionTree_ExclusionMask() { return g_exclusionMask; }
void CollisionTree_SetExclusionMask(uint32_t mask) { g_exclusionMask = mask; }

bool CollisionTree_IsEligible(const CInstance *instance) {
  const CObject *object = instance->objectRecord;
  if (object == nullptr || (object->flags & OBJECT_COLLISION_TREE_ALLOWED) == 0) return false;
  return g_allObjects || (object->flags & (OBJECT_COLLISION_EVENTS | OBJECT_COLLISION_QUERIED)) != 0 ||
         (instance->m_Instflags & INSTANCE_SOLID) != 0;
}

void CollisionCheck_Mark(CInstance *instance) {
  if (instance->objectRecord == nullptr || (instance->objectRecord->flags & OBJECT_COLLISION_EVENTS) == 0) return;
  CollisionCheck_Unlink(instance);
  InstanceLink &l = instance->collisionLink;
  l.prev = nullptr;
  l.next = g_checkHead;
  if (g_checkHead != nullptr) g_checkHead->collisionLink.prev = instance;
  g_checkHead = instance;
  l.owner = &g_checkOwner;
}

void CollisionCheck_Unlink(CInstance *instance) {
  InstanceLink &l = instance->collisionLink;
  if (l.owner == nullptr) return;
  if (l.prev != nullptr)
    l.prev->collisionLink.next = l.next;
  else
    g_checkHead = l.next;
  if (l.next != nullptr) l.next->collisionLink.prev = l.prev;
  l = InstanceLink{};
}

CInstance *CollisionCheck_First() { return g_checkHead; }

void CollisionTree_AddInstance(CInstance *instance) {
  CollisionTree_Ensure();
  instance->ComputeBoundingBox(true);
  CollisionCheck_Mark(instance);
}

void CollisionTree_UpdateInstance(CInstance *instance, const InstanceBBox &oldBox) {
  const bool inTree = (instance->m_Instflags & INSTANCE_IN_COLLISION_TREE) != 0;
  if (!inTree && (instance->m_Instflags & INSTANCE_INACTIVE_MASK) != 0) return;
  if (!CollisionTree_IsEligible(instance)) return;
  CollisionTree_Ensure();
  if (inTree) RemoveEntry(instance, oldBox);
  const RTreeRect r = RTreeRect_OfBox(instance->i_bbox);
  const float min[2] = {r.minX, r.minY};
  const float max[2] = {r.maxX, r.maxY};
  g_tree->Insert(min, max, instance);
  instance->m_Instflags |= INSTANCE_IN_COLLISION_TREE;
}

void Instance_RemoveFromCollisionTree(CInstance *instance) {
  if ((instance->m_Instflags & INSTANCE_IN_COLLISION_TREE) != 0 && g_tree != nullptr)
    RemoveEntry(instance, instance->i_bbox);
  instance->m_Instflags &= ~INSTANCE_IN_COLLISION_TREE;
  BBoxDirtyList_Remove(instance);
  CollisionCheck_Unlink(instance);
}

void CollisionTree_UpdateDirty() {
  while (CInstance *instance = BBoxDirtyList_First()) {
    BBoxDirtyList_Remove(instance);
    if ((instance->m_Instflags & INSTANCE_INACTIVE_MASK) != 0) continue;
    instance->ComputeBoundingBox(true);
    // A box that changed is a reason to look for partners in the next pass.
    CollisionCheck_Mark(instance);
  }
}

void CollisionTree_Rebuild(bool clearQueriedFlags) {
  delete g_tree;
  g_tree = new RTree(COLLISION_TREE_PAGE_NODES);
  CRoom *room = Room_Current();
  if (room == nullptr) return;
  if (clearQueriedFlags)
    for (int32_t i = 0; i < Object_Count(); ++i)
      if (CObject *object = Object_Get(i)) object->flags &= ~OBJECT_COLLISION_QUERIED;
  for (CInstance *inst = room->firstActive; inst != nullptr; inst = inst->nextInRoom) {
    const bool wasSolid = (inst->m_Instflags & INSTANCE_SOLID) != 0;
    inst->m_Instflags = (inst->m_Instflags & ~INSTANCE_IN_COLLISION_TREE) | INSTANCE_BBOX_DIRTY;
    const CObject *object = inst->objectRecord;
    if (object == nullptr) continue;
    if ((object->flags & (OBJECT_COLLISION_EVENTS | OBJECT_COLLISION_QUERIED)) != 0 || wasSolid) {
      BBoxDirtyList_PushFront(inst);
      CollisionCheck_Mark(inst);
    }
    if ((inst->m_Instflags & g_exclusionMask) == 0 && (object->flags & OBJECT_COLLISION_TREE_ALLOWED) != 0)
      inst->ComputeBoundingBox(true);
  }
  for (CInstance *inst = room->firstDeactivated; inst != nullptr; inst = inst->nextInRoom)
    inst->m_Instflags &= ~INSTANCE_IN_COLLISION_TREE;
}

void CollisionTree_Reset() {
  delete g_tree;
  g_tree = new RTree(COLLISION_TREE_PAGE_NODES);
  while (CInstance *instance = BBoxDirtyList_First()) BBoxDirtyList_Remove(instance);
  while (g_checkHead != nullptr) CollisionCheck_Unlink(g_checkHead);
}

void CollisionTree_Shutdown() {
  CollisionTree_Reset();
  delete g_tree;
  g_tree = nullptr;
  g_allObjects = false;
  g_exclusionMask = COLLISION_TREE_DEFAULT_EXCLUSION;
}

// The collision tree: an R-tree (Guttman, quadratic split, 2..6 branches per
// node) over the bounding boxes of the room's instances that can take part
// in collisions, the two intrusive work lists (box-dirty and collision-check)
// and the process-wide state of the collision pass.
//
// Rectangles overlap inclusively: touching edges count as overlapping.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/script/instance.h"

struct RTreeRect {
  float minX = 0.0f;
  float minY = 0.0f;
  float maxX = 0.0f;
  float maxY = 0.0f;
};

inline bool RTreeRect_Overlap(const RTreeRect &a, const RTreeRect &b) {
  return !(a.minX > b.maxX || b.minX > a.maxX || a.minY > b.maxY || b.minY > a.maxY);
}
// An instance's box with min <= max on both axes.
RTreeRect RTreeRect_OfBox(const InstanceBBox &box);

class RTree {
 public:
  static constexpr int32_t kMaxBranches = 6;
  static constexpr int32_t kMinFill = 2;

  struct Node;
  struct Branch {
    RTreeRect rect;
    Node *child = nullptr;      // internal nodes
    CInstance *data = nullptr;  // leaves
  };
  struct Node {
    int32_t count = 0;
    int32_t level = 0;  // 0: leaf
    Branch branches[kMaxBranches];
    Node *nextFree = nullptr;
  };
  // The visit step of a search: false stops the search.
  using Visit = bool (*)(CInstance *instance, void *context);

  explicit RTree(int32_t nodesPerPage);
  virtual ~RTree();
  RTree(const RTree &) = delete;
  RTree &operator=(const RTree &) = delete;

  Node *AllocNode();
  void FreeNode(Node *node);
  void Insert(const float min[2], const float max[2], CInstance *instance);
  // Removes the instance's entry found under rect; true when it was not found.
  bool RemoveRect(const RTreeRect &rect, CInstance *instance);
  // Visits every leaf entry under node overlapping rect, depth first in branch
  // order; counts the visits in *hits. False when the visit step stopped it.
  bool SearchNode(const Node *node, const RTreeRect &rect, int32_t *hits, Visit visit, void *context) const;
  static RTreeRect NodeCover(const Node *node);

  Node *Root() const { return root_; }
  int32_t Count() const { return count_; }

 private:
  bool InsertRect(const Branch &branch, Node *node, Node **newNode, int32_t level);
  bool AddBranch(const Branch &branch, Node *node, Node **newNode);
  void SplitNode(Node *node, const Branch &branch, Node **newNode);
  bool RemoveRectRec(const RTreeRect &rect, CInstance *instance, Node *node, std::vector<Node *> *reinsert);
  void InsertAtLevel(const Branch &branch, int32_t level);

  int32_t pageSize_;
  std::vector<Node *> pages_;
  int32_t pageUsed_ = 0;
  Node *freeList_ = nullptr;
  Node *root_ = nullptr;
  int32_t count_ = 0;
};

// --- The process-wide tree
// -------------------------------------------------------------
constexpr int32_t COLLISION_TREE_PAGE_NODES = 1024;

RTree *CollisionTree_Get();     // null until made
RTree *CollisionTree_Ensure();  // makes it when there is none
// Visits every instance in the tree whose box overlaps the rectangle (any
// corner order, inclusive), in tree order, until visit returns false. Does
// not bring dirty boxes up to date (CollisionTree_UpdateDirty does). Returns
// false when the visit stopped the search.
bool CollisionTree_Search(float x1, float y1, float x2, float y2, RTree::Visit visit, void *context);

// Whether an instance may be in the tree: its object allows it (0x10) and
// the all-objects flag is set, or its object has collision events or was
// queried (0x8 / 0x20), or the instance is solid.
bool CollisionTree_IsEligible(const CInstance *instance);
// The instance enters a room: tree made, box recomputed with tree update,
// marked for collision check.
void CollisionTree_AddInstance(CInstance *instance);
// Moves the instance's entry from the old box to its current box (inserting
// it when it is eligible and not yet in).
void CollisionTree_UpdateInstance(CInstance *instance, const InstanceBBox &oldBox);
// Out of the tree (flag 0x8000 cleared) and off both work lists.
void Instance_RemoveFromCollisionTree(CInstance *instance);
// Recomputes the boxes of the dirty list (tree updated) and empties it.
void CollisionTree_UpdateDirty();
// A new tree holding the current room's eligible instances; clearQueried
// clears every object's queried flag (0x20) first.
void CollisionTree_Rebuild(bool clearQueriedFlags);
// A new empty tree; both work lists emptied.
void CollisionTree_Reset();
// Frees the tree and all pass state (tests, runner end).
void CollisionTree_Shutdown();

// The all-objects flag and the tree exclusion mask (collision queries set
// them).
bool CollisionTree_AllObjects();
void CollisionTree_SetAllObjects(bool on);
constexpr uint32_t COLLISION_TREE_DEFAULT_EXCLUSION = 0x108003;
uint32_t CollisionTree_ExclusionMask();
void CollisionTree_SetExclusionMask(uint32_t mask);

// --- The collision-check list
// --------------------------------------------------------- Instances that
// moved or changed and look for partners in the next pass. Puts the instance at
// the head when its object has collision events.
void CollisionCheck_Mark(CInstance *instance);
void CollisionCheck_Unlink(CInstance *instance);
CInstance *CollisionCheck_First();

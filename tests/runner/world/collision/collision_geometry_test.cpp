// Bounding boxes, the shape tests of an instance, the rotated-rectangle tests
// and the spatial index against a brute-force reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "runner/world/collision/collision_sprite.h"
#include "runner/world/collision/collision_tree.h"
#include "runner/world/collision/oriented_box.h"
#include "runner/world/events/world_events_fixture.h"
#include "runner/world/options/game_options.h"

namespace {

struct GeometryTest : WorldEventsFixture {
  void SetUp() override {
    WorldEventsFixture::SetUp();
    CollisionSprite_Install();
    CollisionSprite s;  // sprite 0: 16 x 16 box, origin 0
    s.right = 15.0f;
    s.bottom = 15.0f;
    s.width = s.height = 16;
    CollisionSprite_Set(0, s);
    MakeObject(0, "oGeo", -1);
  }
  void TearDown() override {
    Game_Options().collisionEdgeMargin = false;
    CollisionTree_Shutdown();
    CollisionSprite_Clear();
    WorldEventsFixture::TearDown();
  }
  CInstance *At(float px, float py, int32_t sprite = 0) {
    CInstance *i = MakeInstance(0);
    i->x = px;
    i->y = py;
    i->i_spriteindex = sprite;
    i->ComputeBoundingBox(false);
    return i;
  }
};

TEST_F(GeometryTest, BoundingBoxCases) {
  struct Case {
    bool legacy;
    int32_t sprite;
    float xscale, angle;
    InstanceBBox box;
  };
  const Case cases[] = {
      {true, 0, 1, 0, {10, 10, 25, 25}},   {false, 0, 1, 0, {10, 10, 26, 26}},
      {false, 0, -1, 0, {-6, 10, 10, 26}},  // negative scale swaps left and right
      {true, 0, -1, 0, {-6, 10, 9, 25}},   {false, 0, 1, 90, {10, -6, 26, 10}},
      {true, 0, 1, 90, {10, -6, 25, 9}},   {false, 7, 1, 0, {10, 10, 10, 10}},  // no sprite: the position
  };
  for (const Case &c : cases) {
    Game_Options().collisionEdgeMargin = c.legacy;
    CInstance *i = MakeInstance(0);
    i->x = i->y = 10.0f;
    i->i_spriteindex = c.sprite;
    i->i_imagescalex = c.xscale;
    i->i_imageangle = c.angle;
    i->m_Instflags |= INSTANCE_BBOX_DIRTY;
    i->UpdateBoundingBox(false);
    SCOPED_TRACE(testing::Message() << "legacy " << c.legacy << " xscale " << c.xscale << " angle " << c.angle);
    EXPECT_NEAR(i->i_bbox.left, c.box.left, 1e-4);
    EXPECT_NEAR(i->i_bbox.top, c.box.top, 1e-4);
    EXPECT_NEAR(i->i_bbox.right, c.box.right, 1e-4);
    EXPECT_NEAR(i->i_bbox.bottom, c.box.bottom, 1e-4);
    EXPECT_EQ(i->m_Instflags & INSTANCE_BBOX_DIRTY, 0u);
  }
}

TEST_F(GeometryTest, PointAndTouchingBoxEdges) {
  struct Case {
    bool legacy;
    float px;
    bool point;  // point (px, 12) meets the box at 10..
    float otherX;
    bool touching;  // a second box at otherX meets it
  };
  const Case cases[] = {
      {false, 26.0f, false, 26.0f, false},  // right edge is open; touching boxes are apart
      {false, 25.99f, true, 25.0f, true},
      {true, 25.0f, true, 25.0f, true},  // last column is in; boxes sharing it collide
      {true, 26.0f, false, 26.0f, false},
  };
  for (const Case &c : cases) {
    Game_Options().collisionEdgeMargin = c.legacy;
    CInstance *a = At(10, 10);
    CInstance *b = At(c.otherX, 10);
    SCOPED_TRACE(testing::Message() << "legacy " << c.legacy << " px " << c.px);
    EXPECT_EQ(a->CollidePoint(c.px, 12.0f, true), c.point);
    EXPECT_EQ(a->CollideInstance(b, false), c.touching);
    EXPECT_EQ(b->CollideInstance(a, false), c.touching);
  }
}

TEST_F(GeometryTest, PreciseMaskDecidesAfterTheBoxStage) {
  CollisionSprite p;  // one solid pixel at the sprite's top-left
  p.right = p.bottom = 15.0f;
  p.width = p.height = 16;
  p.collisionKind = COLLISION_KIND_PRECISE;
  p.masks.assign(1, std::vector<uint8_t>(256, 0));
  p.masks[0][0] = 1;
  CollisionSprite_Set(1, p);
  CInstance *precise = At(10, 10, 1);
  EXPECT_NE(precise->m_Instflags & INSTANCE_PRECISE, 0u);
  CInstance *farCorner = At(20, 20);  // inside the box, away from the pixel
  CInstance *onPixel = At(-5, -5);    // covers 10..11
  EXPECT_FALSE(precise->CollideInstance(farCorner, false));
  EXPECT_TRUE(precise->CollideInstance(onPixel, false));
  EXPECT_TRUE(onPixel->CollideInstance(precise, false));
  EXPECT_TRUE(precise->CollidePoint(10.5f, 10.5f, true));
  EXPECT_FALSE(precise->CollidePoint(20.0f, 20.0f, true));
  EXPECT_TRUE(precise->CollidePoint(20.0f, 20.0f, false));
  EXPECT_FALSE(precise->CollideRectangle(12, 12, 30, 30, true));
  EXPECT_TRUE(precise->CollideRectangle(0, 0, 10, 10, true));
  EXPECT_TRUE(precise->CollideLine(0, 0, 30, 30, true));
  EXPECT_FALSE(precise->CollideLine(12, 0, 12, 30, true));
  EXPECT_TRUE(precise->CollideEllipse(8, 8, 12, 12, true));
  EXPECT_FALSE(precise->CollideEllipse(14, 14, 24, 24, true));
}

TEST_F(GeometryTest, RotatedRectangleCutsTheBoxCorners) {
  CollisionSprite r;  // 16 x 16 centred
  r.right = r.bottom = 15.0f;
  r.originX = r.originY = 8;
  r.collisionKind = COLLISION_KIND_ROTATED_RECT;
  CollisionSprite_Set(2, r);
  CInstance *diamond = MakeInstance(0);
  diamond->x = diamond->y = 100.0f;
  diamond->i_spriteindex = 2;
  diamond->i_imageangle = 45.0f;
  diamond->ComputeBoundingBox(false);
  EXPECT_LT(diamond->i_bbox.left, 89.0f);  // the box holds the whole diamond
  EXPECT_TRUE(diamond->CollidePoint(100, 100, false));
  EXPECT_FALSE(diamond->CollidePoint(90, 90, false));  // box corner, outside the diamond
  EXPECT_FALSE(diamond->CollideRectangle(88, 88, 91, 91, false));
  EXPECT_TRUE(diamond->CollideRectangle(88, 98, 91, 101, false));
  CInstance *corner = At(74, 74);  // box 74..90 overlaps only the diamond's box corner
  EXPECT_FALSE(diamond->CollideInstance(corner, false));
}

TEST(OrientedBoxTest, TouchingCountsAsApart) {
  const OrientedBox a = OrientedBox::FromRect(0, 0, 10, 10);
  EXPECT_FALSE(a.Overlaps(OrientedBox::FromRect(10, 0, 20, 10)));
  EXPECT_TRUE(a.Overlaps(OrientedBox::FromRect(9.5f, 0, 20, 10)));
  const float diamond[8] = {5, -2, 12, 5, 5, 12, -2, 5};
  EXPECT_TRUE(a.Overlaps(OrientedBox::FromCorners(diamond)));
  const float far[8] = {17, 10, 24, 17, 17, 24, 10, 17};  // its box overlaps, the shapes don't
  EXPECT_FALSE(a.Overlaps(OrientedBox::FromCorners(far)));
  EXPECT_FALSE(a.Contains(10, 5));
  EXPECT_TRUE(a.Contains(9.9f, 5));
  EXPECT_TRUE(a.OverlapsLine(-5, 5, 15, 5));
  EXPECT_FALSE(a.OverlapsLine(-5, 10, 15, 10));  // along an edge
  EXPECT_FALSE(a.OverlapsLine(11, -5, 20, 20));
  EXPECT_TRUE(a.OverlapsEllipse(15, 5, 6, 2));
  EXPECT_FALSE(a.OverlapsEllipse(15, 5, 5, 2));  // reaches x = 10 exactly
}

// --- The spatial index
// -------------------------------------------------------------------

// Checks the shape of the tree; returns the entries found under node.
int CheckNode(const RTree::Node *node, bool isRoot, int expectLevel, std::set<CInstance *> *seen) {
  EXPECT_EQ(node->level, expectLevel);
  if (!isRoot) EXPECT_GE(node->count, RTree::kMinFill);
  EXPECT_LE(node->count, RTree::kMaxBranches);
  if (node->level == 0) {
    for (int i = 0; i < node->count; ++i) EXPECT_TRUE(seen->insert(node->branches[i].data).second);
    return node->count;
  }
  int n = 0;
  for (int i = 0; i < node->count; ++i) {
    const RTreeRect cover = RTree::NodeCover(node->branches[i].child);
    const RTreeRect &r = node->branches[i].rect;
    EXPECT_TRUE(r.minX <= cover.minX && r.minY <= cover.minY && r.maxX >= cover.maxX && r.maxY >= cover.maxY);
    n += CheckNode(node->branches[i].child, false, expectLevel - 1, seen);
  }
  return n;
}

TEST(RTreeTest, RandomInsertsMovesAndRemovalsMatchBruteForce) {
  std::mt19937 rng(12345);
  std::uniform_real_distribution<float> pos(0.0f, 500.0f), size(0.0f, 40.0f);
  static char handles[400];  // distinct entry identities, never dereferenced
  std::vector<RTreeRect> where(400);
  std::vector<bool> in(400, false);
  RTree tree(16);  // small pages: the pool grows and recycles freed nodes
  auto id = [](int i) { return reinterpret_cast<CInstance *>(&handles[i]); };
  auto randomRect = [&] {
    const float x = pos(rng), y = pos(rng);
    return RTreeRect{x, y, x + size(rng), y + size(rng)};
  };
  auto insert = [&](int i) {
    where[i] = randomRect();
    const float mn[2] = {where[i].minX, where[i].minY}, mx[2] = {where[i].maxX, where[i].maxY};
    tree.Insert(mn, mx, id(i));
    in[i] = true;
  };
  std::uniform_int_distribution<int> pick(0, 399), op(0, 2);
  for (int step = 0; step < 4000; ++step) {
    const int i = pick(rng);
    if (!in[i]) {
      insert(i);
    } else if (op(rng) == 0) {
      EXPECT_FALSE(tree.RemoveRect(where[i], id(i)));
      in[i] = false;
    } else {  // a move
      EXPECT_FALSE(tree.RemoveRect(where[i], id(i)));
      insert(i);
    }
    if (step % 200 != 199) continue;
    std::set<CInstance *> seen;
    const int root = tree.Root()->level;
    EXPECT_EQ(CheckNode(tree.Root(), true, root, &seen), tree.Count());
    EXPECT_EQ(static_cast<size_t>(tree.Count()), static_cast<size_t>(std::count(in.begin(), in.end(), true)));
    for (int q = 0; q < 20; ++q) {
      const RTreeRect query = randomRect();
      std::multiset<CInstance *> found, expected;
      tree.SearchNode(
          tree.Root(), query, nullptr,
          [](CInstance *inst, void *ctx) {
            static_cast<std::multiset<CInstance *> *>(ctx)->insert(inst);
            return true;
          },
          &found);
      for (int k = 0; k < 400; ++k)
        if (in[k] && RTreeRect_Overlap(query, where[k])) expected.insert(id(k));
      ASSERT_EQ(found, expected) << "step " << step;
    }
  }
  // Below the root, an entry under a rectangle that misses it is not found;
  // the root's cover finds every entry.
  for (int k = 0; k < 400; ++k)
    if (in[k]) {
      if (tree.Root()->level > 0) EXPECT_TRUE(tree.RemoveRect(RTreeRect{-100, -100, -90, -90}, id(k)));
      EXPECT_FALSE(tree.RemoveRect(RTree::NodeCover(tree.Root()), id(k)));
    }
  EXPECT_EQ(tree.Count(), 0);
  EXPECT_EQ(tree.Root()->level, 0);
}

TEST(RTreeTest, SearchStopsWhenTheVisitSaysSo) {
  RTree tree(1024);
  static char handles[30];
  for (int i = 0; i < 30; ++i) {
    const float mn[2] = {0, 0}, mx[2] = {1, 1};
    tree.Insert(mn, mx, reinterpret_cast<CInstance *>(&handles[i]));
  }
  int seen = 0;
  EXPECT_FALSE(tree.SearchNode(
      tree.Root(), RTreeRect{1, 1, 2, 2}, nullptr,  // touching corners overlap
      [](CInstance *, void *ctx) { return ++*static_cast<int *>(ctx) < 5; }, &seen));
  EXPECT_EQ(seen, 5);
}

}  // namespace

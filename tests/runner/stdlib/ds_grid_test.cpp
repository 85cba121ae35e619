// Grid cell operations, the exact cell sets of rectangles and disks, the
// visiting order behind ties and first matches, region copies, resizing and
// sorting.
#include <string>
#include <vector>

#include "runner/stdlib/ds/ds_grid.h"
#include "runner/stdlib/ds_test_support.h"

namespace {
using DsGrid = DsFixture;

// The grid's cells as numbers, row by row.
std::vector<std::vector<double>> Rows(CDS_Grid& g) {
  std::vector<std::vector<double>> rows;
  for (int y = 0; y < g.height; ++y) {
    rows.emplace_back();
    for (int x = 0; x < g.width; ++x) rows.back().push_back(RValue_AsReal(g.Cell(x, y)));
  }
  return rows;
}

void Fill(CDS_Grid& g, const std::vector<std::vector<double>>& rows) {
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x) {
      Val v = Val::Num(rows[y][x]);
      g.SetCell(0, DS_GRID_SET, static_cast<int32_t>(x), static_cast<int32_t>(y), v.p());
    }
}

TEST_F(DsGrid, DiskCellSetsAreExact) {
  const struct {
    double cx, cy, r;
    std::vector<std::pair<int, int>> cells;
  } cases[] = {
      {2.5, 2.5, 0, {}},
      {2, 2, 0, {{2, 2}}},
      {2, 2, 1, {{1, 2}, {2, 1}, {2, 2}, {2, 3}, {3, 2}}},
      {0, 0, 1.5, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},  // clipped at the corner
      {2, 2, -1, {}},
  };
  for (const auto& c : cases) {
    CDS_Grid g(5, 5);
    Val one = Val::Num(1);
    g.DiskOp(DS_GRID_SET, c.cx, c.cy, c.r, one.p());
    std::vector<std::pair<int, int>> got;
    for (int x = 0; x < 5; ++x)
      for (int y = 0; y < 5; ++y)
        if (g.Cell(x, y)->val == 1) got.emplace_back(x, y);
    EXPECT_EQ(got, c.cells) << c.cx << "," << c.cy << " r " << c.r;
  }
}

TEST_F(DsGrid, FirstVisitedWinsTiesAndMatches) {
  CDS_Grid g(3, 2);
  Val three = Val::Num(3), sevenNum = Val::Num(7), sevenInt = Val::I32(7);
  g.SetCell(0, DS_GRID_SET, 0, 0, three.p());
  g.SetCell(0, DS_GRID_SET, 1, 0, sevenNum.p());
  g.SetCell(0, DS_GRID_SET, 2, 0, sevenInt.p());
  Val out;
  g.RegionMax(out.p(), 0, 0, 2, 0);
  EXPECT_EQ(out.v.kind, KIND_NUMBER);  // the first 7, not the int32 one
  g.RegionValueX(out.p(), 2, 0, 0, 0, sevenInt.p());
  EXPECT_EQ(out.v.val, 1.0);
  g.RegionValueY(out.p(), 0, 0, 2, 1, sevenNum.p());
  EXPECT_EQ(out.v.val, 0.0);
  Val absent = Val::Num(42);
  g.RegionValueX(out.p(), 0, 0, 2, 1, absent.p());
  EXPECT_EQ(out.v.val, -1.0);
  g.RegionValueExists(out.p(), -10, -10, 10, 10, three.p());
  EXPECT_EQ(out.v.val, 1.0);
  g.RegionMin(out.p(), 0, 0, 2, 1);
  EXPECT_EQ(out.v.val, 0.0);  // the zeros of row 1
  // Visiting is x-major: the 0 at (0,1) is found before the one at (1,1).
  Val zero = Val::Num(0);
  g.DiskValueX(out.p(), 1, 1, 1, zero.p());
  EXPECT_EQ(out.v.val, 0.0);
  // An empty area leaves the result alone.
  Val keep = Val::Str("keep");
  g.RegionMax(keep.p(), 5, 5, 9, 9);
  EXPECT_EQ(TextOf(keep.p()), "keep");
}

TEST_F(DsGrid, MeansAndSums) {
  CDS_Grid g(2, 2);
  Fill(g, {{1, 2}, {3, 6}});
  Val s = Val::Str("9"), i = Val::I32(100), out;
  g.SetCell(0, DS_GRID_SET, 1, 1, s.p());
  g.RegionMean(out.p(), 0, 0, 1, 1);
  EXPECT_EQ(out.v.val, 2.0);  // strings are left out of the mean
  g.SetCell(0, DS_GRID_SET, 1, 1, i.p());
  g.DiskSum(out.p(), 0, 0, 5);
  EXPECT_EQ(out.v.val, 6.0);  // only plain numbers
  g.RegionSum(out.p(), 0, 0, 1, 1);
  EXPECT_EQ(out.v.val, 106.0);  // every cell converted
  g.SetCell(0, DS_GRID_SET, 1, 1, s.p());
  EXPECT_FALSE(zqtest::ExpectScriptError([&] {
                 Val v = Val::Str("not a number");
                 g.SetCell(0, DS_GRID_SET, 0, 0, v.p());
                 g.RegionSum(out.p(), 0, 0, 1, 1);
               }).empty());
  CDS_Grid empty(2, 2);
  empty.DiskMean(out.p(), 10, 10, 1);
  EXPECT_EQ(out.v.val, 0.0);
}

TEST_F(DsGrid, CellOperationsByKind) {
  struct Case {
    const char* what;
    Val cell, value;
    int32_t op;
    Val expected;
  };
  Case cases[] = {
      {"join strings", Val::Str("a"), Val::Str("b"), DS_GRID_ADD, Val::Str("ab")},
      {"string plus number sets", Val::Str("a"), Val::Num(1), DS_GRID_ADD, Val::Num(1)},
      {"number plus number", Val::Num(2), Val::Num(0.5), DS_GRID_ADD, Val::Num(2.5)},
      {"int32 plus bool", Val::I32(2), Val::Bool(true), DS_GRID_ADD, Val::Num(3)},
      {"string times number unchanged", Val::Str("a"), Val::Num(2), DS_GRID_MULTIPLY, Val::Str("a")},
      {"number times string unchanged", Val::Num(3), Val::Str("2"), DS_GRID_MULTIPLY, Val::Num(3)},
      {"number times bool", Val::Num(2), Val::Bool(true), DS_GRID_MULTIPLY, Val::Num(2)},
      {"unknown op", Val::Num(2), Val::Num(5), 9, Val::Num(2)},
  };
  for (Case& c : cases) {
    CDS_Grid g(1, 1);
    g.CellOp(DS_GRID_SET, g.Cell(0, 0), c.cell.p());
    g.SetCell(0, c.op, 0, 0, c.value.p());
    const RValue* got = g.Cell(0, 0);
    ASSERT_EQ(got->Kind(), c.expected.v.Kind()) << c.what;
    if (got->Kind() == KIND_STRING)
      EXPECT_EQ(TextOf(got), TextOf(c.expected.p())) << c.what;
    else
      EXPECT_EQ(got->val, c.expected.v.val) << c.what;
  }
  // A long join is not cut.
  CDS_Grid g(1, 1);
  const std::string big(3000, 'x');
  Val a = Val::Str(big.c_str());
  g.SetCell(0, DS_GRID_SET, 0, 0, a.p());
  g.SetCell(0, DS_GRID_ADD, 0, 0, a.p());
  EXPECT_EQ(TextOf(g.Cell(0, 0)).size(), 6000u);
}

TEST_F(DsGrid, OutOfBoundsWritesAreReportedAndIgnored) {
  CDS_Grid g(3, 3);
  Val v = Val::Num(5);
  g.SetCell(7, DS_GRID_SET, -1, 0, v.p());
  g.SetCell(7, DS_GRID_SET, 3, 2, v.p());
  EXPECT_EQ(CountLines("Grid 7, index out of bounds writing [-1,0] - size is [3,3]\n"), 1);
  EXPECT_EQ(CountLines("Grid 7, index out of bounds writing [3,2] - size is [3,3]\n"), 1);
  EXPECT_EQ(Rows(g), (std::vector<std::vector<double>>{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}));
  g.RegionOp(DS_GRID_ADD, 2, 2, -5, 1, v.p());  // clipped, corners in any order
  EXPECT_EQ(Rows(g), (std::vector<std::vector<double>>{{0, 0, 0}, {5, 5, 5}, {5, 5, 5}}));
}

TEST_F(DsGrid, RegionCopiesWithinAndAcrossGrids) {
  CDS_Grid g(4, 1);
  Fill(g, {{1, 2, 3, 4}});
  g.GridRegionOp(DS_GRID_SET, &g, 0, 0, 2, 0, 1, 0);
  EXPECT_EQ(Rows(g), (std::vector<std::vector<double>>{{1, 1, 2, 3}}));
  g.GridRegionOp(DS_GRID_SET, &g, 1, 0, 3, 0, 0, 0);  // shift left
  EXPECT_EQ(Rows(g), (std::vector<std::vector<double>>{{1, 2, 3, 3}}));

  CDS_Grid src(3, 3);
  Fill(src, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  CDS_Grid dst(3, 3);
  // A corner placed at (-1,-1): only the source's lower right 2x2 lands.
  dst.GridRegionOp(DS_GRID_SET, &src, 0, 0, 2, 2, -1, -1);
  EXPECT_EQ(Rows(dst), (std::vector<std::vector<double>>{{5, 6, 0}, {8, 9, 0}, {0, 0, 0}}));
  dst.GridRegionOp(DS_GRID_ADD, &src, 0, 0, 0, 1, 2, 1);
  EXPECT_EQ(Rows(dst), (std::vector<std::vector<double>>{{5, 6, 0}, {8, 9, 1}, {0, 0, 4}}));
  // Extreme placements are clipped, never wrapped.
  dst.GridRegionOp(DS_GRID_SET, &src, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX);
  dst.GridRegionOp(DS_GRID_SET, &src, 0, 0, 2, 2, INT32_MAX, 0);
  EXPECT_EQ(Rows(dst), (std::vector<std::vector<double>>{{5, 6, 0}, {8, 9, 1}, {0, 0, 4}}));
}

TEST_F(DsGrid, ResizeKeepsTheOverlap) {
  CDS_Grid g(3, 3);
  Fill(g, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  Val s = Val::Str("dropped");
  g.SetCell(0, DS_GRID_SET, 2, 0, s.p());
  g.Resize(2, 4);
  EXPECT_EQ(Rows(g), (std::vector<std::vector<double>>{{1, 2}, {4, 5}, {7, 8}, {0, 0}}));
  g.Resize(0, 5);
  EXPECT_EQ(g.store, nullptr);
  EXPECT_EQ(g.CellCount(), 0);
  Val out;
  g.RegionMax(out.p(), 0, 0, 9, 9);
  EXPECT_EQ(out.v.kind, KIND_UNDEFINED);
}

TEST_F(DsGrid, SortMovesWholeRowsByOneColumn) {
  CDS_Grid g(3, 4);
  Fill(g, {{3, 30, 300}, {1, 10, 100}, {4, 40, 400}, {2, 20, 200}});
  g.Sort(0, true);
  EXPECT_EQ(Rows(g), (std::vector<std::vector<double>>{{1, 10, 100}, {2, 20, 200}, {3, 30, 300}, {4, 40, 400}}));
  g.Sort(2, false);
  EXPECT_EQ(Rows(g), (std::vector<std::vector<double>>{{4, 40, 400}, {3, 30, 300}, {2, 20, 200}, {1, 10, 100}}));
  g.Sort(3, true);  // no such column
  g.Sort(-1, true);
  EXPECT_EQ(Rows(g)[0], (std::vector<double>{4, 40, 400}));
}

TEST_F(DsGrid, MixedMaxWarnsOnceWhileChecking) {
  CDS_Grid g(3, 1);
  Val a = Val::Str("a"), one = Val::Num(1);
  g.SetCell(0, DS_GRID_SET, 0, 0, a.p());
  g.SetCell(0, DS_GRID_SET, 1, 0, one.p());
  Val out;
  g.RegionMax(out.p(), 0, 0, 2, 0);
  g.DiskMin(out.p(), 1, 0, 1);
  EXPECT_EQ(CountLines("Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n"), 1);
  EXPECT_EQ(CountLines("Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n"),
            1);
  Ds_SetAccessCheck(false);
  g.RegionMin(out.p(), 0, 0, 2, 0);
  EXPECT_EQ(CountLines("Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n"), 0);
}

TEST_F(DsGrid, ShuffleAndCopyKeepEveryValue) {
  CDS_Grid g(3, 2);
  Fill(g, {{1, 2, 3}, {4, 5, 6}});
  static uint32_t state = 7;
  Ds_SetRandomInt([](int32_t n) -> uint32_t {
    state = state * 1664525u + 1013904223u;
    return (state >> 8) % static_cast<uint32_t>(n);
  });
  g.Shuffle();
  CDS_Grid copy(1, 1);
  copy.Copy(&g);
  double sum = 0, product = 1;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      sum += copy.Cell(x, y)->val;
      product *= copy.Cell(x, y)->val;
      EXPECT_EQ(copy.Cell(x, y)->val, g.Cell(x, y)->val);
    }
  EXPECT_EQ(sum, 21.0);
  EXPECT_EQ(product, 720.0);
  EXPECT_NE(Rows(g), (std::vector<std::vector<double>>{{1, 2, 3}, {4, 5, 6}}));
}
}  // namespace

// The ds_grid_* built-ins: cells and their out-of-range lines, the
// operations, regions, disks and grid regions, statistics, sorting, copies
// and resizing, the guarded and unguarded accessors and the compiled forms.
#include <algorithm>
#include <string>
#include <vector>

#include "ds_builtins_test_support.h"

using namespace dstest;

namespace {
// A grid of width w and height h whose cell (x, y) is x * 10 + y.
int32_t NumberedGrid(int w, int h) {
  const int32_t g = Num("ds_grid_create", w, h);
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y) Call("ds_grid_set", g, x, y, x * 10 + y);
  return g;
}

double Cell(int32_t g, int x, int y) { return Call("ds_grid_get", g, x, y).Real(); }

// Column-major picture of a grid's numbers, rows separated by '|'.
std::string Picture(int32_t g) {
  const int w = Num("ds_grid_width", g), h = Num("ds_grid_height", g);
  std::string out;
  for (int y = 0; y < h; ++y) {
    if (y > 0) out += '|';
    for (int x = 0; x < w; ++x) {
      if (x > 0) out += ',';
      V v = Call("ds_grid_get", g, x, y);
      out += v.Kind() == KIND_STRING ? v.Text() : std::to_string(static_cast<int>(v.Real()));
    }
  }
  return out;
}
}  // namespace

TEST_F(DsBuiltinsFixture, GridCellsAndTheirOutOfRangeLines) {
  const int32_t g = Num("ds_grid_create", 3.0, 2.0);
  EXPECT_EQ(Picture(g), "0,0,0|0,0,0");
  Call("ds_grid_set", g, 2.0, 1.0, 7.0);
  EXPECT_EQ(Cell(g, 2, 1), 7.0);

  EXPECT_TRUE(Call("ds_grid_get", g, -1.0, 0.0).IsUndefined());
  EXPECT_EQ(CountLines("Grid 0, index out of bounds reading [-1,0] - size is [3,2]\n"), 1);
  Call("ds_grid_set", g, 3.0, 0.0, 1.0);
  Call("ds_grid_add", g, 0.0, 2.0, 1.0);
  EXPECT_TRUE(Call("ds_grid_set_pre", g, 0.0, -5.0, 1.0).IsUndefined());
  EXPECT_TRUE(Call("ds_grid_set_post", g, 9.0, 9.0, 1.0).IsUndefined());
  EXPECT_EQ(CountLines("Grid 0, index out of bounds writing [3,0] - size is [3,2]\n"), 1);
  EXPECT_EQ(CountLines("Grid 0, index out of bounds writing [0,2] - size is [3,2]\n"), 1);
  EXPECT_EQ(CountLines("Grid 0, index out of bounds writing [0,-5] - size is [3,2]\n"), 1);
  EXPECT_EQ(CountLines("Grid 0, index out of bounds writing [9,9] - size is [3,2]\n"), 1);
  EXPECT_EQ(Picture(g), "0,0,0|0,0,7");

  EXPECT_EQ(Call("ds_grid_set_pre", g, 0.0, 0.0, 4.0).Real(), 4.0);
  EXPECT_EQ(Call("ds_grid_set_post", g, 0.0, 0.0, 5.0).Real(), 4.0);
  EXPECT_EQ(Cell(g, 0, 0), 5.0);

  // A grid with no width has no cells at all.
  const int32_t flat = Num("ds_grid_create", 0.0, 5.0);
  EXPECT_EQ(Num("ds_grid_width", flat), 0);
  EXPECT_EQ(Num("ds_grid_height", flat), 5);
  EXPECT_TRUE(Call("ds_grid_get", flat, 0.0, 0.0).IsUndefined());
}

TEST_F(DsBuiltinsFixture, GridOperationsCombineCells) {
  const int32_t g = Num("ds_grid_create", 4.0, 1.0);
  Call("ds_grid_set", g, 0.0, 0.0, "cd");
  Call("ds_grid_add", g, 0.0, 0.0, "ab");  // strings join
  Call("ds_grid_set", g, 1.0, 0.0, "x");
  Call("ds_grid_add", g, 1.0, 0.0, 2.0);  // a string and a number: replaced
  Call("ds_grid_set", g, 2.0, 0.0, "x");
  Call("ds_grid_multiply", g, 2.0, 0.0, 3.0);  // a string is not multiplied
  Call("ds_grid_set", g, 3.0, 0.0, 2.0);
  Call("ds_grid_multiply", g, 3.0, 0.0, Bool(true));
  Call("ds_grid_add", g, 3.0, 0.0, I32(5));
  EXPECT_EQ(Picture(g), "cdab,2,x,7");
}

TEST_F(DsBuiltinsFixture, GridRegionsClipAndTakeCornersInEitherOrder) {
  const int32_t a = Num("ds_grid_create", 4.0, 3.0);
  const int32_t b = Num("ds_grid_create", 4.0, 3.0);
  Call("ds_grid_set_region", a, 1.0, 0.0, 2.0, 1.0, 1.0);
  Call("ds_grid_set_region", b, 2.0, 1.0, 1.0, 0.0, 1.0);
  EXPECT_EQ(Picture(a), "0,1,1,0|0,1,1,0|0,0,0,0");
  EXPECT_EQ(Picture(b), Picture(a));
  Call("ds_grid_add_region", a, 3.0, 2.0, 99.0, 99.0, 5.0);  // clipped to (3,2)
  Call("ds_grid_multiply_region", a, -9.0, -9.0, 1.0, 0.0, 3.0);
  EXPECT_EQ(Picture(a), "0,3,1,0|0,1,1,0|0,0,0,5");
  Call("ds_grid_set_region", a, 10.0, 10.0, 20.0, 20.0, 8.0);  // wholly outside
  EXPECT_EQ(Picture(a), "0,3,1,0|0,1,1,0|0,0,0,5");
  EXPECT_TRUE(Call("ds_grid_get_max", a, 10.0, 10.0, 20.0, 20.0).IsUndefined());
  EXPECT_EQ(Call("ds_grid_get_mean", a, 10.0, 10.0, 20.0, 20.0).Real(), 0.0);
  EXPECT_EQ(Call("ds_grid_get_sum", a, 10.0, 10.0, 20.0, 20.0).Real(), 0.0);
}

TEST_F(DsBuiltinsFixture, GridDisksCoverTheCellsWithinTheRadius) {
  struct Case {
    double xm, ym, r;
    const char* picture;
  };
  const Case cases[] = {
      {2.0, 2.0, 0.0, "0,0,0,0,0|0,0,0,0,0|0,0,1,0,0|0,0,0,0,0"},
      {0.5, 0.5, 0.5, "0,0,0,0,0|0,0,0,0,0|0,0,0,0,0|0,0,0,0,0"},
      {2.0, 1.0, 1.0, "0,0,1,0,0|0,1,1,1,0|0,0,1,0,0|0,0,0,0,0"},
      {0.0, 0.0, 1.5, "1,1,0,0,0|1,1,0,0,0|0,0,0,0,0|0,0,0,0,0"},
      {2.0, 2.0, -1.0, "0,0,0,0,0|0,0,0,0,0|0,0,0,0,0|0,0,0,0,0"},
  };
  for (const Case& c : cases) {
    const int32_t g = Num("ds_grid_create", 5.0, 4.0);
    Call("ds_grid_set_disk", g, c.xm, c.ym, c.r, 1.0);
    EXPECT_EQ(Picture(g), c.picture) << c.xm << "," << c.ym << " r " << c.r;
    Call("ds_grid_destroy", g);
  }
  const int32_t g = Num("ds_grid_create", 3.0, 3.0);
  Call("ds_grid_add_disk", g, 1.0, 1.0, 1.0, 2.0);
  Call("ds_grid_multiply_disk", g, 1.0, 1.0, 0.0, 5.0);
  EXPECT_EQ(Picture(g), "0,2,0|2,10,2|0,2,0");
}

TEST_F(DsBuiltinsFixture, GridStatisticsAndSearches) {
  // Cells 1, "a", 3 in column 0, then 3 again in column 1.
  const int32_t g = Num("ds_grid_create", 2.0, 3.0);
  Call("ds_grid_set", g, 0.0, 0.0, 1.0);
  Call("ds_grid_set", g, 0.0, 1.0, "a");
  Call("ds_grid_set", g, 0.0, 2.0, 3.0);
  Call("ds_grid_set", g, 1.0, 0.0, 3.0);
  EXPECT_EQ(Call("ds_grid_get_mean", g, 0.0, 0.0, 0.0, 2.0).Real(), 2.0);
  EXPECT_EQ(Call("ds_grid_get_disk_sum", g, 0.0, 1.0, 1.0).Real(), 4.0);
  EXPECT_DOUBLE_EQ(Call("ds_grid_get_disk_mean", g, 0.0, 1.0, 1.0).Real(), 4.0 / 3.0);  // 1, 3 and (1,1)
  EXPECT_EQ(zqtest::ExpectScriptError([&] { Call("ds_grid_get_sum", g, 0.0, 0.0, 0.0, 2.0); }),
            "ds_grid_get_sum argument 1 incorrect type (string) expecting a Number (ZQGR)");

  // Searches scan columns first: the 3 at (0,2) comes before the one at (1,0).
  EXPECT_EQ(Num("ds_grid_value_exists", g, 0.0, 0.0, 1.0, 2.0, 3.0), 1);
  EXPECT_EQ(Num("ds_grid_value_x", g, 0.0, 0.0, 1.0, 2.0, 3.0), 0);
  EXPECT_EQ(Num("ds_grid_value_y", g, 0.0, 0.0, 1.0, 2.0, 3.0), 2);
  EXPECT_EQ(Num("ds_grid_value_x", g, 0.0, 0.0, 1.0, 2.0, 42.0), -1);
  EXPECT_EQ(Num("ds_grid_value_y", g, 0.0, 0.0, 1.0, 2.0, 42.0), -1);
  EXPECT_EQ(Num("ds_grid_value_exists", g, 0.0, 0.0, 1.0, 2.0, 42.0), 0);
  EXPECT_EQ(Num("ds_grid_value_disk_exists", g, 1.0, 0.0, 0.0, 3.0), 1);
  EXPECT_EQ(Num("ds_grid_value_disk_x", g, 1.0, 0.0, 0.0, 3.0), 1);
  EXPECT_EQ(Num("ds_grid_value_disk_y", g, 1.0, 0.0, 0.0, 3.0), 0);

  // Mixed strings and numbers: a result and one line naming the built-in.
  struct Row {
    const char* name;
    bool disk;
  };
  for (const Row& row : {Row{"ds_grid_get_max", false}, Row{"ds_grid_get_min", false},
                         Row{"ds_grid_get_disk_max", true}, Row{"ds_grid_get_disk_min", true}}) {
    Lines().clear();
    V r = row.disk ? Call(row.name, g, 0.0, 1.0, 1.0) : Call(row.name, g, 0.0, 0.0, 0.0, 2.0);
    EXPECT_FALSE(r.IsUndefined()) << row.name;
    const std::string line =
        std::string("Warning:: ") + row.name + " called on grid with mix of strings and numerical values\n";
    EXPECT_EQ(Lines(), std::vector<std::string>{line});
  }
  Ds_SetAccessCheck(false);  // the release mode writes no warnings
  Lines().clear();
  Call("ds_grid_get_disk_max", g, 0.0, 1.0, 1.0);
  Call("ds_grid_get_max", g, 0.0, 0.0, 0.0, 2.0);
  EXPECT_TRUE(Lines().empty());

  // The first of equal cells in scan order wins.
  const int32_t n = Num("ds_grid_create", 3.0, 1.0);
  Call("ds_grid_set", n, 0.0, 0.0, 3.0);
  Call("ds_grid_set", n, 1.0, 0.0, 7.0);
  Call("ds_grid_set", n, 2.0, 0.0, 7.0 + 1e-9);  // equal within the precision
  EXPECT_EQ(Call("ds_grid_get_max", n, 0.0, 0.0, 2.0, 0.0).Real(), 7.0);
  EXPECT_EQ(Call("ds_grid_get_disk_max", n, 1.0, 0.0, 1.0).Real(), 7.0);
  EXPECT_EQ(Call("ds_grid_get_disk_min", n, 1.0, 0.0, 1.0).Real(), 3.0);
  EXPECT_EQ(Call("ds_grid_get_min", n, 0.0, 0.0, 2.0, 0.0).Real(), 3.0);
}

TEST_F(DsBuiltinsFixture, GridSortMovesWholeRows) {
  const int32_t g = Num("ds_grid_create", 3.0, 4.0);
  const double keys[4] = {3, 1, 4, 2};
  for (int y = 0; y < 4; ++y) {
    Call("ds_grid_set", g, 0.0, y, y * 100);  // row tag
    Call("ds_grid_set", g, 1.0, y, keys[y]);
    Call("ds_grid_set", g, 2.0, y, ("r" + std::to_string(y)).c_str());
  }
  const std::string before = Picture(g);
  Call("ds_grid_sort", g, 3.0, 1.0);  // a column at the width: nothing
  Call("ds_grid_sort", g, -1.0, 1.0);
  EXPECT_EQ(Picture(g), before);

  Call("ds_grid_sort", g, 1.0, Bool(true));
  EXPECT_EQ(Picture(g), "100,1,r1|300,2,r3|0,3,r0|200,4,r2");
  Call("ds_grid_sort", g, 1.0, 0.0);
  EXPECT_EQ(Picture(g), "200,4,r2|0,3,r0|300,2,r3|100,1,r1");
  Call("ds_grid_sort", g, 2.0, 1.0);  // by the strings
  EXPECT_EQ(Picture(g), "0,3,r0|100,1,r1|200,4,r2|300,2,r3");
}

TEST_F(DsBuiltinsFixture, GridRegionsOfGrids) {
  // Shifting a row one column to the right within the same grid.
  const int32_t g = NumberedGrid(4, 1);
  Call("ds_grid_set_grid_region", g, g, 0.0, 0.0, 2.0, 0.0, 1.0, 0.0);
  EXPECT_EQ(Picture(g), "0,0,10,20");
  // And down and to the left, overlapping.
  const int32_t s = NumberedGrid(3, 3);
  Call("ds_grid_set_grid_region", s, s, 1.0, 0.0, 2.0, 1.0, 0.0, 1.0);
  EXPECT_EQ(Picture(s), "0,10,20|10,20,21|11,21,22");

  // From another grid, clipped at the destination's edge; add and multiply.
  const int32_t src = NumberedGrid(2, 2);
  const int32_t dst = Num("ds_grid_create", 3.0, 2.0);
  Call("ds_grid_clear", dst, 1.0);
  Call("ds_grid_add_grid_region", dst, src, 0.0, 0.0, 1.0, 1.0, 2.0, 1.0);
  EXPECT_EQ(Picture(dst), "1,1,1|1,1,1");  // only src (0,0) lands, and it is 0
  Call("ds_grid_multiply_grid_region", dst, src, 1.0, 1.0, 0.0, 0.0, 1.0, 0.0);
  EXPECT_EQ(Picture(dst), "1,0,10|1,1,11");
}

TEST_F(DsBuiltinsFixture, GridCopiesAndResizes) {
  const int32_t g = NumberedGrid(3, 3);
  const int32_t other = Num("ds_grid_create", 1.0, 1.0);
  Call("ds_grid_copy", other, g);
  EXPECT_EQ(Picture(other), Picture(g));
  Call("ds_grid_copy", g, g);
  EXPECT_EQ(Picture(g), "0,0,0|0,0,0|0,0,0");

  Call("ds_grid_resize", other, 2.0, 4.0);
  EXPECT_EQ(Picture(other), "0,10|1,11|2,12|0,0");
  Call("ds_grid_set", other, 0.0, 0.0, 5.0);
  Call("ds_grid_resize", other, 1.0, 1.0);
  Call("ds_grid_resize", other, 2.0, 2.0);
  EXPECT_EQ(Picture(other), "5,0|0,0");
}

TEST_F(DsBuiltinsFixture, GridShuffleDrawsFromTheGenerator) {
  auto shuffled = [](uint32_t seed) {
    const int32_t g = NumberedGrid(3, 3);
    Random_SetSeed(seed);
    Call("ds_grid_shuffle", g);
    std::string p = Picture(g);
    Call("ds_grid_destroy", g);
    return p;
  };
  const std::string first = shuffled(77);
  EXPECT_EQ(shuffled(77), first);
  EXPECT_NE(shuffled(78), first);
  EXPECT_NE(first, "0,10,20|1,11,21|2,12,22");
  // Still the same nine cells.
  const int32_t g = NumberedGrid(3, 3);
  Random_SetSeed(77);
  Call("ds_grid_shuffle", g);
  std::vector<int> cells;
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y) cells.push_back(static_cast<int>(Cell(g, x, y)));
  std::sort(cells.begin(), cells.end());
  EXPECT_EQ(cells, (std::vector<int>{0, 1, 2, 10, 11, 12, 20, 21, 22}));
}

TEST_F(DsBuiltinsFixture, UnguardedAccessorsAndCompiledForms) {
  const int32_t g = NumberedGrid(2, 2);
  V got;
  DsGrid_Get(&got.v, g, 1, 1);
  EXPECT_EQ(got.Real(), 11.0);
  DsGrid_Set(g, 0, 1, V("s").p());
  EXPECT_EQ(Call("ds_grid_get", g, 0.0, 1.0).Text(), "s");

  // Guard on: the compiled forms report like the built-ins.
  DsGrid_Get(&got.v, g, 2, 0);
  EXPECT_TRUE(got.IsUndefined());
  EXPECT_EQ(CountLines("Grid 0, index out of bounds reading [2,0] - size is [2,2]\n"), 1);
  EXPECT_EQ(zqtest::ExpectScriptError([&] { DsGrid_Get(&got.v, 5, 0, 0); }),
            "Data structure with index does not exist.");
  DsGrid_Set(g, -1, 0, V(1.0).p());
  EXPECT_EQ(CountLines("Grid 0, index out of bounds writing [-1,0] - size is [2,2]\n"), 1);

  // Guard off: no lines and no handle errors, and nothing outside the grid
  // is read or written.
  Ds_SetAccessCheck(false);
  Register_GridAccessors(false);
  Lines().clear();
  EXPECT_TRUE(Call("ds_grid_get", g, 5.0, 0.0).IsUndefined());
  EXPECT_TRUE(Call("ds_grid_get", 9.0, 0.0, 0.0).IsUndefined());
  Call("ds_grid_set", g, 0.0, 9.0, 1.0);
  Call("ds_grid_set", g, 1.0, 0.0, 42.0);
  EXPECT_EQ(Call("ds_grid_get", g, 1.0, 0.0).Real(), 42.0);
  DsGrid_Get(&got.v, 9, 0, 0);
  EXPECT_TRUE(got.IsUndefined());
  DsGrid_Get(&got.v, g, 0, -1);
  EXPECT_TRUE(got.IsUndefined());
  DsGrid_Set(7, 0, 0, V(1.0).p());
  EXPECT_TRUE(Lines().empty());
  Register_GridAccessors(true);

  const int32_t made = DsGrid_Create(2, 3);
  EXPECT_EQ(Num("ds_grid_height", made), 3);
}

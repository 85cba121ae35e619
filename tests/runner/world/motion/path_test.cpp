// Path assets through their built-ins, the PATH chunk (written, loaded and
// damaged), and motion-grid route finding.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "motion_fixture.h"
#include "runner/script/calls.h"
#include "runner/stdlib/ds_builtins/ds_builtins.h"
#include "runner/world/motion/motion_grid.h"

namespace {

using zqtest::Bool;
using zqtest::Number;

struct PathTest : MotionFixture {
  // A new path holding the points; straight and open unless asked.
  static int32_t MakePath(std::vector<std::pair<float, float>> points, bool closed = false, int32_t kind = 0,
                          int32_t precision = 4) {
    const int32_t p = static_cast<int32_t>(Num("path_add", {}));
    Num("path_set_closed", {Number(p), Bool(closed)});
    Num("path_set_kind", {Number(p), Number(kind)});
    Num("path_set_precision", {Number(p), Number(precision)});
    for (auto [x, y] : points) Num("path_add_point", {Number(p), Number(x), Number(y), Number(100)});
    return p;
  }
  static double At(const char* getter, int32_t p, double t) { return Num(getter, {Number(p), Number(t)}); }
};

TEST_F(PathTest, NewPathDefaultsAndMissingPathValues) {
  const int32_t p = static_cast<int32_t>(Num("path_add", {}));
  EXPECT_EQ(Num("path_get_closed", {Number(p)}), 1);
  EXPECT_EQ(Num("path_get_kind", {Number(p)}), 0);
  EXPECT_EQ(Num("path_get_precision", {Number(p)}), 4);
  EXPECT_EQ(Num("path_get_number", {Number(p)}), 0);
  EXPECT_EQ(Num("path_get_length", {Number(p)}), 0);
  EXPECT_EQ(At("path_get_x", p, 0.5), 0);
  EXPECT_EQ(At("path_get_speed", p, 0.5), 100);
  RValue name = Call("path_get_name", nullptr, {Number(p)});
  EXPECT_EQ(zqtest::TextOf(name), "__newpath" + std::to_string(p));
  RValue_Free(&name);

  const int32_t missing = p + 5;
  EXPECT_EQ(Num("path_exists", {Number(missing)}), 0);
  EXPECT_EQ(Num("path_get_length", {Number(missing)}), -1);
  EXPECT_EQ(At("path_get_x", missing, 0.5), -1);
  EXPECT_EQ(Num("path_get_closed", {Number(missing)}), 0);
  EXPECT_EQ(Num("path_get_point_x", {Number(p), Number(3)}), 0) << "a missing point reads (0, 0, 1)";
  EXPECT_EQ(Num("path_get_point_speed", {Number(p), Number(3)}), 1);
}

TEST_F(PathTest, PolylinePositionsForStraightAndSmoothPaths) {
  struct Case {
    const char* what;
    std::vector<std::pair<float, float>> points;
    bool closed;
    int32_t kind, precision;
    double length, t, x, y;
  };
  const Case cases[] = {
      {"open line", {{0, 0}, {100, 0}}, false, 0, 4, 100, 0.25, 25, 0},
      {"closed line goes back", {{0, 0}, {100, 0}}, true, 0, 4, 200, 0.75, 50, 0},
      {"smooth with two points is the line", {{0, 0}, {100, 0}}, false, 1, 4, 100, 0.5, 50, 0},
      {"smooth precision 0 keeps the ends", {{0, 0}, {100, 0}, {100, 100}}, false, 1, 0, std::sqrt(20000.0), 0.5, 50,
       50},
      // One level adds the curve's midpoint (A + 2B + C) / 4 of the corner.
      {"smooth precision 1", {{0, 0}, {100, 0}, {100, 100}}, false, 1, 1, 2 * std::hypot(87.5, 12.5), 0.5, 87.5, 12.5},
      {"past the end clamps", {{0, 0}, {100, 0}}, false, 0, 4, 100, 1.5, 100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t p = MakePath(c.points, c.closed, c.kind, c.precision);
    EXPECT_NEAR(Num("path_get_length", {Number(p)}), c.length, 1e-3);
    EXPECT_NEAR(At("path_get_x", p, c.t), c.x, 1e-3);
    EXPECT_NEAR(At("path_get_y", p, c.t), c.y, 1e-3);
  }
  // Deep smoothing of long legs adds points but the curve stays inside the corner.
  const int32_t deep = MakePath({{0, 0}, {100, 0}, {100, 100}}, false, 1, 8);
  EXPECT_LT(Num("path_get_length", {Number(deep)}), 200);
  EXPECT_GT(Num("path_get_length", {Number(deep)}), 2 * std::hypot(87.5, 12.5));
}

TEST_F(PathTest, SettersClampAndPointEditsStayInRange) {
  const int32_t p = MakePath({{0, 0}, {10, 0}});
  const std::pair<double, double> precisions[] = {{12, 8}, {-1, 0}, {3, 3}};
  for (auto [given, stored] : precisions) {
    Num("path_set_precision", {Number(p), Number(given)});
    EXPECT_EQ(Num("path_get_precision", {Number(p)}), stored);
  }
  Num("path_set_kind", {Number(p), Number(2)});
  EXPECT_EQ(Num("path_get_kind", {Number(p)}), 0);

  Num("path_insert_point", {Number(p), Number(2), Number(10), Number(10), Number(50)});
  EXPECT_EQ(Num("path_get_number", {Number(p)}), 3) << "inserting at the count appends";
  Num("path_insert_point", {Number(p), Number(4), Number(0), Number(0), Number(100)});
  Num("path_change_point", {Number(p), Number(-1), Number(5), Number(5), Number(100)});
  Num("path_delete_point", {Number(p), Number(3)});
  EXPECT_EQ(Num("path_get_number", {Number(p)}), 3);
  EXPECT_EQ(Num("path_get_point_speed", {Number(p), Number(2)}), 50);
  EXPECT_NEAR(Num("path_get_length", {Number(p)}), 20, 1e-4);

  Num("path_delete_point", {Number(p), Number(0)});
  EXPECT_EQ(Num("path_get_point_x", {Number(p), Number(0)}), 10);
}

TEST_F(PathTest, GeometricChangesWorkAroundTheCentre) {
  struct Case {
    const char* what;
    const char* builtin;
    std::vector<RValue> extra;
    float x0, y0, x1, y1;
  };
  // The line (0, 0) -> (10, 0); centre (5, 0).
  std::vector<Case> cases;
  cases.push_back({"rotate 90 counter-clockwise on screen", "path_rotate", {Number(90)}, 5, 5, 5, -5});
  cases.push_back({"rescale", "path_rescale", {Number(2), Number(3)}, -5, 0, 15, 0});
  cases.push_back({"shift", "path_shift", {Number(1), Number(-2)}, 1, -2, 11, -2});
  cases.push_back({"mirror", "path_mirror", {}, 10, 0, 0, 0});
  cases.push_back({"reverse", "path_reverse", {}, 10, 0, 0, 0});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t p = MakePath({{0, 0}, {10, 0}});
    std::vector<RValue> args = {Number(p)};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    Num(c.builtin, args);
    EXPECT_NEAR(Num("path_get_point_x", {Number(p), Number(0)}), c.x0, 1e-5);
    EXPECT_NEAR(Num("path_get_point_y", {Number(p), Number(0)}), c.y0, 1e-5);
    EXPECT_NEAR(Num("path_get_point_x", {Number(p), Number(1)}), c.x1, 1e-5);
    EXPECT_NEAR(Num("path_get_point_y", {Number(p), Number(1)}), c.y1, 1e-5);
  }
}

TEST_F(PathTest, WholePathOperationsAndTheirErrors) {
  const int32_t a = MakePath({{0, 0}, {10, 0}});
  const int32_t b = MakePath({{10, 10}});
  Num("path_append", {Number(a), Number(b)});
  EXPECT_EQ(Num("path_get_number", {Number(a)}), 3);
  const int32_t copy = static_cast<int32_t>(Num("path_duplicate", {Number(a)}));
  EXPECT_EQ(Num("path_get_number", {Number(copy)}), 3);
  Num("path_assign", {Number(b), Number(a)});
  EXPECT_EQ(Num("path_get_length", {Number(b)}), Num("path_get_length", {Number(a)}));
  EXPECT_EQ(Num("path_delete", {Number(copy)}), 1);
  EXPECT_EQ(Num("path_exists", {Number(copy)}), 0);
  // path_add fills no holes: a new path goes to the end.
  EXPECT_EQ(Num("path_add", {}), copy + 1);

  struct Failure {
    const char* builtin;
    std::vector<RValue> args;
    const char* message;
  };
  std::vector<Failure> failures;
  failures.push_back({"path_assign", {Number(a), Number(a)}, "ERROR: Can not assign a path to itself!"});
  failures.push_back({"path_assign", {Number(a), Number(copy)}, "Error assigning a path."});
  failures.push_back({"path_append", {Number(copy), Number(a)}, "Appending to non-existing path."});
  failures.push_back({"path_append", {Number(a), Number(copy)}, "Appending a non-existing path."});
  failures.push_back({"path_duplicate", {Number(copy)}, "Trying to duplicate non-existing path."});
  failures.push_back({"path_delete", {Number(copy)}, "Trying to delete non-existing path."});
  for (Failure& f : failures) {
    SCOPED_TRACE(f.message);
    const std::string error = zqtest::ExpectScriptError([&] { Num(f.builtin, f.args); });
    EXPECT_NE(error.find(f.message), std::string::npos) << error;
  }
  EXPECT_EQ(Num("path_get_number", {Number(a)}), 3) << "a failed assign changes nothing";
}

// --- The PATH chunk ---------------------------------------------------------------------------------

TEST_F(PathTest, ChunkRoundTripKeepsSlotsPointsAndBoundsThePrecision) {
  Motion_Install();
  zqdata::PathDef smooth;
  smooth.name = "pCurve";
  smooth.smooth = true;
  smooth.closed = false;
  smooth.precision = 1000;  // more than scripts may ask for
  smooth.points = {{0, 0, 100}, {100, 0, 50}, {100, 100, 25}};
  zqdata::PathDef hole;
  hole.empty = true;
  zqdata::DataFile file;
  file.paths = {smooth, hole, smooth};
  file.paths[2].name = "pSecond";
  file.paths[2].smooth = false;
  Num("path_add", {});  // a path of an earlier game, gone after the load
  LoadGame(file);

  EXPECT_EQ(Path_Count(), 3);
  EXPECT_EQ(Path_FindByName("pCurve"), 0);
  EXPECT_FALSE(Path_Exists(1));
  EXPECT_STREQ(Path_GetName(1), "<undefined>");
  EXPECT_EQ(Path_FindByName("pSecond"), 2);
  EXPECT_EQ(Num("path_get_kind", {Number(0)}), 1);
  EXPECT_EQ(Num("path_get_closed", {Number(0)}), 0);
  EXPECT_EQ(Num("path_get_precision", {Number(0)}), 8);
  EXPECT_EQ(Num("path_get_point_speed", {Number(0), Number(2)}), 25);
  EXPECT_NEAR(Num("path_get_length", {Number(2)}), 200, 1e-4);
}

TEST_F(PathTest, DamagedChunkFailsTheLoadAndLeavesNoPaths) {
  Motion_Install();
  // A first write places the chunk; its payload's offset holds for the
  // same-sized payloads below.
  zqdata::DataFile file;
  file.extraChunks.push_back({"PATH", std::vector<uint8_t>(32, 0)});
  zqdata::Layout layout;
  dft::Write(file, &layout);
  const uint32_t payload = layout.chunkOffsets.at("PATH") + 8;

  auto words = [](std::vector<uint32_t> w) {
    std::vector<uint8_t> bytes(32, 0);
    std::memcpy(bytes.data(), w.data(), 4 * w.size());
    return bytes;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
  };
  const Case cases[] = {
      {"count past the chunk", words({1000})},
      {"record outside the file", words({1, 0xFFFFFFF0u})},
      {"points past the file", words({1, payload + 8, 0, 0, 1, 4, 0x10000000u})},
      {"name not a text", words({1, payload + 8, payload + 9, 0, 1, 4, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Num("path_add", {});
    file.extraChunks[0].payload = c.payload;
    EXPECT_EQ(Load(dft::Write(file)), GAMEFILE_DAMAGED);
    EXPECT_EQ(Path_Count(), 0);
  }
}

// --- Motion grids -----------------------------------------------------------------------------------

struct Point {
  double x, y;
  bool operator==(const Point&) const = default;
};

std::vector<Point> PointsOf(int32_t p) {
  std::vector<Point> out;
  const int32_t n = static_cast<int32_t>(MotionFixture::Num("path_get_number", {Number(p)}));
  for (int32_t k = 0; k < n; ++k)
    out.push_back({MotionFixture::Num("path_get_point_x", {Number(p), Number(k)}),
                   MotionFixture::Num("path_get_point_y", {Number(p), Number(k)})});
  return out;
}

TEST_F(PathTest, GridRoutesOnAnEmptyGridFollowTheSearchOrder) {
  const double g = Num("mp_grid_create", {Number(0), Number(0), Number(10), Number(10), Number(10), Number(10)});
  const int32_t p = static_cast<int32_t>(Num("path_add", {}));
  struct Case {
    bool diagonal;
    std::vector<Point> route;
  };
  const Case cases[] = {
      {true, {{5, 5}, {15, 15}, {25, 25}, {35, 35}}},
      // Down column 0, then along row 3.
      {false, {{5, 5}, {5, 15}, {5, 25}, {5, 35}, {15, 35}, {25, 35}, {35, 35}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Num("mp_grid_path", {Number(g), Number(p), Number(5), Number(5), Number(35), Number(35), Bool(c.diagonal)}),
              1);
    EXPECT_EQ(PointsOf(p), c.route) << "diagonal " << c.diagonal;
    EXPECT_EQ(Num("path_get_closed", {Number(p)}), 0);
  }
}

TEST_F(PathTest, GridDrawFillsEachCellColumnByColumnRedWhenForbidden) {
  struct Rect {
    float x1, y1, x2, y2;
    uint32_t colour;
    bool operator==(const Rect&) const = default;
  };
  static std::vector<Rect> drawn;
  drawn.clear();
  MotionGrid_DrawHooks().fillRectangle = [](float x1, float y1, float x2, float y2, uint32_t colour) {
    drawn.push_back({x1, y1, x2, y2, colour});
  };
  const double g = Num("mp_grid_create", {Number(100), Number(50), Number(2), Number(2), Number(10), Number(20)});
  Num("mp_grid_add_cell", {Number(g), Number(1), Number(0)});
  Num("mp_grid_draw", {Number(g)});
  Num("mp_grid_draw", {Number(g + 1)});  // no such grid: nothing
  MotionGrid_DrawHooks() = MotionGridDrawHooks{};
  const std::vector<Rect> expected = {{100, 50, 110, 70, 0x8000},
                                      {100, 70, 110, 90, 0x8000},
                                      {110, 50, 120, 70, 255},
                                      {110, 70, 120, 90, 0x8000}};
  EXPECT_EQ(drawn, expected);
}

TEST_F(PathTest, GridRouteGoesAroundAWallAndFailsWhenBlocked) {
  const double g = Num("mp_grid_create", {Number(0), Number(0), Number(5), Number(5), Number(10), Number(10)});
  // A wall down column 2 from row 0 to row 3, corners given swapped.
  Num("mp_grid_add_rectangle", {Number(g), Number(29), Number(39), Number(20), Number(0)});
  const int32_t p = static_cast<int32_t>(Num("path_add", {}));
  ASSERT_EQ(Num("mp_grid_path", {Number(g), Number(p), Number(5), Number(5), Number(45), Number(5), Bool(0)}), 1);

  // Shortest without corner steps: 12 side steps through row 4.
  const std::vector<Point> route = PointsOf(p);
  ASSERT_EQ(route.size(), 13u);
  EXPECT_EQ(route.front(), (Point{5, 5}));
  EXPECT_EQ(route.back(), (Point{45, 5}));
  for (size_t k = 0; k < route.size(); ++k) {
    const int32_t h = static_cast<int32_t>(route[k].x) / 10, v = static_cast<int32_t>(route[k].y) / 10;
    EXPECT_EQ(Num("mp_grid_get_cell", {Number(g), Number(h), Number(v)}), 0) << "point " << k;
    if (k > 0) EXPECT_EQ(std::fabs(route[k].x - route[k - 1].x) + std::fabs(route[k].y - route[k - 1].y), 10);
  }
  // The search leaves only free and forbidden cells behind.
  for (int32_t h = 0; h < 5; ++h)
    for (int32_t v = 0; v < 5; ++v)
      EXPECT_EQ(Num("mp_grid_get_cell", {Number(g), Number(h), Number(v)}), h == 2 && v < 4 ? -1 : 0);

  // Closing the gap, a forbidden goal and a start outside: 0, path unchanged.
  Num("mp_grid_add_cell", {Number(g), Number(2), Number(4)});
  const std::vector<std::pair<Point, Point>> blocked = {{{5, 5}, {45, 5}}, {{5, 5}, {25, 5}}, {{-15, 5}, {5, 45}}};
  for (auto [from, to] : blocked) {
    EXPECT_EQ(Num("mp_grid_path", {Number(g), Number(p), Number(from.x), Number(from.y), Number(to.x), Number(to.y),
                                   Bool(1)}),
              0);
    EXPECT_EQ(PointsOf(p).size(), 13u);
  }
  EXPECT_EQ(Num("mp_grid_get_cell", {Number(g), Number(5), Number(0)}), -1) << "outside reads as forbidden";
  Num("mp_grid_clear_all", {Number(g)});
  EXPECT_EQ(Num("mp_grid_get_cell", {Number(g), Number(2), Number(0)}), 0);

  const std::string error = zqtest::ExpectScriptError(
      [&] { Num("mp_grid_path", {Number(g), Number(p + 1), Number(5), Number(5), Number(45), Number(5), Bool(0)}); });
  EXPECT_NE(error.find("Trying to assign to a non-existing path."), std::string::npos) << error;
}

TEST_F(PathTest, GridSlotsAreReusedAndSettingsClamp) {
  const double a = Num("mp_grid_create", {Number(0), Number(0), Number(2), Number(2), Number(8), Number(8)});
  const double b = Num("mp_grid_create", {Number(0), Number(0), Number(2), Number(2), Number(8), Number(8)});
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  Num("mp_grid_destroy", {Number(a)});
  EXPECT_EQ(Num("mp_grid_get_cell", {Number(a), Number(0), Number(0)}), -1);
  EXPECT_EQ(Num("mp_grid_create", {Number(0), Number(0), Number(2), Number(2), Number(8), Number(8)}), 0);

  Num("mp_potential_settings", {Number(0), Number(0), Number(0), Bool(0)});
  const PotentialSettings& s = Motion_PotentialSettings();
  EXPECT_EQ(s.maxRotation, 1);
  EXPECT_EQ(s.rotationStep, 1);
  EXPECT_EQ(s.ahead, 1);
  EXPECT_FALSE(s.rotateOnSpot);
}

}  // namespace

namespace {
// Blocks the diagonal cells (column == row) whatever the value holds.
RValue& DiagonalBlocked(CInstance*, CInstance*, RValue& result, int argc, RValue** args) {
  RValue_InitReal(&result, argc == 3 && args[1]->val == args[2]->val ? 1.0 : 0.0);
  result.kind = KIND_BOOL;
  return result;
}
}  // namespace

TEST_F(PathTest, GridFromDsGridMarksCellsByValueOrByTheCallable) {
  const int32_t grid = DsGrid_Create(3, 2);
  const struct {
    int32_t x, y;
    double value;
  } cells[] = {{0, 0, 0.0}, {1, 0, 2.5}, {2, 0, -1.0}, {0, 1, std::nan("")}, {1, 1, 0.0}, {2, 1, 0.0}};
  for (const auto& c : cells) {
    RValue v = Number(c.value);
    DsGrid_Set(grid, c.x, c.y, &v);
  }
  const int32_t motion = MotionGrid_Create(0, 0, 3, 2, 8, 8);
  MotionGrid_FromDSGrid(motion, grid, nullptr);
  // Exactly 0 is free; anything else, NaN included, is forbidden.
  for (const auto& c : cells)
    EXPECT_EQ(MotionGrid_GetCell(motion, c.x, c.y), c.value == 0.0 ? 0 : -1) << c.x << "," << c.y;

  RValue callable;
  RValue_InitMethod(&callable, &DiagonalBlocked, nullptr);
  MotionGrid_FromDSGrid(motion, grid, &callable);
  for (const auto& c : cells) EXPECT_EQ(MotionGrid_GetCell(motion, c.x, c.y), c.x == c.y ? -1 : 0) << c.x << "," << c.y;
  RValue_Free(&callable);

  // Errors change nothing.
  const int32_t other = DsGrid_Create(2, 2);
  EXPECT_EQ(zqtest::ExpectScriptError([&] { MotionGrid_FromDSGrid(motion, other, nullptr); }),
            "ds_grid_to_mp_grid :: Error, grid sizes do not match");
  EXPECT_EQ(zqtest::ExpectScriptError([&] { MotionGrid_FromDSGrid(motion + 7, grid, nullptr); }),
            "ds_grid_to_mp_grid :: Invalid source or destination grid");
  EXPECT_EQ(zqtest::ExpectScriptError([&] { MotionGrid_FromDSGrid(motion, 99, nullptr); }),
            "ds_grid_to_mp_grid :: Invalid source or destination grid");
  EXPECT_EQ(MotionGrid_GetCell(motion, 0, 0), -1);
  EXPECT_EQ(MotionGrid_GetCell(motion, 1, 0), 0);
}

// Motion-planning grids and their path search.
#include "runner/world/motion/motion_grid.h"

#include <cstddef>
#include <limits>

#include "runner/core/zq_assert.h"
#include "runner/world/motion/path.h"

namespace {

std::vector<CGrid*> g_grids;

// The search's queue, shared by every grid and kept between searches so
// that a search allocates nothing once it has grown.
std::vector<int32_t> g_queue;

bool Inside(const CGrid& g, int32_t h, int32_t v) { return h >= 0 && h < g.hcells && v >= 0 && v < g.vcells; }
int32_t& Cell(CGrid& g, int32_t h, int32_t v) { return g.cells[static_cast<size_t>(h) * g.vcells + v]; }
int32_t CellOr(CGrid& g, int32_t h, int32_t v, int32_t outside) { return Inside(g, h, v) ? Cell(g, h, v) : outside; }

int32_t ColumnOf(const CGrid& g, int32_t x) {
  return static_cast<int32_t>((static_cast<int64_t>(x) - g.left) / g.cellWidth);
}
int32_t RowOf(const CGrid& g, int32_t y) { return static_cast<int32_t>((static_cast<int64_t>(y) - g.top) / g.cellHeight); }

float CentreX(const CGrid& g, int32_t h) {
  return static_cast<float>(g.left) + static_cast<float>(h) * static_cast<float>(g.cellWidth) +
         static_cast<float>(g.cellWidth) * 0.5f;
}
float CentreY(const CGrid& g, int32_t v) {
  return static_cast<float>(g.top) + static_cast<float>(v) * static_cast<float>(g.cellHeight) +
         static_cast<float>(g.cellHeight) * 0.5f;
}

void ClearMarks(CGrid& g) {
  for (int32_t& c : g.cells)
    if (c > 0) c = 0;
}

// Walks back from the goal over cells one step nearer the start each time.
void BuildRoute(CGrid& g, CPath* path, int32_t h, int32_t v, int32_t startH, int32_t startV, bool diagonal) {
  while (h != startH || v != startV) {
    const int32_t want = Cell(g, h, v) - 1;
    auto free = [&](int32_t dh, int32_t dv) { return CellOr(g, h + dh, v + dv, -1) == want; };
    auto open = [&](int32_t dh, int32_t dv) { return CellOr(g, h + dh, v + dv, -1) >= 0; };
    int32_t dh = 0, dv = 0;
    if (free(-1, 0)) dh = -1;
    else if (free(1, 0)) dh = 1;
    else if (free(0, -1)) dv = -1;
    else if (free(0, 1)) dv = 1;
    else if (diagonal && free(-1, 1) && open(-1, 0) && open(0, 1)) dh = -1, dv = 1;
    else if (diagonal && free(1, 1) && open(1, 0) && open(0, 1)) dh = 1, dv = 1;
    else if (diagonal && free(-1, -1) && open(-1, 0) && open(0, -1)) dh = -1, dv = -1;
    else if (diagonal && free(1, -1) && open(1, 0) && open(0, -1)) dh = 1, dv = -1;
    else return;  // cannot happen: every marked cell has a marked predecessor
    h += dh;
    v += dv;
    if (h != startH || v != startV) path->AddPoint(CentreX(g, h), CentreY(g, v), 100.0f);
  }
}

}  // namespace

int32_t MotionGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                          int32_t cellHeight) {
  auto* grid = new CGrid;
  grid->left = left;
  grid->top = top;
  // Cell sizes divide every coordinate and counts size the cells: a grid
  // given nonsense gets at least 1-pixel cells and no negative counts, and a
  // count product beyond int32 gives an empty grid instead of a huge one.
  grid->cellWidth = cellWidth > 0 ? cellWidth : 1;
  grid->cellHeight = cellHeight > 0 ? cellHeight : 1;
  const int64_t h = hcells > 0 ? hcells : 0;
  const int64_t v = vcells > 0 ? vcells : 0;
  if (h * v <= std::numeric_limits<int32_t>::max()) {
    grid->hcells = static_cast<int32_t>(h);
    grid->vcells = static_cast<int32_t>(v);
  }
  grid->cells.assign(static_cast<size_t>(grid->hcells) * static_cast<size_t>(grid->vcells), 0);
  for (size_t i = 0; i < g_grids.size(); ++i) {
    if (g_grids[i] == nullptr) {
      g_grids[i] = grid;
      return static_cast<int32_t>(i);
    }
  }
  g_grids.push_back(grid);
  return static_cast<int32_t>(g_grids.size()) - 1;
}

void MotionGrid_Destroy(int32_t id) {
  if (MotionGrid_Get(id) == nullptr) return;
  delete g_grids[static_cast<size_t>(id)];
  g_grids[static_cast<size_t>(id)] = nullptr;
}

void MotionGrid_FreeAll() {
  for (CGrid* grid : g_grids) delete grid;
  g_grids.clear();
}

int32_t MpGrid_CountLive(int32_t* highest, int32_t* length) {
  int32_t count = 0;
  int32_t top = -1;
  for (size_t i = 0; i < g_grids.size(); ++i) {
    if (g_grids[i] == nullptr) continue;
    ++count;
    top = static_cast<int32_t>(i);
  }
  if (highest != nullptr) *highest = top;
  if (length != nullptr) *length = static_cast<int32_t>(g_grids.size());
  return count;
}

CGrid* MotionGrid_Get(int32_t id) {
  return id >= 0 && static_cast<size_t>(id) < g_grids.size() ? g_grids[static_cast<size_t>(id)] : nullptr;
}

void MotionGrid_ClearAll(int32_t id) {
  if (CGrid* g = MotionGrid_Get(id)) g->cells.assign(g->cells.size(), 0);
}

MotionGridDrawHooks& MotionGrid_DrawHooks() {
  static MotionGridDrawHooks hooks;
  return hooks;
}

void MotionGrid_Draw(int32_t id) {
  CGrid* g = MotionGrid_Get(id);
  const auto fill = MotionGrid_DrawHooks().fillRectangle;
  if (g == nullptr || fill == nullptr) return;
  constexpr uint32_t kForbidden = 255;  // red
  constexpr uint32_t kFree = 0x8000;    // green
  for (int32_t h = 0; h < g->hcells; ++h) {
    for (int32_t v = 0; v < g->vcells; ++v) {
      const float x = static_cast<float>(g->left) + static_cast<float>(h) * static_cast<float>(g->cellWidth);
      const float y = static_cast<float>(g->top) + static_cast<float>(v) * static_cast<float>(g->cellHeight);
      fill(x, y, x + static_cast<float>(g->cellWidth), y + static_cast<float>(g->cellHeight),
           Cell(*g, h, v) < 0 ? kForbidden : kFree);
    }
  }
}

void MotionGrid_SetCell(int32_t id, int32_t h, int32_t v, int32_t value) {
  CGrid* g = MotionGrid_Get(id);
  if (g != nullptr && Inside(*g, h, v)) Cell(*g, h, v) = value;
}

int32_t MotionGrid_GetCell(int32_t id, int32_t h, int32_t v) {
  CGrid* g = MotionGrid_Get(id);
  return g != nullptr ? CellOr(*g, h, v, -1) : -1;
}

void MotionGrid_SetRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value) {
  CGrid* g = MotionGrid_Get(id);
  if (g == nullptr) return;
  int32_t h0 = ColumnOf(*g, x1 < x2 ? x1 : x2), h1 = ColumnOf(*g, x1 < x2 ? x2 : x1);
  int32_t v0 = RowOf(*g, y1 < y2 ? y1 : y2), v1 = RowOf(*g, y1 < y2 ? y2 : y1);
  if (h0 < 0) h0 = 0;
  if (v0 < 0) v0 = 0;
  if (h1 > g->hcells - 1) h1 = g->hcells - 1;
  if (v1 > g->vcells - 1) v1 = g->vcells - 1;
  for (int32_t h = h0; h <= h1; ++h)
    for (int32_t v = v0; v <= v1; ++v) Cell(*g, h, v) = value;
}

bool MotionGrid_FindPath(int32_t id, CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal,
                         bool allowDiagonal) {
  ZQ_ASSERT(path != nullptr, "the path to write the route into");
  CGrid* grid = MotionGrid_Get(id);
  if (grid == nullptr) return false;
  CGrid& g = *grid;
  const int32_t sh = ColumnOf(g, xstart), sv = RowOf(g, ystart);
  const int32_t gh = ColumnOf(g, xgoal), gv = RowOf(g, ygoal);
  if (!Inside(g, sh, sv) || !Inside(g, gh, gv) || Cell(g, sh, sv) == -1 || Cell(g, gh, gv) == -1) return false;

  g_queue.clear();
  size_t head = 0;
  Cell(g, sh, sv) = 1;
  g_queue.push_back(sh * g.vcells + sv);
  bool found = false;
  while (head < g_queue.size()) {
    const int32_t n = g_queue[head++];
    const int32_t h = n / g.vcells, v = n % g.vcells;
    if (h == gh && v == gv) {
      found = true;
      break;
    }
    const int32_t d = Cell(g, h, v) + 1;
    const bool left = CellOr(g, h - 1, v, -1) == 0;
    const bool right = CellOr(g, h + 1, v, -1) == 0;
    const bool up = CellOr(g, h, v - 1, -1) == 0;
    const bool down = CellOr(g, h, v + 1, -1) == 0;
    // Every test is made before any cell changes.
    const bool downLeft = allowDiagonal && down && left && CellOr(g, h - 1, v + 1, -1) == 0;
    const bool upLeft = allowDiagonal && up && left && CellOr(g, h - 1, v - 1, -1) == 0;
    const bool downRight = allowDiagonal && down && right && CellOr(g, h + 1, v + 1, -1) == 0;
    const bool upRight = allowDiagonal && up && right && CellOr(g, h + 1, v - 1, -1) == 0;
    auto visit = [&](bool free, int32_t nh, int32_t nv) {
      if (!free) return;
      Cell(g, nh, nv) = d;
      g_queue.push_back(nh * g.vcells + nv);
    };
    visit(left, h - 1, v);
    visit(right, h + 1, v);
    visit(up, h, v - 1);
    visit(down, h, v + 1);
    visit(downLeft, h - 1, v + 1);
    visit(upLeft, h - 1, v - 1);
    visit(downRight, h + 1, v + 1);
    visit(upRight, h + 1, v - 1);
  }
  if (found) {
    path->Clear();
    path->SetKind(0);
    path->SetClosed(false);
    path->AddPoint(static_cast<float>(xgoal), static_cast<float>(ygoal), 100.0f);
    BuildRoute(g, path, gh, gv, sh, sv, allowDiagonal);
    path->AddPoint(static_cast<float>(xstart), static_cast<float>(ystart), 100.0f);
    path->Reverse();
  }
  ClearMarks(g);
  return found;
}

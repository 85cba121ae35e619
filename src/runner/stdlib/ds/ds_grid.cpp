#include "runner/stdlib/ds/ds_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/script/convert.h"
#include "runner/stdlib/ds/ds_common.h"

namespace {
// The clipped cell set of a rectangle or a disk, in grid coordinates.
struct Area {
  int64_t x0 = 0, x1 = -1, y0 = 0, y1 = -1;
  bool disk = false;
  double cx = 0, cy = 0, r2 = 0;

  bool Contains(int64_t x, int64_t y) const {
    if (!disk) return true;
    const double dx = static_cast<double>(x) - cx;
    const double dy = static_cast<double>(y) - cy;
    return dx * dx + dy * dy <= r2;
  }
};

Area Rectangle(const CDS_Grid& g, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  Area a;
  a.x0 = std::max<int64_t>(0, std::min(x1, x2));
  a.x1 = std::min<int64_t>(static_cast<int64_t>(g.width) - 1, std::max(x1, x2));
  a.y0 = std::max<int64_t>(0, std::min(y1, y2));
  a.y1 = std::min<int64_t>(static_cast<int64_t>(g.height) - 1, std::max(y1, y2));
  return a;
}

// Bounds are clamped to the grid while still doubles, so no conversion of an
// out-of-range (or NaN) bound can occur.
Area Disk(const CDS_Grid& g, double cx, double cy, double r) {
  Area a;
  a.disk = true;
  a.cx = cx;
  a.cy = cy;
  a.r2 = r * r;
  const double wMax = static_cast<double>(g.width) - 1;
  const double hMax = static_cast<double>(g.height) - 1;
  const double x0 = std::max(0.0, std::floor(cx - r));
  const double x1 = std::min(wMax, std::ceil(cx + r));
  const double y0 = std::max(0.0, std::floor(cy - r));
  const double y1 = std::min(hMax, std::ceil(cy + r));
  if (!(x0 <= x1) || !(y0 <= y1)) return Area{};  // empty (also NaN bounds)
  a.x0 = static_cast<int64_t>(x0);
  a.x1 = static_cast<int64_t>(x1);
  a.y0 = static_cast<int64_t>(y0);
  a.y1 = static_cast<int64_t>(y1);
  return a;
}

template <typename Visit>
void ForEach(CDS_Grid& g, const Area& a, Visit&& visit) {
  if (g.store == nullptr) return;
  for (int64_t x = a.x0; x <= a.x1; ++x)
    for (int64_t y = a.y0; y <= a.y1; ++y)
      if (a.Contains(x, y)) {
        if (!visit(x, y, &g.store[x + y * g.width])) return;
      }
}

double AsDouble(const RValue* v) {
  if (v->Kind() == KIND_NUMBER) return v->val;
  RValue plain = *v;
  plain.kind = v->Kind();
  return RValue_ToReal(&plain);
}

bool IsString(const RValue* v) { return v->Kind() == KIND_STRING; }

void Extreme(CDS_Grid& g, RValue* out, const Area& area, int sign, const char* warning) {
  RValue* candidate = nullptr;
  bool mixed = false;
  const bool check = Ds_AccessCheck();
  ForEach(g, area, [&](int64_t, int64_t, RValue* q) {
    if (candidate == nullptr) {
      candidate = q;
      return true;
    }
    if (check && IsString(candidate) != IsString(q)) mixed = true;
    const int c = Ds_Compare(candidate, q);
    if (sign > 0 ? c < 0 : c > 0) candidate = q;
    return true;
  });
  if (candidate != nullptr) RValue_Assign(out, candidate);
  if (mixed) DebugConsole_Printf("%s", warning);
}

void SumPlainNumbers(CDS_Grid& g, RValue* out, const Area& area, bool mean) {
  double sum = 0;
  int64_t n = 0;
  ForEach(g, area, [&](int64_t, int64_t, RValue* q) {
    if (q->kind == KIND_NUMBER) {
      sum += q->val;
      ++n;
    }
    return true;
  });
  if (mean) sum = n > 0 ? sum / static_cast<double>(n) : 0.0;
  RValue_AssignReal(out, sum);
}

// what: 0 exists (1/0), 1 the x, 2 the y of the first match (else -1).
void Locate(CDS_Grid& g, RValue* out, const Area& area, const RValue* value, int what) {
  int64_t fx = -1, fy = -1;
  ForEach(g, area, [&](int64_t x, int64_t y, RValue* q) {
    if (!Ds_Equal(q, value)) return true;
    fx = x;
    fy = y;
    return false;
  });
  double result;
  if (what == 0)
    result = fx >= 0 ? 1.0 : 0.0;
  else
    result = static_cast<double>(what == 1 ? fx : fy);
  RValue_AssignReal(out, result);
}

const char kMaxWarning[] = "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n";
}  // namespace

CDS_Grid::CDS_Grid(int32_t w, int32_t h) { Allocate(w, h); }

CDS_Grid::~CDS_Grid() { FreeValues(); }

int64_t CDS_Grid::CellCount() const {
  return width > 0 && height > 0 && store != nullptr ? static_cast<int64_t>(width) * height : 0;
}

void CDS_Grid::ReleaseCells() {
  const int64_t n = CellCount();
  for (int64_t i = 0; i < n; ++i) Ds_ReleaseToZero(&store[i]);
}

void CDS_Grid::Allocate(int32_t newWidth, int32_t newHeight) {
  ReleaseCells();
  Ds_FreeStore(store);
  store = nullptr;
  width = newWidth;
  height = newHeight;
  if (newWidth <= 0 || newHeight <= 0) return;
  store = Ds_ResizeStore(nullptr, static_cast<int64_t>(newWidth) * newHeight);
}

void CDS_Grid::Resize(int32_t newWidth, int32_t newHeight) {
  RValue* fresh = nullptr;
  if (newWidth > 0 && newHeight > 0) fresh = Ds_ResizeStore(nullptr, static_cast<int64_t>(newWidth) * newHeight);
  const int64_t oldCells = CellCount();
  for (int64_t i = 0; i < oldCells; ++i) {
    const int64_t x = i % width;
    const int64_t y = i / width;
    if (fresh != nullptr && x < newWidth && y < newHeight)
      fresh[x + y * newWidth] = store[i];
    else
      RValue_Free(&store[i]);
  }
  Ds_FreeStore(store);
  store = fresh;
  width = newWidth;
  height = newHeight;
}

void CDS_Grid::FreeValues() {
  ReleaseCells();
  Ds_FreeStore(store);
  store = nullptr;
  width = height = 0;
  Ds_DetachProxy(&gcProxy);
}

void CDS_Grid::Clear(const RValue* value) {
  const int64_t n = CellCount();
  for (int64_t i = 0; i < n; ++i) Ds_StoreCopy(&store[i], value, &gcProxy, DS_KIND_GRID, this);
}

void CDS_Grid::Copy(const CDS_Grid* source) {
  if (source == this || source == nullptr) return;
  Allocate(source->width, source->height);
  if (source->gcProxy != nullptr) Ds_EnsureProxy(&gcProxy, DS_KIND_GRID, this);
  const int64_t n = std::min(CellCount(), source->CellCount());
  for (int64_t i = 0; i < n; ++i) Ds_StoreCopy(&store[i], &source->store[i], &gcProxy, DS_KIND_GRID, this);
}

RValue* CDS_Grid::Cell(int32_t x, int32_t y) {
  if (store == nullptr || x < 0 || y < 0 || x >= width || y >= height) return nullptr;
  return &store[x + static_cast<int64_t>(y) * width];
}

void CDS_Grid::SetCell(int32_t handle, int32_t op, int32_t x, int32_t y, const RValue* value) {
  RValue* cell = Cell(x, y);
  if (cell == nullptr) {
    DebugConsole_Printf("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", handle, x, y, width,
                        height);
    return;
  }
  CellOp(op, cell, value);
}

void CDS_Grid::CellOp(int32_t op, RValue* cell, const RValue* value) {
  switch (op) {
    case DS_GRID_SET:
      Ds_StoreCopy(cell, value, &gcProxy, DS_KIND_GRID, this);
      break;
    case DS_GRID_ADD: {
      if (cell->kind == KIND_STRING && value->kind == KIND_STRING) {
        // Joined in full (no fixed-size buffer): a long result is not cut.
        const char* a = RValue_GetCString(cell);
        const char* b = RValue_GetCString(value);
        std::string joined(a != nullptr ? a : "");
        joined += b != nullptr ? b : "";
        RValue_AssignString(cell, joined.c_str());
        break;
      }
      const uint32_t ck = cell->Kind(), vk = value->Kind();
      if (ck != KIND_STRUCT && vk != KIND_STRUCT && ck != KIND_STRING && vk != KIND_STRING) {
        const double sum = AsDouble(cell) + AsDouble(value);
        RValue_AssignReal(cell, sum);
      } else {
        Ds_StoreCopy(cell, value, &gcProxy, DS_KIND_GRID, this);
      }
      break;
    }
    case DS_GRID_MULTIPLY: {
      if (IsString(cell) || IsString(value)) break;
      const double product = AsDouble(cell) * AsDouble(value);
      RValue_AssignReal(cell, product);
      break;
    }
    default:
      break;
  }
}

void CDS_Grid::RegionOp(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) {
  ForEach(*this, Rectangle(*this, x1, y1, x2, y2), [&](int64_t, int64_t, RValue* cell) {
    CellOp(op, cell, value);
    return true;
  });
}

void CDS_Grid::DiskOp(int32_t op, double cx, double cy, double r, const RValue* value) {
  ForEach(*this, Disk(*this, cx, cy, r), [&](int64_t, int64_t, RValue* cell) {
    CellOp(op, cell, value);
    return true;
  });
}

void CDS_Grid::GridRegionOp(int32_t op, CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x,
                            int32_t y) {
  if (source == nullptr || source->store == nullptr || store == nullptr) return;
  // 64-bit throughout: -x of the smallest int32 must not overflow.
  int64_t sx0 = std::max<int64_t>(0, std::min(x1, x2));
  if (x < 0) sx0 -= x;
  const int64_t sx1 = std::min<int64_t>(static_cast<int64_t>(source->width) - 1, std::max(x1, x2));
  const int64_t dx0 = std::max<int64_t>(0, x);
  int64_t sy0 = std::max<int64_t>(0, std::min(y1, y2));
  if (y < 0) sy0 -= y;
  const int64_t sy1 = std::min<int64_t>(static_cast<int64_t>(source->height) - 1, std::max(y1, y2));
  const int64_t dy0 = std::max<int64_t>(0, y);
  if (sx0 > sx1 || sy0 > sy1) return;
  if (gcProxy == nullptr && source->gcProxy != nullptr) Ds_EnsureProxy(&gcProxy, DS_KIND_GRID, this);

  // Walk against the direction of the shift so that a copy within one grid
  // reads each source cell before overwriting it.
  const bool xDown = dx0 > sx0;
  const bool yDown = dy0 > sy0;
  const int64_t nx = sx1 - sx0 + 1, ny = sy1 - sy0 + 1;
  for (int64_t i = 0; i < nx; ++i) {
    const int64_t sx = xDown ? sx1 - i : sx0 + i;
    const int64_t dx = dx0 + sx - sx0;
    if (sx < 0 || sx >= source->width || dx < 0 || dx >= width) continue;
    for (int64_t j = 0; j < ny; ++j) {
      const int64_t sy = yDown ? sy1 - j : sy0 + j;
      const int64_t dy = dy0 + sy - sy0;
      if (sy < 0 || sy >= source->height || dy < 0 || dy >= height) continue;
      CellOp(op, &store[dx + dy * width], &source->store[sx + sy * source->width]);
    }
  }
}

void CDS_Grid::RegionMax(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  Extreme(*this, out, Rectangle(*this, x1, y1, x2, y2), 1, kMaxWarning);
}
void CDS_Grid::RegionMin(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  Extreme(*this, out, Rectangle(*this, x1, y1, x2, y2), -1,
          "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n");
}
void CDS_Grid::RegionMean(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  SumPlainNumbers(*this, out, Rectangle(*this, x1, y1, x2, y2), true);
}
void CDS_Grid::RegionSum(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  double sum = 0;
  ForEach(*this, Rectangle(*this, x1, y1, x2, y2), [&](int64_t, int64_t, RValue* cell) {
    sum += Arg_GetReal(cell, 0);
    return true;
  });
  RValue_AssignReal(out, sum);
}
void CDS_Grid::RegionValueExists(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) {
  Locate(*this, out, Rectangle(*this, x1, y1, x2, y2), value, 0);
}
void CDS_Grid::RegionValueX(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) {
  Locate(*this, out, Rectangle(*this, x1, y1, x2, y2), value, 1);
}
void CDS_Grid::RegionValueY(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value) {
  Locate(*this, out, Rectangle(*this, x1, y1, x2, y2), value, 2);
}

void CDS_Grid::DiskMax(RValue* out, double cx, double cy, double r) {
  Extreme(*this, out, Disk(*this, cx, cy, r), 1, kMaxWarning);
}
void CDS_Grid::DiskMin(RValue* out, double cx, double cy, double r) {
  Extreme(*this, out, Disk(*this, cx, cy, r), -1,
          "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n");
}
void CDS_Grid::DiskMean(RValue* out, double cx, double cy, double r) {
  SumPlainNumbers(*this, out, Disk(*this, cx, cy, r), true);
}
void CDS_Grid::DiskSum(RValue* out, double cx, double cy, double r) {
  SumPlainNumbers(*this, out, Disk(*this, cx, cy, r), false);
}
void CDS_Grid::DiskValueExists(RValue* out, double cx, double cy, double r, const RValue* value) {
  Locate(*this, out, Disk(*this, cx, cy, r), value, 0);
}
void CDS_Grid::DiskValueX(RValue* out, double cx, double cy, double r, const RValue* value) {
  Locate(*this, out, Disk(*this, cx, cy, r), value, 1);
}
void CDS_Grid::DiskValueY(RValue* out, double cx, double cy, double r, const RValue* value) {
  Locate(*this, out, Disk(*this, cx, cy, r), value, 2);
}

namespace {
struct GridSortContext {
  const CDS_Grid* grid;
  int32_t column;
  int direction;
};
int CompareRows(int32_t a, int32_t b, void* context) {
  auto* c = static_cast<GridSortContext*>(context);
  const int64_t w = c->grid->width;
  return Ds_Compare(&c->grid->store[c->column + a * w], &c->grid->store[c->column + b * w]) * c->direction;
}
}  // namespace

void CDS_Grid::Sort(int32_t column, bool ascending) {
  if (column < 0 || column >= width || CellCount() == 0 || height < 2) return;
  std::vector<int32_t> order(static_cast<size_t>(height));
  for (int32_t i = 0; i < height; ++i) order[static_cast<size_t>(i)] = i;
  GridSortContext context{this, column, ascending ? 1 : -1};
  Ds_SortIndices(order.data(), height, CompareRows, &context);
  // Rows move as wholes into a new store: values move, nothing is copied.
  RValue* sorted = Ds_ResizeStore(nullptr, CellCount());
  for (int64_t r = 0; r < height; ++r) {
    const int64_t from = order[static_cast<size_t>(r)];
    for (int64_t x = 0; x < width; ++x) sorted[x + r * width] = store[x + from * width];
  }
  Ds_FreeStore(store);
  store = sorted;
}

void CDS_Grid::Shuffle() {
  DsRandomIntFn random = Ds_RandomInt();
  if (random == nullptr || CellCount() == 0) return;
  const int64_t swaps = CellCount() * 8;
  for (int64_t n = 0; n < swaps; ++n) {
    const int64_t x1 = random(width) % static_cast<uint32_t>(width);
    const int64_t x2 = random(width) % static_cast<uint32_t>(width);
    const int64_t y1 = random(height) % static_cast<uint32_t>(height);
    const int64_t y2 = random(height) % static_cast<uint32_t>(height);
    if (x1 == x2 && y1 == y2) continue;
    RValue& a = store[x1 + y1 * width];
    RValue& b = store[x2 + y2 * width];
    const RValue t = a;
    a = b;
    b = t;
  }
}

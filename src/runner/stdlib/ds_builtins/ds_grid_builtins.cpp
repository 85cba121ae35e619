// The ds_grid_* built-ins, the guarded and unguarded bodies of ds_grid_get
// and ds_grid_set, and the grid operations compiled code calls directly.
// Grids take no lock: they are used from the main thread only.
#include <algorithm>
#include <cmath>

#include "runner/core/console.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/stdlib/ds/ds_common.h"
#include "runner/stdlib/ds/ds_grid.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds_builtins/ds_builtins.h"
#include "runner/stdlib/ds_builtins/ds_builtins_internal.h"

using namespace dsb;

namespace {
DsMotionGridFromGridFn g_motionGridConverter = nullptr;

void ReadOutOfRange(int32_t handle, const CDS_Grid* grid, int32_t x, int32_t y) {
  DebugConsole_Printf("Grid %d, index out of bounds reading [%d,%d] - size is [%d,%d]\n", handle, x, y, grid->width,
                      grid->height);
}
void WriteOutOfRange(int32_t handle, const CDS_Grid* grid, int32_t x, int32_t y) {
  DebugConsole_Printf("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", handle, x, y, grid->width,
                      grid->height);
}

// The grid a cell built-in names (args 0) and the cell (args 1 and 2), read
// in that order: a handle naming no grid reports the handle error and leaves
// the coordinates unread.
struct CellTarget {
  int32_t handle = 0;
  CDS_Grid* grid = nullptr;
  int32_t x = 0, y = 0;
};
CellTarget ReadCellTarget(RValue* args) {
  CellTarget t;
  t.handle = Arg_GetInt32(args, 0);
  t.grid = Ds_Tables().grids.Get(t.handle);
  if (t.grid == nullptr) {
    ReportBadHandle();
    return t;
  }
  t.x = Arg_GetInt32(args, 1);
  t.y = Arg_GetInt32(args, 2);
  return t;
}

// A single-cell set, add or multiply with its handle and coordinates read.
void CellBuiltin(int32_t argc, RValue* args, int32_t op) {
  Args<4> a(args, argc);
  const CellTarget t = ReadCellTarget(a.get());
  if (t.grid != nullptr) t.grid->SetCell(t.handle, op, t.x, t.y, a + 3);
}

using RegionQuery = void (CDS_Grid::*)(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
using DiskQuery = void (CDS_Grid::*)(RValue* out, double xm, double ym, double r);
using RegionSearch = void (CDS_Grid::*)(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                                        const RValue* value);
using DiskSearch = void (CDS_Grid::*)(RValue* out, double xm, double ym, double r, const RValue* value);

void RegionQueryBuiltin(RValue* result, int32_t argc, RValue* args, RegionQuery query) {
  Args<5> a(args, argc);
  CDS_Grid* grid = GridArg(a.get(), 0);
  if (grid == nullptr) return;
  const int32_t x1 = Arg_GetInt32(a.get(), 1), y1 = Arg_GetInt32(a.get(), 2);
  const int32_t x2 = Arg_GetInt32(a.get(), 3), y2 = Arg_GetInt32(a.get(), 4);
  (grid->*query)(result, x1, y1, x2, y2);
}

void DiskQueryBuiltin(RValue* result, int32_t argc, RValue* args, DiskQuery query) {
  Args<4> a(args, argc);
  CDS_Grid* grid = GridArg(a.get(), 0);
  if (grid == nullptr) return;
  const double xm = Arg_GetReal(a.get(), 1), ym = Arg_GetReal(a.get(), 2), r = Arg_GetReal(a.get(), 3);
  (grid->*query)(result, xm, ym, r);
}

void RegionSearchBuiltin(RValue* result, int32_t argc, RValue* args, RegionSearch search) {
  Args<6> a(args, argc);
  CDS_Grid* grid = GridArg(a.get(), 0);
  if (grid == nullptr) return;
  const int32_t x1 = Arg_GetInt32(a.get(), 1), y1 = Arg_GetInt32(a.get(), 2);
  const int32_t x2 = Arg_GetInt32(a.get(), 3), y2 = Arg_GetInt32(a.get(), 4);
  (grid->*search)(result, x1, y1, x2, y2, a + 5);
}

void DiskSearchBuiltin(RValue* result, int32_t argc, RValue* args, DiskSearch search) {
  Args<5> a(args, argc);
  CDS_Grid* grid = GridArg(a.get(), 0);
  if (grid == nullptr) return;
  const double xm = Arg_GetReal(a.get(), 1), ym = Arg_GetReal(a.get(), 2), r = Arg_GetReal(a.get(), 3);
  (grid->*search)(result, xm, ym, r, a + 4);
}

// The greatest (sign 1) or least (-1) cell of a disk, each built-in naming
// itself in its mixed-value warning. Bounds are clamped while still doubles,
// so no out-of-range or NaN bound is ever converted.
void DiskExtreme(RValue* result, int32_t argc, RValue* args, int sign, const char* warning) {
  Args<4> a(args, argc);
  CDS_Grid* grid = GridArg(a.get(), 0);
  if (grid == nullptr) return;
  const double xm = Arg_GetReal(a.get(), 1), ym = Arg_GetReal(a.get(), 2), r = Arg_GetReal(a.get(), 3);
  if (grid->CellCount() == 0) return;
  const double x0 = std::max(0.0, std::floor(xm - r));
  const double x1 = std::min(static_cast<double>(grid->width) - 1, std::ceil(xm + r));
  const double y0 = std::max(0.0, std::floor(ym - r));
  const double y1 = std::min(static_cast<double>(grid->height) - 1, std::ceil(ym + r));
  if (!(x0 <= x1) || !(y0 <= y1)) return;
  const double r2 = r * r;
  const bool check = Ds_AccessCheck();
  const RValue* candidate = nullptr;
  bool mixed = false;
  for (int64_t x = static_cast<int64_t>(x0); x <= static_cast<int64_t>(x1); ++x) {
    for (int64_t y = static_cast<int64_t>(y0); y <= static_cast<int64_t>(y1); ++y) {
      const double dx = static_cast<double>(x) - xm, dy = static_cast<double>(y) - ym;
      if (!(dx * dx + dy * dy <= r2)) continue;
      const RValue* q = &grid->store[x + y * grid->width];
      if (candidate == nullptr) {
        candidate = q;
        continue;
      }
      if (check && (candidate->Kind() == KIND_STRING) != (q->Kind() == KIND_STRING)) mixed = true;
      const int c = Ds_Compare(candidate, q);
      if (sign > 0 ? c < 0 : c > 0) candidate = q;
    }
  }
  if (candidate != nullptr) RValue_Assign(result, candidate);
  if (mixed) DebugConsole_Printf("%s", warning);
}

// The cell a guarded or unguarded get reads: null outside the grid.
RValue* CellOf(CDS_Grid* grid, int32_t x, int32_t y) { return grid != nullptr ? grid->Cell(x, y) : nullptr; }
}  // namespace

// --- Lifetime and size -----------------------------------------------------------------------------

int32_t DsGrid_Create(int32_t width, int32_t height) { return Ds_Tables().grids.Create(new CDS_Grid(width, height)); }

ZQ_BUILTIN(F_DsGridCreate) {
  Args<2> a(args, argc);
  const int32_t width = Arg_GetInt32(a.get(), 0);
  const int32_t height = Arg_GetInt32(a.get(), 1);
  SetReal(result, DsGrid_Create(width, height));
}

ZQ_BUILTIN(F_DsGridDestroy) {
  Args<1> a(args, argc);
  const int32_t handle = Arg_GetInt32(a.get(), 0);
  if (Ds_Tables().grids.Get(handle) == nullptr) {
    ReportBadHandle();
    return;
  }
  delete Ds_Tables().grids.Take(handle);
}

ZQ_BUILTIN(F_DsGridCopy) {
  Args<2> a(args, argc);
  CDS_Grid* dest = GridArg(a.get(), 0);
  if (dest == nullptr) return;
  CDS_Grid* source = GridArg(a.get(), 1);
  if (source == nullptr) return;
  if (source == dest) {
    // The destination is reset before the cells are read: every cell ends 0.
    dest->Allocate(dest->width, dest->height);
    return;
  }
  dest->Copy(source);
}

ZQ_BUILTIN(F_DsGridResize) {
  Args<3> a(args, argc);
  CDS_Grid* grid = GridArg(a.get(), 0);
  if (grid == nullptr) return;
  const int32_t width = Arg_GetInt32(a.get(), 1);
  const int32_t height = Arg_GetInt32(a.get(), 2);
  grid->Resize(width, height);
}

ZQ_BUILTIN(F_DsGridWidth) {
  Args<1> a(args, argc);
  if (CDS_Grid* grid = GridArg(a.get(), 0)) SetReal(result, grid->width);
}

ZQ_BUILTIN(F_DsGridHeight) {
  Args<1> a(args, argc);
  if (CDS_Grid* grid = GridArg(a.get(), 0)) SetReal(result, grid->height);
}

ZQ_BUILTIN(F_DsGridClear) {
  Args<2> a(args, argc);
  if (CDS_Grid* grid = GridArg(a.get(), 0)) grid->Clear(a + 1);
}

// --- Single cells ----------------------------------------------------------------------------------

ZQ_BUILTIN(F_DsGridSet) { CellBuiltin(argc, args, DS_GRID_SET); }
ZQ_BUILTIN(F_DsGridAdd) { CellBuiltin(argc, args, DS_GRID_ADD); }
ZQ_BUILTIN(F_DsGridMultiply) {
  CellBuiltin(argc, args, DS_GRID_MULTIPLY);
}

namespace {
// pre: the result is the stored value; post: what the cell held before.
void SetWithResult(RValue* result, int32_t argc, RValue* args, bool post) {
  Args<4> a(args, argc);
  const CellTarget t = ReadCellTarget(a.get());
  if (t.grid == nullptr) return;
  RValue* cell = t.grid->Cell(t.x, t.y);
  if (cell == nullptr) {
    WriteOutOfRange(t.handle, t.grid, t.x, t.y);
    return;
  }
  RValue_Assign(result, post ? cell : a + 3);
  t.grid->CellOp(DS_GRID_SET, cell, a + 3);
}
}  // namespace

ZQ_BUILTIN(F_DsGridSetPre) {
  SetWithResult(result, argc, args, false);
}
ZQ_BUILTIN(F_DsGridSetPost) {
  SetWithResult(result, argc, args, true);
}

ZQ_BUILTIN(F_DsGridGet) {
  Args<3> a(args, argc);
  const CellTarget t = ReadCellTarget(a.get());
  if (t.grid == nullptr) return;
  if (RValue* cell = t.grid->Cell(t.x, t.y))
    RValue_Assign(result, cell);
  else
    ReadOutOfRange(t.handle, t.grid, t.x, t.y);
}

// The unguarded bodies skip every message; they still refuse a missing grid
// or a cell outside it, so a wrong call reads undefined or writes nothing
// instead of touching memory outside the grid.
ZQ_BUILTIN(F_DsGridGetUnguarded) {
  Args<3> a(args, argc);
  const int32_t handle = Arg_GetInt32(a.get(), 0);
  const int32_t x = Arg_GetInt32(a.get(), 1);
  const int32_t y = Arg_GetInt32(a.get(), 2);
  if (RValue* cell = CellOf(Ds_Tables().grids.Get(handle), x, y)) RValue_Assign(result, cell);
}

ZQ_BUILTIN(F_DsGridSetUnguarded) {
  Args<4> a(args, argc);
  const int32_t handle = Arg_GetInt32(a.get(), 0);
  const int32_t x = Arg_GetInt32(a.get(), 1);
  const int32_t y = Arg_GetInt32(a.get(), 2);
  CDS_Grid* grid = Ds_Tables().grids.Get(handle);
  if (RValue* cell = CellOf(grid, x, y)) grid->CellOp(DS_GRID_SET, cell, a + 3);
}

void Register_GridAccessors(bool guarded) {
  Builtin_SetFunction("ds_grid_set", guarded ? F_DsGridSet : F_DsGridSetUnguarded);
  Builtin_SetFunction("ds_grid_get", guarded ? F_DsGridGet : F_DsGridGetUnguarded);
}

RValue* DsGrid_Get(RValue* result, int32_t handle, int32_t x, int32_t y) {
  RValue_Free(result);
  RValue_InitUndefined(result);
  CDS_Grid* grid = Ds_Tables().grids.Get(handle);
  if (!Ds_AccessCheck()) {
    if (RValue* cell = CellOf(grid, x, y)) RValue_Assign(result, cell);
    return result;
  }
  if (grid == nullptr) {
    ReportBadHandle();
    return result;
  }
  if (RValue* cell = grid->Cell(x, y))
    RValue_Assign(result, cell);
  else
    ReadOutOfRange(handle, grid, x, y);
  return result;
}

void DsGrid_Set(int32_t handle, int32_t x, int32_t y, const RValue* value) {
  CDS_Grid* grid = Ds_Tables().grids.Get(handle);
  if (!Ds_AccessCheck()) {
    if (RValue* cell = CellOf(grid, x, y)) grid->CellOp(DS_GRID_SET, cell, value);
    return;
  }
  if (grid == nullptr) {
    ReportBadHandle();
    return;
  }
  grid->SetCell(handle, DS_GRID_SET, x, y, value);
}

// --- Regions, disks and grid regions ------------------------------------------------------------------

void DsGrid_RegionWrite(RValue* /*result*/, int32_t argc, RValue* args, int32_t op) {
  Args<6> a(args, argc);
  CDS_Grid* grid = GridArg(a.get(), 0);
  if (grid == nullptr) return;
  const int32_t x1 = Arg_GetInt32(a.get(), 1), y1 = Arg_GetInt32(a.get(), 2);
  const int32_t x2 = Arg_GetInt32(a.get(), 3), y2 = Arg_GetInt32(a.get(), 4);
  grid->RegionOp(op, x1, y1, x2, y2, a + 5);
}

void DsGrid_DiskWrite(RValue* /*result*/, int32_t argc, RValue* args, int32_t op) {
  Args<5> a(args, argc);
  CDS_Grid* grid = GridArg(a.get(), 0);
  if (grid == nullptr) return;
  const double xm = Arg_GetReal(a.get(), 1), ym = Arg_GetReal(a.get(), 2), r = Arg_GetReal(a.get(), 3);
  grid->DiskOp(op, xm, ym, r, a + 4);
}

void DsGrid_GridRegionWrite(RValue* /*result*/, int32_t argc, RValue* args, int32_t op) {
  Args<8> a(args, argc);
  CDS_Grid* grid = GridArg(a.get(), 0);
  if (grid == nullptr) return;
  CDS_Grid* source = GridArg(a.get(), 1);
  if (source == nullptr) return;
  const int32_t x1 = Arg_GetInt32(a.get(), 2), y1 = Arg_GetInt32(a.get(), 3);
  const int32_t x2 = Arg_GetInt32(a.get(), 4), y2 = Arg_GetInt32(a.get(), 5);
  const int32_t x = Arg_GetInt32(a.get(), 6), y = Arg_GetInt32(a.get(), 7);
  grid->GridRegionOp(op, source, x1, y1, x2, y2, x, y);
}

// --- Statistics and searches ----------------------------------------------------------------------------

namespace {
// A query's forms: the statistics have region and disk forms, the searches
// their two value-taking forms. The disk max and min are DiskExtreme's.
struct QueryForms {
  RegionQuery region;
  DiskQuery disk;
  RegionSearch regionSearch;
  DiskSearch diskSearch;
};
constexpr QueryForms kQueries[] = {
    {&CDS_Grid::RegionSum, &CDS_Grid::DiskSum, nullptr, nullptr},
    {&CDS_Grid::RegionMax, nullptr, nullptr, nullptr},
    {&CDS_Grid::RegionMin, nullptr, nullptr, nullptr},
    {&CDS_Grid::RegionMean, &CDS_Grid::DiskMean, nullptr, nullptr},
    {nullptr, nullptr, &CDS_Grid::RegionValueExists, &CDS_Grid::DiskValueExists},
    {nullptr, nullptr, &CDS_Grid::RegionValueX, &CDS_Grid::DiskValueX},
    {nullptr, nullptr, &CDS_Grid::RegionValueY, &CDS_Grid::DiskValueY},
};
}  // namespace

void DsGrid_RegionQuery(RValue* result, int32_t argc, RValue* args, DsGridQuery query) {
  const QueryForms& forms = kQueries[static_cast<int32_t>(query)];
  if (forms.region != nullptr)
    RegionQueryBuiltin(result, argc, args, forms.region);
  else
    RegionSearchBuiltin(result, argc, args, forms.regionSearch);
}

void DsGrid_DiskQuery(RValue* result, int32_t argc, RValue* args, DsGridQuery query) {
  if (query == DsGridQuery::Max) {
    DiskExtreme(result, argc, args, 1,
                "Warning:: ds_grid_get_disk_max called on grid with mix of strings and numerical values\n");
    return;
  }
  if (query == DsGridQuery::Min) {
    DiskExtreme(result, argc, args, -1,
                "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n");
    return;
  }
  const QueryForms& forms = kQueries[static_cast<int32_t>(query)];
  if (forms.disk != nullptr)
    DiskQueryBuiltin(result, argc, args, forms.disk);
  else
    DiskSearchBuiltin(result, argc, args, forms.diskSearch);
}

// --- Order ------------------------------------------------------------------------------------------------

ZQ_BUILTIN(F_DsGridShuffle) {
  Args<1> a(args, argc);
  if (CDS_Grid* grid = GridArg(a.get(), 0)) grid->Shuffle();
}

ZQ_BUILTIN(F_DsGridSort) {
  Args<3> a(args, argc);
  CDS_Grid* grid = GridArg(a.get(), 0);
  if (grid == nullptr) return;
  const int32_t column = Arg_GetInt32(a.get(), 1);
  const bool ascending = Arg_GetBool(a.get(), 2);
  grid->Sort(column, ascending);
}

// --- Motion grids -----------------------------------------------------------------------------------------

void DsGrid_SetMotionGridConverter(DsMotionGridFromGridFn fn) { g_motionGridConverter = fn; }

ZQ_BUILTIN(F_DsGridToMpGrid) {
  Args<2> a(args, argc);
  const int32_t grid = Arg_GetInt32(a.get(), 0);
  const int32_t motionGrid = Arg_GetInt32(a.get(), 1);
  RValue* function = argc >= 3 ? Arg_GetMethod(args, 2, self, other) : nullptr;
  if (g_motionGridConverter != nullptr) g_motionGridConverter(motionGrid, grid, function);
}

// ds_grid: a width × height table of owned values; cell (x, y) is
// store[x + y * width]. Rectangles and disks are clipped to the grid and
// visited x ascending outside, y ascending inside: that order decides ties
// and first matches.
#pragma once

#include <cstdint>

#include "runner/script/rvalue.h"

class ZQObjectBase;

enum DsGridOp : int32_t {
  DS_GRID_SET = 1,
  DS_GRID_ADD = 2,
  DS_GRID_MULTIPLY = 3,
};

class CDS_Grid {
 public:
  CDS_Grid(int32_t width, int32_t height);
  ~CDS_Grid();  // FreeValues
  CDS_Grid(const CDS_Grid&) = delete;
  CDS_Grid& operator=(const CDS_Grid&) = delete;

  // Releases every cell; a width or height of 0 or less leaves no store
  // (the given sizes are kept), else every cell is the number 0.
  void Allocate(int32_t newWidth, int32_t newHeight);
  // Keeps the cells where old and new sizes overlap, at the same (x, y).
  void Resize(int32_t newWidth, int32_t newHeight);
  void FreeValues();
  void Clear(const RValue* value);
  void Copy(const CDS_Grid* source);

  // Cell (x, y) or null outside the grid.
  RValue* Cell(int32_t x, int32_t y);
  int64_t CellCount() const;

  // Outside the grid prints "Grid %d, index out of bounds writing [%d,%d] -
  // size is [%d,%d]\n" to the debug console and changes nothing.
  void SetCell(int32_t handle, int32_t op, int32_t x, int32_t y, const RValue* value);
  void CellOp(int32_t op, RValue* cell, const RValue* value);

  void RegionOp(int32_t op, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
  void DiskOp(int32_t op, double cx, double cy, double r, const RValue* value);
  void GridRegionOp(int32_t op, CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x,
                    int32_t y);

  void RegionMax(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void RegionMin(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void RegionMean(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void RegionSum(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void RegionValueExists(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
  void RegionValueX(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);
  void RegionValueY(RValue* out, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const RValue* value);

  void DiskMax(RValue* out, double cx, double cy, double r);
  void DiskMin(RValue* out, double cx, double cy, double r);
  void DiskMean(RValue* out, double cx, double cy, double r);
  void DiskSum(RValue* out, double cx, double cy, double r);
  void DiskValueExists(RValue* out, double cx, double cy, double r, const RValue* value);
  void DiskValueX(RValue* out, double cx, double cy, double r, const RValue* value);
  void DiskValueY(RValue* out, double cx, double cy, double r, const RValue* value);

  // Orders the rows by the cells of one column (nothing for a column outside
  // the grid); rows move as wholes.
  void Sort(int32_t column, bool ascending);
  void Shuffle();

  void Write(char** out) const;
  bool Read(const char* text, bool legacy);

  RValue* store = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  ZQObjectBase* gcProxy = nullptr;

 private:
  void ReleaseCells();
};

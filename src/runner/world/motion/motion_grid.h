// Motion-planning grids: a rectangle of the room cut into equal cells, each
// free (0) or forbidden (-1), and a breadth-first search for a shortest route
// of cells that fills a path. Grids live in a process-wide table; a grid's id
// is its slot. Operations on an unknown id do nothing (or give their failure
// value). Main thread only: the search's work queue is shared.
#pragma once

#include <cstdint>
#include <vector>

class CPath;
struct RValue;

struct CGrid {
  int32_t left = 0;
  int32_t top = 0;
  int32_t cellWidth = 1;
  int32_t cellHeight = 1;
  int32_t hcells = 0;
  int32_t vcells = 0;
  // Column-major: the cell (h, v) is cells[h * vcells + v]. During a search
  // a positive value is the distance from the start plus 1.
  std::vector<int32_t> cells;
};

int32_t MotionGrid_Create(int32_t left, int32_t top, int32_t hcells, int32_t vcells, int32_t cellWidth,
                          int32_t cellHeight);
void MotionGrid_Destroy(int32_t id);
void MotionGrid_FreeAll();
CGrid* MotionGrid_Get(int32_t id);  // null when none
// Live grids; *highest gets the highest live id (-1 when none) and *length
// the table's length, when they are not null.
int32_t MpGrid_CountLive(int32_t* highest, int32_t* length);

void MotionGrid_ClearAll(int32_t id);
// mp_grid_draw: each cell, column by column, as a filled rectangle, red
// (255) when forbidden and green (0x8000) otherwise, through the drawing
// hook; nothing for an unknown grid or without the graphics layer.
void MotionGrid_Draw(int32_t id);
struct MotionGridDrawHooks {
  // A filled rectangle of one colour (all four corners) at the draw alpha.
  void (*fillRectangle)(float x1, float y1, float x2, float y2, uint32_t colour) = nullptr;
};
MotionGridDrawHooks& MotionGrid_DrawHooks();
void MotionGrid_SetCell(int32_t id, int32_t h, int32_t v, int32_t value);  // ignored outside the grid
int32_t MotionGrid_GetCell(int32_t id, int32_t h, int32_t v);             // -1 outside or unknown
// Sets every cell the rectangle (room coordinates, any corner order) covers.
void MotionGrid_SetRectangle(int32_t id, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
// path must not be null. False for an unknown grid, a start or goal outside the grid or
// forbidden, or no route; otherwise the path becomes the open straight route
// start point, cell centres, goal point.
bool MotionGrid_FindPath(int32_t id, CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal,
                         bool allowDiagonal);

// ds_grid_to_mp_grid's conversion (installed into the ds built-ins at
// start-up): every cell of the motion grid becomes forbidden (-1) or free (0)
// from the ds grid cell at the same column and row. Without a callable a cell
// is free when its value as a number is exactly 0; with one, forbidden when
// the callable (value, column, row) answers true. An unknown grid or a size
// mismatch reports an error and changes nothing.
void MotionGrid_FromDSGrid(int32_t motionGrid, int32_t grid, RValue* function);

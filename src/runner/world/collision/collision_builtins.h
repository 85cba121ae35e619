// The built-ins through which scripts ask which instances lie where: the
// collision shapes (collision_*), the place and position tests, finding,
// counting and measuring instances, the _list forms that fill a script's
// ds_list, and the pure geometry tests (point_in_*, rectangle_in_*).
//
// Results: an instance is returned as an instance reference (kind ref, id in
// the low word, 0x7FF80000 in the high word), no instance as the number -4;
// tests return 1 or 0, except position_meeting which returns a bool.
#pragma once

#include <cstdint>
#include <span>

#include "runner/script/builtins.h"

class CInstance;

// The area's built-ins (the game family registers them in its order), and
// all of them entered in table order.
std::span<const BuiltinDef> Collision_Builtins();
void Register_CollisionFunctions();

// For compiled code: place_free on self.
bool Instance_PlaceFree(CInstance* self, float x, float y);
// For compiled code: instance_number (-1 self, -2 other).
int32_t Instance_Number(CInstance* self, CInstance* other, int32_t id);

// Geometry helpers shared with other families (single precision).
bool Point_InTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3);
// 0 apart, 1 the source lies inside, 2 partly overlapping.
int32_t Rectangle_InRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2, float dy2);
int32_t Rectangle_InTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2,
                             float x3, float y3);
int32_t Rectangle_InCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float r);

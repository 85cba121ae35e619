// Step planners that move an instance toward a goal while avoiding
// collisions, one step per call, or record such a walk as a path without
// moving the instance: the linear kind stops at the first blocked step, the
// potential-field kind turns away from obstacles within a rotation limit and
// with a look-ahead (Motion_PotentialSettings). Also the marking of the
// motion-grid cells an instance covers.
//
// Obstacles: object id -3 with checkAll means any instance, -3 without it
// only solid instances; any other id names an object or an instance.
// Main thread only: the planners move instances and run collision queries.
#pragma once

#include <cstdint>

class CInstance;
class CPath;
struct CGrid;

// Direction in degrees, [0, 360), counter-clockwise with y growing downward.
float Motion_PointDirection(float x1, float y1, float x2, float y2);
// True when the instance placed at (x, y) meets no obstacle.
bool Motion_PlaceIsFree(CInstance *instance, float x, float y, int32_t object,
                        bool checkAll);

// True when the instance stands on the goal or the goal lay within this step
// (also when that last step was blocked).
bool Motion_LinearStep(CInstance *instance, float xgoal, float ygoal,
                       float stepSize, int32_t object, bool checkAll);
bool Motion_PotentialStep(CInstance *instance, float xgoal, float ygoal,
                          float stepSize, int32_t object, bool checkAll);
// One potential-field attempt in the direction: true when the instance moved.
bool Motion_TryDirection(float direction, CInstance *instance, float stepSize,
                         int32_t object, bool checkAll);

// The path becomes the open straight walk from the instance's position; the
// instance ends where it started, with its old direction. True when the goal
// was reached. The potential walk gives up once the path is longer than the
// straight distance times factor, or after 101 passes in a row that add no
// length.
bool Motion_LinearPath(CInstance *instance, CPath *path, float xgoal,
                       float ygoal, float stepSize, int32_t object,
                       bool checkAll);
bool Motion_PotentialPath(CInstance *instance, CPath *path, float xgoal,
                          float ygoal, float stepSize, float factor,
                          int32_t object, bool checkAll);

// Forbids the grid cells the instance covers: by its bounding box, or, when
// precise (or the instance's sprite collides as a rotated rectangle), only
// the cells its shape really touches.
void MotionGrid_MarkInstance(CGrid *grid, CInstance *instance, bool precise);

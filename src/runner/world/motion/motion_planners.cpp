// Linear and potential-field step planners, and the grid cells an instance
// covers.
#include "runner/world/motion/motion_planners.h"

#include <cmath>

#include "runner/script/convert.h"
#include "runner/script/instance.h"
#include "runner/world/collision/collision_sprite.h"
#include "runner/world/collision/queries.h"
#include "runner/world/motion/motion.h"
#include "runner/world/motion/motion_grid.h"
#include "runner/world/motion/path.h"
#include "runner/world/options/game_options.h"

namespace {

constexpr int32_t kPlannerAll = -3;
constexpr float kPlannerPi = 3.1415927f;
constexpr float kPathPointSpeed = 100.0f;
// Passes in a row without growth after which a potential walk gives up.
constexpr int32_t kMaxStalls = 100;

float Distance(const CInstance *i, float xgoal, float ygoal) {
  const float dx = i->x - xgoal, dy = i->y - ygoal;
  return std::sqrt(dx * dx + dy * dy);
}

bool AtGoal(const CInstance *i, float xgoal, float ygoal) {
  return i->x == xgoal && i->y == ygoal;
}

// Faces the point, then stands on it.
void MoveTo(CInstance *i, float x, float y) {
  i->SetDirection(Motion_PointDirection(i->x, i->y, x, y));
  i->SetPosition(x, y);
}

// The instance moves to the goal when it is free there.
void MoveToGoalIfFree(CInstance *i, float xgoal, float ygoal, int32_t object,
                      bool checkAll) {
  if (Motion_PlaceIsFree(i, xgoal, ygoal, object, checkAll))
    MoveTo(i, xgoal, ygoal);
}

// Angles so large that adding 360 no longer changes them are reduced first;
// below that bound the remainder equals what the loops give.
float Reduce(float f) {
  if (!std::isfinite(f))
    return 0.0f;
  return std::fabs(f) >= 16777216.0f ? std::fmod(f, 360.0f) : f;
}

float Wrap360(float f) {
  f = Reduce(f);
  while (f < 0.0f)
    f += 360.0f;
  while (f >= 360.0f)
    f -= 360.0f;
  return f;
}

// Tries directions ever further from the goal's, then turns on the spot.
void PotentialMove(CInstance *i, float xgoal, float ygoal, float stepSize,
                   int32_t object, bool checkAll) {
  const PotentialSettings &settings = Motion_PotentialSettings();
  const float g = Motion_PointDirection(i->x, i->y, xgoal, ygoal);
  for (float k = 0.0f; k < 180.0f; k += settings.rotationStep) {
    if (Motion_TryDirection(g - k, i, stepSize, object, checkAll))
      return;
    if (Motion_TryDirection(g + k, i, stepSize, object, checkAll))
      return;
  }
  if (settings.rotateOnSpot)
    i->SetDirection(i->i_direction + settings.maxRotation);
}

// A fresh open straight path starting at the instance.
void StartWalk(CPath *path, const CInstance *i) {
  path->Clear();
  path->SetKind(CPath::KIND_STRAIGHT);
  path->SetClosed(false);
  path->AddPoint(i->x, i->y, kPathPointSpeed);
}

// Puts the instance back where a walk found it.
struct WalkRestore {
  CInstance *instance;
  float x, y, direction;
  explicit WalkRestore(CInstance *i)
      : instance(i), x(i->x), y(i->y), direction(i->i_direction) {}
  ~WalkRestore() {
    instance->SetPosition(x, y);
    instance->SetDirection(direction);
  }
  WalkRestore(const WalkRestore &) = delete;
  WalkRestore &operator=(const WalkRestore &) = delete;
};

} // namespace

float Motion_PointDirection(float x1, float y1, float x2, float y2) {
  const float dx = x2 - x1, dy = y2 - y1;
  if (dx == 0.0f) {
    if (dy > 0.0f)
      return 270.0f;
    if (dy < 0.0f)
      return 90.0f;
    return 0.0f;
  }
  const float a = std::atan2(dy, dx) * 180.0f / kPlannerPi;
  return a <= 0.0f ? -a : 360.0f - a;
}

bool Motion_PlaceIsFree(CInstance *instance, float x, float y, int32_t object,
                        bool checkAll) {
  if (object == kPlannerAll)
    return checkAll ? Command_PlaceEmpty(instance, x, y, kPlannerAll)
                    : Command_PlaceFree(instance, x, y);
  return !Command_PlaceMeeting(instance, object, x, y);
}

bool Motion_LinearStep(CInstance *instance, float xgoal, float ygoal,
                       float stepSize, int32_t object, bool checkAll) {
  if (AtGoal(instance, xgoal, ygoal))
    return true;
  const float distance = Distance(instance, xgoal, ygoal);
  float tx = xgoal, ty = ygoal;
  const bool within = distance <= stepSize;
  if (!within) {
    tx = instance->x + (xgoal - instance->x) * stepSize / distance;
    ty = instance->y + (ygoal - instance->y) * stepSize / distance;
  }
  if (Motion_PlaceIsFree(instance, tx, ty, object, checkAll))
    MoveTo(instance, tx, ty);
  return within;
}

bool Motion_TryDirection(float direction, CInstance *instance, float stepSize,
                         int32_t object, bool checkAll) {
  const PotentialSettings &settings = Motion_PotentialSettings();
  // Unlike Wrap360, 0 passes through 360 here; both compare alike below.
  float f = Reduce(direction);
  while (f <= 0.0f)
    f += 360.0f;
  while (f >= 360.0f)
    f -= 360.0f;
  float difference = std::fabs(Wrap360(instance->i_direction) - f);
  if (difference > 180.0f)
    difference = 360.0f - difference;
  if (difference > settings.maxRotation)
    return false;

  const float radians = direction * kPlannerPi / 180.0f;
  const float c = std::cos(radians), s = std::sin(radians);
  const float aheadX = instance->x + c * stepSize * settings.ahead;
  const float aheadY = instance->y - s * stepSize * settings.ahead;
  if (!Motion_PlaceIsFree(instance, aheadX, aheadY, object, checkAll))
    return false;
  const float stepX = instance->x + c * stepSize,
              stepY = instance->y - s * stepSize;
  if (!Motion_PlaceIsFree(instance, stepX, stepY, object, checkAll))
    return false;
  instance->SetDirection(direction);
  instance->SetPosition(stepX, stepY);
  return true;
}

bool Motion_PotentialStep(CInstance *instance, float xgoal, float ygoal,
                          float stepSize, int32_t object, bool checkAll) {
  if (AtGoal(instance, xgoal, ygoal))
    return true;
  if (Distance(instance, xgoal, ygoal) <= stepSize) {
    MoveToGoalIfFree(instance, xgoal, ygoal, object, checkAll);
    return true;
  }
  PotentialMove(instance, xgoal, ygoal, stepSize, object, checkAll);
  return false;
}

bool Motion_LinearPath(CInstance *instance, CPath *path, float xgoal,
                       float ygoal, float stepSize, int32_t object,
                       bool checkAll) {
  if (path == nullptr || !(stepSize > 0.0f))
    return false;
  WalkRestore restore(instance);
  StartWalk(path, instance);
  for (;;) {
    if (AtGoal(instance, xgoal, ygoal)) {
      path->AddPoint(xgoal, ygoal, kPathPointSpeed);
      return true;
    }
    const float px = instance->x, py = instance->y;
    if (Motion_LinearStep(instance, xgoal, ygoal, stepSize, object, checkAll)) {
      path->AddPoint(xgoal, ygoal, kPathPointSpeed);
      return true;
    }
    if (instance->x == px && instance->y == py)
      return false;
    path->AddPoint(instance->x, instance->y, kPathPointSpeed);
  }
}

bool Motion_PotentialPath(CInstance *instance, CPath *path, float xgoal,
                          float ygoal, float stepSize, float factor,
                          int32_t object, bool checkAll) {
  if (path == nullptr || !(factor >= 1.0f) || !(stepSize > 0.0f))
    return false;
  WalkRestore restore(instance);
  const float longest = Distance(instance, xgoal, ygoal) * factor;
  StartWalk(path, instance);
  float lastLength = 0.0f;
  int32_t stalls = 0;
  for (;;) {
    if (AtGoal(instance, xgoal, ygoal)) {
      path->AddPoint(xgoal, ygoal, kPathPointSpeed);
      return true;
    }
    if (Distance(instance, xgoal, ygoal) <= stepSize) {
      MoveToGoalIfFree(instance, xgoal, ygoal, object, checkAll);
      path->AddPoint(xgoal, ygoal, kPathPointSpeed);
      return true;
    }
    PotentialMove(instance, xgoal, ygoal, stepSize, object, checkAll);
    path->AddPoint(instance->x, instance->y, kPathPointSpeed);
    const float length = path->GetLength();
    // Written as "not at most" so that a NaN length ends the walk too.
    if (!(length <= longest))
      return false;
    if (length != lastLength) {
      lastLength = length;
      stalls = 0;
    } else if (++stalls > kMaxStalls) {
      return false;
    }
  }
}

void MotionGrid_MarkInstance(CGrid *grid, CInstance *instance, bool precise) {
  if (grid == nullptr || instance == nullptr)
    return;
  const float e = Game_Options().collisionEdgeMargin ? 0.0f : 0.0001f;
  instance->UpdateBoundingBox(true);
  const InstanceBBox &box = instance->i_bbox;
  const float left = static_cast<float>(grid->left),
              top = static_cast<float>(grid->top);
  const float cw = static_cast<float>(grid->cellWidth),
              ch = static_cast<float>(grid->cellHeight);
  auto cell = [](float v) {
    return Double_ToInt32Saturating(std::trunc(static_cast<double>(v)));
  };
  int32_t h0 = cell((box.left + e - left) / cw),
          h1 = cell((box.right - e - left) / cw);
  int32_t v0 = cell((box.top + e - top) / ch),
          v1 = cell((box.bottom - e - top) / ch);
  if (h0 < 0)
    h0 = 0;
  if (v0 < 0)
    v0 = 0;
  if (h1 > grid->hcells - 1)
    h1 = grid->hcells - 1;
  if (v1 > grid->vcells - 1)
    v1 = grid->vcells - 1;

  bool test = precise;
  if (!test && instance->i_maskindex < 0) {
    const CollisionSprite *sprite =
        CollisionSprite_Get(instance->i_spriteindex);
    test = sprite != nullptr &&
           sprite->collisionKind == COLLISION_KIND_ROTATED_RECT;
  }
  for (int32_t h = h0; h <= h1; ++h) {
    for (int32_t v = v0; v <= v1; ++v) {
      int32_t &value = grid->cells[static_cast<size_t>(h) *
                                       static_cast<size_t>(grid->vcells) +
                                   v];
      if (!test) {
        value = -1;
        continue;
      }
      if (value < 0)
        continue;
      const float x1 = left + static_cast<float>(h) * cw,
                  y1 = top + static_cast<float>(v) * ch;
      const float x2 = left + static_cast<float>(h + 1) * cw - 1.0f,
                  y2 = top + static_cast<float>(v + 1) * ch - 1.0f;
      if (instance->CollideRectangle(x1, y1, x2, y2, true))
        value = -1;
    }
  }
}

// The collision and instance query built-ins: argument reading, self and
// other resolution, result encoding and the filling of script lists. The
// queries themselves are in queries.cpp.
#include "runner/world/collision/collision_builtins.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/instance.h"
#include "runner/stdlib/ds/ds_list.h"
#include "runner/stdlib/ds_builtins/ds_builtins.h"
#include "runner/world/collision/collision_tree.h"
#include "runner/world/collision/queries.h"
#include "runner/world/objects/object.h"
#include "runner/world/options/game_options.h"

namespace {

using builtin::FixedArgs;
using builtin::SetBool;
using builtin::SetReal;

constexpr int32_t kNoone = -4;
constexpr int32_t kAll = -3;

bool IsInstance(CInstance* instance) { return Object_IsInstance(Self_AsObject(instance)); }

void SetInstanceRef(RValue* result, int32_t id) {
  result->v64 = static_cast<int64_t>((uint64_t{0x7FF80000u} << 32) | static_cast<uint32_t>(id));
  result->flags = 0;
  result->kind = KIND_REF;
}

void SetInstanceOrNoone(RValue* result, const CInstance* instance) {
  if (instance != nullptr)
    SetInstanceRef(result, instance->id);
  else
    SetReal(result, kNoone);
}

// -1 and -2 name self and other by id (noone when they are not instances).
int32_t ResolveTarget(int32_t target, CInstance* self, CInstance* other) {
  if (target == -1) return IsInstance(self) ? self->id : kNoone;
  if (target == -2) return IsInstance(other) ? other->id : kNoone;
  return target;
}

// As ResolveTarget, but -1 and -2 stay as given when self or other is not
// an instance.
int32_t MeetingTarget(int32_t target, CInstance* self, CInstance* other) {
  if (target == -1 && IsInstance(self)) return self->id;
  if (target == -2 && IsInstance(other)) return other->id;
  return target;
}

// Copies the found instances into the script's list as references; ordered:
// nearest to (rx, ry) first. Returns the count.
int32_t FillList(CDS_List* list, const CollisionResults& found, bool ordered, float rx, float ry) {
  std::vector<std::pair<int32_t, float>> entries;
  entries.reserve(found.size());
  for (const CInstance* instance : found) {
    const float dx = instance->x - rx;
    const float dy = instance->y - ry;
    entries.emplace_back(instance->id, dx * dx + dy * dy);
  }
  if (ordered)
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  for (const auto& entry : entries) {
    RValue ref;
    SetInstanceRef(&ref, entry.first);
    list->Add(&ref);
  }
  return static_cast<int32_t>(entries.size());
}

// --- Collision shapes ---------------------------------------------------------------------
enum class Shape { Point, Rectangle, Circle, Ellipse, Line };

CInstance* RunShape(Shape shape, CInstance* self, const float* c, int32_t target, bool precise, bool notMe,
                    CollisionResults* list) {
  switch (shape) {
    case Shape::Point: return Command_CollisionPoint(self, c[0], c[1], target, precise, notMe, list);
    case Shape::Rectangle:
      return Command_CollisionRectangle(self, c[0], c[1], c[2], c[3], target, precise, notMe, list);
    case Shape::Circle:
      return Command_CollisionEllipse(self, c[0] - c[2], c[1] - c[2], c[0] + c[2], c[1] + c[2], target, precise,
                                      notMe, list);
    case Shape::Ellipse:
      return Command_CollisionEllipse(self, c[0], c[1], c[2], c[3], target, precise, notMe, list);
    case Shape::Line: return Command_CollisionLine(self, c[0], c[1], c[2], c[3], target, precise, notMe, list);
  }
  return nullptr;
}

int32_t CoordinateCount(Shape shape) {
  switch (shape) {
    case Shape::Point: return 2;
    case Shape::Circle: return 3;
    default: return 4;
  }
}

// Where the ordered list form measures from.
void ReferencePoint(Shape shape, const float* c, float* rx, float* ry) {
  switch (shape) {
    case Shape::Point:
    case Shape::Circle:
    case Shape::Line:
      *rx = c[0];
      *ry = c[1];
      return;
    default:
      *rx = (c[0] + c[2]) / 2.0f;
      *ry = (c[1] + c[3]) / 2.0f;
  }
}

template <Shape S>
ZQ_BUILTIN(F_CollisionShape) {
  constexpr int32_t n = S == Shape::Point ? 2 : S == Shape::Circle ? 3 : 4;
  FixedArgs<n + 3> a(args, argc);
  float c[4] = {};
  for (int32_t i = 0; i < n; ++i) c[i] = Arg_GetFloat(a.get(), i);
  const int32_t target = ResolveTarget(Arg_GetInt32(a.get(), n), self, other);
  const bool precise = Arg_GetBool(a.get(), n + 1);
  const bool notMe = Arg_GetBool(a.get(), n + 2);
  SetInstanceOrNoone(result, RunShape(S, self, c, target, precise, notMe, nullptr));
}

template <Shape S>
ZQ_BUILTIN(F_CollisionShapeList) {
  constexpr int32_t n = S == Shape::Point ? 2 : S == Shape::Circle ? 3 : 4;
  static_assert(n > 0);
  FixedArgs<n + 5> a(args, argc);
  float c[4] = {};
  for (int32_t i = 0; i < CoordinateCount(S); ++i) c[i] = Arg_GetFloat(a.get(), i);
  const int32_t target = ResolveTarget(Arg_GetInt32(a.get(), n), self, other);
  const bool precise = Arg_GetBool(a.get(), n + 1);
  const bool notMe = Arg_GetBool(a.get(), n + 2);
  CDS_List* list = DsList_Get(Arg_GetInt32(a.get(), n + 3));
  if (list == nullptr) return;
  const bool ordered = Arg_GetBool(a.get(), n + 4);
  CollisionResults found;
  RunShape(S, self, c, target, precise, notMe, &found);
  float rx = 0.0f;
  float ry = 0.0f;
  ReferencePoint(S, c, &rx, &ry);
  SetReal(result, FillList(list, found, ordered, rx, ry));
}

// --- Place and position tests ------------------------------------------------------------
ZQ_BUILTIN(F_PlaceFree) {
  (void)other;
  FixedArgs<2> a(args, argc);
  const float x = Arg_GetFloat(a.get(), 0);
  const float y = Arg_GetFloat(a.get(), 1);
  SetReal(result, Command_PlaceFree(self, x, y) ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_PlaceEmpty) {
  FixedArgs<2> a(args, argc);
  const float x = Arg_GetFloat(a.get(), 0);
  const float y = Arg_GetFloat(a.get(), 1);
  const int32_t target = argc >= 3 ? ResolveTarget(Arg_GetInt32(args, 2), self, other) : kAll;
  SetReal(result, Command_PlaceEmpty(self, x, y, target) ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_PlaceMeeting) {
  FixedArgs<3> a(args, argc);
  const float x = Arg_GetFloat(a.get(), 0);
  const float y = Arg_GetFloat(a.get(), 1);
  const int32_t target = MeetingTarget(Arg_GetInt32(a.get(), 2), self, other);
  if (target == kNoone) {
    SetReal(result, 0.0);
    return;
  }
  SetReal(result, Command_PlaceMeeting(self, target, x, y) ? 1.0 : 0.0);
}

bool SnappedAxis(double position, double snap) {
  if (!(snap > 0.0)) return true;
  const double nearest = std::nearbyint(position / snap) * snap;
  return std::fabs(position - nearest) < 0.001;
}

ZQ_BUILTIN(F_PlaceSnapped) {
  (void)other;
  FixedArgs<2> a(args, argc);
  const double hsnap = Arg_GetReal(a.get(), 0);
  const double vsnap = Arg_GetReal(a.get(), 1);
  if (!IsInstance(self)) {
    Error_Report("current self is not an instance");
    SetReal(result, 0.0);
    return;
  }
  SetReal(result, SnappedAxis(self->x, hsnap) && SnappedAxis(self->y, vsnap) ? 1.0 : 0.0);
}

// The instance queries at a point (x, y, target): self's mask moved there,
// the point itself, or the nearest and furthest instance from it.
enum class At { Place, Position, Nearest, Furthest };

CInstance* RunAt(At at, CInstance* self, float x, float y, int32_t target, CollisionResults* list) {
  switch (at) {
    case At::Place: return Command_InstancePlace(self, x, y, target, list);
    case At::Position: return Command_InstancePosition(x, y, target, list);
    case At::Nearest: return Command_InstanceNearest(x, y, target);
    case At::Furthest: return Command_InstanceFurthest(x, y, target);
  }
  return nullptr;
}

template <At A>
ZQ_BUILTIN(F_InstanceAt) {
  FixedArgs<3> a(args, argc);
  const float x = Arg_GetFloat(a.get(), 0);
  const float y = Arg_GetFloat(a.get(), 1);
  const int32_t target = ResolveTarget(Arg_GetInt32(a.get(), 2), self, other);
  SetInstanceOrNoone(result, RunAt(A, self, x, y, target, nullptr));
}

template <At A>
ZQ_BUILTIN(F_InstanceAtList) {
  static_assert(A == At::Place || A == At::Position);
  FixedArgs<5> a(args, argc);
  const float x = Arg_GetFloat(a.get(), 0);
  const float y = Arg_GetFloat(a.get(), 1);
  const int32_t target = ResolveTarget(Arg_GetInt32(a.get(), 2), self, other);
  CDS_List* list = DsList_Get(Arg_GetInt32(a.get(), 3));
  if (list == nullptr) return;
  const bool ordered = Arg_GetBool(a.get(), 4);
  CollisionResults found;
  RunAt(A, self, x, y, target, &found);
  SetReal(result, FillList(list, found, ordered, x, y));
}

ZQ_BUILTIN(F_PositionEmpty) {
  (void)self;
  (void)other;
  FixedArgs<2> a(args, argc);
  const float x = Arg_GetFloat(a.get(), 0);
  const float y = Arg_GetFloat(a.get(), 1);
  SetReal(result, Command_PositionMeeting(x, y, kAll) ? 0.0 : 1.0);
}

struct PointQuery {
  int32_t target;
  float x;
  float y;
  bool hit;
};

bool PositionMeeting_Visit(CInstance* candidate, void* context) {
  auto* q = static_cast<PointQuery*>(context);
  if (!IsInstance(candidate) || !candidate->IsActive()) return true;
  if (q->target != kAll) {
    const bool matches = q->target >= OBJECT_INDEX_LIMIT ? candidate->id == q->target
                                                         : Object_IsOrDescends(candidate->objectRecord, q->target);
    if (!matches) return true;
  }
  if (!candidate->CollidePoint(q->x, q->y, true)) return true;
  q->hit = true;
  return false;
}

ZQ_BUILTIN(F_PositionMeeting) {
  FixedArgs<3> a(args, argc);
  const float x = Arg_GetFloat(a.get(), 0);
  const float y = Arg_GetFloat(a.get(), 1);
  const int32_t target = MeetingTarget(Arg_GetInt32(a.get(), 2), self, other);
  SetBool(result, false);
  if (Room_Current() == nullptr) return;
  const int32_t mode = Collision_ResolveTarget(target, nullptr);
  if (mode == COLLISION_TARGET_DIRECT) {
    SetBool(result, Command_PositionMeeting(x, y, target));
    return;
  }
  if (mode != COLLISION_TARGET_TREE) return;
  CollisionTree_UpdateDirty();
  float bx = x;
  float by = y;
  if (Game_Options().collisionEdgeMargin) {
    bx = std::trunc(bx);
    by = std::trunc(by);
  }
  PointQuery q{target, x, y, false};
  CollisionTree_Search(bx, by, bx, by, &PositionMeeting_Visit, &q);
  SetBool(result, q.hit);
}

// --- Finding, counting, measuring --------------------------------------------------------
bool ActiveInstance(CInstance* instance) { return IsInstance(instance) && instance->IsActive(); }

ZQ_BUILTIN(F_InstanceExists) {
  SetReal(result, 0.0);
  if (argc < 1 || args[0].kind == KIND_UNDEFINED || args[0].kind == KIND_ARRAY) return;
  InstanceIterator it;
  it.Start(Arg_GetInt32(args, 0), self, other, false);
  for (CInstance* i = it.Get(); i != nullptr; it.Next(), i = it.Get()) {
    if (ActiveInstance(i)) {
      SetReal(result, 1.0);
      return;
    }
  }
}

ZQ_BUILTIN(F_InstanceFind) {
  FixedArgs<2> a(args, argc);
  const int32_t target = Arg_GetInt32(a.get(), 0);
  int32_t n = Arg_GetInt32(a.get(), 1);
  SetReal(result, kNoone);
  if (n < 0) return;
  InstanceIterator it;
  it.Start(target, self, other, false);
  for (CInstance* i = it.Get(); i != nullptr; it.Next(), i = it.Get()) {
    if (!ActiveInstance(i)) continue;
    if (n-- == 0) {
      SetInstanceRef(result, i->id);
      return;
    }
  }
}

ZQ_BUILTIN(F_InstanceNumber) {
  FixedArgs<1> a(args, argc);
  SetReal(result, Instance_Number(self, other, Arg_GetInt32(a.get(), 0)));
}

void RefreshBox(CInstance* instance) {
  if ((instance->m_Instflags & INSTANCE_BBOX_DIRTY) != 0) instance->ComputeBoundingBox(true);
}

// The gap between [lo1, hi1] and [lo2, hi2]; 0 when they overlap.
template <typename T>
T Gap(T lo1, T hi1, T lo2, T hi2) {
  if (lo1 > hi2) return lo1 - hi2;
  if (lo2 > hi1) return lo2 - hi1;
  return T(0);
}

ZQ_BUILTIN(F_DistanceToPoint) {
  (void)other;
  FixedArgs<2> a(args, argc);
  const double px = Arg_GetReal(a.get(), 0);
  const double py = Arg_GetReal(a.get(), 1);
  SetReal(result, 0.0);
  if (!IsInstance(self)) {
    Error_Report("current self is not an instance");
    return;
  }
  RefreshBox(self);
  const InstanceBBox& b = self->i_bbox;
  const double gx = Gap<double>(b.left, b.right, px, px);
  const double gy = Gap<double>(b.top, b.bottom, py, py);
  SetReal(result, std::sqrt(gx * gx + gy * gy));
}

ZQ_BUILTIN(F_DistanceToObject) {
  FixedArgs<1> a(args, argc);
  const int32_t target = Arg_GetInt32(a.get(), 0);
  float best = 1000000.0f;
  if (!IsInstance(self)) {
    Error_Report("current self is not an instance");
    SetReal(result, best);
    return;
  }
  RefreshBox(self);
  InstanceIterator it;
  it.Start(target, self, other, false);
  for (CInstance* i = it.Get(); i != nullptr; it.Next(), i = it.Get()) {
    if (i == self || !ActiveInstance(i)) continue;
    RefreshBox(i);
    const float gx = Gap<float>(self->i_bbox.left, self->i_bbox.right, i->i_bbox.left, i->i_bbox.right);
    const float gy = Gap<float>(self->i_bbox.top, self->i_bbox.bottom, i->i_bbox.top, i->i_bbox.bottom);
    best = std::min(best, std::sqrt(gx * gx + gy * gy));
  }
  SetReal(result, best);
}

// --- Geometry ------------------------------------------------------------------------------
template <int N>
std::array<float, N> ReadFloats(RValue* args, int32_t argc) {
  FixedArgs<N> a(args, argc);
  std::array<float, N> v;
  for (int i = 0; i < N; ++i) v[i] = Arg_GetFloat(a.get(), i);
  return v;
}

ZQ_BUILTIN(F_PointInRectangle) {
  (void)self;
  (void)other;
  const auto v = ReadFloats<6>(args, argc);
  SetReal(result, v[2] <= v[0] && v[0] <= v[4] && v[3] <= v[1] && v[1] <= v[5] ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_PointInCircle) {
  (void)self;
  (void)other;
  const auto v = ReadFloats<5>(args, argc);
  const float dx = v[0] - v[2];
  const float dy = v[1] - v[3];
  SetReal(result, std::sqrt(dx * dx + dy * dy) <= v[4] ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_PointInTriangle) {
  (void)self;
  (void)other;
  const auto v = ReadFloats<8>(args, argc);
  SetReal(result, Point_InTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]) ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_RectangleInRectangle) {
  (void)self;
  (void)other;
  const auto v = ReadFloats<8>(args, argc);
  SetReal(result, Rectangle_InRectangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]));
}

ZQ_BUILTIN(F_RectangleInTriangle) {
  (void)self;
  (void)other;
  const auto v = ReadFloats<10>(args, argc);
  SetReal(result, Rectangle_InTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]));
}

ZQ_BUILTIN(F_RectangleInCircle) {
  (void)self;
  (void)other;
  const auto v = ReadFloats<7>(args, argc);
  SetReal(result, Rectangle_InCircle(v[0], v[1], v[2], v[3], v[4], v[5], v[6]));
}

// Minimum and maximum of the points' projections on the axis.
void ProjectOnAxis(const float* points, int count, float ax, float ay, float* lo, float* hi) {
  *lo = *hi = points[0] * ax + points[1] * ay;
  for (int i = 1; i < count; ++i) {
    const float d = points[2 * i] * ax + points[2 * i + 1] * ay;
    *lo = std::min(*lo, d);
    *hi = std::max(*hi, d);
  }
}

}  // namespace

bool Point_InTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3) {
  const float ax = x3 - x1, ay = y3 - y1;
  const float bx = x2 - x1, by = y2 - y1;
  const float cx = px - x1, cy = py - y1;
  const float aa = ax * ax + ay * ay;
  const float ab = ax * bx + ay * by;
  const float ac = ax * cx + ay * cy;
  const float bb = bx * bx + by * by;
  const float bc = bx * cx + by * cy;
  const float inv = 1.0f / (aa * bb - ab * ab);
  const float u = (bb * ac - ab * bc) * inv;
  const float v = (aa * bc - ab * ac) * inv;
  return u >= 0.0f && v >= 0.0f && u + v < 1.0f;
}

int32_t Rectangle_InRectangle(float sx1, float sy1, float sx2, float sy2, float dx1, float dy1, float dx2, float dy2) {
  if (sx1 > sx2) std::swap(sx1, sx2);
  if (sy1 > sy2) std::swap(sy1, sy2);
  if (dx1 > dx2) std::swap(dx1, dx2);
  if (dy1 > dy2) std::swap(dy1, dy2);
  auto inDest = [&](float x, float y) { return dx1 <= x && x <= dx2 && dy1 <= y && y <= dy2; };
  auto inSource = [&](float x, float y) { return sx1 <= x && x <= sx2 && sy1 <= y && y <= sy2; };
  const int inside = inDest(sx1, sy1) + inDest(sx2, sy1) + inDest(sx2, sy2) + inDest(sx1, sy2);
  if (inside == 4) return 1;
  if (inside > 0) return 2;
  if (inSource(dx1, dy1) || inSource(dx2, dy1) || inSource(dx2, dy2) || inSource(dx1, dy2)) return 2;
  // Edges crossing: a vertical edge of one with a horizontal edge of the other.
  for (float sx : {sx1, sx2})
    for (float dy : {dy1, dy2})
      if (dx1 <= sx && sx <= dx2 && sy1 <= dy && dy <= sy2) return 2;
  for (float dx : {dx1, dx2})
    for (float sy : {sy1, sy2})
      if (sx1 <= dx && dx <= sx2 && dy1 <= sy && sy <= dy2) return 2;
  return 0;
}

int32_t Rectangle_InCircle(float sx1, float sy1, float sx2, float sy2, float cx, float cy, float r) {
  // Corners in either order describe the same rectangle.
  if (sx1 > sx2) std::swap(sx1, sx2);
  if (sy1 > sy2) std::swap(sy1, sy2);
  const float r2 = r * r;
  auto d2 = [&](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy); };
  const float nx = std::min(std::max(cx, sx1), sx2);
  const float ny = std::min(std::max(cy, sy1), sy2);
  if (d2(nx, ny) > r2) return 0;
  if (d2(sx1, sy1) <= r2 && d2(sx2, sy1) <= r2 && d2(sx2, sy2) <= r2 && d2(sx1, sy2) <= r2) return 1;
  return 2;
}

int32_t Rectangle_InTriangle(float sx1, float sy1, float sx2, float sy2, float x1, float y1, float x2, float y2,
                             float x3, float y3) {
  const float rect[8] = {sx1, sy1, sx2, sy1, sx2, sy2, sx1, sy2};
  const float tri[6] = {x1, y1, x2, y2, x3, y3};
  int inside = 0;
  for (int i = 0; i < 4; ++i) inside += Point_InTriangle(rect[2 * i], rect[2 * i + 1], x1, y1, x2, y2, x3, y3);
  if (inside == 4) return 1;
  if (inside > 0) return 2;
  const float axes[10] = {1.0f, 0.0f, 0.0f, 1.0f, -(y2 - y1), x2 - x1, -(y3 - y2), x3 - x2, -(y1 - y3), x1 - x3};
  for (int i = 0; i < 5; ++i) {
    float rlo, rhi, tlo, thi;
    ProjectOnAxis(rect, 4, axes[2 * i], axes[2 * i + 1], &rlo, &rhi);
    ProjectOnAxis(tri, 3, axes[2 * i], axes[2 * i + 1], &tlo, &thi);
    if (rhi <= tlo || thi <= rlo) return 0;
  }
  return 2;
}

bool Instance_PlaceFree(CInstance* self, float x, float y) { return Command_PlaceFree(self, x, y); }

int32_t Instance_Number(CInstance* self, CInstance* other, int32_t id) {
  if (id == -1) return ActiveInstance(self) ? 1 : 0;
  if (id == -2) return ActiveInstance(other) ? 1 : 0;
  return Command_InstanceNumber(id);
}

namespace {

// place_empty reads an optional third argument; instance_position_list an
// optional fifth (the registered counts are the family's).
const BuiltinDef kCollisionBuiltins[] = {
    {"collision_point", F_CollisionShape<Shape::Point>, 5},
    {"collision_point_list", F_CollisionShapeList<Shape::Point>, 7},
    {"collision_rectangle", F_CollisionShape<Shape::Rectangle>, 7},
    {"collision_rectangle_list", F_CollisionShapeList<Shape::Rectangle>, 9},
    {"collision_circle", F_CollisionShape<Shape::Circle>, 6},
    {"collision_circle_list", F_CollisionShapeList<Shape::Circle>, 8},
    {"collision_ellipse", F_CollisionShape<Shape::Ellipse>, 7},
    {"collision_ellipse_list", F_CollisionShapeList<Shape::Ellipse>, 9},
    {"collision_line", F_CollisionShape<Shape::Line>, 7},
    {"collision_line_list", F_CollisionShapeList<Shape::Line>, 9},
    {"place_free", F_PlaceFree, 2},
    {"place_empty", F_PlaceEmpty, 2},
    {"place_meeting", F_PlaceMeeting, 3},
    {"place_snapped", F_PlaceSnapped, 2},
    {"instance_place", F_InstanceAt<At::Place>, 3},
    {"instance_place_list", F_InstanceAtList<At::Place>, 5},
    {"instance_position", F_InstanceAt<At::Position>, 3},
    {"instance_position_list", F_InstanceAtList<At::Position>, 4},
    {"position_empty", F_PositionEmpty, 2},
    {"position_meeting", F_PositionMeeting, 3},
    {"instance_exists", F_InstanceExists, 1},
    {"instance_find", F_InstanceFind, 2},
    {"instance_number", F_InstanceNumber, 1},
    {"instance_nearest", F_InstanceAt<At::Nearest>, 3},
    {"instance_furthest", F_InstanceAt<At::Furthest>, 3},
    {"distance_to_point", F_DistanceToPoint, 2},
    {"distance_to_object", F_DistanceToObject, 1},
    {"point_in_rectangle", F_PointInRectangle, 6},
    {"point_in_circle", F_PointInCircle, 5},
    {"point_in_triangle", F_PointInTriangle, 8},
    {"rectangle_in_rectangle", F_RectangleInRectangle, 8},
    {"rectangle_in_triangle", F_RectangleInTriangle, 10},
    {"rectangle_in_circle", F_RectangleInCircle, 7},
};

}  // namespace

std::span<const BuiltinDef> Collision_Builtins() { return kCollisionBuiltins; }

void Register_CollisionFunctions() { Builtin_RegisterTable(kCollisionBuiltins); }
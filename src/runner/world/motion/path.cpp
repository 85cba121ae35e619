// Path assets and the path table.
#include "runner/world/motion/path.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "runner/core/zq_assert.h"
#include "runner/script/error.h"

namespace {

constexpr float kPathPi = 3.1415927f;

PathPoint Mid(const PathPoint& a, const PathPoint& b) {
  return {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f, (a.speed + b.speed) / 2.0f};
}

float DistanceSquared(const PathPoint& a, const PathPoint& b) {
  const float dx = a.x - b.x;
  const float dy = a.y - b.y;
  return dx * dx + dy * dy;
}

struct PathTable {
  std::vector<CPath*> paths;
  std::vector<std::string> names;
};
PathTable g_table;

bool InRange(int32_t index) { return index >= 0 && static_cast<size_t>(index) < g_table.paths.size(); }

std::string NewPathName(int32_t index) {
  char name[32];
  std::snprintf(name, sizeof name, "__newpath%d", index);
  return name;
}

}  // namespace

// --- CPath ---------------------------------------------------------------------------------

void CPath::Assign(const CPath& source) {
  if (&source == this) return;
  kind_ = source.kind_;
  closed_ = source.closed_;
  precision_ = source.precision_;
  points_ = source.points_;
  Recompute();
}

void CPath::Append(const CPath& other) {
  const std::vector<PathPoint> copy = other.points_;  // other may be this path
  points_.insert(points_.end(), copy.begin(), copy.end());
  Recompute();
}

int32_t CPath::AddPoint(float x, float y, float speed) {
  points_.push_back({x, y, speed});
  Recompute();
  return static_cast<int32_t>(points_.size()) - 1;
}

void CPath::InsertPoint(int32_t index, float x, float y, float speed) {
  if (index < 0 || index > GetNumber()) return;
  points_.insert(points_.begin() + index, PathPoint{x, y, speed});
  Recompute();
}

void CPath::ChangePoint(int32_t index, float x, float y, float speed) {
  if (index < 0 || index >= GetNumber()) return;
  points_[static_cast<size_t>(index)] = {x, y, speed};
  Recompute();
}

void CPath::DeletePoint(int32_t index) {
  if (index < 0 || index >= GetNumber()) return;
  points_.erase(points_.begin() + index);
  Recompute();
}

void CPath::Clear() {
  points_.clear();
  points_.shrink_to_fit();
  computed_.clear();
  computed_.shrink_to_fit();
  length_ = 0.0f;
}

void CPath::Load(uint32_t kind, bool closed, uint32_t precision, std::vector<PathPoint> points) {
  kind_ = kind == KIND_SMOOTH ? KIND_SMOOTH : KIND_STRAIGHT;
  closed_ = closed;
  precision_ = precision;
  points_ = std::move(points);
  Recompute();
}

namespace {

// Subdivide's recursion, counting instead of adding.
uint64_t CountSubdivided(int32_t depth, const PathPoint& a, const PathPoint& b, const PathPoint& c) {
  if (depth <= 0) return 0;
  const PathPoint mid = {(a.x + 2.0f * b.x + c.x) / 4.0f, (a.y + 2.0f * b.y + c.y) / 4.0f,
                         (a.speed + 2.0f * b.speed + c.speed) / 4.0f};
  uint64_t count = 1;
  if (DistanceSquared(a, b) > 16.0f) count += CountSubdivided(depth - 1, a, Mid(a, b), mid);
  if (DistanceSquared(b, c) > 16.0f) count += CountSubdivided(depth - 1, mid, Mid(b, c), c);
  return count;
}

}  // namespace

uint64_t CPath::ComputedCount(uint32_t kind, bool closed, uint32_t precision, const std::vector<PathPoint>& points) {
  const int32_t n = static_cast<int32_t>(points.size());
  if (n == 0) return 0;
  if (kind != KIND_SMOOTH) return static_cast<uint64_t>(n) + (closed ? 1 : 0);
  uint64_t count = closed ? 0 : 1;
  const int32_t last = closed ? n - 1 : n - 3;
  for (int32_t i = 0; i <= last; ++i) {
    const PathPoint& p0 = points[static_cast<size_t>(i % n)];
    const PathPoint& p1 = points[static_cast<size_t>((i + 1) % n)];
    const PathPoint& p2 = points[static_cast<size_t>((i + 2) % n)];
    count += CountSubdivided(static_cast<int32_t>(precision), Mid(p0, p1), p1, Mid(p1, p2));
  }
  return count + 1;  // the closing copy of the first point, or the last point
}

void CPath::SetKind(int32_t kind) {
  kind_ = kind == 1 ? KIND_SMOOTH : KIND_STRAIGHT;
  Recompute();
}

void CPath::SetClosed(bool closed) {
  closed_ = closed;
  Recompute();
}

void CPath::SetPrecision(int32_t value) {
  precision_ = static_cast<uint32_t>(std::clamp(value, 0, 8));
  Recompute();
}

PathPoint CPath::GetPoint(int32_t index) const {
  if (index < 0 || index >= GetNumber()) return {0.0f, 0.0f, 1.0f};
  return points_[static_cast<size_t>(index)];
}

PathPoint CPath::GetPosition(float t) const {
  if (computed_.empty()) return {0.0f, 0.0f, 100.0f};
  const PathComputedPoint& first = computed_.front();
  if (computed_.size() == 1 || length_ == 0.0f) return {first.x, first.y, first.speed};
  // NaN counts as the start.
  if (!(t > 0.0f)) return {first.x, first.y, first.speed};
  if (t >= 1.0f) {
    const PathComputedPoint& last = computed_.back();
    return {last.x, last.y, last.speed};
  }
  const float target = length_ * t;
  const size_t count = computed_.size();
  size_t j = 0;
  while (j < count - 2 && !(computed_[j + 1].length > target)) ++j;
  const PathComputedPoint& a = computed_[j];
  const PathComputedPoint& b = computed_[j + 1];
  if (b.length == a.length) return {a.x, a.y, a.speed};
  const float f = (target - a.length) / (b.length - a.length);
  return {a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.speed + (b.speed - a.speed) * f};
}

void CPath::GetCentre(float* cx, float* cy) const {
  float minX = 1e8f, maxX = -1e8f, minY = 1e8f, maxY = -1e8f;
  for (const PathPoint& p : points_) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  *cx = (minX + maxX) / 2.0f;
  *cy = (minY + maxY) / 2.0f;
}

void CPath::Shift(float dx, float dy) {
  for (PathPoint& p : points_) {
    p.x += dx;
    p.y += dy;
  }
  Recompute();
}

void CPath::Rotate(float degrees) {
  const float a = degrees * kPathPi / 180.0f;
  const float c = std::cos(a);
  const float s = std::sin(a);
  float cx, cy;
  GetCentre(&cx, &cy);
  for (PathPoint& p : points_) {
    const float x = p.x - cx;
    const float y = p.y - cy;
    p.x = cx + c * x + s * y;
    p.y = cy + c * y - s * x;
  }
  Recompute();
}

void CPath::Rescale(float sx, float sy) {
  float cx, cy;
  GetCentre(&cx, &cy);
  for (PathPoint& p : points_) {
    p.x = cx + sx * (p.x - cx);
    p.y = cy + sy * (p.y - cy);
  }
  Recompute();
}

void CPath::Mirror() { Rescale(-1.0f, 1.0f); }
void CPath::Flip() { Rescale(1.0f, -1.0f); }

void CPath::Reverse() {
  if (points_.size() < 2) return;
  std::reverse(points_.begin(), points_.end());
  Recompute();
}

void CPath::Recompute() {
  computed_.clear();
  if (kind_ == KIND_SMOOTH) {
    ComputeSmooth();
  } else {
    for (const PathPoint& p : points_) AddComputed(p);
    if (closed_ && !points_.empty()) AddComputed(points_.front());
  }
  length_ = 0.0f;
  for (size_t i = 0; i < computed_.size(); ++i) {
    if (i > 0) {
      const float dx = computed_[i].x - computed_[i - 1].x;
      const float dy = computed_[i].y - computed_[i - 1].y;
      length_ = computed_[i - 1].length + std::sqrt(dx * dx + dy * dy);
    }
    computed_[i].length = length_;
  }
}

void CPath::ComputeSmooth() {
  const int32_t n = GetNumber();
  if (n == 0) return;
  if (!closed_) AddComputed(points_.front());
  const int32_t last = closed_ ? n - 1 : n - 3;
  const int32_t depth = static_cast<int32_t>(precision_);
  for (int32_t i = 0; i <= last; ++i) {
    const PathPoint& p0 = points_[static_cast<size_t>(i % n)];
    const PathPoint& p1 = points_[static_cast<size_t>((i + 1) % n)];
    const PathPoint& p2 = points_[static_cast<size_t>((i + 2) % n)];
    Subdivide(depth, Mid(p0, p1), p1, Mid(p1, p2));
  }
  if (closed_) {
    if (!computed_.empty()) computed_.push_back(computed_.front());
  } else {
    AddComputed(points_.back());
  }
}

void CPath::Subdivide(int32_t depth, const PathPoint& a, const PathPoint& b, const PathPoint& c) {
  if (depth <= 0) return;
  const PathPoint mid = {(a.x + 2.0f * b.x + c.x) / 4.0f, (a.y + 2.0f * b.y + c.y) / 4.0f,
                         (a.speed + 2.0f * b.speed + c.speed) / 4.0f};
  if (DistanceSquared(a, b) > 16.0f) Subdivide(depth - 1, a, Mid(a, b), mid);
  AddComputed(mid);
  if (DistanceSquared(b, c) > 16.0f) Subdivide(depth - 1, mid, Mid(b, c), c);
}

// --- The table -----------------------------------------------------------------------------

int32_t Path_Add() {
  const int32_t index = static_cast<int32_t>(g_table.paths.size());
  g_table.paths.push_back(new CPath);
  g_table.names.push_back(NewPathName(index));
  return index;
}

int32_t Path_Duplicate(int32_t index) {
  if (!Path_Exists(index)) return -1;
  const int32_t copy = Path_Add();
  g_table.paths[static_cast<size_t>(copy)]->Assign(*g_table.paths[static_cast<size_t>(index)]);
  return copy;
}

bool Path_Assign(int32_t target, int32_t source) {
  if (!Path_Exists(source) || !InRange(target)) return false;
  if (target == source) {
    Error_Report("ERROR: Can not assign a path to itself!");
    return false;
  }
  CPath*& slot = g_table.paths[static_cast<size_t>(target)];
  if (slot == nullptr) slot = new CPath;
  slot->Assign(*g_table.paths[static_cast<size_t>(source)]);
  return true;
}

bool Path_Delete(int32_t index) {
  if (!Path_Exists(index)) return false;
  delete g_table.paths[static_cast<size_t>(index)];
  g_table.paths[static_cast<size_t>(index)] = nullptr;
  g_table.names[static_cast<size_t>(index)].clear();
  return true;
}

void Path_FreeAll() {
  for (CPath* path : g_table.paths) delete path;
  g_table = PathTable{};
}

CPath* Path_Get(int32_t index) { return InRange(index) ? g_table.paths[static_cast<size_t>(index)] : nullptr; }

bool Path_Exists(int32_t index) { return Path_Get(index) != nullptr; }

const char* Path_GetName(int32_t index) {
  if (!Path_Exists(index)) return "<undefined>";
  return g_table.names[static_cast<size_t>(index)].c_str();
}

int32_t Path_FindByName(const char* name) {
  ZQ_ASSERT(name != nullptr, "the path name to look up");
  for (size_t i = 0; i < g_table.paths.size(); ++i)
    if (g_table.paths[i] != nullptr && g_table.names[i] == name) return static_cast<int32_t>(i);
  return -1;
}

int32_t Path_Count() { return static_cast<int32_t>(g_table.paths.size()); }

namespace path_detail {
// The chunk loader's way in: the table replaced by the loaded slots.
void SetTable(std::vector<CPath*> paths, std::vector<std::string> names) {
  Path_FreeAll();
  g_table.paths = std::move(paths);
  g_table.names = std::move(names);
}
}  // namespace path_detail

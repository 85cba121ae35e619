// Path assets: an ordered list of control points (x, y, speed percent) and
// the polyline computed from them (straight lines or a smooth curve) with the
// running length along it. Every position query reads the polyline, which is
// rebuilt only when the path changes.
//
// The path table holds the paths of the data file (chunk PATH) and those that
// scripts add; a slot may be empty. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

struct GameFileChunk;
class DataCursor;

struct PathPoint {
  float x = 0.0f;
  float y = 0.0f;
  float speed = 100.0f;
};

struct PathComputedPoint {
  float x = 0.0f;
  float y = 0.0f;
  float speed = 100.0f;
  float length = 0.0f;  // distance along the polyline from its first point
};

class CPath {
 public:
  enum Kind : uint32_t { KIND_STRAIGHT = 0, KIND_SMOOTH = 1 };

  // An empty, closed, straight path of precision 4.
  CPath() = default;

  void Assign(const CPath& source);
  void Append(const CPath& other);
  int32_t AddPoint(float x, float y, float speed);
  void InsertPoint(int32_t index, float x, float y, float speed);  // index 0..count
  void ChangePoint(int32_t index, float x, float y, float speed);
  void DeletePoint(int32_t index);
  void Clear();
  // Replaces kind, closed flag, precision and points (a data file record).
  void Load(uint32_t kind, bool closed, uint32_t precision, std::vector<PathPoint> points);
  // How many computed points Load would make of these, found without making
  // them (the loader charges them to its budget first).
  static uint64_t ComputedCount(uint32_t kind, bool closed, uint32_t precision, const std::vector<PathPoint>& points);

  void SetKind(int32_t kind);       // 0 or 1, anything else 0
  void SetClosed(bool closed);
  void SetPrecision(int32_t value);  // clamped to 0..8

  uint32_t GetKind() const { return kind_; }
  bool GetClosed() const { return closed_; }
  uint32_t GetPrecision() const { return precision_; }
  int32_t GetNumber() const { return static_cast<int32_t>(points_.size()); }
  float GetLength() const { return length_; }
  // The control point, or (0, 0, 1) out of range.
  PathPoint GetPoint(int32_t index) const;
  // The point at t (clamped to 0..1) along the polyline; (0, 0, 100) when
  // the polyline is empty.
  PathPoint GetPosition(float t) const;
  float GetX(float t) const { return GetPosition(t).x; }
  float GetY(float t) const { return GetPosition(t).y; }
  float GetSpeed(float t) const { return GetPosition(t).speed; }
  // Centre of the control points' bounding box ((0, 0) when empty).
  void GetCentre(float* cx, float* cy) const;

  void Shift(float dx, float dy);
  void Rotate(float degrees);  // counter-clockwise on screen
  void Rescale(float sx, float sy);
  void Mirror();
  void Flip();
  void Reverse();

  const std::vector<PathComputedPoint>& Computed() const { return computed_; }

 private:
  void Recompute();
  void ComputeSmooth();
  void Subdivide(int32_t depth, const PathPoint& a, const PathPoint& b, const PathPoint& c);
  void AddComputed(const PathPoint& p) { computed_.push_back({p.x, p.y, p.speed, 0.0f}); }

  std::vector<PathPoint> points_;
  std::vector<PathComputedPoint> computed_;
  uint32_t kind_ = KIND_STRAIGHT;
  bool closed_ = true;
  uint32_t precision_ = 4;
  float length_ = 0.0f;
};

// --- The path table ---
int32_t Path_Add();                     // a new empty path "__newpath<index>"
int32_t Path_Duplicate(int32_t index);  // -1 unless the path exists
// "ERROR: Can not assign a path to itself!" for target == source.
bool Path_Assign(int32_t target, int32_t source);
bool Path_Delete(int32_t index);
void Path_FreeAll();
CPath* Path_Get(int32_t index);  // null when none
bool Path_Exists(int32_t index);
const char* Path_GetName(int32_t index);  // "<undefined>" when none
int32_t Path_FindByName(const char* name);  // -1 when none; name not null
int32_t Path_Count();  // the table's length

// The PATH chunk: an int32 count, then that many record offsets (0: empty
// slot); a record holds name, kind, closed, precision, N and N points of
// three floats. False for a damaged chunk (the table is left empty).
bool PATH_Load(const GameFileChunk& chunk, const DataCursor& image);

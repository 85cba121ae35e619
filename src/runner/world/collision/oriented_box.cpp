#include "runner/world/collision/oriented_box.h"

#include <cmath>

namespace {

struct Axis {
  double x, y;
};

// The unit normals of the box's two edges; a zero-length edge gives a zero
// axis, on which nothing separates.
void BoxAxes(const float *p, Axis out[2]) {
  for (int e = 0; e < 2; ++e) {
    const double ex = static_cast<double>(p[2 * e + 2]) - p[2 * e];
    const double ey = static_cast<double>(p[2 * e + 3]) - p[2 * e + 1];
    const double len = std::sqrt(ex * ex + ey * ey);
    out[e] = len > 0.0 ? Axis{-ey / len, ex / len} : Axis{0.0, 0.0};
  }
}

void Project(const float *p, int count, const Axis &a, double *lo, double *hi) {
  *lo = *hi = p[0] * a.x + p[1] * a.y;
  for (int i = 1; i < count; ++i) {
    const double d = p[2 * i] * a.x + p[2 * i + 1] * a.y;
    if (d < *lo) *lo = d;
    if (d > *hi) *hi = d;
  }
}

bool Zero(const Axis &a) { return a.x == 0.0 && a.y == 0.0; }

bool SeparatedOn(const float *a, int na, const float *b, int nb, const Axis &axis) {
  if (Zero(axis)) return false;
  double alo, ahi, blo, bhi;
  Project(a, na, axis, &alo, &ahi);
  Project(b, nb, axis, &blo, &bhi);
  return ahi <= blo || bhi <= alo;
}

}  // namespace

OrientedBox OrientedBox::FromCorners(const float corners[8]) {
  OrientedBox b;
  for (int i = 0; i < 8; ++i) b.p[i] = corners[i];
  return b;
}

OrientedBox OrientedBox::FromRect(float x1, float y1, float x2, float y2) {
  const float c[8] = {x1, y1, x2, y1, x2, y2, x1, y2};
  return FromCorners(c);
}

bool OrientedBox::Overlaps(const OrientedBox &other) const {
  Axis axes[4];
  BoxAxes(p, axes);
  BoxAxes(other.p, axes + 2);
  for (const Axis &a : axes)
    if (SeparatedOn(p, 4, other.p, 4, a)) return false;
  return true;
}

bool OrientedBox::OverlapsEllipse(float cx, float cy, float rx, float ry) const {
  if (rx == 0.0f || ry == 0.0f) {
    // A flat ellipse is its axis segment.
    return OverlapsLine(cx - rx, cy - ry, cx + rx, cy + ry);
  }
  // Stretch x so that the ellipse becomes a circle of radius |ry|.
  const double k = std::fabs(static_cast<double>(ry) / rx);
  float q[8];
  for (int i = 0; i < 4; ++i) {
    q[2 * i] = static_cast<float>(p[2 * i] * k);
    q[2 * i + 1] = p[2 * i + 1];
  }
  const double ccx = cx * k;
  const double r = std::fabs(static_cast<double>(ry));
  Axis axes[2];
  BoxAxes(q, axes);
  for (const Axis &a : axes) {
    if (Zero(a)) continue;
    double lo, hi;
    Project(q, 4, a, &lo, &hi);
    const double c = ccx * a.x + cy * a.y;
    if (c - r >= hi || c + r <= lo) return false;
  }
  return true;
}

bool OrientedBox::OverlapsLine(float x1, float y1, float x2, float y2) const {
  const float line[4] = {x1, y1, x2, y2};
  Axis axes[3];
  BoxAxes(p, axes);
  const double dx = static_cast<double>(x2) - x1, dy = static_cast<double>(y2) - y1;
  const double len = std::sqrt(dx * dx + dy * dy);
  axes[2] = len > 0.0 ? Axis{-dy / len, dx / len} : Axis{0.0, 0.0};
  for (const Axis &a : axes)
    if (SeparatedOn(p, 4, line, 2, a)) return false;
  return true;
}

bool OrientedBox::Contains(float px, float py) const {
  Axis axes[2];
  BoxAxes(p, axes);
  for (const Axis &a : axes) {
    if (Zero(a)) return false;
    double lo, hi;
    Project(p, 4, a, &lo, &hi);
    const double d = px * a.x + py * a.y;
    if (!(d > lo && d < hi)) return false;
  }
  return true;
}

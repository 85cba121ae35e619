// A rotated rectangle as its four corners, and the separating-axis tests the
// rotated-rectangle collision stage runs. Touching counts as apart.
#pragma once

#include <cstdint>

struct OrientedBox {
  // (x0,y0) (x1,y0) (x1,y1) (x0,y1) of the local box, mapped.
  float p[8] = {};

  static OrientedBox FromCorners(const float corners[8]);
  // The axis-aligned rectangle with the corners in box order.
  static OrientedBox FromRect(float x1, float y1, float x2, float y2);

  bool Overlaps(const OrientedBox &other) const;
  // The ellipse with its centre and radii.
  bool OverlapsEllipse(float cx, float cy, float rx, float ry) const;
  bool OverlapsLine(float x1, float y1, float x2, float y2) const;
  bool Contains(float px, float py) const;
};

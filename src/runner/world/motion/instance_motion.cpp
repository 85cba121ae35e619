// The motion members of CInstance: the setters that keep the polar pair
// (speed, direction) and the Cartesian pair (hspeed, vspeed) consistent, one
// step of friction and gravity, and path following with its end actions.
#include <cmath>

#include "runner/script/instance.h"
#include "runner/world/motion/path.h"

namespace {

constexpr float kPi = 3.1415927f;
constexpr double kSnap = 0.0001;

float Radians(float degrees) { return degrees * kPi / 180.0f; }

// Values that come within 0.0001 of an integer become it (halves to even),
// so that repeated trigonometry does not leave 2.9999998 behind.
float Snap(float value) {
  const double v = value;
  const double nearest = std::nearbyint(v);
  return std::fabs(v - nearest) < kSnap ? static_cast<float>(nearest) : value;
}

}  // namespace

void CInstance::SetPosition(float newX, float newY) {
  if (GetSkeleton() == nullptr && newX == x && newY == y) return;
  x = newX;
  y = newY;
  m_Instflags |= INSTANCE_BBOX_DIRTY;
  MarkBBoxDirty();
}

void CInstance::SetHSpeed(float value) {
  if (value == i_hspeed) return;
  i_hspeed = value;
  UpdatePolarFromComponents();
}

void CInstance::SetVSpeed(float value) {
  if (value == i_vspeed) return;
  i_vspeed = value;
  UpdatePolarFromComponents();
}

void CInstance::SetSpeed(float value) {
  if (value == i_speed) return;
  i_speed = value;
  UpdateComponentsFromPolar();
}

void CInstance::SetDirection(float degrees) {
  float d = std::fmod(degrees, 360.0f);
  if (d < 0.0f) d += 360.0f;
  i_direction = d;
  UpdateComponentsFromPolar();
}

void CInstance::AddMotion(float degrees, float amount) {
  const float a = Radians(degrees);
  i_hspeed += std::cos(a) * amount;
  i_vspeed -= std::sin(a) * amount;
  UpdatePolarFromComponents();
}

void CInstance::SetImageAngle(float degrees) {
  if (degrees == i_imageangle) return;
  i_imageangle = degrees;
  UpdatePlainDrawFlag();
  m_Instflags |= INSTANCE_BBOX_DIRTY;
  MarkBBoxDirty();
}

void CInstance::SetImageXScale(float scale) {
  if (scale == i_imagescalex) return;
  i_imagescalex = scale;
  UpdatePlainDrawFlag();
  m_Instflags |= INSTANCE_BBOX_DIRTY;
  MarkBBoxDirty();
}

void CInstance::SetImageYScale(float scale) {
  if (scale == i_imagescaley) return;
  i_imagescaley = scale;
  UpdatePlainDrawFlag();
  m_Instflags |= INSTANCE_BBOX_DIRTY;
  MarkBBoxDirty();
}

void CInstance::UpdatePlainDrawFlag() {
  const bool plain = i_imagescalex == 1.0f && i_imagescaley == 1.0f && i_imageangle == 0.0f &&
                     i_imageblend == 0xffffff && i_imagealpha == 1.0f;
  if (plain)
    m_Instflags |= INSTANCE_UNTRANSFORMED;
  else
    m_Instflags &= ~INSTANCE_UNTRANSFORMED;
}

void CInstance::UpdatePolarFromComponents() {
  float direction;
  if (i_hspeed != 0.0f) {
    const float d = std::atan2(i_vspeed, i_hspeed) * 180.0f / kPi;
    direction = d <= 0.0f ? -d : 360.0f - d;
  } else if (i_vspeed > 0.0f) {
    direction = 270.0f;
  } else if (i_vspeed < 0.0f) {
    direction = 90.0f;
  } else {
    direction = 0.0f;
  }
  i_direction = std::fmod(Snap(direction), 360.0f);
  i_speed = Snap(std::sqrt(i_hspeed * i_hspeed + i_vspeed * i_vspeed));
  m_Instflags |= INSTANCE_BBOX_DIRTY;
  MarkBBoxDirty();
}

void CInstance::UpdateComponentsFromPolar() {
  const float a = Radians(i_direction);
  i_hspeed = Snap(std::cos(a) * i_speed);
  i_vspeed = Snap(-std::sin(a) * i_speed);
  m_Instflags |= INSTANCE_BBOX_DIRTY;
  MarkBBoxDirty();
}

void CInstance::ApplyFrictionGravity() {
  if (i_friction != 0.0f) {
    const float n = i_speed > 0.0f ? i_speed - i_friction : i_speed + i_friction;
    if ((i_speed > 0.0f && n < 0.0f) || (i_speed < 0.0f && n > 0.0f)) {
      i_speed = 0.0f;
      UpdateComponentsFromPolar();
    } else if (i_speed != 0.0f && n != i_speed) {
      i_speed = n;
      UpdateComponentsFromPolar();
    }
  }
  if (i_gravity != 0.0f) {
    const float a = Radians(i_gravitydir);
    i_hspeed += std::cos(a) * i_gravity;
    i_vspeed -= std::sin(a) * i_gravity;
    UpdatePolarFromComponents();
  }
}

void CInstance::StartPath(int32_t path, float pathSpeed, float scale, float orientation, bool relative,
                          int32_t endAction) {
  CInstancePath* record = PathRecord();
  record->i_pathindex = path;
  if (path < 0) return;
  const CPath* p = Path_Get(path);
  if (p == nullptr || !(p->GetLength() > 0.0f)) {
    record->i_pathindex = -1;
    return;
  }
  record->i_pathspeed = pathSpeed;
  record->i_pathposition = pathSpeed >= 0.0f ? 0.0f : 1.0f;
  record->i_pathpositionprevious = record->i_pathposition;
  record->i_pathscale = scale;
  if (scale < 0.0f) {
    record->i_pathindex = -1;
    return;
  }
  record->i_pathorientation = orientation;
  record->i_pathend = endAction;
  if (relative) {
    record->i_pathxstart = x;
    record->i_pathystart = y;
  } else {
    const PathPoint from = p->GetPosition(record->i_pathspeed < 0.0f ? 1.0f : 0.0f);
    SetPosition(from.x, from.y);
    const PathPoint origin = p->GetPosition(0.0f);
    record->i_pathxstart = origin.x;
    record->i_pathystart = origin.y;
  }
}

bool CInstance::AdvancePath() {
  CInstancePath* record = pPath;
  if (record == nullptr) return false;
  const CPath* path = Path_Get(record->i_pathindex);
  if (path == nullptr) return false;
  const float length = path->GetLength();
  if (!(length > 0.0f)) return false;

  const float p = record->i_pathposition;
  const float factor = path->GetPosition(p).speed;
  const float rate = record->i_pathscale * 100.0f;
  float step;
  if (rate != 0.0f) {
    step = record->i_pathspeed * (factor / rate) / length;
  } else {
    // A path scaled to nothing is walked in no time: written out so that
    // speed 0 stays still instead of giving 0 times infinity.
    const float move = record->i_pathspeed * factor;
    step = move > 0.0f ? INFINITY : move < 0.0f ? -INFINITY : 0.0f;
  }
  float next = p + step;
  if (std::isnan(next)) next = p;  // a NaN speed factor does not move the instance
  // The end actions work on the stored (clamped) position; whether an end
  // was reached is judged on the unclamped one.
  record->i_pathposition = next < 0.0f ? 0.0f : next > 1.0f ? 1.0f : next;

  const float orientation = Radians(record->i_pathorientation);
  const float c = std::cos(orientation);
  const float s = std::sin(orientation);
  bool ended = false;
  if (!(next > 0.0f && next < 1.0f)) {
    const bool atStart = next < 0.0f || (next == 0.0f && record->i_pathspeed < 0.0f);
    const bool atEnd = next > 1.0f || (next == 1.0f && record->i_pathspeed > 0.0f);
    // Standing still at an end (speed 0, or a point whose speed factor is 0)
    // is not reaching it: no end action and no End Of Path every frame.
    ended = atStart || atEnd;
    if (ended) {
      float& pos = record->i_pathposition;
      switch (record->i_pathend) {
        case 0:  // stop
          pos = atStart ? 0.0f : 1.0f;
          record->i_pathindex = -1;
          break;
        case 1:  // restart
          pos += atStart ? 1.0f : -1.0f;
          break;
        case 2: {  // continue from where the path ended
          const PathPoint a = path->GetPosition(0.0f);
          const PathPoint b = path->GetPosition(1.0f);
          const float dx = b.x - a.x;
          const float dy = b.y - a.y;
          const float mx = (c * dx + s * dy) * record->i_pathscale;
          const float my = (c * dy - s * dx) * record->i_pathscale;
          if (atStart) {
            record->i_pathxstart -= mx;
            record->i_pathystart -= my;
            pos += 1.0f;
          } else {
            record->i_pathxstart += mx;
            record->i_pathystart += my;
            pos -= 1.0f;
          }
          break;
        }
        case 3:  // reverse
          if (atStart) {
            pos = -pos;
            record->i_pathspeed = std::fabs(record->i_pathspeed);
          } else {
            record->i_pathspeed = -std::fabs(record->i_pathspeed);
            pos = 2.0f - pos;
          }
          break;
        default:
          pos = 1.0f;
          record->i_pathindex = -1;
          break;
      }
    }
  }

  const PathPoint at = path->GetPosition(record->i_pathposition);
  const PathPoint origin = path->GetPosition(0.0f);
  const float px = at.x - origin.x;
  const float py = at.y - origin.y;
  const float tx = (py * s + px * c) * record->i_pathscale + record->i_pathxstart;
  const float ty = (py * c - px * s) * record->i_pathscale + record->i_pathystart;
  if (i_hspeed != tx - x) {
    i_hspeed = tx - x;
    UpdatePolarFromComponents();
  }
  if (i_vspeed != ty - y) {
    i_vspeed = ty - y;
    UpdatePolarFromComponents();
  }
  if (i_speed != 0.0f) {
    i_speed = 0.0f;
    UpdateComponentsFromPolar();
  }
  SetPosition(tx, ty);
  return ended;
}

// The motion, path and motion-grid built-ins. The motion built-ins act on
// self, which must be an instance.
#include <cmath>
#include <vector>

#include "runner/core/random.h"
#include "runner/core/zq_assert.h"
#include "runner/script/array.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/calls.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/world_seam.h"
#include "runner/stdlib/array/array_builtins.h"
#include "runner/stdlib/ds/ds_grid.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/string/string_support.h"
#include "runner/world/collision/queries.h"
#include "runner/world/motion/motion.h"
#include "runner/world/motion/motion_grid.h"
#include "runner/world/motion/motion_planners.h"
#include "runner/world/objects/object.h"
#include "runner/world/motion/path.h"

namespace {

using builtin::FixedArgs;
using builtin::SetReal;

#define UNUSED_ARGS \
  (void)result;     \
  (void)self;       \
  (void)other;      \
  (void)argc;       \
  (void)args

// Self as an instance; a struct as self is refused like the commands refuse it.
CInstance* SelfInstance(CInstance* self) {
  CInstance* instance = Object_AsInstance(Self_AsObject(self));
  if (instance == nullptr) Error_Report("current self is not an instance");
  return instance;
}

constexpr int32_t kNoone = -4;
constexpr int32_t kAll = -3;

// -1 and -2 name self and other by id (noone when they are not instances).
int32_t ResolveTarget(int32_t target, CInstance* self, CInstance* other) {
  if (target == -1) return Object_IsInstance(Self_AsObject(self)) ? self->id : kNoone;
  if (target == -2) return Object_IsInstance(Self_AsObject(other)) ? other->id : kNoone;
  return target;
}

bool SpriteExists(int32_t sprite) {
  const auto frames = World_Hooks().spriteFrameCount;
  return frames != nullptr && frames(sprite) >= 0;
}

// --- Motion ------------------------------------------------------------------------------------------

ZQ_BUILTIN(F_MotionSet) {
  UNUSED_ARGS;
  FixedArgs<2> a(args, argc);
  CInstance* i = SelfInstance(self);
  if (i == nullptr) return;
  i->SetDirection(Arg_GetFloat(a.get(), 0));
  i->SetSpeed(Arg_GetFloat(a.get(), 1));
}

ZQ_BUILTIN(F_MotionAdd) {
  UNUSED_ARGS;
  FixedArgs<2> a(args, argc);
  CInstance* i = SelfInstance(self);
  if (i == nullptr) return;
  i->AddMotion(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1));
}

ZQ_BUILTIN(F_MoveTowardsPoint) {
  UNUSED_ARGS;
  FixedArgs<3> a(args, argc);
  Command_MoveTowardsPoint(self, Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1), Arg_GetFloat(a.get(), 2));
}

ZQ_BUILTIN(F_MoveSnap) {
  UNUSED_ARGS;
  FixedArgs<2> a(args, argc);
  Command_MoveSnap(self, Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1));
}

// move_contact_* (Outside false) and move_outside_* (true); All: any
// instance blocks, else only solid ones.
template <bool Outside, bool All>
ZQ_BUILTIN(F_MoveUntil) {
  UNUSED_ARGS;
  FixedArgs<2> a(args, argc);
  const float direction = Arg_GetFloat(a.get(), 0);
  const float maxDistance = Arg_GetFloat(a.get(), 1);
  if (Outside)
    Command_MoveOutside(self, direction, maxDistance, All);
  else
    Command_MoveContact(self, direction, maxDistance, All);
}

template <bool All>
ZQ_BUILTIN(F_MoveBounce) {
  UNUSED_ARGS;
  FixedArgs<1> a(args, argc);
  Command_MoveBounce(self, Arg_GetBool(a.get(), 0), All);
}

ZQ_BUILTIN(F_MoveWrap) {
  UNUSED_ARGS;
  FixedArgs<3> a(args, argc);
  CInstance* i = SelfInstance(self);
  if (i == nullptr) return;
  const bool hor = Arg_GetBool(a.get(), 0);
  const bool vert = Arg_GetBool(a.get(), 1);
  const float margin = Arg_GetFloat(a.get(), 2);
  const CRoom* room = Room_Current();
  if (room == nullptr) return;
  auto wrap = [margin](float v, float size) {
    if (v < -margin) v += size + 2.0f * margin;
    if (v > size + margin) v -= size + 2.0f * margin;
    return v;
  };
  if (hor) i->SetPosition(wrap(i->x, static_cast<float>(room->width)), i->y);
  if (vert) i->SetPosition(i->x, wrap(i->y, static_cast<float>(room->height)));
}

// Random placement on a free spot that keeps the instance's box inside the
// room; after 100 failed tries the instance stays.
ZQ_BUILTIN(F_MoveRandom) {
  UNUSED_ARGS;
  FixedArgs<2> a(args, argc);
  CInstance* i = SelfInstance(self);
  if (i == nullptr) return;
  const int32_t hsnap = Arg_GetInt32(a.get(), 0);
  const int32_t vsnap = Arg_GetInt32(a.get(), 1);
  const CRoom* room = Room_Current();
  if (room == nullptr) return;
  int32_t xlow = 0, xhigh = room->width, ylow = 0, yhigh = room->height;
  if (SpriteExists(i->i_spriteindex) || SpriteExists(i->i_maskindex)) {
    i->UpdateBoundingBox(true);
    auto round = [](double v) { return Double_ToInt32Saturating(std::nearbyint(v)); };
    const InstanceBBox& b = i->i_bbox;
    xlow = round(static_cast<double>(i->x) - b.left);
    xhigh = round(static_cast<double>(room->width) + i->x - b.right);
    ylow = round(static_cast<double>(i->y) - b.top);
    yhigh = round(static_cast<double>(room->height) + i->y - b.bottom);
  }
  // Spans and sums wrap like the int32 arithmetic they stand for.
  auto wrapSub = [](int32_t p, int32_t q) {
    return static_cast<int32_t>(static_cast<uint32_t>(p) - static_cast<uint32_t>(q));
  };
  auto pick = [](int32_t low, int32_t span, int32_t snap) {
    int32_t v = static_cast<int32_t>(static_cast<uint32_t>(low) + Random_Int(span));
    if (snap > 0) {
      const auto cells = static_cast<int64_t>(std::floor(static_cast<double>(v) / snap));
      v = static_cast<int32_t>(cells * snap);  // wraps only near INT32_MIN
    }
    return v;
  };
  const int32_t xspan = wrapSub(xhigh, xlow), yspan = wrapSub(yhigh, ylow);
  for (int tries = 0; tries < 100; ++tries) {
    const int32_t x = pick(xlow, xspan, hsnap);
    const int32_t y = pick(ylow, yspan, vsnap);
    if (Command_PlaceFree(i, static_cast<float>(x), static_cast<float>(y))) {
      i->SetPosition(static_cast<float>(x), static_cast<float>(y));
      return;
    }
  }
}

// The instance ids met by move_and_collide, each once, in the order met.
void NoteMet(std::vector<int32_t>* met, const CInstance* instance) {
  ZQ_ASSERT(instance != nullptr, "the instance that was met");
  for (int32_t id : *met)
    if (id == instance->id) return;
  met->push_back(instance->id);
}

// Moves self by (dx, dy) in num_iterations steps against the instances of
// obj, sliding round them (sideways both ways, or along the given slide
// direction); the result lists the instances met.
ZQ_BUILTIN(F_MoveAndCollide) {
  UNUSED_ARGS;
  CInstance* i = Object_AsInstance(Self_AsObject(self));
  if (i == nullptr) {
    Error_Report("Error:: move_and_collide::current self is not an instance");
    return;
  }
  RefDynamicArrayOfRValue* array = ArrayValue_MakeResultArray(result);

  FixedArgs<8> a(args, argc);
  auto given = [&](int index) { return argc > index && a[index].Kind() != KIND_UNDEFINED; };
  const float dx = Arg_GetFloat(a.get(), 0);
  const float dy = Arg_GetFloat(a.get(), 1);
  int32_t obj = Arg_GetInt32(a.get(), 2);
  const int32_t iterations = given(3) ? Arg_GetInt32(a.get(), 3) : 4;
  float xoff = 0.0f, yoff = 0.0f;
  if (argc >= 6) {
    if (given(4)) xoff = Arg_GetFloat(a.get(), 4);
    if (given(5)) yoff = Arg_GetFloat(a.get(), 5);
  }
  float maxX = -1.0f, maxY = -1.0f;
  if (argc >= 8) {
    if (given(6)) maxX = Arg_GetFloat(a.get(), 6);
    if (given(7)) maxY = Arg_GetFloat(a.get(), 7);
  }
  if (obj == -1) obj = i->id;
  else if (obj == -2 && Object_IsInstance(Self_AsObject(other))) obj = other->id;
  if (obj == kNoone) return;

  const float x0 = i->x, y0 = i->y;
  if (Command_InstancePlace(i, x0, y0, obj, nullptr) != nullptr) return;
  const double epsilon = Compare_GetEpsilon();
  if (std::fabs(dx) < epsilon && std::fabs(dy) < epsilon) return;

  const bool limitX = maxX >= 0.0f, limitY = maxY >= 0.0f;
  const float xlo = x0 - maxX, xhi = x0 + maxX, ylo = y0 - maxY, yhi = y0 + maxY;
  auto clampX = [&](float v) { return !limitX ? v : v < xlo ? xlo : std::fmin(xhi, v); };
  auto clampY = [&](float v) { return !limitY ? v : v < ylo ? ylo : std::fmin(yhi, v); };
  const bool slideGiven = xoff != 0.0f || yoff != 0.0f;
  float ox = 0.0f, oy = 0.0f;
  if (slideGiven) {
    const float length = std::sqrt(xoff * xoff + yoff * yoff);
    ox = xoff / length;
    oy = yoff / length;
  }
  float remaining = std::sqrt(dx * dx + dy * dy);
  const float ux = dx / remaining, uy = dy / remaining;
  if (iterations <= 0) return;
  const float step = remaining / static_cast<float>(iterations);
  int64_t attempts = static_cast<int64_t>(iterations) + 1;
  constexpr float c = 0.70710677f;

  std::vector<int32_t> met;
  // Moves self to the clamped candidate when no instance of obj is there.
  auto tryMove = [&](float cx, float cy) {
    cx = clampX(cx);
    cy = clampY(cy);
    CInstance* hit = Command_InstancePlace(i, cx, cy, obj, nullptr);
    if (hit == nullptr) {
      i->SetPosition(cx, cy);
      return true;
    }
    NoteMet(&met, hit);
    return false;
  };
  for (int32_t n = 0; n < iterations; ++n, --attempts) {
    float s = step;
    if (step > remaining) {
      if (remaining <= 0.0f) break;
      s = remaining;
    }
    if (tryMove(i->x + s * ux, i->y + s * uy)) {
      remaining -= s;
      continue;
    }
    bool moved = false;
    for (int64_t k = 1; k < attempts && !moved; ++k) {
      const float kf = static_cast<float>(k);
      const float x = i->x, y = i->y;
      if (slideGiven) {
        moved = tryMove(x + s * c * (ux + kf * ox), y + s * c * (uy + kf * oy));
      } else {
        moved = tryMove(x + s * c * (ux + kf * uy), y + s * c * (uy - kf * ux)) ||
                tryMove(x + s * c * (ux - kf * uy), y + s * c * (uy + kf * ux));
      }
      if (moved) remaining -= kf * s;
    }
    if (!moved) break;
  }

  if (met.empty()) return;
  Array_Resize(array, static_cast<int32_t>(met.size()));
  GC_PushTarget(array);
  for (size_t k = 0; k < met.size(); ++k) {
    RValue& e = array->elements[k];
    e.v64 = static_cast<int64_t>(0x7FF8000000000000ull | static_cast<uint32_t>(met[k]));
    e.flags = 0;
    e.kind = KIND_REF;
  }
  GC_PopTargets(1);
}

// --- Following paths ---------------------------------------------------------------------------------

ZQ_BUILTIN(F_PathStart) {
  UNUSED_ARGS;
  FixedArgs<4> a(args, argc);
  CInstance* i = SelfInstance(self);
  if (i == nullptr) return;
  const int32_t path = Arg_GetInt32(a.get(), 0);
  const float speed = Arg_GetFloat(a.get(), 1);
  const int32_t endAction = Arg_GetInt32(a.get(), 2);
  const bool absolute = Arg_GetBool(a.get(), 3);
  i->StartPath(path, speed, 1.0f, 0.0f, !absolute, endAction);
}

ZQ_BUILTIN(F_PathEnd) {
  UNUSED_ARGS;
  CInstance* i = SelfInstance(self);
  if (i == nullptr) return;
  i->StartPath(-1, 0.0f, 1.0f, 0.0f, false, 0);
}

// --- Path assets -------------------------------------------------------------------------------------

CPath* PathArg(RValue* args) { return Path_Get(Arg_GetInt32(args, 0)); }

ZQ_BUILTIN(F_PathExists) {
  UNUSED_ARGS;
  FixedArgs<1> a(args, argc);
  SetReal(result, Path_Exists(Arg_GetInt32(a.get(), 0)) ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_PathGetName) {
  UNUSED_ARGS;
  FixedArgs<1> a(args, argc);
  String_SetResult(result, Path_GetName(Arg_GetInt32(a.get(), 0)));
}

// The getters of one path value; fallback when the path does not exist.
template <double (*Get)(const CPath&), int Fallback>
ZQ_BUILTIN(F_PathGet) {
  UNUSED_ARGS;
  FixedArgs<1> a(args, argc);
  const CPath* p = PathArg(a.get());
  SetReal(result, p != nullptr ? Get(*p) : static_cast<double>(Fallback));
}
double GetLength(const CPath& p) { return p.GetLength(); }
double GetKind(const CPath& p) { return p.GetKind(); }
double GetClosed(const CPath& p) { return p.GetClosed() ? 1.0 : 0.0; }
double GetPrecision(const CPath& p) { return p.GetPrecision(); }
double GetNumber(const CPath& p) { return p.GetNumber(); }

template <float PathPoint::*Field>
ZQ_BUILTIN(F_PathGetPoint) {
  UNUSED_ARGS;
  FixedArgs<2> a(args, argc);
  const CPath* p = PathArg(a.get());
  const int32_t index = Arg_GetInt32(a.get(), 1);
  SetReal(result, p != nullptr ? p->GetPoint(index).*Field : -1.0);
}

template <float PathPoint::*Field>
ZQ_BUILTIN(F_PathGetAt) {
  UNUSED_ARGS;
  FixedArgs<2> a(args, argc);
  const CPath* p = PathArg(a.get());
  const float t = Arg_GetFloat(a.get(), 1);
  SetReal(result, p != nullptr ? p->GetPosition(t).*Field : -1.0);
}

ZQ_BUILTIN(F_PathSetKind) {
  UNUSED_ARGS;
  FixedArgs<2> a(args, argc);
  CPath* p = PathArg(a.get());
  const int32_t kind = Arg_GetInt32(a.get(), 1);
  if (p != nullptr) p->SetKind(kind);
}

ZQ_BUILTIN(F_PathSetClosed) {
  UNUSED_ARGS;
  FixedArgs<2> a(args, argc);
  CPath* p = PathArg(a.get());
  const bool closed = Arg_GetBool(a.get(), 1);
  if (p != nullptr) p->SetClosed(closed);
}

ZQ_BUILTIN(F_PathSetPrecision) {
  UNUSED_ARGS;
  FixedArgs<2> a(args, argc);
  CPath* p = PathArg(a.get());
  const int32_t precision = Arg_GetInt32(a.get(), 1);
  if (p != nullptr) p->SetPrecision(precision);
}

ZQ_BUILTIN(F_PathAdd) {
  UNUSED_ARGS;
  SetReal(result, Path_Add());
}

ZQ_BUILTIN(F_PathDuplicate) {
  UNUSED_ARGS;
  FixedArgs<1> a(args, argc);
  const int32_t index = Arg_GetInt32(a.get(), 0);
  if (!Path_Exists(index)) {
    SetReal(result, 0.0);
    Error_Report("Trying to duplicate non-existing path.");
    return;
  }
  SetReal(result, Path_Duplicate(index));
}

ZQ_BUILTIN(F_PathDelete) {
  UNUSED_ARGS;
  FixedArgs<1> a(args, argc);
  const int32_t index = Arg_GetInt32(a.get(), 0);
  if (!Path_Exists(index)) {
    SetReal(result, 0.0);
    Error_Report("Trying to delete non-existing path.");
    return;
  }
  SetReal(result, Path_Delete(index) ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_PathAssign) {
  UNUSED_ARGS;
  FixedArgs<2> a(args, argc);
  if (!Path_Assign(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1))) Error_Report("Error assigning a path.");
}

ZQ_BUILTIN(F_PathAppend) {
  UNUSED_ARGS;
  FixedArgs<2> a(args, argc);
  CPath* target = Path_Get(Arg_GetInt32(a.get(), 0));
  if (target == nullptr) {
    Error_Report("Appending to non-existing path.");
    return;
  }
  const CPath* source = Path_Get(Arg_GetInt32(a.get(), 1));
  if (source == nullptr) {
    Error_Report("Appending a non-existing path.");
    return;
  }
  target->Append(*source);
}

ZQ_BUILTIN(F_PathAddPoint) {
  UNUSED_ARGS;
  FixedArgs<4> a(args, argc);
  CPath* p = PathArg(a.get());
  const float x = Arg_GetFloat(a.get(), 1), y = Arg_GetFloat(a.get(), 2), speed = Arg_GetFloat(a.get(), 3);
  if (p != nullptr) p->AddPoint(x, y, speed);
}

// Insert (true) or change (false) a point.
template <bool Insert>
ZQ_BUILTIN(F_PathPointAt) {
  UNUSED_ARGS;
  FixedArgs<5> a(args, argc);
  CPath* p = PathArg(a.get());
  const int32_t index = Arg_GetInt32(a.get(), 1);
  const float x = Arg_GetFloat(a.get(), 2), y = Arg_GetFloat(a.get(), 3), speed = Arg_GetFloat(a.get(), 4);
  if (p == nullptr) return;
  if (Insert)
    p->InsertPoint(index, x, y, speed);
  else
    p->ChangePoint(index, x, y, speed);
}

ZQ_BUILTIN(F_PathDeletePoint) {
  UNUSED_ARGS;
  FixedArgs<2> a(args, argc);
  CPath* p = PathArg(a.get());
  const int32_t index = Arg_GetInt32(a.get(), 1);
  if (p != nullptr) p->DeletePoint(index);
}

template <void (CPath::*Op)()>
ZQ_BUILTIN(F_PathOp) {
  UNUSED_ARGS;
  FixedArgs<1> a(args, argc);
  if (CPath* p = PathArg(a.get())) (p->*Op)();
}

ZQ_BUILTIN(F_PathRotate) {
  UNUSED_ARGS;
  FixedArgs<2> a(args, argc);
  CPath* p = PathArg(a.get());
  const float angle = Arg_GetFloat(a.get(), 1);
  if (p != nullptr) p->Rotate(angle);
}

template <void (CPath::*Op)(float, float)>
ZQ_BUILTIN(F_PathTwoFloats) {
  UNUSED_ARGS;
  FixedArgs<3> a(args, argc);
  CPath* p = PathArg(a.get());
  const float u = Arg_GetFloat(a.get(), 1), v = Arg_GetFloat(a.get(), 2);
  if (p != nullptr) (p->*Op)(u, v);
}

// --- Motion planning -------------------------------------------------------------------------------

// The plain planners take all (-3) with the script's check-all flag; the
// _object forms take their object with check-all on.
struct PlannerTarget {
  int32_t object;
  bool checkAll;
};
template <bool ObjectForm>
PlannerTarget TargetArg(RValue* args, int index, CInstance* self, CInstance* other) {
  if (ObjectForm) return {ResolveTarget(Arg_GetInt32(args, index), self, other), true};
  return {kAll, Arg_GetBool(args, index)};
}

using StepPlanner = bool (*)(CInstance*, float, float, float, int32_t, bool);

template <StepPlanner Plan, bool ObjectForm>
ZQ_BUILTIN(F_MpStep) {
  UNUSED_ARGS;
  FixedArgs<4> a(args, argc);
  CInstance* i = SelfInstance(self);
  if (i == nullptr) return;
  const float x = Arg_GetFloat(a.get(), 0), y = Arg_GetFloat(a.get(), 1), step = Arg_GetFloat(a.get(), 2);
  const PlannerTarget t = TargetArg<ObjectForm>(a.get(), 3, self, other);
  SetReal(result, Plan(i, x, y, step, t.object, t.checkAll) ? 1.0 : 0.0);
}

// The path planners: (path, x, y, step[, factor], check-all or object).
template <bool Potential, bool ObjectForm>
ZQ_BUILTIN(F_MpPath) {
  UNUSED_ARGS;
  constexpr int N = Potential ? 6 : 5;
  FixedArgs<N> a(args, argc);
  CInstance* i = SelfInstance(self);
  if (i == nullptr) return;
  const int32_t pathIndex = Arg_GetInt32(a.get(), 0);
  const float x = Arg_GetFloat(a.get(), 1), y = Arg_GetFloat(a.get(), 2), step = Arg_GetFloat(a.get(), 3);
  const float factor = Potential ? Arg_GetFloat(a.get(), 4) : 0.0f;
  const PlannerTarget t = TargetArg<ObjectForm>(a.get(), N - 1, self, other);
  if (!Path_Exists(pathIndex)) {
    Error_Report("Trying to assign to a non-existing path.");
    return;
  }
  CPath* path = Path_Get(pathIndex);
  const bool reached = Potential ? Motion_PotentialPath(i, path, x, y, step, factor, t.object, t.checkAll)
                                 : Motion_LinearPath(i, path, x, y, step, t.object, t.checkAll);
  SetReal(result, reached ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_MpPotentialSettings) {
  UNUSED_ARGS;
  FixedArgs<4> a(args, argc);
  Motion_SetPotentialSettings(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1), Arg_GetFloat(a.get(), 2),
                              Arg_GetBool(a.get(), 3));
}

ZQ_BUILTIN(F_MpGridCreate) {
  UNUSED_ARGS;
  FixedArgs<6> a(args, argc);
  int32_t v[6];
  for (int k = 0; k < 6; ++k) v[k] = Arg_GetInt32(a.get(), k);
  SetReal(result, MotionGrid_Create(v[0], v[1], v[2], v[3], v[4], v[5]));
}

ZQ_BUILTIN(F_MpGridDestroy) {
  UNUSED_ARGS;
  FixedArgs<1> a(args, argc);
  MotionGrid_Destroy(Arg_GetInt32(a.get(), 0));
}

ZQ_BUILTIN(F_MpGridDraw) {
  UNUSED_ARGS;
  FixedArgs<1> a(args, argc);
  MotionGrid_Draw(Arg_GetInt32(a.get(), 0));
}

ZQ_BUILTIN(F_MpGridClearAll) {
  UNUSED_ARGS;
  FixedArgs<1> a(args, argc);
  MotionGrid_ClearAll(Arg_GetInt32(a.get(), 0));
}

template <int32_t Value>
ZQ_BUILTIN(F_MpGridSetCell) {
  UNUSED_ARGS;
  FixedArgs<3> a(args, argc);
  MotionGrid_SetCell(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1), Arg_GetInt32(a.get(), 2), Value);
}

ZQ_BUILTIN(F_MpGridGetCell) {
  UNUSED_ARGS;
  FixedArgs<3> a(args, argc);
  SetReal(result, MotionGrid_GetCell(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1), Arg_GetInt32(a.get(), 2)));
}

template <int32_t Value>
ZQ_BUILTIN(F_MpGridSetRectangle) {
  UNUSED_ARGS;
  FixedArgs<5> a(args, argc);
  int32_t v[5];
  for (int k = 0; k < 5; ++k) v[k] = Arg_GetInt32(a.get(), k);
  MotionGrid_SetRectangle(v[0], v[1], v[2], v[3], v[4], Value);
}

ZQ_BUILTIN(F_MpGridAddInstances) {
  UNUSED_ARGS;
  FixedArgs<3> a(args, argc);
  CGrid* grid = MotionGrid_Get(Arg_GetInt32(a.get(), 0));
  const int32_t target = Arg_GetInt32(a.get(), 1);
  const bool precise = Arg_GetBool(a.get(), 2);
  if (grid == nullptr) return;
  constexpr uint32_t kSkipped = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_DEFERRED;
  InstanceIterator it;
  it.Start(target, self, other, false);
  for (CInstance* instance = it.Get(); instance != nullptr; it.Next(), instance = it.Get())
    if ((instance->m_Instflags & kSkipped) == 0) MotionGrid_MarkInstance(grid, instance, precise);
}

ZQ_BUILTIN(F_MpGridPath) {
  UNUSED_ARGS;
  FixedArgs<7> a(args, argc);
  const int32_t grid = Arg_GetInt32(a.get(), 0);
  const int32_t pathIndex = Arg_GetInt32(a.get(), 1);
  int32_t c[4];
  for (int k = 0; k < 4; ++k) c[k] = Arg_GetInt32(a.get(), 2 + k);
  const bool diagonal = Arg_GetBool(a.get(), 6);
  if (!Path_Exists(pathIndex)) {
    Error_Report("Trying to assign to a non-existing path.");
    return;
  }
  const bool found = MotionGrid_FindPath(grid, Path_Get(pathIndex), c[0], c[1], c[2], c[3], diagonal);
  SetReal(result, found ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_MpGridToDsGrid) {
  UNUSED_ARGS;
  FixedArgs<2> a(args, argc);
  const CGrid* source = MotionGrid_Get(Arg_GetInt32(a.get(), 0));
  const int32_t target = Arg_GetInt32(a.get(), 1);
  int32_t length = 0;
  CDS_Grid** table = DsGrid_GetTable(&length);
  CDS_Grid* dest = target >= 0 && target < length && table != nullptr ? table[target] : nullptr;
  if (source == nullptr || dest == nullptr) {
    Error_Report("Invalid source or destination grid");
    return;
  }
  if (dest->width != source->hcells || dest->height != source->vcells) {
    Error_Report("Error, grid sizes do not match (mp_grid_to_ds_grid) ");
    return;
  }
  for (int32_t v = 0; v < source->vcells; ++v) {
    for (int32_t h = 0; h < source->hcells; ++h) {
      RValue value;
      SetReal(&value, source->cells[static_cast<size_t>(h) * source->vcells + v]);
      dest->SetCell(target, DS_GRID_SET, h, v, &value);
    }
  }
}

}  // namespace

void MotionGrid_FromDSGrid(int32_t motionGrid, int32_t grid, RValue* function) {
  CGrid* dest = MotionGrid_Get(motionGrid);
  int32_t length = 0;
  CDS_Grid** table = DsGrid_GetTable(&length);
  CDS_Grid* source = grid >= 0 && grid < length && table != nullptr ? table[grid] : nullptr;
  if (source == nullptr || dest == nullptr) {
    Error_Report("ds_grid_to_mp_grid :: Invalid source or destination grid");
    return;
  }
  if (source->width != dest->hcells || source->height != dest->vcells) {
    Error_Report("ds_grid_to_mp_grid :: Error, grid sizes do not match");
    return;
  }
  // The callable may destroy either grid: both are looked up again for each
  // cell, and the loop keeps the sizes it started with.
  const int32_t columns = dest->hcells;
  const int32_t rows = dest->vcells;
  for (int32_t v = 0; v < rows; ++v) {
    for (int32_t h = 0; h < columns; ++h) {
      table = DsGrid_GetTable(&length);
      source = grid < length && table != nullptr ? table[grid] : nullptr;
      const RValue* cell = source != nullptr ? source->Cell(h, v) : nullptr;
      bool blocked = false;
      if (function == nullptr) {
        // Exactly 0 is free; anything else, NaN included, is blocked.
        blocked = cell != nullptr && !(RValue_ToReal(cell) == 0.0);
      } else {
        RValue arguments[3];
        RValue_InitUndefined(&arguments[0]);
        if (cell != nullptr) RValue_Assign(&arguments[0], cell);
        SetReal(&arguments[1], h);
        SetReal(&arguments[2], v);
        RValue answer;
        RValue_InitUndefined(&answer);
        Method_TryCall(nullptr, nullptr, &answer, function, 3, arguments);
        blocked = RValue_ToBool(&answer);
        RValue_Free(&answer);
        RValue_Free(&arguments[0]);
      }
      MotionGrid_SetCell(motionGrid, h, v, blocked ? -1 : 0);
    }
  }
}
namespace {

// move_and_collide reads up to eight arguments and mp_grid_to_ds_grid two
// (the registered counts are the family's).
const BuiltinDef kMotionBuiltins[] = {
    {"move_random", F_MoveRandom, 2},
    {"motion_set", F_MotionSet, 2},
    {"motion_add", F_MotionAdd, 2},
    {"move_towards_point", F_MoveTowardsPoint, 3},
    {"move_snap", F_MoveSnap, 2},
    {"move_contact_solid", F_MoveUntil<false, false>, 2},
    {"move_contact_all", F_MoveUntil<false, true>, 2},
    {"move_outside_solid", F_MoveUntil<true, false>, 2},
    {"move_outside_all", F_MoveUntil<true, true>, 2},
    {"move_and_collide", F_MoveAndCollide, 5},
    {"move_bounce_solid", F_MoveBounce<false>, 1},
    {"move_bounce_all", F_MoveBounce<true>, 1},
    {"move_wrap", F_MoveWrap, 3},
    {"path_start", F_PathStart, 4},
    {"path_end", F_PathEnd, 0},
    {"mp_linear_step", F_MpStep<Motion_LinearStep, false>, 4},
    {"mp_linear_path", F_MpPath<false, false>, 5},
    {"mp_linear_step_object", F_MpStep<Motion_LinearStep, true>, 4},
    {"mp_linear_path_object", F_MpPath<false, true>, 5},
    {"mp_potential_settings", F_MpPotentialSettings, 4},
    {"mp_potential_step", F_MpStep<Motion_PotentialStep, false>, 4},
    {"mp_potential_path", F_MpPath<true, false>, 6},
    {"mp_potential_step_object", F_MpStep<Motion_PotentialStep, true>, 4},
    {"mp_potential_path_object", F_MpPath<true, true>, 6},
    {"mp_grid_create", F_MpGridCreate, 6},
    {"mp_grid_destroy", F_MpGridDestroy, 1},
    {"mp_grid_clear_all", F_MpGridClearAll, 1},
    {"mp_grid_add_cell", F_MpGridSetCell<-1>, 3},
    {"mp_grid_clear_cell", F_MpGridSetCell<0>, 3},
    {"mp_grid_get_cell", F_MpGridGetCell, 3},
    {"mp_grid_add_rectangle", F_MpGridSetRectangle<-1>, 5},
    {"mp_grid_clear_rectangle", F_MpGridSetRectangle<0>, 5},
    {"mp_grid_add_instances", F_MpGridAddInstances, 3},
    {"mp_grid_path", F_MpGridPath, 7},
    {"mp_grid_draw", F_MpGridDraw, 1},
    {"mp_grid_to_ds_grid", F_MpGridToDsGrid, 1},
};

const BuiltinDef kPathBuiltins[] = {
    {"path_exists", F_PathExists, 1},
    {"path_get_name", F_PathGetName, 1},
    {"path_get_length", F_PathGet<GetLength, -1>, 1},
    {"path_get_kind", F_PathGet<GetKind, -1>, 1},
    {"path_get_closed", F_PathGet<GetClosed, 0>, 1},
    {"path_get_precision", F_PathGet<GetPrecision, -1>, 1},
    {"path_get_number", F_PathGet<GetNumber, -1>, 1},
    {"path_get_point_x", F_PathGetPoint<&PathPoint::x>, 2},
    {"path_get_point_y", F_PathGetPoint<&PathPoint::y>, 2},
    {"path_get_point_speed", F_PathGetPoint<&PathPoint::speed>, 2},
    {"path_get_x", F_PathGetAt<&PathPoint::x>, 2},
    {"path_get_y", F_PathGetAt<&PathPoint::y>, 2},
    {"path_get_speed", F_PathGetAt<&PathPoint::speed>, 2},
    {"path_set_kind", F_PathSetKind, 2},
    {"path_set_closed", F_PathSetClosed, 2},
    {"path_set_precision", F_PathSetPrecision, 2},
    {"path_add", F_PathAdd, 0},
    {"path_duplicate", F_PathDuplicate, 1},
    {"path_assign", F_PathAssign, 2},
    {"path_append", F_PathAppend, 2},
    {"path_delete", F_PathDelete, 1},
    {"path_add_point", F_PathAddPoint, 4},
    {"path_insert_point", F_PathPointAt<true>, 5},
    {"path_change_point", F_PathPointAt<false>, 5},
    {"path_delete_point", F_PathDeletePoint, 2},
    {"path_clear_points", F_PathOp<&CPath::Clear>, 1},
    {"path_reverse", F_PathOp<&CPath::Reverse>, 1},
    {"path_mirror", F_PathOp<&CPath::Mirror>, 1},
    {"path_flip", F_PathOp<&CPath::Flip>, 1},
    {"path_rotate", F_PathRotate, 2},
    {"path_rescale", F_PathTwoFloats<&CPath::Rescale>, 3},
    {"path_shift", F_PathTwoFloats<&CPath::Shift>, 3},
};

}  // namespace

std::span<const BuiltinDef> Motion_Builtins() { return kMotionBuiltins; }
std::span<const BuiltinDef> Path_Builtins() { return kPathBuiltins; }

void Register_MotionFunctions() {
  Builtin_RegisterTable(kMotionBuiltins);
  Register_PathFunctions();
}

void Register_PathFunctions() { Builtin_RegisterTable(kPathBuiltins); }

// The script side of a world's particles: scaling, colours and categories,
// the pending group definition, group handles, region deletes and the data
// copies into buffers.
#include "runner/physics/particles/physics_particles.h"

#include <algorithm>
#include <cmath>

#include "runner/physics/physics_world.h"
#include "runner/script/error.h"
#include "runner/stdlib/buffer/ibuffer.h"

namespace {

ParticleColour ColourOf(int32_t colour, float alpha) {
  const auto bits = static_cast<uint32_t>(colour);
  ParticleColour c;
  c.r = static_cast<uint8_t>(bits & 255u);
  c.g = static_cast<uint8_t>((bits >> 8) & 255u);
  c.b = static_cast<uint8_t>((bits >> 16) & 255u);
  // The low byte of the whole number, as scripts have always had it.
  const float scaled = alpha * 255.0f;
  const int32_t whole = std::isfinite(scaled) ? static_cast<int32_t>(std::clamp(scaled, -2.0e9f, 2.0e9f)) : 0;
  c.a = static_cast<uint8_t>(static_cast<uint32_t>(whole) & 255u);
  return c;
}

bool Finite(float v) { return std::isfinite(v); }

constexpr const char* kGroupTooLarge =
    "physics_particle_group_end: the group's shape is too large for the particle radius";
constexpr const char* kGroupNowhere = "physics_particle_group_end: the group's position or motion is not a number";

// The library would stop on such a polygon; a 1 x 1 metre box stands in.
constexpr const char* kPolygonWithoutArea =
    "Too few vertices in particle polygon shape (fewer than 3 points or no area): a box of 1 x 1 metres is used";

void WriteNumber(IBuffer* buffer, int32_t type, double value) {
  RValue v;
  v.val = value;
  v.flags = 0;
  v.kind = KIND_NUMBER;
  buffer->Write(type, &v);
}

}  // namespace

PhysicsParticles::PhysicsParticles(const CPhysicsWorld* owner, b2World* world) : owner_(owner), system_(world) {
  system_.onGroupDestroyed = [this](ParticleGroup* group) { ForgetGroup(group); };
}

PhysicsParticles::~PhysicsParticles() { system_.onGroupDestroyed = nullptr; }

float PhysicsParticles::Scale() const { return owner_->scale; }

// --- Single particles ---------------------------------------------------------------------------

int32_t PhysicsParticles::CreateParticle(uint32_t flags, float x, float y, float vx, float vy, int32_t colour,
                                         float alpha, int32_t category) {
  const float s = Scale();
  ParticleDef def;
  def.flags = flags;
  def.position.Set(x * s, y * s);
  def.velocity.Set(vx * s, vy * s);
  def.colour = ColourOf(colour, alpha);
  def.userData = category;
  // A particle nowhere would poison the grid; it is refused like a full system.
  if (!Finite(def.position.x) || !Finite(def.position.y) || !Finite(def.velocity.x) || !Finite(def.velocity.y))
    return -1;
  return system_.CreateParticle(def);
}

void PhysicsParticles::DeleteParticle(int32_t index) {
  if (index < 0 || index >= system_.Count()) return;
  system_.SetFlags(index, system_.Flags()[static_cast<size_t>(index)] | kParticleZombie);
}

void PhysicsParticles::SetParticleFlags(int32_t index, uint32_t flags) {
  if (index < 0 || index >= system_.Count()) return;
  system_.SetFlags(index, flags);
}

void PhysicsParticles::SetParticleCategoryFlags(int32_t category, uint32_t flags) {
  const std::vector<int64_t>& data = system_.UserData();
  for (int32_t i = 0; i < system_.Count(); ++i) {
    if (category == 0 || static_cast<int32_t>(data[static_cast<size_t>(i)]) == category) system_.SetFlags(i, flags);
  }
}

bool PhysicsParticles::Matches(int32_t index, uint32_t typeMask, int32_t category) const {
  const uint32_t flags = system_.Flags()[static_cast<size_t>(index)];
  if (flags != 0 && (flags & typeMask) == 0) return false;
  return category == 0 || static_cast<int32_t>(system_.UserData()[static_cast<size_t>(index)]) == category;
}

// --- Region deletes ---------------------------------------------------------------------------

void PhysicsParticles::DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight) {
  const float s = Scale();
  b2PolygonShape box;
  box.SetAsBox(std::fabs(halfWidth * s), std::fabs(halfHeight * s));
  b2Transform xf;
  xf.Set(b2Vec2(x * s, y * s), 0.0f);
  system_.DestroyParticlesInShape(box, xf);
}

void PhysicsParticles::DeleteParticlesInCircle(float x, float y, float r) {
  const float s = Scale();
  b2CircleShape circle;
  circle.m_radius = std::fabs(r * s);
  b2Transform xf;
  xf.Set(b2Vec2(x * s, y * s), 0.0f);
  system_.DestroyParticlesInShape(circle, xf);
}

void PhysicsParticles::DeleteParticlesInPolygon(const std::vector<float>& coordinates) {
  const float s = Scale();
  std::vector<b2Vec2> points;
  for (size_t i = 0; i + 1 < coordinates.size() && points.size() < 8; i += 2)
    points.emplace_back(coordinates[i] * s, coordinates[i + 1] * s);
  bool usedBox = false;
  const std::unique_ptr<b2PolygonShape> polygon = PolygonFrom(points, &usedBox);
  b2Transform xf;
  xf.SetIdentity();
  system_.DestroyParticlesInShape(*polygon, xf);
  if (usedBox) Error_Report("%s", kPolygonWithoutArea);
}

std::unique_ptr<b2PolygonShape> PhysicsParticles::PolygonFrom(const std::vector<b2Vec2>& points, bool* usedBox) {
  auto polygon = std::make_unique<b2PolygonShape>();
  // The library asserts on fewer than 3 distinct points or a hull without
  // area: such a list is refused here and a 1 x 1 metre box stands in.
  CPhysicsFixture probe;
  probe.kind = PhysicsShapeKind::Polygon;
  probe.hasPointList = true;
  probe.points = points;
  bool usable = points.size() >= 3 && PhysicsShape_Problem(probe) == nullptr;
  for (const b2Vec2& p : points) usable = usable && Finite(p.x) && Finite(p.y);
  *usedBox = !usable;
  if (!usable) {
    polygon->SetAsBox(1.0f, 1.0f);
    return polygon;
  }
  polygon->Set(points.data(), static_cast<int32_t>(points.size()));
  polygon->m_radius = 0.01f;
  return polygon;
}

// --- Groups -------------------------------------------------------------------------------------

void PhysicsParticles::BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle,
                                          float vx, float vy, float angularVelocity, int32_t colour, float alpha,
                                          float strength, int32_t category) {
  const float s = Scale();
  pending_.flags = flags;
  pending_.groupFlags = groupFlags;
  pending_.position.Set(x * s, y * s);
  pending_.angle = -angle * kDegToRad;
  pending_.linearVelocity.Set(vx * s, vy * s);
  pending_.angularVelocity = angularVelocity * kDegToRad;
  pending_.colour = ColourOf(colour, alpha);
  pending_.strength = strength;
  pending_.userData = category;
  pending_.destroyAutomatically = true;
}

void PhysicsParticles::SetParticleGroupBox(float halfWidth, float halfHeight) {
  const float s = Scale();
  if (halfWidth == 0.0f) halfWidth = 1.0f;
  if (halfHeight == 0.0f) halfHeight = 1.0f;
  auto box = std::make_unique<b2PolygonShape>();
  box->SetAsBox(std::fabs(halfWidth * s), std::fabs(halfHeight * s));
  pending_.shape = std::move(box);
  pending_.polygonPoints.clear();
  pending_.gathersPoints = false;
}

void PhysicsParticles::SetParticleGroupCircle(float r) {
  auto circle = std::make_unique<b2CircleShape>();
  circle->m_radius = std::fabs(r * Scale());
  pending_.shape = std::move(circle);
  pending_.polygonPoints.clear();
  pending_.gathersPoints = false;
}

void PhysicsParticles::SetParticleGroupPolygon() {
  auto polygon = std::make_unique<b2PolygonShape>();
  polygon->m_radius = 0.01f;
  pending_.shape = std::move(polygon);
  pending_.polygonPoints.clear();
  pending_.gathersPoints = true;
}

void PhysicsParticles::AddParticleGroupPoint(float x, float y) {
  if (!pending_.gathersPoints) return;
  if (pending_.polygonPoints.size() >= 8) return;
  const float s = Scale();
  pending_.polygonPoints.emplace_back(x * s, y * s);
}

int32_t PhysicsParticles::EndParticleGroup() {
  // A polygon is built from its gathered points at every end (boxes are
  // built whole by their setter).
  bool usedBox = false;
  if (pending_.gathersPoints) pending_.shape = PolygonFrom(pending_.polygonPoints, &usedBox);
  ParticleGroupDef def;
  def.flags = pending_.flags;
  def.groupFlags = pending_.groupFlags;
  def.position = pending_.position;
  def.angle = pending_.angle;
  def.linearVelocity = pending_.linearVelocity;
  def.angularVelocity = pending_.angularVelocity;
  def.colour = pending_.colour;
  def.strength = pending_.strength;
  def.shape = pending_.shape.get();
  def.destroyAutomatically = pending_.destroyAutomatically;
  def.userData = pending_.userData;
  // A group placed nowhere would poison the grid; one whose shape spans
  // millions of lattice points would stall the frame and eat the memory.
  const bool finite = Finite(def.position.x) && Finite(def.position.y) && Finite(def.angle) &&
                      Finite(def.linearVelocity.x) && Finite(def.linearVelocity.y) && Finite(def.angularVelocity);
  ParticleGroup* group = finite ? system_.CreateGroup(def) : nullptr;
  if (group == nullptr) {
    Error_Report("%s", finite ? kGroupTooLarge : kGroupNowhere);
    return -1;
  }

  size_t taken = 0;
  while (taken < groups_.size() && groups_[taken] != nullptr) ++taken;
  if (taken == groups_.size()) groups_.resize((groups_.size() + 1) * 3 / 2, nullptr);
  groups_[taken] = group;
  // The group stands (made from the stand-in box) before the report.
  if (usedBox) Error_Report("%s", kPolygonWithoutArea);
  return static_cast<int32_t>(taken);
}

ParticleGroup* PhysicsParticles::GroupAt(int32_t handle) const {
  if (handle < 0 || static_cast<size_t>(handle) >= groups_.size()) return nullptr;
  return groups_[static_cast<size_t>(handle)];
}

void PhysicsParticles::ForgetGroup(ParticleGroup* group) {
  for (ParticleGroup*& slot : groups_)
    if (slot == group) slot = nullptr;
}

void PhysicsParticles::JoinParticleGroups(int32_t to, int32_t from) {
  ParticleGroup* a = GroupAt(to);
  ParticleGroup* b = GroupAt(from);
  if (a == nullptr || b == nullptr || a == b) return;
  system_.JoinGroups(a, b);  // empties b's slot through the system's notice
}

void PhysicsParticles::DeleteParticleGroup(int32_t handle) {
  ParticleGroup* group = GroupAt(handle);
  if (group == nullptr) return;
  groups_[static_cast<size_t>(handle)] = nullptr;
  system_.DestroyGroup(group);
}

int32_t PhysicsParticles::GetParticleGroupCount(int32_t handle) const {
  const ParticleGroup* group = GroupAt(handle);
  return group != nullptr ? group->count : 0;
}

int32_t PhysicsParticles::GetParticleGroupFirst(int32_t handle) const {
  const ParticleGroup* group = GroupAt(handle);
  return group != nullptr ? group->first : -1;
}

uint32_t PhysicsParticles::GetParticleGroupFlags(int32_t handle) const {
  const ParticleGroup* group = GroupAt(handle);
  return group != nullptr ? group->groupFlags : 0;
}

void PhysicsParticles::SetParticleGroupFlags(int32_t handle, uint32_t flags) {
  if (ParticleGroup* group = GroupAt(handle)) group->groupFlags = flags;
}

double PhysicsParticles::GetParticleGroupValue(int32_t handle, ParticleGroupValue value) const {
  ParticleGroup* group = GroupAt(handle);
  if (group == nullptr) return 0.0;
  system_.UpdateGroupStatistics(group);
  const double s = Scale();
  constexpr double kToDegrees = 180.0 / 3.14159265358979323846;
  switch (value) {
    case ParticleGroupValue::Mass: return group->mass;
    case ParticleGroupValue::Inertia: return group->inertia;
    case ParticleGroupValue::CentreX: return group->centre.x / s;
    case ParticleGroupValue::CentreY: return group->centre.y / s;
    case ParticleGroupValue::VelocityX: return group->linearVelocity.x / s;
    case ParticleGroupValue::VelocityY: return group->linearVelocity.y / s;
    case ParticleGroupValue::AngularVelocity: return group->angularVelocity * kToDegrees;
    case ParticleGroupValue::X: return group->position.x / s;
    case ParticleGroupValue::Y: return group->position.y / s;
    case ParticleGroupValue::Angle: {
      const b2Rot q(group->angle);
      return std::atan2(q.s, q.c) * kToDegrees;
    }
  }
  return 0.0;
}

// --- Data into buffers ------------------------------------------------------------------------

void PhysicsParticles::WriteParticleData(IBuffer* buffer, uint32_t fields, int32_t first, int32_t last) const {
  const int32_t count = system_.Count();
  if (first < 0 || first >= count || last < first || last > count) return;
  const int32_t start = buffer->m_position;
  const float s = Scale();
  for (int32_t i = first; i < last; ++i) {
    const auto k = static_cast<size_t>(i);
    if ((fields & kParticleDataFlags) != 0) WriteNumber(buffer, buffer_u32, system_.Flags()[k]);
    if ((fields & kParticleDataPosition) != 0) {
      WriteNumber(buffer, buffer_f32, system_.Positions()[k].x / s);
      WriteNumber(buffer, buffer_f32, system_.Positions()[k].y / s);
    }
    if ((fields & kParticleDataVelocity) != 0) {
      WriteNumber(buffer, buffer_f32, system_.Velocities()[k].x / s);
      WriteNumber(buffer, buffer_f32, system_.Velocities()[k].y / s);
    }
    if ((fields & kParticleDataColour) != 0) {
      const ParticleColour c = system_.Colours()[k];
      const uint32_t packed = static_cast<uint32_t>(c.a) << 24 | static_cast<uint32_t>(c.r) << 16 |
                              static_cast<uint32_t>(c.g) << 8 | static_cast<uint32_t>(c.b);
      WriteNumber(buffer, buffer_u32, packed);
    }
    if ((fields & kParticleDataCategory) != 0)
      WriteNumber(buffer, buffer_s32, static_cast<int32_t>(system_.UserData()[k]));
  }
  buffer->Seek(buffer_seek_start, start);
}

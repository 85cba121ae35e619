// The particles of one physics world as scripts see them: room units scaled
// into the solver and back, colours and categories packed the script way,
// the pending group definition the group built-ins fill, and the table of
// group handles. The world owns one and steps it with its library steps.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "runner/physics/particles/particle_system.h"

class IBuffer;
struct CPhysicsWorld;

// Bits of the fields argument of the particle data built-ins.
enum ParticleDataField : uint32_t {
  kParticleDataFlags = 1,
  kParticleDataPosition = 2,
  kParticleDataVelocity = 4,
  kParticleDataColour = 8,
  kParticleDataCategory = 16,
};

// The group statistics scripts can read.
enum class ParticleGroupValue : int32_t {
  Mass,
  Inertia,
  CentreX,
  CentreY,
  VelocityX,
  VelocityY,
  AngularVelocity,
  X,
  Y,
  Angle,
};

// What the next group is made from; it keeps its values between groups.
struct PendingParticleGroup {
  uint32_t flags = 0;
  uint32_t groupFlags = 0;
  b2Vec2 position{0.0f, 0.0f};  // metres
  float angle = 0.0f;           // radians
  b2Vec2 linearVelocity{0.0f, 0.0f};
  float angularVelocity = 0.0f;
  ParticleColour colour;
  float strength = 1.0f;
  std::unique_ptr<b2Shape> shape;
  std::vector<b2Vec2> polygonPoints;  // gathered for a polygon shape, metres
  bool gathersPoints = false;         // the shape is a polygon built from the points at the end
  bool destroyAutomatically = true;
  int64_t userData = 0;  // the category
};

class PhysicsParticles {
 public:
  // `owner` gives the scale; `world` is its library world.
  PhysicsParticles(const CPhysicsWorld* owner, b2World* world);
  ~PhysicsParticles();
  PhysicsParticles(const PhysicsParticles&) = delete;
  PhysicsParticles& operator=(const PhysicsParticles&) = delete;

  // Arguments in room units and degrees, as the built-ins read them.
  int32_t CreateParticle(uint32_t flags, float x, float y, float vx, float vy, int32_t colour, float alpha,
                         int32_t category);
  void DeleteParticle(int32_t index);
  void SetParticleFlags(int32_t index, uint32_t flags);
  void SetParticleCategoryFlags(int32_t category, uint32_t flags);
  void DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight);
  void DeleteParticlesInCircle(float x, float y, float r);
  // Points as x1, y1, x2, y2, ...; at most the first 8 points count.
  void DeleteParticlesInPolygon(const std::vector<float>& coordinates);

  void BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float vx, float vy,
                          float angularVelocity, int32_t colour, float alpha, float strength, int32_t category);
  void SetParticleGroupBox(float halfWidth, float halfHeight);
  void SetParticleGroupCircle(float r);
  void SetParticleGroupPolygon();
  void AddParticleGroupPoint(float x, float y);
  // The new group's handle.
  int32_t EndParticleGroup();
  void JoinParticleGroups(int32_t to, int32_t from);
  void DeleteParticleGroup(int32_t handle);
  int32_t GetParticleGroupCount(int32_t handle) const;
  uint32_t GetParticleGroupFlags(int32_t handle) const;
  void SetParticleGroupFlags(int32_t handle, uint32_t flags);
  double GetParticleGroupValue(int32_t handle, ParticleGroupValue value) const;
  // The group's first index, or -1 for an empty handle.
  int32_t GetParticleGroupFirst(int32_t handle) const;

  // Writes particles first .. last - 1 (nothing unless 0 <= first < count and
  // first <= last <= count) with the chosen fields, then puts the buffer's
  // position back where writing began.
  void WriteParticleData(IBuffer* buffer, uint32_t fields, int32_t first, int32_t last) const;

  // Whether a particle is drawn for a type mask and a category (0: any).
  bool Matches(int32_t index, uint32_t typeMask, int32_t category) const;

  void Step(float dt) { system_.Step(dt); }
  ParticleSystem& System() { return system_; }
  const ParticleSystem& System() const { return system_; }
  float Scale() const;
  // The group slots; an empty slot is null.
  const std::vector<ParticleGroup*>& Groups() const { return groups_; }
  const PendingParticleGroup& Pending() const { return pending_; }

 private:
  ParticleGroup* GroupAt(int32_t handle) const;
  void ForgetGroup(ParticleGroup* group);
  // The shape of a polygon from up to 8 points; a 1 x 1 metre box (and
  // *usedBox set, for the caller to report) when they enclose no area.
  static std::unique_ptr<b2PolygonShape> PolygonFrom(const std::vector<b2Vec2>& points, bool* usedBox);

  const CPhysicsWorld* owner_;
  ParticleSystem system_;
  PendingParticleGroup pending_;
  std::vector<ParticleGroup*> groups_;
};

// The liquid particle solver that lives beside a physics world: parallel
// buffers of flags, position, velocity, colour and owner data; groups that
// own contiguous index ranges; a per-step solve of gravity, neighbour
// pressure, viscosity and damping over a hashed grid; and collision with the
// world's fixtures (particles are pushed out of shapes, dynamic bodies feel
// the reaction). Everything is in the library's units: metres, seconds.
//
// Cost per step is linear in the particle count: neighbours come from a grid
// of cells one particle diameter wide, fixtures from the library's tree.
// Main thread only.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// Particle type bits, passed through from scripts unchanged.
enum ParticleFlag : uint32_t {
  kParticleWater = 0,
  kParticleZombie = 1u << 1,  // removed at the next step
  kParticleWall = 1u << 2,    // never moves
  kParticleSpring = 1u << 3,
  kParticleElastic = 1u << 4,
  kParticleViscous = 1u << 5,  // smooths its velocity towards its neighbours'
  kParticlePowder = 1u << 6,   // repels without the fluid's pressure
  kParticleTensile = 1u << 7,
  kParticleColourMixing = 1u << 8,
};

// Group type bits.
enum ParticleGroupFlag : uint32_t {
  kParticleGroupSolid = 1u << 0,
  kParticleGroupRigid = 1u << 1,  // its particles move as one body
};

struct ParticleColour {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 0;
};

struct ParticleDef {
  uint32_t flags = 0;
  b2Vec2 position{0.0f, 0.0f};
  b2Vec2 velocity{0.0f, 0.0f};
  ParticleColour colour;
  int64_t userData = 0;
};

struct ParticleGroupDef {
  uint32_t flags = 0;
  uint32_t groupFlags = 0;
  b2Vec2 position{0.0f, 0.0f};
  float angle = 0.0f;
  b2Vec2 linearVelocity{0.0f, 0.0f};
  float angularVelocity = 0.0f;
  ParticleColour colour;
  float strength = 1.0f;
  const b2Shape* shape = nullptr;  // filled with particles; not owned
  bool destroyAutomatically = true;
  int64_t userData = 0;
};

class ParticleSystem;

// A run of particles created together. Its particles occupy the indices
// first .. first + count - 1 and stay contiguous through removals and joins.
struct ParticleGroup {
  int32_t first = 0;
  int32_t count = 0;
  uint32_t groupFlags = 0;
  float strength = 1.0f;
  bool destroyAutomatically = true;
  int64_t userData = 0;
  b2Vec2 position{0.0f, 0.0f};  // the group's transform, moved with a rigid group
  float angle = 0.0f;

  // Statistics, brought up to date by ParticleSystem::UpdateGroupStatistics.
  float mass = 0.0f;
  float inertia = 0.0f;
  b2Vec2 centre{0.0f, 0.0f};
  b2Vec2 linearVelocity{0.0f, 0.0f};
  float angularVelocity = 0.0f;
};

class ParticleSystem {
 public:
  explicit ParticleSystem(b2World* world) : world_(world) {}
  ParticleSystem(const ParticleSystem&) = delete;
  ParticleSystem& operator=(const ParticleSystem&) = delete;

  // -1 when the maximum count is reached.
  int32_t CreateParticle(const ParticleDef& def);
  // Fills the shape (in the group's frame) with particles on a square lattice
  // of the particle spacing; a group of no particles is still a group. Null,
  // with nothing made, when the shape spans more than kMaxLatticePoints
  // lattice points.
  ParticleGroup* CreateGroup(const ParticleGroupDef& def);
  // An upper bound of the lattice points a group of the shape visits.
  int64_t LatticePoints(const b2Shape& shape) const;
  static constexpr int64_t kMaxLatticePoints = int64_t{1} << 22;
  // Moves every particle of b into a and frees b.
  void JoinGroups(ParticleGroup* a, ParticleGroup* b);
  // Marks the group's particles for removal; the group goes with the last of them.
  void DestroyGroup(ParticleGroup* group);
  // Marks every particle whose position lies inside the shape placed at the
  // transform; the number marked.
  int32_t DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf);
  void UpdateGroupStatistics(ParticleGroup* group) const;

  // Removes the marked particles, then advances dt seconds.
  void Step(float dt);
  // Removes the marked particles now (the step does it first).
  void RemoveMarked();

  int32_t Count() const { return static_cast<int32_t>(flags_.size()); }
  const std::vector<uint32_t>& Flags() const { return flags_; }
  const std::vector<b2Vec2>& Positions() const { return positions_; }
  const std::vector<b2Vec2>& Velocities() const { return velocities_; }
  const std::vector<ParticleColour>& Colours() const { return colours_; }
  const std::vector<int64_t>& UserData() const { return userData_; }
  ParticleGroup* GroupOf(int32_t index) const { return groupOf_[static_cast<size_t>(index)]; }
  void SetFlags(int32_t index, uint32_t value) { flags_[static_cast<size_t>(index)] = value; }
  void SetPosition(int32_t index, b2Vec2 p) { positions_[static_cast<size_t>(index)] = p; }
  void SetVelocity(int32_t index, b2Vec2 v) { velocities_[static_cast<size_t>(index)] = v; }

  // The spacing of a group's lattice and the mass of one particle.
  float Spacing() const { return 2.0f * radius_ * kSpacingOfDiameter; }
  float ParticleMass() const { return density_ * Spacing() * Spacing(); }

  int32_t maxCount() const { return maxCount_; }
  void setMaxCount(int32_t n) { maxCount_ = n < 0 ? 0 : n; }
  float radius() const { return radius_; }
  void setRadius(float r);
  float density() const { return density_; }
  void setDensity(float d) { density_ = d; }
  float damping() const { return damping_; }
  void setDamping(float d) { damping_ = d; }
  float gravityScale() const { return gravityScale_; }
  void setGravityScale(float g) { gravityScale_ = g; }

  // Called as a group is freed (emptied with automatic destruction, or joined
  // into another), so its owner can forget the pointer.
  std::function<void(ParticleGroup*)> onGroupDestroyed;

  static constexpr float kSpacingOfDiameter = 0.75f;

 private:
  struct Contact {
    int32_t a;
    int32_t b;
    float weight;  // 1 at the same place, 0 a diameter apart
    b2Vec2 normal;  // from a to b
  };

  void BuildGrid();
  void FindContacts();
  void SolvePressureAndDamping(float dt);
  void SolveViscosity();
  void SolveRigidGroups(float dt);
  void CollideWithFixtures();
  void CollideWithFixture(b2Fixture* fixture);
  void ResolveAgainstShape(b2Fixture* fixture, int32_t child, int32_t index);
  template <typename Visit>
  void ForEachInCells(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Visit&& visit) const;
  void Append(const ParticleDef& def, ParticleGroup* group);
  void FreeGroup(ParticleGroup* group);

  b2World* world_;
  float radius_ = 1.0f;
  float density_ = 1.0f;
  float damping_ = 1.0f;
  float gravityScale_ = 1.0f;
  int32_t maxCount_ = 0;  // 0: no limit

  std::vector<uint32_t> flags_;
  std::vector<b2Vec2> positions_;
  std::vector<b2Vec2> velocities_;
  std::vector<ParticleColour> colours_;
  std::vector<int64_t> userData_;
  std::vector<ParticleGroup*> groupOf_;
  std::vector<std::unique_ptr<ParticleGroup>> groups_;

  // Scratch of one step.
  std::vector<int32_t> cellX_;
  std::vector<int32_t> cellY_;
  std::vector<int32_t> bucketHead_;
  std::vector<int32_t> next_;
  uint32_t bucketMask_ = 0;
  std::vector<Contact> contacts_;
  std::vector<float> weights_;
  std::vector<b2Vec2> previous_;  // positions at the start of the step
};

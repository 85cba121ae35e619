// The particle solver: creation and removal over the parallel buffers, group
// bookkeeping, and the step (gravity, grid neighbours, pressure, damping,
// viscosity, rigid groups, fixtures as colliders).
#include "runner/physics/particles/particle_system.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// How hard crowded particles push apart, as a share of the velocity that
// crosses one diameter in one step.
constexpr float kPressureStrength = 0.05f;
// Share of the relative velocity a viscous pair gives up per step.
constexpr float kViscousStrength = 0.25f;

b2Vec2 Perp(b2Vec2 v) { return b2Vec2(-v.y, v.x); }

uint32_t CellHash(int32_t x, int32_t y) {
  return (static_cast<uint32_t>(x) * 73856093u) ^ (static_cast<uint32_t>(y) * 19349663u);
}

int32_t CellOf(float v, float inverseSize) {
  const float c = std::floor(v * inverseSize);
  // Far-away particles share the outermost cells rather than overflow.
  constexpr float kLimit = 1.0e9f;
  if (!(c > -kLimit)) return -static_cast<int32_t>(kLimit);  // NaN too
  return static_cast<int32_t>(std::min(c, kLimit));
}

// Closest point of segment a-b to p.
b2Vec2 ClosestOnSegment(b2Vec2 a, b2Vec2 b, b2Vec2 p) {
  const b2Vec2 e = b - a;
  const float len2 = b2Dot(e, e);
  if (len2 <= 0.0f) return a;
  const float t = std::clamp(b2Dot(p - a, e) / len2, 0.0f, 1.0f);
  return a + t * e;
}

// Signed distance of a local point from the surface of one child of a shape
// (negative inside) and the outward normal there, both in the shape's frame.
// `side` is a point on the side the particle came from, for a particle lying
// exactly on a thin shape.
bool ShapeDistance(const b2Shape* shape, int32_t child, b2Vec2 p, b2Vec2 side, float* distance, b2Vec2* normal) {
  auto fromSegment = [&](b2Vec2 a, b2Vec2 b, float skin) {
    const b2Vec2 c = ClosestOnSegment(a, b, p);
    const b2Vec2 d = p - c;
    const float len = d.Length();
    if (len > b2_epsilon) {
      *normal = (1.0f / len) * d;
    } else {
      b2Vec2 n = Perp(b - a);
      n.Normalize();
      if (b2Dot(n, side - a) < 0.0f) n = -n;
      *normal = n;
    }
    *distance = len - skin;
  };
  switch (shape->GetType()) {
    case b2Shape::e_circle: {
      const auto* circle = static_cast<const b2CircleShape*>(shape);
      const b2Vec2 d = p - circle->m_p;
      const float len = d.Length();
      *normal = len > b2_epsilon ? (1.0f / len) * d : b2Vec2(0.0f, -1.0f);
      *distance = len - circle->m_radius;
      return true;
    }
    case b2Shape::e_polygon: {
      const auto* polygon = static_cast<const b2PolygonShape*>(shape);
      const int32_t n = polygon->m_count;
      if (n < 3) return false;
      float best = -std::numeric_limits<float>::max();
      int32_t bestEdge = 0;
      for (int32_t k = 0; k < n; ++k) {
        const float s = b2Dot(polygon->m_normals[k], p - polygon->m_vertices[k]);
        if (s > best) {
          best = s;
          bestEdge = k;
        }
      }
      if (best <= 0.0f) {  // inside: out through the nearest face
        *distance = best - polygon->m_radius;
        *normal = polygon->m_normals[bestEdge];
        return true;
      }
      float nearest = std::numeric_limits<float>::max();
      for (int32_t k = 0; k < n; ++k) {
        const b2Vec2 a = polygon->m_vertices[k];
        const b2Vec2 b = polygon->m_vertices[(k + 1) % n];
        const b2Vec2 c = ClosestOnSegment(a, b, p);
        const float len = (p - c).Length();
        if (len < nearest) {
          nearest = len;
          *normal = len > b2_epsilon ? (1.0f / len) * (p - c) : polygon->m_normals[k];
        }
      }
      *distance = nearest - polygon->m_radius;
      return true;
    }
    case b2Shape::e_edge: {
      const auto* edge = static_cast<const b2EdgeShape*>(shape);
      fromSegment(edge->m_vertex1, edge->m_vertex2, edge->m_radius);
      return true;
    }
    case b2Shape::e_chain: {
      const auto* chain = static_cast<const b2ChainShape*>(shape);
      b2EdgeShape edge;
      chain->GetChildEdge(&edge, child);
      fromSegment(edge.m_vertex1, edge.m_vertex2, edge.m_radius);
      return true;
    }
    default:
      return false;
  }
}

class FixtureCollector : public b2QueryCallback {
 public:
  std::vector<b2Fixture*> fixtures;
  bool ReportFixture(b2Fixture* fixture) override {
    if (!fixture->IsSensor()) fixtures.push_back(fixture);
    return true;
  }
};

}  // namespace

// --- Creation and removal -----------------------------------------------------------------------

void ParticleSystem::setRadius(float r) {
  // A radius of zero would make the grid cells vanish.
  radius_ = r > 1.0e-6f ? r : 1.0e-6f;
}

void ParticleSystem::Append(const ParticleDef& def, ParticleGroup* group) {
  flags_.push_back(def.flags);
  positions_.push_back(def.position);
  velocities_.push_back(def.velocity);
  colours_.push_back(def.colour);
  userData_.push_back(def.userData);
  groupOf_.push_back(group);
}

int32_t ParticleSystem::CreateParticle(const ParticleDef& def) {
  if (maxCount_ > 0 && Count() >= maxCount_) return -1;
  Append(def, nullptr);
  return Count() - 1;
}

int64_t ParticleSystem::LatticePoints(const b2Shape& shape) const {
  const float stride = Spacing();
  b2Transform identity;
  identity.SetIdentity();
  double total = 0.0;
  for (int32_t child = 0; child < shape.GetChildCount(); ++child) {
    b2AABB box;
    shape.ComputeAABB(&box, identity, child);
    const double w = (static_cast<double>(box.upperBound.x) - box.lowerBound.x) / stride + 2.0;
    const double h = (static_cast<double>(box.upperBound.y) - box.lowerBound.y) / stride + 2.0;
    total += std::isfinite(w * h) ? w * h : 1.0e300;
  }
  return total > 9.0e18 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(total);
}

ParticleGroup* ParticleSystem::CreateGroup(const ParticleGroupDef& def) {
  if (def.shape != nullptr && LatticePoints(*def.shape) > kMaxLatticePoints) return nullptr;
  auto owned = std::make_unique<ParticleGroup>();
  ParticleGroup* group = owned.get();
  group->first = Count();
  group->groupFlags = def.groupFlags;
  group->strength = def.strength;
  group->destroyAutomatically = def.destroyAutomatically;
  group->userData = def.userData;
  group->position = def.position;
  group->angle = def.angle;
  groups_.push_back(std::move(owned));

  if (def.shape != nullptr) {
    // A lattice through the group's origin, in the group's own frame.
    const float stride = Spacing();
    b2Transform identity;
    identity.SetIdentity();
    const b2Transform xf(def.position, b2Rot(def.angle));
    for (int32_t child = 0; child < def.shape->GetChildCount(); ++child) {
      b2AABB box;
      def.shape->ComputeAABB(&box, identity, child);
      const int64_t x0 = static_cast<int64_t>(std::floor(box.lowerBound.x / stride));
      const int64_t x1 = static_cast<int64_t>(std::ceil(box.upperBound.x / stride));
      const int64_t y0 = static_cast<int64_t>(std::floor(box.lowerBound.y / stride));
      const int64_t y1 = static_cast<int64_t>(std::ceil(box.upperBound.y / stride));
      for (int64_t iy = y0; iy <= y1; ++iy) {
        for (int64_t ix = x0; ix <= x1; ++ix) {
          const b2Vec2 local(static_cast<float>(ix) * stride, static_cast<float>(iy) * stride);
          if (!def.shape->TestPoint(identity, local)) continue;
          if (maxCount_ > 0 && Count() >= maxCount_) break;
          ParticleDef p;
          p.flags = def.flags;
          p.position = b2Mul(xf, local);
          p.velocity = def.linearVelocity + def.angularVelocity * Perp(p.position - def.position);
          p.colour = def.colour;
          p.userData = def.userData;
          Append(p, group);
          ++group->count;
        }
      }
    }
  }
  return group;
}

void ParticleSystem::FreeGroup(ParticleGroup* group) {
  if (onGroupDestroyed) onGroupDestroyed(group);
  for (int32_t i = group->first; i < group->first + group->count; ++i) groupOf_[static_cast<size_t>(i)] = nullptr;
  std::erase_if(groups_, [group](const std::unique_ptr<ParticleGroup>& g) { return g.get() == group; });
}

void ParticleSystem::DestroyGroup(ParticleGroup* group) {
  for (int32_t i = group->first; i < group->first + group->count; ++i) flags_[static_cast<size_t>(i)] |= kParticleZombie;
  group->destroyAutomatically = true;
  if (group->count == 0) FreeGroup(group);
}

void ParticleSystem::JoinGroups(ParticleGroup* a, ParticleGroup* b) {
  if (a == b) return;
  // Bring b's run right behind a's by rotating the buffers between them;
  // the particles in between shift by b's count.
  const int32_t aEnd = a->first + a->count;
  const int32_t bEnd = b->first + b->count;
  int32_t from = 0;
  int32_t middle = 0;
  int32_t to = 0;
  int32_t shift = 0;
  if (b->first >= aEnd) {
    from = aEnd;
    middle = b->first;
    to = bEnd;
    shift = b->count;
  } else {
    from = b->first;
    middle = bEnd;
    to = aEnd;
    shift = -b->count;
  }
  auto rotate = [&](auto& buffer) {
    std::rotate(buffer.begin() + from, buffer.begin() + middle, buffer.begin() + to);
  };
  rotate(flags_);
  rotate(positions_);
  rotate(velocities_);
  rotate(colours_);
  rotate(userData_);
  rotate(groupOf_);
  // The runs that moved: everything that sat between the two groups, and a
  // itself when b came before it.
  for (const std::unique_ptr<ParticleGroup>& g : groups_) {
    if (g.get() == b) continue;
    if (shift > 0 && g->first >= aEnd && g->first < b->first) g->first += shift;
    if (shift < 0 && g->first >= bEnd && g->first < aEnd) g->first += shift;
  }
  for (int32_t i = a->first + a->count; i < a->first + a->count + b->count; ++i) groupOf_[static_cast<size_t>(i)] = a;
  a->count += b->count;
  b->count = 0;
  FreeGroup(b);
}

int32_t ParticleSystem::DestroyParticlesInShape(const b2Shape& shape, const b2Transform& xf) {
  int32_t marked = 0;
  for (int32_t child = 0; child < shape.GetChildCount(); ++child) {
    b2AABB box;
    shape.ComputeAABB(&box, xf, child);
    for (size_t i = 0; i < positions_.size(); ++i) {
      const b2Vec2 p = positions_[i];
      if ((flags_[i] & kParticleZombie) != 0) continue;
      if (p.x < box.lowerBound.x || p.x > box.upperBound.x || p.y < box.lowerBound.y || p.y > box.upperBound.y) continue;
      if (!shape.TestPoint(xf, p)) continue;
      flags_[i] |= kParticleZombie;
      ++marked;
    }
  }
  return marked;
}

void ParticleSystem::RemoveMarked() {
  const size_t n = flags_.size();
  size_t w = 0;
  std::vector<int32_t> before;
  before.reserve(groups_.size());
  for (const std::unique_ptr<ParticleGroup>& g : groups_) {
    before.push_back(g->count);
    g->count = 0;
    g->first = -1;
  }
  for (size_t i = 0; i < n; ++i) {
    if ((flags_[i] & kParticleZombie) != 0) continue;
    if (ParticleGroup* g = groupOf_[i]) {
      if (g->count++ == 0) g->first = static_cast<int32_t>(w);
    }
    if (w != i) {
      flags_[w] = flags_[i];
      positions_[w] = positions_[i];
      velocities_[w] = velocities_[i];
      colours_[w] = colours_[i];
      userData_[w] = userData_[i];
      groupOf_[w] = groupOf_[i];
    }
    ++w;
  }
  flags_.resize(w);
  positions_.resize(w);
  velocities_.resize(w);
  colours_.resize(w);
  userData_.resize(w);
  groupOf_.resize(w);
  // A group that lost its last particle here goes with it (one made empty
  // stays until deleted).
  std::vector<ParticleGroup*> emptied;
  for (size_t k = 0; k < groups_.size(); ++k) {
    ParticleGroup* g = groups_[k].get();
    if (g->first < 0) g->first = static_cast<int32_t>(w);
    if (g->count == 0 && before[k] > 0 && g->destroyAutomatically) emptied.push_back(g);
  }
  for (ParticleGroup* g : emptied) FreeGroup(g);
}

void ParticleSystem::UpdateGroupStatistics(ParticleGroup* group) const {
  const float m = ParticleMass();
  group->mass = m * static_cast<float>(group->count);
  group->centre.SetZero();
  group->linearVelocity.SetZero();
  group->inertia = 0.0f;
  group->angularVelocity = 0.0f;
  if (group->count == 0) return;
  for (int32_t i = group->first; i < group->first + group->count; ++i) {
    group->centre += positions_[static_cast<size_t>(i)];
    group->linearVelocity += velocities_[static_cast<size_t>(i)];
  }
  const float inv = 1.0f / static_cast<float>(group->count);
  group->centre *= inv;
  group->linearVelocity *= inv;
  float momentum = 0.0f;
  for (int32_t i = group->first; i < group->first + group->count; ++i) {
    const b2Vec2 r = positions_[static_cast<size_t>(i)] - group->centre;
    const b2Vec2 v = velocities_[static_cast<size_t>(i)] - group->linearVelocity;
    group->inertia += m * b2Dot(r, r);
    momentum += m * b2Cross(r, v);
  }
  group->angularVelocity = group->inertia > 0.0f ? momentum / group->inertia : 0.0f;
}

// --- The step ---------------------------------------------------------------------------------

template <typename Visit>
void ParticleSystem::ForEachInCells(int32_t x0, int32_t y0, int32_t x1, int32_t y1, Visit&& visit) const {
  for (int32_t cy = y0; cy <= y1; ++cy) {
    for (int32_t cx = x0; cx <= x1; ++cx) {
      for (int32_t j = bucketHead_[CellHash(cx, cy) & bucketMask_]; j >= 0; j = next_[static_cast<size_t>(j)]) {
        if (cellX_[static_cast<size_t>(j)] == cx && cellY_[static_cast<size_t>(j)] == cy) visit(j);
      }
    }
  }
}

void ParticleSystem::BuildGrid() {
  const size_t n = positions_.size();
  const float inverse = 1.0f / (2.0f * radius_);
  cellX_.resize(n);
  cellY_.resize(n);
  next_.assign(n, -1);
  size_t buckets = 16;
  while (buckets < 2 * n) buckets *= 2;
  bucketMask_ = static_cast<uint32_t>(buckets - 1);
  bucketHead_.assign(buckets, -1);
  for (size_t i = 0; i < n; ++i) {
    cellX_[i] = CellOf(positions_[i].x, inverse);
    cellY_[i] = CellOf(positions_[i].y, inverse);
    const uint32_t bucket = CellHash(cellX_[i], cellY_[i]) & bucketMask_;
    next_[i] = bucketHead_[bucket];
    bucketHead_[bucket] = static_cast<int32_t>(i);
  }
}

void ParticleSystem::FindContacts() {
  contacts_.clear();
  const float diameter = 2.0f * radius_;
  const float d2max = diameter * diameter;
  const size_t n = positions_.size();
  for (size_t i = 0; i < n; ++i) {
    const b2Vec2 pi = positions_[i];
    const int32_t cx = cellX_[i];
    const int32_t cy = cellY_[i];
    // Cells are clamped well inside int32, so the neighbours never overflow.
    ForEachInCells(cx - 1, cy - 1, cx + 1, cy + 1, [&](int32_t j) {
                     if (static_cast<size_t>(j) <= i) return;
                     const b2Vec2 d = positions_[static_cast<size_t>(j)] - pi;
                     const float len2 = b2Dot(d, d);
                     if (len2 >= d2max) return;
                     const float len = std::sqrt(len2);
                     const b2Vec2 normal = len > b2_epsilon ? (1.0f / len) * d : b2Vec2(1.0f, 0.0f);
                     contacts_.push_back({static_cast<int32_t>(i), j, 1.0f - len / diameter, normal});
                   });
  }
}

void ParticleSystem::SolvePressureAndDamping(float dt) {
  const size_t n = positions_.size();
  weights_.assign(n, 0.0f);
  for (const Contact& c : contacts_) {
    weights_[static_cast<size_t>(c.a)] += c.weight;
    weights_[static_cast<size_t>(c.b)] += c.weight;
  }
  // Pressure grows with how crowded a particle is; a pair is pushed apart by
  // the sum of both pressures, shared by their inverse masses (walls have none).
  const float diameter = 2.0f * radius_;
  const float critical = diameter / dt;
  const float dampingShare = std::clamp(damping_, 0.0f, 1.0f);
  for (const Contact& c : contacts_) {
    const size_t a = static_cast<size_t>(c.a);
    const size_t b = static_cast<size_t>(c.b);
    const float ia = (flags_[a] & kParticleWall) != 0 ? 0.0f : 1.0f;
    const float ib = (flags_[b] & kParticleWall) != 0 ? 0.0f : 1.0f;
    const float total = ia + ib;
    if (total == 0.0f) continue;
    float push = 0.0f;
    if (((flags_[a] | flags_[b]) & kParticlePowder) != 0) {
      // Powder only resists being packed closer than its lattice.
      const float packed = 1.0f - kSpacingOfDiameter;
      if (c.weight > packed) push = kPressureStrength * critical * (c.weight - packed) * 4.0f;
    } else {
      push = kPressureStrength * critical * (weights_[a] + weights_[b]) * c.weight;
    }
    // Approaching pairs lose part of their closing speed.
    const float closing = b2Dot(velocities_[b] - velocities_[a], c.normal);
    if (closing < 0.0f) push += -dampingShare * c.weight * closing;
    velocities_[a] -= (push * ia / total) * c.normal;
    velocities_[b] += (push * ib / total) * c.normal;
  }
}

void ParticleSystem::SolveViscosity() {
  for (const Contact& c : contacts_) {
    const size_t a = static_cast<size_t>(c.a);
    const size_t b = static_cast<size_t>(c.b);
    if (((flags_[a] | flags_[b]) & kParticleViscous) == 0) continue;
    if (((flags_[a] | flags_[b]) & kParticleWall) != 0) continue;
    const b2Vec2 dv = (0.5f * kViscousStrength * c.weight) * (velocities_[b] - velocities_[a]);
    velocities_[a] += dv;
    velocities_[b] -= dv;
  }
}

void ParticleSystem::SolveRigidGroups(float dt) {
  for (const std::unique_ptr<ParticleGroup>& owned : groups_) {
    ParticleGroup* g = owned.get();
    if ((g->groupFlags & kParticleGroupRigid) == 0 || g->count == 0) continue;
    UpdateGroupStatistics(g);
    // The particles move with the group's motion exactly (turned, not
    // stepped along their tangents, which would spiral them outwards);
    // the plain integration leaves them alone.
    const b2Rot turn(g->angularVelocity * dt);
    for (int32_t i = g->first; i < g->first + g->count; ++i) {
      // The velocity is the one at the particle's new place, where the next
      // step measures it.
      const b2Vec2 r = b2Mul(turn, positions_[static_cast<size_t>(i)] - g->centre);
      velocities_[static_cast<size_t>(i)] = g->linearVelocity + g->angularVelocity * Perp(r);
      positions_[static_cast<size_t>(i)] = g->centre + dt * g->linearVelocity + r;
    }
    g->position = g->centre + dt * g->linearVelocity + b2Mul(turn, g->position - g->centre);
    g->angle += g->angularVelocity * dt;
  }
}

void ParticleSystem::Step(float dt) {
  RemoveMarked();
  const size_t n = positions_.size();
  if (n == 0 || dt <= 0.0f) return;
  previous_ = positions_;
  const b2Vec2 gravity = gravityScale_ * world_->GetGravity();
  for (size_t i = 0; i < n; ++i) {
    if ((flags_[i] & kParticleWall) != 0) velocities_[i].SetZero();
    else velocities_[i] += dt * gravity;
  }
  BuildGrid();
  FindContacts();
  SolvePressureAndDamping(dt);
  SolveViscosity();
  SolveRigidGroups(dt);
  // No particle crosses more than a diameter a step: the grid and the
  // fixture sweep rely on it.
  const float critical = 2.0f * radius_ / dt;
  for (size_t i = 0; i < n; ++i) {
    if ((flags_[i] & kParticleWall) != 0) continue;
    if (groupOf_[i] != nullptr && (groupOf_[i]->groupFlags & kParticleGroupRigid) != 0) continue;
    b2Vec2& v = velocities_[i];
    const float speed2 = b2Dot(v, v);
    if (speed2 > critical * critical) v *= critical / std::sqrt(speed2);
    positions_[i] += dt * v;
  }
  CollideWithFixtures();
}

// --- Fixtures as colliders --------------------------------------------------------------------

void ParticleSystem::CollideWithFixtures() {
  const size_t n = positions_.size();
  b2AABB bounds;
  bounds.lowerBound = bounds.upperBound = positions_[0];
  for (size_t i = 0; i < n; ++i) {
    bounds.lowerBound = b2Min(bounds.lowerBound, b2Min(positions_[i], previous_[i]));
    bounds.upperBound = b2Max(bounds.upperBound, b2Max(positions_[i], previous_[i]));
  }
  const b2Vec2 pad(radius_, radius_);
  bounds.lowerBound -= pad;
  bounds.upperBound += pad;
  FixtureCollector collector;
  world_->QueryAABB(&collector, bounds);
  // Moving bodies first, static ones last: a particle squeezed between a
  // body and the ground ends outside the ground, and the body feels it.
  std::stable_partition(collector.fixtures.begin(), collector.fixtures.end(),
                        [](const b2Fixture* f) { return f->GetBody()->GetType() != b2_staticBody; });
  for (b2Fixture* fixture : collector.fixtures) CollideWithFixture(fixture);
}

void ParticleSystem::CollideWithFixture(b2Fixture* fixture) {
  const size_t n = positions_.size();
  const float diameter = 2.0f * radius_;
  const float inverse = 1.0f / diameter;
  for (int32_t child = 0; child < fixture->GetShape()->GetChildCount(); ++child) {
    // Particles are binned by where they started the step and move at most
    // a diameter, so the fixture's box grown by a radius and a diameter holds
    // every particle that can touch it.
    b2AABB box = fixture->GetAABB(child);
    const float reach = radius_ + diameter;
    box.lowerBound -= b2Vec2(reach, reach);
    box.upperBound += b2Vec2(reach, reach);
    const int32_t x0 = CellOf(box.lowerBound.x, inverse);
    const int32_t x1 = CellOf(box.upperBound.x, inverse);
    const int32_t y0 = CellOf(box.lowerBound.y, inverse);
    const int32_t y1 = CellOf(box.upperBound.y, inverse);
    const double cells = (static_cast<double>(x1) - x0 + 1.0) * (static_cast<double>(y1) - y0 + 1.0);
    if (cells > static_cast<double>(n)) {
      // A fixture larger than the crowd: every particle is a candidate.
      for (size_t i = 0; i < n; ++i) {
        const b2Vec2 p = previous_[i];
        if (p.x < box.lowerBound.x || p.x > box.upperBound.x || p.y < box.lowerBound.y || p.y > box.upperBound.y)
          continue;
        ResolveAgainstShape(fixture, child, static_cast<int32_t>(i));
      }
    } else {
      ForEachInCells(x0, y0, x1, y1, [&](int32_t i) { ResolveAgainstShape(fixture, child, i); });
    }
  }
}

void ParticleSystem::ResolveAgainstShape(b2Fixture* fixture, int32_t child, int32_t index) {
  const size_t i = static_cast<size_t>(index);
  if ((flags_[i] & (kParticleWall | kParticleZombie)) != 0) return;
  b2Body* body = fixture->GetBody();
  const b2Transform& xf = body->GetTransform();
  const b2Shape* shape = fixture->GetShape();
  const b2Vec2 start = previous_[i];
  b2Vec2 p = positions_[i];
  b2Vec2 v = velocities_[i];
  const b2Vec2 before = v;

  // A thin shape, or any shape a fast particle could cross within a step:
  // stop the particle where its path first meets the surface.
  const bool thin = shape->GetType() == b2Shape::e_edge || shape->GetType() == b2Shape::e_chain;
  if (thin || (p - start).LengthSquared() > radius_ * radius_) {
    b2RayCastInput ray;
    ray.p1 = start;
    ray.p2 = p;
    ray.maxFraction = 1.0f;
    b2RayCastOutput hit;
    if ((p - start).LengthSquared() > 0.0f && fixture->RayCast(&hit, ray, child)) {
      p = start + hit.fraction * (p - start) + (0.5f * radius_) * hit.normal;
    }
  }

  float distance = 0.0f;
  b2Vec2 normal;
  if (!ShapeDistance(shape, child, b2MulT(xf, p), b2MulT(xf, start), &distance, &normal)) return;
  if (distance >= radius_) {
    positions_[i] = p;
    return;
  }
  normal = b2Mul(xf.q, normal);
  p += (radius_ - distance) * normal;
  // No velocity into the surface, relative to the body's own motion there;
  // the sliding part is slowed by the fixture's friction.
  const b2Vec2 surface = body->GetLinearVelocityFromWorldPoint(p);
  const b2Vec2 relative = v - surface;
  const float into = b2Dot(relative, normal);
  if (into < 0.0f) {
    const b2Vec2 tangent = relative - into * normal;
    const float keep = 1.0f - std::clamp(fixture->GetFriction() * 0.1f, 0.0f, 1.0f);
    v = surface + keep * tangent;
  }
  positions_[i] = p;
  velocities_[i] = v;
  if (body->GetType() == b2_dynamicBody) {
    // The body takes the momentum the particle lost.
    const b2Vec2 impulse = ParticleMass() * (before - v);
    body->ApplyLinearImpulse(impulse, p, true);
  }
}

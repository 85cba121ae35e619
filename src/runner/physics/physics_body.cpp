// Fixture definitions (their table, shapes and points), the checks every
// shape passes before the library sees it, binding a definition to
// instances, and the operations on an instance's body.
#include <cmath>
#include <memory>
#include <numbers>
#include <unordered_map>

#include "runner/core/console.h"
#include "runner/physics/physics_joints.h"
#include "runner/physics/physics_world.h"
#include "runner/script/error.h"
#include "runner/script/instance.h"
#include "runner/script/world_seam.h"
#include "runner/world/objects/object.h"

namespace {


std::unordered_map<int32_t, std::unique_ptr<CPhysicsFixture>>& Definitions() {
  static std::unordered_map<int32_t, std::unique_ptr<CPhysicsFixture>> table;
  return table;
}
int32_t g_nextDefinitionId = 1;

const char* ObjectName(const CInstance* instance) {
  const CObject* object = instance != nullptr ? instance->objectRecord : nullptr;
  return object != nullptr && object->name != nullptr ? object->name : "<undefined>";
}

bool Finite(b2Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

float Cross(b2Vec2 a, b2Vec2 b) { return a.x * b.y - a.y * b.x; }

// The hull the library would build from the points (points closer than its
// weld distance count once): the number of hull vertices and their area.
void HullOf(const std::vector<b2Vec2>& input, int32_t* count, float* area) {
  std::vector<b2Vec2> ps;
  const float weld = (0.5f * b2_linearSlop) * (0.5f * b2_linearSlop);
  for (const b2Vec2& v : input) {
    bool unique = true;
    for (const b2Vec2& p : ps) unique = unique && b2DistanceSquared(v, p) >= weld;
    if (unique) ps.push_back(v);
  }
  *count = 0;
  *area = 0.0f;
  if (ps.size() < 3) return;
  // Gift wrapping from the rightmost (then lowest) point.
  size_t start = 0;
  for (size_t i = 1; i < ps.size(); ++i)
    if (ps[i].x > ps[start].x || (ps[i].x == ps[start].x && ps[i].y < ps[start].y)) start = i;
  std::vector<b2Vec2> hull;
  size_t current = start;
  for (size_t guard = 0; guard <= ps.size(); ++guard) {
    hull.push_back(ps[current]);
    size_t next = 0;
    for (size_t j = 1; j < ps.size(); ++j) {
      if (next == current) {
        next = j;
        continue;
      }
      const float c = Cross(ps[next] - ps[current], ps[j] - ps[current]);
      if (c < 0.0f) next = j;
      else if (c == 0.0f && (ps[j] - ps[current]).LengthSquared() > (ps[next] - ps[current]).LengthSquared())
        next = j;
    }
    current = next;
    if (current == start) break;
  }
  *count = static_cast<int32_t>(hull.size());
  for (size_t i = 0; i < hull.size(); ++i) *area += 0.5f * Cross(hull[i], hull[(i + 1) % hull.size()]);
  *area = std::fabs(*area);
}

// The smallest area the library's mass computation accepts, with margin.
constexpr float kMinArea = 1e-6f;

// Builds the library shape of a checked definition, moved by (dx, dy).
struct BuiltShape {
  b2CircleShape circle;
  b2PolygonShape polygon;
  b2EdgeShape edge;
  b2ChainShape chain;
  b2Shape* shape = nullptr;
};

void Build(const CPhysicsFixture& d, b2Vec2 move, BuiltShape* out) {
  switch (d.kind) {
    case PhysicsShapeKind::Circle:
      out->circle.m_radius = d.radius;
      out->circle.m_p = d.circleCentre + move;
      out->shape = &out->circle;
      break;
    case PhysicsShapeKind::Box:
      out->polygon.SetAsBox(d.halfSize.x, d.halfSize.y, move, 0.0f);
      out->shape = &out->polygon;
      break;
    case PhysicsShapeKind::Polygon: {
      std::vector<b2Vec2> ps(d.points);
      for (b2Vec2& p : ps) p += move;
      out->polygon.Set(ps.data(), static_cast<int32>(ps.size()));
      out->shape = &out->polygon;
      break;
    }
    case PhysicsShapeKind::Edge:
      out->edge.SetTwoSided(d.points[0] + move, d.points[1] + move);
      out->shape = &out->edge;
      break;
    case PhysicsShapeKind::Chain: {
      std::vector<b2Vec2> ps(d.points);
      for (b2Vec2& p : ps) p += move;
      out->chain.m_radius = b2_polygonRadius;
      if (d.closed) {
        out->chain.CreateLoop(ps.data(), static_cast<int32>(ps.size()));
      } else {
        const size_t n = ps.size();
        out->chain.CreateChain(ps.data(), static_cast<int32>(n), ps[0] + (ps[0] - ps[1]),
                               ps[n - 1] + (ps[n - 1] - ps[n - 2]));
      }
      out->shape = &out->chain;
      break;
    }
    case PhysicsShapeKind::None:
      break;
  }
}

b2Vec2 Rotate(b2Vec2 v, float a) {
  const float c = std::cos(a);
  const float s = std::sin(a);
  return {v.x * c - v.y * s, v.x * s + v.y * c};
}

}  // namespace

// --- Definitions ------------------------------------------------------------------------------

CPhysicsFixture* CPhysicsFixture::Create() {
  auto definition = std::make_unique<CPhysicsFixture>();
  definition->id = g_nextDefinitionId++;
  CPhysicsFixture* raw = definition.get();
  Definitions()[raw->id] = std::move(definition);
  return raw;
}

CPhysicsFixture* CPhysicsFixture::Find(int32_t id) {
  auto it = Definitions().find(id);
  return it != Definitions().end() ? it->second.get() : nullptr;
}

bool CPhysicsFixture::Delete(int32_t id) { return Definitions().erase(id) != 0; }

void PhysicsFixtures_Clear() { Definitions().clear(); }

void CPhysicsFixture::SetCircleShape(float r) {
  kind = PhysicsShapeKind::Circle;
  radius = r;
  circleCentre = b2Vec2(0.0f, 0.0f);
  points.clear();
  hasPointList = false;
}

void CPhysicsFixture::SetBoxShape(float hw, float hh) {
  kind = PhysicsShapeKind::Box;
  halfSize = b2Vec2(hw, hh);
  points.clear();
  hasPointList = false;
}

void CPhysicsFixture::SetPolygonShape() {
  kind = PhysicsShapeKind::Polygon;
  points.clear();
  points.reserve(8);
  hasPointList = true;
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2) {
  kind = PhysicsShapeKind::Edge;
  points = {b2Vec2(x1, y1), b2Vec2(x2, y2)};
  hasPointList = true;
}

void CPhysicsFixture::SetChainShape(bool isClosed) {
  kind = PhysicsShapeKind::Chain;
  closed = isClosed;
  points.clear();
  points.reserve(8);
  hasPointList = true;
}

bool CPhysicsFixture::AddPoint(float x, float y) {
  if (kind == PhysicsShapeKind::None) {
    Error_Report("physics_fixture_add_point called without shape having been set");
    return false;
  }
  if (kind == PhysicsShapeKind::Chain) {
    points.emplace_back(x, y);
    return true;
  }
  if (kind != PhysicsShapeKind::Polygon || points.size() >= 8) return false;
  points.emplace_back(x, y);
  const size_t n = points.size();
  if (n < 3) return true;
  for (size_t i = 0; i < n; ++i) {
    const b2Vec2 p = points[i];
    const b2Vec2 edge = points[(i + 1) % n] - p;
    for (size_t j = 0; j < n; ++j) {
      if (j == i || j == (i + 1) % n) continue;
      if (Cross(edge, points[j] - p) <= -0.00001f) {
        Error_Report("ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
        return false;
      }
    }
  }
  return true;
}

const char* PhysicsShape_Problem(const CPhysicsFixture& d) {
  for (const b2Vec2& p : d.points)
    if (!Finite(p)) return "Physics shape with a point that is not a finite number for %s";
  switch (d.kind) {
    case PhysicsShapeKind::None:
      return "No fixture shape data present for %s\n";
    case PhysicsShapeKind::Circle:
      if (!std::isfinite(d.radius) || !(d.radius > 0.0f)) return "Circle shape fixture without a positive radius for %s";
      return nullptr;
    case PhysicsShapeKind::Box:
      if (!Finite(d.halfSize) || !(d.halfSize.x > 0.0f && d.halfSize.y > 0.0f) ||
          4.0f * d.halfSize.x * d.halfSize.y <= kMinArea)
        return "Box shape fixture without area for %s";
      return nullptr;
    case PhysicsShapeKind::Polygon: {
      if (d.points.size() < 3) return "Too few vertices in polygon shape fixture for %s";
      int32_t count = 0;
      float area = 0.0f;
      HullOf(d.points, &count, &area);
      if (count < 3 || area <= kMinArea) return "Polygon shape fixture without area for %s";
      return nullptr;
    }
    case PhysicsShapeKind::Edge:
      if (b2DistanceSquared(d.points[0], d.points[1]) <= b2_linearSlop * b2_linearSlop)
        return "Edge shape fixture without length for %s";
      return nullptr;
    case PhysicsShapeKind::Chain: {
      const size_t n = d.points.size();
      if (n < (d.closed ? 3u : 2u)) return "Too few points in chain shape fixture for %s";
      const float tooClose = b2_linearSlop * b2_linearSlop;
      for (size_t i = 1; i < n; ++i)
        if (b2DistanceSquared(d.points[i - 1], d.points[i]) <= tooClose)
          return "Repeated points in chain shape fixture for %s";
      if (d.closed && b2DistanceSquared(d.points[n - 1], d.points[0]) <= tooClose)
        return "Repeated points in chain shape fixture for %s";
      return nullptr;
    }
  }
  return nullptr;
}

// --- Binding ----------------------------------------------------------------------------------

int32_t Physics_BindFixture(CPhysicsWorld* world, CPhysicsFixture* definition, CInstance* instance, float ox,
                            float oy, bool fromObject) {
  if (const char* problem = PhysicsShape_Problem(*definition)) {
    Error_Report(problem, ObjectName(instance));
    return -1;
  }
  const int32_t slot = world->AssignCollisionCategory(instance->i_objectindex);
  PhysicsFilter filter;
  filter.category = slot >= 0 ? world->slots[slot].category : 0;
  filter.mask = slot >= 0 ? world->slots[slot].mask : 0;
  filter.group = definition->group;

  b2BodyType type = b2_staticBody;
  if (definition->density > 0.0f) type = b2_dynamicBody;
  else if (definition->kinematic) type = b2_kinematicBody;

  b2FixtureDef fd;
  fd.friction = definition->friction;
  fd.restitution = definition->restitution;
  fd.density = definition->density;
  fd.isSensor = definition->sensor;

  const float a = -instance->i_imageangle * kDegToRad;
  const float s = world->scale;
  CPhysicsObject* record = instance->physicsBody;
  if (record == nullptr) {
    b2Vec2 r(0.0f, 0.0f);
    if (fromObject && (ox != 0.0f || oy != 0.0f)) r = Rotate(b2Vec2(ox, oy), a);
    b2BodyDef bd;
    bd.type = type;
    bd.position = b2Vec2((instance->x - r.x) * s, (instance->y - r.y) * s);
    bd.angle = a;
    bd.linearDamping = definition->linearDamping;
    bd.angularDamping = definition->angularDamping;
    bd.allowSleep = true;
    bd.awake = definition->awake;
    bd.userData.pointer = reinterpret_cast<uintptr_t>(instance);
    b2Body* body = world->world->CreateBody(&bd);
    BuiltShape shape;
    // A script's offset moves the shape in the body; an object's offset moves
    // the body instead.
    Build(*definition, fromObject ? b2Vec2(0.0f, 0.0f) : Rotate(b2Vec2(ox * s, oy * s), a), &shape);
    fd.shape = shape.shape;
    fd.userData.pointer = reinterpret_cast<uintptr_t>(new PhysicsFilter(filter));
    b2Fixture* fixture = body->CreateFixture(&fd);
    record = new CPhysicsObject();
    record->body = body;
    record->world = world;
    if (fromObject) {
      record->offsetX = ox;
      record->offsetY = oy;
    }
    record->previousX = body->GetPosition().x;
    record->previousY = body->GetPosition().y;
    record->categorySlot = slot;
    instance->physicsBody = record;
    const int32_t id = record->AddFixture(fixture);
    world->RefreshFilters();
    return id;
  }
  if (record->body->GetFixtureList() == nullptr) record->body->SetType(type);
  BuiltShape shape;
  Build(*definition, Rotate(b2Vec2(ox * s, oy * s), a), &shape);
  fd.shape = shape.shape;
  fd.userData.pointer = reinterpret_cast<uintptr_t>(new PhysicsFilter(filter));
  return record->AddFixture(record->body->CreateFixture(&fd));
}

int32_t Physics_BindFixtureToInstances(int32_t definitionId, int32_t target, CInstance* self, CInstance* other,
                                       float ox, float oy) {
  CPhysicsFixture* definition = CPhysicsFixture::Find(definitionId);
  if (definition == nullptr) {
    Error_Report("The physics fixture does not exist");
    return -1;
  }
  CPhysicsWorld* world = Physics_CurrentWorld();
  if (world == nullptr) {
    Error_Report("Cannot bind a fixture if no physics world exists for the current room");
    return -1;
  }
  std::vector<CInstance*> targets;
  InstanceIterator it;
  for (it.Start(target, self, other, false); CInstance* i = it.Get(); it.Next())
    if ((i->m_Instflags & (INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_DEFERRED)) == 0)
      targets.push_back(i);
  int32_t result = -1;
  for (CInstance* i : targets) result = Physics_BindFixture(world, definition, i, ox, oy, false);
  return result;
}

// --- The object path ------------------------------------------------------------------------

void Physics_CreateObjectFixture(CInstance* instance) {
  CObject* object = instance->objectRecord;
  CPhysicsWorld* world = Physics_CurrentWorld();
  if (object == nullptr || !object->hasPhysicsShape || world == nullptr) return;
  const int32_t frames =
      World_Hooks().spriteFrameCount != nullptr ? World_Hooks().spriteFrameCount(instance->i_spriteindex) : -1;
  if (instance->i_spriteindex < 0 || frames < 0) return;
  const ObjectPhysics& p = Object_Data(object).physics;
  const int32_t count = static_cast<int32_t>(p.points.size() / 2);
  if (count < 1) {
    DebugConsole().Output("Physics data with no vertices found, ignoring\n");
    return;
  }
  const float k = world->scale;
  const float sx = instance->i_imagescalex;
  const float sy = instance->i_imagescaley;
  CPhysicsFixture definition;
  float ox = 0.0f;
  float oy = 0.0f;
  if (p.shape == 0) {
    if (count < 2) {
      Error_Report("Corrupt shape data for %s\n", ObjectName(instance));
      return;
    }
    if (std::fabs(sx - sy) >= 0.0001f) {
      Error_Report("Image scale for physics object using circle collision should not vary across axes: %s\n",
                   ObjectName(instance));
      return;
    }
    definition.SetCircleShape(p.points[2] * k * sx);
    ox = -p.points[0] * sx;
    oy = -p.points[1] * sx;
  } else if (p.shape == 1 || p.shape == 2) {
    definition.SetPolygonShape();
    const bool reverse = sx * sy < 0.0f;
    // Points past the eighth cannot be held; the shape keeps the first eight.
    for (int32_t n = 0; n < count && definition.points.size() < 8; ++n) {
      const int32_t i = reverse ? count - 1 - n : n;
      definition.points.emplace_back(p.points[2 * i] * k * sx, p.points[2 * i + 1] * k * sy);
    }
  }
  definition.linearDamping = p.linearDamping;
  definition.angularDamping = p.angularDamping;
  definition.sensor = p.sensor;
  definition.group = static_cast<int16_t>(p.group);
  definition.density = p.density;
  definition.restitution = p.restitution;
  definition.friction = p.friction;
  definition.awake = p.awake;
  definition.kinematic = p.kinematic;
  Physics_BindFixture(world, &definition, instance, ox, oy, true);
}

// --- Bodies -------------------------------------------------------------------------------------

int32_t CPhysicsObject::AddFixture(b2Fixture* fixture) {
  const int32_t id = nextFixtureId++;
  fixtures[id] = fixture;
  return id;
}

bool CPhysicsObject::RemoveFixture(int32_t id) {
  auto it = fixtures.find(id);
  if (it == fixtures.end()) return false;
  b2Fixture* fixture = it->second;
  fixtures.erase(it);
  if (CPhysicsWorld* current = Physics_CurrentWorld()) current->ForgetFixture(fixture);
  world->ForgetFixture(fixture);
  delete reinterpret_cast<PhysicsFilter*>(fixture->GetUserData().pointer);
  body->DestroyFixture(fixture);
  return true;
}

void CPhysicsObject::Destroy() {
  if (body != nullptr && world != nullptr && world->world != nullptr) {
    Physics_DeleteBodyJoints(world, body);
    world->DestroyBody(body);
  }
  body = nullptr;
  fixtures.clear();
}

void Physics_ReleaseBody(CInstance* instance) {
  CPhysicsObject* record = instance->physicsBody;
  if (record == nullptr) return;
  record->Destroy();
  delete record;
  instance->physicsBody = nullptr;
}

void CPhysicsObject::ApplyForce(float px, float py, float fx, float fy) {
  if (body->GetType() != b2_dynamicBody) return;
  body->ApplyForce(b2Vec2(fx, fy), b2Vec2(px, py), true);
}

void CPhysicsObject::ApplyImpulse(float px, float py, float ix, float iy) {
  if (body->GetType() != b2_dynamicBody) return;
  body->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(px, py), true);
}

void CPhysicsObject::ApplyLocalForce(float px, float py, float fx, float fy) {
  if (body->GetType() != b2_dynamicBody) return;
  body->ApplyForce(body->GetWorldVector(b2Vec2(fx, fy)), body->GetWorldPoint(b2Vec2(px, py)), true);
}

void CPhysicsObject::ApplyLocalImpulse(float px, float py, float ix, float iy) {
  if (body->GetType() != b2_dynamicBody) return;
  body->ApplyLinearImpulse(body->GetWorldVector(b2Vec2(ix, iy)), body->GetWorldPoint(b2Vec2(px, py)), true);
}

void CPhysicsObject::ApplyAngularImpulse(float impulse) {
  if (body->GetType() != b2_dynamicBody) return;
  body->ApplyAngularImpulse(impulse, true);
}

void CPhysicsObject::ApplyTorque(float torque) {
  if (body->GetType() != b2_dynamicBody) return;
  body->ApplyTorque(torque, true);
}

void CPhysicsObject::SetMassData(float mass, float cx, float cy, float inertia) {
  b2MassData data;
  data.mass = mass;
  data.center = b2Vec2(cx, cy);
  data.I = inertia;
  body->SetMassData(&data);
}

float CPhysicsObject::GetDensity(int32_t id) const {
  auto it = fixtures.find(id);
  return it != fixtures.end() ? it->second->GetDensity() : 0.0f;
}
float CPhysicsObject::GetFriction(int32_t id) const {
  auto it = fixtures.find(id);
  return it != fixtures.end() ? it->second->GetFriction() : 0.0f;
}
float CPhysicsObject::GetRestitution(int32_t id) const {
  auto it = fixtures.find(id);
  return it != fixtures.end() ? it->second->GetRestitution() : 0.0f;
}
void CPhysicsObject::SetDensity(int32_t id, float density) {
  auto it = fixtures.find(id);
  if (it == fixtures.end()) return;
  it->second->SetDensity(density);
  body->ResetMassData();
}
void CPhysicsObject::SetFriction(int32_t id, float friction) {
  auto it = fixtures.find(id);
  if (it != fixtures.end()) it->second->SetFriction(friction);
}
void CPhysicsObject::SetRestitution(int32_t id, float restitution) {
  auto it = fixtures.find(id);
  if (it != fixtures.end()) it->second->SetRestitution(restitution);
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy) {
  if ((vx != 0.0f || vy != 0.0f) && body->GetType() == b2_staticBody) body->SetType(b2_kinematicBody);
  if (body->GetType() != b2_staticBody) body->SetLinearVelocity(b2Vec2(vx, vy));
  body->SetAwake(true);
}

void CPhysicsObject::SetAngularVelocity(float degreesPerSecond) {
  if (body->GetType() != b2_staticBody) body->SetAngularVelocity(degreesPerSecond * kDegToRad);
  body->SetAwake(true);
}

void CPhysicsObject::SetPosition(float x, float y) {
  body->SetTransform(b2Vec2(x, y), body->GetAngle());
  body->SetAwake(true);
}

void CPhysicsObject::SetRotation(float degrees) {
  body->SetTransform(body->GetPosition(), degrees * kDegToRad);
  body->SetAwake(true);
}

bool Physics_TestOverlap(CInstance* instance, CInstance* other, float x, float y, float angle) {
  if (instance->physicsBody == nullptr || other->physicsBody == nullptr) return false;
  const b2Transform placed(b2Vec2(x, y), b2Rot(angle));
  const b2Body* otherBody = other->physicsBody->body;
  for (const b2Fixture* f = instance->physicsBody->body->GetFixtureList(); f != nullptr; f = f->GetNext())
    for (const b2Fixture* g = otherBody->GetFixtureList(); g != nullptr; g = g->GetNext())
      if (b2TestOverlap(f->GetShape(), 0, g->GetShape(), 0, placed, otherBody->GetTransform())) return true;
  return false;
}

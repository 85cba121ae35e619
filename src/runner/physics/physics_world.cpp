// The physics world of a room: its library world, gravity, the frame's step
// with the write-back to instances and the collision events, collision
// categories from the objects' collision pairs, and the contact stack with
// its queries.
#include "runner/physics/physics_world.h"

#include "runner/physics/physics_joints.h"

#include <cmath>
#include <numbers>

#include "runner/core/console.h"
#include "runner/physics/particles/physics_particles.h"
#include "runner/script/error.h"
#include "runner/script/instance.h"
#include "runner/script/world_seam.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/events/event_types.h"
#include "runner/world/events/object_lists.h"
#include "runner/world/run/game_speed.h"

namespace {


CInstance* OwnerOf(const b2Body* body) {
  return reinterpret_cast<CInstance*>(const_cast<b2Body*>(body)->GetUserData().pointer);
}

PhysicsFilter* FilterOf(const b2Fixture* fixture) {
  return reinterpret_cast<PhysicsFilter*>(const_cast<b2Fixture*>(fixture)->GetUserData().pointer);
}

}  // namespace

bool PhysicsFilter_ShouldCollide(const PhysicsFilter& a, const PhysicsFilter& b) {
  if (a.group == b.group && a.group != 0) return a.group > 0;
  return (a.mask & b.category) != 0 && (b.mask & a.category) != 0;
}

bool CRunnerContactFilter::ShouldCollide(b2Fixture* a, b2Fixture* b) {
  static const PhysicsFilter kDefault;
  const PhysicsFilter* fa = FilterOf(a);
  const PhysicsFilter* fb = FilterOf(b);
  return PhysicsFilter_ShouldCollide(fa ? *fa : kDefault, fb ? *fb : kDefault);
}

void CRunnerContactFilter::SayGoodbye(b2Fixture* fixture) {
  delete FilterOf(fixture);
  fixture->GetUserData().pointer = 0;
}

void CRunnerContactListener::BeginContact(b2Contact* contact) {
  if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) world_->AddContact(contact);
}

void CRunnerContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*) { world_->AddContact(contact); }

double Physics_FrameRate() {
  if (GameFile_VersionFlag()) return GameSpeed_GetFPS();
  const CRoom* room = Room_Current();
  return room != nullptr ? static_cast<double>(room->speed) : 0.0;
}

CPhysicsWorld* Physics_CurrentWorld() {
  CRoom* room = Room_Current();
  return room != nullptr ? room->physicsWorld : nullptr;
}

// --- Life -----------------------------------------------------------------------------------------

CPhysicsWorld::CPhysicsWorld(float scaleValue, int32_t speed) : updateSpeed(speed), scale(scaleValue) {
  contacts.resize(10);
  world = new b2World(b2Vec2(0.0f, 10.0f));
  Init();
}

CPhysicsWorld::~CPhysicsWorld() { Destroy(); }

void CPhysicsWorld::Init() {
  currentContact = nullptr;
  paused = false;
  delete listener;
  listener = new CRunnerContactListener(this);
  world->SetContactListener(listener);
  world->SetContactFilter(&filter);
  world->SetDestructionListener(&filter);
  for (CollisionCategorySlot& s : slots) s = CollisionCategorySlot{};
  particles = std::make_unique<PhysicsParticles>(this, world);
}

CPhysicsWorld* CPhysicsWorld::Clone(const CPhysicsWorld* source) {
  auto* copy = new CPhysicsWorld(source->scale, source->updateSpeed);
  copy->iterations = source->iterations;
  if (source->world != nullptr) copy->world->SetGravity(source->world->GetGravity());
  return copy;
}

void CPhysicsWorld::Destroy() {
  if (world == nullptr) return;
  particles.reset();  // groups and particles live in the library world
  world->SetContactListener(nullptr);
  delete listener;
  listener = nullptr;
  // Joints first, so that no record outlives its library joint.
  Physics_DeleteWorldJoints(this);
  // Every instance whose body lives here loses it, whichever room holds the
  // instance now: a body must never outlive its world.
  for (b2Body* b = world->GetBodyList(); b != nullptr;) {
    b2Body* next = b->GetNext();
    CInstance* owner = OwnerOf(b);
    if (owner != nullptr && owner->physicsBody != nullptr && owner->physicsBody->body == b) {
      Physics_ReleaseBody(owner);
    } else {
      DestroyBody(b);
    }
    b = next;
  }
  delete world;
  world = nullptr;
  contactCount = 0;
  currentContact = nullptr;
}

void CPhysicsWorld::SetGravity(float x, float y) {
  world->SetGravity(b2Vec2(x, y));
  if (x == 0.0f && y == 0.0f) return;
  for (b2Body* b = world->GetBodyList(); b != nullptr; b = b->GetNext())
    if (b->GetType() == b2_dynamicBody && !b->IsAwake()) b->SetAwake(true);
}

void CPhysicsWorld::DestroyBody(b2Body* body) {
  for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext()) ForgetFixture(f);
  // The destruction listener frees each fixture's filter.
  world->DestroyBody(body);
}

void CPhysicsWorld::RefreshFilters() {
  for (b2Body* b = world->GetBodyList(); b != nullptr; b = b->GetNext()) {
    CInstance* owner = OwnerOf(b);
    if (owner == nullptr || owner->physicsBody == nullptr) continue;
    const int32_t slot = owner->physicsBody->categorySlot;
    if (slot < 0 || slot >= 32) continue;
    for (b2Fixture* f = b->GetFixtureList(); f != nullptr; f = f->GetNext()) {
      PhysicsFilter* filterData = FilterOf(f);
      if (filterData == nullptr) continue;
      filterData->category = slots[slot].category;
      filterData->mask = slots[slot].mask;
      f->Refilter();
    }
  }
}

// --- The step ---------------------------------------------------------------------------------

void CPhysicsWorld::Step(int32_t frameRate, bool movePathFollowers) {
  if (frameRate <= 0 || world == nullptr) return;
  CRoom* room = Room_Current();
  if (movePathFollowers && room != nullptr) {
    std::vector<CInstance*> followers;
    for (CInstance* i = room->firstActive; i != nullptr; i = i->nextInRoom)
      if (i->pPath != nullptr && i->pPath->i_pathindex >= 0) followers.push_back(i);
    for (CInstance* i : followers) {
      if (!i->IsActive()) continue;
      if (i->AdvancePath()) PerformEventForInstance(i, i, EVENT_OTHER, EVENT_OTHER_END_OF_PATH);
      CPhysicsObject* record = i->physicsBody;
      if (record != nullptr && record->body->GetType() != b2_dynamicBody)
        record->SetPosition(i->x * scale, i->y * scale);
    }
  }
  if (paused) return;

  for (b2Body* b = world->GetBodyList(); b != nullptr;) {
    b2Body* next = b->GetNext();
    CInstance* owner = OwnerOf(b);
    if (owner != nullptr && owner->physicsBody != nullptr) {
      if ((owner->m_Instflags & INSTANCE_DESTROYED) != 0) {
        Physics_ReleaseBody(owner);
      } else {
        owner->physicsBody->previousX = b->GetPosition().x;
        owner->physicsBody->previousY = b->GetPosition().y;
      }
    }
    b = next;
  }

  const float u = static_cast<float>(updateSpeed);
  for (float f = u / static_cast<float>(frameRate); f > 0.0f; f -= 1.0f) {
    const float dt = f > 1.0f ? 1.0f / u : f / u;
    world->Step(dt, iterations, iterations);
    particles->Step(dt);
  }
  world->ClearForces();

  for (b2Body* b = world->GetBodyList(); b != nullptr; b = b->GetNext()) {
    CInstance* owner = OwnerOf(b);
    if (owner == nullptr || owner->physicsBody == nullptr) continue;
    const CPhysicsObject* record = owner->physicsBody;
    const float a = b->GetAngle();
    float ox = record->offsetX;
    float oy = record->offsetY;
    if (ox != 0.0f || oy != 0.0f) {
      const float c = std::cos(a);
      const float s = std::sin(a);
      const float rx = ox * c - oy * s;
      oy = ox * s + oy * c;
      ox = rx;
    }
    owner->x = b->GetPosition().x / scale + ox;
    owner->y = b->GetPosition().y / scale + oy;
    owner->SetImageAngle(-a * kRadToDeg);
    owner->MarkBBoxDirty();
  }

  // Collision events, the last recorded first. Scripts may destroy bodies
  // and fixtures inside them; records naming those are cleared meanwhile.
  while (PhysicsContactRecord* record = PopContact()) {
    if (record->fixtureA == nullptr || record->fixtureB == nullptr) continue;
    CInstance* a = OwnerOf(record->fixtureA->GetBody());
    CInstance* b = OwnerOf(record->fixtureB->GetBody());
    currentContact = record;
    constexpr uint32_t kGone = INSTANCE_DESTROYED | INSTANCE_DESTROY_DEFERRED;
    if (a != nullptr && b != nullptr && (a->m_Instflags & kGone) == 0 && (b->m_Instflags & kGone) == 0) {
      PerformEventForInstance(a, b, EVENT_COLLISION, b->i_objectindex);
      PerformEventForInstance(b, a, EVENT_COLLISION, a->i_objectindex);
    }
    currentContact = nullptr;
  }
}

// --- Collision categories ---------------------------------------------------------------------

namespace {

struct PartnerScan {
  int32_t object;
  std::vector<int32_t>* partners;  // null: count only
  int32_t count;
};

void CollectPartner(int32_t larger, int32_t smaller, void* context) {
  auto* scan = static_cast<PartnerScan*>(context);
  int32_t other = -1;
  if (larger == scan->object) other = smaller;
  else if (smaller == scan->object) other = larger;
  else return;
  ++scan->count;
  if (scan->partners != nullptr && other != -1) scan->partners->push_back(other);
}

int32_t PartnerCount(int32_t object) {
  PartnerScan scan{object, nullptr, 0};
  CollisionPairs_ForEach(&CollectPartner, &scan);
  return scan.count;
}

}  // namespace

int32_t CPhysicsWorld::AssignCollisionCategory(int32_t objectIndex) {
  std::vector<int32_t> partners;
  PartnerScan scan{objectIndex, &partners, 0};
  CollisionPairs_ForEach(&CollectPartner, &scan);
  if (partners.empty()) return -1;

  int32_t c = objectIndex;
  for (;;) {
    const CObject* object = Object_Get(c);
    if (object == nullptr || object->parentIndex < 0 || Object_Get(object->parentIndex) == nullptr) break;
    if (PartnerCount(object->parentIndex) != scan.count) break;
    c = object->parentIndex;
  }

  int32_t chosen = -1;
  for (int32_t k = 0; k < 32 && chosen < 0; ++k)
    if (slots[k].objectIndex == c) chosen = k;
  if (chosen < 0) {
    for (int32_t k = 0; k < 32 && chosen < 0; ++k) {
      if (slots[k].objectIndex != -1) continue;
      chosen = k;
      slots[k] = CollisionCategorySlot{c, 1u << k, 0};
    }
  }
  if (chosen < 0) {
    const CObject* object = Object_Get(c);
    Error_Report(
        "Unable to assign a collision category for object %s.\nConsider using parenting to reduce collision overheads "
        "where possible.",
        object != nullptr && object->name != nullptr ? object->name : "<undefined>");
    return -1;
  }
  for (int32_t p : partners) {
    for (CollisionCategorySlot& s : slots) {
      if (s.objectIndex != p) continue;
      slots[chosen].mask |= s.category;
      s.mask |= slots[chosen].category;
    }
  }
  return chosen;
}

// --- Contacts ---------------------------------------------------------------------------------

PhysicsContactRecord* CPhysicsWorld::PopContact() {
  if (contactCount <= 0) return nullptr;
  return &contacts[static_cast<size_t>(--contactCount)];
}

void CPhysicsWorld::ForgetFixture(const b2Fixture* fixture) {
  for (int32_t i = 0; i < contactCount; ++i) {
    PhysicsContactRecord& r = contacts[static_cast<size_t>(i)];
    if (r.fixtureA == fixture) r.fixtureA = nullptr;
    if (r.fixtureB == fixture) r.fixtureB = nullptr;
  }
}

void CPhysicsWorld::AddContact(b2Contact* contact) {
  b2WorldManifold wm;
  contact->GetWorldManifold(&wm);
  PhysicsWorldManifold world{wm.normal, {wm.points[0], wm.points[1]}};
  b2Fixture* a = contact->GetFixtureA();
  b2Fixture* b = contact->GetFixtureB();
  for (int32_t i = 0; i < contactCount; ++i) {
    PhysicsContactRecord& r = contacts[static_cast<size_t>(i)];
    if (!((r.fixtureA == a && r.fixtureB == b) || (r.fixtureA == b && r.fixtureB == a))) continue;
    if (r.manifoldCount >= 8) {
      DebugConsole().Output("WARNING: Too many manifolds in collision\n");
      return;
    }
    r.manifolds[r.manifoldCount] = *contact->GetManifold();
    r.worldManifolds[r.manifoldCount] = world;
    ++r.manifoldCount;
    return;
  }
  if (contactCount >= static_cast<int32_t>(contacts.size())) contacts.resize(contacts.size() + 10);
  PhysicsContactRecord& r = contacts[static_cast<size_t>(contactCount++)];
  r = PhysicsContactRecord{};
  r.manifoldCount = 1;
  r.fixtureA = a;
  r.fixtureB = b;
  r.manifolds[0] = *contact->GetManifold();
  r.worldManifolds[0] = world;
}

const PhysicsContactRecord* CPhysicsWorld::ContactOf(const CInstance* instance) const {
  const PhysicsContactRecord* r = currentContact;
  if (r == nullptr || instance == nullptr) return nullptr;
  const bool ownsA = r->fixtureA != nullptr && OwnerOf(r->fixtureA->GetBody()) == instance;
  const bool ownsB = r->fixtureB != nullptr && OwnerOf(r->fixtureB->GetBody()) == instance;
  return ownsA || ownsB ? r : nullptr;
}

int32_t CPhysicsWorld::GetContactPointCount(const CInstance* instance) const {
  const PhysicsContactRecord* r = ContactOf(instance);
  if (r == nullptr) return 0;
  int32_t total = 0;
  for (int32_t i = 0; i < r->manifoldCount; ++i) total += r->manifolds[i].pointCount;
  return total;
}

const PhysicsWorldManifold* CPhysicsWorld::ManifoldHolding(int32_t n, int32_t* local) const {
  const PhysicsContactRecord* r = currentContact;
  int32_t before = 0;
  for (int32_t i = 0; i < r->manifoldCount; ++i) {
    const int32_t count = r->manifolds[i].pointCount;
    if (n >= before && n < before + count) {
      *local = n - before;
      return &r->worldManifolds[i];
    }
    before += count;
  }
  return nullptr;
}

bool CPhysicsWorld::GetContactPoint(const CInstance* instance, int32_t n, float* x, float* y) const {
  if (ContactOf(instance) == nullptr || n < 0) return false;
  int32_t local = 0;
  const PhysicsWorldManifold* m = ManifoldHolding(n, &local);
  if (m == nullptr) return false;
  *x = m->points[local].x / scale;
  *y = m->points[local].y / scale;
  return true;
}

bool CPhysicsWorld::GetContactNormal(const CInstance* instance, int32_t n, float* x, float* y) const {
  if (ContactOf(instance) == nullptr || n < 0) return false;
  int32_t local = 0;
  const PhysicsWorldManifold* m = ManifoldHolding(n, &local);
  if (m == nullptr) return false;
  *x = m->normal.x;
  *y = m->normal.y;
  return true;
}

// The physics of a room over Box2D: the room's world (units, stepping,
// collision categories, the contact stack the listener fills), the fixture
// definitions scripts and objects build, and the body record of an instance.
//
// Lengths inside the library are metres (room units times the world's
// scale); an instance's image_angle is the negated body angle in degrees.
// Main thread only.
#pragma once

#include <numbers>

#include <box2d/box2d.h>

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

// Degrees in the script world, radians in the library.
inline constexpr float kDegToRad = std::numbers::pi_v<float> / 180.0f;
inline constexpr float kRadToDeg = 180.0f / std::numbers::pi_v<float>;

class CInstance;
struct CPhysicsJoint;
class PhysicsParticles;
struct CPhysicsWorld;

// The 32-bit collision filter of one library fixture (the library's own
// filter is 16 bits wide, so the world decides through its contact filter).
struct PhysicsFilter {
  uint32_t category = 1;
  uint32_t mask = 0xFFFF;
  int16_t group = 0;
};
bool PhysicsFilter_ShouldCollide(const PhysicsFilter& a, const PhysicsFilter& b);

// --- Contacts -----------------------------------------------------------------------------------
struct PhysicsWorldManifold {
  b2Vec2 normal{0.0f, 0.0f};
  b2Vec2 points[2]{};
};

struct PhysicsContactRecord {
  int32_t manifoldCount = 0;
  b2Fixture* fixtureA = nullptr;  // cleared when the fixture goes away
  b2Fixture* fixtureB = nullptr;
  b2Manifold manifolds[8]{};
  PhysicsWorldManifold worldManifolds[8]{};
};

class CRunnerContactListener : public b2ContactListener {
 public:
  explicit CRunnerContactListener(CPhysicsWorld* world) : world_(world) {}
  void BeginContact(b2Contact* contact) override;
  void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;

 private:
  CPhysicsWorld* world_;
};

// Decides collisions by the 32-bit filters; frees a fixture's filter when the
// library destroys the fixture with its body.
class CRunnerContactFilter : public b2ContactFilter, public b2DestructionListener {
 public:
  bool ShouldCollide(b2Fixture* a, b2Fixture* b) override;
  void SayGoodbye(b2Joint* joint) override;
  void SayGoodbye(b2Fixture* fixture) override;
};

// --- Collision categories -------------------------------------------------------------------
struct CollisionCategorySlot {
  int32_t objectIndex = -1;  // -1 free
  uint32_t category = 0;
  uint32_t mask = 0;
};

// --- The world ------------------------------------------------------------------------------
struct CPhysicsWorld {
  CPhysicsWorld(float scale, int32_t updateSpeed);
  ~CPhysicsWorld();
  CPhysicsWorld(const CPhysicsWorld&) = delete;
  CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

  void Init();
  // A world with the source's settings and gravity and nothing in it.
  static CPhysicsWorld* Clone(const CPhysicsWorld* source);
  // Releases every body, then the library world; the record stays valid
  // (empty) until deleted.
  void Destroy();

  void SetGravity(float x, float y);
  void Step(int32_t frameRate, bool movePathFollowers);
  int32_t AssignCollisionCategory(int32_t objectIndex);

  PhysicsContactRecord* PopContact();
  void ForgetFixture(const b2Fixture* fixture);
  void AddContact(b2Contact* contact);
  int32_t GetContactPointCount(const CInstance* instance) const;
  bool GetContactPoint(const CInstance* instance, int32_t n, float* x, float* y) const;
  bool GetContactNormal(const CInstance* instance, int32_t n, float* x, float* y) const;

  // Destroys a body and its fixtures (their contact records forgotten).
  void DestroyBody(b2Body* body);
  // The filters of every instance body with a category slot, from the slots.
  void RefreshFilters();

  // Joints (physics_joints.cpp). Anchors and lengths are in room units; each
  // creator wakes both bodies and gives the new joint id, or -1.
  CPhysicsJoint* CreateJoint(const b2JointDef& definition, int32_t kind);
  bool DeleteJoint(int32_t id);
  int32_t CreateDistanceJoint(b2Body* a, b2Body* b, float x1, float y1, float x2, float y2, bool collide);
  int32_t CreateRopeJoint(b2Body* a, b2Body* b, float x1, float y1, float x2, float y2, float maxLength,
                          bool collide);
  int32_t CreateRevoluteJoint(b2Body* a, b2Body* b, float x, float y, float lowerDegrees, float upperDegrees,
                              bool limit, float maxMotorTorque, float motorSpeed, bool motor, bool collide);
  int32_t CreatePrismaticJoint(b2Body* a, b2Body* b, float x, float y, float axisX, float axisY, float lower,
                               float upper, bool limit, float maxMotorForce, float motorSpeed, bool motor,
                               bool collide);
  int32_t CreatePulleyJoint(b2Body* a, b2Body* b, float ground1X, float ground1Y, float ground2X, float ground2Y,
                            float local1X, float local1Y, float local2X, float local2Y, float ratio, bool collide);
  int32_t CreateWheelJoint(b2Body* a, b2Body* b, float x, float y, float axisX, float axisY, bool motor,
                           float maxMotorTorque, float motorSpeed, float frequency, float damping, bool collide);
  int32_t CreateGearJoint(b2Body* a, b2Body* b, const CPhysicsJoint* joint1, const CPhysicsJoint* joint2,
                          float ratio);
  int32_t CreateWeldJoint(b2Body* a, b2Body* b, float x, float y, float referenceDegrees, float frequency,
                          float damping, bool collide);
  int32_t CreateFrictionJoint(b2Body* a, b2Body* b, float x, float y, float maxForce, float maxTorque,
                              bool collide);

  // The library's debug drawing of the chosen script flags (physics_debug_draw.cpp).
  void DrawDebug(uint32_t scriptFlags);
  // Every particle matching the type mask and category (0: any) as one
  // sprite frame at its position: in its own colour, or (Ext) scaled,
  // rotated by angle radians and all in one colour and alpha
  // (particles/particle_draw.cpp). A missing sprite or frame draws nothing.
  void DrawParticleSprites(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subImage);
  void DrawParticleSpritesExt(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subImage, float xScale,
                              float yScale, float angle, uint32_t colour, float alpha);

  std::vector<PhysicsContactRecord> contacts;
  int32_t contactCount = 0;
  const PhysicsContactRecord* currentContact = nullptr;
  b2World* world = nullptr;
  CRunnerContactListener* listener = nullptr;
  CRunnerContactFilter filter;
  int32_t updateSpeed = 0;
  int32_t iterations = 10;
  float scale = 0.1f;
  bool paused = false;
  CollisionCategorySlot slots[32];
  // The world's particles, their groups and the pending group; stepped with
  // every library step.
  std::unique_ptr<PhysicsParticles> particles;

 private:
  // The contact record the current contact queries read for an instance.
  const PhysicsContactRecord* ContactOf(const CInstance* instance) const;
  const PhysicsWorldManifold* ManifoldHolding(int32_t n, int32_t* local) const;
};

// The world of the current room, or null.
CPhysicsWorld* Physics_CurrentWorld();

// --- Fixture definitions ----------------------------------------------------------------------
enum class PhysicsShapeKind : int32_t { None, Circle, Box, Polygon, Edge, Chain };

struct CPhysicsFixture {
  float linearDamping = 0.0f;
  float angularDamping = 0.0f;
  bool awake = true;
  std::vector<b2Vec2> points;  // polygon or chain points, the edge's ends; metres
  bool hasPointList = false;
  bool kinematic = false;
  bool closed = false;
  int32_t id = 0;
  PhysicsShapeKind kind = PhysicsShapeKind::None;
  float radius = 0.0f;             // circle
  b2Vec2 halfSize{0.0f, 0.0f};     // box
  b2Vec2 circleCentre{0.0f, 0.0f};
  float friction = 0.2f;
  float restitution = 0.0f;
  float density = 0.0f;
  bool sensor = false;
  int16_t group = 0;

  static CPhysicsFixture* Create();
  static CPhysicsFixture* Find(int32_t id);
  static bool Delete(int32_t id);

  void SetCircleShape(float r);
  void SetBoxShape(float hw, float hh);
  void SetPolygonShape();
  void SetEdgeShape(float x1, float y1, float x2, float y2);
  void SetChainShape(bool isClosed);
  bool AddPoint(float x, float y);
};
// Frees every definition (program end, tests).
void PhysicsFixtures_Clear();

// --- The body of an instance --------------------------------------------------------------------
struct CPhysicsObject {
  b2Body* body = nullptr;
  CPhysicsWorld* world = nullptr;  // the world the body lives in
  float offsetX = 0.0f;            // room units, body axes
  float offsetY = 0.0f;
  float previousX = 0.0f;  // metres
  float previousY = 0.0f;
  int32_t categorySlot = -1;
  int32_t nextFixtureId = 0;
  std::map<int32_t, b2Fixture*> fixtures;

  int32_t AddFixture(b2Fixture* fixture);
  bool RemoveFixture(int32_t id);
  void Destroy();

  void ApplyForce(float px, float py, float fx, float fy);
  void ApplyImpulse(float px, float py, float ix, float iy);
  void ApplyLocalForce(float px, float py, float fx, float fy);
  void ApplyLocalImpulse(float px, float py, float ix, float iy);
  void ApplyAngularImpulse(float impulse);
  void ApplyTorque(float torque);
  void SetMassData(float mass, float cx, float cy, float inertia);
  float GetDensity(int32_t id) const;
  float GetFriction(int32_t id) const;
  float GetRestitution(int32_t id) const;
  void SetDensity(int32_t id, float density);
  void SetFriction(int32_t id, float friction);
  void SetRestitution(int32_t id, float restitution);
  void SetLinearVelocity(float vx, float vy);
  void SetAngularVelocity(float degreesPerSecond);
  void SetPosition(float x, float y);
  void SetRotation(float degrees);
  // This body's fixtures and joints in the current colour; k = 1 / scale.
  void DrawDebug(float k) const;
};

// Full release of an instance's body: joints, body, record; clears the
// instance's pointer. Nothing when it has none.
void Physics_ReleaseBody(CInstance* instance);

// Binds a definition to an instance (offsets in room units); the fixture id,
// or -1 with the reason reported.
int32_t Physics_BindFixture(CPhysicsWorld* world, CPhysicsFixture* definition, CInstance* instance, float ox,
                            float oy, bool fromObject);
int32_t Physics_BindFixtureToInstances(int32_t definitionId, int32_t target, CInstance* self, CInstance* other,
                                       float ox, float oy);
bool Physics_TestOverlap(CInstance* instance, CInstance* other, float x, float y, float angle);

// Whether the definition's shape can reach the library: null when it can,
// else the reason. Every shape is checked before the library sees it.
const char* PhysicsShape_Problem(const CPhysicsFixture& definition);

// The object path: the instance's body from its object's physics settings.
void Physics_CreateObjectFixture(CInstance* instance);

// The frame rate the physics values use: the game speed on a global game
// speed, else the current room's speed.
double Physics_FrameRate();

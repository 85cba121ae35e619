// The physics layer's side of the runner's hooks and seams, and what the
// instance physics variables read and write.
#include "runner/physics/physics_install.h"

#include <cmath>
#include <numbers>

#include "runner/physics/physics_world.h"
#include "runner/script/instance.h"
#include "runner/script/rvalue.h"
#include "runner/script/world_seam.h"
#include "runner/world/rooms/room.h"
#include "runner/world/run/runner.h"
#include "runner/world/run/seams.h"
#include "runner/world/variables/builtin_variables.h"

namespace {

constexpr double kRadToDegExact = 180.0 / std::numbers::pi;

void SetNumber(RValue* out, double value) {
  out->val = value;
  out->flags = 0;
  out->kind = KIND_NUMBER;
}

CPhysicsWorld* CreateWorld(float scale, int32_t updateSpeed, int32_t gx, int32_t gy) {
  auto* world = new CPhysicsWorld(scale, updateSpeed);
  world->SetGravity(static_cast<float>(gx), static_cast<float>(gy));
  return world;
}
CPhysicsWorld* CloneWorld(const CPhysicsWorld* source) { return CPhysicsWorld::Clone(source); }
void DestroyWorld(CPhysicsWorld* world) { delete world; }

bool RoomHasWorld() { return Physics_CurrentWorld() != nullptr; }

void StepWorld(double framesPerSecond, bool anyPath) {
  if (CPhysicsWorld* world = Physics_CurrentWorld())
    world->Step(static_cast<int32_t>(framesPerSecond), anyPath);
}

float Scale() {
  const CPhysicsWorld* world = Physics_CurrentWorld();
  return world != nullptr ? world->scale : 1.0f;
}

bool GetVariable(CInstance* self, int32_t variable, int32_t index, RValue* out) {
  const CPhysicsWorld* world = Physics_CurrentWorld();
  if (variable >= PHY_COLLISION_X) {
    if (world == nullptr) return true;
    float x = 0.0f;
    float y = 0.0f;
    const bool point = variable == PHY_COLLISION_X || variable == PHY_COLLISION_Y;
    const bool found = point ? world->GetContactPoint(self, index, &x, &y) : world->GetContactNormal(self, index, &x, &y);
    if (found) SetNumber(out, variable == PHY_COLLISION_X || variable == PHY_COL_NORMAL_X ? x : y);
    return true;
  }
  if (variable == PHY_COLLISION_POINTS) {
    SetNumber(out, world != nullptr ? world->GetContactPointCount(self) : 0.0);
    return true;
  }
  const CPhysicsObject* record = self->physicsBody;
  if (record == nullptr) return true;
  const b2Body* b = record->body;
  const double s = Scale();
  const double r = Physics_FrameRate();
  switch (variable) {
    case PHY_ROTATION: SetNumber(out, b->GetAngle() * kRadToDegExact); break;
    case PHY_POSITION_X: SetNumber(out, b->GetPosition().x / s); break;
    case PHY_POSITION_Y: SetNumber(out, b->GetPosition().y / s); break;
    case PHY_ANGULAR_VELOCITY: SetNumber(out, b->GetAngularVelocity() * kRadToDegExact); break;
    case PHY_LINEAR_VELOCITY_X: SetNumber(out, b->GetLinearVelocity().x / s); break;
    case PHY_LINEAR_VELOCITY_Y: SetNumber(out, b->GetLinearVelocity().y / s); break;
    case PHY_SPEED_X: SetNumber(out, b->GetLinearVelocity().x / s / r); break;
    case PHY_SPEED_Y: SetNumber(out, b->GetLinearVelocity().y / s / r); break;
    case PHY_ANGULAR_DAMPING: SetNumber(out, b->GetAngularDamping()); break;
    case PHY_LINEAR_DAMPING: SetNumber(out, b->GetLinearDamping()); break;
    case PHY_BULLET: SetNumber(out, b->IsBullet() ? 1.0 : 0.0); break;
    case PHY_FIXED_ROTATION: SetNumber(out, b->IsFixedRotation() ? 1.0 : 0.0); break;
    case PHY_ACTIVE: SetNumber(out, b->IsEnabled() ? 1.0 : 0.0); break;
    case PHY_MASS: SetNumber(out, b->GetMass()); break;
    case PHY_INERTIA: SetNumber(out, b->GetInertia()); break;  // about the body origin already
    case PHY_COM_X: SetNumber(out, b->GetWorldCenter().x / s); break;
    case PHY_COM_Y: SetNumber(out, b->GetWorldCenter().y / s); break;
    case PHY_SPEED: SetNumber(out, b->GetLinearVelocity().Length() / s / r); break;
    case PHY_DYNAMIC: SetNumber(out, b->GetType() == b2_dynamicBody ? 1.0 : 0.0); break;
    case PHY_KINEMATIC: SetNumber(out, b->GetType() == b2_kinematicBody ? 1.0 : 0.0); break;
    case PHY_SLEEPING: SetNumber(out, b->IsAwake() ? 0.0 : 1.0); break;
    case PHY_POSITION_XPREVIOUS: SetNumber(out, record->previousX / s); break;
    case PHY_POSITION_YPREVIOUS: SetNumber(out, record->previousY / s); break;
    default: break;
  }
  return true;
}

bool SetVariable(CInstance* self, int32_t variable, double value) {
  CPhysicsObject* record = self->physicsBody;
  if (record == nullptr) return true;
  b2Body* b = record->body;
  const float v = static_cast<float>(value);
  const float s = Scale();
  const float r = static_cast<float>(Physics_FrameRate());
  const b2Vec2 p = b->GetPosition();
  const b2Vec2 vel = b->GetLinearVelocity();
  switch (variable) {
    case PHY_ROTATION: record->SetRotation(v); break;
    case PHY_POSITION_X: record->SetPosition(v * s, p.y); break;
    case PHY_POSITION_Y: record->SetPosition(p.x, v * s); break;
    case PHY_ANGULAR_VELOCITY: record->SetAngularVelocity(v); break;
    case PHY_LINEAR_VELOCITY_X: record->SetLinearVelocity(v * s, vel.y); break;
    case PHY_LINEAR_VELOCITY_Y: record->SetLinearVelocity(vel.x, v * s); break;
    case PHY_SPEED_X: record->SetLinearVelocity(v * s * r, vel.y); break;
    case PHY_SPEED_Y: record->SetLinearVelocity(vel.x, v * s * r); break;
    case PHY_ANGULAR_DAMPING: b->SetAngularDamping(v); break;
    case PHY_LINEAR_DAMPING: b->SetLinearDamping(v); break;
    case PHY_BULLET: b->SetBullet(v > 0.5f); break;
    case PHY_FIXED_ROTATION: b->SetFixedRotation(v > 0.5f); break;
    case PHY_ACTIVE: b->SetEnabled(v > 0.5f); break;
    default: break;
  }
  return true;
}

}  // namespace

void Physics_Install() {
  RoomHooks& rooms = Room_Hooks();
  rooms.createPhysicsWorld = &CreateWorld;
  rooms.clonePhysicsWorld = &CloneWorld;
  rooms.destroyPhysicsWorld = &DestroyWorld;
  World_Hooks().createPhysicsBody = &Physics_CreateObjectFixture;
  World_Hooks().destroyPhysicsBody = &Physics_ReleaseBody;
  BuiltinVariableHooks& variables = BuiltinVariables_Hooks();
  variables.physicsGet = &GetVariable;
  variables.physicsSet = &SetVariable;
  PhysicsSeam& seam = Seam_Physics();
  seam.roomHasWorld = &RoomHasWorld;
  seam.stepWorld = &StepWorld;
  Runner_SetFamilyRegistration("Physics..", &Register_PhysicsFunctions);
  Runner_AddFamilyRegistration("Physics..", &Register_PhysicsParticleFunctions);
}

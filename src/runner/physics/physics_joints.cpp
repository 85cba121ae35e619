// Joints: the joint table keyed by id, the nine creators with the checks that
// keep bad anchors, lengths and bodies away from the library, the value codes
// read and written, motors, deletion (with the gear joints that lean on a
// joint), and the physics_joint_* built-ins.
#include "runner/physics/physics_joints.h"

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "runner/physics/physics_world.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/world_seam.h"
#include "runner/world/objects/object.h"

namespace {

constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoJoint = "A joint does not exist";

// Ordered by id so that sweeps over the table run in a fixed order.
std::map<int32_t, std::unique_ptr<CPhysicsJoint>>& Joints() {
  static std::map<int32_t, std::unique_ptr<CPhysicsJoint>> table;
  return table;
}
int32_t g_nextJointId = 1;  // never reset: ids stay unique within a run

bool Finite(float v) { return std::isfinite(v); }

void Wake(b2Body* a, b2Body* b) {
  a->SetAwake(true);
  b->SetAwake(true);
}

// The checks every creator shares: two distinct bodies of this world.
bool BodiesFit(const char* name, const b2World* world, const b2Body* a, const b2Body* b) {
  if (a->GetWorld() != world || b->GetWorld() != world) {
    Error_Report("%s: An instance's physics body belongs to another room's physics world", name);
    return false;
  }
  if (a == b) {
    Error_Report("%s: A joint needs two different physics bodies", name);
    return false;
  }
  return true;
}

bool AllFinite(const char* name, std::initializer_list<float> values) {
  for (float v : values) {
    if (!Finite(v)) {
      Error_Report("%s: Joint values must be finite numbers", name);
      return false;
    }
  }
  return true;
}

bool AxisFits(const char* name, float x, float y) {
  if (b2Vec2(x, y).Length() > b2_epsilon) return true;
  Error_Report("%s: The axis must not be zero", name);
  return false;
}

bool LimitsFit(const char* name, float lower, float upper) {
  if (lower <= upper) return true;
  Error_Report("%s: The lower limit must not be above the upper limit", name);
  return false;
}

// The world whose scale and update speed the value codes use.
const CPhysicsWorld* ValueWorld(const CPhysicsJoint& record) {
  const CPhysicsWorld* current = Physics_CurrentWorld();
  return current != nullptr ? current : record.world;
}

}  // namespace

// --- The table ------------------------------------------------------------------------------------

CPhysicsJoint* CPhysicsJoint_Find(int32_t id) {
  auto it = Joints().find(id);
  return it != Joints().end() ? it->second.get() : nullptr;
}

CPhysicsJoint* CPhysicsJoint_FindByLibraryJoint(const b2Joint* joint) {
  for (auto& [id, record] : Joints())
    if (record->joint == joint) return record.get();
  return nullptr;
}

int32_t PhysicsJoints_Count() { return static_cast<int32_t>(Joints().size()); }

CPhysicsJoint* CPhysicsWorld::CreateJoint(const b2JointDef& definition, int32_t kind) {
  auto record = std::make_unique<CPhysicsJoint>();
  record->world = this;
  record->joint = world->CreateJoint(&definition);
  record->id = g_nextJointId++;
  record->kind = kind;
  CPhysicsJoint* made = record.get();
  Joints()[made->id] = std::move(record);
  return made;
}

bool CPhysicsWorld::DeleteJoint(int32_t id) {
  auto it = Joints().find(id);
  if (it == Joints().end()) return false;
  b2Joint* joint = it->second->joint;
  CPhysicsWorld* owner = it->second->world;
  // A gear joint keeps pointers to its two joints: it must go before them.
  std::vector<int32_t> gears;
  for (auto& [gid, record] : Joints()) {
    if (record->kind != kJointGear || record->joint == joint) continue;
    auto* gear = static_cast<b2GearJoint*>(record->joint);
    if (gear->GetJoint1() == joint || gear->GetJoint2() == joint) gears.push_back(gid);
  }
  for (int32_t gid : gears) DeleteJoint(gid);
  Joints().erase(id);
  if (owner != nullptr && owner->world != nullptr) owner->world->DestroyJoint(joint);
  return true;
}

void Physics_DeleteBodyJoints(CPhysicsWorld* world, b2Body* body) {
  while (b2JointEdge* edge = body->GetJointList()) {
    b2Joint* joint = edge->joint;
    if (CPhysicsJoint* record = CPhysicsJoint_FindByLibraryJoint(joint)) {
      world->DeleteJoint(record->id);
    } else {
      world->world->DestroyJoint(joint);
    }
  }
}

void Physics_DeleteWorldJoints(CPhysicsWorld* world) {
  std::vector<int32_t> ids;
  for (auto& [id, record] : Joints())
    if (record->world == world) ids.push_back(id);
  for (int32_t id : ids) world->DeleteJoint(id);  // ids a gear cascade took are skipped
}

void Physics_ForgetLibraryJoint(b2Joint* joint) {
  if (CPhysicsJoint* record = CPhysicsJoint_FindByLibraryJoint(joint)) Joints().erase(record->id);
}

// The library destroys the joints of a body it destroys; their records go too.
void CRunnerContactFilter::SayGoodbye(b2Joint* joint) { Physics_ForgetLibraryJoint(joint); }

// --- Creators -------------------------------------------------------------------------------------

int32_t CPhysicsWorld::CreateDistanceJoint(b2Body* a, b2Body* b, float x1, float y1, float x2, float y2,
                                           bool collide) {
  const char* name = "physics_joint_distance_create";
  if (!BodiesFit(name, world, a, b) || !AllFinite(name, {x1, y1, x2, y2})) return -1;
  const b2Vec2 p1(x1 * scale, y1 * scale);
  const b2Vec2 p2(x2 * scale, y2 * scale);
  if (b2Distance(p1, p2) < b2_linearSlop) {
    Error_Report("%s: The two anchors must not be at the same point", name);
    return -1;
  }
  Wake(a, b);
  b2DistanceJointDef def;
  def.Initialize(a, b, p1, p2);
  def.collideConnected = collide;
  CPhysicsJoint* record = CreateJoint(def, kJointDistance);
  record->ApplySpring();
  return record->id;
}

int32_t CPhysicsWorld::CreateRopeJoint(b2Body* a, b2Body* b, float x1, float y1, float x2, float y2,
                                       float maxLength, bool collide) {
  const char* name = "physics_joint_rope_create";
  if (!BodiesFit(name, world, a, b) || !AllFinite(name, {x1, y1, x2, y2, maxLength})) return -1;
  if (maxLength < 0.0f) {
    Error_Report("%s: The maximum length must not be negative", name);
    return -1;
  }
  Wake(a, b);
  // A distance joint that only stops the bodies from parting further.
  b2DistanceJointDef def;
  def.bodyA = a;
  def.bodyB = b;
  def.localAnchorA = a->GetLocalPoint(b2Vec2(x1 * scale, y1 * scale));
  def.localAnchorB = b->GetLocalPoint(b2Vec2(x2 * scale, y2 * scale));
  def.length = maxLength * scale;
  def.minLength = 0.0f;
  def.maxLength = maxLength * scale;
  def.stiffness = 0.0f;
  def.damping = 0.0f;
  def.collideConnected = collide;
  return CreateJoint(def, kJointRope)->id;
}

int32_t CPhysicsWorld::CreateRevoluteJoint(b2Body* a, b2Body* b, float x, float y, float lowerDegrees,
                                           float upperDegrees, bool limit, float maxMotorTorque, float motorSpeed,
                                           bool motor, bool collide) {
  const char* name = "physics_joint_revolute_create";
  if (!BodiesFit(name, world, a, b) ||
      !AllFinite(name, {x, y, lowerDegrees, upperDegrees, maxMotorTorque, motorSpeed}) ||
      !LimitsFit(name, lowerDegrees, upperDegrees))
    return -1;
  Wake(a, b);
  b2RevoluteJointDef def;
  def.Initialize(a, b, b2Vec2(x * scale, y * scale));
  def.lowerAngle = lowerDegrees * kDegToRad;
  def.upperAngle = upperDegrees * kDegToRad;
  def.enableLimit = limit;
  def.maxMotorTorque = maxMotorTorque;
  def.motorSpeed = motorSpeed;
  def.enableMotor = motor;
  def.collideConnected = collide;
  return CreateJoint(def, kJointRevolute)->id;
}

int32_t CPhysicsWorld::CreatePrismaticJoint(b2Body* a, b2Body* b, float x, float y, float axisX, float axisY,
                                            float lower, float upper, bool limit, float maxMotorForce,
                                            float motorSpeed, bool motor, bool collide) {
  const char* name = "physics_joint_prismatic_create";
  if (!BodiesFit(name, world, a, b) ||
      !AllFinite(name, {x, y, axisX, axisY, lower, upper, maxMotorForce, motorSpeed}) ||
      !AxisFits(name, axisX, axisY) || !LimitsFit(name, lower, upper))
    return -1;
  Wake(a, b);
  b2Vec2 axis(axisX, axisY);
  axis.Normalize();
  b2PrismaticJointDef def;
  def.Initialize(a, b, b2Vec2(x * scale, y * scale), axis);
  def.lowerTranslation = lower * scale;
  def.upperTranslation = upper * scale;
  def.enableLimit = limit;
  def.maxMotorForce = maxMotorForce;
  def.motorSpeed = motorSpeed;
  def.enableMotor = motor;
  def.collideConnected = collide;
  return CreateJoint(def, kJointPrismatic)->id;
}

int32_t CPhysicsWorld::CreatePulleyJoint(b2Body* a, b2Body* b, float ground1X, float ground1Y, float ground2X,
                                         float ground2Y, float local1X, float local1Y, float local2X,
                                         float local2Y, float ratio, bool collide) {
  const char* name = "physics_joint_pulley_create";
  if (!BodiesFit(name, world, a, b) ||
      !AllFinite(name, {ground1X, ground1Y, ground2X, ground2Y, local1X, local1Y, local2X, local2Y, ratio}))
    return -1;
  if (!(ratio > b2_epsilon)) {
    Error_Report("%s: The ratio must be above zero", name);
    return -1;
  }
  Wake(a, b);
  b2PulleyJointDef def;
  // The body anchors are taken as metres in body axes, unscaled.
  def.Initialize(a, b, b2Vec2(ground1X * scale, ground1Y * scale), b2Vec2(ground2X * scale, ground2Y * scale),
                 a->GetWorldPoint(b2Vec2(local1X, local1Y)), b->GetWorldPoint(b2Vec2(local2X, local2Y)), ratio);
  def.collideConnected = collide;
  return CreateJoint(def, kJointPulley)->id;
}

int32_t CPhysicsWorld::CreateWheelJoint(b2Body* a, b2Body* b, float x, float y, float axisX, float axisY,
                                        bool motor, float maxMotorTorque, float motorSpeed, float frequency,
                                        float damping, bool collide) {
  const char* name = "physics_joint_wheel_create";
  if (!BodiesFit(name, world, a, b) ||
      !AllFinite(name, {x, y, axisX, axisY, maxMotorTorque, motorSpeed, frequency, damping}) ||
      !AxisFits(name, axisX, axisY))
    return -1;
  Wake(a, b);
  b2Vec2 axis(axisX, axisY);
  axis.Normalize();
  b2WheelJointDef def;
  def.Initialize(a, b, b2Vec2(x * scale, y * scale), axis);
  def.enableMotor = motor;
  def.maxMotorTorque = maxMotorTorque;
  def.motorSpeed = motorSpeed;
  def.collideConnected = collide;
  CPhysicsJoint* record = CreateJoint(def, kJointWheel);
  record->frequency = frequency;
  record->dampingRatio = damping;
  record->ApplySpring();
  return record->id;
}

int32_t CPhysicsWorld::CreateGearJoint(b2Body* a, b2Body* b, const CPhysicsJoint* joint1,
                                       const CPhysicsJoint* joint2, float ratio) {
  const char* name = "physics_joint_gear_create";
  auto turnsOrSlides = [](const CPhysicsJoint* j) {
    return j->kind == kJointRevolute || j->kind == kJointPrismatic;
  };
  if (!turnsOrSlides(joint1) || !turnsOrSlides(joint2)) return -1;
  if (!BodiesFit(name, world, a, b) || !AllFinite(name, {ratio})) return -1;
  if (joint1->world != this || joint2->world != this) {
    Error_Report("%s: A joint belongs to another room's physics world", name);
    return -1;
  }
  if (joint1 == joint2) {
    Error_Report("%s: A gear needs two different joints", name);
    return -1;
  }
  Wake(a, b);
  b2GearJointDef def;
  def.bodyA = a;
  def.bodyB = b;
  def.joint1 = joint1->joint;
  def.joint2 = joint2->joint;
  def.ratio = ratio;
  def.collideConnected = false;
  return CreateJoint(def, kJointGear)->id;
}

int32_t CPhysicsWorld::CreateWeldJoint(b2Body* a, b2Body* b, float x, float y, float referenceDegrees,
                                       float frequency, float damping, bool collide) {
  const char* name = "physics_joint_weld_create";
  if (!BodiesFit(name, world, a, b) || !AllFinite(name, {x, y, referenceDegrees, frequency, damping})) return -1;
  Wake(a, b);
  b2WeldJointDef def;
  def.Initialize(a, b, b2Vec2(x * scale, y * scale));
  def.referenceAngle = -referenceDegrees * kDegToRad;
  def.collideConnected = collide;
  CPhysicsJoint* record = CreateJoint(def, kJointWeld);
  record->frequency = frequency;
  record->dampingRatio = damping;
  record->ApplySpring();
  return record->id;
}

int32_t CPhysicsWorld::CreateFrictionJoint(b2Body* a, b2Body* b, float x, float y, float maxForce,
                                           float maxTorque, bool collide) {
  const char* name = "physics_joint_friction_create";
  if (!BodiesFit(name, world, a, b) || !AllFinite(name, {x, y, maxForce, maxTorque})) return -1;
  if (maxForce < 0.0f || maxTorque < 0.0f) {
    Error_Report("%s: The maximum force and torque must not be negative", name);
    return -1;
  }
  Wake(a, b);
  b2FrictionJointDef def;
  def.Initialize(a, b, b2Vec2(x * scale, y * scale));
  def.maxForce = maxForce;
  def.maxTorque = maxTorque;
  def.collideConnected = collide;
  return CreateJoint(def, kJointFriction)->id;
}

// --- Values ---------------------------------------------------------------------------------------

void CPhysicsJoint::ApplySpring() {
  b2Body* a = joint->GetBodyA();
  b2Body* b = joint->GetBodyB();
  const float hz = frequency > 0.0f ? frequency : 0.0f;
  float stiffness = 0.0f;
  float damping = 0.0f;
  switch (kind) {
    case kJointDistance: {
      auto* d = static_cast<b2DistanceJoint*>(joint);
      b2LinearStiffness(stiffness, damping, hz, dampingRatio, a, b);
      d->SetStiffness(stiffness);
      d->SetDamping(damping);
      // Rigid at the rest length without a spring; a spring about it with one.
      if (hz > 0.0f) {
        d->SetMaxLength(b2_maxFloat);
        d->SetMinLength(0.0f);
      } else {
        d->SetMinLength(d->GetLength());
        d->SetMaxLength(d->GetLength());
      }
      break;
    }
    case kJointWheel: {
      auto* w = static_cast<b2WheelJoint*>(joint);
      b2LinearStiffness(stiffness, damping, hz, dampingRatio, a, b);
      w->SetStiffness(stiffness);
      w->SetDamping(damping);
      break;
    }
    case kJointWeld: {
      auto* w = static_cast<b2WeldJoint*>(joint);
      b2AngularStiffness(stiffness, damping, hz, dampingRatio, a, b);
      w->SetStiffness(stiffness);
      w->SetDamping(damping);
      break;
    }
    default: break;
  }
}

void CPhysicsJoint::EnableMotor(bool flag) {
  if (kind != kJointRevolute && kind != kJointPrismatic && kind != kJointWheel) return;
  Wake(joint->GetBodyA(), joint->GetBodyB());
  if (kind == kJointRevolute) static_cast<b2RevoluteJoint*>(joint)->EnableMotor(flag);
  else if (kind == kJointPrismatic) static_cast<b2PrismaticJoint*>(joint)->EnableMotor(flag);
  else static_cast<b2WheelJoint*>(joint)->EnableMotor(flag);
}

float CPhysicsJoint::GetValue(int32_t code) const {
  const CPhysicsWorld* w = ValueWorld(*this);
  const float s = w->scale;
  // The inverse time step the reaction and motor values are taken for.
  const float step = w->updateSpeed > 0 ? 1.0f / static_cast<float>(w->updateSpeed) : 0.0f;
  auto* revolute = kind == kJointRevolute ? static_cast<b2RevoluteJoint*>(joint) : nullptr;
  auto* prismatic = kind == kJointPrismatic ? static_cast<b2PrismaticJoint*>(joint) : nullptr;
  auto* wheel = kind == kJointWheel ? static_cast<b2WheelJoint*>(joint) : nullptr;
  auto* distance = kind == kJointDistance || kind == kJointRope ? static_cast<b2DistanceJoint*>(joint) : nullptr;
  auto* pulley = kind == kJointPulley ? static_cast<b2PulleyJoint*>(joint) : nullptr;
  const bool sprung = kind == kJointDistance || kind == kJointWheel || kind == kJointWeld;
  switch (code) {
    case JOINT_ANCHOR_1_X: return joint->GetAnchorA().x / s;
    case JOINT_ANCHOR_1_Y: return joint->GetAnchorA().y / s;
    case JOINT_ANCHOR_2_X: return joint->GetAnchorB().x / s;
    case JOINT_ANCHOR_2_Y: return joint->GetAnchorB().y / s;
    case JOINT_REACTION_FORCE_X: return joint->GetReactionForce(step).x;
    case JOINT_REACTION_FORCE_Y: return joint->GetReactionForce(step).y;
    case JOINT_REACTION_TORQUE: return joint->GetReactionTorque(step);
    case JOINT_MOTOR_SPEED:
      if (revolute) return revolute->GetMotorSpeed();
      if (prismatic) return prismatic->GetMotorSpeed();
      if (wheel) return wheel->GetMotorSpeed();
      return 0.0f;
    case JOINT_ANGLE:
      if (revolute) return revolute->GetJointAngle();
      if (kind == kJointWeld) return static_cast<b2WeldJoint*>(joint)->GetReferenceAngle();
      return 0.0f;
    case JOINT_MOTOR_TORQUE:
      if (revolute) return revolute->GetMotorTorque(step);
      if (wheel) return wheel->GetMotorTorque(step);
      return 0.0f;
    case JOINT_MAX_MOTOR_TORQUE:
      if (revolute) return revolute->GetMaxMotorTorque();
      if (wheel) return wheel->GetMaxMotorTorque();
      return 0.0f;
    case JOINT_TRANSLATION:
      if (prismatic) return prismatic->GetJointTranslation() / s;
      if (wheel) return wheel->GetJointTranslation() / s;
      return 0.0f;
    case JOINT_SPEED:
      if (prismatic) return prismatic->GetJointSpeed();
      if (wheel) return wheel->GetJointAngularSpeed();
      return 0.0f;
    case JOINT_MOTOR_FORCE: return prismatic ? prismatic->GetMotorForce(step) : 0.0f;
    case JOINT_MAX_MOTOR_FORCE: return prismatic ? prismatic->GetMaxMotorForce() : 0.0f;
    case JOINT_LENGTH_1:
      if (kind == kJointDistance) return distance->GetLength() / s;
      if (pulley) return pulley->GetCurrentLengthA() / s;
      return 0.0f;
    case JOINT_LENGTH_2: return pulley ? pulley->GetCurrentLengthB() / s : 0.0f;
    case JOINT_DAMPING_RATIO: return sprung ? dampingRatio : 0.0f;
    case JOINT_FREQUENCY: return sprung ? frequency : 0.0f;
    case JOINT_LOWER_ANGLE_LIMIT: return revolute ? revolute->GetLowerLimit() * kRadToDeg : 0.0f;
    case JOINT_UPPER_ANGLE_LIMIT: return revolute ? revolute->GetUpperLimit() * kRadToDeg : 0.0f;
    case JOINT_ANGLE_LIMITS: return revolute && revolute->IsLimitEnabled() ? 1.0f : 0.0f;
    case JOINT_MAX_LENGTH: return kind == kJointRope ? distance->GetMaxLength() / s : 0.0f;
    case JOINT_MAX_TORQUE:
      return kind == kJointFriction ? static_cast<b2FrictionJoint*>(joint)->GetMaxTorque() : 0.0f;
    case JOINT_MAX_FORCE:
      return kind == kJointFriction ? static_cast<b2FrictionJoint*>(joint)->GetMaxForce() : 0.0f;
    default: return 0.0f;
  }
}

bool CPhysicsJoint::SetValue(int32_t code, float value) {
  if (!Finite(value)) {
    Error_Report("physics_joint_set_value: The value must be a finite number");
    return false;
  }
  b2Body* a = joint->GetBodyA();
  b2Body* b = joint->GetBodyB();
  auto* revolute = kind == kJointRevolute ? static_cast<b2RevoluteJoint*>(joint) : nullptr;
  auto* prismatic = kind == kJointPrismatic ? static_cast<b2PrismaticJoint*>(joint) : nullptr;
  auto* wheel = kind == kJointWheel ? static_cast<b2WheelJoint*>(joint) : nullptr;
  const bool sprung = kind == kJointDistance || kind == kJointWheel || kind == kJointWeld;
  switch (code) {
    case JOINT_MOTOR_SPEED:
      if (!revolute && !prismatic && !wheel) return true;
      Wake(a, b);
      if (revolute) revolute->SetMotorSpeed(value);
      else if (prismatic) prismatic->SetMotorSpeed(value);
      else wheel->SetMotorSpeed(value);
      return true;
    case JOINT_MAX_MOTOR_TORQUE:
      if (!revolute && !wheel) return true;
      Wake(a, b);
      if (revolute) revolute->SetMaxMotorTorque(value);
      else wheel->SetMaxMotorTorque(value);
      return true;
    case JOINT_MAX_MOTOR_FORCE:
      if (prismatic == nullptr) return true;
      Wake(a, b);
      prismatic->SetMaxMotorForce(value);
      return true;
    case JOINT_LENGTH_1:
      // Metres as given: the rest length is not scaled.
      if (kind != kJointDistance) return true;
      static_cast<b2DistanceJoint*>(joint)->SetLength(value);
      ApplySpring();
      return true;
    case JOINT_DAMPING_RATIO:
    case JOINT_FREQUENCY:
      if (!sprung) return true;
      (code == JOINT_FREQUENCY ? frequency : dampingRatio) = value;
      ApplySpring();
      return true;
    case JOINT_LOWER_ANGLE_LIMIT:
    case JOINT_UPPER_ANGLE_LIMIT: {
      if (revolute == nullptr) return true;
      float lower = revolute->GetLowerLimit();
      float upper = revolute->GetUpperLimit();
      (code == JOINT_LOWER_ANGLE_LIMIT ? lower : upper) = value * kDegToRad;
      if (!LimitsFit("physics_joint_set_value", lower, upper)) return false;
      Wake(a, b);
      revolute->SetLimits(lower, upper);
      return true;
    }
    case JOINT_ANGLE_LIMITS:
      // On a change the library also resets the accumulated limit impulses.
      if (revolute == nullptr || revolute->IsLimitEnabled() == (value > 0.5f)) return true;
      Wake(a, b);
      revolute->EnableLimit(value > 0.5f);
      return true;
    case JOINT_MAX_LENGTH:
      if (kind == kJointRope) static_cast<b2DistanceJoint*>(joint)->SetMaxLength(value);
      return true;
    case JOINT_MAX_TORQUE:
    case JOINT_MAX_FORCE: {
      if (kind != kJointFriction) return true;
      if (value < 0.0f) {
        Error_Report("physics_joint_set_value: The maximum force and torque must not be negative");
        return false;
      }
      auto* friction = static_cast<b2FrictionJoint*>(joint);
      if (code == JOINT_MAX_TORQUE) friction->SetMaxTorque(value);
      else friction->SetMaxForce(value);
      return true;
    }
    default: return true;
  }
}

// --- Built-ins ------------------------------------------------------------------------------------

CInstance* Physics_FindJointInstance(int32_t value, CInstance* self, CInstance* other) {
  auto instanceOf = [](CInstance* i) {
    return i != nullptr && Object_IsInstance(Self_AsObject(i)) ? i : nullptr;
  };
  if (value == -1) return instanceOf(self);
  if (value == -2) return instanceOf(other);
  if (value < 100000) {
    std::vector<CInstance*> own;
    Object_OwnInstances(value >= 0 ? Object_Get(value) : nullptr, &own);
    return own.empty() ? nullptr : own.front();
  }
  return InstanceIdMap_Find(value);
}

namespace {

using builtin::FixedArgs;
using builtin::SetReal;

struct JointBodies {
  b2Body* a = nullptr;
  b2Body* b = nullptr;
};

// Both instances resolved and holding bodies; false after reporting.
bool ResolveBodies(const char* name, RValue* args, CInstance* self, CInstance* other, JointBodies* out) {
  const int32_t v1 = Arg_GetInt32(args, 0);
  CInstance* i1 = Physics_FindJointInstance(v1, self, other);
  if (i1 == nullptr) {
    Error_Report("Unable to find instance: %d", v1);
    return false;
  }
  const int32_t v2 = Arg_GetInt32(args, 1);
  CInstance* i2 = Physics_FindJointInstance(v2, self, other);
  if (i2 == nullptr) {
    Error_Report("Unable to find instance: %d", v2);
    return false;
  }
  if (i1->physicsBody == nullptr || i2->physicsBody == nullptr) {
    if (Physics_CurrentWorld() != nullptr) {
      Error_Report("%s: An instance does not have an associated physics representation", name);
    } else {
      Error_Report("%s", kNoWorld);
    }
    return false;
  }
  out->a = i1->physicsBody->body;
  out->b = i2->physicsBody->body;
  return true;
}

CPhysicsWorld* NeedWorld() {
  CPhysicsWorld* world = Physics_CurrentWorld();
  if (world == nullptr) Error_Report("%s", kNoWorld);
  return world;
}

float F(RValue* a, int i) { return Arg_GetFloat(a, i); }
bool B(RValue* a, int i) { return Arg_GetBool(a, i); }

// The checks every creator starts with: both bodies, then the world; null
// after reporting.
CPhysicsWorld* CreatorWorld(const char* name, RValue* args, CInstance* self, CInstance* other, JointBodies* out) {
  return ResolveBodies(name, args, self, other, out) ? NeedWorld() : nullptr;
}

ZQ_BUILTIN(F_PhysicsJointDistanceCreate) {
  FixedArgs<7> a(args, argc);
  SetReal(result, -1.0);
  JointBodies j;
  if (CPhysicsWorld* w = CreatorWorld("physics_joint_distance_create", a.get(), self, other, &j))
    SetReal(result, w->CreateDistanceJoint(j.a, j.b, F(a.get(), 2), F(a.get(), 3), F(a.get(), 4), F(a.get(), 5),
                                           B(a.get(), 6)));
}

ZQ_BUILTIN(F_PhysicsJointRopeCreate) {
  FixedArgs<8> a(args, argc);
  SetReal(result, -1.0);
  JointBodies j;
  if (CPhysicsWorld* w = CreatorWorld("physics_rope_distance_create", a.get(), self, other, &j))
    SetReal(result, w->CreateRopeJoint(j.a, j.b, F(a.get(), 2), F(a.get(), 3), F(a.get(), 4), F(a.get(), 5),
                                       F(a.get(), 6), B(a.get(), 7)));
}

ZQ_BUILTIN(F_PhysicsJointRevoluteCreate) {
  FixedArgs<11> a(args, argc);
  SetReal(result, -1.0);
  JointBodies j;
  if (CPhysicsWorld* w = CreatorWorld("physics_joint_revolute_create", a.get(), self, other, &j))
    SetReal(result, w->CreateRevoluteJoint(j.a, j.b, F(a.get(), 2), F(a.get(), 3), F(a.get(), 4), F(a.get(), 5),
                                           B(a.get(), 6), F(a.get(), 7), F(a.get(), 8), B(a.get(), 9),
                                           B(a.get(), 10)));
}

ZQ_BUILTIN(F_PhysicsJointPrismaticCreate) {
  FixedArgs<13> a(args, argc);
  SetReal(result, -1.0);
  JointBodies j;
  if (CPhysicsWorld* w = CreatorWorld("physics_joint_prismatic_create", a.get(), self, other, &j))
    SetReal(result, w->CreatePrismaticJoint(j.a, j.b, F(a.get(), 2), F(a.get(), 3), F(a.get(), 4), F(a.get(), 5),
                                            F(a.get(), 6), F(a.get(), 7), B(a.get(), 8), F(a.get(), 9),
                                            F(a.get(), 10), B(a.get(), 11), B(a.get(), 12)));
}

ZQ_BUILTIN(F_PhysicsJointPulleyCreate) {
  FixedArgs<12> a(args, argc);
  SetReal(result, -1.0);
  JointBodies j;
  if (CPhysicsWorld* w = CreatorWorld("physics_joint_pulley_create", a.get(), self, other, &j))
    SetReal(result, w->CreatePulleyJoint(j.a, j.b, F(a.get(), 2), F(a.get(), 3), F(a.get(), 4), F(a.get(), 5),
                                         F(a.get(), 6), F(a.get(), 7), F(a.get(), 8), F(a.get(), 9),
                                         F(a.get(), 10), B(a.get(), 11)));
}

ZQ_BUILTIN(F_PhysicsJointWheelCreate) {
  FixedArgs<12> a(args, argc);
  SetReal(result, -1.0);
  JointBodies j;
  if (CPhysicsWorld* w = CreatorWorld("physics_joint_wheel_create", a.get(), self, other, &j))
    SetReal(result, w->CreateWheelJoint(j.a, j.b, F(a.get(), 2), F(a.get(), 3), F(a.get(), 4), F(a.get(), 5),
                                        B(a.get(), 6), F(a.get(), 7), F(a.get(), 8), F(a.get(), 9), F(a.get(), 10),
                                        B(a.get(), 11)));
}

ZQ_BUILTIN(F_PhysicsJointWeldCreate) {
  FixedArgs<8> a(args, argc);
  SetReal(result, -1.0);
  JointBodies j;
  if (CPhysicsWorld* w = CreatorWorld("physics_joint_weld_create", a.get(), self, other, &j))
    SetReal(result, w->CreateWeldJoint(j.a, j.b, F(a.get(), 2), F(a.get(), 3), F(a.get(), 4), F(a.get(), 5),
                                       F(a.get(), 6), B(a.get(), 7)));
}

ZQ_BUILTIN(F_PhysicsJointFrictionCreate) {
  FixedArgs<7> a(args, argc);
  SetReal(result, -1.0);
  JointBodies j;
  if (CPhysicsWorld* w = CreatorWorld("physics_joint_friction_create", a.get(), self, other, &j))
    SetReal(result, w->CreateFrictionJoint(j.a, j.b, F(a.get(), 2), F(a.get(), 3), F(a.get(), 4), F(a.get(), 5),
                                           B(a.get(), 6)));
}

ZQ_BUILTIN(F_PhysicsJointGearCreate) {
  FixedArgs<5> args_(args, argc);
  RValue* a = args_.get();
  SetReal(result, -1.0);
  JointBodies j;
  if (!ResolveBodies("physics_joint_gear_create", a, self, other, &j)) return;
  const CPhysicsJoint* joint1 = CPhysicsJoint_Find(Arg_GetInt32(a, 2));
  const CPhysicsJoint* joint2 = CPhysicsJoint_Find(Arg_GetInt32(a, 3));
  if (joint1 == nullptr || joint2 == nullptr) {
    Error_Report("%s", kNoJoint);
    return;
  }
  if (CPhysicsWorld* w = NeedWorld()) SetReal(result, w->CreateGearJoint(j.a, j.b, joint1, joint2, F(a, 4)));
}

CPhysicsJoint* NeedJoint(RValue* args) {
  CPhysicsJoint* record = CPhysicsJoint_Find(Arg_GetInt32(args, 0));
  if (record == nullptr) Error_Report("%s", kNoJoint);
  return record;
}

ZQ_BUILTIN(F_PhysicsJointEnableMotor) {
  FixedArgs<2> a(args, argc);
  if (CPhysicsJoint* record = NeedJoint(a.get())) record->EnableMotor(Arg_GetBool(a.get(), 1));
}

ZQ_BUILTIN(F_PhysicsJointGetValue) {
  FixedArgs<2> a(args, argc);
  if (CPhysicsJoint* record = NeedJoint(a.get())) SetReal(result, record->GetValue(Arg_GetInt32(a.get(), 1)));
}

ZQ_BUILTIN(F_PhysicsJointSetValue) {
  FixedArgs<3> a(args, argc);
  if (CPhysicsJoint* record = NeedJoint(a.get())) record->SetValue(Arg_GetInt32(a.get(), 1), F(a.get(), 2));
}

ZQ_BUILTIN(F_PhysicsJointDelete) {
  FixedArgs<1> a(args, argc);
  // An id that is not in the table is passed over silently.
  if (CPhysicsWorld* w = NeedWorld()) w->DeleteJoint(Arg_GetInt32(a.get(), 0));
}

const BuiltinDef kJointFunctions[] = {
    {"physics_joint_distance_create", F_PhysicsJointDistanceCreate, 7},
    {"physics_joint_rope_create", F_PhysicsJointRopeCreate, 8},
    {"physics_joint_revolute_create", F_PhysicsJointRevoluteCreate, 11},
    {"physics_joint_prismatic_create", F_PhysicsJointPrismaticCreate, 13},
    {"physics_joint_pulley_create", F_PhysicsJointPulleyCreate, 12},
    {"physics_joint_wheel_create", F_PhysicsJointWheelCreate, 12},
    {"physics_joint_gear_create", F_PhysicsJointGearCreate, 5},
    {"physics_joint_weld_create", F_PhysicsJointWeldCreate, 8},
    {"physics_joint_friction_create", F_PhysicsJointFrictionCreate, 7},
    {"physics_joint_enable_motor", F_PhysicsJointEnableMotor, 2},
    {"physics_joint_get_value", F_PhysicsJointGetValue, 2},
    {"physics_joint_set_value", F_PhysicsJointSetValue, 3},
    {"physics_joint_delete", F_PhysicsJointDelete, 1},
};

}  // namespace

void Register_PhysicsJointFunctions() { Builtin_RegisterTable(kJointFunctions); }

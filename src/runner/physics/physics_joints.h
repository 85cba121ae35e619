// Joints between the bodies of instances: the runner's record of each
// library joint, the global table that lets scripts name joints by id, and
// the numeric value codes scripts read and write.
//
// The library has no rope joint of its own; a rope is a distance joint with
// no lower length and no spring, so the record keeps the kind the script
// asked for. Springs are given as frequency and damping ratio and turned
// into the library's stiffness and damping from the bodies' masses.
// Main thread only.
#pragma once

#include <box2d/box2d.h>

#include <cstdint>

class CInstance;
struct CPhysicsWorld;

// Joint kinds as scripts see them (the library's type numbers).
enum PhysicsJointKind : int32_t {
  kJointRevolute = 1,
  kJointPrismatic = 2,
  kJointDistance = 3,
  kJointPulley = 4,
  kJointGear = 6,
  kJointWheel = 7,
  kJointWeld = 8,
  kJointFriction = 9,
  kJointRope = 10,
};

// The value codes of physics_joint_get_value / physics_joint_set_value.
enum JointValueKind : int32_t {
  JOINT_ANCHOR_1_X = 0,
  JOINT_ANCHOR_1_Y = 1,
  JOINT_ANCHOR_2_X = 2,
  JOINT_ANCHOR_2_Y = 3,
  JOINT_REACTION_FORCE_X = 4,
  JOINT_REACTION_FORCE_Y = 5,
  JOINT_REACTION_TORQUE = 6,
  JOINT_MOTOR_SPEED = 7,
  JOINT_ANGLE = 8,
  JOINT_MOTOR_TORQUE = 9,
  JOINT_MAX_MOTOR_TORQUE = 10,
  JOINT_TRANSLATION = 11,
  JOINT_SPEED = 12,
  JOINT_MOTOR_FORCE = 13,
  JOINT_MAX_MOTOR_FORCE = 14,
  JOINT_LENGTH_1 = 15,
  JOINT_LENGTH_2 = 16,
  JOINT_DAMPING_RATIO = 17,
  JOINT_FREQUENCY = 18,
  JOINT_LOWER_ANGLE_LIMIT = 19,
  JOINT_UPPER_ANGLE_LIMIT = 20,
  JOINT_ANGLE_LIMITS = 21,
  JOINT_MAX_LENGTH = 22,
  JOINT_MAX_TORQUE = 23,
  JOINT_MAX_FORCE = 24,
};

struct CPhysicsJoint {
  CPhysicsWorld* world = nullptr;  // the world the joint was made in
  b2Joint* joint = nullptr;
  int32_t id = 0;
  int32_t kind = 0;            // PhysicsJointKind
  float frequency = 0.0f;      // distance, wheel and weld springs
  float dampingRatio = 0.0f;

  void EnableMotor(bool flag);
  float GetValue(int32_t code) const;
  // False (with the reason reported) for a value the library would refuse.
  bool SetValue(int32_t code, float value);
  // Hands frequency and damping ratio to the library joint.
  void ApplySpring();
};

CPhysicsJoint* CPhysicsJoint_Find(int32_t id);
CPhysicsJoint* CPhysicsJoint_FindByLibraryJoint(const b2Joint* joint);

// Deletes every joint attached to the body, through the records (gear joints
// that lean on them go first). Run before the body is destroyed.
void Physics_DeleteBodyJoints(CPhysicsWorld* world, b2Body* body);
// Deletes the records (and library joints) of every joint of the world.
void Physics_DeleteWorldJoints(CPhysicsWorld* world);
// The library destroyed a joint on its own: its record goes too.
void Physics_ForgetLibraryJoint(b2Joint* joint);
// An instance argument of the joint built-ins: -1 self, -2 other, below
// 100000 the first instance of that object itself (not of its children),
// else an instance id. Null when none.
CInstance* Physics_FindJointInstance(int32_t value, CInstance* self, CInstance* other);
// Number of joint records (tests).
int32_t PhysicsJoints_Count();

// The joint built-ins' table, registered with the physics family.
void Register_PhysicsJointFunctions();

// The physics_* built-ins of worlds, fixture definitions and bodies. Each
// checks what it needs in a fixed order, reports the first thing missing and
// then does nothing more.
#include <numbers>

#include "runner/physics/physics_debug_draw.h"
#include "runner/physics/physics_install.h"
#include "runner/physics/physics_joints.h"
#include "runner/physics/physics_world.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/instance.h"
#include "runner/script/world_seam.h"
#include "runner/world/objects/object.h"

namespace {

constexpr const char* kNoRoom = "No room is available to create a physics world for";
constexpr const char* kNoWorld = "The current room does not have a physics world representation";
constexpr const char* kNoBody = "The instance does not have an associated physics representation";
constexpr const char* kNoFixture = "The physics fixture does not exist";
constexpr const char* kBindNoWorld = "Cannot bind a fixture if no physics world exists for the current room";

using builtin::FixedArgs;
using builtin::SetReal;

CInstance* SelfInstance(CInstance* self) {
  return self != nullptr && Object_IsInstance(Self_AsObject(self)) ? self : nullptr;
}

CPhysicsObject* SelfBody(CInstance* self) {
  CInstance* instance = SelfInstance(self);
  return instance != nullptr ? instance->physicsBody : nullptr;
}

// The world for the built-ins that need a room first; null after reporting.
CPhysicsWorld* RoomWorld() {
  CRoom* room = Room_Current();
  if (room == nullptr) {
    Error_Report("%s", kNoRoom);
    return nullptr;
  }
  if (room->physicsWorld == nullptr) {
    Error_Report("%s", kNoWorld);
    return nullptr;
  }
  return room->physicsWorld;
}

CPhysicsWorld* NeedWorld(const char* message = kNoWorld) {
  CPhysicsWorld* world = Physics_CurrentWorld();
  if (world == nullptr) Error_Report("%s", message);
  return world;
}

CPhysicsFixture* NeedFixture(RValue* args) {
  CPhysicsFixture* definition = CPhysicsFixture::Find(Arg_GetInt32(args, 0));
  if (definition == nullptr) Error_Report("%s", kNoFixture);
  return definition;
}

CPhysicsObject* NeedBody(CInstance* self) {
  CPhysicsObject* body = SelfBody(self);
  if (body == nullptr) Error_Report("%s", kNoBody);
  return body;
}

// --- World ------------------------------------------------------------------------------------

ZQ_BUILTIN(F_PhysicsWorldCreate) {
  FixedArgs<1> a(args, argc);
  CRoom* room = Room_Current();
  if (room == nullptr) {
    Error_Report("%s", kNoRoom);
    return;
  }
  const float scale = Arg_GetFloat(a.get(), 0);
  const int32_t rate = Double_ToInt32Saturating(Physics_FrameRate());
  if (room->physicsWorld != nullptr) {
    room->physicsWorld->scale = scale;
    room->physicsWorld->updateSpeed = rate;
    return;
  }
  room->physicsWorld = new CPhysicsWorld(scale, rate);
}

ZQ_BUILTIN(F_PhysicsWorldGravity) {
  FixedArgs<2> a(args, argc);
  if (CPhysicsWorld* world = RoomWorld()) world->SetGravity(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1));
}

ZQ_BUILTIN(F_PhysicsWorldUpdateSpeed) {
  FixedArgs<1> a(args, argc);
  if (CPhysicsWorld* world = RoomWorld()) world->updateSpeed = Arg_GetInt32(a.get(), 0);
}

ZQ_BUILTIN(F_PhysicsWorldUpdateIterations) {
  FixedArgs<1> a(args, argc);
  if (CPhysicsWorld* world = RoomWorld()) world->iterations = Arg_GetInt32(a.get(), 0);
}

ZQ_BUILTIN(F_PhysicsPauseEnable) {
  FixedArgs<1> a(args, argc);
  if (CPhysicsWorld* world = NeedWorld("physics_pause_enable() The current room does not have a physics world representation"))
    world->paused = Arg_GetBool(a.get(), 0);
}

// --- Fixture definitions ----------------------------------------------------------------------

ZQ_BUILTIN(F_PhysicsFixtureCreate) { SetReal(result, CPhysicsFixture::Create()->id); }

// A setter of one value of the definition named by argument 0.
template <void (*Apply)(CPhysicsFixture*, RValue*), int N>
ZQ_BUILTIN(F_FixtureSetter) {
  FixedArgs<N> a(args, argc);
  if (CPhysicsFixture* d = NeedFixture(a.get())) Apply(d, a.get());
}

void SetKinematic(CPhysicsFixture* d, RValue*) { d->kinematic = true; }
void SetAwake(CPhysicsFixture* d, RValue* a) { d->awake = Arg_GetBool(a, 1); }
void SetDensity(CPhysicsFixture* d, RValue* a) { d->density = Arg_GetFloat(a, 1); }
void SetRestitution(CPhysicsFixture* d, RValue* a) { d->restitution = Arg_GetFloat(a, 1); }
void SetFriction(CPhysicsFixture* d, RValue* a) {
  const float f = Arg_GetFloat(a, 1);
  d->friction = f < 0.0f ? 0.0f : f;
}
void SetGroup(CPhysicsFixture* d, RValue* a) {
  d->group = static_cast<int16_t>(static_cast<uint16_t>(Arg_GetInt32(a, 1) & 0xFFFF));
}
void SetSensor(CPhysicsFixture* d, RValue* a) { d->sensor = Arg_GetBool(a, 1); }
void SetLinearDamping(CPhysicsFixture* d, RValue* a) { d->linearDamping = Arg_GetFloat(a, 1); }
void SetAngularDamping(CPhysicsFixture* d, RValue* a) { d->angularDamping = Arg_GetFloat(a, 1); }
void SetPolygon(CPhysicsFixture* d, RValue*) { d->SetPolygonShape(); }
void SetChain(CPhysicsFixture* d, RValue* a) { d->SetChainShape(Arg_GetBool(a, 1)); }

ZQ_BUILTIN(F_PhysicsFixtureSetCircleShape) {
  FixedArgs<2> a(args, argc);
  CPhysicsFixture* d = NeedFixture(a.get());
  CPhysicsWorld* world = d != nullptr ? NeedWorld() : nullptr;
  if (world != nullptr) d->SetCircleShape(Arg_GetFloat(a.get(), 1) * world->scale);
}

ZQ_BUILTIN(F_PhysicsFixtureSetBoxShape) {
  FixedArgs<3> a(args, argc);
  CPhysicsFixture* d = NeedFixture(a.get());
  CPhysicsWorld* world = d != nullptr ? NeedWorld() : nullptr;
  if (world != nullptr)
    d->SetBoxShape(Arg_GetFloat(a.get(), 1) * world->scale, Arg_GetFloat(a.get(), 2) * world->scale);
}

ZQ_BUILTIN(F_PhysicsFixtureSetEdgeShape) {
  FixedArgs<5> a(args, argc);
  CPhysicsFixture* d = NeedFixture(a.get());
  CPhysicsWorld* world = d != nullptr ? NeedWorld() : nullptr;
  if (world == nullptr) return;
  const float s = world->scale;
  d->SetEdgeShape(Arg_GetFloat(a.get(), 1) * s, Arg_GetFloat(a.get(), 2) * s, Arg_GetFloat(a.get(), 3) * s,
                  Arg_GetFloat(a.get(), 4) * s);
}

ZQ_BUILTIN(F_PhysicsFixtureAddPoint) {
  FixedArgs<3> a(args, argc);
  CPhysicsFixture* d = NeedFixture(a.get());
  CPhysicsWorld* world = d != nullptr ? NeedWorld() : nullptr;
  if (world == nullptr) return;
  if (!d->AddPoint(Arg_GetFloat(a.get(), 1) * world->scale, Arg_GetFloat(a.get(), 2) * world->scale))
    Error_Report("The fixture must be a polygon shape, convex, ordered clockwise and have no more than 8 points");
}

ZQ_BUILTIN(F_PhysicsFixtureBind) {
  FixedArgs<2> a(args, argc);
  SetReal(result, Physics_BindFixtureToInstances(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1), self, other,
                                                 0.0f, 0.0f));
}

ZQ_BUILTIN(F_PhysicsFixtureBindExt) {
  FixedArgs<4> a(args, argc);
  SetReal(result, Physics_BindFixtureToInstances(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1), self, other,
                                                 Arg_GetFloat(a.get(), 2), Arg_GetFloat(a.get(), 3)));
}

ZQ_BUILTIN(F_PhysicsFixtureDelete) {
  FixedArgs<1> a(args, argc);
  CPhysicsFixture::Delete(Arg_GetInt32(a.get(), 0));
}

// --- Bodies -------------------------------------------------------------------------------------

// A point-and-vector operation on self's body: body, then world.
template <void (CPhysicsObject::*Apply)(float, float, float, float)>
ZQ_BUILTIN(F_BodyApply) {
  FixedArgs<4> a(args, argc);
  CPhysicsObject* body = NeedBody(self);
  CPhysicsWorld* world = body != nullptr ? NeedWorld() : nullptr;
  if (world == nullptr) return;
  const float s = world->scale;
  (body->*Apply)(Arg_GetFloat(a.get(), 0) * s, Arg_GetFloat(a.get(), 1) * s, Arg_GetFloat(a.get(), 2),
                 Arg_GetFloat(a.get(), 3));
}

ZQ_BUILTIN(F_PhysicsApplyAngularImpulse) {
  FixedArgs<1> a(args, argc);
  CPhysicsObject* body = NeedBody(self);
  if (body != nullptr && NeedWorld() != nullptr) body->ApplyAngularImpulse(Arg_GetFloat(a.get(), 0));
}

ZQ_BUILTIN(F_PhysicsApplyTorque) {
  FixedArgs<1> a(args, argc);
  if (CPhysicsObject* body = NeedBody(self)) body->ApplyTorque(Arg_GetFloat(a.get(), 0));
}

ZQ_BUILTIN(F_PhysicsMassProperties) {
  FixedArgs<4> a(args, argc);
  CPhysicsObject* body = NeedBody(self);
  CPhysicsWorld* world = body != nullptr ? NeedWorld() : nullptr;
  if (world == nullptr) return;
  body->SetMassData(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1) * world->scale,
                    Arg_GetFloat(a.get(), 2) * world->scale, Arg_GetFloat(a.get(), 3));
}

ZQ_BUILTIN(F_PhysicsTestOverlap) {
  FixedArgs<4> a(args, argc);
  CPhysicsObject* body = NeedBody(self);
  CPhysicsWorld* world = body != nullptr ? NeedWorld() : nullptr;
  if (world == nullptr) return;
  SetReal(result, 0.0);
  const float s = world->scale;
  const float x = Arg_GetFloat(a.get(), 0) * s;
  const float y = Arg_GetFloat(a.get(), 1) * s;
  const float angle = Arg_GetFloat(a.get(), 2) * kDegToRad;
  int32_t target = Arg_GetInt32(a.get(), 3);
  if (target == -1) target = self->id;
  InstanceIterator it;
  for (it.Start(target, self, other, false); CInstance* i = it.Get(); it.Next()) {
    if ((i->m_Instflags & INSTANCE_INACTIVE_MASK) != 0) continue;
    if (Physics_TestOverlap(self, i, x, y, angle)) {
      SetReal(result, 1.0);
      return;
    }
  }
}

ZQ_BUILTIN(F_PhysicsRemoveFixture) {
  FixedArgs<2> a(args, argc);
  if (NeedWorld(kBindNoWorld) == nullptr) return;
  SetReal(result, -1.0);
  const int32_t id = Arg_GetInt32(a.get(), 1);
  std::vector<CInstance*> targets;
  InstanceIterator it;
  for (it.Start(Arg_GetInt32(a.get(), 0), self, other, false); CInstance* i = it.Get(); it.Next())
    if ((i->m_Instflags & INSTANCE_INACTIVE_MASK) == 0 && i->physicsBody != nullptr) targets.push_back(i);
  for (CInstance* i : targets)
    if (i->physicsBody != nullptr) SetReal(result, i->physicsBody->RemoveFixture(id) ? 1.0 : 0.0);
}

template <float (CPhysicsObject::*Get)(int32_t) const>
ZQ_BUILTIN(F_BodyFixtureGet) {
  FixedArgs<1> a(args, argc);
  if (CPhysicsObject* body = NeedBody(self)) SetReal(result, (body->*Get)(Arg_GetInt32(a.get(), 0)));
}

template <void (CPhysicsObject::*Set)(int32_t, float), bool NonNegative>
ZQ_BUILTIN(F_BodyFixtureSet) {
  FixedArgs<2> a(args, argc);
  CPhysicsObject* body = NeedBody(self);
  if (body == nullptr) return;
  float value = Arg_GetFloat(a.get(), 1);
  if (NonNegative && value < 0.0f) value = 0.0f;
  (body->*Set)(Arg_GetInt32(a.get(), 0), value);
  SetReal(result, 0.0);
}

const BuiltinDef kPhysicsFunctions[] = {
    {"physics_world_create", F_PhysicsWorldCreate, 1},
    {"physics_world_gravity", F_PhysicsWorldGravity, 2},
    {"physics_world_update_speed", F_PhysicsWorldUpdateSpeed, 1},
    {"physics_world_update_iterations", F_PhysicsWorldUpdateIterations, 1},
    {"physics_world_draw_debug", F_PhysicsWorldDrawDebug, 1},
    {"physics_pause_enable", F_PhysicsPauseEnable, 1},
    {"physics_fixture_create", F_PhysicsFixtureCreate, 0},
    {"physics_fixture_set_kinematic", F_FixtureSetter<SetKinematic, 1>, 1},
    {"physics_fixture_set_awake", F_FixtureSetter<SetAwake, 2>, 2},
    {"physics_fixture_set_density", F_FixtureSetter<SetDensity, 2>, 2},
    {"physics_fixture_set_restitution", F_FixtureSetter<SetRestitution, 2>, 2},
    {"physics_fixture_set_friction", F_FixtureSetter<SetFriction, 2>, 2},
    {"physics_fixture_set_collision_group", F_FixtureSetter<SetGroup, 2>, 2},
    {"physics_fixture_set_sensor", F_FixtureSetter<SetSensor, 2>, 2},
    {"physics_fixture_set_linear_damping", F_FixtureSetter<SetLinearDamping, 2>, 2},
    {"physics_fixture_set_angular_damping", F_FixtureSetter<SetAngularDamping, 2>, 2},
    {"physics_fixture_set_circle_shape", F_PhysicsFixtureSetCircleShape, 2},
    {"physics_fixture_set_box_shape", F_PhysicsFixtureSetBoxShape, 3},
    {"physics_fixture_set_edge_shape", F_PhysicsFixtureSetEdgeShape, 5},
    {"physics_fixture_set_polygon_shape", F_FixtureSetter<SetPolygon, 1>, 1},
    {"physics_fixture_set_chain_shape", F_FixtureSetter<SetChain, 2>, 2},
    {"physics_fixture_add_point", F_PhysicsFixtureAddPoint, 3},
    {"physics_fixture_bind", F_PhysicsFixtureBind, 2},
    {"physics_fixture_bind_ext", F_PhysicsFixtureBindExt, 4},
    {"physics_fixture_delete", F_PhysicsFixtureDelete, 1},
    {"physics_apply_force", F_BodyApply<&CPhysicsObject::ApplyForce>, 4},
    {"physics_apply_impulse", F_BodyApply<&CPhysicsObject::ApplyImpulse>, 4},
    {"physics_apply_angular_impulse", F_PhysicsApplyAngularImpulse, 1},
    {"physics_apply_local_force", F_BodyApply<&CPhysicsObject::ApplyLocalForce>, 4},
    {"physics_apply_local_impulse", F_BodyApply<&CPhysicsObject::ApplyLocalImpulse>, 4},
    {"physics_apply_torque", F_PhysicsApplyTorque, 1},
    {"physics_mass_properties", F_PhysicsMassProperties, 4},
    {"physics_draw_debug", F_PhysicsDrawDebug, 0},
    {"physics_test_overlap", F_PhysicsTestOverlap, 4},
    {"physics_remove_fixture", F_PhysicsRemoveFixture, 2},
    {"physics_get_friction", F_BodyFixtureGet<&CPhysicsObject::GetFriction>, 1},
    {"physics_get_density", F_BodyFixtureGet<&CPhysicsObject::GetDensity>, 1},
    {"physics_get_restitution", F_BodyFixtureGet<&CPhysicsObject::GetRestitution>, 1},
    {"physics_set_friction", F_BodyFixtureSet<&CPhysicsObject::SetFriction, true>, 2},
    {"physics_set_density", F_BodyFixtureSet<&CPhysicsObject::SetDensity, false>, 2},
    {"physics_set_restitution", F_BodyFixtureSet<&CPhysicsObject::SetRestitution, false>, 2},
};

}  // namespace

void Register_PhysicsFunctions() {
  Builtin_RegisterTable(kPhysicsFunctions);
  Register_PhysicsJointFunctions();
}

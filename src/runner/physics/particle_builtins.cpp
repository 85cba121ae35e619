// The physics_particle_* built-ins: single particles, region deletes, groups
// built in three steps, group statistics, the solver's parameters and the
// particle data copied into buffers. Each first needs a world in the current
// room and reports its message name with the no-world text otherwise.
#include <string>
#include <vector>

#include "runner/physics/particles/physics_particles.h"
#include "runner/physics/physics_install.h"
#include "runner/physics/physics_world.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_list.h"

namespace {

using builtin::FixedArgs;
using builtin::SetReal;

// The particles of the current room's world, or null after the message
// "<name>() The current room does not have a physics world representation".
PhysicsParticles* NeedParticles(const char* name) {
  CPhysicsWorld* world = Physics_CurrentWorld();
  if (world == nullptr || world->particles == nullptr) {
    Error_Report("%s() The current room does not have a physics world representation", name);
    return nullptr;
  }
  return world->particles.get();
}

IBuffer* NeedBuffer(RValue* args, int index) {
  IBuffer* buffer = Buffer_FromIndex(Arg_GetInt32(args, index));
  if (buffer == nullptr) Error_Report("Illegal Buffer Index");
  return buffer;
}

// --- Single particles and regions ---------------------------------------------------------------

ZQ_BUILTIN(F_ParticleCreate) {
  FixedArgs<8> a(args, argc);
  SetReal(result, -1.0);
  PhysicsParticles* p = NeedParticles("physics_particle_create");
  if (p == nullptr) return;
  SetReal(result, p->CreateParticle(Arg_GetUInt32(a.get(), 0), Arg_GetFloat(a.get(), 1), Arg_GetFloat(a.get(), 2),
                                    Arg_GetFloat(a.get(), 3), Arg_GetFloat(a.get(), 4), Arg_GetInt32(a.get(), 5),
                                    Arg_GetFloat(a.get(), 6), Arg_GetInt32(a.get(), 7)));
}

ZQ_BUILTIN(F_ParticleDelete) {
  FixedArgs<1> a(args, argc);
  if (PhysicsParticles* p = NeedParticles("physics_particle_delete")) p->DeleteParticle(Arg_GetInt32(a.get(), 0));
}

ZQ_BUILTIN(F_ParticleDeleteRegionCircle) {
  FixedArgs<3> a(args, argc);
  if (PhysicsParticles* p = NeedParticles("physics_particle_delete_region_circle"))
    p->DeleteParticlesInCircle(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1), Arg_GetFloat(a.get(), 2));
}

ZQ_BUILTIN(F_ParticleDeleteRegionBox) {
  FixedArgs<4> a(args, argc);
  if (PhysicsParticles* p = NeedParticles("physics_particle_delete_region_box"))
    p->DeleteParticlesInBox(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1), Arg_GetFloat(a.get(), 2),
                            Arg_GetFloat(a.get(), 3));
}

ZQ_BUILTIN(F_ParticleDeleteRegionPoly) {
  FixedArgs<1> a(args, argc);
  PhysicsParticles* p = NeedParticles("physics_particle_delete_region_poly");
  if (p == nullptr) return;
  CDS_List* list = DSList_Get(Arg_GetInt32(a.get(), 0));  // reports a missing list
  if (list == nullptr || list->Size() == 0) return;
  std::vector<float> coordinates;
  const int32_t pairs = list->Size() / 2;
  for (int32_t i = 0; i < 2 * pairs; ++i) coordinates.push_back(static_cast<float>(RValue_ToReal(list->GetItem(i))));
  p->DeleteParticlesInPolygon(coordinates);
}

ZQ_BUILTIN(F_ParticleSetFlags) {
  FixedArgs<2> a(args, argc);
  if (PhysicsParticles* p = NeedParticles("physics_particle_set_flags"))
    p->SetParticleFlags(Arg_GetInt32(a.get(), 0), Arg_GetUInt32(a.get(), 1));
}

ZQ_BUILTIN(F_ParticleSetCategoryFlags) {
  FixedArgs<2> a(args, argc);
  if (PhysicsParticles* p = NeedParticles("physics_particle_set_category_flags"))
    p->SetParticleCategoryFlags(Arg_GetInt32(a.get(), 0), Arg_GetUInt32(a.get(), 1));
}

// --- Drawing --------------------------------------------------------------------------------------

ZQ_BUILTIN(F_ParticleDraw) {
  FixedArgs<4> a(args, argc);
  if (NeedParticles("physics_particles_draw") == nullptr) return;
  Physics_CurrentWorld()->DrawParticleSprites(Arg_GetUInt32(a.get(), 0), Arg_GetInt32(a.get(), 1),
                                              Arg_GetInt32(a.get(), 2), Arg_GetInt32(a.get(), 3));
}

ZQ_BUILTIN(F_ParticleDrawExt) {
  FixedArgs<9> a(args, argc);
  if (NeedParticles("physics_particles_draw") == nullptr) return;
  Physics_CurrentWorld()->DrawParticleSpritesExt(
      Arg_GetUInt32(a.get(), 0), Arg_GetInt32(a.get(), 1), Arg_GetInt32(a.get(), 2), Arg_GetInt32(a.get(), 3),
      Arg_GetFloat(a.get(), 4), Arg_GetFloat(a.get(), 5), Arg_GetFloat(a.get(), 6) * kDegToRad,
      Arg_GetUInt32(a.get(), 7), Arg_GetFloat(a.get(), 8));
}

ZQ_BUILTIN(F_ParticleCount) {
  SetReal(result, -1.0);
  if (PhysicsParticles* p = NeedParticles("physics_particle_count")) SetReal(result, p->System().Count());
}

// --- Data into buffers ------------------------------------------------------------------------

ZQ_BUILTIN(F_ParticleGetData) {
  FixedArgs<2> a(args, argc);
  SetReal(result, -1.0);
  PhysicsParticles* p = NeedParticles("physics_particle_data");
  IBuffer* buffer = p != nullptr ? NeedBuffer(a.get(), 0) : nullptr;
  if (buffer != nullptr) p->WriteParticleData(buffer, Arg_GetUInt32(a.get(), 1), 0, p->System().Count());
}

ZQ_BUILTIN(F_ParticleGetDataParticle) {
  FixedArgs<3> a(args, argc);
  SetReal(result, -1.0);
  PhysicsParticles* p = NeedParticles("physics_particle_get_data_particle");
  IBuffer* buffer = p != nullptr ? NeedBuffer(a.get(), 1) : nullptr;
  if (buffer == nullptr) return;
  const int32_t index = Arg_GetInt32(a.get(), 0);
  // index + 1 without overflow: an index at the top is out of range anyway.
  if (index < 0 || index >= p->System().Count()) return;
  p->WriteParticleData(buffer, Arg_GetUInt32(a.get(), 2), index, index + 1);
}

ZQ_BUILTIN(F_ParticleGroupGetData) {
  FixedArgs<3> a(args, argc);
  SetReal(result, -1.0);
  PhysicsParticles* p = NeedParticles("physics_particle_group_get_data");
  IBuffer* buffer = p != nullptr ? NeedBuffer(a.get(), 1) : nullptr;
  if (buffer == nullptr) return;
  const int32_t group = Arg_GetInt32(a.get(), 0);
  const int32_t first = p->GetParticleGroupFirst(group);
  if (first < 0) return;
  p->WriteParticleData(buffer, Arg_GetUInt32(a.get(), 2), first, first + p->GetParticleGroupCount(group));
}

// --- Groups -------------------------------------------------------------------------------------

ZQ_BUILTIN(F_ParticleGroupBegin) {
  FixedArgs<12> a(args, argc);
  PhysicsParticles* p = NeedParticles("physics_particle_group_begin");
  if (p == nullptr) return;
  RValue* v = a.get();
  p->BeginParticleGroup(Arg_GetUInt32(v, 0), Arg_GetUInt32(v, 1), Arg_GetFloat(v, 2), Arg_GetFloat(v, 3),
                        Arg_GetFloat(v, 4), Arg_GetFloat(v, 5), Arg_GetFloat(v, 6), Arg_GetFloat(v, 7),
                        Arg_GetInt32(v, 8), Arg_GetFloat(v, 9), Arg_GetFloat(v, 10), Arg_GetInt32(v, 11));
}

ZQ_BUILTIN(F_ParticleGroupCircle) {
  FixedArgs<1> a(args, argc);
  if (PhysicsParticles* p = NeedParticles("physics_particle_group_circle"))
    p->SetParticleGroupCircle(Arg_GetFloat(a.get(), 0));
}

ZQ_BUILTIN(F_ParticleGroupBox) {
  FixedArgs<2> a(args, argc);
  if (PhysicsParticles* p = NeedParticles("physics_particle_group_box"))
    p->SetParticleGroupBox(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1));
}

ZQ_BUILTIN(F_ParticleGroupPolygon) {
  if (PhysicsParticles* p = NeedParticles("physics_particle_group_polygon")) p->SetParticleGroupPolygon();
}

ZQ_BUILTIN(F_ParticleGroupAddPoint) {
  FixedArgs<2> a(args, argc);
  if (PhysicsParticles* p = NeedParticles("physics_particle_group_add_point"))
    p->AddParticleGroupPoint(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1));
}

ZQ_BUILTIN(F_ParticleGroupEnd) {
  SetReal(result, -1.0);
  PhysicsParticles* p = NeedParticles("physics_particle_group_end");
  if (p == nullptr) return;
  SetReal(result, p->EndParticleGroup());
}

ZQ_BUILTIN(F_ParticleGroupJoin) {
  FixedArgs<2> a(args, argc);
  if (PhysicsParticles* p = NeedParticles("physics_particle_group_join"))
    p->JoinParticleGroups(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1));
}

ZQ_BUILTIN(F_ParticleGroupDelete) {
  FixedArgs<1> a(args, argc);
  if (PhysicsParticles* p = NeedParticles("physics_particle_group_delete"))
    p->DeleteParticleGroup(Arg_GetInt32(a.get(), 0));
}

ZQ_BUILTIN(F_ParticleGroupCount) {
  FixedArgs<1> a(args, argc);
  if (PhysicsParticles* p = NeedParticles("physics_particle_group_count"))
    SetReal(result, p->GetParticleGroupCount(Arg_GetInt32(a.get(), 0)));
}

template <ParticleGroupValue Value>
const char* GroupValueBuiltinName() {
  switch (Value) {
    case ParticleGroupValue::Mass: return "physics_particle_group_get_mass";
    case ParticleGroupValue::Inertia: return "physics_particle_group_get_inertia";
    case ParticleGroupValue::CentreX: return "physics_particle_group_get_centre_x";
    case ParticleGroupValue::CentreY: return "physics_particle_group_get_centre_y";
    case ParticleGroupValue::VelocityX: return "physics_particle_group_get_vel_x";
    case ParticleGroupValue::VelocityY: return "physics_particle_group_get_vel_y";
    case ParticleGroupValue::AngularVelocity: return "physics_particle_group_get_ang_vel";
    case ParticleGroupValue::X: return "physics_particle_group_get_x";
    case ParticleGroupValue::Y: return "physics_particle_group_get_y";
    case ParticleGroupValue::Angle: return "physics_particle_group_get_angle";
  }
  return "";
}

template <ParticleGroupValue Value>
ZQ_BUILTIN(F_ParticleGroupValue) {
  FixedArgs<1> a(args, argc);
  SetReal(result, -1.0);
  if (PhysicsParticles* p = NeedParticles(GroupValueBuiltinName<Value>()))
    SetReal(result, p->GetParticleGroupValue(Arg_GetInt32(a.get(), 0), Value));
}

ZQ_BUILTIN(F_ParticleSetGroupFlags) {
  FixedArgs<2> a(args, argc);
  if (PhysicsParticles* p = NeedParticles("physics_particle_set_group_flags"))
    p->SetParticleGroupFlags(Arg_GetInt32(a.get(), 0), Arg_GetUInt32(a.get(), 1));
}

ZQ_BUILTIN(F_ParticleGetGroupFlags) {
  FixedArgs<1> a(args, argc);
  if (PhysicsParticles* p = NeedParticles("physics_particle_get_group_flags"))
    SetReal(result, p->GetParticleGroupFlags(Arg_GetInt32(a.get(), 0)));
}

// --- Solver parameters ------------------------------------------------------------------------

ZQ_BUILTIN(F_ParticleGetMaxCount) {
  SetReal(result, -1.0);
  if (PhysicsParticles* p = NeedParticles("physics_particle_max_count")) SetReal(result, p->System().maxCount());
}
ZQ_BUILTIN(F_ParticleGetRadius) {
  SetReal(result, -1.0);
  if (PhysicsParticles* p = NeedParticles("physics_particle_radius"))
    SetReal(result, p->System().radius() / p->Scale());
}
ZQ_BUILTIN(F_ParticleGetDensity) {
  SetReal(result, -1.0);
  if (PhysicsParticles* p = NeedParticles("physics_particle_density")) SetReal(result, p->System().density());
}
ZQ_BUILTIN(F_ParticleGetDamping) {
  SetReal(result, -1.0);
  if (PhysicsParticles* p = NeedParticles("physics_particle_damping")) SetReal(result, p->System().damping());
}
ZQ_BUILTIN(F_ParticleGetGravityScale) {
  SetReal(result, -1.0);
  if (PhysicsParticles* p = NeedParticles("physics_particle_gravity_scale"))
    SetReal(result, p->System().gravityScale());
}

ZQ_BUILTIN(F_ParticleSetMaxCount) {
  FixedArgs<1> a(args, argc);
  if (PhysicsParticles* p = NeedParticles("physics_particle_set_max_count"))
    p->System().setMaxCount(Arg_GetInt32(a.get(), 0));
}
ZQ_BUILTIN(F_ParticleSetRadius) {
  FixedArgs<1> a(args, argc);
  if (PhysicsParticles* p = NeedParticles("physics_particle_set_radius"))
    p->System().setRadius(Arg_GetFloat(a.get(), 0) * p->Scale());
}
ZQ_BUILTIN(F_ParticleSetDensity) {
  FixedArgs<1> a(args, argc);
  if (PhysicsParticles* p = NeedParticles("physics_particle_set_density"))
    p->System().setDensity(Arg_GetFloat(a.get(), 0));
}
ZQ_BUILTIN(F_ParticleSetDamping) {
  FixedArgs<1> a(args, argc);
  if (PhysicsParticles* p = NeedParticles("physics_particle_set_damping"))
    p->System().setDamping(Arg_GetFloat(a.get(), 0));
}
ZQ_BUILTIN(F_ParticleSetGravityScale) {
  FixedArgs<1> a(args, argc);
  if (PhysicsParticles* p = NeedParticles("physics_particle_set_gravity_scale"))
    p->System().setGravityScale(Arg_GetFloat(a.get(), 0));
}

// The group shape built-ins are registered with one argument more than
// they read, as scripts have always declared them.
const BuiltinDef kParticleFunctions[] = {
    {"physics_particle_create", F_ParticleCreate, 8},
    {"physics_particle_delete", F_ParticleDelete, 1},
    {"physics_particle_delete_region_circle", F_ParticleDeleteRegionCircle, 3},
    {"physics_particle_delete_region_box", F_ParticleDeleteRegionBox, 4},
    {"physics_particle_delete_region_poly", F_ParticleDeleteRegionPoly, 1},
    {"physics_particle_set_flags", F_ParticleSetFlags, 2},
    {"physics_particle_set_category_flags", F_ParticleSetCategoryFlags, 2},
    {"physics_particle_draw", F_ParticleDraw, 4},
    {"physics_particle_draw_ext", F_ParticleDrawExt, 9},
    {"physics_particle_count", F_ParticleCount, 0},
    {"physics_particle_get_data", F_ParticleGetData, 2},
    {"physics_particle_get_data_particle", F_ParticleGetDataParticle, 2},
    {"physics_particle_group_begin", F_ParticleGroupBegin, 12},
    {"physics_particle_group_circle", F_ParticleGroupCircle, 2},
    {"physics_particle_group_box", F_ParticleGroupBox, 3},
    {"physics_particle_group_polygon", F_ParticleGroupPolygon, 1},
    {"physics_particle_group_add_point", F_ParticleGroupAddPoint, 3},
    {"physics_particle_group_end", F_ParticleGroupEnd, 0},
    {"physics_particle_group_join", F_ParticleGroupJoin, 2},
    {"physics_particle_group_delete", F_ParticleGroupDelete, 1},
    {"physics_particle_group_count", F_ParticleGroupCount, 1},
    {"physics_particle_group_get_data", F_ParticleGroupGetData, 3},
    {"physics_particle_group_get_mass", F_ParticleGroupValue<ParticleGroupValue::Mass>, 1},
    {"physics_particle_group_get_inertia", F_ParticleGroupValue<ParticleGroupValue::Inertia>, 1},
    {"physics_particle_group_get_centre_x", F_ParticleGroupValue<ParticleGroupValue::CentreX>, 1},
    {"physics_particle_group_get_centre_y", F_ParticleGroupValue<ParticleGroupValue::CentreY>, 1},
    {"physics_particle_group_get_vel_x", F_ParticleGroupValue<ParticleGroupValue::VelocityX>, 1},
    {"physics_particle_group_get_vel_y", F_ParticleGroupValue<ParticleGroupValue::VelocityY>, 1},
    {"physics_particle_group_get_ang_vel", F_ParticleGroupValue<ParticleGroupValue::AngularVelocity>, 1},
    {"physics_particle_group_get_x", F_ParticleGroupValue<ParticleGroupValue::X>, 1},
    {"physics_particle_group_get_y", F_ParticleGroupValue<ParticleGroupValue::Y>, 1},
    {"physics_particle_group_get_angle", F_ParticleGroupValue<ParticleGroupValue::Angle>, 1},
    {"physics_particle_set_group_flags", F_ParticleSetGroupFlags, 2},
    {"physics_particle_get_group_flags", F_ParticleGetGroupFlags, 1},
    {"physics_particle_get_max_count", F_ParticleGetMaxCount, 0},
    {"physics_particle_get_radius", F_ParticleGetRadius, 0},
    {"physics_particle_get_density", F_ParticleGetDensity, 0},
    {"physics_particle_get_damping", F_ParticleGetDamping, 0},
    {"physics_particle_get_gravity_scale", F_ParticleGetGravityScale, 0},
    {"physics_particle_set_max_count", F_ParticleSetMaxCount, 1},
    {"physics_particle_set_radius", F_ParticleSetRadius, 1},
    {"physics_particle_set_density", F_ParticleSetDensity, 1},
    {"physics_particle_set_damping", F_ParticleSetDamping, 1},
    {"physics_particle_set_gravity_scale", F_ParticleSetGravityScale, 1},
};

}  // namespace

void Register_PhysicsParticleFunctions() { Builtin_RegisterTable(kParticleFunctions); }

// The instance variables: getters and setters on the self instance's fields,
// registered first so that every index below the boundary belongs to one.
#include <cmath>
#include <cstring>
#include <iterator>

#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/instance.h"
#include "runner/script/variables.h"
#include "runner/script/world_seam.h"
#include "runner/world/layers/layers.h"
#include "runner/world/rooms/room.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/variables/builtin_variables.h"
#include "runner/world/variables/variables_internal.h"

using namespace builtin_vars;

namespace {

#define VAR_GET(fn) bool fn([[maybe_unused]] CInstance* self, [[maybe_unused]] int32_t index, RValue* out)
#define VAR_SET(fn) bool fn([[maybe_unused]] CInstance* self, [[maybe_unused]] int32_t index, const RValue* value)

// The flag word shares this bit with the "new" mark set at creation.
constexpr uint32_t INSTANCE_DRAWN_BY_SEQUENCE = 0x1000000;

// --- Plain fields ------------------------------------------------------------------------

template <float CInstance::*Field>
VAR_GET(GetFloat) {
  SetReal(out, self->*Field);
  return true;
}
template <float CInstance::*Field>
VAR_SET(SetFloat) {
  self->*Field = static_cast<float>(ToReal(value));
  return true;
}
template <uint32_t Bit>
VAR_GET(GetInstanceFlag) {
  SetFlag(out, (self->m_Instflags & Bit) != 0);
  return true;
}
template <uint32_t Bit>
void PutInstanceFlag(CInstance* self, bool on) {
  if (on) {
    self->m_Instflags |= Bit;
  } else {
    self->m_Instflags &= ~Bit;
  }
}
template <uint32_t Bit>
VAR_SET(SetFlagRoundedFloat) {
  PutInstanceFlag<Bit>(self, FlagRoundedFloat(ToReal(value)));
  return true;
}
template <uint32_t Bit>
VAR_SET(SetFlagRounded) {
  PutInstanceFlag<Bit>(self, FlagRounded(ToReal(value)));
  return true;
}

// --- Position and motion -----------------------------------------------------------------

float Narrow(const RValue* value) { return static_cast<float>(ToReal(value)); }

VAR_SET(SetX) {
  self->SetPosition(Narrow(value), self->y);
  return true;
}
VAR_SET(SetY) {
  self->SetPosition(self->x, Narrow(value));
  return true;
}
VAR_SET(SetHSpeed) {
  self->SetHSpeed(Narrow(value));
  return true;
}
VAR_SET(SetVSpeed) {
  self->SetVSpeed(Narrow(value));
  return true;
}
VAR_SET(SetDirection) {
  self->SetDirection(Narrow(value));
  return true;
}
VAR_SET(SetSpeed) {
  self->SetSpeed(Narrow(value));
  return true;
}

// --- State ---------------------------------------------------------------------------------

VAR_GET(GetObjectIndex) {
  SetReal(out, self->i_objectindex);
  return true;
}
VAR_GET(GetId) {
  if (!Object_IsInstance(Self_AsObject(self))) {
    SetReal(out, -1.0);  // a plain struct as self
    return true;
  }
  out->kind = KIND_REF;
  out->flags = 0;
  out->v64 = static_cast<int64_t>(0x7FF8000000000000ull | static_cast<uint64_t>(static_cast<int64_t>(self->id)));
  return true;
}
int32_t AlarmIndex(int32_t index) { return index >= 0 && index < INSTANCE_ALARM_COUNT ? index : 0; }
VAR_GET(GetAlarm) {
  SetReal(out, self->GetAlarm(AlarmIndex(index)));
  return true;
}
VAR_SET(SetAlarm) {
  self->SetAlarm(AlarmIndex(index), Truncated(ToReal(value)));
  return true;
}
VAR_SET(SetSolid) {
  if (FlagRoundedFloat(ToReal(value))) {
    self->m_Instflags |= INSTANCE_SOLID | INSTANCE_BBOX_DIRTY;
    self->MarkBBoxDirty();
    return true;
  }
  self->m_Instflags &= ~static_cast<uint32_t>(INSTANCE_SOLID);
  // Objects that keep their instances in the tree, and a tree that holds
  // every instance already, keep it there.
  const WorldHooks& hooks = World_Hooks();
  const bool treeHoldsAll = hooks.collisionTreeHoldsAll != nullptr && hooks.collisionTreeHoldsAll();
  const bool objectKeeps = self->objectRecord != nullptr &&
                           (self->objectRecord->flags & (OBJECT_KEEP_IN_COLLISION_TREE | OBJECT_ALL_IN_COLLISION_TREE)) != 0;
  if (!treeHoldsAll && !objectKeeps && hooks.removeFromCollisionTree != nullptr) hooks.removeFromCollisionTree(self);
  return true;
}
VAR_SET(SetDepth) {
  const float depth = Narrow(value);
  if (depth == self->i_depth) return true;
  self->i_depth = depth;
  Run_QueueDepthChange(self);
  return true;
}
template <int Edge>
VAR_GET(GetBBox) {
  if ((self->m_Instflags & INSTANCE_BBOX_DIRTY) != 0) self->ComputeBoundingBox(true);
  const InstanceBBox& b = self->i_bbox;
  const float edges[4] = {b.left, b.right, b.top, b.bottom};
  SetReal(out, edges[Edge]);
  return true;
}

// --- Sprite and image ------------------------------------------------------------------------

VAR_GET(GetSpriteIndex) {
  SetReal(out, self->i_spriteindex);
  return true;
}
VAR_SET(SetSpriteIndex) {
  self->SetSpriteIndex(RValue_ToInt32(value));
  return true;
}
VAR_GET(GetImageIndex) {
  SetReal(out, self->GetImageIndex());
  return true;
}
VAR_GET(GetImageSingle) {
  if (self->i_imagespeed != 0.0f) {  // NaN counts as moving
    SetReal(out, -1.0);
    return true;
  }
  SetReal(out, self->GetImageIndex());
  return true;
}
VAR_SET(SetImageSingle) {
  const double v = ToReal(value);
  if (v < 0.0) {
    self->i_imagespeed = 1.0f;
  } else {
    self->i_imageindex = static_cast<float>(v);
    self->i_imagespeed = 0.0f;
  }
  return true;
}
VAR_GET(GetImageNumber) {
  SetReal(out, self->GetImageNumber());
  return true;
}
// 0 width, 1 height, 2 x origin, 3 y origin, scaled by the image scale.
template <int What>
VAR_GET(GetSpriteGeometry) {
  int32_t size[4] = {0, 0, 0, 0};
  const auto geometry = BuiltinVariables_Hooks().spriteGeometry;
  if (geometry == nullptr || !geometry(self->i_spriteindex, &size[0], &size[1], &size[2], &size[3])) {
    SetReal(out, 0.0);
    return true;
  }
  const float scale = What % 2 == 0 ? self->i_imagescalex : self->i_imagescaley;
  SetReal(out, static_cast<double>(size[What]) * static_cast<double>(scale));
  return true;
}
VAR_SET(SetImageXScale) {
  self->SetImageXScale(Narrow(value));
  return true;
}
VAR_SET(SetImageYScale) {
  self->SetImageYScale(Narrow(value));
  return true;
}
VAR_SET(SetImageAngle) {
  self->SetImageAngle(Narrow(value));
  return true;
}
VAR_SET(SetImageAlpha) {
  self->i_imagealpha = Narrow(value);
  self->UpdatePlainDrawFlag();
  return true;
}
VAR_GET(GetImageBlend) {
  SetReal(out, self->i_imageblend);
  return true;
}
VAR_SET(SetImageBlend) {
  self->i_imageblend = Arg_GetUInt32(const_cast<RValue*>(value), 0);
  self->UpdatePlainDrawFlag();
  return true;
}
VAR_GET(GetMaskIndex) {
  SetReal(out, self->i_maskindex);
  return true;
}
VAR_SET(SetMaskIndex) {
  self->SetMaskIndex(Rounded(static_cast<double>(Narrow(value))));
  return true;
}

// --- Path and time line ----------------------------------------------------------------------

template <auto Getter>
VAR_GET(GetPathField) {
  SetReal(out, static_cast<double>((self->*Getter)()));
  return true;
}
template <auto Setter>
VAR_SET(SetPathFloat) {
  (self->*Setter)(Narrow(value));
  return true;
}
template <auto Setter>
VAR_SET(SetPathRounded) {
  (self->*Setter)(Rounded(static_cast<double>(Narrow(value))));
  return true;
}

// --- Runner-wide values in the instance list ---------------------------------------------------

VAR_GET(GetAsyncLoad) {
  SetReal(out, BuiltinVariables_State().asyncLoad);
  return true;
}
VAR_GET(GetEventData) {
  SetReal(out, BuiltinVariables_State().eventData);
  return true;
}
VAR_GET(GetIapData) {
  SetReal(out, BuiltinVariables_State().iapData);
  return true;
}
VAR_GET(GetDisplayAA) {
  SetReal(out, BuiltinVariables_State().displayAA);
  return true;
}
VAR_GET(GetDeltaTime) {
  SetReal(out, static_cast<double>(Run_Timing().deltaTime));
  return true;
}
VAR_GET(GetOne) {
  SetReal(out, 1.0);
  return true;
}

// --- Physics -----------------------------------------------------------------------------------
// The body work belongs to the physics layer (hooks); here are the checks
// and messages that come before it (the indices are in builtin_variables.h).

// Whether a value is in room units (needs the world's scale).
constexpr bool PhysicsNeedsWorld(int32_t which) {
  switch (which) {
    case PHY_POSITION_X:
    case PHY_POSITION_Y:
    case PHY_LINEAR_VELOCITY_X:
    case PHY_LINEAR_VELOCITY_Y:
    case PHY_SPEED_X:
    case PHY_SPEED_Y:
    case PHY_COM_X:
    case PHY_COM_Y:
    case PHY_SPEED:
    case PHY_POSITION_XPREVIOUS:
    case PHY_POSITION_YPREVIOUS:
      return true;
    default:
      return false;
  }
}

bool RoomHasPhysicsWorld() {
  const CRoom* room = Room_Current();
  return room != nullptr && room->physicsWorld != nullptr;
}

template <int32_t Which>
VAR_GET(GetPhysics) {
  RValue_InitUndefined(out);
  if (self->physicsBody == nullptr) return true;
  if (PhysicsNeedsWorld(Which) && !RoomHasPhysicsWorld()) return true;
  const auto get = BuiltinVariables_Hooks().physicsGet;
  return get == nullptr || get(self, Which, index, out);
}

constexpr const char* kContactMessages[4] = {
    "Invalid index passed to phy_collision_x %d", "Invalid index passed to phy_collision_y %d",
    "Invalid index passed to phy_col_normal_x %d", "Invalid index passed to phy_col_normal_y %d"};

template <int32_t Which>
VAR_GET(GetContact) {
  RValue_InitUndefined(out);
  if (Room_Current() == nullptr) return true;
  if (index < 0) {
    Error_Report(kContactMessages[Which - PHY_COLLISION_X], index);
    return false;
  }
  if (!RoomHasPhysicsWorld()) return true;
  // A contact that the world does not have leaves the result unset.
  out->kind = KIND_UNSET;
  const auto get = BuiltinVariables_Hooks().physicsGet;
  return get == nullptr || get(self, Which, index, out);
}

template <int32_t Which>
VAR_SET(SetPhysics) {
  const float v = Narrow(value);
  if (PhysicsNeedsWorld(Which)) {
    if (Room_Current() == nullptr) return true;
    if (!RoomHasPhysicsWorld()) {
      Error_Report("Can not set any physics properties as physics has not been in this room.");
      return false;
    }
  }
  if (self->physicsBody == nullptr) {
    const char* name = self->objectRecord != nullptr && self->objectRecord->name != nullptr
                           ? self->objectRecord->name
                           : "<undefined>";
    Error_Report("Can not set the physics property for object \"%s\", as physics have not been enabled for this object.",
                 name);
    return false;
  }
  const auto set = BuiltinVariables_Hooks().physicsSet;
  return set == nullptr || set(self, Which, static_cast<double>(v));
}

// --- Layers and sequences -----------------------------------------------------------------------

VAR_GET(GetLayer) {
  SetReal(out, -1.0);
  if ((self->m_Instflags & INSTANCE_ON_LAYER) == 0) return true;
  // A layer the runner made for a depth is no layer a script named.
  const CLayer* layer = Layer_FindById(Room_Current(), self->layerId);
  if (layer != nullptr && !layer->dynamic) SetReal(out, self->layerId);
  return true;
}
VAR_SET(SetLayer) {
  CRoom* room = Room_Current();
  Room_RemoveInstanceFromLayer(room, self);
  self->layerId = Truncated(ToReal(value));
  if (CLayer* layer = Layer_FindById(room, self->layerId)) Layer_AddInstance(room, layer, self);
  return true;
}
VAR_GET(GetSequenceInstance) {
  if (self->sequenceInstance == nullptr) {
    RValue_InitUndefined(out);
    return true;
  }
  out->kind = KIND_STRUCT;
  out->flags = 0;
  out->obj = self->sequenceInstance;
  return true;
}
VAR_SET(SetDrawnBySequence) {
  PutInstanceFlag<INSTANCE_DRAWN_BY_SEQUENCE>(self, Arg_GetBool(const_cast<RValue*>(value), 0));
  return true;
}

struct InstanceEntry {
  const char* name;
  BuiltinVariableGetter get;
  BuiltinVariableSetter set;
};

const InstanceEntry kInstanceVariables[] = {
    {"x", GetFloat<&CInstance::x>, SetX},
    {"y", GetFloat<&CInstance::y>, SetY},
    {"xprevious", GetFloat<&CInstance::i_xprevious>, SetFloat<&CInstance::i_xprevious>},
    {"yprevious", GetFloat<&CInstance::i_yprevious>, SetFloat<&CInstance::i_yprevious>},
    {"xstart", GetFloat<&CInstance::i_xstart>, SetFloat<&CInstance::i_xstart>},
    {"ystart", GetFloat<&CInstance::i_ystart>, SetFloat<&CInstance::i_ystart>},
    {"hspeed", GetFloat<&CInstance::i_hspeed>, SetHSpeed},
    {"vspeed", GetFloat<&CInstance::i_vspeed>, SetVSpeed},
    {"direction", GetFloat<&CInstance::i_direction>, SetDirection},
    {"speed", GetFloat<&CInstance::i_speed>, SetSpeed},
    {"friction", GetFloat<&CInstance::i_friction>, SetFloat<&CInstance::i_friction>},
    {"gravity", GetFloat<&CInstance::i_gravity>, SetFloat<&CInstance::i_gravity>},
    {"gravity_direction", GetFloat<&CInstance::i_gravitydir>, SetFloat<&CInstance::i_gravitydir>},
    {"in_collision_tree", GetInstanceFlag<INSTANCE_IN_COLLISION_TREE>, nullptr},
    {"object_index", GetObjectIndex, nullptr},
    {"id", GetId, nullptr},
    {"alarm", GetAlarm, SetAlarm},
    {"solid", GetInstanceFlag<INSTANCE_SOLID>, SetSolid},
    {"visible", GetInstanceFlag<INSTANCE_VISIBLE>, SetFlagRoundedFloat<INSTANCE_VISIBLE>},
    {"managed", GetInstanceFlag<INSTANCE_MANAGED>, nullptr},
    {"persistent", GetInstanceFlag<INSTANCE_PERSISTENT>, SetFlagRoundedFloat<INSTANCE_PERSISTENT>},
    {"depth", GetFloat<&CInstance::i_depth>, SetDepth},
    {"bbox_left", GetBBox<0>, nullptr},
    {"bbox_right", GetBBox<1>, nullptr},
    {"bbox_top", GetBBox<2>, nullptr},
    {"bbox_bottom", GetBBox<3>, nullptr},
    {"sprite_index", GetSpriteIndex, SetSpriteIndex},
    {"image_index", GetImageIndex, SetFloat<&CInstance::i_imageindex>},
    {"image_single", GetImageSingle, SetImageSingle},
    {"image_number", GetImageNumber, nullptr},
    {"sprite_width", GetSpriteGeometry<0>, nullptr},
    {"sprite_height", GetSpriteGeometry<1>, nullptr},
    {"sprite_xoffset", GetSpriteGeometry<2>, nullptr},
    {"sprite_yoffset", GetSpriteGeometry<3>, nullptr},
    {"image_xscale", GetFloat<&CInstance::i_imagescalex>, SetImageXScale},
    {"image_yscale", GetFloat<&CInstance::i_imagescaley>, SetImageYScale},
    {"image_angle", GetFloat<&CInstance::i_imageangle>, SetImageAngle},
    {"image_alpha", GetFloat<&CInstance::i_imagealpha>, SetImageAlpha},
    {"image_blend", GetImageBlend, SetImageBlend},
    {"image_speed", GetFloat<&CInstance::i_imagespeed>, SetFloat<&CInstance::i_imagespeed>},
    {"mask_index", GetMaskIndex, SetMaskIndex},
    {"path_index", GetPathField<&CInstance::GetPathIndex>, nullptr},
    {"path_position", GetPathField<&CInstance::GetPathPosition>, SetPathFloat<&CInstance::SetPathPosition>},
    {"path_positionprevious", GetPathField<&CInstance::GetPathPositionPrevious>,
     SetPathFloat<&CInstance::SetPathPositionPrevious>},
    {"path_speed", GetPathField<&CInstance::GetPathSpeed>, SetPathFloat<&CInstance::SetPathSpeed>},
    {"path_scale", GetPathField<&CInstance::GetPathScale>, SetPathFloat<&CInstance::SetPathScale>},
    {"path_orientation", GetPathField<&CInstance::GetPathOrientation>, SetPathFloat<&CInstance::SetPathOrientation>},
    {"path_endaction", GetPathField<&CInstance::GetPathEnd>, SetPathRounded<&CInstance::SetPathEnd>},
    {"timeline_index", GetPathField<&CInstance::GetTimelineIndex>, SetPathRounded<&CInstance::SetTimelineIndex>},
    {"timeline_position", GetPathField<&CInstance::GetTimelinePosition>,
     SetPathFloat<&CInstance::SetTimelinePosition>},
    {"timeline_speed", GetPathField<&CInstance::GetTimelineSpeed>, SetPathFloat<&CInstance::SetTimelineSpeed>},
    {"timeline_running", GetInstanceFlag<INSTANCE_TIMELINE_RUNNING>, SetFlagRounded<INSTANCE_TIMELINE_RUNNING>},
    {"timeline_loop", GetInstanceFlag<INSTANCE_TIMELINE_LOOP>, SetFlagRounded<INSTANCE_TIMELINE_LOOP>},
    {"async_load", GetAsyncLoad, nullptr},
    {"event_data", GetEventData, nullptr},
    {"iap_data", GetIapData, nullptr},
    {"phy_rotation", GetPhysics<PHY_ROTATION>, SetPhysics<PHY_ROTATION>},
    {"phy_position_x", GetPhysics<PHY_POSITION_X>, SetPhysics<PHY_POSITION_X>},
    {"phy_position_y", GetPhysics<PHY_POSITION_Y>, SetPhysics<PHY_POSITION_Y>},
    {"phy_angular_velocity", GetPhysics<PHY_ANGULAR_VELOCITY>, SetPhysics<PHY_ANGULAR_VELOCITY>},
    {"phy_linear_velocity_x", GetPhysics<PHY_LINEAR_VELOCITY_X>, SetPhysics<PHY_LINEAR_VELOCITY_X>},
    {"phy_linear_velocity_y", GetPhysics<PHY_LINEAR_VELOCITY_Y>, SetPhysics<PHY_LINEAR_VELOCITY_Y>},
    {"phy_speed_x", GetPhysics<PHY_SPEED_X>, SetPhysics<PHY_SPEED_X>},
    {"phy_speed_y", GetPhysics<PHY_SPEED_Y>, SetPhysics<PHY_SPEED_Y>},
    {"phy_angular_damping", GetPhysics<PHY_ANGULAR_DAMPING>, SetPhysics<PHY_ANGULAR_DAMPING>},
    {"phy_linear_damping", GetPhysics<PHY_LINEAR_DAMPING>, SetPhysics<PHY_LINEAR_DAMPING>},
    {"phy_bullet", GetPhysics<PHY_BULLET>, SetPhysics<PHY_BULLET>},
    {"phy_fixed_rotation", GetPhysics<PHY_FIXED_ROTATION>, SetPhysics<PHY_FIXED_ROTATION>},
    {"phy_active", GetPhysics<PHY_ACTIVE>, SetPhysics<PHY_ACTIVE>},
    {"phy_mass", GetPhysics<PHY_MASS>, nullptr},
    {"phy_inertia", GetPhysics<PHY_INERTIA>, nullptr},
    {"phy_com_x", GetPhysics<PHY_COM_X>, nullptr},
    {"phy_com_y", GetPhysics<PHY_COM_Y>, nullptr},
    {"phy_speed", GetPhysics<PHY_SPEED>, nullptr},
    {"phy_dynamic", GetPhysics<PHY_DYNAMIC>, nullptr},
    {"phy_kinematic", GetPhysics<PHY_KINEMATIC>, nullptr},
    {"phy_sleeping", GetPhysics<PHY_SLEEPING>, nullptr},
    {"phy_position_xprevious", GetPhysics<PHY_POSITION_XPREVIOUS>, nullptr},
    {"phy_position_yprevious", GetPhysics<PHY_POSITION_YPREVIOUS>, nullptr},
    {"phy_collision_points", GetPhysics<PHY_COLLISION_POINTS>, nullptr},
    {"phy_collision_x", GetContact<PHY_COLLISION_X>, nullptr},
    {"phy_collision_y", GetContact<PHY_COLLISION_Y>, nullptr},
    {"phy_col_normal_x", GetContact<PHY_COL_NORMAL_X>, nullptr},
    {"phy_col_normal_y", GetContact<PHY_COL_NORMAL_Y>, nullptr},
    {"display_aa", GetDisplayAA, nullptr},
    {"delta_time", GetDeltaTime, nullptr},
    {"webgl_enabled", GetOne, nullptr},
    {"layer", GetLayer, SetLayer},
    {"in_sequence", GetInstanceFlag<INSTANCE_IN_SEQUENCE>, nullptr},
    {"sequence_instance", GetSequenceInstance, nullptr},
    {"drawn_by_sequence", GetInstanceFlag<INSTANCE_DRAWN_BY_SEQUENCE>, SetDrawnBySequence},
};
static_assert(std::size(kInstanceVariables) == BUILTIN_INSTANCE_VARIABLE_COUNT);

}  // namespace

void BuiltinVariables_RegisterInstance() {
  for (const InstanceEntry& e : kInstanceVariables) BuiltinVariable_Register(e.name, e.get, e.set, true);
}

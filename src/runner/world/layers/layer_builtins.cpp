// The shared rules of the layer built-ins (target room, layer arguments,
// layer scripts, depth forcing) and the built-ins that read and write a
// layer's own properties.
#include "runner/world/layers/layer_builtins.h"

#include "runner/core/console.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/object.h"
#include "runner/script/world_seam.h"
#include "runner/world/layers/layer_builtins_fns.h"
#include "runner/world/layers/layer_internal.h"
#include "runner/world/layers/layers.h"
#include "runner/world/objects/object.h"
#include "runner/world/rooms/room.h"

using layers_detail::BeginBuiltin;

namespace {

int32_t g_targetRoom = -1;
bool g_depthForced = false;
float g_forcedDepth = 0.0f;
CInstance* g_scriptInstance = nullptr;
LayerDrawHooks g_drawHooks;

bool IsMethod(const RValue* v) {
  return v->Kind() == KIND_STRUCT && v->obj != nullptr && v->obj->objectKind == OBJECT_KIND_METHOD;
}

void CheckScriptRef(const RValue* value, const char* who) {
  switch (value->Kind()) {
    case KIND_NUMBER:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL:
      return;
    default:
      if (IsMethod(value)) return;
      Error_Report("%s :: invalid script reference", who);
  }
}

void SetScript(CLayer* layer, RValue* slot, const RValue* value, const char* who) {
  if (layer == nullptr || value == nullptr) return;
  CheckScriptRef(value, who);
  if (value->Kind() == KIND_STRUCT) Layer_EnsureGCProxy(layer);
  GC_PushTarget(layer->gcProxy);
  RValue_FreePayload(slot);
  slot->v64 = value->v64;
  slot->flags = value->flags;
  slot->kind = value->kind;
  RValue_CopyPayload(slot, value);
  GC_PopTargets(1);
}

bool HasScript(const RValue* v) {
  if (v->Kind() == KIND_STRUCT) return IsMethod(v);
  return RValue_AsInt32(v) >= 0;
}

}  // namespace

// --- Target room ---------------------------------------------------------------------------

int32_t Layer_GetTargetRoomIndex() { return g_targetRoom; }
void Layer_SetTargetRoomIndex(int32_t index) { g_targetRoom = index; }

CRoom* Layer_GetTargetRoom() {
  if (g_targetRoom == -1) return Room_Current();
  CRoom* room = Room_Get(g_targetRoom);
  return room != nullptr ? room : Room_Current();
}

CLayer* Layer_FromArg(CRoom* room, RValue* args, int index) {
  if (room == nullptr) return nullptr;
  if (args[index].Kind() == KIND_STRING) return Layer_FindByName(room, Arg_GetString(args, index));
  return Layer_FindById(room, Arg_GetInt32(args, index));
}

// --- Layer scripts -----------------------------------------------------------------------------

void Layer_SetBeginScript(CLayer* layer, const RValue* value) {
  if (layer != nullptr) SetScript(layer, &layer->beginScript, value, "layer_script_begin");
}
void Layer_SetEndScript(CLayer* layer, const RValue* value) {
  if (layer != nullptr) SetScript(layer, &layer->endScript, value, "layer_script_end");
}
bool Layer_HasBeginScript(const CLayer* layer) { return layer != nullptr && HasScript(&layer->beginScript); }
bool Layer_HasEndScript(const CLayer* layer) { return layer != nullptr && HasScript(&layer->endScript); }

CInstance* Layer_ScriptInstance() { return g_scriptInstance; }

CInstance* Layer_EnsureScriptInstance() {
  if (g_scriptInstance != nullptr) return g_scriptInstance;
  g_scriptInstance = new CInstance(0.0f, 0.0f, 0, Object_InternalIndex(), false);
  // Held by the runner, not by any room: the global container keeps it alive.
  GC_AddToGlobalContainer(g_scriptInstance);
  return g_scriptInstance;
}

void Layer_DropScriptInstance() {
  CInstance* instance = g_scriptInstance;
  if (instance == nullptr) return;
  g_scriptInstance = nullptr;
  GC_RemoveFromGlobalContainer(instance);
  // Without the collector nothing would ever reclaim it.
  if (!GC_IsEnabled()) delete instance;
}

// --- Depth forcing -------------------------------------------------------------------------

bool Layer_IsDepthForced() { return g_depthForced; }
float Layer_GetForcedDepth() { return g_forcedDepth; }

void Layer_ForceDepth(bool force, int32_t depth) {
  g_depthForced = force;
  float d = static_cast<float>(depth);
  if (d < -16000.0f) d = -16000.0f;
  if (d > 16000.0f) d = 16000.0f;
  g_forcedDepth = d;
}

LayerDrawHooks& Layer_DrawHooks() { return g_drawHooks; }

void LayerBuiltins_Reset() {
  g_targetRoom = -1;
  g_depthForced = false;
  g_forcedDepth = 0.0f;
  Layer_DropScriptInstance();
}

// --- Layer property built-ins ---------------------------------------------------------------

bool layers_detail::BeginBuiltin(RValue* result, double fallback, int32_t argc, int32_t expected,
                                 const char* wrongCount) {
  builtin::SetReal(result, fallback);
  return builtin::CountIs(argc, expected, wrongCount, "");
}

namespace {

CLayer* LayerArg(RValue* args) { return Layer_FromArg(Layer_GetTargetRoom(), args, 0); }

}  // namespace

ZQ_BUILTIN(F_LayerGetName) {
  if (!BeginBuiltin(result, -1.0, argc, 1, "layer_get_name() - takes a layer name or ID")) return;
  CLayer* layer = LayerArg(args);
  if (layer == nullptr) return;
  RValue_AssignString(result, layer->name != nullptr ? layer->name : "");
}

namespace {
void GetScript(RValue* result, int32_t argc, RValue* args, bool begin) {
  if (!BeginBuiltin(result, -1.0, argc, 1,
             begin ? "layer_get_script_begin() - wrong number of arguments"
                   : "layer_get_script_end() - wrong number of arguments"))
    return;
  CLayer* layer = LayerArg(args);
  if (layer == nullptr) return;
  RValue_FreePayload(result);
  const RValue* stored = begin ? &layer->beginScript : &layer->endScript;
  result->v64 = stored->v64;
  result->flags = stored->flags;
  result->kind = stored->kind;
  RValue_CopyPayload(result, stored);
}

void SetLayerScript(RValue* result, int32_t argc, RValue* args, bool begin) {
  if (!BeginBuiltin(result, -1.0, argc, 2,
             begin ? "layer_script_begin() - wrong number of arguments"
                   : "layer_script_end() - wrong number of arguments"))
    return;
  CLayer* layer = LayerArg(args);
  if (layer == nullptr) return;
  if (begin) {
    Layer_SetBeginScript(layer, &args[1]);
    if (Layer_HasBeginScript(layer)) Layer_EnsureScriptInstance();
  } else {
    Layer_SetEndScript(layer, &args[1]);
    if (Layer_HasEndScript(layer)) Layer_EnsureScriptInstance();
  }
}

// A getter of one layer field; fallback and silent when the layer is missing.
template <typename Read>
void GetField(RValue* result, int32_t argc, RValue* args, double fallback, const char* wrongCount, Read read) {
  if (!BeginBuiltin(result, fallback, argc, 1, wrongCount)) return;
  if (CLayer* layer = LayerArg(args)) builtin::SetReal(result, read(layer));
}

// A setter of one layer field; silent when the layer is missing.
template <typename Write>
void SetField(RValue* result, int32_t argc, RValue* args, const char* wrongCount, Write write) {
  if (!BeginBuiltin(result, -1.0, argc, 2, wrongCount)) return;
  if (CLayer* layer = LayerArg(args)) write(layer, args);
}
}  // namespace

ZQ_BUILTIN(F_LayerGetScriptBegin) { GetScript(result, argc, args, true); }
ZQ_BUILTIN(F_LayerGetScriptEnd) { GetScript(result, argc, args, false); }
ZQ_BUILTIN(F_LayerScriptBegin) { SetLayerScript(result, argc, args, true); }
ZQ_BUILTIN(F_LayerScriptEnd) { SetLayerScript(result, argc, args, false); }

ZQ_BUILTIN(F_LayerGetShader) {
  GetField(result, argc, args, -1.0, "layer_get_shader() - wrong number of arguments",
           [](CLayer* l) { return static_cast<double>(l->shader); });
}

ZQ_BUILTIN(F_LayerGetVisible) {
  if (!BeginBuiltin(result, 0.0, argc, 1, "layer_get_visible() - wrong number of arguments")) return;
  CLayer* layer = LayerArg(args);
  if (layer == nullptr) {
    DebugConsole_Printf("layer_get_visible() - could not find specified layer in current room\n");
    return;
  }
  builtin::SetReal(result, layer->visible ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_LayerGetX) {
  GetField(result, argc, args, 0.0, "layer_get_x() - wrong number of arguments",
           [](CLayer* l) { return static_cast<double>(l->xOffset); });
}
ZQ_BUILTIN(F_LayerGetY) {
  GetField(result, argc, args, 0.0, "layer_get_y() - wrong number of arguments",
           [](CLayer* l) { return static_cast<double>(l->yOffset); });
}
ZQ_BUILTIN(F_LayerGetVSpeed) {
  GetField(result, argc, args, 0.0, "layer_get_vspeed() - wrong number of arguments",
           [](CLayer* l) { return static_cast<double>(l->vspeed); });
}
ZQ_BUILTIN(F_LayerGetHSpeed) {
  GetField(result, argc, args, 0.0, "layer_get_hspeed() - wrong number of arguments",
           [](CLayer* l) { return static_cast<double>(l->hspeed); });
}

ZQ_BUILTIN(F_LayerX) {
  SetField(result, argc, args, "layer_x() - wrong number of arguments",
           [](CLayer* l, RValue* a) { l->xOffset = Arg_GetFloat(a, 1); });
}
ZQ_BUILTIN(F_LayerY) {
  SetField(result, argc, args, "layer_y() - wrong number of arguments",
           [](CLayer* l, RValue* a) { l->yOffset = Arg_GetFloat(a, 1); });
}
ZQ_BUILTIN(F_LayerHSpeed) {
  SetField(result, argc, args, "layer_hspeed() - wrong number of arguments",
           [](CLayer* l, RValue* a) { l->hspeed = Arg_GetFloat(a, 1); });
}
ZQ_BUILTIN(F_LayerVSpeed) {
  SetField(result, argc, args, "layer_vspeed() - wrong number of arguments",
           [](CLayer* l, RValue* a) { l->vspeed = Arg_GetFloat(a, 1); });
}
ZQ_BUILTIN(F_LayerShader) {
  SetField(result, argc, args, "layer_shader() - wrong number of arguments",
           [](CLayer* l, RValue* a) { l->shader = Arg_GetInt32(a, 1); });
}

ZQ_BUILTIN(F_LayerSetVisible) {
  if (!BeginBuiltin(result, -1.0, argc, 2, "layer_set_visible() - wrong number of arguments")) return;
  CLayer* layer = LayerArg(args);
  if (layer == nullptr) {
    DebugConsole_Printf("layer_set_visible() - could not find specified layer in current room\n");
    return;
  }
  layer->visible = Arg_GetBool(args, 1);
}

ZQ_BUILTIN(F_LayerHasInstance) {
  builtin::SetBool(result, false);
  if (!builtin::CountIs(argc, 2, layers_detail::kWrongCount, "layer_has_instance")) return;
  CLayer* layer = LayerArg(args);
  if (layer == nullptr) {
    DebugConsole_Printf("layer_has_instance() - could not find specified layer in current room\n");
    return;
  }
  const int32_t target = Arg_GetInt32(args, 1);
  if (target >= 100000) {
    CInstance* instance = Instance_FindById(target);
    if (instance == nullptr) {
      DebugConsole_Printf("layer_has_instance() - could not find specified instance\n");
      return;
    }
    builtin::SetBool(result, (instance->m_Instflags & INSTANCE_ON_LAYER) != 0 && instance->layerId == layer->id);
    return;
  }
  for (CLayerElement* e = layer->elementsHead; e != nullptr; e = e->next) {
    if (e->kind != eLayerElementType_Instance) continue;
    CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
    if (instance == nullptr) continue;
    if (instance->i_objectindex == target || Object_IsChildOf(Object_Get(instance->i_objectindex), target)) {
      builtin::SetBool(result, true);
      return;
    }
  }
}

ZQ_BUILTIN(F_LayerInstanceGetInstance) {
  if (!BeginBuiltin(result, -4.0, argc, 1, "layer_instance_get_instance() - wrong number of arguments")) return;
  CLayerElement* e = Layer_FindElement(Layer_GetTargetRoom(), Arg_GetInt32(args, 0), nullptr);
  if (e == nullptr || e->kind != eLayerElementType_Instance) return;
  const int32_t id = static_cast<CLayerInstanceElement*>(e)->instanceId;
  result->v64 = static_cast<int64_t>((uint64_t{0x7FF80000u} << 32) | static_cast<uint32_t>(id));
  result->flags = 0;
  result->kind = KIND_REF;
}

ZQ_BUILTIN(F_LayerGetTargetRoom) {
  (void)argc;
  (void)args;
  builtin::SetReal(result, g_targetRoom);
}

ZQ_BUILTIN(F_LayerSetTargetRoom) {
  (void)result;
  builtin::FixedArgs<1> a(args, argc);
  g_targetRoom = Arg_GetInt32(a.get(), 0);
}

ZQ_BUILTIN(F_LayerResetTargetRoom) {
  (void)result;
  (void)argc;
  (void)args;
  g_targetRoom = -1;
}

ZQ_BUILTIN(F_LayerIsDrawDepthForced) {
  (void)argc;
  (void)args;
  builtin::SetReal(result, g_depthForced ? 1.0 : 0.0);
}

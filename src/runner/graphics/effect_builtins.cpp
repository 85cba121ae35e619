// The fx_* and layer fx built-ins, and the effects' start-up wiring: the
// FEDS reader, the graphics seam's effect calls and the sprite lookups the
// filters use.
#include <cstring>
#include <span>

#include "runner/core/console.h"
#include "runner/graphics/effects.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/error.h"
#include "runner/script/world_seam.h"
#include "runner/stdlib/array/array_builtins.h"
#include "runner/world/datafile/data_cursor.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/layers/layer_builtins.h"
#include "runner/world/layers/layers.h"
#include "runner/world/run/resource_family.h"
#include "runner/world/run/seams.h"

namespace {

constexpr const char* kSingleLayerMember = "fkAffectsSingleLayerOnly";

void SetStruct(RValue* result, ZQObjectBase* object) {
  RValue_Free(result);
  result->v64 = 0;
  result->obj = object;
  result->flags = 0;
  result->kind = KIND_STRUCT;
}

// The fx struct of argument 0, or null with the built-in's error.
EffectInstance* FxArg(RValue* args, const char* who) {
  EffectInstance* fx = Value_GetFXEffect(args[0]);
  if (fx == nullptr) Error_Report("%s: argument is not an fx struct", who);
  return fx;
}

ZQ_BUILTIN(F_FxCreate) {
  (void)self, (void)other;
  builtin::SetUndefined(result);
  if (!builtin::CountIs(argc, 1, "() - wrong number of arguments", "fx_create")) return;
  const char* name = RValue_GetCString(&args[0]);
  if (name == nullptr) {
    Error_Report("fx_create: argument must be the name of an effect");
    return;
  }
  if (EffectInstance* fx = g_EffectsManager.CreateInstance(name)) SetStruct(result, fx);
}

ZQ_BUILTIN(F_FxGetName) {
  (void)self, (void)other;
  builtin::SetUndefined(result);
  if (!builtin::CountIs(argc, 1, "() - wrong number of arguments", "fx_get_name")) return;
  if (EffectInstance* fx = FxArg(args, "fx_get_name"); fx != nullptr && fx->description != nullptr)
    RValue_AssignString(result, fx->description->name.c_str());
}

ZQ_BUILTIN(F_FxGetParameterNames) {
  (void)self, (void)other;
  builtin::SetUndefined(result);
  if (!builtin::CountIs(argc, 1, "() - wrong number of arguments", "fx_get_parameter_names")) return;
  if (EffectInstance* fx = FxArg(args, "fx_get_parameter_names")) fx->GetParameterNames(result);
}

ZQ_BUILTIN(F_FxGetParameter) {
  (void)self, (void)other;
  builtin::SetUndefined(result);
  if (!builtin::CountIs(argc, 2, "() - wrong number of arguments", "fx_get_parameter")) return;
  EffectInstance* fx = FxArg(args, "fx_get_parameter");
  const char* name = RValue_GetCString(&args[1]);
  if (fx == nullptr || name == nullptr) return;
  if (RValue* member = fx->GetParameter(name); member != nullptr && member->Kind() != KIND_UNSET)
    RValue_Assign(result, member);
}

ZQ_BUILTIN(F_FxGetParameters) {
  (void)self, (void)other;
  builtin::SetUndefined(result);
  if (!builtin::CountIs(argc, 1, "() - wrong number of arguments", "fx_get_parameters")) return;
  if (EffectInstance* fx = FxArg(args, "fx_get_parameters"))
    if (ZQObjectBase* values = fx->GetParameters()) SetStruct(result, values);
}

ZQ_BUILTIN(F_FxGetSingleLayer) {
  (void)self, (void)other;
  builtin::SetBool(result, false);
  if (!builtin::CountIs(argc, 1, "() - wrong number of arguments", "fx_get_single_layer")) return;
  if (EffectInstance* fx = FxArg(args, "fx_get_single_layer"))
    if (RValue* member = fx->GetSingleLayer(kSingleLayerMember))
      builtin::SetBool(result, member->Kind() != KIND_UNSET && RValue_AsBool(member));
}

// fx_set_parameter(fx, name, value, ...): more than one value makes an array.
ZQ_BUILTIN(F_FxSetParameter) {
  (void)self, (void)other;
  builtin::SetBool(result, false);
  if (argc < 3) {
    builtin::ReportCount("() - wrong number of arguments", "fx_set_parameter");
    return;
  }
  EffectInstance* fx = FxArg(args, "fx_set_parameter");
  const char* name = RValue_GetCString(&args[1]);
  if (fx == nullptr || name == nullptr) return;
  if (argc == 3) {
    builtin::SetBool(result, fx->SetParameter(name, args[2]));
    return;
  }
  RValue array{};
  RefDynamicArrayOfRValue* elements = ArrayValue_MakeResultArray(&array);
  Array_Resize(elements, argc - 2);
  for (int32_t i = 2; i < argc; ++i) RValue_Assign(&elements->elements[i - 2], &args[i]);
  builtin::SetBool(result, fx->SetParameter(name, array));
  RValue_Free(&array);
}

ZQ_BUILTIN(F_FxSetParameters) {
  (void)self, (void)other;
  builtin::SetBool(result, false);
  if (!builtin::CountIs(argc, 2, "() - wrong number of arguments", "fx_set_parameters")) return;
  EffectInstance* fx = FxArg(args, "fx_set_parameters");
  if (fx == nullptr) return;
  ZQObjectBase* values = args[1].Kind() == KIND_STRUCT ? args[1].obj : nullptr;
  builtin::SetBool(result, fx->SetParameters(values));
}

ZQ_BUILTIN(F_FxSetSingleLayer) {
  (void)self, (void)other, (void)result;
  if (!builtin::CountIs(argc, 2, "() - wrong number of arguments", "fx_set_single_layer")) return;
  if (EffectInstance* fx = FxArg(args, "fx_set_single_layer"); fx != nullptr && fx->host != nullptr)
    fx->host->SetMemberInt(kSingleLayerMember, RValue_AsBool(&args[1]) ? 1 : 0);
}

CLayer* LayerArgOrReport(RValue* args, const char* who, CRoom** roomOut) {
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = Layer_FromArg(room, args, 0);
  if (layer == nullptr) DebugConsole().Output("%s() - could not find specified layer in current room\n", who);
  *roomOut = room;
  return layer;
}

ZQ_BUILTIN(F_LayerSetFx) {
  (void)self, (void)other, (void)result;
  if (!builtin::CountIs(argc, 2, "() - wrong number of arguments", "layer_set_fx")) return;
  CRoom* room = nullptr;
  CLayer* layer = LayerArgOrReport(args, "layer_set_fx", &room);
  if (layer == nullptr) return;
  if (!Value_IsFXStruct(args[1])) {
    Error_Report("layer_set_fx: argument is not an fx struct");
    return;
  }
  Layer_SetEffect(layer, args[1]);
  room->AddFxLayerId(layer->id);
}

ZQ_BUILTIN(F_LayerGetFx) {
  (void)self, (void)other;
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, "() - wrong number of arguments", "layer_get_fx")) return;
  CRoom* room = nullptr;
  CLayer* layer = LayerArgOrReport(args, "layer_get_fx", &room);
  if (layer != nullptr && Value_IsFXStruct(layer->effect)) RValue_Assign(result, &layer->effect);
}

ZQ_BUILTIN(F_LayerClearFx) {
  (void)self, (void)other, (void)result;
  if (!builtin::CountIs(argc, 1, "() - wrong number of arguments", "layer_clear_fx")) return;
  CRoom* room = nullptr;
  CLayer* layer = LayerArgOrReport(args, "layer_clear_fx", &room);
  if (layer == nullptr) return;
  Layer_SetEffect(layer, Layer_UndefinedValue());
  room->RemoveFxLayerId(layer->id);
}

ZQ_BUILTIN(F_LayerEnableFx) {
  (void)self, (void)other, (void)result;
  if (!builtin::CountIs(argc, 2, "() - wrong number of arguments", "layer_enable_fx")) return;
  CRoom* room = nullptr;
  // Takes effect at the next step, so a frame never draws half enabled.
  if (CLayer* layer = LayerArgOrReport(args, "layer_enable_fx", &room))
    layer->effectEnabledRequested = RValue_AsBool(&args[1]);
}

ZQ_BUILTIN(F_LayerFxIsEnabled) {
  (void)self, (void)other;
  builtin::SetBool(result, false);
  if (!builtin::CountIs(argc, 1, "() - wrong number of arguments", "layer_fx_is_enabled")) return;
  CRoom* room = nullptr;
  if (CLayer* layer = LayerArgOrReport(args, "layer_fx_is_enabled", &room))
    builtin::SetBool(result, layer->effectEnabledRequested);
}

const BuiltinDef kEffectBuiltins[] = {
    {"fx_create", F_FxCreate, 1},
    {"fx_get_name", F_FxGetName, 1},
    {"fx_get_parameter_names", F_FxGetParameterNames, 1},
    {"fx_get_parameter", F_FxGetParameter, 2},
    {"fx_get_parameters", F_FxGetParameters, 1},
    {"fx_get_single_layer", F_FxGetSingleLayer, 1},
    {"fx_set_parameter", F_FxSetParameter, -1},
    {"fx_set_parameters", F_FxSetParameters, 2},
    {"fx_set_single_layer", F_FxSetSingleLayer, 2},
    {"layer_set_fx", F_LayerSetFx, 2},
    {"layer_get_fx", F_LayerGetFx, 1},
    {"layer_clear_fx", F_LayerClearFx, 1},
    {"layer_enable_fx", F_LayerEnableFx, 2},
    {"layer_fx_is_enabled", F_LayerFxIsEnabled, 1},
};

bool FEDS_Load(const GameFileChunk& chunk, const DataCursor& image) {
  if (!g_EffectsManager.LoadFromChunk(image, chunk.offset, chunk.length)) {
    DebugConsole().Output("Damaged FEDS chunk: its list leaves the file\n");
    GameFile_NoteChunkFault("its list leaves the file");
    return false;
  }
  return true;
}

// The rooms of the previous file are gone by now: only the descriptions go.
void ResetBeforeLoad() { g_EffectsManager.Descriptions().Clear(); }

void Step() { g_EffectsManager.Step(nullptr); }
void RoomMethod(const char* method) { Room_CallLayerEffectMethod(method, nullptr, false); }
void ResetEffects() { g_EffectsManager.Reset(); }
void InitEffects() { g_EffectsManager.Init(); }

}  // namespace

std::span<const BuiltinDef> Effects_Builtins() { return kEffectBuiltins; }

void Effects_InstallLoader() {
  GameFile_SetChunkLoader("FEDS", &FEDS_Load);
  GameFile_AddResetTables(&ResetBeforeLoad);
}

void Effects_Install() {
  Effects_InstallLoader();
  GraphicsSeam& g = Seam_Graphics();
  g.effectsStep = &Step;
  g.effectsRoomMethod = &RoomMethod;
  g.effectsReset = &ResetEffects;
  g.effectsInit = &InitEffects;
  Resource_OfferBuiltins(kEffectBuiltins);
}

// The built-ins that create, find, move and destroy layers, move elements
// between layers, put instances on layers and (de)activate them by layer.
#include <cstdio>
#include <vector>

#include "runner/core/console.h"
#include "runner/script/array.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/world_seam.h"
#include "runner/stdlib/array/array_builtins.h"
#include "runner/world/layers/layer_builtins.h"
#include "runner/world/layers/layer_builtins_fns.h"
#include "runner/world/layers/layer_internal.h"
#include "runner/world/layers/layers.h"
#include "runner/world/run/main_loop.h"

using layers_detail::BeginBuiltin;

namespace {

// result becomes a new array of the ids (as reals).
void SetIdArray(RValue* result, const std::vector<int32_t>& ids) {
  RefDynamicArrayOfRValue* array = ArrayValue_MakeResultArray(result);
  Array_Resize(array, static_cast<int32_t>(ids.size()));
  for (size_t i = 0; i < ids.size(); ++i) builtin::SetReal(&array->elements[i], ids[i]);
}

bool IsInstanceElement(const CLayerElement* e) { return e->kind == eLayerElementType_Instance; }
CInstance* InstanceOf(CLayerElement* e) {
  return IsInstanceElement(e) ? static_cast<CLayerInstanceElement*>(e)->instance : nullptr;
}

}  // namespace

ZQ_BUILTIN(F_LayerCreate) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIn(argc, 1, -1, "() - must have at least 1 argument", "layer_create")) return;
  const int32_t depth = Arg_GetInt32(args, 0);
  const char* name = argc >= 2 ? Arg_GetString(args, 1) : nullptr;
  CLayer* layer = Layer_New(Layer_GetTargetRoom(), depth, name);
  if (layer == nullptr) return;
  if (name == nullptr) {
    char text[32];
    std::snprintf(text, sizeof text, "%s_%x", "_layer", static_cast<unsigned>(layer->id));
    layer->name = layers_detail::CopyText(text);
  }
  builtin::SetReal(result, layer->id);
}

ZQ_BUILTIN(F_LayerDestroy) {
  if (!BeginBuiltin(result, -1.0, argc, 1, "layer_destroy() - wrong number of arguments")) return;
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = Layer_FromArg(room, args, 0);
  if (layer == nullptr) {
    DebugConsole_Printf("layer_destroy() - layer not found in current room\n");
    return;
  }
  Room_DestroyLayer(room, layer->id);
}

ZQ_BUILTIN(F_LayerExists) {
  if (!BeginBuiltin(result, 0.0, argc, 1, "layer_exists() - wrong number of arguments")) return;
  if (Layer_FromArg(Layer_GetTargetRoom(), args, 0) != nullptr) builtin::SetReal(result, 1.0);
}

ZQ_BUILTIN(F_LayerGetId) {
  if (!BeginBuiltin(result, -1.0, argc, 1, "layer_get_id() - wrong number of arguments")) return;
  CLayer* layer = Layer_FindByName(Layer_GetTargetRoom(), Arg_GetString(args, 0));
  if (layer != nullptr) builtin::SetReal(result, layer->id);
}

ZQ_BUILTIN(F_LayerGetIdAtDepth) {
  if (argc != 1) {
    SetIdArray(result, {-1});
    builtin::ReportCount("() - takes a single argument", "layer_get_id_at_depth");
    return;
  }
  std::vector<int32_t> ids;
  CRoom* room = Layer_GetTargetRoom();
  const int32_t depth = Arg_GetInt32(args, 0);
  for (CLayer* l = Room_FirstLayer(room); l != nullptr; l = l->next)
    if (!l->dynamic && l->depth == depth) ids.push_back(l->id);
  if (ids.empty()) ids.push_back(-1);
  SetIdArray(result, ids);
}

ZQ_BUILTIN(F_LayerGetAll) {
  if (!BeginBuiltin(result, -1.0, argc, 0, "layer_get_all() - doesn't take any arguments")) return;
  CRoom* room = Layer_GetTargetRoom();
  if (room == nullptr) return;
  std::vector<int32_t> ids;
  for (CLayer* l = Room_FirstLayer(room); l != nullptr; l = l->next)
    if (!l->dynamic) ids.push_back(l->id);
  SetIdArray(result, ids);
}

ZQ_BUILTIN(F_LayerGetAllElements) {
  if (!BeginBuiltin(result, -1.0, argc, 1, "layer_get_all_elements() - takes one argument")) return;
  CLayer* layer = Layer_FromArg(Layer_GetTargetRoom(), args, 0);
  if (layer == nullptr) {
    DebugConsole_Printf("layer_get_all_elements() - can't find specified layer\n");
    return;
  }
  std::vector<int32_t> ids;
  for (CLayerElement* e = layer->elementsHead; e != nullptr; e = e->next) {
    CInstance* instance = InstanceOf(e);
    if (instance != nullptr && (instance->m_Instflags & INSTANCE_GONE_MASK) != 0) continue;
    ids.push_back(e->id);
  }
  SetIdArray(result, ids);
}

ZQ_BUILTIN(F_LayerGetDepth) {
  if (!BeginBuiltin(result, -1.0, argc, 1, "layer_get_depth() - wrong number of arguments")) return;
  CLayer* layer = Layer_FromArg(Layer_GetTargetRoom(), args, 0);
  if (layer == nullptr) {
    DebugConsole_Printf("layer_get_depth() - layer not found in current room\n");
    return;
  }
  builtin::SetReal(result, layer->depth);
}

ZQ_BUILTIN(F_LayerDepth) {
  if (!BeginBuiltin(result, -1.0, argc, 2, "layer_depth() - wrong number of parameters")) return;
  CRoom* room = Layer_GetTargetRoom();
  if (room == nullptr) return;
  CLayer* layer = Layer_FromArg(room, args, 0);
  if (layer == nullptr) {
    DebugConsole_Printf("layer_depth() - can't find specified layer\n");
    return;
  }
  const int32_t depth = Arg_GetInt32(args, 1);
  if (depth == layer->depth) return;
  Layer_SetDepth(room, layer, depth, false);
  // Their depth now equals their layer's, so the end-of-stage pass leaves
  // them where they are.
  for (CLayerElement* e = layer->elementsHead; e != nullptr; e = e->next) {
    CInstance* instance = InstanceOf(e);
    if (instance == nullptr) continue;
    instance->i_depth = static_cast<float>(depth);
    Run_QueueDepthChange(instance);
  }
}

ZQ_BUILTIN(F_LayerForceDrawDepth) {
  if (!builtin::CountIs(argc, 2, "() - takes two parameters", "layer_force_draw_depth")) return;
  const bool force = Arg_GetBool(args, 0);
  Layer_ForceDepth(force, Arg_GetInt32(args, 1));
}

ZQ_BUILTIN(F_LayerGetForcedDepth) { builtin::SetReal(result, Layer_GetForcedDepth()); }

namespace {
// The element of the first argument with its layer, or null after the
// console line the built-in gives for a missing room or element.
CLayerElement* ElementArg(const char* who, RValue* args, CRoom** roomOut, CLayer** layerOut) {
  CRoom* room = Layer_GetTargetRoom();
  *roomOut = room;
  if (room == nullptr) {
    DebugConsole_Printf("%s() - room is invalid\n", who);
    return nullptr;
  }
  CLayerElement* e = Layer_FindElement(room, Arg_GetInt32(args, 0), layerOut);
  if (e == nullptr) DebugConsole_Printf("%s() - can't find specified element\n", who);
  return e;
}
}  // namespace

ZQ_BUILTIN(F_LayerGetElementLayer) {
  if (!BeginBuiltin(result, -1.0, argc, 1, "layer_get_element_layer() - takes a single parameter")) return;
  CRoom* room = nullptr;
  CLayer* layer = nullptr;
  CLayerElement* e = ElementArg("layer_get_element_layer", args, &room, &layer);
  if (e == nullptr) return;
  if (e->layer == nullptr) {
    DebugConsole_Printf("layer_get_element_layer() - element is not on a valid layer\n");
    return;
  }
  builtin::SetReal(result, e->layer->id);
}

ZQ_BUILTIN(F_LayerGetElementType) {
  if (!BeginBuiltin(result, -1.0, argc, 1, "layer_get_element_type() - takes a single parameter")) return;
  CRoom* room = nullptr;
  CLayer* layer = nullptr;
  CLayerElement* e = ElementArg("layer_get_element_type", args, &room, &layer);
  if (e != nullptr) builtin::SetReal(result, e->kind);
}

ZQ_BUILTIN(F_LayerElementMove) {
  if (!BeginBuiltin(result, -1.0, argc, 2, "layer_element_move() - takes two parameters")) return;
  CRoom* room = nullptr;
  CLayer* source = nullptr;
  CLayerElement* e = ElementArg("layer_element_move", args, &room, &source);
  if (e == nullptr) return;
  CLayer* target = Layer_FindById(room, Arg_GetInt32(args, 1));
  if (target == nullptr) {
    DebugConsole_Printf("layer_element_move() - can't find target layer\n");
    return;
  }
  if (e->layer == target) return;
  // The source stays, even when it is dynamic and now empty.
  if (e->layer != nullptr) layers_detail::UnlinkElement(e->layer, e);
  CInstance* instance = InstanceOf(e);
  if (instance != nullptr) {
    instance->layerId = target->id;
    instance->m_Instflags |= INSTANCE_ON_LAYER;
  }
  // An instance element goes to the head, or to the tail behind everything
  // else while its instance is deactivated.
  const bool toTail = instance != nullptr && (instance->m_Instflags & INSTANCE_DEACTIVATED) != 0;
  Room_AddElementToLayer(room, target, e, toTail);
}

ZQ_BUILTIN(F_LayerAddInstance) {
  if (!BeginBuiltin(result, -1.0, argc, 2, "layer_add_instance() - wrong number of arguments")) return;
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = Layer_FromArg(room, args, 0);
  if (layer == nullptr) {
    Error_Report("layer_add_instance() - could not find specified layer in current room");
    return;
  }
  const int32_t id = Arg_GetInt32(args, 1);
  if (room == Room_Current()) {
    CInstance* instance = Instance_FindById(id);
    if (instance == nullptr) {
      Error_Report("layer_add_instance() - could not find specified instance");
      return;
    }
    Room_RemoveInstanceFromLayer(room, instance);
    Layer_AddInstance(room, layer, instance);
    return;
  }
  // Another room: only the instance id is recorded; the instance is linked
  // when that room starts.
  CLayerInstanceElement* old = Room_FindInstanceElement(room, id);
  if (old != nullptr && old->layer != nullptr) {
    CLayer* oldLayer = Layer_FindById(room, old->layer->id);
    if (oldLayer != old->layer) {
      // Adding a second element for the instance would leave one of the two
      // outside the instance map: keep the old one alone.
      DebugConsole_Printf("Layer system integrity compromised, instance %d not on layer %d\n", id, old->layer->id);
      return;
    }
    Room_DestroyLayerElement(room, oldLayer, old, false);
    if (oldLayer->dynamic && oldLayer->elementCount == 0) {
      const bool same = oldLayer == layer;
      Room_DestroyLayer(room, oldLayer->id);
      if (same) return;
    }
  }
  CLayerInstanceElement* e = InstanceElement_New();
  e->instanceId = id;
  e->id = Layers_NextElementId();
  Room_AddElementToLayer(room, layer, e, false);
}

ZQ_BUILTIN(F_LayerDestroyInstances) {
  if (!BeginBuiltin(result, -1.0, argc, 1, "layer_destroy_instances() - takes one argument")) return;
  CRoom* room = Layer_GetTargetRoom();
  if (room == nullptr) return;
  CLayer* layer = Layer_FromArg(room, args, 0);
  if (layer == nullptr) {
    DebugConsole_Printf("layer_destroy_instances() - can't find specified layer\n");
    return;
  }
  // Destroy events run in between and may destroy other elements or the
  // layer itself, so the walk goes by the ids taken beforehand and looks
  // each one up again; an instance those events put on the layer is left.
  const int32_t layerId = layer->id;
  std::vector<int32_t> ids;
  for (CLayerElement* e = layer->elementsHead; e != nullptr; e = e->next)
    if (IsInstanceElement(e)) ids.push_back(e->id);
  for (int32_t id : ids) {
    CLayer* current = Layer_FindById(room, layerId);
    if (current == nullptr) return;
    CLayer* holder = nullptr;
    CLayerElement* e = Layer_FindElement(room, id, &holder);
    if (e == nullptr || !IsInstanceElement(e) || e->layer != current) continue;
    Layer_DestroyElement(room, id, false, true);
  }
}

ZQ_BUILTIN(F_InstanceActivateLayer) {
  if (!BeginBuiltin(result, 0.0, argc, 1, "instance_activate_layer() - wrong number of arguments")) return;
  CLayer* layer = Layer_FromArg(Layer_GetTargetRoom(), args, 0);
  if (layer == nullptr) return;
  // Deactivated instances sit at the tail: the walk ends at the first active one.
  for (CLayerElement* e = layer->elementsTail; e != nullptr; e = e->prev) {
    CInstance* instance = InstanceOf(e);
    if (instance == nullptr) continue;
    if ((instance->m_Instflags & INSTANCE_DEACTIVATED) == 0) break;
    instance->SetDeactivated(false);
  }
}

ZQ_BUILTIN(F_InstanceDeactivateLayer) {
  if (!BeginBuiltin(result, 0.0, argc, 1, "instance_deactivate_layer() - wrong number of arguments")) return;
  CLayer* layer = Layer_FromArg(Layer_GetTargetRoom(), args, 0);
  if (layer == nullptr) return;
  for (CLayerElement* e = layer->elementsHead; e != nullptr; e = e->next) {
    CInstance* instance = InstanceOf(e);
    if (instance == nullptr) continue;
    if ((instance->m_Instflags & INSTANCE_DEACTIVATED) != 0) break;
    instance->SetDeactivated(true);
  }
}

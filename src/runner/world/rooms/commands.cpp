// Instance and room commands.
#include "runner/world/rooms/commands.h"

#include <vector>

#include "runner/core/console.h"
#include "runner/core/zq_assert.h"
#include "runner/script/code.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/method.h"
#include "runner/script/variables.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/layers/layers.h"
#include "runner/world/objects/object.h"
#include "runner/world/rooms/room_internal.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/runner.h"

namespace {

CommandHooks g_hooks;
bool g_gameEndScriptsRan = false;
bool g_gameEndScriptsRunning = false;

constexpr uint32_t kSequenceMade = 0x830000;  // made by a sequence, in it, on its track

bool GameEnding() {
  const int32_t code = RoomChangeCode();
  return code == ROOM_CHANGE_END_GAME || code == ROOM_CHANGE_ABORT;
}

// Steps 4 and 5 of every creation: the sequence link, Pre-Create, the
// initial values, Create.
CInstance* FinishCreation(CInstance* instance, ZQObjectBase* sequenceOwner, ZQObjectBase* initialValues) {
  if (sequenceOwner != nullptr) {
    instance->m_Instflags |= kSequenceMade;
    instance->sequenceInstance = sequenceOwner;
    GC_RecordReference(instance, sequenceOwner);
  }
  PerformEventForInstance(instance, instance, EVENT_PRECREATE, 0);
  Instance_ApplyInitStruct(instance, initialValues);
  PerformEventForInstance(instance, instance, EVENT_CREATE, 0);
  instance->m_Instflags |= INSTANCE_CREATED;
  return instance;
}

bool CheckObject(int32_t object, const char* message) {
  if (Object_Exists(object)) return true;
  Error_Report("%s%d", message, object);
  return false;
}

CInstance* CreateOnLayer(CLayer* layer, int32_t object, float x, float y, ZQObjectBase* sequenceOwner,
                         ZQObjectBase* initialValues) {
  CInstance* instance = Room_Current()->CreateInstanceOnLayer(x, y, layer, object);
  return FinishCreation(instance, sequenceOwner, initialValues);
}

bool ContainsPoint(CInstance* instance, float x, float y) {
  if (g_hooks.collidePoint != nullptr) return g_hooks.collidePoint(instance, x, y);
  if ((instance->m_Instflags & INSTANCE_BBOX_DIRTY) != 0 && World_Hooks().computeBoundingBox != nullptr)
    World_Hooks().computeBoundingBox(instance);
  const InstanceBBox& b = instance->i_bbox;
  return x >= b.left && x <= b.right && y >= b.top && y <= b.bottom;
}

// The instances of the current room's active list that contain the point,
// gathered first: the commands' events may change the list.
std::vector<CInstance*> InstancesAt(float x, float y) {
  std::vector<CInstance*> hits;
  CRoom* room = Room_Current();
  if (room == nullptr) return hits;
  for (CInstance* i = room->firstActive; i != nullptr; i = i->nextInRoom)
    if (i->IsActive() && ContainsPoint(i, x, y)) hits.push_back(i);
  return hits;
}

void ChangeObject(CInstance* instance, int32_t object, bool performEvents) {
  if (instance->i_objectindex == object) return;
  if (!Object_IsInstance(Self_AsObject(instance))) {
    Error_Report("not an instance");
    return;
  }
  if (!performEvents) {
    instance->ChangeObject(object);
    return;
  }
  if ((instance->m_Instflags & INSTANCE_FLAG_DESTROY_BEGUN) == 0) {
    PerformEventForInstance(instance, instance, EVENT_DESTROY, 0);
    PerformEventForInstance(instance, instance, EVENT_CLEANUP, 0);
  }
  instance->ChangeObject(object);
  PerformEventForInstance(instance, instance, EVENT_PRECREATE, 0);
  PerformEventForInstance(instance, instance, EVENT_CREATE, 0);
}

// A method value bound to the struct, copied for the instance and bound to
// it; the struct's own method follows.
void RebindMethod(CInstance* instance, int32_t id, ZQObjectBase* initialValues, const RValue* stored) {
  if (stored == nullptr || stored->Kind() != KIND_STRUCT || stored->obj == nullptr ||
      stored->obj->objectKind != OBJECT_KIND_METHOD)
    return;
  auto* method = static_cast<CScriptRef*>(stored->obj);
  if (method->boundSelf.Kind() != KIND_STRUCT || method->boundSelf.obj != initialValues) return;
  auto* copy = new CScriptRef();
  copy->className = method->className;
  copy->script = method->script;
  copy->nativeFunction = method->nativeFunction;
  copy->compiledFunction = method->compiledFunction;
  copy->hasInstanceHook = method->hasInstanceHook;
  copy->constructHook = method->constructHook;
  copy->flags |= method->flags & OBJECT_FLAG_CONSTRUCTOR;
  if (method->scopeValue.Kind() == KIND_STRUCT) copy->SetScope(method->scopeValue.obj);
  if (method->functionObject != nullptr) copy->SetFunctionObject(method->functionObject);
  copy->SetBoundSelf(instance);
  RValue value;
  value.v64 = 0;
  value.flags = 0;
  value.obj = copy;
  value.kind = KIND_STRUCT;
  Variable_SetOnObject(instance, id, ARRAY_INDEX_NONE, &value);
  method->SetBoundSelf(instance);
}

void ApplyMember(CInstance* instance, ZQObjectBase* initialValues, int32_t id, const RValue* value) {
  if (value == nullptr || value->Kind() == KIND_UNSET) return;
  Variable_SetOnObject(instance, id, ARRAY_INDEX_NONE, value);
  RebindMethod(instance, id, initialValues, instance->FindSlot(id));
}

}  // namespace

CommandHooks& Command_Hooks() { return g_hooks; }

// --- Creation --------------------------------------------------------------------------------------------------

CInstance* Command_InstanceCreateDepth(int32_t object, float x, float y, float depth, ZQObjectBase* sequenceOwner,
                                       ZQObjectBase* initialValues) {
  CRoom* room = Room_Current();
  if (room == nullptr) return nullptr;
  if (!CheckObject(object, "Creating instance for non-existing object: ")) return nullptr;
  return FinishCreation(room->CreateInstance(x, y, depth, object), sequenceOwner, initialValues);
}

CInstance* Command_InstanceCreateLayer(int32_t object, float x, float y, int32_t layerId, ZQObjectBase* sequenceOwner,
                                       ZQObjectBase* initialValues) {
  if (Room_Current() == nullptr) return nullptr;
  if (!CheckObject(object, "Creating instance for non-existing object: ")) return nullptr;
  CLayer* layer = Layer_FindById(Room_Current(), layerId);
  if (layer == nullptr) {
    DebugConsole().Output("Specified layer does not exist\n");
    return nullptr;
  }
  return CreateOnLayer(layer, object, x, y, sequenceOwner, initialValues);
}

CInstance* Command_InstanceCreateLayerByName(int32_t object, float x, float y, const char* layerName,
                                             ZQObjectBase* sequenceOwner, ZQObjectBase* initialValues) {
  if (Room_Current() == nullptr) return nullptr;
  if (!CheckObject(object, "Creating instance for non-existing object: ")) return nullptr;
  CLayer* layer = layerName != nullptr ? Layer_FindByName(Room_Current(), layerName) : nullptr;
  if (layer == nullptr) {
    Error_Report("instance_create_layer :: specified layer \"%s\" does not exist",
                 layerName != nullptr ? layerName : "");
    return nullptr;
  }
  return CreateOnLayer(layer, object, x, y, sequenceOwner, initialValues);
}

void Instance_ApplyInitStruct(CInstance* instance, ZQObjectBase* initialValues) {
  ZQ_ASSERT(instance != nullptr, "the instance that takes the initial values");
  if (initialValues == nullptr) return;
  GCRoot keepStruct(initialValues);
  // The member table may grow while values are copied (a setter): walk a
  // list of ids taken first.
  std::vector<int32_t> ids;
  if (initialValues->slots != nullptr)
    for (uint32_t i = 0; i < initialValues->slotCapacity; ++i)
      if (initialValues->slots[i].Kind() != KIND_UNSET) ids.push_back(static_cast<int32_t>(i));
  if (initialValues->varMap != nullptr)
    for (int32_t i = 0; i < initialValues->varMap->size; ++i)
      if (initialValues->varMap->entries[i].hash != 0) ids.push_back(initialValues->varMap->entries[i].key);
  for (int32_t id : ids) {
    RValue copy;
    RValue_InitUnset(&copy);
    if (const RValue* value = initialValues->FindSlot(id)) RValue_InitCopy(&copy, value);
    GCRoot keepValue(&copy);
    ApplyMember(instance, initialValues, id, &copy);
    RValue_Free(&copy);
  }
}

// --- Change and destruction ---------------------------------------------------------------------------------------

void Command_InstanceChange(CInstance* instance, int32_t object, bool performEvents) {
  if (!CheckObject(object, "Asking to change into non-existing object: ")) return;
  ZQ_ASSERT(instance != nullptr, "the instance to change (a struct is refused before the command)");
  ChangeObject(instance, object, performEvents);
}

void Command_PositionChange(float x, float y, int32_t object, bool performEvents) {
  if (!CheckObject(object, "Asking to change into non-existing object: ")) return;
  for (CInstance* instance : InstancesAt(x, y)) ChangeObject(instance, object, performEvents);
}

void Command_Destroy(CInstance* instance) {
  ZQ_ASSERT(instance != nullptr, "the instance to destroy");
  if (!Object_IsInstance(Self_AsObject(instance))) {
    Error_Report("not an instance");
    return;
  }
  if ((instance->m_Instflags & INSTANCE_FLAG_DESTROY_BEGUN) != 0) return;
  instance->m_Instflags |= INSTANCE_FLAG_DESTROY_BEGUN;
  PerformEventForInstance(instance, instance, EVENT_DESTROY, 0);
  PerformEventForInstance(instance, instance, EVENT_CLEANUP, 0);
  instance->m_Instflags |= INSTANCE_DESTROYED;
  ++Room_MarkedCount();
  if (CRoom* room = instance->room) room->instanceListsChanged = true;
}

void Command_PositionDestroy(float x, float y) {
  for (CInstance* instance : InstancesAt(x, y)) Command_Destroy(instance);
}

// --- Rooms and the game ---------------------------------------------------------------------------------------------

void Command_RoomGoto(int32_t room) {
  if (GameEnding()) {
    DebugConsole().Output("Unable to change room when exiting the game\n");
    return;
  }
  Runner_GameState().transitionKind = 0;
  if (Room_Exists(room)) {
    RoomChangeCode() = room;
    return;
  }
  // An unknown room is never left pending, also when a script catches the
  // error.
  RoomChangeCode() = ROOM_CHANGE_ABORT;
  Error_Report("Unexisting room number: %d", room);
}

void Command_RoomRestart() { Command_RoomGoto(Run_CurrentRoom()); }

void Command_RoomGotoNext() {
  if (Run_CurrentRoom() == Room_Last()) {
    RoomChangeCode() = ROOM_CHANGE_ABORT;
    Error_Report("Moving to next room after the last room.");
    return;
  }
  Command_RoomGoto(Room_Next(Run_CurrentRoom()));
}

void Command_RoomGotoPrevious() {
  if (Run_CurrentRoom() == Room_First()) {
    RoomChangeCode() = ROOM_CHANGE_ABORT;
    Error_Report("Moving to previous room before the first room.");
    return;
  }
  Command_RoomGoto(Room_Previous(Run_CurrentRoom()));
}

void Command_GameEnd() {
  if (g_gameEndScriptsRunning) return;
  if (!g_gameEndScriptsRan) {
    g_gameEndScriptsRunning = true;
    struct Done {
      ~Done() {
        g_gameEndScriptsRunning = false;
        g_gameEndScriptsRan = true;
      }
    } done;
    // A copy: a script may load another game file.
    const std::vector<int32_t> scripts = GameFile_GameEndScripts();
    ZQObjectBase* global = GC_GlobalObject();
    for (int32_t index : scripts) {
      CCode code(index, 0);
      RValue result;
      RValue_InitUndefined(&result);
      Code_Execute(Object_AsSelf(global), Object_AsSelf(global), &code, &result, 0);
      RValue_Free(&result);
    }
  }
  RoomChangeCode() = ROOM_CHANGE_END_GAME;
}

bool Command_GameEndRunning() { return g_gameEndScriptsRunning; }

void Command_GameRestart() { RoomChangeCode() = ROOM_CHANGE_RESTART; }

void Command_ResetGameEnd() {
  g_gameEndScriptsRan = false;
  g_gameEndScriptsRunning = false;
}

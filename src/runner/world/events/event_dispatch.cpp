// Event dispatch: the room-change gate, the lookup in the object's table, the
// depth limit, the event context and the run of the compiled code.
#include "runner/world/events/event_dispatch.h"

#include <vector>

#include "runner/script/code.h"
#include "runner/script/error.h"
#include "runner/script/event_context.h"
#include "runner/script/exception.h"
#include "runner/script/instance.h"
#include "runner/script/script.h"
#include "runner/script/world_seam.h"
#include "runner/world/events/object_lists.h"
#include "runner/world/objects/object.h"
#include "runner/world/run/main_loop.h"

namespace {

int32_t g_depth = 0;
bool g_argumentRelative = false;
TimelineHooks g_timelineHooks;
DispatchHooks g_dispatchHooks;

bool RoomChangePending() { return RoomChangeCode() != ROOM_CHANGE_NONE; }

bool CurrentRoomPersistent() {
  return g_dispatchHooks.currentRoomPersistent != nullptr && g_dispatchHooks.currentRoomPersistent();
}

// While a room change waits, only the events that belong to leaving or
// carrying instances run, and only on what survives the change.
bool PassesGate(const CInstance* self, int32_t type) {
  if (type == EVENT_CLEANUP) return !Error_State().errorWhileSuppressed;
  if (!RoomChangePending()) return true;
  switch (type) {
    case EVENT_CREATE:
    case EVENT_DESTROY:
    case EVENT_ALARM:
    case EVENT_OTHER:
    case EVENT_PRECREATE: return (self->m_Instflags & INSTANCE_PERSISTENT) != 0 || CurrentRoomPersistent();
    default: return false;
  }
}

// Saves the event context and puts it back on every exit, a script exception
// included, so that it always describes the innermost running event.
class ContextScope {
 public:
  ContextScope(int32_t object, int32_t type, int32_t number) : saved_(Event_Context()) {
    EventContext& ctx = Event_Context();
    ctx.objectIndex = object;
    ctx.eventType = type;
    ctx.eventSubtype = number;
  }
  ~ContextScope() {
    EventContext& ctx = Event_Context();
    ctx.objectIndex = saved_.objectIndex;
    ctx.eventType = saved_.eventType;
    ctx.eventSubtype = saved_.eventSubtype;
  }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;

 private:
  EventContext saved_;
};

class DepthScope {
 public:
  DepthScope() { ++g_depth; }
  ~DepthScope() { --g_depth; }
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;
};

void Dispatch(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype) {
  const CObject* object = Object_Get(objectIndex);
  if (object == nullptr) return;
  CEvent* event = Object_FindEvent(object, type, subtype);
  if (event == nullptr) return;
  DepthScope depth;
  if (g_depth > EVENT_MAX_DEPTH) {
    Error_Report("%s", kEventRecursionMessage);
    return;
  }
  ContextScope context(event->owner, type, subtype);
  event->Execute(self, other);
}

}  // namespace

// --- CEvent::Execute ------------------------------------------------------------------------

bool CEvent::Execute(CInstance* self, CInstance* other) {
  struct RelativeScope {
    bool saved = g_argumentRelative;
    RelativeScope() { g_argumentRelative = false; }
    ~RelativeScope() { g_argumentRelative = saved; }
  } relative;
  DiscardedResult result;
  return Code_Execute(self, other, code, result.get(), 0);
}

// --- Context --------------------------------------------------------------------------------

int32_t Event_CurrentObject() { return Event_Context().objectIndex; }
int32_t Event_CurrentType() { return Event_Context().eventType; }
int32_t Event_CurrentNumber() { return Event_Context().eventSubtype; }
int32_t Event_DispatchDepth() { return g_depth; }
bool& Event_ArgumentRelative() { return g_argumentRelative; }
DispatchHooks& Event_DispatchHooks() { return g_dispatchHooks; }

void Event_ResetDispatchState() {
  g_depth = 0;
  g_argumentRelative = false;
  EventContext& ctx = Event_Context();
  ctx.objectIndex = -1;
  ctx.eventType = 0;
  ctx.eventSubtype = 0;
}

// --- Dispatch ---------------------------------------------------------------------------------

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype) {
  if (!Object_IsInstance(Self_AsObject(self))) {
    Error_Report("%s", kEventNonInstanceMessage);
    return;
  }
  if (Room_Current() == nullptr) return;
  if (!PassesGate(self, type)) return;
  Dispatch(self, other, objectIndex, type, subtype);
}

void PerformEventUnchecked(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype) {
  Dispatch(self, other, objectIndex, type, subtype);
}

void PerformEventForInstance(CInstance* self, CInstance* other, int32_t type, int32_t subtype) {
  if (self == nullptr) return;
  try {
    const int32_t objectIndex = Object_IsInstance(Self_AsObject(self)) ? self->i_objectindex : -1;
    PerformEvent(self, other, objectIndex, type, subtype);
  } catch (const ZQFKLException& exception) {
    Run_RequestProcessExit(Exception_HandleUncaught(exception));
  }
}

void PerformEventForAll(int32_t type, int32_t subtype) {
  if (RoomChangePending()) return;
  CRoom* room = Room_Current();
  if (room == nullptr) return;
  for (CInstance* instance = room->firstActive; instance != nullptr;) {
    CInstance* next = instance->nextInRoom;  // the event may unlink it
    if (instance->IsActive()) PerformEvent(instance, instance, instance->i_objectindex, type, subtype);
    instance = next;
  }
}

bool Event_InstanceInPass(const CInstance* instance, int64_t passValue) {
  return instance->IsActive() && instance->dispatchStamp <= passValue;
}

int64_t PerformEventForObjectList(int32_t type, int32_t subtype) {
  const int64_t pass = World_BeginDispatch();
  if (RoomChangePending()) return pass;
  const ObjectList& list = ObjectLists_Get(type, subtype);
  // The list may be rebuilt by an event (object_set_parent): walk a copy.
  const std::vector<int32_t> objects(list.items, list.items + list.count);
  std::vector<CInstance*> instances;
  for (int32_t objectIndex : objects) {
    Object_OwnInstances(Object_Get(objectIndex), &instances);
    for (CInstance* instance : instances) {
      if (RoomChangePending()) return pass;
      if (Event_InstanceInPass(instance, pass) && instance->i_objectindex == objectIndex)
        PerformEvent(instance, instance, objectIndex, type, subtype);
    }
  }
  return pass;
}

// --- Time lines ---------------------------------------------------------------------------------

TimelineHooks& Event_TimelineHooks() { return g_timelineHooks; }

void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment) {
  if (RoomChangePending() || g_timelineHooks.moment == nullptr) return;
  uintptr_t value = 0;
  int32_t stepTime = 0;
  if (!g_timelineHooks.moment(timeline, moment, &value, &stepTime) || value == 0) return;
  ContextScope context(timeline, EVENT_TYPE_TIMELINE, stepTime);
  if ((value & 1u) != 0) {
    DiscardedResult result;
    Script_Perform(static_cast<int32_t>(value >> 1), self, other, 0, result.get(), nullptr);
  } else {
    reinterpret_cast<CEvent*>(value)->Execute(self, other);
  }
}

// --- Compiled forms ------------------------------------------------------------------------------

void Event_Inherited(CInstance* self, CInstance* other) {
  const CObject* owner = Object_Get(Event_CurrentObject());
  if (owner == nullptr) {
    Error_Report("%s", kEventNonInstanceMessage);
    return;
  }
  PerformEvent(self, other, owner->parentIndex, Event_CurrentType(), Event_CurrentNumber());
}

void Event_PerformObject(CInstance* self, CInstance* other, int32_t object, int32_t type, int32_t subtype) {
  PerformEvent(self, other, object, type, subtype);
}

void Event_Perform(CInstance* self, CInstance* other, int32_t type, int32_t subtype) {
  PerformEventForInstance(self, other, type, subtype);
}

void Event_User(CInstance* self, CInstance* other, int32_t n) {
  // n + 10 wraps instead of overflowing for a wild argument.
  const int32_t subtype = static_cast<int32_t>(static_cast<uint32_t>(n) + static_cast<uint32_t>(EVENT_OTHER_USER0));
  PerformEventForInstance(self, other, EVENT_OTHER, subtype);
}

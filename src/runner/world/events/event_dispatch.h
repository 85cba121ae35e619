// Event dispatch: every object event runs through here - the frame's event
// stages, collisions, room start and end, instance creation, and the scripts'
// event_perform, event_user and event_inherited. Dispatch looks the event up
// in the object's table (inheritance already resolved), keeps the current
// event context (event_object, event_type, event_number in Event_Context()),
// limits nesting to 32 events and runs the event's compiled code.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/script/rvalue.h"
#include "runner/world/events/event_types.h"

class CInstance;
class CEvent;

// The result of a run of event, timeline or room code, which nobody reads:
// starts unset and is released on every exit, a script exception included.
class DiscardedResult {
 public:
  DiscardedResult() { RValue_InitUnset(&value_); }
  ~DiscardedResult() { RValue_Free(&value_); }
  DiscardedResult(const DiscardedResult&) = delete;
  DiscardedResult& operator=(const DiscardedResult&) = delete;
  RValue* get() { return &value_; }

 private:
  RValue value_;
};

// Nested dispatches allowed; the 33rd is refused with kRecursionMessage.
constexpr int32_t EVENT_MAX_DEPTH = 32;
inline constexpr const char kEventRecursionMessage[] =
    "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting";
inline constexpr const char kEventNonInstanceMessage[] = "Attempt to dispatch event on non-instance object";

// --- The current event ----------------------------------------------------------------
// event_object (-1 outside events), event_type and event_number live in
// Event_Context() (objectIndex, eventType, eventSubtype).
int32_t Event_CurrentObject();
int32_t Event_CurrentType();
int32_t Event_CurrentNumber();
// The current nesting depth of dispatches.
int32_t Event_DispatchDepth();
// The legacy flag behind argument_relative; false while an event's code runs.
bool& Event_ArgumentRelative();
// Back to "outside every event" (tests, game restart).
void Event_ResetDispatchState();

// What dispatch asks of the room code; installed by it (without it the
// current room counts as not persistent).
struct DispatchHooks {
  bool (*currentRoomPersistent)() = nullptr;
};
DispatchHooks& Event_DispatchHooks();

// --- Dispatch ---------------------------------------------------------------------------
// Performs the event (type, subtype) of the object on self: the room-change
// gate, the lookup (own or inherited), the depth limit and the context.
// Script exceptions reach the caller.
void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);
// PerformEvent with self's own object; an escaping script exception goes to
// Exception_HandleUncaught. Nothing when self is null.
void PerformEventForInstance(CInstance* self, CInstance* other, int32_t type, int32_t subtype);
// Every instance of the current room's active list that is not destroyed,
// deactivated or awaiting a managed destroy; only when no room change is
// pending and a room is current. Exceptions reach the caller.
void PerformEventForAll(int32_t type, int32_t subtype);
// The lookup, depth limit and context of PerformEvent without its self check
// and its room-change gate (async events).
void PerformEventUnchecked(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type, int32_t subtype);

// One event for the instances of every object of the event's object list
// (ObjectLists_Get), object by object in index order, each object's own
// instances in the order they joined. One dispatch pass: instances that are
// not active, and instances made after the pass began, are skipped. Nothing
// while a room change is pending. Returns the pass value taken.
int64_t PerformEventForObjectList(int32_t type, int32_t subtype);
// Whether an instance takes part in the pass that began with passValue.
bool Event_InstanceInPass(const CInstance* instance, int64_t passValue);

// --- Time lines -------------------------------------------------------------------------
// How a time line's moment is found; installed by the time-line code. The
// moment value: bit 0 set is a script reference (index = value >> 1),
// otherwise a CEvent*.
struct TimelineHooks {
  // False when the time line or the moment does not exist.
  bool (*moment)(int32_t timeline, int32_t moment, uintptr_t* value, int32_t* stepTime) = nullptr;
  // The number of time-line slots (the debugger's code data lists them).
  int32_t (*count)() = nullptr;
};
TimelineHooks& Event_TimelineHooks();
// Runs one moment (event_type 100000, event_object the time line, event_number
// the moment's step time); nothing while a room change is pending. Does not
// count toward the dispatch depth.
void PerformTimelineMoment(CInstance* self, CInstance* other, int32_t timeline, int32_t moment);

// --- Compiled forms of the event built-ins ------------------------------------------
void Event_Inherited(CInstance* self, CInstance* other);
void Event_PerformObject(CInstance* self, CInstance* other, int32_t object, int32_t type, int32_t subtype);
void Event_Perform(CInstance* self, CInstance* other, int32_t type, int32_t subtype);
void Event_User(CInstance* self, CInstance* other, int32_t n);  // Other event n + 10

// Queues an async event of the subtype that carries a ds_map, delivered by the
// next frame's HTTP stage; the asynchronous request list installs it
// (without it the request is dropped and the map destroyed by no one).
struct AsyncEventHooks {
  void (*createEventWithMap)(int32_t mapIndex, int32_t subtype) = nullptr;
};
AsyncEventHooks& Event_AsyncHooks();
void Async_CreateEventWithMap(int32_t mapIndex, int32_t subtype);

// Registers, in this order, event_inherited 0, event_perform 2,
// event_perform_async 2, event_user 1, event_perform_object 3 (the first
// group of the misc family).
void Register_EventFunctions();
// The older name, for callers not yet moved to the one naming.
inline void Event_RegisterBuiltins() { Register_EventFunctions(); }

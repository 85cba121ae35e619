// The event built-ins: event_inherited, event_perform, event_perform_async,
// event_user and event_perform_object. Arguments are taken as integers.
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/world/events/event_dispatch.h"

namespace {

AsyncEventHooks g_asyncHooks;

ZQ_BUILTIN(F_EventInherited) {
  Event_Inherited(self, other);
}

ZQ_BUILTIN(F_EventPerform) {
  PerformEventForInstance(self, other, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

ZQ_BUILTIN(F_EventPerformAsync) {
  Async_CreateEventWithMap(Arg_GetInt32(args, 1), Arg_GetInt32(args, 0));
}

ZQ_BUILTIN(F_EventUser) {
  Event_User(self, other, Arg_GetInt32(args, 0));
}

ZQ_BUILTIN(F_EventPerformObject) {
  PerformEvent(self, other, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}

}  // namespace

AsyncEventHooks& Event_AsyncHooks() { return g_asyncHooks; }

void Async_CreateEventWithMap(int32_t mapIndex, int32_t subtype) {
  if (g_asyncHooks.createEventWithMap != nullptr) g_asyncHooks.createEventWithMap(mapIndex, subtype);
}

namespace {
const BuiltinDef kEventFunctions[] = {
    {"event_inherited", F_EventInherited, 0},
    {"event_perform", F_EventPerform, 2},
    {"event_perform_async", F_EventPerformAsync, 2},
    {"event_user", F_EventUser, 1},
    {"event_perform_object", F_EventPerformObject, 3},
};
}  // namespace

void Register_EventFunctions() { Builtin_RegisterTable(kEventFunctions); }

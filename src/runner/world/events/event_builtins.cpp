// The event built-ins: event_inherited, event_perform, event_perform_async,
// event_user and event_perform_object. Arguments are taken as integers.
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/world/events/event_dispatch.h"

namespace {

AsyncEventHooks g_asyncHooks;

void F_EventInherited(RValue* /*result*/, CInstance* self, CInstance* other, int32_t /*argc*/, RValue* /*args*/) {
  Event_Inherited(self, other);
}

void F_EventPerform(RValue* /*result*/, CInstance* self, CInstance* other, int32_t /*argc*/, RValue* args) {
  PerformEventForInstance(self, other, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

void F_EventPerformAsync(RValue* /*result*/, CInstance* /*self*/, CInstance* /*other*/, int32_t /*argc*/,
                         RValue* args) {
  Async_CreateEventWithMap(Arg_GetInt32(args, 1), Arg_GetInt32(args, 0));
}

void F_EventUser(RValue* /*result*/, CInstance* self, CInstance* other, int32_t /*argc*/, RValue* args) {
  Event_User(self, other, Arg_GetInt32(args, 0));
}

void F_EventPerformObject(RValue* /*result*/, CInstance* self, CInstance* other, int32_t /*argc*/, RValue* args) {
  PerformEvent(self, other, Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}

}  // namespace

AsyncEventHooks& Event_AsyncHooks() { return g_asyncHooks; }

void Async_CreateEventWithMap(int32_t mapIndex, int32_t subtype) {
  if (g_asyncHooks.createEventWithMap != nullptr) g_asyncHooks.createEventWithMap(mapIndex, subtype);
}

void Event_RegisterBuiltins() {
  Builtin_Register("event_inherited", F_EventInherited, 0);
  Builtin_Register("event_perform", F_EventPerform, 2);
  Builtin_Register("event_perform_async", F_EventPerformAsync, 2);
  Builtin_Register("event_user", F_EventUser, 1);
  Builtin_Register("event_perform_object", F_EventPerformObject, 3);
}

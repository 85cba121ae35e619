#include "runner/script/event_context.h"

namespace {
EventContext g_context;
RunnerNameLookups g_lookups;

const char* OrUndefined(const char* name) { return name ? name : "<undefined>"; }
}  // namespace

EventContext& Event_Context() { return g_context; }
RunnerNameLookups& Runner_NameLookups() { return g_lookups; }

const char* Event_GetName(int32_t type, int32_t subtype) {
  return OrUndefined(g_lookups.eventName ? g_lookups.eventName(type, subtype) : nullptr);
}

const char* Object_GetName(int32_t index) {
  return OrUndefined(g_lookups.objectName ? g_lookups.objectName(index) : nullptr);
}

const char* Room_GetName(int32_t index) {
  return OrUndefined(g_lookups.roomName ? g_lookups.roomName(index) : nullptr);
}

const char* TimeLine_GetName(int32_t index) {
  return OrUndefined(g_lookups.timeLineName ? g_lookups.timeLineName(index) : nullptr);
}

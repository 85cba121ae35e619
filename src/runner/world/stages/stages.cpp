// The frame's event stages.
#include "runner/world/stages/stages.h"

#include <cmath>
#include <mutex>
#include <vector>

#include "runner/core/mutex.h"
#include "runner/script/convert.h"
#include "runner/script/instance.h"
#include "runner/script/world_seam.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/events/object_lists.h"
#include "runner/world/objects/object.h"
#include "runner/world/rooms/room.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/seams.h"

namespace {

StageHooks g_hooks;

struct AsyncState {
  AsyncRequest* head = nullptr;
  int32_t count = 0;
  int32_t asyncLoad = -1;
};
AsyncState g_async;

struct JoystickState {
  bool decided = false;  // whether the game has joystick events at all
  bool inUse = false;
  bool present[2] = {false, false};
  bool readRequested = true;
};
JoystickState g_joystick;

// The instances of every object of the (type, subtype) list that take part
// in the pass: each object's own instances in the order they joined, the
// next one taken before the event runs. The lists may change while events
// run (object_set_parent), so both are walked as copies.
template <typename Fn>
void ForEachInObjectList(int32_t type, int32_t subtype, int64_t pass, Fn&& fn) {
  const ObjectList& list = ObjectLists_Get(type, subtype);
  if (list.count <= 0) return;
  const std::vector<int32_t> objects(list.items, list.items + list.count);
  std::vector<CInstance*> instances;
  for (int32_t objectIndex : objects) {
    Object_OwnInstances(Object_Get(objectIndex), &instances);
    for (CInstance* instance : instances)
      if (Event_InstanceInPass(instance, pass) && instance->i_objectindex == objectIndex) fn(instance, objectIndex);
  }
}

// --- Time lines -----------------------------------------------------------------------------------

int32_t FirstAtOrAfter(int32_t timeline, int32_t count, double t) {
  for (int32_t m = 0; m < count; ++m)
    if (static_cast<double>(g_hooks.timelineMomentTime(timeline, m)) >= t) return m;
  return count;
}

int32_t LastAtOrBefore(int32_t timeline, int32_t count, double t) {
  for (int32_t m = count - 1; m >= 0; --m)
    if (static_cast<double>(g_hooks.timelineMomentTime(timeline, m)) <= t) return m;
  return -1;
}

void AdvanceTimeline(CInstance* instance) {
  CInstancePath* record = instance->pPath;
  const int32_t timeline = record->i_timelineindex;
  const int32_t count = g_hooks.timelineMomentCount(timeline);
  if (count <= 0) return;
  const double p = record->i_timelineposition;
  const double s = record->i_timelinespeed;
  const double r = record->i_timelineprevposition;
  auto run = [&](int32_t moment) {
    if (!instance->IsActive()) return;
    PerformTimelineMoment(instance, instance, timeline, moment);
  };
  if (s == 0.0) {
    const int32_t end = FirstAtOrAfter(timeline, count, p);
    for (int32_t m = FirstAtOrAfter(timeline, count, r); m < end; ++m) run(m);
  } else if (s > 0.0) {
    const int32_t end = FirstAtOrAfter(timeline, count, p + s);
    for (int32_t m = FirstAtOrAfter(timeline, count, p); m < end; ++m) run(m);
  } else {
    const int32_t end = LastAtOrBefore(timeline, count, p + s);
    for (int32_t m = LastAtOrBefore(timeline, count, p); m > end; --m) run(m);
  }
  // A moment may have moved the time line itself; then its position stays.
  record = instance->pPath;
  if (record == nullptr) return;
  if (static_cast<double>(record->i_timelineposition) == p) record->i_timelineposition = static_cast<float>(p + s);
  record->i_timelineprevposition = static_cast<float>(p);
  if ((instance->m_Instflags & INSTANCE_TIMELINE_LOOP) != 0) {
    const float last = static_cast<float>(g_hooks.timelineMomentTime(timeline, count - 1));
    if (s >= 0.0 && record->i_timelineposition > last) record->i_timelineposition = 0.0f;
    if (s < 0.0 && record->i_timelineposition < 0.0f) record->i_timelineposition = last;
  }
}

// --- Boundaries ---------------------------------------------------------------------------------------

bool SpriteExists(int32_t sprite) {
  return sprite >= 0 && World_Hooks().spriteFrameCount != nullptr && World_Hooks().spriteFrameCount(sprite) >= 0;
}

bool HasShape(const CInstance* instance) {
  return SpriteExists(instance->i_spriteindex) || SpriteExists(instance->i_maskindex);
}

const InstanceBBox& BoxOf(CInstance* instance) {
  if ((instance->m_Instflags & INSTANCE_BBOX_DIRTY) != 0 && World_Hooks().computeBoundingBox != nullptr)
    World_Hooks().computeBoundingBox(instance);
  return instance->i_bbox;
}

bool PositionOutside(const CInstance* instance, const CRoom* room) {
  return instance->x < 0.0f || instance->x > static_cast<float>(room->width) || instance->y < 0.0f ||
         instance->y > static_cast<float>(room->height);
}

struct ViewShape {
  float corners[8] = {};  // x, y of corners 0..3
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool rotated = false;
};

int32_t TruncateToInt(float v) { return Double_ToInt32Clamped(v); }

ViewShape ShapeOf(const RoomView& view) {
  ViewShape shape;
  float* c = shape.corners;
  if (GameFile_VersionFlag()) {
    if (g_hooks.cameraCorners != nullptr && g_hooks.cameraCorners(view.cameraId, c)) {
      shape.rotated = true;
    } else {
      return shape;  // no camera: an empty rectangle
    }
  } else if (view.angle <= 0.0001f) {
    // Round half to even, the processor's default rounding.
    const float l = std::nearbyint(view.xview), t = std::nearbyint(view.yview);
    const float r = std::nearbyint(view.xview + view.wview), b = std::nearbyint(view.yview + view.hview);
    const float unrotated[8] = {l, t, r, t, r, b, l, b};
    for (int k = 0; k < 8; ++k) c[k] = unrotated[k];
  } else {
    const double a = -static_cast<double>(view.angle) * 0.017453292;
    const float cs = static_cast<float>(std::cos(a)), sn = static_cast<float>(std::sin(a));
    const float hw = view.wview * 0.5f, hh = view.hview * 0.5f;
    const float cx = view.xview + hw, cy = view.yview + hh;
    const float rotated[8] = {cx - hw * cs + hh * sn, cy + hw * sn + hh * cs, cx + hw * cs + hh * sn,
                              cy - hw * sn + hh * cs, cx + hw * cs - hh * sn, cy - hw * sn - hh * cs,
                              cx - hw * cs - hh * sn, cy + hw * sn - hh * cs};
    for (int k = 0; k < 8; ++k) c[k] = rotated[k];
    shape.rotated = true;
  }
  float minX = c[0], maxX = c[0], minY = c[1], maxY = c[1];
  for (int k = 1; k < 4; ++k) {
    minX = std::fmin(minX, c[2 * k]);
    maxX = std::fmax(maxX, c[2 * k]);
    minY = std::fmin(minY, c[2 * k + 1]);
    maxY = std::fmax(maxY, c[2 * k + 1]);
  }
  shape.left = TruncateToInt(minX);
  shape.right = TruncateToInt(maxX);
  shape.top = TruncateToInt(minY);
  shape.bottom = TruncateToInt(maxY);
  return shape;
}

// Whether (px, py) lies on the far side of edge k (corner k to k + 1) from
// the quadrilateral's centre.
bool OutsideEdge(const ViewShape& v, int edge, float px, float py) {
  const float* c = v.corners;
  const float ax = c[2 * edge], ay = c[2 * edge + 1];
  const float bx = c[2 * ((edge + 1) % 4)], by = c[2 * ((edge + 1) % 4) + 1];
  const float mx = (c[0] + c[2] + c[4] + c[6]) * 0.25f, my = (c[1] + c[3] + c[5] + c[7]) * 0.25f;
  const float side = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
  const float inside = (bx - ax) * (my - ay) - (by - ay) * (mx - ax);
  return side != 0.0f && (side > 0.0f) != (inside > 0.0f);
}

void BoxCorners(const InstanceBBox& box, float out[8]) {
  const float corners[8] = {box.left, box.top, box.right, box.top, box.right, box.bottom, box.left, box.bottom};
  for (int k = 0; k < 8; ++k) out[k] = corners[k];
}

bool AllCornersOutsideOneEdge(const ViewShape& v, const InstanceBBox& box) {
  float p[8];
  BoxCorners(box, p);
  for (int edge = 0; edge < 4; ++edge) {
    bool all = true;
    for (int k = 0; k < 4 && all; ++k) all = OutsideEdge(v, edge, p[2 * k], p[2 * k + 1]);
    if (all) return true;
  }
  return false;
}

bool NoCornerOutsideAnyEdge(const ViewShape& v, const InstanceBBox& box) {
  float p[8];
  BoxCorners(box, p);
  for (int edge = 0; edge < 4; ++edge)
    for (int k = 0; k < 4; ++k)
      if (OutsideEdge(v, edge, p[2 * k], p[2 * k + 1])) return false;
  return true;
}

bool BoxMissesBounds(const InstanceBBox& box, const ViewShape& v) {
  return box.right < static_cast<float>(v.left) || box.left > static_cast<float>(v.right) ||
         box.bottom < static_cast<float>(v.top) || box.top > static_cast<float>(v.bottom);
}

bool OutsideView(CInstance* instance, const ViewShape& v) {
  if (HasShape(instance)) {
    const InstanceBBox& box = BoxOf(instance);
    if (BoxMissesBounds(box, v)) return true;
    return v.rotated && AllCornersOutsideOneEdge(v, box);
  }
  const float x = instance->x, y = instance->y;
  if (x < static_cast<float>(v.left) || x > static_cast<float>(v.right) || y < static_cast<float>(v.top) ||
      y > static_cast<float>(v.bottom))
    return true;
  if (!v.rotated) return false;
  for (int edge = 0; edge < 4; ++edge)
    if (OutsideEdge(v, edge, x, y)) return true;
  return false;
}

bool OnViewBoundary(CInstance* instance, const ViewShape& v) {
  if (!HasShape(instance)) return false;
  const InstanceBBox& box = BoxOf(instance);
  if (BoxMissesBounds(box, v)) return false;
  if (!v.rotated) {
    const bool inside = static_cast<float>(v.left) < box.left && box.right < static_cast<float>(v.right) &&
                        static_cast<float>(v.top) < box.top && box.bottom < static_cast<float>(v.bottom);
    return !inside;
  }
  return !AllCornersOutsideOneEdge(v, box) && !NoCornerOutsideAnyEdge(v, box);
}

// --- Async ----------------------------------------------------------------------------------------------

bool IsDeliveredAsync(int32_t subtype) {
  return (subtype >= 60 && subtype <= 64) || (subtype >= 66 && subtype <= 75) || subtype == 80;
}

Mutex& HttpMutex() {
  static Mutex mutex("HttpMutex");
  return mutex;
}

// A map an event already destroyed is not destroyed again.
void DestroyMap(int32_t map) {
  if (map >= 0 && DsMap_Get(map) != nullptr) DsMap_DestroyIndex(map);
}

void DestroyAsyncLoadMap() {
  DestroyMap(g_async.asyncLoad);
  g_async.asyncLoad = -1;
}

void Unlink(AsyncRequest* request, AsyncRequest* previous) {
  if (previous != nullptr)
    previous->next = request->next;
  else
    g_async.head = request->next;
  request->next = nullptr;
  --g_async.count;
}

// A queued async event that carries a map (event_perform_async) and, for
// an extension's event, a buffer that lives until the event is over.
struct MapEvent {
  int32_t map = -1;
  int32_t buffer = -1;
  int32_t subtype = 0;
  bool handedOver = false;  // async_load took the map: the stage destroys it
};

int32_t MapEventProcess(AsyncRequest*, void* user, int32_t* asyncLoad) {
  auto* event = static_cast<MapEvent*>(user);
  *asyncLoad = event->map;
  event->handedOver = true;
  return event->subtype;
}

void MapEventCleanup(AsyncRequest* request) {
  auto* event = static_cast<MapEvent*>(request->user);
  if (!event->handedOver) DestroyMap(event->map);
  if (event->buffer >= 0) Buffer_Destroy(event->buffer);
  delete event;
  request->user = nullptr;
}

void QueueMapEvent(int32_t map, int32_t buffer, int32_t subtype) {
  AsyncRequest* request = AsyncRequest_Add();
  auto* event = new MapEvent;
  event->map = map;
  event->buffer = buffer;
  event->subtype = subtype;
  request->user = event;
  request->process = &MapEventProcess;
  request->cleanup = &MapEventCleanup;
  request->state = ASYNC_REQUEST_COMPLETE;
}

void CreateEventWithMap(int32_t map, int32_t subtype) { QueueMapEvent(map, -1, subtype); }

// --- Joysticks ------------------------------------------------------------------------------------------

int32_t MouseListCount(int32_t first, int32_t last) {
  int32_t sum = 0;
  for (int32_t s = first; s <= last; ++s) sum += ObjectLists_Get(EVENT_MOUSE, s).count;
  return sum;
}

void ReadPresence() {
  for (int32_t j = 0; j < 2; ++j)
    g_joystick.present[j] = g_hooks.joystickPresent != nullptr && g_hooks.joystickPresent(j + 1);
}

void PerformInputEvent(int32_t subtype) {
  const int64_t pass = World_BeginDispatch();
  ForEachInObjectList(EVENT_MOUSE, subtype, pass,
                      [subtype](CInstance* i, int32_t) { PerformEventForInstance(i, i, EVENT_MOUSE, subtype); });
}

void TimeSourcesStage() { Run_TimeSources(); }
void BoundaryStage() { Run_BoundaryEvents(); }
void AsyncStage() { Run_HttpEvents(); }

}  // namespace

StageHooks& Stage_Hooks() { return g_hooks; }

// --- Alarms and steps --------------------------------------------------------------------------------------

void Run_Alarms() {
  const int64_t pass = World_BeginDispatch();
  for (int32_t alarm = 0; alarm < INSTANCE_ALARM_COUNT; ++alarm) {
    ForEachInObjectList(EVENT_ALARM, alarm, pass, [alarm](CInstance* instance, int32_t) {
      int32_t& timer = instance->timer[alarm];
      if (timer < 0) return;
      --timer;
      if (timer == 0) PerformEventForInstance(instance, instance, EVENT_ALARM, alarm);
    });
  }
}

void Run_StepEvent(int32_t subtype) {
  const int64_t pass = World_BeginDispatch();
  ForEachInObjectList(EVENT_STEP, subtype, pass,
                      [subtype](CInstance* i, int32_t) { PerformEventForInstance(i, i, EVENT_STEP, subtype); });
}

void Run_Timelines() {
  CRoom* room = Room_Current();
  if (room == nullptr || g_hooks.timelineMomentCount == nullptr || g_hooks.timelineMomentTime == nullptr) return;
  const int64_t pass = World_BeginDispatch();
  for (CInstance* i = room->firstActive; i != nullptr;) {
    CInstance* next = i->nextInRoom;
    if (Event_InstanceInPass(i, pass) && (i->m_Instflags & INSTANCE_TIMELINE_RUNNING) != 0 && i->pPath != nullptr &&
        i->pPath->i_timelineindex >= 0)
      AdvanceTimeline(i);
    i = next;
  }
}

void Run_TimeSources() {
  if (g_hooks.timeSources != nullptr) g_hooks.timeSources(Run_Timing().deltaTime);
}

void Run_BoundaryEvents() {
  CRoom* room = Room_Current();
  if (room == nullptr) return;
  int64_t pass = World_BeginDispatch();
  ForEachInObjectList(EVENT_OTHER, EVENT_OTHER_OUTSIDE_ROOM, pass, [room](CInstance* i, int32_t) {
    bool outside;
    if (HasShape(i)) {
      const InstanceBBox& box = BoxOf(i);
      outside = box.right < 0.0f || box.left > static_cast<float>(room->width) || box.bottom < 0.0f ||
                box.top > static_cast<float>(room->height);
    } else {
      outside = PositionOutside(i, room);
    }
    if (!outside) {
      i->m_Instflags &= ~INSTANCE_FLAG_OUTSIDE_ROOM;
      return;
    }
    // Once per exit.
    if ((i->m_Instflags & INSTANCE_FLAG_OUTSIDE_ROOM) == 0)
      PerformEventForInstance(i, i, EVENT_OTHER, EVENT_OTHER_OUTSIDE_ROOM);
    i->m_Instflags |= INSTANCE_FLAG_OUTSIDE_ROOM;
  });

  pass = World_BeginDispatch();
  ForEachInObjectList(EVENT_OTHER, EVENT_OTHER_INTERSECT_BOUNDARY, pass, [room](CInstance* i, int32_t) {
    bool crosses;
    if (HasShape(i)) {
      const InstanceBBox& box = BoxOf(i);
      crosses = box.left < 0.0f || box.right > static_cast<float>(room->width) || box.top < 0.0f ||
                box.bottom > static_cast<float>(room->height);
    } else {
      crosses = PositionOutside(i, room);
    }
    if (crosses) PerformEventForInstance(i, i, EVENT_OTHER, EVENT_OTHER_INTERSECT_BOUNDARY);
  });

  if (!room->viewsEnabled) return;
  ViewShape shapes[ROOM_VIEW_COUNT];
  for (int32_t j = 0; j < ROOM_VIEW_COUNT; ++j)
    if (room->views[j].visible) shapes[j] = ShapeOf(room->views[j]);
  for (int32_t j = 0; j < ROOM_VIEW_COUNT; ++j) {
    if (!room->views[j].visible) continue;
    const ViewShape& v = shapes[j];
    pass = World_BeginDispatch();
    ForEachInObjectList(EVENT_OTHER, EVENT_OTHER_OUTSIDE_VIEW0 + j, pass, [&v, j](CInstance* i, int32_t) {
      if (OutsideView(i, v)) PerformEventForInstance(i, i, EVENT_OTHER, EVENT_OTHER_OUTSIDE_VIEW0 + j);
    });
  }
  for (int32_t j = 0; j < ROOM_VIEW_COUNT; ++j) {
    if (!room->views[j].visible) continue;
    const ViewShape& v = shapes[j];
    pass = World_BeginDispatch();
    ForEachInObjectList(EVENT_OTHER, EVENT_OTHER_BOUNDARY_VIEW0 + j, pass, [&v, j](CInstance* i, int32_t) {
      if (OnViewBoundary(i, v)) PerformEventForInstance(i, i, EVENT_OTHER, EVENT_OTHER_BOUNDARY_VIEW0 + j);
    });
  }
}

// --- Async ------------------------------------------------------------------------------------------------------

AsyncRequest* AsyncRequest_Add() {
  auto* request = new AsyncRequest;
  AsyncRequest** tail = &g_async.head;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = request;
  ++g_async.count;
  return request;
}

int32_t AsyncRequest_Count() { return g_async.count; }

void Async_QueueEventRequest(int32_t mapIndex, int32_t bufferIndex, int32_t subtype) {
  QueueMapEvent(mapIndex, bufferIndex, subtype);
}
int32_t Async_LoadValue() { return g_async.asyncLoad; }

void Async_DispatchEvent(int32_t subtype) {
  if (!IsDeliveredAsync(subtype)) return;
  if (g_hooks.sequencesBroadcast != nullptr) g_hooks.sequencesBroadcast(EVENT_OTHER, subtype);
  const int64_t pass = World_BeginDispatch();
  ForEachInObjectList(EVENT_OTHER, subtype, pass, [subtype](CInstance* i, int32_t objectIndex) {
    PerformEventUnchecked(i, i, objectIndex, EVENT_OTHER, subtype);
  });
}

void Run_HttpEvents() {
  std::lock_guard<Mutex> http(HttpMutex());
  std::lock_guard<Mutex> ds(Ds_Mutex());
  AsyncRequest* previous = nullptr;
  for (AsyncRequest* request = g_async.head; request != nullptr;) {
    if (!request->active) {
      previous = request;
      request = request->next;
      continue;
    }
    if (request->perFrame != nullptr) request->perFrame(request);
    if (request->state == ASYNC_REQUEST_READING && request->process != nullptr) {
      g_async.asyncLoad = DsMap_CreateWith(5, "id", static_cast<double>(request->id), nullptr, "status", 1.0, nullptr,
                                           "url", 0.0, request->url != nullptr ? request->url : "", "contentLength",
                                           static_cast<double>(request->contentLength), nullptr, "sizeDownloaded",
                                           static_cast<double>(request->bytesReceived), nullptr);
      struct DropMap {
        ~DropMap() { DestroyAsyncLoadMap(); }
      } dropMap;
      Async_DispatchEvent(EVENT_ASYNC_HTTP);
    } else if (request->state == ASYNC_REQUEST_COMPLETE) {
      Unlink(request, previous);
      // Finished whatever the event does, exceptions included.
      struct Finish {
        AsyncRequest* request;
        ~Finish() {
          DestroyAsyncLoadMap();
          if (request->cleanup != nullptr) request->cleanup(request);
          delete request;
        }
      } finish{request};
      g_async.asyncLoad = -1;
      if (request->process != nullptr) {
        const int32_t subtype = request->process(request, request->user, &g_async.asyncLoad);
        if (subtype >= EVENT_OTHER_ASYNC_FIRST) Async_DispatchEvent(subtype);
      }
      // From the head again: a request ahead may have progressed meanwhile.
      previous = nullptr;
      request = g_async.head;
      continue;
    }
    previous = request;
    request = request->next;
  }
}

// --- Joysticks ---------------------------------------------------------------------------------------------------

void Joystick_UpdatePresence() {
  if (g_joystick.inUse) ReadPresence();
}

void Run_JoystickEvents() {
  if (CommandLine_Options().noDirectInput) return;
  if (!g_joystick.decided) {
    g_joystick.decided = true;
    g_joystick.inUse =
        MouseListCount(16, 19) + MouseListCount(21, 28) + MouseListCount(31, 34) + MouseListCount(36, 43) > 0;
  }
  if (!g_joystick.inUse) return;
  if (g_joystick.readRequested) {
    g_joystick.readRequested = false;
    ReadPresence();
  }
  if (!g_joystick.present[0] && !g_joystick.present[1]) return;
  for (int32_t j = 0; j < 2; ++j) {
    JoystickPosition position;
    if (!g_joystick.present[j] || g_hooks.joystickRead == nullptr || !g_hooks.joystickRead(j + 1, &position)) continue;
    const int32_t base = j == 0 ? 16 : 31;     // left, right, up, down
    const int32_t buttons = j == 0 ? 21 : 36;  // buttons 1..8
    if (position.x < 20000) PerformInputEvent(base);
    if (position.x > 44000) PerformInputEvent(base + 1);
    if (position.y < 20000) PerformInputEvent(base + 2);
    if (position.y > 44000) PerformInputEvent(base + 3);
    for (int32_t k = 1; k <= 8; ++k)
      if ((position.buttons & (1u << (k - 1))) != 0) PerformInputEvent(buttons + k - 1);
  }
}

// --- Installation ----------------------------------------------------------------------------------------------------

void Stages_Install() {
  WorldSeam& w = Seam_World();
  w.stepEvent = &Run_StepEvent;
  w.timelines = &Run_Timelines;
  w.timeSources = &TimeSourcesStage;
  w.alarms = &Run_Alarms;
  w.joystickEvents = &Run_JoystickEvents;
  w.boundaryEvents = &BoundaryStage;
  w.asyncEvents = &AsyncStage;
  Event_AsyncHooks().createEventWithMap = &CreateEventWithMap;
}

void AsyncRequests_FreeAll() {
  while (AsyncRequest* request = g_async.head) {
    g_async.head = request->next;
    if (request->cleanup != nullptr) request->cleanup(request);
    delete request;
  }
  g_async.count = 0;
}

void Stages_Reset() {
  AsyncRequests_FreeAll();
  g_async = AsyncState{};
  g_joystick = JoystickState{};
  g_hooks = StageHooks{};
}

// The frame's event stages: alarms, the three step events, time lines, time
// sources, the boundary events (outside room, intersect boundary, outside
// view, boundary view), the asynchronous request list with its async
// events, and the legacy joystick events. The main loop calls them in its
// fixed order through its world seam; each walks the per-event object lists
// (or the room's active list) and performs events through the dispatcher.
//
// Every stage takes a new pass value; instances made after the pass began,
// and instances that are destroyed, deactivated or awaiting a managed
// destroy, are skipped.
//
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;

// --- The stages ----------------------------------------------------------------------------
// Alarm countdown: for alarm 0..11, for every object with that Alarm event,
// for its instances: a non-negative alarm goes down by one and fires at 0.
void Run_Alarms();
// Begin Step (1), Step (0) or End Step (2).
void Run_StepEvent(int32_t subtype);
// Advances the running time lines and runs the moments they pass.
void Run_Timelines();
void Run_TimeSources();
void Run_BoundaryEvents();
// Delivers finished and progressing asynchronous requests as async events.
void Run_HttpEvents();
// Performs one async event subtype (60..64, 66..75, 80; others do nothing).
void Async_DispatchEvent(int32_t subtype);
void Run_JoystickEvents();
// Re-reads which of the two joysticks is present (a device change).
void Joystick_UpdatePresence();

// --- What other subsystems give the stages ------------------------------------------------
struct JoystickPosition {
  int32_t x = 32767;  // 0..65535
  int32_t y = 32767;
  uint32_t buttons = 0;  // bit k - 1: button k down
};

struct StageHooks {
  // Time lines: the number of moments (-1 when the time line does not
  // exist) and the step time of a moment; moments are sorted by time.
  int32_t (*timelineMomentCount)(int32_t timeline) = nullptr;
  int32_t (*timelineMomentTime)(int32_t timeline, int32_t moment) = nullptr;
  // The time-source trees: hand down and fire with the frame's delta time.
  void (*timeSources)(int64_t deltaMicroseconds) = nullptr;
  // The sequences see an async event before the instances.
  void (*sequencesBroadcast)(int32_t type, int32_t subtype) = nullptr;
  // With the 2.x behaviour: the four corners (x, y pairs) of the view's
  // camera, false when the camera does not exist.
  bool (*cameraCorners)(int32_t cameraId, float corners[8]) = nullptr;
  // The system's joystick queries (1 or 2): presence, and the extended
  // position with every value; false when the query fails.
  bool (*joystickPresent)(int32_t joystick) = nullptr;
  bool (*joystickRead)(int32_t joystick, JoystickPosition* out) = nullptr;
};
StageHooks& Stage_Hooks();

// --- Asynchronous requests -----------------------------------------------------------------
// One asynchronous request: an HTTP request, a save, an extension's queued
// event, any finished async work. The list keeps them in arrival order.
enum AsyncRequestState : int32_t {
  ASYNC_REQUEST_READING = 3,   // the response is arriving (progress events)
  ASYNC_REQUEST_COMPLETE = 7,  // delivered and freed by the next HTTP stage
};
struct AsyncRequest {
  int32_t id = 0;
  int32_t state = 0;
  bool active = true;
  const char* url = "";
  int64_t contentLength = 0;
  int64_t bytesReceived = 0;
  void* user = nullptr;
  // Run every HTTP stage while listed.
  void (*perFrame)(AsyncRequest* request) = nullptr;
  // For a complete request: may set *asyncLoad to a map; returns the async
  // subtype to deliver (below 60: none).
  int32_t (*process)(AsyncRequest* request, void* user, int32_t* asyncLoad) = nullptr;
  void (*cleanup)(AsyncRequest* request) = nullptr;
  AsyncRequest* next = nullptr;
};
// Appends a new request (owned by the list) and returns it.
AsyncRequest* AsyncRequest_Add();
int32_t AsyncRequest_Count();
// Queues a finished request whose event (of the subtype) hands the map to
// async_load; the map and the buffer (when its index is 0 or more) are
// destroyed once the event is over.
void Async_QueueEventRequest(int32_t mapIndex, int32_t bufferIndex, int32_t subtype);
// Frees every listed request undelivered (each one's clean-up first, which
// destroys a queued event's map): at shut-down, so that a chained game or a
// new run never receives an event whose map is gone.
void AsyncRequests_FreeAll();
// The async_load value of the running async event (-1 outside one).
int32_t Async_LoadValue();

// Installs the stages into the main loop's world seam and the queued
// async-event maker of the dispatcher.
void Stages_Install();
// Requests, joystick state and hooks back to their start.
void Stages_Reset();

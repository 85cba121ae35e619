// Saving buffers to files and loading files into buffers without waiting.
// buffer_save_async and buffer_load_async queue a request and return its id
// at once; the next async stage does the file work on the main thread and
// raises one save/load async event (subtype 72) whose async_load map holds
// "id", "status" (1, or 0 once any file failed) and "error" (0).
//
// Between buffer_async_group_begin and buffer_async_group_end requests wait
// in the group, which then becomes one request stored in a folder of the save
// area named after the group; outside a group the folder is "default".
// A group holds saves or loads, never both.
//
// Main thread only: requests are listed in the async request list, which the
// main thread owns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/world/net/http.h"

inline constexpr int32_t kSaveLoadAsyncSubtype = 72;

// One file of a request.
struct BufferAsyncNode {
  int32_t handle = -1;        // the buffer saved from or loaded into
  std::string fileName;
  std::vector<uint8_t> data;  // a save's bytes, copied when queued
  int32_t size = 0;           // a load: file bytes to take (below 0: all)
  int32_t offset = 0;         // a load: where the bytes go in the buffer
  void* callerData = nullptr;
  bool skip = false;          // a load passes over a marked node
};

class ASYNC_SAVE_LOAD_REQ_CONTEXT : public HTTP_REQ_CONTEXT {
 public:
  // Lists the request; process defaults to Buffer_AsyncComplete.
  ASYNC_SAVE_LOAD_REQ_CONTEXT(std::vector<BufferAsyncNode> nodes, const char* folder, bool isSave, bool isGroup,
                              HttpProcessFn process, void* callerData);

  std::vector<BufferAsyncNode> nodes;  // queue order; handled newest first
  std::string folder;
  bool isSave = false;
  int32_t status = 1;
  int32_t error = 0;
  bool isGroup = false;
  bool noFolder = false;
  void* callerData = nullptr;
};

// Queues a save of the used bytes offset..offset+size of a buffer (size
// below 0 or past the end: to the end of the used bytes). In group mode the
// node joins the open group (result -1) or, with no group open, becomes a
// request of its own in folder (null: "default"); without group mode it
// becomes a request at once and the group is not touched. Request id or -1.
int32_t Buffer_QueueAsyncSave(int32_t handle, const char* file, int32_t offset, int32_t size, HttpProcessFn process,
                              void* nodeCallerData, void* contextCallerData, bool groupMode, const char* folder);
// The same for a load into a buffer, whose reference count is raised until
// the request completes.
int32_t Buffer_QueueAsyncRequest(int32_t handle, const char* file, int32_t offset, int32_t size,
                                 HttpProcessFn process, void* nodeCallerData, void* contextCallerData, bool groupMode,
                                 const char* folder);
// Makes a load request of nodes (queue order). Several files must all come
// from the save area: one found in the game bundle refuses the whole group.
int32_t Buffer_MakeLoadRequest(std::vector<BufferAsyncNode> nodes, const char* folder, bool isGroup,
                               HttpProcessFn process, void* contextCallerData, bool clearLists);

bool BufferAsyncGroup_IsOpen();

// The two routines of a request: the per-frame one does every file at its
// first call and marks the request complete; the process one lowers the
// reference counts of a load and builds the event map.
void Buffer_AsyncProcess(HTTP_REQ_CONTEXT* context);
int32_t Buffer_AsyncComplete(HTTP_REQ_CONTEXT* context, void* user, int32_t* mapOut);

// The options kept for a platform save dialog.
struct BufferAsyncGroupOptions {
  std::string subtitle;
  std::string slotTitle;
  std::string platformText;  // the last console title id or fingerprint
  bool showDialog = false;
  int32_t savePadIndex = 0;
  int32_t saveSlotSize = 0;
  int32_t vitaOutOfSpaceMessage = 0;
  int32_t accountIndex = -1;
  int32_t createBackup = 0;
  bool noSpaceDialog = false;
  bool retryWhenNoSpace = false;
};
const BufferAsyncGroupOptions& BufferAsync_Options();

// Closes any open group and empties the waiting lists (tests).
void BufferAsync_Reset();

// buffer_save_async, buffer_load_async, buffer_async_group_begin,
// buffer_async_group_end and buffer_async_group_option.
void Register_BufferAsyncFunctions();

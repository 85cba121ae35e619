// The texture load manager: every texture load that may take time (reading
// a page's external file, decoding it, making its GPU texture, loading all
// pages of a group) is a request with a small numbered state machine. A
// request runs to its end at once (synchronous) or is queued: then the main
// thread advances it one state per frame (TextureLoadManager_Process), and
// the file read and the decode run as jobs on the job manager's workers,
// which report back through completion callbacks.
//
// Threads: the request lists are guarded by "TextureLoadMutex" (re-entrant).
// The main thread holds it while it walks a list and steps a request, and
// never steps a request whose read or decode job is outstanding (states 2
// and 4). A completion callback runs on a worker: it takes the mutex, finds
// its request by id (a request removed meanwhile is simply not found) and
// writes only that request's results and state. Texture entries and GPU
// textures are touched on the main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

struct TexturePage;

// Texture request states.
enum TextureRequestState : int32_t {
  TEXREQ_NEW = 0,
  TEXREQ_READ = 1,
  TEXREQ_READING = 2,  // a read job is outstanding
  TEXREQ_DECODE = 3,
  TEXREQ_DECODING = 4,  // a decode job is outstanding
  TEXREQ_MAKE_FROM_BLOB = 5,
  TEXREQ_MAKE_FROM_PIXELS = 6,
  TEXREQ_PREFETCH = 7,
  TEXREQ_DONE = 8,
  TEXREQ_CANCELLED = 9,
  TEXREQ_FINISHED = 10,
  TEXREQ_NO_ENTRY = 11,
  TEXREQ_READ_FAILED = 12,
  TEXREQ_DECODE_FAILED = 13,
};

// Group request states.
enum GroupRequestState : int32_t {
  GROUPREQ_NEW = 0,
  GROUPREQ_WAIT = 1,
  GROUPREQ_LOADED = 2,
  GROUPREQ_CANCELLED = 3,
  GROUPREQ_FINISHED = 4,
  GROUPREQ_NO_GROUP = 5,
  GROUPREQ_FAILED = 6,
};

// The decoder a page's blob went to.
enum TextureDecoder : int32_t { DECODER_NONE = -1, DECODER_PNG = 1, DECODER_QOI = 2, DECODER_GIF = 3, DECODER_JPEG = 4 };

struct TextureLoadRequest {
  int32_t id = 0;
  int32_t textureId = -1;
  bool prefetch = false;  // decode and upload ahead of first use
  std::string path;       // the page's file name, once built
  // Written by the read and decode callbacks under the mutex; owned here
  // until handed to the GPU texture (data is a new[] block, pixels a
  // memory-manager block).
  uint8_t* fileData = nullptr;
  int32_t fileSize = 0;
  uint8_t* pixels = nullptr;
  int32_t pixelWidth = 0;
  int32_t pixelHeight = 0;
  int32_t decoder = DECODER_NONE;
  std::atomic<int32_t> state{TEXREQ_NEW};
  std::atomic<bool> cancelled{false};
  TexturePage* entry = nullptr;  // main thread only
  TextureLoadRequest* next = nullptr;
  TextureLoadRequest* previous = nullptr;
};

struct TextureGroupLoadRequest {
  int32_t id = 0;
  int32_t group = -1;
  bool prefetch = false;
  std::atomic<int32_t> state{GROUPREQ_NEW};
  std::atomic<bool> cancelled{false};
  TextureGroupLoadRequest* next = nullptr;
  TextureGroupLoadRequest* previous = nullptr;
};

// --- The manager (one global instance; every member is static) ---
class TextureLoadManager {
 public:
  // Empty lists and the defaults (implicit loading on, debug off,
  // asynchronous on, no fallback sprite). Requests whose jobs are still out
  // are waited for (briefly) before they are freed.
  static void Init();
  // Makes "TextureLoadMutex" when it does not exist yet.
  static void CreateMutex();
  // Once per frame at the start of the Draw stage: each queued request makes
  // one step, texture requests first; finished ones are removed.
  static void Process();
  // Loads the group (prefetching it when asked). False for an unknown index
  // (with a console line), when it is already loaded (and fetched, for a
  // prefetch), when a request for it is pending, or when the request was
  // queued; true when it ran to its end and the group is loaded.
  static bool LoadGroup(int32_t group, bool prefetch, bool queue);
  // Cancels the group's requests and frees every page's GPU texture (the
  // entries stay valid). False, with a console line, for an unknown group or
  // one whose pages are in the data file.
  static bool UnloadGroup(int32_t group);
  // One step of a request (queue true), or the whole run (queue false, the
  // result then tells success). A queued request in its first state is
  // appended to its list and then belongs to the manager; the caller owns a
  // request that was not queued (state still below finished means queued).
  static bool ProcessTextureRequest(TextureLoadRequest* request, bool queue);
  static bool ProcessGroupRequest(TextureGroupLoadRequest* request, bool queue);
  static TextureLoadRequest* NewTextureRequest(int32_t textureId, bool prefetch);
  static TextureGroupLoadRequest* NewGroupRequest(int32_t group, bool prefetch);
  static void DeleteTextureRequest(TextureLoadRequest* request);

  // Lookups (under the mutex).
  static TextureLoadRequest* FindTextureRequest(int32_t id);
  // The id of the first group request for the group whose prefetch flag
  // equals the given one (any, when prefetch is false); -1 when none.
  static int32_t FindGroupRequest(int32_t group, bool prefetch);
  // The id of the first prefetching texture request for the texture id; -1.
  static int32_t FindPrefetchTextureRequest(int32_t textureId);
  static int32_t PendingTextureRequests();
  static int32_t PendingGroupRequests();

  // Cancelling (under the mutex). withPages: the texture requests of the
  // group's pages too; withGroup: the group requests of the entry's group
  // too.
  static void CancelGroup(int32_t group, bool withPages);
  static void CancelGroupRequest(TextureGroupLoadRequest* request, bool withPages);
  static void CancelTexture(int32_t textureId, bool withGroup);

  // Completion callbacks (job threads). Each takes ownership of what it is
  // handed: for a request that no longer exists it is freed. The decode
  // callback receives a decode job's pixel block (null when it failed).
  static void OnTextureFileRead(uint8_t* data, int32_t size, int32_t requestId);
  static void OnTextureDecoded(uint8_t* pixels, int32_t width, int32_t height, int32_t requestId);

  // Settings (texturegroup_set_mode).
  static bool ImplicitLoading();
  static void SetImplicitLoading(bool on);
  static bool Debug();
  static void SetDebug(bool on);
  static bool Asynchronous();
  static void SetAsynchronous(bool on);
  static int32_t FallbackSprite();
  static void SetFallbackSprite(int32_t sprite);
};

// The next id of a request counter: counts up from 0 and returns to 0 after
// the largest positive 32-bit value.
int32_t RequestId_Next(int32_t* counter);

// The external file of a page: "<dir>/<group>_<n><ext>", "<group>_<n><ext>"
// without a directory, "texture_<page>.zqtex" without a group.
std::string TextureLoadManager_PageFileName(const TexturePage* entry);

// Reads the named file (resolved for reading in the game's bundle) on a job
// worker and hands callback its data (a memory-manager block the callback
// owns, null when the file cannot be read) and size. False when the name or
// the callback is null or the job cannot be queued.
using ReadFileCallback = void (*)(uint8_t* data, int32_t size, void* userData);
bool Job_ReadFileAsync(const char* name, ReadFileCallback callback, void* userData);

// HTTP requests that finish later. A script's http_* call makes a request
// context, hands it to the HTTP engine (libcurl on worker threads, at most
// HTTP_MAX_ACTIVE transfers at once) and returns the context's id at once.
// The context sits in the async request list of the event stages from the
// start; when the engine marks it complete, the next async stage calls its
// completion routine, which builds the HTTP async event's map (async_load).
//
// Threads: contexts are made on the main thread; the engine's worker fills
// the response (data, received, status, header map) and publishes it by
// storing the state 7 last, after which only the main thread touches the
// context.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AsyncRequest;
class HTTP_REQ_CONTEXT;

// Called on the main thread when the request is complete: may hand out a map
// index for async_load and returns the async subtype to raise (below 60:
// none).
using HttpProcessFn = int32_t (*)(HTTP_REQ_CONTEXT* context, void* user, int32_t* mapOut);
// Called after the process routine, before the context is deleted.
using HttpCleanupFn = void (*)(HTTP_REQ_CONTEXT* context);
// Called on the main thread by every async stage while the context is listed,
// before its state is looked at (work that is done in the stage itself, such
// as the asynchronous buffer saves and loads).
using HttpPerFrameFn = void (*)(HTTP_REQ_CONTEXT* context);

enum HttpContextState : int32_t {
  HTTP_STATE_MADE = 1,
  HTTP_STATE_READING = 3,
  HTTP_STATE_COMPLETE = 7,
  HTTP_STATE_NOT_STARTED = 9,  // the engine could not run it; delivered like a failure
};

// Transfers that run at once; further requests wait in the engine's queue.
constexpr int32_t HTTP_MAX_ACTIVE = 8;
// A response body larger than this is refused (the transfer is cut and the
// request fails with nothing received).
constexpr int64_t HTTP_MAX_RESPONSE_BYTES = 64LL * 1024 * 1024;
// An announced length grows the data block up front by at most this much, so
// a hostile Content-Length cannot make us allocate before the bytes arrive.
constexpr uint32_t HTTP_MAX_PREALLOCATE = 1u << 20;

class HTTP_REQ_CONTEXT {
 public:
  // Takes the next id of the request counter, makes the response-header map
  // and lists the context in the async request list (always at its end: the
  // list keeps arrival order). Main thread.
  HTTP_REQ_CONTEXT(const char* url, int32_t dataSize, HttpProcessFn process, HttpCleanupFn cleanup, void* user,
                   bool append);
  virtual ~HTTP_REQ_CONTEXT();  // frees the data and destroys the header map
  HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
  HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

  // Grows the data block for an announced length (capped at
  // HTTP_MAX_PREALLOCATE) and records it as the content length.
  void ReserveFor(int64_t announced);
  // Appends one received piece, growing the block to 3/2 of itself as
  // needed; false (nothing stored) when the total would pass
  // HTTP_MAX_RESPONSE_BYTES.
  bool Append(const void* bytes, size_t count);
  uint32_t Capacity() const { return static_cast<uint32_t>(data.size()); }

  std::vector<uint8_t> data;  // filled with 0xFF when made or grown
  std::atomic<uint32_t> received{0};
  void* userData = nullptr;
  std::string url;  // empty when none
  HttpProcessFn process = nullptr;
  HttpCleanupFn cleanup = nullptr;
  HttpPerFrameFn perFrame = nullptr;
  bool active = true;
  std::atomic<int32_t> state{HTTP_STATE_MADE};
  int32_t id = 0;
  std::atomic<int32_t> httpStatus{200};
  int32_t responseHeaders = -1;  // ds_map index
  std::atomic<int32_t> contentLength{-1};
  // The engine's description of a failed transfer: the failing step's name,
  // ": ", the reason and "\n".
  std::string errorText;
  bool errorReported = false;  // main thread: the console has seen errorText
  AsyncRequest* listed = nullptr;
};

// The id the next context will take (the request counter).
int32_t Http_PeekNextId();
// The request counter itself: native extensions that number request records
// of their own read it through its address.
std::atomic<int32_t>& Http_RequestCounter();
// Takes the next id for async work that is listed without a context, so
// every async event of the runner has an id of its own.
int32_t Http_TakeNextId();

// Splits raw response header text into the context's header map: lines cut
// at every CR and LF; "key: value" lines only; the first value of a repeated
// name is kept. Neither argument is null.
void Http_ParseResponseHeaders(HTTP_REQ_CONTEXT* context, const char* headers);

// The request header text of a ds_map ("" for an index that names no map).
// *contentLength comes in as the body's size and goes out lowered to a
// smaller "Content-Length" value of the map; a "Content-Length" key written in
// exactly that case is sent with that number. A "Cookie" key sets *cookie.
// A pair whose key or value holds CR or LF is refused (not written), so a
// script cannot inject header lines.
std::string Http_BuildRequestHeaders(int32_t map, int64_t* contentLength, bool* cookie);

// The completion routine of text results (subtype 62): map with "id", "url",
// "result", "http_status", "response_headers", "status" (-1 when nothing was
// received). Frees the user data with MemoryManager::Free when there is one.
int32_t Http_CompleteText(HTTP_REQ_CONTEXT* context, void* user, int32_t* mapOut);

// --- The engine ------------------------------------------------------------------------------
// Each makes a context and queues its transfer; the id, or -1 when nothing
// was started. The clean-up routine (optional) runs after the process
// routine, before the context is deleted.
int32_t HTTP_Get(const char* url, HttpProcessFn process, void* user, HttpCleanupFn cleanup = nullptr);
int32_t HTTP_Post(const char* url, const char* formBody, HttpProcessFn process, HttpCleanupFn cleanup = nullptr,
                  void* user = nullptr);
// body may be null (no body); bodySize bytes of it are sent, or contentLength
// bytes when that is between 0 and bodySize.
int32_t HTTP_Request(const char* url, const char* method, const std::string& headers, const void* body,
                     size_t bodySize, int64_t contentLength, HttpProcessFn process, void* user, bool cookie,
                     HttpCleanupFn cleanup = nullptr);
// Transfers running or queued.
int32_t HttpEngine_PendingCount();
// Stops the engine: running transfers are cut, queued ones are marked
// "not started", and the worker threads are joined. The next request starts
// the engine again. Shut-down and tests.
void HttpEngine_Shutdown();

// Set by every http_* built-in that starts requests.
bool Http_InUse();

// Marks the runner's HTTP-in-use flag (every http_* built-in that starts
// requests sets it).
void Http_SetInUse();

// Request contexts, header text in both directions and the text completion
// routine.
#include "runner/world/net/http.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/core/zq_assert.h"
#include "runner/script/rvalue.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/world/stages/stages.h"

namespace {

std::atomic<int32_t> g_requestCounter{0};
std::atomic<bool> g_httpInUse{false};

// The stage sees our context through these: the per-frame routine copies the
// worker's published progress into the list record, which only the main
// thread reads.
void SyncFromContext(AsyncRequest* request) {
  auto* context = static_cast<HTTP_REQ_CONTEXT*>(request->user);
  if (context->perFrame != nullptr) context->perFrame(context);
  const int32_t state = context->state.load(std::memory_order_acquire);
  // A failed transfer's reason goes to the console once, when the scripts
  // asked for HTTP themselves.
  if (state == HTTP_STATE_COMPLETE && !context->errorReported) {
    context->errorReported = true;
    if (!context->errorText.empty() && Http_InUse()) DebugConsole().Output("HttpError:%s", context->errorText.c_str());
  }
  request->state = state == HTTP_STATE_NOT_STARTED ? static_cast<int32_t>(ASYNC_REQUEST_COMPLETE) : state;
  request->active = context->active;
  request->contentLength = context->contentLength.load(std::memory_order_relaxed);
  request->bytesReceived = context->received.load(std::memory_order_relaxed);
}

int32_t ProcessContext(AsyncRequest*, void* user, int32_t* asyncLoad) {
  auto* context = static_cast<HTTP_REQ_CONTEXT*>(user);
  return context->process != nullptr ? context->process(context, context->userData, asyncLoad) : 0;
}

void CleanupContext(AsyncRequest* request) {
  auto* context = static_cast<HTTP_REQ_CONTEXT*>(request->user);
  if (context == nullptr) return;
  if (context->cleanup != nullptr) context->cleanup(context);
  delete context;
  request->user = nullptr;
}

// The text of any value as it prints; the result is our own copy.
std::string TextOf(const RValue* v) {
  if (v->Kind() == KIND_STRING) {
    const char* s = RValue_GetCString(v);
    return s != nullptr ? s : "";
  }
  int capacity = 16;
  char* buffer = static_cast<char*>(MemoryManager::Alloc(static_cast<size_t>(capacity)));
  char* cursor = buffer;
  RValue_AppendText(&cursor, &buffer, &capacity, v);
  std::string out = buffer != nullptr ? buffer : "";
  MemoryManager::Free(buffer);
  return out;
}

bool HasLineBreak(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

// --- Contexts ------------------------------------------------------------------------------------------

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* u, int32_t dataSize, HttpProcessFn p, HttpCleanupFn c, void* user,
                                   bool /*append*/)
    : userData(user), url(u != nullptr ? u : ""), process(p), cleanup(c) {
  if (dataSize > 0) data.assign(static_cast<size_t>(dataSize), 0xFF);
  id = g_requestCounter.fetch_add(1);
  responseHeaders = DsMap_CreateWith(0);
  // The stage's list keeps arrival order, so every context goes to its end.
  listed = AsyncRequest_Add();
  listed->id = id;
  listed->state = HTTP_STATE_MADE;
  listed->url = url.c_str();
  listed->user = this;
  listed->perFrame = &SyncFromContext;
  listed->process = &ProcessContext;
  listed->cleanup = &CleanupContext;
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT() {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  if (responseHeaders >= 0 && DsMap_Get(responseHeaders) != nullptr) DsMap_DestroyIndex(responseHeaders);
}

void HTTP_REQ_CONTEXT::ReserveFor(int64_t announced) {
  if (announced < 0) return;
  contentLength.store(static_cast<int32_t>(std::min<int64_t>(announced, INT32_MAX)), std::memory_order_relaxed);
  const uint64_t wanted = std::min<uint64_t>(static_cast<uint64_t>(announced), HTTP_MAX_PREALLOCATE) + 1;
  if (wanted > data.size()) data.resize(static_cast<size_t>(wanted), 0xFF);
}

bool HTTP_REQ_CONTEXT::Append(const void* bytes, size_t count) {
  const uint32_t have = received.load(std::memory_order_relaxed);
  if (static_cast<uint64_t>(have) + count > static_cast<uint64_t>(HTTP_MAX_RESPONSE_BYTES)) return false;
  const size_t need = static_cast<size_t>(have) + count;
  if (need > data.size()) {
    size_t grown = data.size() + data.size() / 2;
    data.resize(std::max(grown, need), 0xFF);
  }
  if (count > 0) std::memcpy(data.data() + have, bytes, count);
  received.store(static_cast<uint32_t>(need), std::memory_order_relaxed);
  return true;
}

int32_t Http_PeekNextId() { return g_requestCounter.load(); }
std::atomic<int32_t>& Http_RequestCounter() { return g_requestCounter; }
int32_t Http_TakeNextId() { return g_requestCounter.fetch_add(1); }

// --- Header text ------------------------------------------------------------------------------------------

void Http_ParseResponseHeaders(HTTP_REQ_CONTEXT* context, const char* headers) {
  ZQ_ASSERT(context != nullptr && headers != nullptr, "the request's context and the received header text");
  std::lock_guard<Mutex> lock(Ds_Mutex());
  CDS_Map* map = DsMap_Get(context->responseHeaders);
  if (map == nullptr) return;
  const char* p = headers;
  while (*p != '\0') {
    const size_t length = std::strcspn(p, "\r\n");
    const std::string line(p, length);
    p += length;
    while (*p == '\r' || *p == '\n') ++p;
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    // Add keeps the value already there.
    map->AddKeyValue(line.substr(0, colon).c_str(), 0.0, line.substr(colon + 2).c_str());
  }
}

std::string Http_BuildRequestHeaders(int32_t mapIndex, int64_t* contentLength, bool* cookie) {
  std::lock_guard<Mutex> lock(Ds_Mutex());
  CDS_Map* map = DsMap_Get(mapIndex);
  if (map == nullptr) return "";
  struct Pair {
    bool stringKey;
    std::string key;
    std::string value;
  };
  std::vector<Pair> pairs;
  for (RValue* key = map->FindFirst(); key != nullptr; key = map->FindNext(key)) {
    const DsPair* pair = map->Find(key);
    if (pair == nullptr) break;
    pairs.push_back({key->Kind() == KIND_STRING, TextOf(&pair->key), TextOf(&pair->value)});
  }
  for (const Pair& pair : pairs) {
    if (!pair.stringKey) continue;
    if (strcasecmp(pair.key.c_str(), "Content-Length") == 0) {
      // A negative length would send a body of no defined size.
      const long value = std::atol(pair.value.c_str());
      if (value >= 0 && (*contentLength < 0 || value < *contentLength)) *contentLength = value;
    } else if (strcasecmp(pair.key.c_str(), "Cookie") == 0) {
      *cookie = true;
    }
  }
  std::string text;
  for (const Pair& pair : pairs) {
    if (HasLineBreak(pair.key) || HasLineBreak(pair.value)) continue;
    text += pair.key;
    text += ": ";
    if (pair.stringKey && pair.key == "Content-Length" && *contentLength >= 0)
      text += std::to_string(*contentLength);
    else
      text += pair.value;
    text += "\r\n";
  }
  return text;
}

// --- Completion ---------------------------------------------------------------------------------------------

int32_t Http_CompleteText(HTTP_REQ_CONTEXT* context, void* user, int32_t* mapOut) {
  const uint32_t received = context->received.load(std::memory_order_acquire);
  const std::string text(reinterpret_cast<const char*>(context->data.data()),
                         std::min<size_t>(received, context->data.size()));
  *mapOut = DsMap_CreateWith(6, "id", static_cast<double>(context->id), nullptr, "url", 0.0, context->url.c_str(),
                             "result", 0.0, text.c_str(), "http_status",
                             static_cast<double>(context->httpStatus.load()), nullptr, "response_headers",
                             static_cast<double>(context->responseHeaders), nullptr, "status",
                             received == 0 ? -1.0 : 0.0, nullptr);
  MemoryManager::Free(user);
  context->userData = nullptr;
  return 62;
}

bool Http_InUse() { return g_httpInUse.load(); }

void Http_SetInUse() { g_httpInUse = true; }

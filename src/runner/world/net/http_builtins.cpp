// The script front of HTTP requests: argument checks, the choice of body and
// of the route the response takes back.
#include "runner/world/net/http_builtins.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/rvalue.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/world/files/load_save.h"
#include "runner/world/net/http.h"

namespace {

constexpr int32_t kHttpAsyncSubtype = 62;

bool StartsWithScheme(const char* url) {
  return url != nullptr && (std::strncmp(url, "http://", 7) == 0 || std::strncmp(url, "https://", 8) == 0);
}

void SetHttpNumber(RValue* result, double value) { RValue_InitReal(result, value); }

char* CopyText(const char* text) {
  const size_t n = std::strlen(text);
  auto* copy = static_cast<char*>(MemoryManager::Alloc(n + 1));
  std::memcpy(copy, text, n + 1);
  return copy;
}

uint32_t Received(const HTTP_REQ_CONTEXT* context) {
  return std::min<uint32_t>(context->received.load(std::memory_order_acquire),
                            static_cast<uint32_t>(context->data.size()));
}

ZQ_BUILTIN(F_HttpGet) {
  SetHttpNumber(result, -1.0);
  Http_SetInUse();
  const char* url = Arg_GetString(args, 0);
  if (!StartsWithScheme(url)) return;
  SetHttpNumber(result, HTTP_Get(url, &Http_CompleteText, nullptr));
}

ZQ_BUILTIN(F_HttpGetFile) {
  SetHttpNumber(result, -1.0);
  Http_SetInUse();
  const char* url = Arg_GetString(args, 0);
  const char* name = Arg_GetString(args, 1);
  if (!StartsWithScheme(url)) return;
  // A refused name stays empty: the write then fails and the event says so.
  char path[1024] = "";
  LoadSave_GetSavePath(path, sizeof path, name);
  if (path[0] != '\0') Directory_CreateForFile(path);
  SetHttpNumber(result, HTTP_Get(url, &Http_CompleteFile, CopyText(path)));
}

ZQ_BUILTIN(F_HttpPostString) {
  SetHttpNumber(result, -1.0);
  Http_SetInUse();
  const char* url = Arg_GetString(args, 0);
  const char* text = Arg_GetString(args, 1);
  if (!StartsWithScheme(url)) return;
  SetHttpNumber(result, HTTP_Post(url, text != nullptr ? text : "", &Http_CompleteText));
}

// A string body is sent as it is. Any other body names a buffer: its used
// bytes are the body, or, when it is empty, it receives the response.
ZQ_BUILTIN(F_HttpRequest) {
  SetHttpNumber(result, -1.0);
  Http_SetInUse();
  std::string text;
  IBuffer* bodyBuffer = nullptr;
  int32_t responseBuffer = -1;
  if (args[3].Kind() == KIND_STRING) {
    const char* s = RValue_GetCString(&args[3]);
    if (s != nullptr) text = s;
  } else {
    const int32_t handle = Arg_GetInt32(args, 3);
    if (IBuffer* buffer = Buffer_FromIndex(handle)) {
      if (buffer->m_usedSize > 0)
        bodyBuffer = buffer;
      else
        responseBuffer = handle;
    }
  }
  // Start from the real size so a header can only lower it: a larger
  // Content-Length than the bytes we send would leave the server waiting.
  int64_t contentLength = bodyBuffer != nullptr ? bodyBuffer->m_usedSize : static_cast<int64_t>(text.size());
  bool cookie = false;
  const std::string headers = Http_BuildRequestHeaders(Arg_GetInt32(args, 2), &contentLength, &cookie);
  const char* url = Arg_GetString(args, 0);
  if (!StartsWithScheme(url)) return;
  const char* method = Arg_GetString(args, 1);
  if (method == nullptr) method = "GET";
  if (responseBuffer >= 0) {
    ++Buffer_FromIndex(responseBuffer)->m_refCount;
    SetHttpNumber(result, HTTP_Request(url, method, headers, nullptr, 0, -1, &Http_CompleteBuffer,
                                   reinterpret_cast<void*>(static_cast<intptr_t>(responseBuffer)), cookie));
    return;
  }
  if (bodyBuffer != nullptr) {
    SetHttpNumber(result, HTTP_Request(url, method, headers, bodyBuffer->m_pData,
                                   static_cast<size_t>(bodyBuffer->m_usedSize), contentLength, &Http_CompleteText,
                                   nullptr, cookie));
    return;
  }
  SetHttpNumber(result, HTTP_Request(url, method, headers, text.empty() ? nullptr : text.data(), text.size(),
                                 contentLength, &Http_CompleteText, nullptr, cookie));
}

ZQ_BUILTIN(F_HttpGetRequestCrossorigin) {
  RValue_InitString(result, "");
}

ZQ_BUILTIN(F_HttpSetRequestCrossorigin) {}

}  // namespace

int32_t Http_CompleteFile(HTTP_REQ_CONTEXT* context, void* user, int32_t* mapOut) {
  const char* path = user != nullptr ? static_cast<const char*>(user) : "";
  const uint32_t received = Received(context);
  const bool written = path[0] != '\0' && LoadSave_WriteSaveFile(path, context->data.data(), received);
  *mapOut = DsMap_CreateWith(6, "id", static_cast<double>(context->id), nullptr, "url", 0.0, context->url.c_str(),
                             "result", 0.0, path, "http_status", static_cast<double>(context->httpStatus.load()),
                             nullptr, "response_headers", static_cast<double>(context->responseHeaders), nullptr,
                             "status", written ? 0.0 : -1.0, nullptr);
  MemoryManager::Free(user);
  context->userData = nullptr;
  return kHttpAsyncSubtype;
}

int32_t Http_CompleteBuffer(HTTP_REQ_CONTEXT* context, void* user, int32_t* mapOut) {
  const auto handle = static_cast<int32_t>(reinterpret_cast<intptr_t>(user));
  const uint32_t received = Received(context);
  IBuffer* buffer = Buffer_FromIndex(handle);
  double position = 0;
  if (buffer != nullptr) {
    int32_t end = buffer->m_position;
    if (received > 0) {
      const int32_t copied = Buffer_CopyMemory(buffer, context->data.data(), static_cast<int32_t>(received), 0,
                                               static_cast<int32_t>(received), buffer->m_position, true,
                                               buffer->m_kind == buffer_wrap, false);
      if (copied >= 0) end = copied;
    }
    position = buffer->Seek(buffer_seek_start, end);
  }
  *mapOut = DsMap_CreateWith(8, "id", static_cast<double>(context->id), nullptr, "url", 0.0, context->url.c_str(),
                             "result", position, nullptr, "http_status",
                             static_cast<double>(context->httpStatus.load()), nullptr, "response_headers",
                             static_cast<double>(context->responseHeaders), nullptr, "contentLength",
                             static_cast<double>(received), nullptr, "sizeDownloaded", static_cast<double>(received),
                             nullptr, "status", received == 0 ? -1.0 : 0.0, nullptr);
  if (buffer != nullptr && --buffer->m_refCount < 0)
    DebugConsole_Printf("Decrementing buffer ref count to less than zero\n");
  context->userData = nullptr;
  return kHttpAsyncSubtype;
}

namespace {
const BuiltinDef kHttpFunctions[] = {
    {"http_post_string", F_HttpPostString, 2},
    {"http_get", F_HttpGet, 1},
    {"http_get_file", F_HttpGetFile, 2},
    {"http_request", F_HttpRequest, 4},
    {"http_get_request_crossorigin", F_HttpGetRequestCrossorigin, 0},
    {"http_set_request_crossorigin", F_HttpSetRequestCrossorigin, 1},
};
}  // namespace

void Register_HttpFunctions() { Builtin_RegisterTable(kHttpFunctions); }

// The HTTP engine over libcurl: a queue of transfers served by at most
// HTTP_MAX_ACTIVE worker threads, each running one blocking transfer at a
// time. A worker reads the response into the context and stores the state
// 7 as its last touch of it.
#include <curl/curl.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runner/world/net/http.h"

namespace {

struct HttpJob {
  HTTP_REQ_CONTEXT* context = nullptr;
  std::string method;
  std::string headers;
  std::string body;
  bool hasBody = false;
  bool cookie = false;
};

struct Engine {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<HttpJob> queue;
  std::vector<std::thread> workers;
  int32_t idle = 0;
  int32_t running = 0;
  std::atomic<bool> stopping{false};
};
Engine g_engine;

// What the callbacks of one transfer share.
struct Transfer {
  HTTP_REQ_CONTEXT* context;
  CURL* curl;
  std::string rawHeaders;  // of the latest response (redirects start over)
  bool responseRead = false;
  bool tooLarge = false;
};

// The response's status, headers and announced length, once per transfer:
// at the first body piece, or after the transfer when there was no body.
void ReadResponse(Transfer* t) {
  if (t->responseRead) return;
  t->responseRead = true;
  long status = 0;
  if (curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
  t->context->httpStatus.store(static_cast<int32_t>(status));
  Http_ParseResponseHeaders(t->context, t->rawHeaders.c_str());
  t->context->state.store(HTTP_STATE_READING, std::memory_order_release);
  curl_off_t length = -1;
  if (curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
    t->context->ReserveFor(static_cast<int64_t>(length));
}

size_t OnHeader(char* bytes, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (n >= 5 && std::string(bytes, 5) == "HTTP/") t->rawHeaders.clear();
  t->rawHeaders.append(bytes, n);
  return n;
}

size_t OnBody(char* bytes, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  ReadResponse(t);
  const size_t n = size * count;
  if (!t->context->Append(bytes, n)) {
    t->tooLarge = true;
    return 0;  // cuts the transfer
  }
  return n;
}

int OnProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return g_engine.stopping.load() ? 1 : 0; }

// Port 443 always means TLS, whatever scheme the URL names.
std::string SecureForPort443(const std::string& url) {
  CURLU* parts = curl_url();
  std::string out = url;
  if (parts != nullptr && curl_url_set(parts, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* port = nullptr;
    if (curl_url_get(parts, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parts, CURLUPART_PORT, &port, 0) == CURLUE_OK && std::string(scheme) == "http" &&
        std::string(port) == "443") {
      char* rewritten = nullptr;
      if (curl_url_set(parts, CURLUPART_SCHEME, "https", 0) == CURLUE_OK &&
          curl_url_get(parts, CURLUPART_URL, &rewritten, 0) == CURLUE_OK)
        out = rewritten;
      curl_free(rewritten);
    }
    curl_free(scheme);
    curl_free(port);
  }
  curl_url_cleanup(parts);
  return out;
}

// The failing step's name leads the error text: splitting the URL,
// connecting, sending, or reading the response.
const char* FailedStep(CURLcode code, bool responseRead) {
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return "InternetCanonicalizeUrl";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return "InternetConnect";
    default: return responseRead ? "InternetReadFile" : "HttpSendRequest";
  }
}

void Perform(HttpJob& job) {
  HTTP_REQ_CONTEXT* context = job.context;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) {
    context->httpStatus.store(0);
    context->errorText = "InternetReadFile: no transfer handle";
    return;
  }
  Transfer t{context, curl, {}, false, false};
  curl_slist* headerList = nullptr;
  for (size_t start = 0; start < job.headers.size();) {
    size_t end = job.headers.find("\r\n", start);
    if (end == std::string::npos) end = job.headers.size();
    if (end > start) headerList = curl_slist_append(headerList, job.headers.substr(start, end - start).c_str());
    start = end + 2;
  }
  const std::string url = SecureForPort443(context->url);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "Forgekit HTTP");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(HTTP_MAX_RESPONSE_BYTES));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  if (headerList != nullptr) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList);
  if (job.hasBody) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(job.body.size()));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, job.body.data());
    if (job.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, job.method.c_str());
  } else if (job.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (job.method != "GET") {
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, job.method.c_str());
  }
  const CURLcode code = curl_easy_perform(curl);
  ReadResponse(&t);
  if (code != CURLE_OK)
    context->errorText = std::string(FailedStep(code, !t.rawHeaders.empty())) + ": " + curl_easy_strerror(code) + "\n";
  // A body past the cap is not kept in part.
  if (t.tooLarge || code == CURLE_FILESIZE_EXCEEDED) context->received.store(0);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headerList);
}

void WorkerLoop() {
  std::unique_lock<std::mutex> lock(g_engine.mutex);
  for (;;) {
    ++g_engine.idle;
    g_engine.wake.wait(lock, [] { return g_engine.stopping.load() || !g_engine.queue.empty(); });
    --g_engine.idle;
    if (g_engine.stopping.load()) return;
    HttpJob job = std::move(g_engine.queue.front());
    g_engine.queue.pop_front();
    ++g_engine.running;
    lock.unlock();
    Perform(job);
    HTTP_REQ_CONTEXT* context = job.context;
    lock.lock();
    --g_engine.running;
    // Last touch: from here on the context belongs to the main thread.
    context->state.store(HTTP_STATE_COMPLETE, std::memory_order_release);
  }
}

int32_t Enqueue(HttpJob job) {
  static std::once_flag curlReady;
  std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  const int32_t id = job.context->id;
  std::lock_guard<std::mutex> lock(g_engine.mutex);
  g_engine.queue.push_back(std::move(job));
  // Idle workers that were woken but have not taken their job yet still
  // count as idle, so compare against the whole queue.
  if (static_cast<int32_t>(g_engine.queue.size()) > g_engine.idle &&
      static_cast<int32_t>(g_engine.workers.size()) < HTTP_MAX_ACTIVE)
    g_engine.workers.emplace_back(&WorkerLoop);
  g_engine.wake.notify_one();
  return id;
}

}  // namespace

int32_t HTTP_Get(const char* url, HttpProcessFn process, void* user, HttpCleanupFn cleanup) {
  HttpJob job;
  job.context = new HTTP_REQ_CONTEXT(url, 0, process, cleanup, user, false);
  job.method = "GET";
  return Enqueue(std::move(job));
}

int32_t HTTP_Post(const char* url, const char* formBody, HttpProcessFn process, HttpCleanupFn cleanup, void* user) {
  HttpJob job;
  job.context = new HTTP_REQ_CONTEXT(url, 0, process, cleanup, user, false);
  job.method = "POST";
  job.body = formBody != nullptr ? formBody : "";
  job.hasBody = true;
  return Enqueue(std::move(job));
}

int32_t HTTP_Request(const char* url, const char* method, const std::string& headers, const void* body,
                     size_t bodySize, int64_t contentLength, HttpProcessFn process, void* user, bool cookie,
                     HttpCleanupFn cleanup) {
  HttpJob job;
  job.context = new HTTP_REQ_CONTEXT(url, 0, process, cleanup, user, false);
  job.method = method != nullptr && *method != '\0' ? method : "GET";
  job.headers = headers;
  job.cookie = cookie;  // we keep no cookie store, so a script's own Cookie header is all that is sent
  if (body != nullptr) {
    const size_t sent =
        contentLength >= 0 && static_cast<uint64_t>(contentLength) < bodySize ? static_cast<size_t>(contentLength)
                                                                               : bodySize;
    job.body.assign(static_cast<const char*>(body), sent);
    job.hasBody = true;
  }
  return Enqueue(std::move(job));
}

int32_t HttpEngine_PendingCount() {
  std::lock_guard<std::mutex> lock(g_engine.mutex);
  return static_cast<int32_t>(g_engine.queue.size()) + g_engine.running;
}

void HttpEngine_Shutdown() {
  std::vector<std::thread> workers;
  {
    std::lock_guard<std::mutex> lock(g_engine.mutex);
    g_engine.stopping = true;
    workers.swap(g_engine.workers);
    g_engine.wake.notify_all();
  }
  for (std::thread& worker : workers) worker.join();
  std::lock_guard<std::mutex> lock(g_engine.mutex);
  for (HttpJob& job : g_engine.queue) {
    job.context->httpStatus.store(0);
    job.context->state.store(HTTP_STATE_NOT_STARTED, std::memory_order_release);
  }
  g_engine.queue.clear();
  g_engine.idle = 0;
  g_engine.running = 0;
  g_engine.stopping = false;
}

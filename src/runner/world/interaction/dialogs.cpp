#include "runner/world/interaction/dialogs.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "runner/core/console.h"
#include "runner/stdlib/ds/ds_map.h"
#include "runner/world/net/http.h"

namespace {

DialogBackend g_backend;

class DIALOG_REQ_CONTEXT;
// Oldest first; the front one is on screen.
std::deque<DIALOG_REQ_CONTEXT*> g_queue;

int32_t CompleteDialog(HTTP_REQ_CONTEXT* context, void* user, int32_t* mapOut);

class DIALOG_REQ_CONTEXT : public HTTP_REQ_CONTEXT {
 public:
  DIALOG_REQ_CONTEXT(DialogKind k, const char* c, const char* t, const char* d)
      : HTTP_REQ_CONTEXT(nullptr, 0, &CompleteDialog, nullptr, nullptr, true),
        caption(c != nullptr ? c : ""),
        text(t != nullptr ? t : ""),
        defaultText(d != nullptr ? d : ""),
        kind(k) {}
  // A request dropped before its event (a reset) must not stay queued.
  ~DIALOG_REQ_CONTEXT() override { Unqueue(); }

  void Unqueue() {
    for (auto it = g_queue.begin(); it != g_queue.end(); ++it) {
      if (*it != this) continue;
      g_queue.erase(it);
      return;
    }
  }

  std::string caption;
  std::string text;
  std::string defaultText;
  DialogKind kind;
};

const char* Safe(const char* s) { return s != nullptr ? s : ""; }

void PrintDialog(const char* caption, const char* text) { std::fprintf(stderr, "%s: %s\n", Safe(caption), Safe(text)); }

// Headless answers: the default button of each dialog.
void HeadlessShowModeless(const DialogShowInfo& info) {
  PrintDialog(info.caption, info.text);
  switch (info.kind) {
    case DIALOG_INPUT:
      Dialog_PostResult(info.id, 1, info.defaultText);
      break;
    case DIALOG_QUESTION:
      Dialog_PostResult(info.id, 1, "1");
      break;
    case DIALOG_MESSAGE:
      Dialog_PostResult(info.id, 1, "OK");
      break;
    case DIALOG_LOGIN:
      LoginDialog_PostResult(info.id, true, info.text, info.defaultText);
      break;
  }
}

void ShowNextQueued() {
  if (g_queue.empty()) return;
  const DIALOG_REQ_CONTEXT* request = g_queue.front();
  DialogShowInfo info;
  info.id = request->id;
  info.kind = request->kind;
  info.caption = request->caption.c_str();
  info.text = request->text.c_str();
  info.defaultText = request->defaultText.c_str();
  if (g_backend.showModeless != nullptr)
    g_backend.showModeless(info);
  else
    HeadlessShowModeless(info);
}

int32_t Enqueue(DialogKind kind, const char* caption, const char* text, const char* defaultText) {
  auto* request = new DIALOG_REQ_CONTEXT(kind, caption, text, defaultText);
  const int32_t id = request->id;
  const bool wasEmpty = g_queue.empty();
  g_queue.push_back(request);
  if (wasEmpty) ShowNextQueued();
  return id;
}

DIALOG_REQ_CONTEXT* FindQueued(int32_t id) {
  for (DIALOG_REQ_CONTEXT* request : g_queue)
    if (request->id == id) return request;
  return nullptr;
}

// Stores the answer and marks the request complete for the next async stage.
void Publish(DIALOG_REQ_CONTEXT* request, int32_t status, const std::string& data, uint32_t length) {
  request->data.assign(data.begin(), data.end());
  request->data.push_back(0);
  request->received.store(length, std::memory_order_relaxed);
  request->httpStatus.store(status, std::memory_order_relaxed);
  request->state.store(HTTP_STATE_COMPLETE, std::memory_order_release);
}

// The text at byte offset `from` of the answer, up to its terminator.
std::string DataText(const DIALOG_REQ_CONTEXT* request, size_t from) {
  const std::vector<uint8_t>& data = request->data;
  if (from >= data.size()) return "";
  const char* start = reinterpret_cast<const char*>(data.data() + from);
  return std::string(start, strnlen(start, data.size() - from));
}

int32_t CompleteDialog(HTTP_REQ_CONTEXT* context, void*, int32_t* mapOut) {
  auto* request = static_cast<DIALOG_REQ_CONTEXT*>(context);
  const double id = static_cast<double>(request->id);
  const int32_t status = request->httpStatus.load(std::memory_order_relaxed);
  switch (request->kind) {
    case DIALOG_INPUT:
    case DIALOG_QUESTION: {
      const std::string result = DataText(request, 0);
      const double value = request->kind == DIALOG_INPUT ? std::atof(result.c_str()) : (status != 0 ? 1.0 : 0.0);
      *mapOut = DsMap_CreateWith(4, "id", id, nullptr, "result", 0.0, result.c_str(), "value", value, nullptr,
                                 "status", static_cast<double>(status), nullptr);
      break;
    }
    case DIALOG_MESSAGE:
      *mapOut = DsMap_CreateWith(2, "id", id, nullptr, "status", static_cast<double>(status), nullptr);
      break;
    case DIALOG_LOGIN: {
      const size_t userLength = request->received.load(std::memory_order_relaxed);
      const std::string user = DataText(request, 0).substr(0, userLength);
      // The password follows the user name's terminator (or, for an empty
      // user name, the separator that stayed in place).
      const std::string password = DataText(request, userLength + 1);
      *mapOut = DsMap_CreateWith(4, "id", id, nullptr, "username", 0.0, user.c_str(), "password", 0.0,
                                 password.c_str(), "status", static_cast<double>(status), nullptr);
      break;
    }
  }
  request->Unqueue();
  ShowNextQueued();
  return kDialogAsyncSubtype;
}

}  // namespace

DialogBackend& Dialog_Backend() { return g_backend; }

bool QuestionDialog(const char* caption, const char* text) {
  bool yes;
  if (g_backend.question != nullptr) {
    yes = g_backend.question(Safe(caption), Safe(text));
  } else {
    PrintDialog(caption, text);
    yes = true;  // "Yes" is the default button
  }
  DebugConsole_Printf(yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
  return yes;
}

bool InputQuery(const char* caption, const char* prompt, const char* defaultText, std::string* answer) {
  if (g_backend.inputQuery != nullptr) return g_backend.inputQuery(Safe(caption), Safe(prompt), Safe(defaultText), answer);
  PrintDialog(caption, prompt);
  *answer = Safe(defaultText);
  return true;
}

std::string Dialog_DefaultExtension(const char* filter) {
  const char* bar = filter != nullptr ? std::strchr(filter, '|') : nullptr;
  if (bar == nullptr) return "";
  const char* end = std::strchr(bar + 1, '|');
  const std::string pattern = end != nullptr ? std::string(bar + 1, end) : std::string(bar + 1);
  const size_t dot = pattern.find('.');
  return dot != std::string::npos ? pattern.substr(dot + 1) : "";
}

// Headless file dialogs are cancelled: there is nobody to pick a file.
std::string Dialog_GetOpenFilename(const char* filter, const char* fileName, const char* folder, const char* title) {
  std::string path;
  if (g_backend.openFile != nullptr && g_backend.openFile(Safe(filter), Safe(fileName), folder, title, &path))
    return path;
  if (g_backend.openFile == nullptr) PrintDialog(title != nullptr ? title : "Open", fileName);
  return "";
}

std::string Dialog_GetSaveFilename(const char* filter, const char* fileName, const char* folder, const char* title) {
  std::string path;
  const std::string extension = Dialog_DefaultExtension(filter);
  if (g_backend.saveFile != nullptr &&
      g_backend.saveFile(Safe(filter), Safe(fileName), folder, title, extension.c_str(), &path))
    return path;
  if (g_backend.saveFile == nullptr) PrintDialog(title != nullptr ? title : "Save", fileName);
  return "";
}

int32_t InputQuery_Async(const char* caption, const char* prompt, const char* defaultText) {
  return Enqueue(DIALOG_INPUT, caption, prompt, defaultText);
}
int32_t QuestionDialog_Async(const char* caption, const char* text) {
  return Enqueue(DIALOG_QUESTION, caption, text, nullptr);
}
int32_t MessageDialog_Async(const char* caption, const char* text) {
  return Enqueue(DIALOG_MESSAGE, caption, text, nullptr);
}
int32_t LoginDialog_Async(const char* userName, const char* password) {
  return Enqueue(DIALOG_LOGIN, nullptr, userName, password);
}

void Dialog_PostResult(int32_t id, int32_t status, const char* text) {
  DIALOG_REQ_CONTEXT* request = FindQueued(id);
  if (request == nullptr) return;
  const std::string answer = Safe(text);
  if (request->kind == DIALOG_QUESTION)
    DebugConsole_Printf(status != 0 ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
  Publish(request, status, answer, static_cast<uint32_t>(answer.size() + 1));
}

void LoginDialog_PostResult(int32_t id, bool ok, const char* userName, const char* password) {
  DIALOG_REQ_CONTEXT* request = FindQueued(id);
  if (request == nullptr) return;
  if (!ok) {
    Publish(request, 0, "", 0);
    return;
  }
  const std::string user = Safe(userName);
  std::string text = user + "#" + Safe(password);
  const uint32_t length = static_cast<uint32_t>(user.size());
  if (length != 0) text[length] = '\0';
  Publish(request, length != 0 ? static_cast<int32_t>(length) + 1 : 0, text, length);
}

int32_t Dialog_QueuedCount() { return static_cast<int32_t>(g_queue.size()); }

void Dialogs_Reset() {
  g_backend = DialogBackend{};
  g_queue.clear();
}

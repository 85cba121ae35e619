#include "runner/script/error.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/main_thread.h"
#include "runner/core/memory.h"
#include "runner/script/array.h"
#include "runner/script/event_context.h"
#include "runner/script/exception.h"
#include "runner/script/stack_trace.h"
#include "runner/script/variable_names.h"

namespace {
constexpr size_t kReportSize = 1024;
// Every composed piece is cut to this many characters.
constexpr size_t kPieceSize = 32 * 1024;
constexpr int32_t kRoomEndGame = -400;
constexpr int32_t kNoRoomChange = -1;
constexpr int kDialogTabWidth = 7;
constexpr const char* kDialogRule = "___________________________________________";

ErrorState g_state;
ErrorHooks g_hooks;
int32_t g_roomChangeRequest = kNoRoomChange;

// The error state belongs to the main thread. A report from any other thread
// (job workers, the collector, audio, HTTP) is logged and goes no further.
void LogFromOtherThread(const char* text) { ReleaseConsole().Output("ERROR!!! :: %s\n", text); }

// Sized to the text (a deep stack makes many pieces), cut at the piece limit.
[[gnu::format(printf, 1, 2)]] std::string FormatPiece(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string piece;
  if (n > 0) {
    size_t length = static_cast<size_t>(n) < kPieceSize ? static_cast<size_t>(n) : kPieceSize - 1;
    piece.resize(length);
    std::vsnprintf(piece.data(), length + 1, format, args);
  }
  va_end(args);
  return piece;
}

std::string ComposeHeader(const char* message, int32_t actionNumber) {
  const EventContext& ctx = Event_Context();
  switch (ctx.eventType) {
    case -2:
      return FormatPiece("%sFATAL ERROR in Room Creation Code for room %s\n\n\n%s\n", "", Room_GetName(ctx.roomIndex),
                         message);
    case -1: {
      const char* prefix = ctx.shaderKind == 0 ? "FATAL ERROR in Vertex Shader compilation\n\nShaderName: "
                                               : "FATAL ERROR in Fragment Shader compilation\n\nShaderName: ";
      return FormatPiece("%s%s\n\n\n%s\n", prefix, ctx.shaderName ? ctx.shaderName : "", message);
    }
    case 100000:
      return FormatPiece("%sERROR in\naction number %d\nat time step%d\nof time line %s:\n\n\n%s", "", actionNumber,
                         ctx.eventSubtype, TimeLine_GetName(ctx.objectIndex), message);
    default:
      return FormatPiece("%sERROR in\naction number %d\nof %s\nfor object %s:\n\n\n%s", "", actionNumber,
                         Event_GetName(ctx.eventType, ctx.eventSubtype), Object_GetName(ctx.objectIndex), message);
  }
}
}  // namespace

ErrorState& Error_State() { return g_state; }
ErrorHooks& Error_Hooks() { return g_hooks; }
int32_t Error_LastRoomChangeRequest() { return g_roomChangeRequest; }

void Error_ResetState() {
  if (g_state.lastErrorText) RefString_Release(g_state.lastErrorText);
  g_state = ErrorState{};
  g_roomChangeRequest = kNoRoomChange;
}

void Error_Report(const char* format, ...) {
  char text[kReportSize];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format ? format : "", args);
  va_end(args);
  if (n < 0) text[0] = '\0';

  if (!MainThread::IsCurrent()) {
    LogFromOtherThread(text);
    return;
  }
  if (g_state.errorsSuppressed) {
    g_state.errorWhileSuppressed = true;
    return;
  }
  Error_Compose(text, true, false);
}

void Error_ReportHook(const char* text, int /*flag*/) { Error_Report("%s", text ? text : ""); }

void Error_Compose(const char* message, bool fatal, bool noThrow) {
  if (!message) message = "";
  if (!MainThread::IsCurrent()) {
    LogFromOtherThread(message);
    return;
  }
  const EventContext& ctx = Event_Context();

  // Action number, counted from 1; wraps rather than overflowing.
  int32_t actionNumber = static_cast<int32_t>(static_cast<uint32_t>(ctx.actionIndex) + 1u);
  // No bytecode context runs compiled scripts, so no debug line is known.
  int line = 0;

  // Stack-trace lines, innermost first.
  const char* scriptName = nullptr;
  std::vector<std::string> frames;
  for (const StackFrame* f = StackTrace_Top(); f; f = f->previous) {
    const char* name = f->name ? f->name : "unknown";
    if (f == StackTrace_Top()) scriptName = f->name;
    frames.push_back(f->line < 0 ? FormatPiece("%s", name) : FormatPiece("%s (line %d)", name, f->line));
  }

  std::string header = ComposeHeader(message, actionNumber);
  TErrStreamConsole longMessage;
  longMessage.Output("%s\n", header.c_str());

  if (!noThrow && Variable_NamesExist()) {
    std::vector<const char*> lines;
    lines.reserve(frames.size());
    for (const std::string& s : frames) lines.push_back(s.c_str());
    RValue value;
    Exception_Create(&value, message, longMessage.GetText(), scriptName ? scriptName : "unknown", line,
                     lines.data(), static_cast<int>(lines.size()));
    ZQFKLException exception(value);
    RValue_Free(&value);
    throw exception;
  }
  Error_Show(longMessage.GetText(), fatal);
}

void Error_Show(const char* text, bool fatal) {
  if (!text) text = "";
  if (!MainThread::IsCurrent()) {
    LogFromOtherThread(text);
    return;
  }
  if (g_state.gameAborted) return;
  if (g_state.abortOnAllErrors) fatal = true;

  if (!g_state.headless && g_state.showErrorDialog) {
    if (fatal) {
      Error_ShowDialog(text, false);
    } else if (Error_ShowDialog(text, true)) {
      fatal = true;
    }
  }

  // Keys held when the error appeared must not stay pressed afterwards.
  if (g_hooks.ioClear) g_hooks.ioClear();

  RefString* old = g_state.lastErrorText;
  g_state.lastErrorText = RefString_Create(text);
  if (old) RefString_Release(old);

  if (!g_state.errorsSuppressed) ReleaseConsole().Output("ERROR!!! :: %s\n", text);
  g_state.errorOccurred = true;

  if (fatal) {
    g_state.gameAborted = true;
    g_roomChangeRequest = kRoomEndGame;
    if (g_hooks.setRoomChange) g_hooks.setRoomChange(kRoomEndGame);
    if (g_hooks.postQuit) g_hooks.postQuit();
  }
}

char* Error_FormatDialogText(const char* text) {
  if (!text) text = "";
  std::string out = "\r\n";
  out += kDialogRule;
  out += "\r\n";

  std::string lineText;
  for (const char* p = text; *p; ++p) {
    char c = *p;
    if (c == '\t') {
      lineText.append(kDialogTabWidth, ' ');
    } else if (c == '\r' || c == '\n') {
      out += lineText;
      out += "\r\n";
      lineText.clear();
      // A pair (CR LF, LF CR, LF LF, CR CR) makes one break.
      if (p[1] == '\r' || p[1] == '\n') ++p;
    } else {
      lineText += c;
    }
  }
  out += lineText;

  char* result = static_cast<char*>(MemoryManager::Alloc(out.size() + 1));
  std::memcpy(result, out.c_str(), out.size() + 1);
  return result;
}

bool Error_ShowDialog(const char* text, bool allowIgnore) {
  char* framed = Error_FormatDialogText(text);
  bool abort;
  if (g_hooks.debuggerConnected && g_hooks.debuggerConnected()) {
    // The debugger shows the error and holds the game until it resumes.
    if (g_hooks.debuggerTakeError) g_hooks.debuggerTakeError(framed);
    abort = false;
  } else if (g_hooks.showDialog) {
    abort = g_hooks.showDialog(framed, allowIgnore) == 1;
  } else {
    // No window system: the dialog becomes text on stderr and takes its
    // default answer, Abort.
    std::fprintf(stderr, "Code Error%s\n", framed);
    std::fflush(stderr);
    abort = true;
  }
  MemoryManager::Free(framed);
  return abort;
}

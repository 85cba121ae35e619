// The debugger link: the loopback server and its one connection, request
// dispatch, the status reply, the event-message queue, collected console
// text, frame stepping and the breakpoints.
//
// Sections: Link state / Server / Requests / Breakpoints / Frame service /
// Start-up.
#include "runner/net/debugger_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/main_thread.h"
#include "runner/core/memory.h"
#include "runner/core/mutex.h"
#include "runner/core/timing.h"
#include "runner/net/debugger_code.h"
#include "runner/net/debugger_packet.h"
#include "runner/net/debugger_values.h"
#include "runner/script/breakpoints.h"
#include "runner/script/error.h"
#include "runner/script/profiler.h"
#include "runner/script/stack_trace.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/interaction/interaction_builtins.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/debug_builtins.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/seams.h"

namespace {

// --- Link state ---

constexpr int64_t kPingPeriod = 500000;            // microseconds
constexpr size_t kConsoleTextSize = 32768;          // bytes of collected console text
constexpr size_t kMessageQueueLimit = 4096;
constexpr size_t kFrameSampleLimit = 128;
constexpr uint32_t kBreakWord = 0xFFFF0000u;        // the interpreter's "break"
constexpr size_t kBreakConditionLimit = 64 * 1024;  // bytes of one breakpoint's condition

struct QueuedMessage {
  int32_t type;
  std::string text;
};

struct Link {
  int listenFd = -1;
  int clientFd = -1;
  uint16_t port = 0;
  std::vector<uint8_t> received;  // bytes of the next request(s)
  bool connected = false;
  bool quitRequested = false;
  int64_t lastService = 0;
  // Announcing.
  uint16_t pingPort = 0;
  int pingFd = -1;
  int64_t lastPing = 0;
  // Pause and frame stepping.
  bool paused = false;
  int32_t stepRequest = -1;
  int32_t stepLine = -1;
  uint32_t stepCode = 0;
  int32_t stepDepth = 0;
  std::string stepFunction;  // the compiled function the step was asked in
  bool stepInScript = false;  // asked while a script was paused: stops at lines
  int32_t instanceUnderMouse = -1;
  // The breakpoints as (code position, line), for the line hook.
  std::vector<std::pair<int32_t, int32_t>> lineBreaks;
  // Status figures.
  std::vector<QueuedMessage> messages;
  bool messagesOverflowed = false;
  std::string consoleText;
  bool collectingConsole = false;
  std::vector<float> frameSamples;
  double frameSum = 0.0;
  int64_t frameCount = 0;
  int64_t lastFrame = 0;
  bool breakpointsChanged = false;
  bool breakpointsChanging = false;
  // An error shown to the debugger instead of the dialog.
  std::string pendingMessage;
  bool hasPendingMessage = false;
  int32_t breakState = 0;
};
Link g_link;

// The thread that serves the link while a modal dialog blocks the main
// thread; its record (with "TermMutex") exists only while one runs.
std::unique_ptr<ThreadRecord> g_modalThread;
int32_t g_modalDepth = 0;

// Console lines may come from any thread.
Mutex& ConsoleTextMutex() {
  static Mutex mutex("DebugConsoleText");
  return mutex;
}

Mutex& ServerMutex() {
  static Mutex mutex("SocketMutex");
  return mutex;
}

// A data file built for debugging comes with its debug companion.
bool DebugBuild() { return !GameFile_DebugCompanionImage().empty(); }

// The line hook runs only while a debugger is connected and a breakpoint or
// a step inside a script waits for it.
void UpdateLineHook() {
  g_link.lineBreaks.clear();
  const DebugBreakpoint* table = DebugBreakpointTable();
  for (int32_t i = 0; i < kBreakpointCount; ++i) {
    int32_t position = -1, line = -1;
    if (table[i].address != kBreakpointFree && DebugCode_Locate(table[i].address, &position, &line))
      g_link.lineBreaks.emplace_back(position, line);
  }
  const bool connected = g_link.listenFd >= 0 && g_link.connected;
  StackTrace_ArmLineHook(connected &&
                         (!g_link.lineBreaks.empty() || (g_link.stepRequest >= 0 && g_link.stepInScript)));
}

void SetPaused(bool paused) {
  g_link.paused = paused;
  g_link.stepRequest = -1;
  g_link.stepLine = -1;
  g_link.stepCode = 0;
  g_link.stepDepth = 0;
  g_link.stepFunction.clear();
  g_link.stepInScript = false;
  Run_SetPaused(paused);
  Profiler_SetPaused(paused);
  UpdateLineHook();
}

// Frames of running compiled code, innermost included.
int32_t ScriptDepth() {
  int32_t depth = 0;
  for (const StackFrame* f = StackTrace_Top(); f != nullptr && depth < 1 << 20; f = f->previous) ++depth;
  return depth;
}

uint32_t CodePositionOf(const char* function) {
  const std::vector<int32_t>* positions = DebugCode_PositionsOfFunction(function);
  return positions != nullptr && !positions->empty() ? static_cast<uint32_t>(positions->front()) : 0u;
}

// --- Breakpoints ---

// Every write goes through the code-word table: an address that is not one
// of its words is never written.
void WriteBreakWords(bool restore) {
  DebugBreakpoint* table = DebugBreakpointTable();
  for (int32_t i = 0; i < kBreakpointCount; ++i) {
    DebugBreakpoint& entry = table[i];
    if (entry.address == kBreakpointFree) continue;
    uint32_t* word = DebugCode_FindWord(entry.address);
    if (word == nullptr) {
      Breakpoint_Clear(entry.address);  // the code table changed under it
      continue;
    }
    *word = restore ? entry.savedWord : kBreakWord;
  }
}

// Sets (enable) or removes one breakpoint; false when the address is not a
// code word of ours or no slot is free.
bool SetBreakpoint(uint64_t address, bool enable, const uint8_t* condition, uint32_t conditionSize) {
  uint32_t* word = DebugCode_FindWord(address);
  if (word == nullptr) {
    DebugConsole().Output("Debugger: refused breakpoint at 0x%llx: not a code address\n",
                          static_cast<unsigned long long>(address));
    return false;
  }
  DebugBreakpoint* table = DebugBreakpointTable();
  if (!enable) {
    for (int32_t i = 0; i < kBreakpointCount; ++i)
      if (table[i].address == address) *word = table[i].savedWord;
    Breakpoint_Clear(address);
    return true;
  }
  DebugBreakpoint* slot = nullptr;
  for (int32_t i = 0; i < kBreakpointCount && slot == nullptr; ++i)
    if (table[i].address == address) slot = &table[i];
  for (int32_t i = 0; i < kBreakpointCount && slot == nullptr; ++i)
    if (table[i].address == kBreakpointFree) slot = &table[i];
  if (slot == nullptr) return false;
  if (slot->address != address) slot->savedWord = *word;
  slot->address = address;
  MemoryManager::Free(slot->condition);
  slot->condition = nullptr;
  slot->conditionSize = 0;
  if (condition != nullptr && conditionSize > 0) {
    slot->condition = static_cast<uint8_t*>(MemoryManager::Alloc(conditionSize));
    std::memcpy(slot->condition, condition, conditionSize);
    slot->conditionSize = conditionSize;
  }
  return true;
}

void FreeAllBreakpoints() {
  WriteBreakWords(/*restore=*/true);
  Breakpoints_Reset();
  UpdateLineHook();
}

// Command 9: a word that is not read, then the list.
void ReadBreakpoints(const uint8_t* packet, size_t length) {
  DebugReader r(packet, length, DEBUG_PACKET_HEADER_SIZE + 4);
  uint32_t count = 0;
  if (!r.U32(&count)) return;
  g_link.breakpointsChanging = true;
  WriteBreakWords(/*restore=*/true);
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t address = 0;
    uint32_t enable = 0, size = 0;
    if (!r.U64(&address) || !r.U32(&enable)) break;
    const uint8_t* condition = nullptr;
    if (DebugBuild()) {
      if (!r.U32(&size) || size > kBreakConditionLimit || size > r.Remaining()) break;
      condition = packet + (length - r.Remaining());
      r.Skip(size);
    }
    SetBreakpoint(address, enable != 0, condition, size);
  }
  g_link.breakpointsChanging = false;
  g_link.breakpointsChanged = true;
  UpdateLineHook();
}

// --- Requests ---

void WriteFrameTimes(DebugReply& reply) {
  if (DebugBuild()) {
    reply.U32(static_cast<uint32_t>(g_link.frameSamples.size()));
    double sum = 0.0;
    for (float sample : g_link.frameSamples) {
      reply.F32(sample);
      sum += sample;
    }
    const double average = g_link.frameSamples.empty() ? 0.0 : sum / static_cast<double>(g_link.frameSamples.size());
    reply.S32(average > 0.0 ? static_cast<int32_t>(1000000.0 / average) : 0);
    g_link.frameSamples.clear();
  } else {
    reply.S32(g_link.frameCount > 0 ? static_cast<int32_t>(g_link.frameSum / static_cast<double>(g_link.frameCount))
                                    : 0);
    g_link.frameSum = 0.0;
    g_link.frameCount = 0;
  }
}

void WriteStatus(DebugReader& r, DebugReply& reply) {
  uint32_t echo = 0;
  int32_t flags = 0;
  r.U32(&echo);
  r.S32(&flags);
  reply.U32(g_link.paused ? 1u : 0u);
  reply.U32(echo);
  WriteFrameTimes(reply);
  const int64_t pools = MemoryManager::GetPoolUsage();
  const int64_t inUse = MemoryManager::LiveHeapBytes() - pools - static_cast<int64_t>(g_link.consoleText.capacity());
  reply.U32(static_cast<uint32_t>(std::max<int64_t>(0, inUse)));
  reply.U64(static_cast<uint64_t>(std::max<int64_t>(0, pools)));
  if (DebugBuild()) {
    reply.U16(static_cast<uint16_t>(g_link.messages.size()));
    for (const QueuedMessage& m : g_link.messages) {
      reply.U16(static_cast<uint16_t>(m.type));
      reply.U32(static_cast<uint32_t>(m.text.size() + 1));
      reply.Raw(m.text.c_str(), m.text.size() + 1);
    }
    g_link.messages.clear();
    g_link.messagesOverflowed = false;
  }
  {
    std::lock_guard<Mutex> lock(ConsoleTextMutex());
    reply.String(g_link.consoleText.c_str());
    g_link.consoleText.clear();
  }
  // Bit 1: the debugger measures raw frame times, so the frame wait is off.
  Run_SetFrameWaitEnabled((flags & 2) == 0);
  // Bit 0 switches the profiler; its data since the last pull follows. The
  // modal thread answers while the main thread is inside a frame, whose tree
  // is not for another thread to read or reset: it sends "no data".
  std::vector<uint8_t> profile;
  if (MainThread::IsCurrent()) {
    Profiler_SetEnabled((flags & 1) != 0);
    Profiler_WriteFrameData(&profile);
  } else {
    profile.assign(4, 0);
  }
  reply.Raw(profile.data(), profile.size());
}

// One answer of a buffered request; false for a command this runner does
// not serve (its parameters cannot be skipped, so a batch stops there).
bool ReadCommand(int32_t command, DebugReader& r, DebugReply& reply) {
  switch (command) {
    case 1: WriteStatus(r, reply); return true;
    case 7: return Debug_WriteInstances(r, reply);
    case 8: return Debug_WriteStructs(r, reply);
    case 10: return Debug_WriteWatches(r, reply);
    case 11: return Debug_WriteMemory(r, reply, g_link.paused);
    case 12: return Debug_WriteArrays(r, reply);
    case 13: return Debug_WriteDataStructures(r, reply);
    case 15: reply.U32(static_cast<uint32_t>(g_link.instanceUnderMouse)); return true;
    case 16: return Debug_WriteBuffers(r, reply);
    case 17: return Debug_SetValue(r, reply);
    case 18: return Debug_WriteSurfaces(r, reply);
    default:
      DebugConsole().Output("Debug_ReadCommand: unknown command %d\n", command);
      return false;
  }
}

bool BufferedRequest(uint32_t command, const uint8_t* packet, size_t length, DebugReply& reply) {
  DebugReader r(packet, length, DEBUG_PACKET_HEADER_SIZE);
  reply.Begin(static_cast<int32_t>(command));
  if (command != 19) {
    if (ReadCommand(static_cast<int32_t>(command), r, reply)) return true;
    DebugConsole().Output("Debugger: malformed request %u\n", command);
    return false;
  }
  int32_t count = 0;
  if (!r.S32(&count) || count < 0) return false;
  const size_t countAt = reply.Position();
  reply.S32(0);
  int32_t answered = 0;
  for (; answered < count; ++answered) {
    int32_t entry = 0;
    if (!r.S32(&entry) || entry == 19) break;
    const size_t at = reply.Position();
    reply.S32(entry);
    if (!ReadCommand(entry, r, reply)) {
      reply.Truncate(at);  // the entry that has no answer
      break;
    }
  }
  reply.PatchU32(countAt, static_cast<uint32_t>(answered));
  return true;
}

// --- Server ---

void CloseFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void DestroyPingSocket() {
  if (g_link.pingFd >= 0) ReleaseConsole().Output("DebuggerDestroyIPSocket %d\n", g_link.pingFd);
  CloseFd(g_link.pingFd);
  g_link.pingPort = 0;
}

void SendAll(const std::vector<uint8_t>& bytes) {
  size_t sent = 0;
  while (sent < bytes.size() && g_link.clientFd >= 0) {
    const ssize_t n = send(g_link.clientFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // the send timeout or a dead peer: the next read notices
    }
  }
}

void Disconnect() {
  CloseFd(g_link.clientFd);
  g_link.received.clear();
  FreeAllBreakpoints();
  if (g_link.paused) SetPaused(false);
  Debug_OnConnect(false);
}

void AcceptClient() {
  const int fd = accept(g_link.listenFd, nullptr, nullptr);
  if (fd < 0) return;
  if (g_link.clientFd >= 0) {
    close(fd);  // one debugger at a time
    return;
  }
  // Replies go out whole: a blocking socket with a bound on each send.
  timeval timeout{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  g_link.clientFd = fd;
  DestroyPingSocket();
  Debug_OnConnect(true);
}

// Reads what arrived and answers every whole request in it.
void ServeClient() {
  uint8_t piece[16384];
  for (;;) {
    const ssize_t n = recv(g_link.clientFd, piece, sizeof piece, MSG_DONTWAIT);
    if (n > 0) {
      g_link.received.insert(g_link.received.end(), piece, piece + n);
      if (g_link.received.size() >= DEBUG_PACKET_HEADER_SIZE) break;  // serve before reading more
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n < 0 && errno == EINTR) continue;
    Disconnect();
    return;
  }
  while (g_link.clientFd >= 0 && g_link.received.size() >= DEBUG_PACKET_HEADER_SIZE) {
    DebugReader r(g_link.received.data(), g_link.received.size());
    uint32_t magic = 0, second = 0, length = 0;
    r.U32(&magic);
    r.U32(&second);
    r.U32(&length);
    if (magic != DEBUG_PACKET_MAGIC || second != DEBUG_PACKET_SECOND_WORD || length < DEBUG_PACKET_HEADER_SIZE ||
        length > DEBUG_PACKET_MAX_SIZE) {
      DebugConsole().Output("Debugger: bad packet header, dropping the connection\n");
      Disconnect();
      return;
    }
    if (g_link.received.size() < length) return;  // the rest comes later
    DebugReply reply;
    if (ProcessDebugPacket(g_link.received.data(), length, reply)) SendAll(reply.Finish());
    g_link.received.erase(g_link.received.begin(), g_link.received.begin() + length);
  }
}

void ServerProcess() {
  std::lock_guard<Mutex> lock(ServerMutex());
  if (g_link.listenFd < 0) return;
  AcceptClient();
  if (g_link.clientFd >= 0) ServeClient();
}

void Announce(int64_t now) {
  if (g_link.pingPort == 0 || g_link.connected || now - g_link.lastPing < kPingPeriod) return;
  std::lock_guard<Mutex> lock(ServerMutex());
  g_link.lastPing = now;
  ReleaseConsole().Output("PingIP %s Port:%d\n", "127.0.0.1", g_link.pingPort);
  if (g_link.pingFd < 0) g_link.pingFd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  if (g_link.pingFd < 0) return;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(g_link.pingPort);
  static const char kPing[] = "FKR:Ping";
  const ssize_t sent =
      sendto(g_link.pingFd, kPing, sizeof kPing - 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  DebugConsole().Output("---sent= %d\n", static_cast<int32_t>(sent));
}

}  // namespace

// --- Requests ---

bool ProcessDebugPacket(const uint8_t* packet, size_t length, DebugReply& reply) {
  DebugRequestHeader header;
  if (!DebugPacket_ReadHeader(packet, length, &header)) return false;
  length = header.length;
  switch (header.command) {
    case 2:
      reply.Begin(2);
      Debug_WriteCodeData(reply);
      return true;
    case 3:
      SetPaused(true);
      return false;
    case 4:
      SetPaused(false);
      return false;
    case 5: return false;
    case 6: {
      // Asked while a script is paused at a line, the step stops at a later
      // line (mode 0 into: the next line run; 1 over: the next line at this
      // call depth or above; 2 out: the next line above this depth); asked
      // between frames it runs one frame (line -1, code 0, depth 0).
      DebugReader r(packet, length, DEBUG_PACKET_HEADER_SIZE);
      uint32_t mode = 0;
      r.U32(&mode);
      SetPaused(false);
      g_link.stepRequest = static_cast<int32_t>(std::min<uint32_t>(mode, 0x7FFFFFFFu));
      if (const StackFrame* top = StackTrace_Top()) {
        g_link.stepLine = top->line;
        g_link.stepFunction = top->name != nullptr ? top->name : "";
        g_link.stepCode = CodePositionOf(top->name);
        g_link.stepDepth = ScriptDepth();
        g_link.stepInScript = true;
      }
      UpdateLineHook();
      return false;
    }
    case 9: ReadBreakpoints(packet, length); return false;
    case 14:
      g_link.breakpointsChanged = true;
      WriteBreakWords(/*restore=*/true);
      RoomChangeCode() = ROOM_CHANGE_RESTART;
      if (g_link.paused) SetPaused(false);
      return false;
    case 20:
      ReleaseConsole().Output("Got Debugger quit command\n");
      g_link.quitRequested = true;
      return false;
    case 21: {
      const std::vector<uint8_t>& companion = GameFile_DebugCompanionImage();
      reply.Begin(-1);
      if (companion.empty())
        reply.U32(0);
      else
        reply.Raw(companion.data(), companion.size());
      DebugConsole().Output("Debug_SendZQDebug: packet size %d\n", static_cast<int32_t>(reply.Position()));
      return true;
    }
    case 1:
    case 7:
    case 8:
    case 10:
    case 11:
    case 12:
    case 13:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19: return BufferedRequest(header.command, packet, length, reply);
    default:
      ReleaseConsole().Output("ProcessDebugPacket called with unknown command %d\n",
                              static_cast<int32_t>(header.command));
      return false;
  }
}

void Debug_OnConnect(bool connected) {
  g_link.connected = connected;
  UpdateLineHook();
  if (connected) {
    ReleaseConsole().Output("Debugger connected\n");
  } else {
    ReleaseConsole().Output("Debugger disconnected\n");
    Run_SetFrameWaitEnabled(true);
    Profiler_SetEnabled(false);
  }
}

bool Debug_IsConnected() { return g_link.listenFd >= 0 && g_link.connected; }
bool Debug_IsPaused() { return g_link.paused; }

void Debug_QueueMessage(int32_t type, const char* format, ...) {
  if (g_link.listenFd < 0 || !DebugBuild()) return;
  if (g_link.messages.size() >= kMessageQueueLimit) {
    g_link.messagesOverflowed = true;
    return;
  }
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_link.messages.push_back({type, text});
}

int32_t Debug_QueuedMessageCount() { return static_cast<int32_t>(g_link.messages.size()); }

void Debug_AppendLogText(const char* text) {
  if (text == nullptr) return;
  const size_t n = std::strlen(text);
  std::lock_guard<Mutex> lock(ConsoleTextMutex());
  if (!g_link.collectingConsole) return;
  if (g_link.consoleText.size() + n > kConsoleTextSize - 2) return;
  g_link.consoleText.append(text, n);
}

void Debug_ApplyBreakpoints() {
  if (g_link.listenFd < 0 || !g_link.breakpointsChanged) return;
  g_link.breakpointsChanged = false;
  WriteBreakWords(/*restore=*/false);
}

// --- Pausing inside a script ---

int32_t Debug_WaitWhilePaused() {
  SetPaused(true);
  while (g_link.listenFd >= 0 && g_link.clientFd >= 0 && g_link.paused && RoomChangeCode() != ROOM_CHANGE_END_GAME) {
    g_link.lastService = Timing_Microseconds();
    if (Seam_Window().pumpMessages != nullptr) Seam_Window().pumpMessages();
    // Wait for the debugger's next bytes, a little at a time.
    pollfd p{g_link.clientFd, POLLIN, 0};
    poll(&p, 1, 5);
    ServerProcess();
    if (g_link.stepRequest >= 0) return 1;
  }
  if (g_link.paused && (g_link.listenFd < 0 || g_link.clientFd < 0)) SetPaused(false);
  return 0;
}

void Debug_TakeError(const char* text) {
  g_link.pendingMessage = text != nullptr ? text : "";
  g_link.hasPendingMessage = true;
  g_link.breakState = -1;
  g_link.stepRequest = -1;
  Debug_WaitWhilePaused();
  g_link.breakState = 0;
  g_link.pendingMessage.clear();
  g_link.hasPendingMessage = false;
}

const char* Debug_PendingMessage() { return g_link.hasPendingMessage ? g_link.pendingMessage.c_str() : nullptr; }

void Debug_WritePendingString(DebugReply& reply) {
  reply.String(g_link.hasPendingMessage ? g_link.pendingMessage.c_str() : "");
  g_link.pendingMessage.clear();
  g_link.hasPendingMessage = false;
}

int32_t Debug_BreakState() { return g_link.breakState; }

// --- Modal dialogs ---

namespace {

int ModalThreadMain(ThreadRecord* record) {
  while (!Thread_StopRequested(record)) {
    ServerProcess();
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  return 0;
}

}  // namespace

void Debug_BeginModal() {
  if (g_link.listenFd < 0) return;
  Profiler_SetPaused(true);
  ++g_modalDepth;
  if (g_modalThread != nullptr) return;
  g_modalThread = std::make_unique<ThreadRecord>();
  if (!Thread_Start(g_modalThread.get(), &ModalThreadMain, nullptr, "Debugger Thread", 1)) {
    DebugConsole().Output("Debugger: cannot start the modal thread (error %d)\n", g_modalThread->lastError);
    g_modalThread.reset();
  }
}

void Debug_EndModal() {
  if (g_modalDepth > 0 && --g_modalDepth == 0) Profiler_SetPaused(false);
  if (g_modalDepth > 0 || g_modalThread == nullptr) return;
  Thread_RequestStop(g_modalThread.get());
  Thread_WaitForExit(g_modalThread.get());
  g_modalThread.reset();
}

bool Debug_ModalThreadRunning() { return g_modalThread != nullptr && g_modalThread->running.load(); }

namespace {

bool StepStopsAt(const StackFrame* frame) {
  if (g_link.stepRequest < 0 || !g_link.stepInScript) return false;
  const int32_t depth = ScriptDepth();
  const bool moved = depth != g_link.stepDepth || frame->line != g_link.stepLine ||
                     frame->name == nullptr || g_link.stepFunction != frame->name;
  switch (g_link.stepRequest) {
    case 1: return moved && depth <= g_link.stepDepth;
    case 2: return depth < g_link.stepDepth;
    default: return moved;
  }
}

// A breakpoint with a condition pauses only when the condition's program
// fails or yields more than 0.5.
bool ConditionHolds(int32_t position, int32_t line) {
  const uint64_t address = DebugCode_LineAddress(position, line);
  const DebugBreakpoint* table = DebugBreakpointTable();
  for (int32_t i = 0; i < kBreakpointCount; ++i)
    if (table[i].address == address) return Debug_EvaluateCondition(table[i].condition, table[i].conditionSize) != 0;
  return true;
}

bool BreakpointAt(const StackFrame* frame) {
  if (g_link.lineBreaks.empty()) return false;
  const std::vector<int32_t>* positions = nullptr;
  bool looked = false;
  for (const auto& [position, line] : g_link.lineBreaks) {
    if (line != frame->line) continue;
    if (!looked) {
      positions = DebugCode_PositionsOfFunction(frame->name);
      looked = true;
    }
    if (positions != nullptr && std::find(positions->begin(), positions->end(), position) != positions->end())
      return ConditionHolds(position, line);
  }
  return false;
}

// Compiled code reached a line while the hook is armed.
void OnScriptLine(StackFrame* frame) {
  if (g_link.listenFd < 0 || !g_link.connected || frame == nullptr) return;
  if (!StepStopsAt(frame) && !BreakpointAt(frame)) return;
  Debug_WaitWhilePaused();
}

}  // namespace

// --- Start and stop ---

bool Debug_StartServer(uint16_t port) {
  if (g_link.listenFd >= 0) return false;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // never reachable from another machine
  addr.sin_port = htons(port);
  socklen_t size = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    DebugConsole().Output("Debugger: cannot listen on 127.0.0.1:%d (errno %d)\n", port, errno);
    close(fd);
    return false;
  }
  g_link = Link{};
  g_link.listenFd = fd;
  g_link.port = ntohs(addr.sin_port);
  g_link.collectingConsole = true;
  g_link.lastFrame = Timing_Microseconds();
  ConsoleSettings& console = Console_Settings();
  console.debuggerAppend = &Debug_AppendLogText;
  console.debuggerActive = true;
  DebugCode_RebuildWords();
  StackTrace_SetLineHook(&OnScriptLine);
  ReleaseConsole().Output("Debugger listening on 127.0.0.1:%d\n", g_link.port);
  return true;
}

uint16_t Debug_ServerPort() { return g_link.listenFd >= 0 ? g_link.port : 0; }
bool Debug_ServerExists() { return g_link.listenFd >= 0; }

void Debug_StopServer() {
  // The modal thread serves this server: it goes first.
  if (g_modalThread != nullptr) {
    Thread_RequestStop(g_modalThread.get());
    Thread_WaitForExit(g_modalThread.get());
    g_modalThread.reset();
  }
  g_modalDepth = 0;
  {
    std::lock_guard<Mutex> lock(ServerMutex());
    if (g_link.clientFd >= 0) Disconnect();
    DestroyPingSocket();
    CloseFd(g_link.listenFd);
  }
  FreeAllBreakpoints();
  ConsoleSettings& console = Console_Settings();
  if (console.debuggerAppend == &Debug_AppendLogText) {
    console.debuggerActive = false;
    console.debuggerAppend = nullptr;
  }
  g_link = Link{};
  StackTrace_SetLineHook(nullptr);
}

void Debug_SetPingPort(uint16_t port) {
  g_link.pingPort = port;
  g_link.lastPing = 0;
}

// --- Frame service ---

void Debug_Tick() {
  if (g_link.listenFd < 0) return;
  const int64_t now = Timing_Microseconds();
  g_link.lastService = now;
  // A step asked for before this tick's frame has now run its frame.
  const bool stepping = g_link.stepRequest >= 0;
  WriteBreakWords(/*restore=*/true);
  ServerProcess();
  if (g_link.listenFd < 0) return;
  if (!g_link.breakpointsChanging) WriteBreakWords(/*restore=*/false);
  Announce(now);
  if (!g_link.paused) {
    const auto frame = static_cast<float>(now - g_link.lastFrame);
    if (DebugBuild()) {
      if (g_link.frameSamples.size() < kFrameSampleLimit) g_link.frameSamples.push_back(frame);
    } else {
      g_link.frameSum += frame;
      ++g_link.frameCount;
    }
    if (stepping) SetPaused(true);
  }
  g_link.lastFrame = now;
  if (!g_link.connected && g_link.quitRequested) {
    ReleaseConsole().Output("Killing debug server\n");
    Debug_StopServer();
  }
}

// --- Start-up ---

static void QueueForDebugger(int32_t type, const char* text) { Debug_QueueMessage(type, "%s", text); }

void Debugger_Install() {
  Seam_Network().debugTick = &Debug_Tick;
  // The error dialog, the modal dialogs and the world's event messages reach
  // the link; each does nothing while no debugger is connected.
  ErrorHooks& errors = Error_Hooks();
  errors.debuggerConnected = &Debug_IsConnected;
  errors.debuggerTakeError = &Debug_TakeError;
  InteractionHooks& interaction = Interaction_Hooks();
  interaction.debugBeginModal = &Debug_BeginModal;
  interaction.debugEndModal = &Debug_EndModal;
  Debug_SetDebuggerQueue(&QueueForDebugger);
  // "-debugger <port>" turns the link on.
  for (int32_t i = 0; i + 1 < Parameter_Count(); ++i) {
    const char* option = Parameter_String(i);
    if (option == nullptr || std::strcmp(option, "-debugger") != 0) continue;
    char* end = nullptr;
    const long port = std::strtol(Parameter_String(i + 1), &end, 10);
    if (end != nullptr && *end == '\0' && port > 0 && port < 65536 && !Debug_ServerExists())
      Debug_StartServer(static_cast<uint16_t>(port));
    break;
  }
}

// The call profiler: the call tree, the frame and step bracket, the text
// report and the debugger's frame data (see profiler.h).
//
// Sections: State / Tree / Frames / Report / Frame data.
#include "runner/script/profiler.h"

#include <algorithm>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "runner/core/console.h"
#include "runner/core/timing.h"
#include "runner/script/builtins.h"
#include "runner/script/code_link.h"

std::atomic<bool> g_zqProfilingActive{false};

namespace {

// --- State ---

constexpr size_t kStackCapacity = 10;
constexpr size_t kNodeCapacity = 128;
constexpr size_t kFrameRecordCapacity = 32768;
constexpr int32_t kKindMultiplier = 100000;  // id + kind x this in the binary data
constexpr int kReportLineLimit = 1021;

const char* const kSectionNames[PROFILER_SECTION_COUNT] = {
    "HandleCollision", "Collision_Instance", "Compute_BoundingBox", "PreciseCollision", "HandleStep",
    "HandleInstanceMovement", "PhysicsWorldUpdate", "UpdateActiveLists", "HandleAlarm", "HandleMouse",
    "HandleOther", "ParticleSystem_UpdateAll", "DrawRoom", "DrawTheRoom", "GraphicsFlush", "SpriteDraw",
    "SpriteDrawSimple", "SoundTick", "ProcessMessages", "Mainloop_Process", "RoomSpeedSync", "DoAStep",
    "RoundTrip", "ProfileCode", "TickDebugger", "Start_Frame", "End_Frame"};

const char* const kPlatformNames[] = {"Win32",   "MacOSX", "PSP",           "iOS",   "Android", "Symbian", "Linux",
                                      "WindowsPhone", "Tizen", "Windows8Native", "WiiU", "3DS",   "PSVita",  "BB10",
                                      "PS4",     "XboxOne", "PS3",          "Xbox360", "Windows UWP"};
constexpr int32_t kPlatformCount = static_cast<int32_t>(sizeof(kPlatformNames) / sizeof(kPlatformNames[0]));

struct StackEntry {
  int32_t kind;
  int32_t id;
  int32_t node;
  int64_t start;
};

struct Profiler {
  bool initialised = false;
  bool frameOpen = false;
  bool recordFrames = false;
  bool dumpToFile = false;
  uint64_t overhead = 0;      // µs spent in pushes this frame
  uint64_t lastOverhead = 0;  // the previous frame's, for the frame pacing
  std::vector<StackEntry> stack;
  std::vector<ProfilerNode> nodes;
  int32_t current = 0;
  std::string dumpFile;
  std::string gameName;
  int32_t platform = 0;
  int64_t lastDump = 0;
  bool dumpedOnce = false;
  int32_t intervalSeconds = 0;
  uint64_t frames = 0;
  uint64_t totalFrameTime = 0;
  uint64_t totalFramePeriod = 0;
  uint64_t totalStepTime = 0;
  uint64_t lastStepTime = 0;
  uint64_t frameStart = 0;
  uint64_t stepStart = 0;
  std::vector<int32_t> frameRecord;
  // Code index of each compiled function's name, found once per name.
  std::unordered_map<const char*, int32_t> codeIndexByName;
};
Profiler g_profiler;
// The debugger's modal thread may switch these while the main thread waits
// in a dialog.
std::atomic<bool> g_enabled{false};
std::atomic<bool> g_paused{false};

uint64_t Now() { return static_cast<uint64_t>(Timing_Microseconds()); }

// --- Tree ---

void ResetTree() {
  g_profiler.stack.clear();
  g_profiler.nodes.clear();
  g_profiler.nodes.push_back(ProfilerNode{0, 0, 0, -1, -1, 0});
  g_profiler.current = 0;
}

int32_t FindOrAddChild(int32_t kind, int32_t id) {
  const uint32_t key = static_cast<uint32_t>(kind) << 28 | (static_cast<uint32_t>(id) & 0x0FFFFFFFu);
  std::vector<ProfilerNode>& nodes = g_profiler.nodes;
  int32_t last = -1;
  for (int32_t child = nodes[static_cast<size_t>(g_profiler.current)].firstChild; child >= 0;
       child = nodes[static_cast<size_t>(child)].nextSibling) {
    if (nodes[static_cast<size_t>(child)].key == key) return child;
    last = child;
  }
  const auto index = static_cast<int32_t>(nodes.size());
  nodes.push_back(ProfilerNode{key, 0, 0, -1, -1, 0});
  if (last < 0)
    nodes[static_cast<size_t>(g_profiler.current)].firstChild = index;
  else
    nodes[static_cast<size_t>(last)].nextSibling = index;
  return index;
}

void PushAt(int32_t kind, int32_t id, uint64_t t0) {
  const int32_t node = FindOrAddChild(kind, id);
  g_profiler.current = node;
  g_profiler.stack.push_back(StackEntry{kind, id, node, static_cast<int64_t>(t0 - g_profiler.overhead)});
  g_profiler.overhead += Now() - t0;
}

void PopEntry() {
  if (g_profiler.stack.empty()) return;
  const StackEntry top = g_profiler.stack.back();
  const auto elapsed = static_cast<uint32_t>(Now() - g_profiler.overhead - static_cast<uint64_t>(top.start));
  g_profiler.stack.pop_back();
  ProfilerNode& node = g_profiler.nodes[static_cast<size_t>(top.node)];
  node.calls += 1;
  node.totalTime += elapsed;
  node.frameTime += static_cast<int32_t>(elapsed);
  g_profiler.current = g_profiler.stack.empty() ? 0 : g_profiler.stack.back().node;
}

// --- Report ---

[[gnu::format(printf, 2, 3)]] void ReportLine(FILE* file, const char* format, ...) {
  char line[kReportLineLimit + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  std::fputs(line, file);
  std::fputc('\n', file);
}

}  // namespace

// --- Frames ---

void Profiler_Init(const ProfilerSetup& setup) {
  Profiler_Free();
  g_profiler = Profiler{};
  g_enabled.store(false);
  g_paused.store(false);
  g_profiler.initialised = true;
  const bool withFile = setup.dumpFile != nullptr && setup.dumpFile[0] != '\0';
  g_profiler.dumpToFile = withFile;
  g_profiler.recordFrames = !withFile && !setup.versionFlag;
  g_profiler.intervalSeconds = setup.intervalSeconds;
  g_profiler.gameName = setup.gameName != nullptr ? setup.gameName : "";
  g_profiler.platform = setup.platform;
  g_profiler.stack.reserve(kStackCapacity);
  g_profiler.nodes.reserve(kNodeCapacity);
  ResetTree();
  if (g_profiler.recordFrames) g_profiler.frameRecord.reserve(kFrameRecordCapacity);
  if (withFile) {
    g_enabled.store(true);
    g_profiler.dumpFile = setup.dumpFile;
  }
}

bool Profiler_Initialised() { return g_profiler.initialised; }

void Profiler_SetEnabled(bool on) {
  g_enabled.store(on);
  if (!on) g_zqProfilingActive.store(false, std::memory_order_relaxed);
}

void Profiler_SetPaused(bool paused) {
  g_paused.store(paused);
  if (paused) g_zqProfilingActive.store(false, std::memory_order_relaxed);
}

bool Profiler_Enabled() { return g_enabled.load(); }
bool Profiler_Paused() { return g_paused.load(); }
uint64_t Profiler_LastOverhead() { return g_profiler.lastOverhead; }

void Profiler_BeginFrame() {
  if (!g_profiler.initialised || !g_enabled.load() || g_paused.load()) {
    g_zqProfilingActive.store(false, std::memory_order_relaxed);
    g_profiler.frameStart = 0;
    return;
  }
  g_zqProfilingActive.store(true, std::memory_order_relaxed);
  g_profiler.frameOpen = true;
  g_profiler.lastOverhead = g_profiler.overhead;
  g_profiler.overhead = 0;
  g_profiler.stack.clear();
  g_profiler.current = 0;
  const uint64_t now = Now();
  if (g_profiler.frameStart != 0) g_profiler.totalFramePeriod += now - g_profiler.frameStart;
  g_profiler.frameStart = now;
}

void Profiler_Push(int32_t kind, int32_t id) { PushAt(kind, id, Now()); }

void Profiler_Pop() { PopEntry(); }

void Profiler_PopIfEnabled() {
  if (Profiler_Active()) PopEntry();
}

void Profiler_PushCompiledFunction(const char* name) {
  const uint64_t t0 = Now();
  auto found = g_profiler.codeIndexByName.find(name);
  if (found == g_profiler.codeIndexByName.end())
    found = g_profiler.codeIndexByName.emplace(name, ScriptTable_Find(name)).first;
  PushAt(PROFILER_CODE, found->second, t0);
}

void Profiler_BeginStep() {
  g_profiler.stepStart = Now() - g_profiler.overhead;
  g_profiler.lastStepTime = 0;
  Profiler_Push(PROFILER_SECTION, PROFILER_SECTION_DO_A_STEP);
}

void Profiler_EndStep() {
  PopEntry();
  const uint64_t step = Now() - g_profiler.overhead - g_profiler.stepStart;
  g_profiler.totalStepTime += step;
  g_profiler.lastStepTime = step;
}

void Profiler_EndFrame() {
  g_profiler.frameOpen = false;
  if (!Profiler_Active()) return;
  g_profiler.frames += 1;
  const uint64_t now = Now();
  const uint64_t frameTime = now - g_profiler.overhead - g_profiler.frameStart;
  g_profiler.totalFrameTime += frameTime;
  if (g_profiler.recordFrames) {
    std::vector<int32_t>& record = g_profiler.frameRecord;
    const auto n = static_cast<int32_t>(g_profiler.nodes.size());
    record.push_back(static_cast<int32_t>(static_cast<uint32_t>(frameTime)));
    record.push_back(static_cast<int32_t>(static_cast<uint32_t>(g_profiler.lastStepTime)));
    record.push_back(n);
    if (n >= 2)
      for (ProfilerNode& node : g_profiler.nodes) {
        record.push_back(static_cast<int32_t>(node.key & 0x0FFFFFFFu) +
                         static_cast<int32_t>(node.key >> 28) * kKindMultiplier);
        record.push_back(node.frameTime);
        node.frameTime = 0;
        record.push_back(static_cast<int32_t>((static_cast<uint32_t>(node.nextSibling) & 0xFFFFu) << 16 |
                                              (static_cast<uint32_t>(node.firstChild) & 0xFFFFu)));
      }
  }
  if (g_profiler.dumpToFile && g_profiler.intervalSeconds > 0) {
    if (!g_profiler.dumpedOnce) {
      g_profiler.dumpedOnce = true;
      g_profiler.lastDump = static_cast<int64_t>(now);
    } else if (static_cast<int64_t>(now) - g_profiler.lastDump >
               static_cast<int64_t>(g_profiler.intervalSeconds) * 1000000) {
      Profiler_Dump();
      g_profiler.lastDump = static_cast<int64_t>(Now());
    }
  }
}

// --- Report ---

std::string Profiler_KeyName(uint32_t key) {
  const auto kind = static_cast<int32_t>(key >> 28);
  const auto id = static_cast<int32_t>(key & 0x0FFFFFFFu);
  if (kind == PROFILER_SECTION)
    return id < PROFILER_SECTION_COUNT ? std::string("[") + kSectionNames[id] + "]" : std::string("<?>");
  if (kind == PROFILER_CODE) {
    const ScriptTableEntry* entry = CodeLink_ScriptEntry(id);
    return entry != nullptr && entry->name != nullptr ? entry->name : "<?>";
  }
  if (kind == PROFILER_BUILTIN) {
    const BuiltinFunctionEntry* entry = Builtin_Entry(id);
    if (entry != nullptr && entry->name != nullptr) return entry->name;
  }
  return "<?>";
}

void Profiler_Dump() {
  const char* fileName = g_profiler.dumpFile.c_str();
  ReleaseConsole().Output("Dumping profile data to %s\n", fileName);
  FILE* file = std::fopen(fileName, "w");
  if (file == nullptr) {
    ReleaseConsole().Output("...FAILED to open file\n");
    return;
  }
  // One row per key: a built-in called from two places is two nodes of the
  // tree but one row here.
  struct Row {
    uint32_t key;
    int64_t calls;
    int64_t time;
  };
  std::vector<Row> rows;
  std::unordered_map<uint32_t, size_t> rowOfKey;
  for (size_t i = 1; i < g_profiler.nodes.size(); ++i) {
    const ProfilerNode& node = g_profiler.nodes[i];
    auto [at, added] = rowOfKey.emplace(node.key, rows.size());
    if (added) rows.push_back(Row{node.key, 0, 0});
    rows[at->second].calls += node.calls;
    rows[at->second].time += node.totalTime;
  }
  // Equal times keep their first-seen order so that a report is repeatable.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.time > b.time; });

  // Before the first counted frame the per-frame figures are 0, not NaN.
  const double frames = g_profiler.frames > 0 ? static_cast<double>(g_profiler.frames) : HUGE_VAL;
  const char* platform =
      g_profiler.platform >= 0 && g_profiler.platform < kPlatformCount ? kPlatformNames[g_profiler.platform] : "?";
  ReportLine(file, "%s (%s)\n", g_profiler.gameName.c_str(), platform);
  ReportLine(file, "%-30s %d", "Frame Count:", static_cast<int32_t>(g_profiler.frames));
  ReportLine(file, "%-30s %d", "Frame total ms:", static_cast<int32_t>(g_profiler.totalFrameTime / 1000));
  ReportLine(file, "%-30s %.2f", "Average frame time(ms):",
             (static_cast<double>(g_profiler.totalFrameTime) / 1000.0) / frames);
  ReportLine(file, "%-30s %.2f", "Average step time(ms):",
             (static_cast<double>(g_profiler.totalStepTime) / 1000.0) / frames);
  ReportLine(file, "%s", "");
  ReportLine(file, "%-50s %-12s %-12s %s", "CALL", "MS/FRAME", "MS/CALL", "CALLS/FRAME");
  for (const Row& row : rows) {
    const double time = static_cast<double>(row.time);
    const double calls = static_cast<double>(row.calls);
    ReportLine(file, "%-50s %-12.3f %-12.3f %.3f", Profiler_KeyName(row.key).c_str(), time / frames / 1000.0,
               time / calls / 1000.0, calls / frames);
  }
  std::fclose(file);
}

void Profiler_DumpAtExit() {
  if (g_profiler.initialised && g_profiler.dumpToFile && !g_profiler.dumpFile.empty()) Profiler_Dump();
}

void Profiler_Free() {
  if (!g_profiler.initialised) return;
  g_zqProfilingActive.store(false, std::memory_order_relaxed);
  g_enabled.store(false);
  g_paused.store(false);
  g_profiler = Profiler{};
}

// --- Frame data ---

namespace {

template <typename T>
void Put(std::vector<uint8_t>* out, T value) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out->insert(out->end(), bytes, bytes + sizeof(T));
}

}  // namespace

void Profiler_WriteFrameData(std::vector<uint8_t>* out) {
  if (!g_profiler.initialised || g_profiler.frameOpen || g_profiler.frames == 0) {
    Put<int32_t>(out, 0);
    return;
  }
  Put<int32_t>(out, static_cast<int32_t>(g_profiler.frames));
  Put<float>(out, static_cast<float>(g_profiler.totalFrameTime / 1000));
  Put<float>(out, static_cast<float>(g_profiler.totalStepTime / 1000));
  Put<float>(out, static_cast<float>(g_profiler.totalFramePeriod / 1000));
  const auto n = static_cast<int32_t>(g_profiler.nodes.size());
  Put<int32_t>(out, n);
  if (n >= 2)
    for (const ProfilerNode& node : g_profiler.nodes) {
      Put<uint32_t>(out, (node.key & 0x0FFFFFFFu) + (node.key >> 28) * kKindMultiplier);
      Put<uint32_t>(out, static_cast<uint32_t>(node.calls));
      Put<uint32_t>(out, static_cast<uint32_t>(node.totalTime));
      Put<int32_t>(out, node.firstChild);
      Put<int32_t>(out, node.nextSibling);
    }
  if (g_profiler.recordFrames) {
    Put<uint32_t>(out, 1);
    for (int32_t value : g_profiler.frameRecord) Put<int32_t>(out, value);
    g_profiler.frameRecord.clear();
  } else {
    Put<uint32_t>(out, 0);
  }
  g_profiler.frames = 0;
  g_profiler.totalFrameTime = 0;
  g_profiler.totalStepTime = 0;
  g_profiler.totalFramePeriod = 0;
  ResetTree();
}

// --- Inspection ---

const std::vector<ProfilerNode>& Profiler_Nodes() { return g_profiler.nodes; }
int64_t Profiler_FrameCount() { return static_cast<int64_t>(g_profiler.frames); }

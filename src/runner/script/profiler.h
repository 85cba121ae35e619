// The call profiler: a per-frame call tree of built-in calls, compiled
// functions and named runner sections, written as a text report at an
// interval (-profiledump) and pulled by the debugger link as binary frame
// data. Main thread only.
//
// Every measurement point tests g_zqProfilingActive first: with the profiler
// off, a built-in call or a compiled function pays one well-predicted branch
// on that flag and nothing else. The flag is set only by Profiler_BeginFrame
// of an enabled, unpaused profiler and cleared at once by turning it off or
// pausing it.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// Kinds of a tree key (the top four bits of the key; the id is the low 28).
enum ProfilerKind : int32_t {
  PROFILER_BUILTIN = 0,  // id: the built-in's registry index
  PROFILER_CODE = 1,     // id: the code index of a compiled function
  PROFILER_SECTION = 6,  // id: an index into the section table below
};

// Runner sections (kind 6), by their index in the report's section table.
enum ProfilerSection : int32_t {
  PROFILER_SECTION_HANDLE_COLLISION = 0,
  PROFILER_SECTION_HANDLE_STEP = 4,
  PROFILER_SECTION_DRAW_ROOM = 12,
  PROFILER_SECTION_DO_A_STEP = 21,
  PROFILER_SECTION_START_FRAME = 25,
  PROFILER_SECTION_END_FRAME = 26,
  PROFILER_SECTION_COUNT = 27,
};

// The one flag every measurement point reads (relaxed: the debugger's modal
// thread may pause the profiler while the main thread is blocked in a dialog).
extern std::atomic<bool> g_zqProfilingActive;
inline bool Profiler_Active() { return g_zqProfilingActive.load(std::memory_order_relaxed); }

// What the runner knows about the game when the main loop starts.
struct ProfilerSetup {
  const char* dumpFile = nullptr;  // null or "": no file report; a full path otherwise
  int32_t intervalSeconds = 0;     // seconds between file reports (0: only at exit)
  bool versionFlag = false;        // data file major version 2 or more: no per-frame record
  const char* gameName = "";       // the report's first line
  int32_t platform = 0;            // os_type: indexes the platform names
};

// Called once when the main loop starts (not for a quiet data file). Resets
// everything; with a dump file the profiler is enabled at once. Without one
// and without the version flag it keeps a per-frame record for the debugger.
void Profiler_Init(const ProfilerSetup& setup);
bool Profiler_Initialised();
// Turning off or pausing clears the active flag at once; turning on or
// resuming takes effect at the next Profiler_BeginFrame.
void Profiler_SetEnabled(bool on);
void Profiler_SetPaused(bool paused);
bool Profiler_Enabled();
bool Profiler_Paused();

// Frame and step bracket of the main loop. BeginFrame decides whether this
// frame is measured; the previous frame's own overhead (µs) stays readable
// through Profiler_LastOverhead so the frame pacing can leave it out.
void Profiler_BeginFrame();
void Profiler_EndFrame();
void Profiler_BeginStep();
void Profiler_EndStep();
uint64_t Profiler_LastOverhead();

// A timed block under the current node. Callers push only while
// Profiler_Active() and pop what they pushed; a pop with nothing pushed does
// nothing.
void Profiler_Push(int32_t kind, int32_t id);
void Profiler_Pop();
void Profiler_PopIfEnabled();
// Pushes the block of a compiled function by its script table name (the
// code index is looked up once per name and kept).
void Profiler_PushCompiledFunction(const char* name);

// The text report, written to the dump file now (the console says where; an
// unopenable file prints a failure line and profiling goes on).
void Profiler_Dump();
// At shutdown: one more report when dumping to a file.
void Profiler_DumpAtExit();
void Profiler_Free();

// The debugger's pull: the tree and counters since the last pull, as the
// little-endian bytes the status reply carries; the tree starts again after.
void Profiler_WriteFrameData(std::vector<uint8_t>* out);

// --- Inspection (tests and tools) ---
struct ProfilerNode {
  uint32_t key;          // kind << 28 | id
  int64_t calls;
  int64_t totalTime;     // µs
  int32_t firstChild;    // -1: none
  int32_t nextSibling;   // -1: none
  int32_t frameTime;     // µs in the current frame
};
const std::vector<ProfilerNode>& Profiler_Nodes();
int64_t Profiler_FrameCount();
// The name a row of the report shows for a key.
std::string Profiler_KeyName(uint32_t key);

// Opens a block for its scope when profiling is on; closes it on every exit,
// exceptions included.
class ProfilerBlock {
 public:
  ProfilerBlock(int32_t kind, int32_t id) {
    if (__builtin_expect(Profiler_Active(), 0)) {
      Profiler_Push(kind, id);
      pushed_ = true;
    }
  }
  ~ProfilerBlock() {
    if (__builtin_expect(pushed_, 0)) Profiler_Pop();
  }
  ProfilerBlock(const ProfilerBlock&) = delete;
  ProfilerBlock& operator=(const ProfilerBlock&) = delete;

 private:
  bool pushed_ = false;
};

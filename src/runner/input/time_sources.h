// Time sources: timers that call a function after a period, a number of times
// or forever, counted in seconds or in frames. They form trees under three
// roots: the global root (0) and the call_later root (2), fed by the main
// loop's real time between ticks, and the game root (1), fed by the time
// between frames and able to pause and resume. Once a frame every tree is
// ticked and then dispatched, and due sources call their callbacks.
//
// Ownership: a source owns its children; removing a child deletes it and its
// whole subtree. The callback and the argument values a source holds are kept
// alive for the collector by one collected holder per source.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/script/rvalue.h"

// What kind of record a source is.
enum TimeSourceKind : int32_t {
  TIME_SOURCE_KIND_STATELESS_ROOT = 0,  // the global and call_later roots
  TIME_SOURCE_KIND_STATEFUL_ROOT = 1,   // the game root
  TIME_SOURCE_KIND_CONFIGURABLE = 2,    // made by time_source_create
  TIME_SOURCE_KIND_SELF_DESTRUCTING = 3,  // made by call_later
};

enum TimeSourceState : int32_t {
  TIME_SOURCE_STATE_INITIAL = 0,
  TIME_SOURCE_STATE_ACTIVE = 1,
  TIME_SOURCE_STATE_PAUSED = 2,
  TIME_SOURCE_STATE_STOPPED = 3,
};

enum TimeSourceUnits : int32_t {
  TIME_SOURCE_UNITS_SECONDS = 0,  // elapsed and period count microseconds
  TIME_SOURCE_UNITS_FRAMES = 1,   // elapsed and period count frames
};

enum TimeSourceExpiry : int32_t {
  TIME_SOURCE_EXPIRY_NEAREST = 0,  // fire in the frame that ends nearest the due time
  TIME_SOURCE_EXPIRY_AFTER = 1,    // fire in the first frame at or past it
};

constexpr int32_t TIME_SOURCE_GLOBAL = 0;
constexpr int32_t TIME_SOURCE_GAME = 1;
constexpr int32_t TIME_SOURCE_CALL_LATER = 2;
constexpr int64_t TIME_SOURCE_REPEAT_FOREVER = -1;

class TimeSourceHolder;

// A root without a state (ids 0 and 2), and the base of every source.
class CTimeSource {
 public:
  CTimeSource(int32_t kind, int32_t id) : kind(kind), id(id) {}
  virtual ~CTimeSource();
  CTimeSource(const CTimeSource&) = delete;
  CTimeSource& operator=(const CTimeSource&) = delete;

  // A root asked to remove itself deletes all its children; otherwise the
  // child is taken out of the children and deleted (a child that is not
  // there changes nothing).
  virtual void RemoveChild(CTimeSource* child);
  // A root is its own parent.
  virtual CTimeSource* GetParent() { return this; }
  // A root adds the delta to what it hands its children at the next
  // TickChildren.
  virtual void Tick(uint64_t delta) { pendingDelta += delta; }
  // The first source of the subtree whose callback is running, or null.
  virtual CTimeSource* FindExecuting();
  // Sets the destroy mark (configurable sources), and with recursive on every
  // descendant too.
  virtual void MarkDestroyed(bool recursive);
  // The game root and configurable sources: active, with every descendant.
  virtual void Start() {}

  // Ticks each child with the pending delta, then clears it.
  void TickChildren();
  // Fires the due children (each before its own children are dispatched)
  // and removes the ones carrying the destroy mark. Works on a snapshot, so
  // callbacks may add and remove sources: one removed meanwhile is skipped,
  // one added meanwhile waits for the next frame.
  void Dispatch();
  // Depth-first: the source itself, then each child's subtree in order.
  CTimeSource* FindById(int32_t wanted);
  // This source and all its descendants.
  int32_t CountTree() const;
  // Appends a child (taking ownership).
  void AddChild(CTimeSource* child);
  // Every descendant's state (and this one's) set to state.
  void SetStateTree(int32_t state);
  void PauseTree();   // active -> paused
  void ResumeTree();  // paused -> active

  uint64_t pendingDelta = 0;
  std::vector<CTimeSource*> children;  // owned, in creation order
  int32_t kind;
  int32_t id;
  int32_t state = TIME_SOURCE_STATE_INITIAL;
};

// The game root: a root with a state that starts active.
class CStatefulTimeSource : public CTimeSource {
 public:
  explicit CStatefulTimeSource(int32_t id) : CTimeSource(TIME_SOURCE_KIND_STATEFUL_ROOT, id) {
    state = TIME_SOURCE_STATE_ACTIVE;
  }
  void Start() override { SetStateTree(TIME_SOURCE_STATE_ACTIVE); }
};

// A source made by a script.
class CConfigurableTimeSource : public CTimeSource {
 public:
  CConfigurableTimeSource(int32_t kind, int32_t id, CTimeSource* parent);
  ~CConfigurableTimeSource() override;

  void RemoveChild(CTimeSource* child) override;
  CTimeSource* GetParent() override { return parent; }
  // Counts (microseconds or one frame) while active, then ticks the children
  // whatever this source's state.
  void Tick(uint64_t delta) override;
  CTimeSource* FindExecuting() override;
  void MarkDestroyed(bool recursive) override;
  // Restores used-up repetitions, then active with every descendant.
  void Start() override;
  // Counts the repetition and calls the callback.
  virtual void Fire();

  // Checks and stores everything a source is made with; script errors and
  // console warnings as the time-source family reports them. args is null
  // for no argument array. Leaves the subtree initial.
  void Configure(double period, int32_t units, const RValue* callback, const RValue* args, int64_t repetitions,
                 int32_t expiry);
  // Active sources of the subtree stop (not initial, repetitions left) with
  // elapsed 0.
  void Stop();
  // The subtree initial; this source's counters back to their start.
  void Reset();

  // Whether the source is due in this frame's dispatch.
  bool Due() const;

  int64_t elapsed = 0;  // microseconds or frames; negative after an early firing
  int64_t period = 0;   // in the same unit
  bool destroyMark = false;
  CTimeSource* parent;
  int32_t units = TIME_SOURCE_UNITS_SECONDS;
  int64_t totalRepetitions = 1;  // -1 forever
  int64_t remainingRepetitions = 1;
  int64_t completedRepetitions = 0;
  int32_t expiry = TIME_SOURCE_EXPIRY_AFTER;
  bool callbackRunning = false;
  uint64_t lastDelta = 0;
  // The callback and the copied arguments; null when the collector has
  // already freed them (shut-down).
  TimeSourceHolder* holder = nullptr;

 protected:
  // Fire's shared steps; the last repetition either stops the source or
  // marks it for removal.
  void FireWith(bool destroyAtEnd);
};

// A call_later source: removes itself after its last call.
class CSelfDestructingTimeSource : public CConfigurableTimeSource {
 public:
  CSelfDestructingTimeSource(int32_t id, CTimeSource* parent)
      : CConfigurableTimeSource(TIME_SOURCE_KIND_SELF_DESTRUCTING, id, parent) {}
  void Fire() override { FireWith(true); }
};

// --- The roots and the module ---------------------------------------------------------------
// Root 0, 1 or 2 (any other id: null).
CTimeSource* TimeSource_Root(int32_t id);
// The next id of the process-wide counter (the roots took 0, 1 and 2).
int32_t TimeSource_NextId();
// Every source under the three roots, the roots excluded.
int32_t TimeSource_CountAll();
// The user-visible search: root 0's tree, then root 1's; a source carrying
// the destroy mark counts as not found. The call_later tree is not searched.
CTimeSource* TimeSource_FindUser(int32_t id);
// The call_later tree only; marked sources count as not found.
CTimeSource* TimeSource_FindCallLater(int32_t id);

// The main loop's tick: real time since the previous tick into roots 0 and 2.
void TimeSources_TickRoots(int64_t deltaMicroseconds);
// The frame's time-source stage: hands down the roots' time, ticks the game
// root with the frame's delta, then dispatches roots 0, 2 and 1 in order.
void Run_TimeSourceTrees(int64_t frameDeltaMicroseconds);

// Deletes every source, the game root active again and the id counter back
// at 3 (each game start, and tests).
void TimeSources_Reset();
// The start-up's wiring: the tick and frame seams, the debug count and the
// "Time.." built-in family.
void TimeSources_Install();

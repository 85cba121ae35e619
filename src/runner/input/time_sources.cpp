// Time sources: the source classes, their tick, dispatch and firing, the
// three roots, and the start-up wiring into the main loop and the frame.
#include "runner/input/time_sources.h"

#include <algorithm>
#include <memory>

#include "runner/core/console.h"
#include "runner/core/zq_assert.h"
#include "runner/input/time_source_builtins.h"
#include "runner/script/array.h"
#include "runner/script/calls.h"
#include "runner/script/error.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/method.h"
#include "runner/script/object.h"
#include "runner/world/events/debug_event.h"
#include "runner/world/run/runner.h"
#include "runner/world/run/seams.h"
#include "runner/world/stages/stages.h"

// --- The collector's holder ------------------------------------------------------------------

// Keeps a source's callback and argument copies alive: it sits in the global
// container while its source lives and marks what it holds. When the whole
// collector is freed first (shut-down), it lets go of its values and tells
// its source, which then calls nothing.
class TimeSourceHolder final : public ZQObjectBase {
 public:
  TimeSourceHolder(CConfigurableTimeSource* owner, const RValue* callback, const RValue* args)
      : ZQObjectBase(0, KIND_UNSET), owner_(owner) {
    className = "TSCallback_GCProxy";
    GC_Register(this);
    objectKind = OBJECT_KIND_CONTAINER;
    RValue_InitCopy(&callback_, callback);
    Remember(callback_);
    if (args != nullptr && args->Kind() == KIND_ARRAY && args->arr != nullptr) {
      const RefDynamicArrayOfRValue* array = args->arr;
      args_.resize(static_cast<size_t>(std::max(array->length, 0)));
      for (size_t i = 0; i < args_.size(); ++i) {
        RValue_InitCopy(&args_[i], &array->elements[i]);
        Remember(args_[i]);
      }
    }
    GC_AddToGlobalContainer(this);
  }

  const RValue& Callback() const { return callback_; }
  const std::vector<RValue>& Args() const { return args_; }

  // The source is going: values released, out of the global container; the
  // collector frees the holder later.
  void Detach() {
    owner_ = nullptr;
    ReleaseValues();
    GC_RemoveFromGlobalContainer(this);
  }

  bool Mark() override {
    if (!ZQObjectBase::Mark()) return false;
    RValue_Mark(&callback_);
    for (const RValue& v : args_) RValue_Mark(&v);
    return true;
  }
  void Free() override {
    Orphan();
    ZQObjectBase::Free();
  }
  void FreeWithContext(SlotReleaseContext* context) override {
    Orphan();
    ZQObjectBase::FreeWithContext(context);
  }

 private:
  void Remember(const RValue& v) {
    if (v.Kind() == KIND_ARRAY) GC_RecordReference(this, v.arr);
    else if (v.Kind() == KIND_STRUCT) GC_RecordReference(this, v.obj);
  }
  void ReleaseValues() {
    RValue_Free(&callback_);
    RValue_InitUndefined(&callback_);
    for (RValue& v : args_) RValue_Free(&v);
    args_.clear();
  }
  void Orphan() {
    if (owner_ == nullptr) return;
    owner_->holder = nullptr;
    owner_ = nullptr;
    ReleaseValues();
  }

  CConfigurableTimeSource* owner_;
  RValue callback_{};
  std::vector<RValue> args_;
};

// --- The roots -------------------------------------------------------------------------------------

namespace {

constexpr double kMicrosecondsPerSecond = 1000000.0;
constexpr double kMinSecondPeriod = 1e-6;
constexpr double kMinFramePeriod = 1.0;
// Periods above this are stored as the largest double below 2^63.
constexpr double kLargestPeriod = 9.223372036854775e18;
constexpr int64_t kClippedPeriod = 0x7FFFFFFFFFFFFC00;
constexpr int32_t kFirstUserId = 3;

struct Roots {
  CTimeSource global{TIME_SOURCE_KIND_STATELESS_ROOT, TIME_SOURCE_GLOBAL};
  CStatefulTimeSource game{TIME_SOURCE_GAME};
  CTimeSource callLater{TIME_SOURCE_KIND_STATELESS_ROOT, TIME_SOURCE_CALL_LATER};
  int32_t nextId = kFirstUserId;
};
Roots g_roots;

CConfigurableTimeSource* AsConfigurable(CTimeSource* source) {
  ZQ_ASSERT(source->kind >= TIME_SOURCE_KIND_CONFIGURABLE, "only script-made sources are children");
  return static_cast<CConfigurableTimeSource*>(source);
}

bool HoldsChild(const CTimeSource* parent, int32_t childId) {
  return std::any_of(parent->children.begin(), parent->children.end(),
                     [childId](const CTimeSource* c) { return c->id == childId; });
}

// Takes the child out of the children and deletes it; false when it is not
// there.
bool DeleteChild(CTimeSource* parent, CTimeSource* child) {
  auto it = std::find(parent->children.begin(), parent->children.end(), child);
  if (it == parent->children.end()) return false;
  parent->children.erase(it);
  delete child;
  return true;
}

void DeleteAllChildren(CTimeSource* parent) {
  std::vector<CTimeSource*> children;
  children.swap(parent->children);
  for (CTimeSource* c : children) delete c;
}

CTimeSource* FindUnmarked(CTimeSource* root, int32_t id) {
  CTimeSource* found = root->FindById(id);
  if (found != nullptr && found->kind >= TIME_SOURCE_KIND_CONFIGURABLE && AsConfigurable(found)->destroyMark)
    return nullptr;
  return found;
}

}  // namespace

// --- CTimeSource -------------------------------------------------------------------------------------

CTimeSource::~CTimeSource() { DeleteAllChildren(this); }

void CTimeSource::RemoveChild(CTimeSource* child) {
  if (child == this) {
    DeleteAllChildren(this);
    return;
  }
  DeleteChild(this, child);
}

CTimeSource* CTimeSource::FindExecuting() {
  for (CTimeSource* c : children)
    if (CTimeSource* found = c->FindExecuting()) return found;
  return nullptr;
}

void CTimeSource::MarkDestroyed(bool recursive) {
  if (!recursive) return;
  for (CTimeSource* c : children) c->MarkDestroyed(true);
}

void CTimeSource::TickChildren() {
  for (CTimeSource* c : children) c->Tick(pendingDelta);
  pendingDelta = 0;
}

void CTimeSource::Dispatch() {
  // Ids name the children safely: a deleted child's memory may be reused by
  // a source made during the dispatch, its id never is.
  std::vector<std::pair<CTimeSource*, int32_t>> snapshot;
  snapshot.reserve(children.size());
  for (CTimeSource* c : children) snapshot.emplace_back(c, c->id);
  for (const auto& [child, childId] : snapshot) {
    if (!HoldsChild(this, childId)) continue;
    CConfigurableTimeSource* source = AsConfigurable(child);
    if (source->destroyMark) {
      RemoveChild(source);
      continue;
    }
    if (source->state == TIME_SOURCE_STATE_ACTIVE && source->Due()) source->Fire();
    if (!HoldsChild(this, childId)) continue;
    source->Dispatch();
    if (HoldsChild(this, childId) && source->destroyMark) RemoveChild(source);
  }
}

CTimeSource* CTimeSource::FindById(int32_t wanted) {
  if (id == wanted) return this;
  for (CTimeSource* c : children)
    if (CTimeSource* found = c->FindById(wanted)) return found;
  return nullptr;
}

int32_t CTimeSource::CountTree() const {
  int32_t n = 1;
  for (const CTimeSource* c : children) n += c->CountTree();
  return n;
}

void CTimeSource::AddChild(CTimeSource* child) { children.push_back(child); }

void CTimeSource::SetStateTree(int32_t newState) {
  state = newState;
  for (CTimeSource* c : children) c->SetStateTree(newState);
}

void CTimeSource::PauseTree() {
  if (state == TIME_SOURCE_STATE_ACTIVE) state = TIME_SOURCE_STATE_PAUSED;
  for (CTimeSource* c : children) c->PauseTree();
}

void CTimeSource::ResumeTree() {
  if (state == TIME_SOURCE_STATE_PAUSED) state = TIME_SOURCE_STATE_ACTIVE;
  for (CTimeSource* c : children) c->ResumeTree();
}

// --- CConfigurableTimeSource ---------------------------------------------------------------------------

CConfigurableTimeSource::CConfigurableTimeSource(int32_t kind, int32_t id, CTimeSource* parent)
    : CTimeSource(kind, id), parent(parent) {}

CConfigurableTimeSource::~CConfigurableTimeSource() {
  if (holder != nullptr) holder->Detach();
}

void CConfigurableTimeSource::RemoveChild(CTimeSource* child) { DeleteChild(this, child); }

void CConfigurableTimeSource::Tick(uint64_t delta) {
  lastDelta = delta;
  if (state == TIME_SOURCE_STATE_ACTIVE) elapsed += units == TIME_SOURCE_UNITS_SECONDS ? static_cast<int64_t>(delta) : 1;
  for (CTimeSource* c : children) c->Tick(delta);
}

CTimeSource* CConfigurableTimeSource::FindExecuting() {
  if (callbackRunning) return this;
  return CTimeSource::FindExecuting();
}

void CConfigurableTimeSource::MarkDestroyed(bool recursive) {
  destroyMark = true;
  CTimeSource::MarkDestroyed(recursive);
}

void CConfigurableTimeSource::Start() {
  if (remainingRepetitions == 0) {
    remainingRepetitions = totalRepetitions;
    elapsed = 0;
  }
  SetStateTree(TIME_SOURCE_STATE_ACTIVE);
}

void CConfigurableTimeSource::Stop() {
  if (state != TIME_SOURCE_STATE_INITIAL && remainingRepetitions != 0) {
    state = TIME_SOURCE_STATE_STOPPED;
    elapsed = 0;
  }
  for (CTimeSource* c : children) AsConfigurable(c)->Stop();
}

void CConfigurableTimeSource::Reset() {
  SetStateTree(TIME_SOURCE_STATE_INITIAL);
  remainingRepetitions = totalRepetitions;
  elapsed = 0;
  completedRepetitions = 0;
}

bool CConfigurableTimeSource::Due() const {
  if (elapsed >= period) return true;
  if (expiry != TIME_SOURCE_EXPIRY_NEAREST || units != TIME_SOURCE_UNITS_SECONDS) return false;
  // The frame that ends nearest the due time fires: the time still missing
  // is within this frame's delta and less than the overshoot waiting for the
  // next frame would be.
  const int64_t remaining = period - elapsed;
  const int64_t last = static_cast<int64_t>(std::min<uint64_t>(lastDelta, INT64_MAX));
  return remaining <= last && remaining < last - remaining;
}

void CConfigurableTimeSource::Fire() { FireWith(false); }

void CConfigurableTimeSource::FireWith(bool destroyAtEnd) {
  ++completedRepetitions;
  if (remainingRepetitions > 0) --remainingRepetitions;
  if (remainingRepetitions != 0) {
    elapsed = elapsed < period ? elapsed - period : elapsed % period;
  } else {
    if (destroyAtEnd) destroyMark = true;
    else state = TIME_SOURCE_STATE_STOPPED;
    elapsed = period;
  }
  if (holder == nullptr) return;

  // The call works on its own copies: the callback may reconfigure this
  // source, which replaces the holder.
  RValue callee;
  RValue_InitCopy(&callee, &holder->Callback());
  std::vector<RValue> args(holder->Args().size());
  std::vector<RValue*> pointers(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    RValue_InitCopy(&args[i], &holder->Args()[i]);
    pointers[i] = &args[i];
    GC_PushRoot(&args[i]);
  }
  RValue result;
  RValue_InitUndefined(&result);
  GC_PushRoot(&callee);
  GC_PushRoot(&result);
  struct Cleanup {
    CConfigurableTimeSource* source;
    RValue& callee;
    RValue& result;
    std::vector<RValue>& args;
    ~Cleanup() {
      source->callbackRunning = false;
      GC_PopRoots(static_cast<int32_t>(args.size()) + 2);
      RValue_Free(&result);
      RValue_Free(&callee);
      for (RValue& v : args) RValue_Free(&v);
    }
  } cleanup{this, callee, result, args};
  callbackRunning = true;
  CInstance* global = Object_AsSelf(GC_GlobalObject());
  Method_Call(global, global, result, static_cast<int>(pointers.size()), callee,
              pointers.empty() ? nullptr : pointers.data());
}

void CConfigurableTimeSource::Configure(double newPeriod, int32_t newUnits, const RValue* callback,
                                        const RValue* args, int64_t repetitions, int32_t newExpiry) {
  const bool unitsValid = newUnits == TIME_SOURCE_UNITS_SECONDS || newUnits == TIME_SOURCE_UNITS_FRAMES;
  if (!unitsValid) Error_Report("Illegal time source unit type: %d", newUnits);

  if (newUnits == TIME_SOURCE_UNITS_SECONDS) {
    if (newPeriod < kMinSecondPeriod)
      DebugConsole_Printf("Warning: Second-based time source period was too low and will be clipped (min: 1e-6).\n");
  } else if (newUnits == TIME_SOURCE_UNITS_FRAMES) {
    if (newPeriod < kMinFramePeriod)
      DebugConsole_Printf("Warning: Frame-based time source period was too low and will be clipped (min: 1).\n");
    else if (newPeriod != static_cast<double>(static_cast<int64_t>(newPeriod)))
      DebugConsole_Printf("Warning: Non-integral period for a frame-based time source will be converted to an integer.\n");
  } else {
    DebugConsole_Printf("Error: Time source units were invalid and so the period could not be validated.\n");
    Error_Report("Illegal time source unit type: %d", newUnits);
  }

  if (!RValue_IsFunction(callback)) Error_Report("Time source callback must be a method or function");
  if (args != nullptr) {
    const bool isArray = args->Kind() == KIND_ARRAY && args->arr != nullptr &&
                         (args->arr->length <= 0 || args->arr->elements != nullptr);
    if (!isArray) Error_Report("Time source callback arguments must be an array");
  }
  if (repetitions == 0 || repetitions < -1)
    Error_Report("Illegal time source repetition value: %lld", static_cast<long long>(repetitions));
  if (newExpiry != TIME_SOURCE_EXPIRY_NEAREST && newExpiry != TIME_SOURCE_EXPIRY_AFTER)
    Error_Report("Illegal time source expiry type: %d", newExpiry);

  // NaN compares false everywhere: it is clipped to the minimum like a
  // period that is too low.
  double stored = newUnits == TIME_SOURCE_UNITS_SECONDS
                      ? (newPeriod >= kMinSecondPeriod ? newPeriod : kMinSecondPeriod) * kMicrosecondsPerSecond
                      : (newPeriod >= kMinFramePeriod ? newPeriod : kMinFramePeriod);
  period = stored > kLargestPeriod ? kClippedPeriod : static_cast<int64_t>(stored);
  units = newUnits;
  totalRepetitions = repetitions;
  expiry = newExpiry;

  // A bad argument value (reported without throwing) is held as no arguments.
  const bool argsUsable = args != nullptr && args->Kind() == KIND_ARRAY && args->arr != nullptr &&
                          (args->arr->length <= 0 || args->arr->elements != nullptr);
  TimeSourceHolder* old = holder;
  holder = new TimeSourceHolder(this, callback, argsUsable ? args : nullptr);
  if (old != nullptr) old->Detach();

  SetStateTree(TIME_SOURCE_STATE_INITIAL);
  elapsed = 0;
  remainingRepetitions = totalRepetitions;
  completedRepetitions = 0;
}

// --- The module ----------------------------------------------------------------------------------------

CTimeSource* TimeSource_Root(int32_t id) {
  switch (id) {
    case TIME_SOURCE_GLOBAL:
      return &g_roots.global;
    case TIME_SOURCE_GAME:
      return &g_roots.game;
    case TIME_SOURCE_CALL_LATER:
      return &g_roots.callLater;
    default:
      return nullptr;
  }
}

int32_t TimeSource_NextId() { return g_roots.nextId++; }

int32_t TimeSource_CountAll() {
  return g_roots.global.CountTree() + g_roots.game.CountTree() + g_roots.callLater.CountTree() - 3;
}

CTimeSource* TimeSource_FindUser(int32_t id) {
  if (CTimeSource* found = FindUnmarked(&g_roots.global, id)) return found;
  return FindUnmarked(&g_roots.game, id);
}

CTimeSource* TimeSource_FindCallLater(int32_t id) { return FindUnmarked(&g_roots.callLater, id); }

void TimeSources_TickRoots(int64_t deltaMicroseconds) {
  const uint64_t delta = deltaMicroseconds > 0 ? static_cast<uint64_t>(deltaMicroseconds) : 0;
  g_roots.global.Tick(delta);
  g_roots.callLater.Tick(delta);
}

void Run_TimeSourceTrees(int64_t frameDeltaMicroseconds) {
  g_roots.global.TickChildren();
  g_roots.callLater.TickChildren();
  g_roots.game.Tick(frameDeltaMicroseconds > 0 ? static_cast<uint64_t>(frameDeltaMicroseconds) : 0);
  g_roots.game.TickChildren();
  g_roots.global.Dispatch();
  g_roots.callLater.Dispatch();
  g_roots.game.Dispatch();
}

void TimeSources_Reset() {
  for (CTimeSource* root : {&g_roots.global, static_cast<CTimeSource*>(&g_roots.game), &g_roots.callLater}) {
    DeleteAllChildren(root);
    root->pendingDelta = 0;
  }
  g_roots.game.state = TIME_SOURCE_STATE_ACTIVE;
  g_roots.nextId = kFirstUserId;
}

namespace {

// Sources live in trees, not a table: there is no index range to report.
int32_t CountForDebug(int32_t* highest, int32_t* length) {
  const int32_t n = TimeSource_CountAll();
  *highest = -1;
  *length = n;
  return n;
}

}  // namespace

void TimeSources_Install() {
  // A new game starts with no sources; what a previous game in this process
  // left is gone.
  TimeSources_Reset();
  Seam_Input().tickTimeSources = &TimeSources_TickRoots;
  Stage_Hooks().timeSources = &Run_TimeSourceTrees;
  Debug_ResourceHooks().timeSources = &CountForDebug;
  Runner_AddFamilyRegistration("Time..", &Register_TimeSourceFunctions);
}

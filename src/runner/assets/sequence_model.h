// The sequence object model: the collected base of every sequence object with
// its change stamps, sequences, sequence instances, the track base classes and
// track tags, the track id table, and the object stack and paths that
// evaluation keys its maps with. Keys, keyframes and stores are in
// keyframes.h; the fifteen concrete track classes in sequence_tracks.h.
//
// Ownership: the collector owns every object here. No object deletes another
// collected object; replaced objects are only unlinked. Objects are made with
// plain `new` (the constructors register them with the collector).
#pragma once

#include <cstdint>

#include "runner/script/object.h"

// Object kinds of the sequence family (the kind word of ZQObjectBase).
constexpr int32_t OBJECT_KIND_SEQUENCE = 8;
constexpr int32_t OBJECT_KIND_SEQUENCE_INSTANCE = 9;
constexpr int32_t OBJECT_KIND_SEQUENCE_TRACK = 10;  // every track class
constexpr int32_t OBJECT_KIND_ANIM_CURVE = 11;
constexpr int32_t OBJECT_KIND_ANIM_CURVE_CHANNEL = 12;
constexpr int32_t OBJECT_KIND_ANIM_CURVE_POINT = 13;
constexpr int32_t OBJECT_KIND_KEYFRAME_STORE = 14;
constexpr int32_t OBJECT_KIND_KEYFRAME = 15;
constexpr int32_t OBJECT_KIND_TRACK_KEY = 16;
constexpr int32_t OBJECT_KIND_EVAL_NODE = 18;

// Track type numbers (the `type` field); 0, 12, 15 and 16 name no class.
enum SequenceTrackType : int32_t {
  TRACK_TYPE_NONE = 0,
  TRACK_TYPE_GRAPHIC = 1,
  TRACK_TYPE_AUDIO = 2,
  TRACK_TYPE_REAL = 3,
  TRACK_TYPE_COLOUR = 4,
  TRACK_TYPE_BOOL = 5,
  TRACK_TYPE_STRING = 6,
  TRACK_TYPE_SEQUENCE = 7,
  TRACK_TYPE_CLIP_MASK = 8,
  TRACK_TYPE_CLIP_MASK_MASK = 9,
  TRACK_TYPE_CLIP_MASK_SUBJECT = 10,
  TRACK_TYPE_GROUP = 11,
  TRACK_TYPE_SPRITE_FRAMES = 13,
  TRACK_TYPE_INSTANCE = 14,
  TRACK_TYPE_TEXT = 17,
  TRACK_TYPE_PARTICLE = 18,
};

class IKeyframeStore;
template <typename T>
class CKeyFrameStore;
class CMessageEventKey;
class CMomentEventKey;

// --- Change stamps ------------------------------------------------------------------------
// One global counter that only counts up (starts at 1). Every sequence object
// keeps the counter value of its last change (changeStamp) and of the last
// time it pulled changes up from the objects below it (refreshStamp).
int32_t Sequence_ChangeCounter();

class CSequenceBaseClass : public ZQObjectBase {
 public:
  // Registers the object with the collector and takes both stamps from the
  // counter, which then goes up by 1.
  CSequenceBaseClass();
  ~CSequenceBaseClass() override = default;

  int32_t changeStamp = 0;
  int32_t refreshStamp = 0;

  // Pulls the changes of the objects below into changeStamp; empty here.
  virtual void Refresh() {}
  // Whether the object changed after stamp: refreshes first when the counter
  // moved since the last refresh.
  virtual bool HasChangedSince(int32_t stamp);
  // changeStamp takes the counter, the counter goes up by 1; returns the new
  // counter value.
  virtual uint32_t MarkChanged();
};

// --- Owned texts -------------------------------------------------------------------------------
// A copy of text in memory of the memory manager; null for null.
char* Sequence_CopyText(const char* text);
// Frees *text (null is fine) and stores a copy of replacement.
void Sequence_ReplaceText(char** text, const char* replacement);

// --- Animation-curve table access -----------------------------------------------------------
// Tracks own curves and real and colour keys name them by table index; the
// curve table lives with the curves. It installs these when it starts up;
// until then no index resolves and releasing an owned curve does nothing.
struct SequenceCurveHooks {
  // The curve in the table's slot, null when outside the table or free.
  CSequenceBaseClass* (*curveAt)(int32_t index) = nullptr;
  // Takes an owned curve out of the curve table and the global container.
  void (*releaseOwned)(CSequenceBaseClass* curve) = nullptr;
  // The curve's table index, -1 for a curve in no table slot.
  int32_t (*indexOf)(CSequenceBaseClass* curve) = nullptr;
};
void Sequence_SetCurveHooks(const SequenceCurveHooks& hooks);
CSequenceBaseClass* Sequence_CurveAt(int32_t index);
int32_t Sequence_CurveIndexOf(CSequenceBaseClass* curve);

// --- Sequence -----------------------------------------------------------------------------------
class CSequence final : public CSequenceBaseClass {
 public:
  CSequence();  // builds both event stores and the "Sequence" struct
  ~CSequence() override;
  bool Mark() override;

  int32_t index = 0;             // slot in the sequence table
  char* name = nullptr;          // owned, may be null
  int32_t loopmode = 0;          // 0 once, 1 loop, 2 ping-pong
  float playbackSpeed = 30.0f;
  int32_t playbackSpeedType = 0;  // 0 frames per second, 1 per game frame
  float length = 0.0f;            // frames, never negative
  float xorigin = 0.0f;
  float yorigin = 0.0f;
  float volume = 1.0f;            // never negative
  bool isAsset = false;           // from the game data: scripts cannot destroy it
  CKeyFrameStore<CMessageEventKey>* messageEventKeyframes = nullptr;
  CKeyFrameStore<CMomentEventKey>* momentKeyframes = nullptr;
  class CSequenceBaseTrack* firstTrack = nullptr;
  class CSequenceBaseTrack* lastTrack = nullptr;
  int32_t eventFunctionCount = 0;  // event-function entries that had a name
  // Event number -> function id, in insertion order (a later entry with the
  // same event replaces the earlier one).
  struct EventFunction {
    int32_t event;
    int32_t function;
  };
  EventFunction* eventFunctions = nullptr;
  int32_t eventFunctionEntries = 0;
  int32_t eventFunctionCapacity = 0;

  void AddEventFunction(int32_t event, int32_t function);
  // The function id for event, -1 when none.
  int32_t FindEventFunction(int32_t event) const;
  // Puts track at the head of the top-level list (the list runs in the
  // reverse order of the adds), with the write barrier.
  void AddTrackAtHead(class CSequenceBaseTrack* track);
  int32_t TrackCount() const;
};

// --- Sequence instance --------------------------------------------------------------------
// The playing copy of a sequence; its playback maps come with the sequence
// manager.
class CSequenceInstance final : public CSequenceBaseClass {
 public:
  CSequenceInstance();  // builds the "SequenceInstance" struct
  bool Mark() override;

  int32_t id = -1;
  ZQObjectBase* firstEvalNode = nullptr;
  int32_t sequenceIndex = -1;
  float headPosition = 0.0f;
  float lastHeadPosition = 0.0f;
  float headDirection = 1.0f;
  float speedScale = 1.0f;
  float volume = 1.0f;
  bool paused = false;
  bool finished = false;
  bool isSetUp = false;
  bool wrappedThisStep = false;
  int32_t elementIdCache = -1;
};

// The sequence table is the sequence manager's; until it exists, instances
// and sequence keys resolve their indices through this hook (null: none).
using SequenceLookupFn = CSequence* (*)(int32_t index);
void Sequence_SetTableLookup(SequenceLookupFn lookup);
CSequence* Sequence_At(int32_t index);

// --- Track tags ----------------------------------------------------------------------------------
enum TrackTagKind : int32_t {
  TRACK_TAG_LINK = 0,
  TRACK_TAG_INVISIBLE = 1,
  TRACK_TAG_DISABLE = 2,
};

class TrackTag {
 public:
  explicit TrackTag(int32_t tagKind) : kind(tagKind) {}
  virtual ~TrackTag() = default;
  int32_t kind;
};
class TagLink final : public TrackTag {
 public:
  explicit TagLink(int32_t linkedId) : TrackTag(TRACK_TAG_LINK), linkedTrackId(linkedId) {}
  int32_t linkedTrackId;
  class CSequenceBaseTrack* linkedTrack = nullptr;  // filled on first lookup
};
class TagInvisible final : public TrackTag {
 public:
  TagInvisible() : TrackTag(TRACK_TAG_INVISIBLE) {}
};
class TagDisable final : public TrackTag {
 public:
  TagDisable() : TrackTag(TRACK_TAG_DISABLE) {}
};

// A track's tags: at most one per kind, kept in the order they were first
// added. Owns its tags.
class TrackTagMap {
 public:
  TrackTagMap() = default;
  ~TrackTagMap();
  TrackTagMap(const TrackTagMap&) = delete;
  TrackTagMap& operator=(const TrackTagMap&) = delete;

  // Takes tag; a tag already held under its kind is freed and replaced.
  void Put(TrackTag* tag);
  TrackTag* Find(int32_t kind) const;
  // Frees the tag of that kind; false when there was none.
  bool Remove(int32_t kind);
  int32_t Count() const { return count_; }

 private:
  TrackTag** tags_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

// --- Tracks ---------------------------------------------------------------------------------------
class CSequenceBaseTrack : public CSequenceBaseClass {
 public:
  // Takes the next track id and enters the track into the id table; type is
  // the track type number of the concrete class.
  explicit CSequenceBaseTrack(int32_t trackType);
  ~CSequenceBaseTrack() override;
  bool Mark() override;
  // Pre-free: the owned curves leave the curve table, the track leaves the
  // id table.
  void ClearWeakRefs() override;

  // Gives the struct its script class and prototype ("SequenceTrack" here).
  virtual void BuildPrototype();
  // The keyframe store of the class, null for classes without one.
  virtual IKeyframeStore* GetKeyframeStore() { return nullptr; }

  int32_t trackId = 0;
  int32_t type = TRACK_TYPE_NONE;
  char* name = nullptr;  // owned, may be null
  int32_t subType = 0;
  int32_t traits = 0;
  bool subTypeFlag = false;
  // Animation curves the track owns (not freed with it: only the storage).
  CSequenceBaseClass** ownedCurves = nullptr;
  int32_t ownedCurveCount = 0;
  int32_t ownedCurveCapacity = 0;
  CSequenceBaseTrack* parent = nullptr;
  CSequenceBaseTrack* firstChild = nullptr;
  CSequenceBaseTrack* lastChild = nullptr;
  TrackTagMap* tags = nullptr;  // null until the first tag
  CSequenceBaseTrack* next = nullptr;
  CSequenceBaseTrack* prev = nullptr;

  // Appends an owned curve (capacity doubles from 1), with the write barrier.
  void AddOwnedCurve(CSequenceBaseClass* curve);
  // Puts child at the head of the sub-track list with this track as parent.
  void AddChildAtHead(CSequenceBaseTrack* child);
  int32_t ChildCount() const;
  // Takes tag into the tag map (made on first use).
  void PutTag(TrackTag* tag);
  bool HasTag(int32_t kind) const { return tags != nullptr && tags->Find(kind) != nullptr; }
  // The track the link tag names, one link deep; null when none resolves.
  CSequenceBaseTrack* LinkedTrack();
  // The store of the last track of the link chain, else the own store.
  IKeyframeStore* EffectiveKeyframeStore();

 private:
  bool inIdTable_ = false;
  void LeaveIdTable();
};

// The track registered under id, null when none.
CSequenceBaseTrack* Track_FindById(int32_t trackId);
// Tracks made so far (the id the next track takes).
int32_t Track_IdCounter();

// Real and colour tracks: the per-channel rows of curve points that
// evaluation builds.
class CSequenceParameterTrack : public CSequenceBaseTrack {
 public:
  explicit CSequenceParameterTrack(int32_t trackType) : CSequenceBaseTrack(trackType) {}
  ~CSequenceParameterTrack() override;

  struct Point {
    float position;
    float value;
  };
  int32_t interpolation = 0;  // 0 or 1
  int32_t pointRowCount = 0;
  int32_t* pointCounts = nullptr;
  int32_t* pointCapacities = nullptr;
  Point*** pointRows = nullptr;

  // Grows the rows to at least count (new rows empty).
  void EnsurePointRows(int32_t count);
  // Appends a zeroed point to row (which must exist) and returns it.
  Point* AddPoint(int32_t row);
  void ClearPointRows();
};

// --- Object stack and paths ------------------------------------------------------------------
// Evaluation pushes each object it descends into and pops it on the way out,
// so the live entries are the path from the root sequence to the object.
struct ObjectPath {
  ZQObjectBase** items = nullptr;
  int32_t count = 0;

  ObjectPath() = default;
  ~ObjectPath();
  ObjectPath(const ObjectPath&) = delete;
  ObjectPath& operator=(const ObjectPath&) = delete;
  void Assign(const ObjectPath& other);  // no-op on itself
  bool Equals(const ObjectPath& other) const;
};
void ObjectPath_Free(ObjectPath* path);
void SequenceObjectStack_Push(ZQObjectBase* object);
void SequenceObjectStack_Pop();  // never below empty
int32_t SequenceObjectStack_Count();
// Copies the live entries into path.
void SequenceObjectStack_Snapshot(ObjectPath* path);

// CInstance: one instance of an object in a room. As a script value it is a
// collected struct of object kind 1 whose member slots are the instance
// variables; the typed fields behind the built-in instance variables follow
// the base.
#pragma once

#include <cstdint>

#include "runner/script/object.h"
#include "runner/script/world_seam.h"

class CCode;
class ValueByteSink;
class ValueByteSource;
struct CPhysicsObject;
struct CSkeletonInstance;

enum InstanceFlags : uint32_t {
  INSTANCE_DESTROYED = 0x1,
  INSTANCE_DEACTIVATED = 0x2,
  INSTANCE_CREATED = 0x4,  // Pre-Create and Create have run
  INSTANCE_BBOX_DIRTY = 0x8,
  INSTANCE_VISIBLE = 0x10,
  INSTANCE_SOLID = 0x20,
  INSTANCE_PERSISTENT = 0x40,
  INSTANCE_CARRIED_PERSISTENT = 0x100,
  INSTANCE_PRECISE = 0x200,
  INSTANCE_ON_LAYER = 0x400,
  INSTANCE_TIMELINE_RUNNING = 0x800,
  INSTANCE_TIMELINE_LOOP = 0x1000,
  INSTANCE_UNTRANSFORMED = 0x4000,
  INSTANCE_IN_COLLISION_TREE = 0x8000,
  INSTANCE_SEQUENCE_OWNED = 0x10000,
  INSTANCE_IN_SEQUENCE = 0x20000,
  INSTANCE_CHANGED_OBJECT = 0x40000,
  INSTANCE_ACTIVATION_QUEUED = 0x80000,
  INSTANCE_DESTROY_DEFERRED = 0x100000,
  INSTANCE_MANAGED = 0x200000,
  INSTANCE_DEFERRED_RUNS_DESTROY = 0x400000,
  INSTANCE_SEQUENCE_TRACK = 0x800000,
  INSTANCE_NEW = 0x1000000,
};
// Not active: destroyed, deactivated or waiting for a deferred destroy.
constexpr uint32_t INSTANCE_INACTIVE_MASK = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_DEFERRED;
// Gone for lookups by id (a deactivated instance is still found by id).
constexpr uint32_t INSTANCE_GONE_MASK = INSTANCE_DESTROYED | INSTANCE_DESTROY_DEFERRED;

constexpr int32_t INSTANCE_ALARM_COUNT = 12;

// Path and time-line state, made on the first write of one of its fields.
struct CInstancePath {
  int32_t i_pathindex = -1;
  float i_pathposition = 0.0f;
  float i_pathpositionprevious = 0.0f;
  float i_pathspeed = 0.0f;
  float i_pathscale = 0.0f;
  float i_pathorientation = 0.0f;
  int32_t i_pathend = 0;
  float i_pathxstart = 0.0f;
  float i_pathystart = 0.0f;
  int32_t i_timelineindex = -1;
  float i_timelineprevposition = 0.0f;
  float i_timelineposition = 0.0f;
  float i_timelinespeed = 1.0f;
};
static_assert(sizeof(CInstancePath) == 52);

struct InstanceBBox {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
};

// One intrusive list membership: the list heads live with their owner.
struct InstanceLink {
  CInstance* next = nullptr;
  CInstance* prev = nullptr;
  void* owner = nullptr;  // null: not in the list
};

class CInstance : public ZQObjectBase {
 public:
  CInstance(float x, float y, int32_t id, int32_t objectIndex, bool addToObjectList);
  ~CInstance() override;
  CInstance(const CInstance&) = delete;
  CInstance& operator=(const CInstance&) = delete;

  int64_t dispatchStamp;
  CObject* objectRecord = nullptr;
  CPhysicsObject* physicsBody = nullptr;
  CSkeletonInstance* skeleton = nullptr;
  ZQObjectBase* sequenceInstance = nullptr;
  uint32_t m_Instflags = INSTANCE_NEW;
  int32_t id;
  int32_t i_objectindex = 0;
  int32_t i_spriteindex = -1;
  float i_sequencePos = 0.0f;
  float i_lastSequencePos = 0.0f;
  float i_sequenceDir = 1.0f;
  float i_imageindex = 0.0f;
  float i_imagespeed = 1.0f;
  float i_imagescalex = 1.0f;
  float i_imagescaley = 1.0f;
  float i_imageangle = 0.0f;
  float i_imagealpha = 1.0f;
  uint32_t i_imageblend = 0xffffff;
  float x;
  float y;
  float i_xstart;
  float i_ystart;
  float i_xprevious;
  float i_yprevious;
  float i_direction = 0.0f;
  float i_speed = 0.0f;
  float i_friction = 0.0f;
  float i_gravitydir = 270.0f;
  float i_gravity = 0.0f;
  float i_hspeed = 0.0f;
  float i_vspeed = 0.0f;
  InstanceBBox i_bbox;
  int32_t timer[INSTANCE_ALARM_COUNT];
  int64_t pendingDestroyFrame = -1;
  CInstancePath* pPath = nullptr;
  CCode* creationCode = nullptr;
  CCode* preCreateCode = nullptr;
  CObject* previousObjectRecord = nullptr;
  int32_t layerId = -1;
  int32_t i_maskindex = -1;
  int16_t m_nMouseOver = 2;
  // The room's active list (room order).
  CInstance* nextInRoom = nullptr;
  CInstance* prevInRoom = nullptr;
  CRoom* room = nullptr;  // the room whose list (active or deactivated) holds it
  bool inDeactivatedList = false;
  InstanceLink collisionLink;
  InstanceLink bboxLink;
  InstanceLink orderLink;
  float i_depth = 0.0f;
  float i_lastImageNumber = -1.0f;
  // The collision pass in which the instance last looked for partners.
  int32_t collisionStamp = -1;
  // The object whose lists (its own and its ancestors') hold the instance,
  // or null; differs from objectRecord after a change of object until
  // RelinkObjectList.
  CObject* listedObject = nullptr;
  bool inIdMap = false;  // kept by the room code
  bool inPending = false;  // may be on one of the pending lists
  // Gathering stamp of the with-statement (keeps an instance out of one list
  // twice).
  uint64_t withStamp = 0;

  bool IsActive() const { return (m_Instflags & INSTANCE_INACTIVE_MASK) == 0; }

  // --- Object ---
  void SetObjectIndex(int32_t objectIndex, bool addToObjectList);
  void ChangeObject(int32_t objectIndex);
  // Moves the instance from the lists of the object it had before a change
  // of object to those of its current one.
  void RelinkObjectList();
  void CopyFrom(const CInstance* other, bool addToObjectList);

  // --- Accessors of the built-in instance variables ---
  int32_t GetAlarm(int32_t index) const;      // -1 outside 0..11
  void SetAlarm(int32_t index, int32_t value);  // ignored outside
  CInstancePath* PathRecord();                // made with its defaults
  int32_t GetPathIndex() const;
  float GetPathPosition() const;
  float GetPathPositionPrevious() const;
  float GetPathSpeed() const;
  float GetPathScale() const;
  float GetPathOrientation() const;
  int32_t GetPathEnd() const;
  float GetPathXStart() const;
  float GetPathYStart() const;
  int32_t GetTimelineIndex() const;
  float GetTimelinePrevPosition() const;
  float GetTimelinePosition() const;
  float GetTimelineSpeed() const;
  void SetPathIndex(int32_t value);
  void SetPathPosition(float value);  // clamped to [0, 1]
  void SetPathPositionPrevious(float value);  // clamped to [0, 1]
  void SetPathSpeed(float value);
  void SetPathScale(float value);
  void SetPathOrientation(float value);
  void SetPathEnd(int32_t value);
  void SetPathXStart(float value);
  void SetPathYStart(float value);
  void SetTimelineIndex(int32_t value);
  void SetTimelinePrevPosition(float value);
  void SetTimelinePosition(float value);
  void SetTimelineSpeed(float value);
  void SetSpriteIndex(int32_t sprite);
  void SetMaskIndex(int32_t mask);
  float GetImageIndex();
  int32_t GetImageNumber() const;

  // --- Bounding box and collision (defined by the world library,
  // src/runner/world/collision/instance_collision.cpp) ---
  void ComputeBoundingBox(bool updateTree);
  void UpdateBoundingBox(bool updateTree);
  // Four corners (x0,y0, x1,y0, x1,y1, x0,y1 of the local box), mapped.
  void GetOrientedBox(float out[8]);
  bool CollideInstance(CInstance* other, bool refreshBoxes);
  bool CollidePoint(float px, float py, bool precise);
  bool CollideRectangle(float x1, float y1, float x2, float y2, bool precise);
  bool CollideLine(float x1, float y1, float x2, float y2, bool precise);
  bool CollideEllipse(float x1, float y1, float x2, float y2, bool precise);
  static bool CollideInstanceSkeleton(CInstance* self, CInstance* other, bool precise);
  bool ValidateSkeleton();
  CSkeletonInstance* GetSkeleton();
  bool UsesSkeletonCollision();

  // --- Motion, image transform and paths (defined by the world library,
  // src/runner/world/motion/instance_motion.cpp) ---
  void SetPosition(float newX, float newY);
  void SetHSpeed(float value);
  void SetVSpeed(float value);
  void SetSpeed(float value);
  void SetDirection(float degrees);
  void AddMotion(float degrees, float amount);
  void SetImageAngle(float degrees);
  void SetImageXScale(float scale);
  void SetImageYScale(float scale);
  void UpdatePlainDrawFlag();
  void UpdatePolarFromComponents();
  void UpdateComponentsFromPolar();
  void ApplyFrictionGravity();
  void StartPath(int32_t path, float pathSpeed, float scale, float orientation, bool relative, int32_t endAction);
  // One step along the path; true when the path ended in this step.
  bool AdvancePath();

  // --- Activation, lists ---
  void Activate() { SetDeactivated(false); }
  void Deactivate() { SetDeactivated(true); }
  void SetDeactivated(bool on);
  void MarkBBoxDirty();
  // Leaves the room lists, the collision tree and its object's lists.
  void Release();
  void MoveToListEnd();
  bool MoveToListEndWasListed();

  // --- Saved game state ---
  // False when the sink or source failed or the data is malformed; a failed
  // read leaves the instance partly read but consistent.
  bool WriteState(ValueByteSink* sink);
  bool ReadState(ValueByteSource* source, bool addToObjectList);

  // --- Collector ---
  bool Mark() override;
  void Free() override;
  void FreeWithContext(SlotReleaseContext* context) override;
  void ClearWeakRefs() override;  // the pre-free step

 private:
  void LeaveWorld();
  void LeaveObjectLists();
  void ApplyObject(CObject* object, bool joinLists, bool takeDepth);
};

// The shared "[[Instance]]" prototype of every instance, made on first use
// and kept in the global container; reset forgets it (every object freed).
ZQObjectBase* Instance_Prototype();
void Instance_ResetPrototype();

// The instance's depth for an instance, the default depth (0) for any other
// object.
float Instance_DepthOrDefault(const ZQObjectBase* self);

// Whether the object is an instance (object kind 1); the checked downcast.
inline bool Object_IsInstance(const ZQObjectBase* object) {
  return object != nullptr && object->objectKind == OBJECT_KIND_INSTANCE;
}
inline CInstance* Object_AsInstance(ZQObjectBase* object) {
  return Object_IsInstance(object) ? static_cast<CInstance*>(object) : nullptr;
}
// The calling shapes type self and other CInstance*, yet a struct can be self
// (a with over a struct, a bound method). These carry such a pointer across
// without a checked downcast; read the object through Self_AsObject before
// touching it, and test Object_IsInstance before using instance fields.
inline ZQObjectBase* Self_AsObject(CInstance* self) { return reinterpret_cast<ZQObjectBase*>(self); }
inline CInstance* Object_AsSelf(ZQObjectBase* object) { return reinterpret_cast<CInstance*>(object); }

// A fresh stamp for one gathering pass over instance lists: a pass marks
// each instance it takes with it (withStamp) to take none twice.
uint64_t Instance_NewVisitStamp();

// Runner end: every instance still in the instance-id map is unlinked and
// deleted, and the map emptied.
void Instance_DeleteAll();

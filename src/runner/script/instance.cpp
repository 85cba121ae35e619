// The instance record: construction, object changes, copies, the accessors
// behind the built-in instance variables, the collector's operations and the
// saved-game form.
#include "runner/script/instance.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "runner/script/array.h"
#include "runner/script/code.h"
#include "runner/script/convert.h"
#include "runner/script/gc.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/value_stream.h"

namespace {

ZQObjectBase* g_instancePrototype = nullptr;
uint64_t g_visitStamp = 0;

float Clamp01(float v) {
  if (!(v >= 0.0f)) return 0.0f;  // NaN too
  return v > 1.0f ? 1.0f : v;
}

void RemoveFromCollisionTree(CInstance* instance) {
  if (World_Hooks().removeFromCollisionTree != nullptr) World_Hooks().removeFromCollisionTree(instance);
  instance->m_Instflags &= ~INSTANCE_IN_COLLISION_TREE;
  BBoxDirtyList_Remove(instance);
}

bool HoldsCollected(const RValue* v) {
  const uint32_t kind = v->Kind();
  return (kind == KIND_ARRAY || kind == KIND_STRUCT || kind == KIND_ACCESSOR) && v->obj != nullptr;
}

// 4-byte float fields travel as their bit pattern.
bool WriteF32(ValueByteSink* sink, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return sink->WriteU32(bits);
}

bool ReadF32(ValueByteSource* source, float* out) {
  int32_t bits;
  if (!source->ReadI32(&bits)) return false;
  std::memcpy(out, &bits, sizeof *out);
  return true;
}

}  // namespace

// --- Prototype ------------------------------------------------------------------------------

ZQObjectBase* Instance_Prototype() {
  if (g_instancePrototype == nullptr) {
    // Forgotten whenever every collected object is freed.
    Object_AddCacheResetHook(Instance_ResetPrototype);
    // A function object (kept in the global container) renamed.
    ZQObjectBase* proto = FunctionObject_Create();
    proto->className = "[[Instance]]";
    g_instancePrototype = proto;
  }
  return g_instancePrototype;
}

void Instance_ResetPrototype() { g_instancePrototype = nullptr; }

uint64_t Instance_NewVisitStamp() { return ++g_visitStamp; }

float Instance_DepthOrDefault(const ZQObjectBase* self) {
  return Object_IsInstance(self) ? static_cast<const CInstance*>(self)->i_depth : 0.0f;
}

// --- Construction and destruction ---------------------------------------------------------------

CInstance::CInstance(float px, float py, int32_t instanceId, int32_t objectIndex, bool addToObjectList)
    : ZQObjectBase(static_cast<uint32_t>(World_InstanceVariableCount()), KIND_UNSET),
      dispatchStamp(World_DispatchCounter()),
      id(instanceId),
      x(px),
      y(py),
      i_xstart(px),
      i_ystart(py),
      i_xprevious(px),
      i_yprevious(py) {
  for (int32_t& t : timer) t = -1;
  objectKind = OBJECT_KIND_INSTANCE;
  GC_Register(this);
  SetObjectIndex(objectIndex, addToObjectList);
  prototype = Instance_Prototype();
  GC_RecordReference(this, prototype);
}

CInstance::~CInstance() {
  // After the collector's pre-free (on the main thread) nothing is linked any
  // more, so a deletion on the GC thread touches no world list.
  if (room != nullptr || listedObject != nullptr || inIdMap || inPending || bboxLink.owner != nullptr ||
      orderLink.owner != nullptr || (m_Instflags & INSTANCE_IN_COLLISION_TREE) != 0)
    LeaveWorld();
  if (physicsBody != nullptr && World_Hooks().destroyPhysicsBody != nullptr) World_Hooks().destroyPhysicsBody(this);
  physicsBody = nullptr;
  if (skeleton != nullptr && World_Hooks().destroySkeleton != nullptr) World_Hooks().destroySkeleton(this);
  skeleton = nullptr;
  delete pPath;
  pPath = nullptr;
  sequenceInstance = nullptr;
}

void CInstance::LeaveWorld() {
  if (room != nullptr) room->UnlinkInstance(this);
  RemoveFromCollisionTree(this);
  LeaveObjectLists();
  InstanceOrderList_Unlink(this);
  if (inIdMap) {
    InstanceIdMap_Remove(id, this);
    inIdMap = false;
  }
  if (inPending) {
    PendingInstances_Changed().Remove(this);
    PendingInstances_Deactivated().Remove(this);
    PendingInstances_ChangedLegacy().Remove(this);
    inPending = false;
  }
}

void CInstance::LeaveObjectLists() {
  if (listedObject == nullptr) return;
  Object_RemoveInstance(listedObject, this);
  listedObject = nullptr;
}

void CInstance::Release() {
  if (room != nullptr) room->UnlinkInstance(this);
  RemoveFromCollisionTree(this);
  LeaveObjectLists();
}

// --- Collector ------------------------------------------------------------------------------------

bool CInstance::Mark() {
  if (!ZQObjectBase::Mark()) return false;
  if (sequenceInstance != nullptr) GC_QueueMark(sequenceInstance, false);
  return true;
}

void CInstance::Free() {
  ZQObjectBase::Free();  // the pre-free step first, then the members
  sequenceInstance = nullptr;
}

void CInstance::FreeWithContext(SlotReleaseContext* context) {
  FreeMembers(true, context);
  sequenceInstance = nullptr;
}

void CInstance::ClearWeakRefs() {
  LeaveWorld();
  if (physicsBody != nullptr && World_Hooks().destroyPhysicsBody != nullptr) World_Hooks().destroyPhysicsBody(this);
  physicsBody = nullptr;
  if (skeleton != nullptr && World_Hooks().destroySkeleton != nullptr) World_Hooks().destroySkeleton(this);
  skeleton = nullptr;
  ZQObjectBase::ClearWeakRefs();
}

// --- Object -----------------------------------------------------------------------------------------

void CInstance::ApplyObject(CObject* object, bool joinLists, bool takeDepth) {
  if (joinLists) {
    LeaveObjectLists();
    Object_AddInstance(object, this);
    listedObject = object;
  }
  i_maskindex = object->maskIndex;
  if (takeDepth) i_depth = object->depth;
  if ((object->flags & OBJECT_SOLID) != 0) {
    m_Instflags |= INSTANCE_SOLID;
    MarkBBoxDirty();
  } else {
    m_Instflags &= ~INSTANCE_SOLID;
    const bool treeHoldsAll =
        World_Hooks().collisionTreeHoldsAll != nullptr && World_Hooks().collisionTreeHoldsAll();
    if ((object->flags & (OBJECT_KEEP_IN_COLLISION_TREE | OBJECT_ALL_IN_COLLISION_TREE)) == 0 && !treeHoldsAll)
      RemoveFromCollisionTree(this);
  }
  auto setFlag = [this](uint32_t flag, bool on) {
    if (on)
      m_Instflags |= flag;
    else
      m_Instflags &= ~flag;
  };
  setFlag(INSTANCE_VISIBLE, (object->flags & OBJECT_VISIBLE) != 0);
  setFlag(INSTANCE_PERSISTENT, (object->flags & OBJECT_PERSISTENT) != 0);
  SetSpriteIndex(object->spriteIndex);
  setFlag(INSTANCE_MANAGED, (object->flags & OBJECT_MANAGED) != 0);
  m_Instflags |= INSTANCE_BBOX_DIRTY;
  MarkBBoxDirty();
}

void CInstance::SetObjectIndex(int32_t objectIndex, bool addToObjectList) {
  LeaveObjectLists();
  if (objectIndex == -1) objectIndex = 0;
  i_objectindex = objectIndex;
  objectRecord = Object_Get(objectIndex);
  if (objectRecord == nullptr) return;
  ApplyObject(objectRecord, addToObjectList, true);
}

void CInstance::ChangeObject(int32_t objectIndex) {
  Instance_ListAppendOnce(&PendingInstances_Changed(), this);
  inPending = true;
  m_Instflags |= INSTANCE_CHANGED_OBJECT;
  if (previousObjectRecord == nullptr) previousObjectRecord = objectRecord;
  if (objectIndex == -1) objectIndex = 0;
  i_objectindex = objectIndex;
  objectRecord = Object_Get(objectIndex);
  const bool legacy = World_FormatVersion() < 2;
  if (objectRecord != nullptr) ApplyObject(objectRecord, false, legacy);
  if (legacy) Instance_ListAppendOnce(&PendingInstances_ChangedLegacy(), this);
  if (physicsBody != nullptr && World_Hooks().destroyPhysicsBody != nullptr) {
    World_Hooks().destroyPhysicsBody(this);
    physicsBody = nullptr;
  }
  if (objectRecord != nullptr && objectRecord->hasPhysicsShape && World_Hooks().createPhysicsBody != nullptr)
    World_Hooks().createPhysicsBody(this);
  MarkBBoxDirty();
}

void CInstance::RelinkObjectList() {
  if (previousObjectRecord == nullptr) return;
  const bool wasListed = listedObject != nullptr;
  LeaveObjectLists();
  if (wasListed && objectRecord != nullptr) {
    Object_AddInstance(objectRecord, this);
    listedObject = objectRecord;
  }
  previousObjectRecord = nullptr;
}

void CInstance::CopyFrom(const CInstance* other, bool addToObjectList) {
  if (other == this) return;
  LeaveObjectLists();
  if (id != other->id && inIdMap) {
    // The id map is keyed by id: keep this instance findable under its new one.
    InstanceIdMap_Remove(id, this);
    InstanceIdMap_Add(other->id, this);
  }
  id = other->id;
  i_spriteindex = other->i_spriteindex;
  i_sequencePos = other->i_sequencePos;
  i_lastSequencePos = other->i_lastSequencePos;
  i_sequenceDir = other->i_sequenceDir;
  i_imageindex = other->i_imageindex;
  i_imagespeed = other->i_imagespeed;
  i_imagescalex = other->i_imagescalex;
  i_imagescaley = other->i_imagescaley;
  i_imageangle = other->i_imageangle;
  i_imagealpha = other->i_imagealpha;
  i_imageblend = other->i_imageblend;
  i_maskindex = other->i_maskindex;
  i_depth = other->i_depth;
  x = other->x;
  y = other->y;
  i_xstart = other->i_xstart;
  i_ystart = other->i_ystart;
  i_xprevious = other->i_xprevious;
  i_yprevious = other->i_yprevious;
  i_direction = other->i_direction;
  i_speed = other->i_speed;
  i_friction = other->i_friction;
  i_gravitydir = other->i_gravitydir;
  i_gravity = other->i_gravity;
  i_hspeed = other->i_hspeed;
  i_vspeed = other->i_vspeed;
  i_bbox = other->i_bbox;
  i_objectindex = other->i_objectindex;
  objectRecord = other->objectRecord;
  if (addToObjectList && objectRecord != nullptr) {
    Object_AddInstance(objectRecord, this);
    listedObject = objectRecord;
  }
  for (int32_t i = 0; i < INSTANCE_ALARM_COUNT; ++i) timer[i] = other->timer[i];

  // Members: exactly the source's, each a copy under the same id.
  ZQObjectBase* proto = prototype;
  FreeMembers(true, nullptr);
  prototype = proto;
  GC_PushTarget(this);
  if (other->slots != nullptr)
    for (uint32_t i = 0; i < other->slotCapacity; ++i)
      if (other->slots[i].Kind() != KIND_UNSET) RValue_InitCopy(SlotForId(static_cast<int32_t>(i)), &other->slots[i]);
  if (other->varMap != nullptr)
    for (int32_t i = 0; i < other->varMap->size; ++i) {
      const MemberMap::Entry& e = other->varMap->entries[i];
      if (e.hash == 0) continue;
      RValue* slot = GetOrCreateOwnSlot(e.key);
      RValue_Free(slot);
      RValue_InitCopy(slot, e.value);
      if (HoldsCollected(slot)) GC_RecordReference(this, slot->obj);
    }
  GC_PopTargets(1);

  // The bounding box state travels with the flags.
  const uint32_t linkFlags = m_Instflags & INSTANCE_IN_COLLISION_TREE;
  m_Instflags = (other->m_Instflags & ~INSTANCE_IN_COLLISION_TREE) | linkFlags;
  if (other->pPath != nullptr) {
    const CInstancePath& from = *other->pPath;
    CInstancePath* to = PathRecord();
    to->i_pathindex = from.i_pathindex;
    to->i_pathposition = Clamp01(from.i_pathposition);
    to->i_pathpositionprevious = Clamp01(from.i_pathpositionprevious);
    to->i_pathspeed = from.i_pathspeed;
    to->i_pathscale = from.i_pathscale;
    to->i_pathorientation = from.i_pathorientation;
    to->i_pathend = from.i_pathend;
    to->i_timelineindex = from.i_timelineindex;
    to->i_timelineprevposition = from.i_timelineprevposition;
    to->i_timelineposition = from.i_timelineposition;
    to->i_timelinespeed = from.i_timelinespeed;
  } else {
    delete pPath;
    pPath = nullptr;
  }
  creationCode = other->creationCode;
  preCreateCode = other->preCreateCode;
  if (skeleton != nullptr && World_Hooks().destroySkeleton != nullptr) World_Hooks().destroySkeleton(this);
  skeleton = nullptr;
  if (other->skeleton != nullptr && World_Hooks().copySkeleton != nullptr) World_Hooks().copySkeleton(this, other);
  layerId = other->layerId;
  i_lastImageNumber = -1.0f;
}

// --- Accessors ---------------------------------------------------------------------------------------

int32_t CInstance::GetAlarm(int32_t index) const {
  return index >= 0 && index < INSTANCE_ALARM_COUNT ? timer[index] : -1;
}

void CInstance::SetAlarm(int32_t index, int32_t value) {
  if (index >= 0 && index < INSTANCE_ALARM_COUNT) timer[index] = value;
}

CInstancePath* CInstance::PathRecord() {
  if (pPath == nullptr) pPath = new CInstancePath;
  return pPath;
}

int32_t CInstance::GetPathIndex() const { return pPath ? pPath->i_pathindex : -1; }
float CInstance::GetPathPosition() const { return pPath ? pPath->i_pathposition : 0.0f; }
float CInstance::GetPathPositionPrevious() const { return pPath ? pPath->i_pathpositionprevious : 0.0f; }
float CInstance::GetPathSpeed() const { return pPath ? pPath->i_pathspeed : 0.0f; }
float CInstance::GetPathScale() const { return pPath ? pPath->i_pathscale : 1.0f; }
float CInstance::GetPathOrientation() const { return pPath ? pPath->i_pathorientation : 0.0f; }
int32_t CInstance::GetPathEnd() const { return pPath ? pPath->i_pathend : 0; }
float CInstance::GetPathXStart() const { return pPath ? pPath->i_pathxstart : 0.0f; }
float CInstance::GetPathYStart() const { return pPath ? pPath->i_pathystart : 0.0f; }
int32_t CInstance::GetTimelineIndex() const { return pPath ? pPath->i_timelineindex : -1; }
float CInstance::GetTimelinePrevPosition() const { return pPath ? pPath->i_timelineprevposition : -1.0f; }
float CInstance::GetTimelinePosition() const { return pPath ? pPath->i_timelineposition : -1.0f; }
float CInstance::GetTimelineSpeed() const { return pPath ? pPath->i_timelinespeed : -1.0f; }

void CInstance::SetPathIndex(int32_t value) { PathRecord()->i_pathindex = value; }
void CInstance::SetPathPosition(float value) { PathRecord()->i_pathposition = Clamp01(value); }
void CInstance::SetPathPositionPrevious(float value) { PathRecord()->i_pathpositionprevious = Clamp01(value); }
void CInstance::SetPathSpeed(float value) { PathRecord()->i_pathspeed = value; }
void CInstance::SetPathScale(float value) { PathRecord()->i_pathscale = value; }
void CInstance::SetPathOrientation(float value) { PathRecord()->i_pathorientation = value; }
void CInstance::SetPathEnd(int32_t value) { PathRecord()->i_pathend = value; }
void CInstance::SetPathXStart(float value) { PathRecord()->i_pathxstart = value; }
void CInstance::SetPathYStart(float value) { PathRecord()->i_pathystart = value; }
void CInstance::SetTimelineIndex(int32_t value) { PathRecord()->i_timelineindex = value; }
void CInstance::SetTimelinePrevPosition(float value) { PathRecord()->i_timelineprevposition = value; }
void CInstance::SetTimelinePosition(float value) { PathRecord()->i_timelineposition = value; }
void CInstance::SetTimelineSpeed(float value) { PathRecord()->i_timelinespeed = value; }

void CInstance::SetSpriteIndex(int32_t sprite) {
  if (sprite == i_spriteindex) return;
  i_lastImageNumber = -1.0f;
  if (skeleton != nullptr && World_Hooks().destroySkeleton != nullptr) World_Hooks().destroySkeleton(this);
  skeleton = nullptr;
  i_spriteindex = sprite;
  const int32_t frames =
      World_Hooks().spriteFrameCount != nullptr && sprite >= 0 ? World_Hooks().spriteFrameCount(sprite) : -1;
  // The frame as an integer, converted the way the processor does it.
  if (frames >= 0 && Double_ToInt32Saturating(i_imageindex) >= frames) i_imageindex = 0.0f;
  MarkBBoxDirty();
}

void CInstance::SetMaskIndex(int32_t mask) {
  if (mask == i_maskindex) return;
  i_maskindex = mask;
  MarkBBoxDirty();
}

int32_t CInstance::GetImageNumber() const {
  if (i_spriteindex < 0 || World_Hooks().spriteFrameCount == nullptr) return 0;
  const int32_t frames = World_Hooks().spriteFrameCount(i_spriteindex);
  return frames > 0 ? frames : 0;
}

float CInstance::GetImageIndex() {
  const int32_t frames = GetImageNumber();
  if (frames > 0) {
    const float n = static_cast<float>(frames);
    if (i_lastImageNumber > 0.0f && i_lastImageNumber != n) i_imageindex *= n / i_lastImageNumber;
    i_lastImageNumber = n;
  }
  return i_imageindex;
}

// --- Activation and lists ----------------------------------------------------------------------------

void CInstance::SetDeactivated(bool on) {
  const bool was = (m_Instflags & INSTANCE_DEACTIVATED) != 0;
  if (on)
    m_Instflags |= INSTANCE_DEACTIVATED;
  else
    m_Instflags &= ~INSTANCE_DEACTIVATED;
  if ((m_Instflags & INSTANCE_ACTIVATION_QUEUED) == 0) {
    m_Instflags |= INSTANCE_ACTIVATION_QUEUED;
    Instance_ListAppendOnce(&PendingInstances_Deactivated(), this);
    inPending = true;
  }
  if (!on) MarkBBoxDirty();
  if (was != on && room != nullptr) {
    room->instanceListsChanged = true;
    room->instanceOrderChanged = true;
  }
}

void CInstance::MarkBBoxDirty() {
  m_Instflags |= INSTANCE_BBOX_DIRTY;
  if (objectRecord != nullptr) BBoxDirtyList_PushFront(this);
}

void CInstance::MoveToListEnd() { MoveToListEndWasListed(); }

bool CInstance::MoveToListEndWasListed() {
  const bool was = orderLink.owner != nullptr;
  InstanceOrderList_Unlink(this);
  InstanceOrderList_Append(this);
  return was;
}

// --- Saved game state ------------------------------------------------------------------------------------

bool CInstance::WriteState(ValueByteSink* sink) {
  if ((m_Instflags & INSTANCE_BBOX_DIRTY) != 0 && World_Hooks().computeBoundingBox != nullptr)
    World_Hooks().computeBoundingBox(this);
  bool ok = sink->WriteI32(id) && sink->WriteU32(m_Instflags) && sink->WriteI32(i_objectindex) &&
            sink->WriteI32(i_spriteindex);
  for (float f : {i_imageindex, i_imagespeed, i_imagescalex, i_imagescaley, i_imageangle, i_imagealpha})
    ok = ok && WriteF32(sink, f);
  ok = ok && sink->WriteU32(i_imageblend) && sink->WriteI32(i_maskindex) && WriteF32(sink, i_depth);
  for (float f : {x, y, i_xstart, i_ystart, i_xprevious, i_yprevious, i_direction, i_speed, i_friction, i_gravitydir,
                  i_gravity, i_hspeed, i_vspeed, i_bbox.left, i_bbox.right, i_bbox.top, i_bbox.bottom})
    ok = ok && WriteF32(sink, f);
  ok = ok && sink->WriteI32((m_Instflags & INSTANCE_PERSISTENT) != 0 ? 1 : 0);
  for (int32_t t : timer) ok = ok && sink->WriteI32(t);
  ok = ok && sink->WriteI32(pPath != nullptr ? 1 : 0);
  if (ok && pPath != nullptr) {
    const CInstancePath& p = *pPath;
    ok = sink->WriteI32(p.i_pathindex) && WriteF32(sink, p.i_pathposition) &&
         WriteF32(sink, p.i_pathpositionprevious) && WriteF32(sink, p.i_pathspeed) && WriteF32(sink, p.i_pathscale) &&
         WriteF32(sink, p.i_pathorientation) && sink->WriteI32(p.i_pathend) && WriteF32(sink, p.i_pathxstart) &&
         WriteF32(sink, p.i_pathystart) && sink->WriteI32(p.i_timelineindex) &&
         WriteF32(sink, p.i_timelineprevposition) && WriteF32(sink, p.i_timelineposition) &&
         WriteF32(sink, p.i_timelinespeed);
  }
  ok = ok && sink->WriteI32(layerId);
  if (!ok) return false;

  // Members: those of the direct array (when there is one) and of the map.
  int32_t count = varMap != nullptr ? varMap->used : 0;
  if (slots != nullptr)
    for (uint32_t i = 0; i < slotCapacity; ++i)
      if (slots[i].Kind() != KIND_UNSET) ++count;
  if (!sink->WriteI32(count)) return false;
  if (slots != nullptr)
    for (uint32_t i = 0; i < slotCapacity; ++i) {
      if (slots[i].Kind() == KIND_UNSET) continue;
      if (!sink->WriteI32(static_cast<int32_t>(i)) || !RValue_WriteToBuffer(&slots[i], sink)) return false;
    }
  if (varMap != nullptr)
    for (int32_t i = 0; i < varMap->size; ++i) {
      const MemberMap::Entry& e = varMap->entries[i];
      if (e.hash == 0) continue;
      if (!sink->WriteI32(e.key) || !RValue_WriteToBuffer(e.value, sink)) return false;
    }
  return true;
}

// The flags a saved instance carries: its own state, not its memberships.
constexpr uint32_t kSavedInstanceFlags = INSTANCE_DEACTIVATED | INSTANCE_CREATED | INSTANCE_VISIBLE | INSTANCE_SOLID |
                                         INSTANCE_PERSISTENT | 0x80 /* destruction begun */ | INSTANCE_PRECISE |
                                         INSTANCE_TIMELINE_RUNNING | INSTANCE_TIMELINE_LOOP |
                                         0x2000 /* outside-room latch */ | INSTANCE_UNTRANSFORMED | INSTANCE_MANAGED;

bool CInstance::ReadState(ValueByteSource* source, bool addToObjectList) {
  int32_t readId = 0;
  int32_t flagWord = 0;
  int32_t objectIndex = 0;
  int32_t sprite = 0;
  if (!source->ReadI32(&readId) || !source->ReadI32(&flagWord) || !source->ReadI32(&objectIndex) ||
      !source->ReadI32(&sprite))
    return false;
  const uint32_t flagsRead = static_cast<uint32_t>(flagWord);
  if (readId != id && inIdMap) {
    InstanceIdMap_Remove(id, this);
    InstanceIdMap_Add(readId, this);
  }
  id = readId;
  SetObjectIndex(objectIndex, addToObjectList && (flagsRead & INSTANCE_DEACTIVATED) == 0);
  // The saved state bits win over what the object gave. A save is read from
  // a file, so the bits that say which list, tree, queue, layer or sequence
  // holds the instance (or that it is already destroyed) stay this
  // instance's own: a forged word must not make the room code believe in a
  // membership the instance does not have.
  m_Instflags = (flagsRead & kSavedInstanceFlags) | (m_Instflags & ~kSavedInstanceFlags);
  i_spriteindex = sprite;
  i_lastImageNumber = -1.0f;

  bool ok = true;
  for (float* f : {&i_imageindex, &i_imagespeed, &i_imagescalex, &i_imagescaley, &i_imageangle, &i_imagealpha})
    ok = ok && ReadF32(source, f);
  int32_t blend = 0;
  ok = ok && source->ReadI32(&blend) && source->ReadI32(&i_maskindex) && ReadF32(source, &i_depth);
  i_imageblend = static_cast<uint32_t>(blend);
  for (float* f : {&x, &y, &i_xstart, &i_ystart, &i_xprevious, &i_yprevious, &i_direction, &i_speed, &i_friction,
                   &i_gravitydir, &i_gravity, &i_hspeed, &i_vspeed, &i_bbox.left, &i_bbox.right, &i_bbox.top,
                   &i_bbox.bottom})
    ok = ok && ReadF32(source, f);
  int32_t persistent = 0;
  ok = ok && source->ReadI32(&persistent);
  if (!ok) return false;
  if (persistent != 0)
    m_Instflags |= INSTANCE_PERSISTENT;
  else
    m_Instflags &= ~INSTANCE_PERSISTENT;
  for (int32_t& t : timer)
    if (!source->ReadI32(&t)) return false;
  int32_t hasPath = 0;
  if (!source->ReadI32(&hasPath)) return false;
  if (hasPath != 0) {
    int32_t pathIndex = 0, pathEnd = 0, timeline = 0;
    float pos = 0, prev = 0, speed = 0, scale = 0, orient = 0, xs = 0, ys = 0, tprev = 0, tpos = 0, tspeed = 0;
    ok = source->ReadI32(&pathIndex) && ReadF32(source, &pos) && ReadF32(source, &prev) && ReadF32(source, &speed) &&
         ReadF32(source, &scale) && ReadF32(source, &orient) && source->ReadI32(&pathEnd) && ReadF32(source, &xs) &&
         ReadF32(source, &ys) && source->ReadI32(&timeline) && ReadF32(source, &tprev) && ReadF32(source, &tpos) &&
         ReadF32(source, &tspeed);
    if (!ok) return false;
    SetPathIndex(pathIndex);
    SetPathPosition(pos);
    SetPathPositionPrevious(prev);
    SetPathSpeed(speed);
    SetPathScale(scale);
    SetPathOrientation(orient);
    SetPathEnd(pathEnd);
    SetPathXStart(xs);
    SetPathYStart(ys);
    SetTimelineIndex(timeline);
    SetTimelinePrevPosition(tprev);
    SetTimelinePosition(tpos);
    SetTimelineSpeed(tspeed);
  } else {
    delete pPath;
    pPath = nullptr;
  }
  int32_t memberCount = 0;
  if (!source->ReadI32(&layerId) || !source->ReadI32(&memberCount)) return false;
  // Each member takes at least an id and a kind word.
  const int64_t remaining = source->Remaining();
  if (memberCount < 0 || (remaining >= 0 && static_cast<int64_t>(memberCount) * 8 > remaining)) return false;
  for (int32_t i = 0; i < memberCount; ++i) {
    int32_t memberId = 0;
    if (!source->ReadI32(&memberId)) return false;
    RValue value;
    value.v64 = 0;
    value.flags = 0;
    value.kind = KIND_UNDEFINED;
    if (!RValue_ReadFromBuffer(&value, source)) return false;
    RValue* slot = (slots != nullptr && memberId >= 0 && static_cast<uint32_t>(memberId) < slotCapacity)
                       ? slots + memberId
                       : GetOrCreateOwnSlot(memberId);
    RValue_Free(slot);
    *slot = value;  // the read value's references move into the slot
    if (HoldsCollected(slot)) GC_RecordReference(this, slot->obj);
  }
  return true;
}

// --- Runner end -----------------------------------------------------------------------------------------------

void Instance_DeleteAll() {
  while (CInstance* instance = InstanceIdMap_TakeFirst()) {
    instance->inIdMap = false;
    delete instance;
  }
  InstanceIdMap_Clear();
}

// The OBJT chunk loader: object records, their physics settings and event
// tables. The file is untrusted: every offset and count is checked against
// the image, a code index must name a compiled function, and parent links
// may not form a cycle. A damaged chunk leaves no objects behind, and every
// object, point and event is charged to the load's budget before it is made
// (records may be shared by many entries, event lists by many types).
#include <cstdio>
#include <cstring>
#include <vector>

#include "runner/core/console.h"
#include "runner/script/code_link.h"
#include "runner/world/datafile/data_cursor.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/objects/object.h"

namespace objects_detail {
void SetLoadedState(int32_t count, int32_t internalIndex, bool anyManaged);
}

namespace {

constexpr uint32_t kFormatPhysics = 6;
constexpr uint32_t kFormatPhysicsFull = 9;
constexpr uint32_t kActionCodeIndexAt = 32;
constexpr float kDefaultFriction = 0.2f;

// What an object and an event cost as built: the record with its maps, an
// event with its entry in the event map.
constexpr uint64_t kObjectCost = sizeof(CObject) + sizeof(ObjectData) + 256;
constexpr uint64_t kEventCost = sizeof(CEvent) + 32;

bool Damaged(const char* what, uint32_t index) {
  DebugConsole().Output("Damaged OBJT chunk: object %u: %s\n", index, what);
  GameFile_NoteChunkFault("object %u: %s", index, what);
  return false;
}

bool OverBudget(uint32_t index) {
  DebugConsole().Output("OBJT chunk: object %u builds more than the file's size allows\n", index);
  return false;
}

// Frees the objects built so far unless the whole chunk loaded, whatever
// way the loader is left.
struct ObjectsGuard {
  bool committed = false;
  ~ObjectsGuard() {
    if (!committed) Objects_Free();
  }
};

int32_t CompiledFunctionCount() {
  const CodeLink* link = GameFile_CodeLink();
  return link != nullptr && link->scripts != nullptr ? link->functionCount : CodeLink_ScriptCount();
}

bool ReadPhysics(const DataCursor& image, uint32_t record, uint32_t version, ObjectPhysics* physics,
                 uint32_t* eventTable) {
  if (version < kFormatPhysics) {
    *eventTable = record + 36;
    return true;
  }
  uint32_t uses = 0, sensor = 0;
  int32_t pointCount = 0;
  bool ok = image.U32(record + 36, &uses) && image.U32(record + 40, &sensor) &&
            image.I32(record + 44, &physics->shape) && image.F32(record + 48, &physics->density) &&
            image.F32(record + 52, &physics->restitution) && image.I32(record + 56, &physics->group) &&
            image.F32(record + 60, &physics->linearDamping) && image.F32(record + 64, &physics->angularDamping) &&
            image.I32(record + 68, &pointCount);
  if (!ok || pointCount < 0) return false;
  physics->uses = uses != 0;
  physics->sensor = sensor != 0;
  physics->pointCount = pointCount;
  uint32_t pointsAt = record + 72;
  if (version >= kFormatPhysicsFull) {
    uint32_t awake = 0, kinematic = 0;
    if (!image.F32(record + 72, &physics->friction) || !image.U32(record + 76, &awake) ||
        !image.U32(record + 80, &kinematic))
      return false;
    physics->awake = awake != 0;
    physics->kinematic = kinematic != 0;
    pointsAt = record + 84;
  } else {
    physics->friction = kDefaultFriction;
    physics->awake = true;
    physics->kinematic = false;
  }
  const uint32_t n = static_cast<uint32_t>(pointCount);
  if (!image.ContainsArray(pointsAt, n, 8)) return false;
  if (!GameFile_Charge(8 * static_cast<uint64_t>(n))) return false;
  physics->points.resize(2 * static_cast<size_t>(n));
  for (uint32_t k = 0; k < 2 * n; ++k) image.F32(pointsAt + 4 * k, &physics->points[k]);
  *eventTable = pointsAt + 8 * n;
  return true;
}

bool ReadEvents(const DataCursor& image, uint32_t table, CObject* object, int32_t functionCount, uint32_t index) {
  uint32_t types = 0;
  if (!image.U32(table, &types) || !image.ContainsArray(table + 4, types, 4))
    return Damaged("its event table lies outside the file", index);
  // The walk itself is charged too: many objects may share one long table.
  if (!GameFile_Charge(8 * static_cast<uint64_t>(types))) return OverBudget(index);
  for (uint32_t t = 0; t < types; ++t) {
    uint32_t list = 0, n = 0;
    image.U32(table + 4 + 4 * t, &list);
    if (!image.U32(list, &n) || !image.ContainsArray(list + 4, n, 4))
      return Damaged("an event list lies outside the file", index);
    if (!GameFile_Charge(kEventCost * n)) return OverBudget(index);
    for (uint32_t k = 0; k < n; ++k) {
      uint32_t at = 0, subtype = 0, actions = 0, action = 0;
      image.U32(list + 4 + 4 * k, &at);
      if (!image.U32(at, &subtype) || !image.U32(at + 4, &actions))
        return Damaged("an event record lies outside the file", index);
      int32_t codeIndex = -1;
      if (actions > 0) {
        int32_t raw = 0;
        // Checked as a whole first: action + 32 could wrap past the image's end.
        if (!image.U32(at + 8, &action) || !image.Contains(action, kActionCodeIndexAt + 4) ||
            !image.I32(action + kActionCodeIndexAt, &raw))
          return Damaged("an action record lies outside the file", index);
        codeIndex = raw & 0x7FFFFFFF;
        if (codeIndex >= functionCount)
          return Damaged("an event names a code index past the compiled functions", index);
      }
      Object_AddEvent(object, static_cast<int32_t>(t), static_cast<int32_t>(subtype), codeIndex);
    }
  }
  return true;
}

bool ReadObject(const DataCursor& image, uint32_t record, uint32_t index, uint32_t version, int32_t functionCount,
                bool* managed) {
  uint32_t nameAt = 0, visible = 0, managedField = 0, solid = 0, persistent = 0;
  int32_t sprite = -1, depth = 0, parent = -1, mask = -1;
  if (!image.U32(record, &nameAt) || !image.I32(record + 4, &sprite) || !image.U32(record + 8, &visible) ||
      !image.U32(record + 12, &managedField) || !image.U32(record + 16, &solid) || !image.I32(record + 20, &depth) ||
      !image.U32(record + 24, &persistent) || !image.I32(record + 28, &parent) || !image.I32(record + 32, &mask))
    return Damaged("its record lies outside the file", index);
  const char* name = nullptr;
  if (nameAt != 0 && (name = image.String(nameAt)) == nullptr)
    return Damaged("its name is not a text of the file", index);
  if (!GameFile_Charge(kObjectCost + (name != nullptr ? std::strlen(name) + 1 : 0))) return OverBudget(index);

  CObject* object = Object_Create(static_cast<int32_t>(index), name);
  if (object == nullptr) return Damaged("its index is out of range", index);
  // Bit 31 of a sprite index is a mark unless it is part of a negative value.
  if ((static_cast<uint32_t>(sprite) & 0x70000000u) == 0)
    sprite = static_cast<int32_t>(static_cast<uint32_t>(sprite) & 0x7FFFFFFFu);
  object->spriteIndex = sprite;
  object->depth = static_cast<float>(depth);
  object->parentIndex = parent;
  object->maskIndex = mask;
  uint32_t flags = OBJECT_COLLISION_TREE_ALLOWED;
  if (visible != 0) flags |= OBJECT_VISIBLE;
  if (solid != 0) flags |= OBJECT_SOLID;
  if (persistent != 0) flags |= OBJECT_PERSISTENT;
  if (managedField != 0) {
    flags |= OBJECT_MANAGED;
    *managed = true;
  }
  object->flags = flags;

  ObjectData& data = Object_Data(object);
  uint32_t eventTable = 0;
  if (!ReadPhysics(image, record, version, &data.physics, &eventTable)) {
    if (GameFile_BudgetExceeded()) return OverBudget(index);
    return Damaged("its physics section lies outside the file", index);
  }
  object->hasPhysicsShape = data.physics.uses;
  return ReadEvents(image, eventTable, object, functionCount, index);
}

// A parent chain that comes back to an object it passed.
bool HasParentCycle(int32_t count) {
  std::vector<uint8_t> state(static_cast<size_t>(count), 0);  // 0 new, 1 on the walk, 2 done
  for (int32_t i = 0; i < count; ++i) {
    std::vector<int32_t> walk;
    int32_t at = i;
    while (at >= 0 && at < count && Object_Exists(at) && state[static_cast<size_t>(at)] == 0) {
      state[static_cast<size_t>(at)] = 1;
      walk.push_back(at);
      at = Object_Get(at)->parentIndex;
    }
    if (at >= 0 && at < count && state[static_cast<size_t>(at)] == 1) return true;
    for (int32_t w : walk) state[static_cast<size_t>(w)] = 2;
  }
  return false;
}

}  // namespace

bool OBJT_Load(const GameFileChunk& chunk, const DataCursor& image) {
  ObjectMap_Init();
  ObjectsGuard guard;
  ChunkReader reader(image, chunk.offset, chunk.length);
  const uint32_t count = reader.Count(4);
  if (!reader.Ok()) return Damaged("the object count is larger than the chunk", 0);
  // The internal object takes index count, which must stay an object index.
  if (count >= static_cast<uint32_t>(OBJECT_INDEX_LIMIT)) return Damaged("too many objects", count);
  objects_detail::SetLoadedState(static_cast<int32_t>(count), -1, false);

  const uint32_t version = GameFile_Header().formatVersion;
  const int32_t functionCount = CompiledFunctionCount();
  bool managed = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t record = reader.U32();
    if (record == 0) continue;
    if (!ReadObject(image, record, i, version, functionCount, &managed)) return false;
  }
  if (HasParentCycle(static_cast<int32_t>(count))) return Damaged("the parent links form a cycle", 0);
  objects_detail::SetLoadedState(static_cast<int32_t>(count), -1, managed);
  Object_BuildHierarchy();

  char name[48];
  std::snprintf(name, sizeof name, "__ZQInternalObject__%u", count);
  Object_Create(static_cast<int32_t>(count), name);
  objects_detail::SetLoadedState(static_cast<int32_t>(count) + 1, static_cast<int32_t>(count), managed);
  guard.committed = true;
  return true;
}

// The OBJT chunk: the object records with their physics settings and event
// tables. Every offset is from the start of the file.
//
//   u32 count, count u32 record offsets (0: no object at that index)
//   record: name, sprite, visible, managed, solid, depth, persistent, parent,
//           mask, [physics by format version], event table
//   event table: u32 T, T u32 offsets to the lists of types 0..T-1
//   list: u32 n, n u32 offsets to event records
//   event record: u32 subtype, u32 action count (1), u32 action offset
//   action record: 32 bytes, then the u32 code index at byte 32
#include <algorithm>
#include <string>

#include "datafile/builder.h"
#include "datafile/writer.h"
#include "runner/world/events/event_types.h"

namespace zqdata::detail {

namespace {

constexpr uint32_t kFormatPhysics = 6;
constexpr uint32_t kFormatPhysicsFull = 9;
constexpr uint32_t kActionCodeIndexAt = 32;

bool CodeIndexFor(const ObjectDef& object, const ObjectEvent& event, int32_t* out, std::string* error) {
  if (event.codeIndex >= 0) {
    *out = event.codeIndex;
    return true;
  }
  const char* word = Event_Word(event.type);
  if (word == nullptr) {
    *error = "object " + object.name + ": event type " + std::to_string(event.type) + " has no name";
    return false;
  }
  const std::string function = "fkl_Object_" + object.name + "_" + word + "_" + std::to_string(event.subtype);
  *out = DataFile::CodeIndexOf(function.c_str());
  if (*out < 0) {
    *error = "object " + object.name + ": no compiled function " + function;
    return false;
  }
  return true;
}

bool WriteRecord(Builder& b, const ObjectDef& object, uint32_t version, std::string* error) {
  if (object.name.empty())
    b.U32(0);
  else
    b.String(object.name);
  b.I32(object.sprite);
  b.U32(object.visible ? 1 : 0);
  b.U32(object.managed ? 1 : 0);
  b.U32(object.solid ? 1 : 0);
  b.I32(object.depth);
  b.U32(object.persistent ? 1 : 0);
  b.I32(object.parent);
  b.I32(object.mask);
  if (version >= kFormatPhysics) {
    b.U32(object.usesPhysics ? 1 : 0);
    b.U32(object.sensor ? 1 : 0);
    b.I32(object.shape);
    b.F32(object.density);
    b.F32(object.restitution);
    b.I32(object.group);
    b.F32(object.linearDamping);
    b.F32(object.angularDamping);
    b.I32(static_cast<int32_t>(object.points.size()));
    if (version >= kFormatPhysicsFull) {
      b.F32(object.friction);
      b.U32(object.awake ? 1 : 0);
      b.U32(object.kinematic ? 1 : 0);
    }
    for (const auto& [x, y] : object.points) {
      b.F32(x);
      b.F32(y);
    }
  }

  // Event table: one list per type up to the highest type used.
  int32_t types = 0;
  for (const ObjectEvent& e : object.events) {
    if (e.type < 0 || e.type >= EVENT_TYPE_COUNT) {
      *error = "object " + object.name + ": event type " + std::to_string(e.type) + " is out of range";
      return false;
    }
    types = std::max(types, e.type + 1);
  }
  b.U32(static_cast<uint32_t>(types));
  const uint32_t listTable = b.Pos();
  b.Zeros(4 * static_cast<size_t>(types));
  for (int32_t t = 0; t < types; ++t) {
    std::vector<const ObjectEvent*> ofType;
    for (const ObjectEvent& e : object.events)
      if (e.type == t) ofType.push_back(&e);
    b.PatchU32(listTable + 4 * static_cast<uint32_t>(t), b.Pos());
    b.U32(static_cast<uint32_t>(ofType.size()));
    const uint32_t eventTable = b.Pos();
    b.Zeros(4 * ofType.size());
    for (size_t k = 0; k < ofType.size(); ++k) {
      int32_t codeIndex = -1;
      if (!CodeIndexFor(object, *ofType[k], &codeIndex, error)) return false;
      b.PatchU32(eventTable + 4 * static_cast<uint32_t>(k), b.Pos());
      b.I32(ofType[k]->subtype);
      b.U32(1);
      b.U32(b.Pos() + 4);  // the action record follows
      b.Zeros(kActionCodeIndexAt);
      b.I32(codeIndex);
    }
  }
  return true;
}

}  // namespace

bool WriteObjects(Builder& b, const std::vector<ObjectDef>& objects, uint32_t formatVersion, std::string* error) {
  const uint32_t chunk = b.BeginChunk("OBJT");
  const uint32_t n = static_cast<uint32_t>(objects.size());
  b.U32(n);
  const uint32_t table = b.Pos();
  b.Zeros(4 * static_cast<size_t>(n));
  for (uint32_t i = 0; i < n; ++i) {
    if (objects[i].empty) continue;
    b.PatchU32(table + 4 * i, b.Pos());
    if (!WriteRecord(b, objects[i], formatVersion, error)) return false;
  }
  b.EndChunk(chunk);
  return true;
}

}  // namespace zqdata::detail

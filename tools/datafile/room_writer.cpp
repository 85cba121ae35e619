// The ROOM chunk: the room records with their backgrounds, views, placed
// instances and tiles. Every offset is from the start of the file; a list is
// an int32 count followed by the offsets of its entries.
//
//   u32 count, count u32 record offsets (0: no room at that index)
//   record: name, caption, width, height, speed, persistent, colour,
//           show colour, creation code, u16 flags, s16 generation, the four
//           list offsets, physics, 16 unread bytes, gravity x and y, pixels
//           to metres, [layer list from generation 2], [sequence list from 3]
//   background entry: 10 int32; view entry: 14 int32; placed instance and
//   tile entries: 48 bytes
#include <string>

#include "datafile/builder.h"
#include "datafile/writer.h"

namespace zqdata::detail {

namespace {

constexpr uint32_t kBackgroundList = 40;
constexpr uint32_t kViewList = 44;
constexpr uint32_t kInstanceList = 48;
constexpr uint32_t kTileList = 52;
constexpr uint32_t kLayerList = 88;
constexpr uint32_t kSequenceList = 92;

void WriteEmptyList(Builder& b, uint32_t field) {
  b.PatchU32(field, b.Pos());
  b.U32(0);
}

bool WriteRecord(Builder& b, const RoomDef& room, std::string* error) {
  if (room.generation < 1 || room.generation > 3) {
    *error = "room " + room.name + ": record generation " + std::to_string(room.generation) + " is not 1 to 3";
    return false;
  }
  const uint32_t at = b.Pos();
  if (room.name.empty())
    b.U32(0);
  else
    b.String(room.name);
  b.String(room.caption);
  b.I32(room.width);
  b.I32(room.height);
  b.I32(room.speed);
  b.U32(room.persistent ? 1 : 0);
  b.U32(room.colour);
  b.U32(room.showColour ? 1 : 0);
  b.I32(room.creationCode);
  const uint16_t flags = static_cast<uint16_t>((room.viewsEnabled ? 1 : 0) | (room.clearWindowBeforeViews ? 2 : 0) |
                                               (room.clearDisplayBuffer ? 0 : 4));
  b.Raw(&flags, 2);
  b.Raw(&room.generation, 2);
  b.Zeros(16);  // the four list offsets
  b.U32(room.physics ? 1 : 0);
  b.Zeros(16);
  b.F32(room.gravityX);
  b.F32(room.gravityY);
  b.F32(room.pixelsToMetres);
  if (room.generation >= 2) b.U32(0);
  if (room.generation >= 3) b.U32(0);

  b.OffsetList(at + kBackgroundList, room.backgrounds, [&b](const RoomBackgroundDef& e) {
    b.U32(e.visible ? 1 : 0);
    b.U32(e.foreground ? 1 : 0);
    b.I32(e.index);
    b.I32(e.x);
    b.I32(e.y);
    b.U32(e.tileHorizontally ? 1 : 0);
    b.U32(e.tileVertically ? 1 : 0);
    b.I32(e.hspeed);
    b.I32(e.vspeed);
    b.U32(e.stretch ? 1 : 0);
  });
  b.OffsetList(at + kViewList, room.views, [&b](const RoomViewDef& e) {
    b.U32(e.visible ? 1 : 0);
    for (int32_t v : {e.xview, e.yview, e.wview, e.hview, e.xport, e.yport, e.wport, e.hport, e.hborder, e.vborder,
                      e.hspeed, e.vspeed, e.object})
      b.I32(v);
  });
  b.OffsetList(at + kInstanceList, room.instances, [&b](const RoomInstanceDef& e) {
    b.I32(e.x);
    b.I32(e.y);
    b.I32(e.object);
    b.I32(e.id);
    b.I32(e.creationCode);
    b.F32(e.xscale);
    b.F32(e.yscale);
    b.F32(e.imageSpeed);
    b.I32(e.imageIndex);
    b.U32(e.colour);
    b.F32(e.angle);
    b.I32(e.preCreateCode);
  });
  b.OffsetList(at + kTileList, room.tiles, [&b](const RoomTileDef& e) {
    for (int32_t v : {e.x, e.y, e.background, e.left, e.top, e.width, e.height, e.depth, e.id}) b.I32(v);
    b.F32(e.xscale);
    b.F32(e.yscale);
    b.U32(e.colour);
  });
  if (room.generation >= 2 && !WriteRoomLayers(b, at + kLayerList, room, error)) return false;
  if (room.generation >= 3) WriteEmptyList(b, at + kSequenceList);
  return true;
}

}  // namespace

bool WriteRooms(Builder& b, const std::vector<RoomDef>& rooms, std::string* error) {
  const uint32_t chunk = b.BeginChunk("ROOM");
  const uint32_t n = static_cast<uint32_t>(rooms.size());
  b.U32(n);
  const uint32_t table = b.Pos();
  b.Zeros(4 * static_cast<size_t>(n));
  for (uint32_t i = 0; i < n; ++i) {
    if (rooms[i].empty) continue;
    b.PatchU32(table + 4 * i, b.Pos());
    if (!WriteRecord(b, rooms[i], error)) return false;
  }
  b.EndChunk(chunk);
  return true;
}

}  // namespace zqdata::detail

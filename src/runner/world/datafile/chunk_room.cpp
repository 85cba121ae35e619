// The ROOM chunk: u32 count, then count u32 record offsets (0: no room at
// that index). Every offset is from the start of the file; a list is an
// int32 count followed by that many offsets to its entries.
//
//   record (88 bytes; 92 from generation 2, 96 from generation 3):
//     0 name, 4 caption, 8 width, 12 height, 16 speed, 20 persistent,
//     24 colour, 28 show colour, 32 creation code index (-1 none),
//     36 u16 flags, 38 s16 generation, 40 background list, 44 view list,
//     48 placed-instance list, 52 tile list, 56 physics, 60..75 not read,
//     76 gravity x, 80 gravity y, 84 pixels to metres (floats),
//     88 layer list, 92 sequence list
//   background entry: 10 int32; view entry: 14 int32;
//   placed instance and tile entries: 48 bytes each.
//
// The whole chunk is read and checked before any room is made, so damaged
// data fails the load without leaving half a table behind. Rooms may share
// records and lists: what each room builds (its entries twice, once read and
// once kept, and its layers) is charged to the load's budget before it is
// read. The rooms are built under owners and stored only once every room of
// the chunk is made, so an error raised while one is built (a layer value
// that does not convert) frees them all and leaves the table as it was.
#include <cstring>
#include <memory>
#include <vector>

#include "runner/core/console.h"
#include "runner/world/datafile/data_cursor.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/layers/layers.h"
#include "runner/world/rooms/room.h"

namespace {

constexpr uint32_t kRecordSize = 88;
constexpr uint32_t kBackgroundEntrySize = 40;
constexpr uint32_t kViewEntrySize = 56;
constexpr uint32_t kPlacedEntrySize = 48;
constexpr uint32_t kMaxEntriesRead = 8;
// A room as built, besides its entries and layers.
constexpr uint64_t kRoomCost = sizeof(CRoom) + sizeof(RoomRecord) + sizeof(RoomData);

bool Damaged(uint32_t index, const char* what) {
  DebugConsole().Output("ROOM: room %u is damaged: %s\n", index, what);
  GameFile_NoteChunkFault("room %u: %s", index, what);
  return false;
}

struct RoomDiscard {
  void operator()(CRoom* room) const { Room_Discard(room); }
};
using OwnedRoom = std::unique_ptr<CRoom, RoomDiscard>;

class RecordReader {
 public:
  RecordReader(const DataCursor& image, uint32_t base) : image_(image), base_(base) {}
  bool ok = true;

  int32_t I32(uint32_t at) {
    int32_t v = 0;
    if (!image_.I32(base_ + at, &v)) ok = false;
    return v;
  }
  uint32_t U32(uint32_t at) { return static_cast<uint32_t>(I32(at)); }
  float F32(uint32_t at) {
    float v = 0.0f;
    if (!image_.F32(base_ + at, &v)) ok = false;
    return v;
  }
  uint16_t U16(uint32_t at) {
    uint16_t v = 0;
    if (!image_.U16(base_ + at, &v)) ok = false;
    return v;
  }
  // Offset 0 is "no text"; any other offset must name a whole text.
  const char* Text(uint32_t at) {
    const uint32_t offset = U32(at);
    if (offset == 0) return nullptr;
    const char* text = image_.String(offset);
    if (text == nullptr) ok = false;
    return text;
  }

 private:
  const DataCursor& image_;
  uint32_t base_;
};

// The entry offsets of a list (none for offset 0), each with room for an
// entry of entrySize bytes; each entry is charged builtSize bytes besides
// its offset.
bool ReadList(const DataCursor& image, uint32_t offset, uint32_t entrySize, uint64_t builtSize,
              std::vector<uint32_t>* entries) {
  entries->clear();
  if (offset == 0) return true;
  uint32_t count = 0;
  if (!image.U32(offset, &count) || !image.ContainsArray(offset + 4, count, 4)) return false;
  if (!GameFile_Charge((sizeof(uint32_t) + builtSize) * count)) return false;
  entries->reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t entry = 0;
    image.U32(offset + 4 + 4 * i, &entry);
    if (entry == 0 || !image.Contains(entry, entrySize)) return false;
    entries->push_back(entry);
  }
  return true;
}

bool ReadRecord(const DataCursor& image, uint32_t offset, RoomRecord* out) {
  if (!image.Contains(offset, kRecordSize)) return false;
  if (!GameFile_Charge(kRoomCost)) return false;
  RecordReader r(image, offset);
  RoomRecord& room = *out;
  room.generation = static_cast<int16_t>(r.U16(38));
  const uint32_t size = kRecordSize + (room.generation >= 2 ? 4 : 0) + (room.generation >= 3 ? 4 : 0);
  if (!image.Contains(offset, size)) return false;

  room.name = r.Text(0);
  room.caption = r.Text(4);
  room.width = r.I32(8);
  room.height = r.I32(12);
  room.speed = r.I32(16);
  room.persistent = r.I32(20) != 0;
  room.colour = r.U32(24);
  room.showColour = r.I32(28) != 0;
  room.creationCode = r.I32(32);
  room.flags = r.U16(36);
  room.physicsEnabled = r.I32(56) != 0;
  room.gravityX = r.F32(76);
  room.gravityY = r.F32(80);
  room.pixelsToMetres = r.F32(84);
  if (room.generation >= 2) room.layerList = r.U32(88);
  if (room.generation >= 3) room.sequenceList = r.U32(92);
  if (!r.ok) return false;
  const char* layerFault = nullptr;
  if (room.generation >= 2 && !Room_CheckLayerList(image, room.layerList, &layerFault, true)) {
    DebugConsole().Output("ROOM: %s\n", layerFault);
    GameFile_NoteChunkFault("%s", layerFault);
    return false;
  }

  std::vector<uint32_t> entries;
  if (!ReadList(image, r.U32(40), kBackgroundEntrySize, 0, &entries)) return false;
  for (size_t i = 0; i < entries.size() && i < kMaxEntriesRead; ++i) {
    RecordReader e(image, entries[i]);
    RoomRecord::Background b;
    b.visible = e.I32(0) != 0;
    b.foreground = e.I32(4) != 0;
    b.index = e.I32(8);
    b.x = e.I32(12);
    b.y = e.I32(16);
    b.tileHorizontally = e.I32(20) != 0;
    b.tileVertically = e.I32(24) != 0;
    b.hspeed = e.I32(28);
    b.vspeed = e.I32(32);
    b.stretch = e.I32(36) != 0;
    room.backgrounds.push_back(b);
  }
  if (!ReadList(image, r.U32(44), kViewEntrySize, 0, &entries)) return false;
  for (size_t i = 0; i < entries.size() && i < kMaxEntriesRead; ++i) {
    RecordReader e(image, entries[i]);
    RoomRecord::View v;
    v.visible = e.I32(0) != 0;
    v.xview = e.I32(4);
    v.yview = e.I32(8);
    v.wview = e.I32(12);
    v.hview = e.I32(16);
    v.xport = e.I32(20);
    v.yport = e.I32(24);
    v.wport = e.I32(28);
    v.hport = e.I32(32);
    v.hborder = e.I32(36);
    v.vborder = e.I32(40);
    v.hspeed = e.I32(44);
    v.vspeed = e.I32(48);
    v.object = e.I32(52);
    room.views.push_back(v);
  }
  if (!ReadList(image, r.U32(48), kPlacedEntrySize, 2 * sizeof(RoomInstanceEntry), &entries)) return false;
  for (uint32_t at : entries) {
    RecordReader e(image, at);
    RoomInstanceEntry p;
    p.x = e.I32(0);
    p.y = e.I32(4);
    p.object = e.I32(8);
    p.id = e.I32(12);
    p.creationCode = e.I32(16);
    p.xscale = e.F32(20);
    p.yscale = e.F32(24);
    p.imageSpeed = e.F32(28);
    p.imageIndex = e.I32(32);
    p.colour = e.U32(36);
    p.angle = e.F32(40);
    p.preCreateCode = e.I32(44);
    room.instances.push_back(p);
  }
  if (!ReadList(image, r.U32(52), kPlacedEntrySize, 2 * sizeof(RoomTileEntry), &entries)) return false;
  for (uint32_t at : entries) {
    RecordReader e(image, at);
    RoomTileEntry t;
    t.x = e.I32(0);
    t.y = e.I32(4);
    t.background = e.I32(8);
    t.left = e.I32(12);
    t.top = e.I32(16);
    t.width = e.I32(20);
    t.height = e.I32(24);
    t.depth = e.I32(28);
    t.id = e.I32(32);
    t.xscale = e.F32(36);
    t.yscale = e.F32(40);
    t.colour = e.U32(44);
    room.tiles.push_back(t);
  }
  return true;
}

}  // namespace

bool ROOM_Load(const GameFileChunk& chunk, const DataCursor& image) {
  ChunkReader reader(image, chunk.offset, chunk.length);
  const uint32_t count = reader.Count(4);
  if (!reader.Ok()) return Damaged(0, "the room count is larger than the chunk");
  std::vector<uint32_t> offsets(count);
  for (uint32_t& offset : offsets) offset = reader.U32();
  std::vector<RoomRecord> records(count);
  std::vector<bool> present(count, false);
  for (uint32_t i = 0; i < count; ++i) {
    if (offsets[i] == 0) continue;
    if (!ReadRecord(image, offsets[i], &records[i]))
      return Damaged(i, GameFile_BudgetExceeded() ? "it builds more than the file's size allows"
                                                  : "a field or list lies outside the file");
    present[i] = true;
  }
  std::vector<OwnedRoom> rooms(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (!present[i]) continue;
    rooms[i].reset(new CRoom);
    rooms[i]->LoadFromData(records[i]);
    // The record's copies are no longer needed.
    records[i] = RoomRecord{};
  }
  for (uint32_t i = 0; i < count; ++i) Room_StoreLoaded(static_cast<int32_t>(i), rooms[i].release());
  return true;
}

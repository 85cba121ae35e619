// The layer list of a room record: count, layer record offsets; each layer
// record is its 48-byte head, the effect properties (12 bytes each) and the
// payload of its type (layout in runner/world/datafile/chunk_room_layers.cpp).
#include "datafile/room_layer_writer.h"

#include <string>

#include "datafile/builder.h"
#include "datafile/writer.h"

namespace zqdata::detail {

namespace {

void OptionalString(Builder& b, const std::string& text) {
  if (text.empty()) b.U32(0);
  else b.String(text);
}

// A list of records written by fn; returns the list's offset.
template <typename T, typename Fn>
uint32_t List(Builder& b, const std::vector<T>& entries, Fn&& fn) {
  const uint32_t at = b.Pos();
  b.U32(static_cast<uint32_t>(entries.size()));
  const uint32_t table = b.Pos();
  b.Zeros(4 * entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    b.PatchU32(table + 4 * static_cast<uint32_t>(i), b.Pos());
    fn(entries[i]);
  }
  return at;
}

bool WriteLayer(Builder& b, const RoomDef& room, const RoomLayerDef& l, std::string* error) {
  if (l.type == 4 && l.tileset >= 0 &&
      (l.tilesWide < 0 || l.tilesHigh < 0 ||
       l.cells.size() != static_cast<size_t>(l.tilesWide) * static_cast<size_t>(l.tilesHigh))) {
    *error = "room " + room.name + ": layer " + l.name + " has " + std::to_string(l.cells.size()) +
             " cells for a " + std::to_string(l.tilesWide) + " x " + std::to_string(l.tilesHigh) + " tilemap";
    return false;
  }
  OptionalString(b, l.name);
  b.I32(l.id);
  b.I32(l.type);
  b.I32(l.depth);
  b.F32(l.xOffset);
  b.F32(l.yOffset);
  b.F32(l.hspeed);
  b.F32(l.vspeed);
  b.U32(l.visible ? 1 : 0);
  b.U32(l.effectEnabled ? 1 : 0);
  OptionalString(b, l.effectType);
  b.U32(static_cast<uint32_t>(l.effectProperties.size()));
  for (const RoomLayerEffectProperty& p : l.effectProperties) {
    b.I32(p.type);
    b.String(p.name);
    b.String(p.value);
  }
  switch (l.type) {
    case 1:
      for (bool flag : {l.bgVisible, l.bgForeground}) b.U32(flag ? 1 : 0);
      b.I32(l.bgSprite);
      for (bool flag : {l.bgHtiled, l.bgVtiled, l.bgStretch}) b.U32(flag ? 1 : 0);
      b.U32(l.bgColour);
      b.F32(l.bgFrame);
      b.F32(l.bgSpeed);
      b.I32(l.bgSpeedType);
      break;
    case 2:
      b.U32(static_cast<uint32_t>(l.instanceIds.size()));
      for (int32_t id : l.instanceIds) b.I32(id);
      break;
    case 3: {
      // The four list offsets first, patched once each list is written.
      const uint32_t head = b.Pos();
      b.Zeros(16);
      if (!l.tiles.empty())
        b.PatchU32(head, List(b, l.tiles, [&b](const RoomLayerTileDef& t) {
                     for (int32_t v : {t.x, t.y, t.sprite, t.left, t.top, t.width, t.height, t.depth, t.id}) b.I32(v);
                     b.F32(t.xscale);
                     b.F32(t.yscale);
                     b.U32(t.colour);
                   }));
      if (!l.sprites.empty())
        b.PatchU32(head + 4, List(b, l.sprites, [&b](const RoomLayerSpriteDef& s) {
                     OptionalString(b, s.name);
                     for (int32_t v : {s.sprite, s.x, s.y}) b.I32(v);
                     b.F32(s.xscale);
                     b.F32(s.yscale);
                     b.U32(s.colour);
                     b.F32(s.speed);
                     b.I32(s.speedType);
                     b.F32(s.frame);
                     b.F32(s.rotation);
                   }));
      if (!l.sequences.empty())
        b.PatchU32(head + 8, List(b, l.sequences, [&b](const RoomLayerSequenceDef& s) {
                     OptionalString(b, s.name);
                     for (int32_t v : {s.sequence, s.x, s.y}) b.I32(v);
                     b.F32(s.xscale);
                     b.F32(s.yscale);
                     b.U32(s.colour);
                     b.F32(s.speed);
                     b.I32(s.speedType);
                     b.F32(s.head);
                     b.F32(s.rotation);
                   }));
      if (!l.particles.empty())
        b.PatchU32(head + 12, List(b, l.particles, [&b](const RoomLayerParticleDef& p) {
                     OptionalString(b, p.name);
                     for (int32_t v : {p.asset, p.x, p.y}) b.I32(v);
                     b.F32(p.xscale);
                     b.F32(p.yscale);
                     b.U32(p.colour);
                     b.F32(p.rotation);
                   }));
      break;
    }
    case 4:
      b.I32(l.tileset);
      b.I32(l.tilesWide);
      b.I32(l.tilesHigh);
      for (uint32_t cell : l.cells) b.U32(cell);
      break;
    default: break;
  }
  return true;
}

}  // namespace

bool WriteRoomLayers(Builder& b, uint32_t field, const RoomDef& room, std::string* error) {
  b.PatchU32(field, b.Pos());
  b.U32(static_cast<uint32_t>(room.layers.size()));
  const uint32_t table = b.Pos();
  b.Zeros(4 * room.layers.size());
  for (size_t i = 0; i < room.layers.size(); ++i) {
    b.PatchU32(table + 4 * static_cast<uint32_t>(i), b.Pos());
    if (!WriteLayer(b, room, room.layers[i], error)) return false;
  }
  return true;
}

}  // namespace zqdata::detail

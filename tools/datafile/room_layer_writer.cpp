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

// Sprites, sequences and particle systems open with the same fields.
template <typename Def>
void WritePlaced(Builder& b, const Def& d, int32_t asset) {
  OptionalString(b, d.name);
  for (int32_t v : {asset, d.x, d.y}) b.I32(v);
  b.F32(d.xscale);
  b.F32(d.yscale);
  b.U32(d.colour);
}

// Sprites and sequences go on with how fast they play, from which frame or
// head position, and their rotation.
template <typename Def>
void WriteAnimated(Builder& b, const Def& d, int32_t asset, float position) {
  WritePlaced(b, d, asset);
  b.F32(d.speed);
  b.I32(d.speedType);
  b.F32(position);
  b.F32(d.rotation);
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
        b.OffsetList(head, l.tiles, [&b](const RoomLayerTileDef& t) {
          for (int32_t v : {t.x, t.y, t.sprite, t.left, t.top, t.width, t.height, t.depth, t.id}) b.I32(v);
          b.F32(t.xscale);
          b.F32(t.yscale);
          b.U32(t.colour);
        });
      if (!l.sprites.empty())
        b.OffsetList(head + 4, l.sprites, [&b](const RoomLayerSpriteDef& s) {
          WriteAnimated(b, s, s.sprite, s.frame);
        });
      if (!l.sequences.empty())
        b.OffsetList(head + 8, l.sequences, [&b](const RoomLayerSequenceDef& s) {
          WriteAnimated(b, s, s.sequence, s.head);
        });
      if (!l.particles.empty())
        b.OffsetList(head + 12, l.particles, [&b](const RoomLayerParticleDef& p) {
          WritePlaced(b, p, p.asset);
          b.F32(p.rotation);
        });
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
  return b.OffsetList(field, room.layers, [&](const RoomLayerDef& l) { return WriteLayer(b, room, l, error); });
}

}  // namespace zqdata::detail

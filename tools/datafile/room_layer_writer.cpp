// The layer list of a room record: count, layer record offsets; each layer
// record is its head, the effect properties and the payload of its type
// (layout in runner/world/datafile/game_file_format.h).
#include "datafile/room_layer_writer.h"

#include <string>

#include "datafile/builder.h"
#include "datafile/writer.h"
#include "runner/core/zq_assert.h"

namespace zqdata::detail {

namespace {

using gamefile::RoomLayerType;

void OptionalString(Builder& b, const std::string& text) {
  if (text.empty()) b.U32(0);
  else b.String(text);
}

// Sprites, sequences and particle systems open with the same fields.
template <typename Def>
void WritePlaced(Builder& b, const Def& d, int32_t asset) {
  const uint32_t start = b.Pos();
  OptionalString(b, d.name);
  for (int32_t v : {asset, d.x, d.y}) b.I32(v);
  b.F32(d.xscale);
  b.F32(d.yscale);
  b.U32(d.colour);
  ZQ_ASSERT(b.Pos() - start == gamefile::kAssetPlacedSize, "the placed fields in the record layout");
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
  if (l.type == RoomLayerType::Tiles && l.tileset >= 0 &&
      (l.tilesWide < 0 || l.tilesHigh < 0 ||
       l.cells.size() != static_cast<size_t>(l.tilesWide) * static_cast<size_t>(l.tilesHigh))) {
    *error = "room " + room.name + ": layer " + l.name + " has " + std::to_string(l.cells.size()) +
             " cells for a " + std::to_string(l.tilesWide) + " x " + std::to_string(l.tilesHigh) + " tilemap";
    return false;
  }
  const uint32_t start = b.Pos();
  OptionalString(b, l.name);
  b.I32(l.id);
  b.I32(static_cast<int32_t>(l.type));
  b.I32(l.depth);
  b.F32(l.xOffset);
  b.F32(l.yOffset);
  b.F32(l.hspeed);
  b.F32(l.vspeed);
  b.U32(l.visible ? 1 : 0);
  b.U32(l.effectEnabled ? 1 : 0);
  OptionalString(b, l.effectType);
  b.U32(static_cast<uint32_t>(l.effectProperties.size()));
  ZQ_ASSERT(b.Pos() - start == gamefile::kLayerHeadSize, "a layer head in the record layout");
  for (const RoomLayerEffectProperty& p : l.effectProperties) {
    b.I32(static_cast<int32_t>(p.type));
    b.String(p.name);
    b.String(p.value);
  }
  switch (l.type) {
    case RoomLayerType::Background:
      for (bool flag : {l.bgVisible, l.bgForeground}) b.U32(flag ? 1 : 0);
      b.I32(l.bgSprite);
      for (bool flag : {l.bgHtiled, l.bgVtiled, l.bgStretch}) b.U32(flag ? 1 : 0);
      b.U32(l.bgColour);
      b.F32(l.bgFrame);
      b.F32(l.bgSpeed);
      b.I32(l.bgSpeedType);
      break;
    case RoomLayerType::Instances:
      b.U32(static_cast<uint32_t>(l.instanceIds.size()));
      for (int32_t id : l.instanceIds) b.I32(id);
      break;
    case RoomLayerType::Assets: {
      // The four list offsets first, patched once each list is written.
      const uint32_t head = b.Pos();
      b.Zeros(gamefile::kLayerAssetPayloadSize);
      if (!l.tiles.empty())
        b.OffsetList(head + gamefile::kLayerAssetTiles, l.tiles, [&b](const RoomLayerTileDef& t) {
          for (int32_t v : {t.x, t.y, t.sprite, t.left, t.top, t.width, t.height, t.depth, t.id}) b.I32(v);
          b.F32(t.xscale);
          b.F32(t.yscale);
          b.U32(t.colour);
        });
      if (!l.sprites.empty())
        b.OffsetList(head + gamefile::kLayerAssetSprites, l.sprites, [&b](const RoomLayerSpriteDef& s) {
          WriteAnimated(b, s, s.sprite, s.frame);
        });
      if (!l.sequences.empty())
        b.OffsetList(head + gamefile::kLayerAssetSequences, l.sequences, [&b](const RoomLayerSequenceDef& s) {
          WriteAnimated(b, s, s.sequence, s.head);
        });
      if (!l.particles.empty())
        b.OffsetList(head + gamefile::kLayerAssetParticles, l.particles, [&b](const RoomLayerParticleDef& p) {
          WritePlaced(b, p, p.asset);
          b.F32(p.rotation);
        });
      break;
    }
    case RoomLayerType::Tiles:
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

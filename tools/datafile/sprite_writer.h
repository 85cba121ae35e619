// The writer's view of sprites: the SPRT chunk, in each record layout the
// runner reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqdata {

struct SpriteNineSliceDef {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool enabled = true;
  int32_t tileModes[5] = {};
};

struct SpriteDef {
  std::string name;
  bool empty = false;  // written as a 0 offset: the index has no sprite
  int32_t width = 1, height = 1;
  int32_t bboxLeft = 0, bboxTop = 0, bboxRight = 0, bboxBottom = 0;
  bool removeBackground = true, smooth = false, preload = true;
  int32_t bboxMode = 0;
  int32_t collisionKind = 1;
  int32_t originX = 0, originY = 0;
  // The old layout: a bitmap sprite whose frame count sits in the header.
  // Otherwise the extended layout of record version `version`.
  bool legacy = false;
  int32_t version = 1;
  int32_t kind = 0;  // 0 bitmap, 1 vector, 2 skeleton
  // Written when the file's major version is above 1.
  float playbackSpeed = 30.0f;
  int32_t playbackSpeedType = 0;
  // Version 2 and up: the sprite's own sequence, of which only the origin
  // matters to the sprite (written when hasSequence).
  bool hasSequence = false;
  int32_t sequenceOriginX = 0, sequenceOriginY = 0;
  // Version 3 and up.
  bool hasNineSlice = false;
  SpriteNineSliceDef nineSlice;
  // Page entries (indices into pageEntries, -1 none): frames of a bitmap
  // sprite, frames of a vector sprite of format 8 and up, atlas pages of a
  // skeleton sprite.
  std::vector<int32_t> frames;
  // Bitmap sprites: masks of ((width + 7) / 8) x height bytes each.
  std::vector<std::vector<uint8_t>> masks;
  // Vector sprites: the format version, then the shape data as given.
  int32_t vectorVersion = 8;
  std::vector<uint32_t> vectorData;
  // Skeleton sprites: data version, texts, and the atlas page size (versions
  // 0 and 1) or the per-texture entries as given (versions 2 and 3).
  int32_t skeletonVersion = 2;
  std::string skeletonJson, skeletonAtlas;
  int32_t atlasWidth = 0, atlasHeight = 0;
  int32_t skeletonTextureCount = 0;
  std::vector<uint32_t> skeletonTextureData;
};

namespace detail {
class Builder;
// entryOffsets: where each page entry landed. False (with the reason) for a
// page entry that does not exist.
bool WriteSprites(Builder& b, const std::vector<SpriteDef>& sprites, const std::vector<uint32_t>& entryOffsets,
                  int32_t majorVersion, std::string* error);
}  // namespace detail

}  // namespace zqdata

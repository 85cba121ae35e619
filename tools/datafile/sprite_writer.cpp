// The SPRT chunk writer.
#include "datafile/sprite_writer.h"

#include "datafile/builder.h"

namespace zqdata::detail {

namespace {

bool WriteEntries(Builder& b, const std::vector<int32_t>& frames, const std::vector<uint32_t>& entryOffsets,
                  std::string* error) {
  for (int32_t index : frames) {
    if (index == -1) {
      b.U32(0);
      continue;
    }
    if (index < 0 || index >= static_cast<int32_t>(entryOffsets.size())) {
      *error = "page entry " + std::to_string(index) + " does not exist";
      return false;
    }
    b.U32(entryOffsets[static_cast<size_t>(index)]);
  }
  return true;
}

// A text of the record's own (not pooled): its bytes and a NUL, padded.
void InlineText(Builder& b, const std::string& text) {
  b.Raw(text.data(), text.size());
  b.U8(0);
  while (b.Pos() % 4 != 0) b.U8(0);
}

bool WriteRecord(Builder& b, const SpriteDef& s, const std::vector<uint32_t>& entryOffsets, int32_t major,
                 std::string* error) {
  b.String(s.name);
  b.I32(s.width);
  b.I32(s.height);
  b.I32(s.bboxLeft);
  b.I32(s.bboxRight);
  b.I32(s.bboxBottom);
  b.I32(s.bboxTop);
  b.U32(s.removeBackground ? 1 : 0);
  b.U32(s.smooth ? 1 : 0);
  b.U32(s.preload ? 1 : 0);
  b.I32(s.bboxMode);
  b.I32(s.collisionKind);
  b.I32(s.originX);
  b.I32(s.originY);
  uint32_t sequenceField = 0, nineSliceField = 0;
  if (s.legacy) {
    b.I32(static_cast<int32_t>(s.frames.size()));
  } else {
    b.I32(-1);
    b.I32(s.version);
    b.I32(s.kind);
    if (major > 1) {
      b.F32(s.playbackSpeed);
      b.I32(s.playbackSpeedType);
      if (s.version >= 2) {
        sequenceField = b.Pos();
        b.U32(0);
      }
      if (s.version >= 3) {
        nineSliceField = b.Pos();
        b.U32(0);
      }
    }
  }
  const int32_t kind = s.legacy ? 0 : s.kind;
  if (kind == 0) {
    // The count word is read only in files of major version 2 and up, and
    // only while the count known from the header is 0.
    if (major > 1 && (!s.legacy || s.frames.empty())) {
      b.I32(static_cast<int32_t>(s.frames.size()));
    } else if (!s.legacy && !s.frames.empty()) {
      *error = "an extended record of a version 1 file holds no frames";
      return false;
    }
    if (!WriteEntries(b, s.frames, entryOffsets, error)) return false;
    b.I32(static_cast<int32_t>(s.masks.size()));
    for (const std::vector<uint8_t>& mask : s.masks) b.Raw(mask.data(), mask.size());
    while (b.Pos() % 4 != 0) b.U8(0);
  } else if (kind == 1) {
    b.I32(s.vectorVersion);
    if (s.vectorVersion >= 8) {
      b.I32(static_cast<int32_t>(s.frames.size()));
      if (!WriteEntries(b, s.frames, entryOffsets, error)) return false;
    }
    for (uint32_t w : s.vectorData) b.U32(w);
  } else if (kind == 2) {
    b.I32(static_cast<int32_t>(s.frames.size()));
    if (!WriteEntries(b, s.frames, entryOffsets, error)) return false;
    b.I32(s.skeletonVersion);
    b.U32(0);
    b.U32(static_cast<uint32_t>(s.skeletonJson.size()));
    b.U32(static_cast<uint32_t>(s.skeletonAtlas.size()));
    if (s.skeletonVersion <= 1) {
      b.U32(0);
      b.I32(s.atlasWidth);
      b.I32(s.atlasHeight);
    } else {
      b.I32(s.skeletonTextureCount);
    }
    InlineText(b, s.skeletonJson);
    InlineText(b, s.skeletonAtlas);
    for (uint32_t w : s.skeletonTextureData) b.U32(w);
  }
  if (sequenceField != 0 && s.hasSequence) {
    b.PatchU32(sequenceField, b.Pos());
    b.U32(1);  // skipped by the reader
    b.String(s.name);
    b.I32(0);      // playback mode
    b.F32(s.playbackSpeed);
    b.I32(s.playbackSpeedType);
    b.F32(static_cast<float>(s.frames.size()));  // length
    b.I32(s.sequenceOriginX);
    b.I32(s.sequenceOriginY);
    b.F32(1.0f);  // volume
    b.I32(0);     // message keyframes
    b.I32(0);     // tracks
    b.I32(0);     // event functions
    b.I32(0);     // moment keyframes
  }
  if (nineSliceField != 0 && s.hasNineSlice) {
    b.PatchU32(nineSliceField, b.Pos());
    const SpriteNineSliceDef& n = s.nineSlice;
    b.I32(n.left);
    b.I32(n.top);
    b.I32(n.right);
    b.I32(n.bottom);
    b.U32(n.enabled ? 1 : 0);
    for (int32_t mode : n.tileModes) b.I32(mode);
  }
  return true;
}

}  // namespace

bool WriteSprites(Builder& b, const std::vector<SpriteDef>& sprites, const std::vector<uint32_t>& entryOffsets,
                  int32_t majorVersion, std::string* error) {
  const uint32_t chunk = b.BeginChunk("SPRT");
  b.U32(static_cast<uint32_t>(sprites.size()));
  const uint32_t table = b.Pos();
  b.Zeros(4 * sprites.size());
  for (size_t i = 0; i < sprites.size(); ++i) {
    if (sprites[i].empty) continue;
    b.PatchU32(table + 4 * static_cast<uint32_t>(i), b.Pos());
    if (!WriteRecord(b, sprites[i], entryOffsets, majorVersion, error)) {
      *error = "sprite " + std::to_string(i) + ": " + *error;
      return false;
    }
  }
  b.EndChunk(chunk);
  return true;
}

}  // namespace zqdata::detail

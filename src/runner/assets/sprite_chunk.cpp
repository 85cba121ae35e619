// The SPRT chunk reader: the game's sprites, their page entries and masks,
// used in place inside the data-file image. The file is untrusted: every
// record, frame list, page entry and mask must lie inside the image, and
// what the chunk builds is charged to the load's budget first; a sprite
// that does not fit is refused with its index and name.
#include <climits>
#include <cstring>
#include <string>

#include "runner/assets/sequence_chunk.h"
#include "runner/assets/sprite_collision_hooks.h"
#include "runner/assets/sprites.h"
#include "runner/core/console.h"
#include "runner/graphics/texture_table.h"
#include "runner/script/gc.h"
#include "runner/world/datafile/data_cursor.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/datafile/game_file_format.h"

namespace sprite_detail {
void StoreSlot(int32_t i, CSprite* sprite, const char* name);
void ReserveSlots(int32_t count);
}  // namespace sprite_detail

namespace {


// Record positions.
constexpr uint32_t kName = 0, kWidth = 4, kHeight = 8, kBBoxLeft = 12, kBBoxRight = 16, kBBoxBottom = 20,
                   kBBoxTop = 24, kRemoveBack = 28, kSmooth = 32, kPreload = 36, kBBoxMode = 40, kCollision = 44,
                   kOriginX = 48, kOriginY = 52, kFrameCount = 56, kLegacyData = 60, kVersion = 60, kKind = 64,
                   kSpeed = 68, kSpeedType = 72, kSequence = 76, kNineSlice = 80;
constexpr uint32_t kNineSliceSize = 40;

constexpr const char* kSkeletonUnsupported = "skeleton animation is not available in this runner";

struct Reader {
  const DataCursor& image;
  uint32_t index;
  const char* name = "";
  std::string fault;

  bool Refuse(const std::string& what) {
    fault = what;
    return false;
  }
  int32_t I32(uint32_t at) const {
    int32_t v = 0;
    image.I32(at, &v);
    return v;
  }
  // The page entry at a file offset: null for 0, false when it leaves the
  // file.
  bool Entry(uint32_t offset, TPageEntry** out) const {
    if (offset == 0) {
      *out = nullptr;
      return true;
    }
    if (!image.Contains(offset, sizeof(TPageEntry))) return false;
    *out = reinterpret_cast<TPageEntry*>(GameFile_Image() + offset);
    return true;
  }
  // A list of `count` page-entry offsets at `at`; the entries into frames
  // when given.
  bool EntryList(uint32_t at, uint32_t count, TPageEntry** frames) {
    if (!image.ContainsArray(at, count, 4)) return Refuse("its frame list does not fit the file");
    for (uint32_t f = 0; f < count; ++f) {
      uint32_t offset = 0;
      image.U32(at + 4 * f, &offset);
      TPageEntry* tpe = nullptr;
      if (!Entry(offset, &tpe)) return Refuse("the page entry of frame " + std::to_string(f) + " lies outside the file");
      if (frames) frames[f] = tpe;
    }
    return true;
  }

  bool BitmapFrames(CSprite* s, uint32_t at, uint32_t count, bool countWord) {
    if (countWord) {
      if (!image.U32(at, &count)) return Refuse("its frame count lies outside the file");
      at += 4;
    }
    if (count > INT32_MAX || !image.ContainsArray(at, count, 4)) return Refuse("its frame count does not fit the file");
    if (!GameFile_Charge(static_cast<uint64_t>(count) * sizeof(TPageEntry*)))
      return Refuse("it builds more than the file's size allows");
    s->frames = new TPageEntry*[count == 0 ? 1 : count]();
    s->frameCount = static_cast<int32_t>(count);
    if (!EntryList(at, count, s->frames)) return false;
    at += 4 * count;
    uint32_t masks = 0;
    if (!image.U32(at, &masks)) return Refuse("its mask count lies outside the file");
    at += 4;
    const uint64_t bytes = static_cast<uint64_t>(masks) * static_cast<uint64_t>(s->MaskBytes());
    if (masks > INT32_MAX || bytes > UINT32_MAX || !image.Contains(at, static_cast<uint32_t>(bytes)))
      return Refuse("its masks do not fit the file");
    s->maskCount = static_cast<int32_t>(masks);
    s->maskData = masks >= 1 ? GameFile_Image() + at : nullptr;
    s->maskPerFrame = masks == count;
    return true;
  }

  bool VectorFrames(CSprite* s, uint32_t at) {
    uint32_t version = 0;
    if (!image.U32(at, &version)) return Refuse("its vector data lies outside the file");
    if (version < 8) return true;
    uint32_t count = 0;
    if (!image.U32(at + 4, &count) || count > INT32_MAX || !image.ContainsArray(at + 8, count, 4))
      return Refuse("its frame count does not fit the file");
    if (!GameFile_Charge(static_cast<uint64_t>(count) * sizeof(TPageEntry*)))
      return Refuse("it builds more than the file's size allows");
    s->frames = new TPageEntry*[count == 0 ? 1 : count]();
    s->frameCount = static_cast<int32_t>(count);
    return EntryList(at + 8, count, s->frames);
  }

  // The atlas pages and the texts are checked; the skeleton itself cannot
  // be built here, which is reported as the data being unusable.
  bool Skeleton(CSprite* s, uint32_t at) {
    uint32_t count = 0;
    if (!image.U32(at, &count) || count > INT32_MAX || !image.ContainsArray(at + 4, count, 4))
      return Refuse("its atlas page list does not fit the file");
    if (!EntryList(at + 4, count, nullptr)) return false;
    const uint32_t head = at + 4 + 4 * count;
    uint32_t version = 0, jsonLength = 0, atlasLength = 0;
    if (!image.U32(head, &version) || !image.U32(head + 8, &jsonLength) || !image.U32(head + 12, &atlasLength))
      return Refuse("its skeleton data lies outside the file");
    s->frameCount = kSkeletonFrameCount;
    if (version <= 3) {
      const uint32_t texts = head + 4 * (version <= 1 ? 7 : 5);
      const uint64_t length = static_cast<uint64_t>(jsonLength) + atlasLength;
      if (length > UINT32_MAX || !image.Contains(texts, static_cast<uint32_t>(length)))
        return Refuse("its skeleton texts do not fit the file");
    }
    const std::string bar(77, '!');
    DebugConsole().Output("%s\n%s\nSpine Error Detected: %s - %s\n%s\n%s\n", bar.c_str(), bar.c_str(), name,
                          kSkeletonUnsupported, bar.c_str(), bar.c_str());
    return true;
  }

  bool Record(CSprite* s, uint32_t record, int32_t major) {
    if (!image.Contains(record, kLegacyData)) return Refuse("its record lies outside the file");
    s->Clear();
    s->width = I32(record + kWidth);
    s->height = I32(record + kHeight);
    if (s->width < 0 || s->height < 0) return Refuse("its size is negative");
    s->bbox.left = static_cast<float>(I32(record + kBBoxLeft));
    s->bbox.top = static_cast<float>(I32(record + kBBoxTop));
    s->bbox.right = static_cast<float>(I32(record + kBBoxRight));
    s->bbox.bottom = static_cast<float>(I32(record + kBBoxBottom));
    s->removeBackground = I32(record + kRemoveBack) != 0;
    s->smooth = I32(record + kSmooth) != 0;
    s->preload = I32(record + kPreload) != 0;
    s->bboxMode = I32(record + kBBoxMode);
    s->collisionKind = I32(record + kCollision);
    s->originX = I32(record + kOriginX);
    s->originY = I32(record + kOriginY);
    s->fromDataFile = true;
    const int32_t legacyCount = I32(record + kFrameCount);
    uint32_t data = record + kLegacyData;
    uint32_t sequenceAt = 0, nineSliceAt = 0;
    if (legacyCount == -1) {
      if (!image.Contains(record, kKind + 4)) return Refuse("its record lies outside the file");
      const int32_t version = I32(record + kVersion);
      s->kind = I32(record + kKind);
      data = record + kSpeed;
      if (major > 1) {
        const uint32_t end = version >= 3 ? kNineSlice + 4 : version >= 2 ? kSequence + 4 : kSequence;
        if (!image.Contains(record, end)) return Refuse("its record lies outside the file");
        image.F32(record + kSpeed, &s->playbackSpeed);
        s->playbackSpeedType = I32(record + kSpeedType);
        if (version >= 2) image.U32(record + kSequence, &sequenceAt);
        if (version >= 3) image.U32(record + kNineSlice, &nineSliceAt);
        data = record + end;
      }
    } else if (legacyCount < 0) {
      return Refuse("its frame count is negative");
    }
    switch (s->kind) {
      case eSpriteKind_Bitmap: {
        const uint32_t known = legacyCount == -1 ? 0 : static_cast<uint32_t>(legacyCount);
        if (!BitmapFrames(s, data, known, major > 1 && known == 0)) return false;
        break;
      }
      case eSpriteKind_Vector:
        if (!VectorFrames(s, data)) return false;
        break;
      case eSpriteKind_Skeleton:
        if (!Skeleton(s, data)) return false;
        break;
      default:
        return Refuse("its kind " + std::to_string(s->kind) + " is not a sprite kind");
    }
    if (sequenceAt != 0) {
      // A skipped word, then a sequence record; the sprite takes its origin.
      ChunkReader reader(image, 0, image.Size());
      reader.Seek(sequenceAt);
      reader.U32();
      if (!reader.Ok()) return Refuse("its sequence lies outside the file");
      if (!GameFile_Charge(sizeof(CSequence))) return Refuse("it builds more than the file's size allows");
      auto* sequence = new CSequence();
      GC_AddToGlobalContainer(sequence);
      s->sequence = sequence;  // released with the sprite, even when the record is refused
      if (!Sequence_ReadRecord(sequence, image, reader)) return Refuse("its sequence could not be read");
      s->originX = static_cast<int32_t>(sequence->xorigin);
      s->originY = static_cast<int32_t>(sequence->yorigin);
      s->hasSequence = true;
    }
    if (nineSliceAt != 0) {
      if (!image.Contains(nineSliceAt, kNineSliceSize)) return Refuse("its nine-slice settings lie outside the file");
      auto* n = new CNineSliceData;
      n->left = I32(nineSliceAt);
      n->top = I32(nineSliceAt + 4);
      n->right = I32(nineSliceAt + 8);
      n->bottom = I32(nineSliceAt + 12);
      n->enabled = I32(nineSliceAt + 16) != 0;
      for (uint32_t k = 0; k < 5; ++k) n->tileModes[k] = I32(nineSliceAt + 20 + 4 * k);
      n->geometryDirty = true;
      s->nineSlice = n;
    }
    s->ComputeBoundingRadius();
    return true;
  }
};

bool SPRT_Load(const GameFileChunk& chunk, const DataCursor& image) {
  uint32_t count = 0;
  if (!image.U32(chunk.offset, &count) || !image.ContainsArray(chunk.offset + 4, count, 4)) {
    DebugConsole().Output("Damaged SPRT chunk: its list leaves the file\n");
    GameFile_NoteChunkFault("its list leaves the file");
    return false;
  }
  if (count > INT32_MAX / 8 || !GameFile_Charge(static_cast<uint64_t>(count) * 2 * sizeof(void*))) {
    GameFile_NoteChunkFault("it builds more than the file's size allows");
    return false;
  }
  Sprite_DestroyAll();
  sprite_detail::ReserveSlots(static_cast<int32_t>(count));
  const int32_t major = GameFile_Header().majorVersion;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t record = 0;
    image.U32(chunk.offset + 4 + 4 * i, &record);
    if (record == 0) continue;
    Reader reader{image, i, "", {}};
    uint32_t nameAt = 0;
    const char* name = "";
    if (!image.U32(record, &nameAt) || (nameAt != 0 && !(name = image.String(nameAt)))) {
      name = "";
      reader.fault = record == 0 || !image.Contains(record, 4) ? "its record lies outside the file"
                                                                 : "its name is not a text of the file";
    }
    reader.name = name;
    auto* sprite = new CSprite;
    const bool ok = reader.fault.empty() &&
                    GameFile_Charge(sizeof(CSprite) + std::strlen(name) + 1) &&
                    reader.Record(sprite, record, major);
    if (!ok) {
      if (reader.fault.empty()) reader.fault = "it builds more than the file's size allows";
      delete sprite;
      DebugConsole().Output("Damaged SPRT chunk: sprite %u \"%s\": %s\n", i, name, reader.fault.c_str());
      GameFile_NoteChunkFault("sprite %u \"%s\": %s", i, name, reader.fault.c_str());
      Sprite_DestroyAll();
      SpriteCollision_Publish();
      return false;
    }
    sprite_detail::StoreSlot(static_cast<int32_t>(i), sprite, name);
  }
  SpriteCollision_Publish();
  return true;
}

void ResetBeforeLoad() {
  Sprite_DestroyAll();
  SpriteCollision_Publish();
}

}  // namespace

namespace {
// Once the collector has freed every object the sprites' sequences are gone.
void ForgetSequences() {
  for (int32_t i = 0; i < Sprite_Count(); ++i)
    if (CSprite* s = Sprite_Get(i)) s->sequence = nullptr;
}
}  // namespace

void Sprites_InstallLoader() {
  GameFile_SetChunkLoader("SPRT", &SPRT_Load);
  Object_AddCacheResetHook(&ForgetSequences);
  GameFileHooks& hooks = GameFile_Hooks();
  GameFile_AddResetTables(&ResetBeforeLoad);
  SpriteCollision_Install();
}

// Wiring of the fonts into the runner: the FONT chunk reader (charged to the
// load's budget), the font table's start at each load and the SDF shader
// lookup after the last chunk, and the sprite readers of sprite fonts over
// the sprite table the runner has.
#include <algorithm>

#include "runner/core/console.h"
#include "runner/graphics/fonts.h"
#include "runner/world/collision/collision_sprite.h"
#include "runner/world/datafile/data_cursor.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/run/resource_family.h"

namespace {

FontSpriteHooks g_spriteHooks;

// What a font of the file costs beyond the file image itself: the record,
// its glyph pointers and its name.
constexpr uint64_t kFontCost = sizeof(CFontFK) + 64;

bool FONT_Load(const GameFileChunk& chunk, const DataCursor& image) {
  uint32_t count = 0;
  if (!image.U32(chunk.offset, &count) || !image.ContainsArray(chunk.offset + 4, count, 4)) {
    DebugConsole().Output("Damaged FONT chunk: its list leaves the file\n");
    GameFile_NoteChunkFault("its list leaves the file");
    return false;
  }
  uint64_t glyphs = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t record = 0, n = 0;
    image.U32(chunk.offset + 4 + 4 * i, &record);
    const uint32_t countAt = GameFile_Header().formatVersion >= 17 ? 56 : 40;
    if (record != 0 && image.U32(record + countAt, &n)) glyphs += n;
  }
  if (!GameFile_Charge(uint64_t{count} * (kFontCost + 2 * sizeof(void*)) + glyphs * sizeof(void*))) return false;
  if (!Font_LoadChunk(image.Base(), image.Size(), chunk.offset, chunk.length, GameFile_Header().formatVersion)) {
    GameFile_NoteChunkFault("a font record leaves the file");
    return false;
  }
  return true;
}

void ResetBeforeLoad() {
  Font_Init();
}

void AfterChunks() {
  Font_FindSDFShader();
}

// --- Sprites as sprite fonts see them ---

bool SpriteGet(int32_t sprite, FontSpriteInfo* out) {
  const CollisionSprite* s = CollisionSprite_Get(sprite);
  if (!s) return false;
  out->frameCount = s->frameCount;
  out->width = s->width;
  out->height = s->height;
  out->originX = s->originX;
  out->originY = s->originY;
  out->name.clear();
  return true;
}

// The visible columns of a frame: its mask when it has one, else its box.
bool SpriteFrameBounds(int32_t sprite, int32_t frame, float* left, float* right) {
  const CollisionSprite* s = CollisionSprite_Get(sprite);
  if (!s) return false;
  if (frame >= 0 && frame < static_cast<int32_t>(s->masks.size()) && !s->masks[frame].empty()) {
    int32_t lo = s->width, hi = -1;
    for (int32_t y = 0; y < s->height; ++y) {
      for (int32_t x = 0; x < s->width; ++x) {
        if (s->MaskAt(frame, x, y)) {
          lo = std::min(lo, x);
          hi = std::max(hi, x);
        }
      }
    }
    if (hi < lo) {
      *left = *right = 0.0f;
    } else {
      *left = static_cast<float>(lo);
      *right = static_cast<float>(hi + 1);
    }
    return true;
  }
  *left = s->left;
  *right = s->right + 1.0f;
  return true;
}

}  // namespace

FontSpriteHooks& Font_SpriteHooks() { return g_spriteHooks; }

void Fonts_InstallLoader() {
  GameFile_SetChunkLoader("FONT", &FONT_Load);
  GameFileHooks& hooks = GameFile_Hooks();
  GameFile_AddResetTables(&ResetBeforeLoad);
  GameFile_AddAfterChunks(&AfterChunks);
  g_spriteHooks.get = &SpriteGet;
  g_spriteHooks.frameBounds = &SpriteFrameBounds;
  Resource_OfferBuiltins(Font_ResourceBuiltins());
}

// FreeType fonts: finding and opening the font file, the glyph table made
// from the face's Unicode charmap with its kerning pairs, the size of the
// glyph cache texture, and the cache itself: cells reused first in, first
// out, glyphs rendered on first use (as distance fields in SDF mode) and
// uploaded one cell at a time.
#include <algorithm>
#include <cstring>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/graphics/font_internal.h"
#include "runner/graphics/fonts.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/texture_table.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/script/error.h"
#include "runner/world/files/load_save.h"
#include "runner/world/variables/builtin_variables.h"

namespace {

constexpr uint32_t kEmptyTexel = 0x00FFFFFFu;  // white, alpha 0
constexpr int32_t kRGBA8 = 6;
constexpr uint32_t kFirstAstral = 0x10000;    // characters from here on get no record
constexpr int32_t kCachePadding = 2;
constexpr int32_t kCellFitFactor = 4;         // cells per charmap position the cache may hold at most

int32_t Ceil26(FT_Pos v) { return static_cast<int32_t>((v + 63) >> 6); }

// Fills a rectangle of the cache texture's memory copy, clipped to it.
void FillRect(GPUTexture* t, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t value) {
  if (!t || !t->pixels) return;
  const int32_t x0 = std::max(0, x), y0 = std::max(0, y);
  const int32_t x1 = std::min(t->width, x + w), y1 = std::min(t->height, y + h);
  for (int32_t row = y0; row < y1; ++row) {
    auto* p = reinterpret_cast<uint32_t*>(t->pixels) + static_cast<size_t>(row) * t->width;
    for (int32_t col = x0; col < x1; ++col) p[col] = value;
  }
}

}  // namespace

// --- Constructors ---

CFontFK::CFontFK(const char* fileName, float pointSize, bool isBold, bool isItalic, int32_t firstChar,
                 int32_t lastChar) {
  Reset();
  const char* file = fileName ? fileName : "";
  int32_t length = 0;
  uint8_t* block = nullptr;
  bool found = true;
  if (LoadSave_SaveFileExists(file)) {
    block = LoadSave_ReadSaveFile(file, &length);
  } else if (LoadSave_BundleFileExists(file)) {
    block = LoadSave_ReadBundleFile(file, &length);
  } else if (Font_SystemFontExists(file)) {
    bool ok = false;
    fileData = Font_ReadSystemFont(file, &ok);
    found = ok;
  } else {
    found = false;
  }
  if (block) {
    fileData.assign(block, block + length);
    MemoryManager::Free(block);
  } else if (found && fileData.empty()) {
    found = false;
  }
  if (!found) {
    DebugConsole().Output("FreeType :: unable to find font file %s\n", file);
    valid = false;
    return;
  }
  InitFreeType(file, pointSize, isBold, isItalic, firstChar, lastChar);
}

CFontFK::CFontFK(const uint8_t* data, uint32_t length, const char* displayName, float pointSize, bool isBold,
                 bool isItalic, int32_t firstChar, int32_t lastChar) {
  Reset();
  if (data && length) fileData.assign(data, data + length);
  InitFreeType(displayName ? displayName : "", pointSize, isBold, isItalic, firstChar, lastChar);
}

bool CFontFK::InitFreeType(const char* displayName, float pointSize, bool isBold, bool isItalic, int32_t firstChar,
                           int32_t lastChar) {
  name = displayName;
  size = pointSize;
  bold = isBold;
  italic = isItalic;
  first = std::max(0, firstChar);
  last = std::min(lastChar, 255);
  charset = 0;
  aaLevel = Font_AddAntialias() ? 3 : 0;
  FT_Library library = font_detail::Library();
  FT_Face face = nullptr;
  FT_Error e = library ? FT_New_Memory_Face(library, fileData.data(), static_cast<FT_Long>(fileData.size()), 0, &face)
                       : FT_Err_Invalid_Library_Handle;
  if (e != 0) {
    DebugConsole().Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", e, e, displayName);
    valid = false;
    return false;
  }
  cache.face = face;  // closed by Reset from here on
  e = FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(pointSize * 64.0f), 96, 96);
  if (e != 0) {
    DebugConsole().Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", e, e);
    valid = false;
    return false;
  }
  e = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  if (e != 0) {
    DebugConsole().Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", e, e);
    valid = false;
    return false;
  }
  const FT_Pos ascent = face->size->metrics.ascender;

  // The charmap in its own order; characters inside the range give kerning partners.
  struct Entry {
    FT_ULong c;
    FT_UInt index;
  };
  std::vector<Entry> charmap, inRange;
  FT_UInt index = 0;
  for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index)) {
    charmap.push_back({c, index});
    if (static_cast<int64_t>(c) >= first && static_cast<int64_t>(c) <= last) inRange.push_back({c, index});
  }

  ownsGlyphs = true;
  FT_Load_Glyph(face, FT_Get_Char_Index(face, 32), FT_LOAD_DEFAULT);
  FontGlyph* space = FontGlyph_New(0);
  space->character = 32;
  space->shift = static_cast<int16_t>(Ceil26(face->glyph->advance.x));
  glyphs.push_back(space);

  const bool kerning = FT_HAS_KERNING(face);
  std::vector<FontKerningPair> pairs;
  for (const Entry& entry : charmap) {
    if (entry.c >= kFirstAstral) continue;
    FT_Load_Glyph(face, entry.index, FT_LOAD_DEFAULT);
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    pairs.clear();
    if (kerning && static_cast<int64_t>(entry.c) >= first && static_cast<int64_t>(entry.c) <= last) {
      for (const Entry& left : inRange) {
        FT_Vector k{};
        if (FT_Get_Kerning(face, left.index, entry.index, FT_KERNING_DEFAULT, &k) == 0 && k.x != 0)
          pairs.push_back({static_cast<int16_t>(left.c), static_cast<int16_t>(Ceil26(k.x))});
      }
    }
    FontGlyph* g = FontGlyph_New(static_cast<int32_t>(pairs.size()));
    g->character = static_cast<uint16_t>(entry.c);
    g->x = g->y = -1;
    g->w = static_cast<int16_t>(Ceil26(m.width));
    g->h = static_cast<int16_t>(Ceil26(ascent + m.height - m.horiBearingY));
    g->shift = static_cast<int16_t>(Ceil26(m.horiAdvance));
    g->offset = static_cast<int16_t>(Ceil26(m.horiBearingX));
    if (!pairs.empty()) std::memcpy(g->Kerning(), pairs.data(), pairs.size() * sizeof(FontKerningPair));
    glyphs.push_back(g);
  }
  std::stable_sort(glyphs.begin(), glyphs.end(),
                   [](const FontGlyph* a, const FontGlyph* b) { return a->character < b->character; });
  lineHeight = Ceil26(face->size->metrics.height);

  // The cache holds at most about four cells per charmap position.
  const int64_t positions = static_cast<int64_t>(charmap.size()) + 1;
  int64_t side = BuiltinVariables_State().fontTexturePageSize;
  const int64_t cw = Ceil26(face->size->metrics.max_advance) + 4;
  const int64_t ch = Ceil26(face->size->metrics.height) + 4;
  const int64_t cell = std::max<int64_t>(1, cw * ch);
  while (side > 1 && side * side / cell > kCellFitFactor * positions) side /= 2;
  if (side < 1) side = 1;

  cache.spread = spread;
  cache.paddingX = cache.paddingY = kCachePadding;
  cache.textureId = Texture_CreateEmpty(static_cast<int32_t>(side), static_cast<int32_t>(side), false, 0, kRGBA8);
  TexturePage* page = cache.textureId >= 0 ? Texture_Entry(cache.textureId) : nullptr;
  if (!page || !page->gpuTexture) {
    Error_Report("Couldn't initialise glyph cache due to missing texture");
  } else {
    cache.gpuTexture = page->gpuTexture;
    cache.textureWidth = page->gpuTexture->width;
    cache.textureHeight = page->gpuTexture->height;
    cache.cellWidth = cache.cellHeight = -1;
    FillRect(cache.gpuTexture, 0, 0, cache.textureWidth, cache.textureHeight, kEmptyTexel);
  }
  slots.assign(glyphs.size(), nullptr);
  hasSlots = true;
  textureId = cache.textureId;
  texelInset = 0.0f;
  return true;
}

// --- The glyph cache ---

void FontGlyphCache::Rebuild() {
  VertexBuilder_Flush();
  for (FontGlyphSlot* s = head; s;) {
    FontGlyphSlot* next = s->next;
    if (s->glyph) s->glyph->x = s->glyph->y = -1;
    delete s;
    s = next;
  }
  head = tail = nullptr;
  slotCount = 0;
  if (cellWidth <= 0 || cellHeight <= 0) return;
  const int32_t stepX = cellWidth + 2 * paddingX, stepY = cellHeight + 2 * paddingY;
  int64_t count = static_cast<int64_t>(textureHeight / stepY) * (textureWidth / stepX);
  if (count < 1) count = 1;
  int32_t x = paddingX, y = paddingY;
  for (int64_t i = 0; i < count; ++i) {
    auto* s = new FontGlyphSlot;
    s->x = x;
    s->y = y;
    s->previous = tail;
    if (tail) tail->next = s;
    else head = s;
    tail = s;
    ++slotCount;
    x += stepX;
    if (x > textureWidth - cellWidth) {
      x = paddingX;
      y += stepY;
    }
  }
}

FontGlyphSlot* FontGlyphCache::RenderGlyph(FontGlyph* glyph, uint32_t frameCounter, bool antialiased) {
  bool rendered = false;
  if (face && FT_Load_Glyph(face, FT_Get_Char_Index(face, glyph->character), FT_LOAD_DEFAULT) == 0 &&
      FT_Render_Glyph(face->glyph, antialiased ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
    rendered = true;
    if (sdfMode) FT_Render_Glyph(face->glyph, FT_RENDER_MODE_SDF);
  }
  const FT_Bitmap* b = rendered ? &face->glyph->bitmap : nullptr;
  int32_t top = 0;
  if (rendered) {
    top = std::max(0, Ceil26(face->size->metrics.ascender - face->glyph->metrics.horiBearingY));
    const int32_t width = static_cast<int32_t>(b->width), rows = static_cast<int32_t>(b->rows);
    if (width > cellWidth || top + rows > cellHeight) {
      cellWidth = std::max(cellWidth, width);
      cellHeight = std::max(cellHeight, top + rows);
      Rebuild();
    }
  }
  // No cell yet: nothing has ever rendered with a size.
  FontGlyphSlot* s = tail;
  if (!s) return nullptr;
  if (s != head) {
    tail = s->previous;
    tail->next = nullptr;
    s->previous = nullptr;
    s->next = head;
    head->previous = s;
    head = s;
  }
  if (FontGlyph* old = s->glyph) {
    if (s->lastUsed == frameCounter) VertexBuilder_Flush();
    old->x = old->y = -1;
  }
  s->glyph = glyph;
  glyph->x = static_cast<int16_t>(s->x);
  glyph->y = static_cast<int16_t>(s->y);
  const int32_t rx = s->x - paddingX, ry = s->y - paddingY;
  const int32_t rw = cellWidth + 2 * paddingX, rh = cellHeight + 2 * paddingY;
  FillRect(gpuTexture, rx, ry, rw, rh, kEmptyTexel);
  if (rendered) {
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    glyph->w = static_cast<int16_t>(b->width);
    glyph->shift = static_cast<int16_t>(Ceil26(m.horiAdvance));
    glyph->offset = static_cast<int16_t>(Ceil26(m.horiBearingX));
    glyph->h = static_cast<int16_t>(top + static_cast<int32_t>(b->rows));
    const int32_t rows = std::min(static_cast<int32_t>(b->rows), cellHeight - top);
    const int32_t pitch = b->pitch;
    const uint8_t* origin = pitch >= 0 ? b->buffer : b->buffer - static_cast<ptrdiff_t>(pitch) * (static_cast<int32_t>(b->rows) - 1);
    if (gpuTexture && gpuTexture->pixels && b->buffer) {
      for (int32_t row = 0; row < rows; ++row) {
        const int32_t ty = s->y + top + row;
        if (ty < 0 || ty >= gpuTexture->height) continue;
        const uint8_t* src = origin + static_cast<ptrdiff_t>(row) * pitch;
        auto* dst = reinterpret_cast<uint32_t*>(gpuTexture->pixels) + static_cast<size_t>(ty) * gpuTexture->width;
        for (int32_t col = 0; col < static_cast<int32_t>(b->width); ++col) {
          const int32_t tx = s->x + col;
          if (tx < 0 || tx >= gpuTexture->width) continue;
          uint32_t alpha;
          if (b->pixel_mode == FT_PIXEL_MODE_MONO) alpha = (src[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0;
          else alpha = src[col];
          dst[tx] = 0x00FFFFFFu | (alpha << 24);
        }
      }
    }
  }
  if (gpuTexture) GR_Texture_UpdateRect(gpuTexture, rx, ry, rw, rh);
  return s;
}

void FontGlyphCache::Clear() {
  for (FontGlyphSlot* s = head; s;) {
    FontGlyphSlot* next = s->next;
    delete s;
    s = next;
  }
  head = tail = nullptr;
  slotCount = 0;
  textureId = -1;
  gpuTexture = nullptr;
}

// The font record: its constructors for the data file, sprites, the debug
// overlay and the built-in embedded font; glyph lookup with the U+25AF
// fallback, kerning, measuring, the SDF switches, and the five operations
// that put one line of glyphs into the vertex batch.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "runner/core/console.h"
#include "runner/graphics/font_internal.h"
#include "runner/graphics/fonts.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/matrices.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/texture_draw.h"
#include "runner/graphics/texture_table.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/stdlib/string/utf8.h"
#include "runner/world/datafile/data_cursor.h"

namespace {

// The four corner colours of a glyph spanning [from, to] of a line of the
// given width: c1 to c2 along the top, c4 to c3 along the bottom.
void GradientCorners(uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float from, float to, float width,
                     uint32_t out[4]) {
  const float fa = width != 0.0f ? from / width : 0.0f;
  const float fb = width != 0.0f ? to / width : 0.0f;
  out[0] = Colour_MergeRGB(c1, c2, fa);
  out[1] = Colour_MergeRGB(c1, c2, fb);
  out[2] = Colour_MergeRGB(c4, c3, fb);
  out[3] = Colour_MergeRGB(c4, c3, fa);
}

constexpr int32_t kMissingGlyph = 0x25AF;  // drawn for characters a font lacks
constexpr float kStraightAngle = 0.001f;  // below this, transformed text is drawn unrotated

// FONT record layout (format 17 and later; older records stop at the glyph count).
constexpr uint32_t kRecName = 0, kRecFaceName = 4, kRecSize = 8, kRecBold = 12, kRecItalic = 16,
                   kRecRangeStart = 20, kRecLast = 24, kRecPageEntry = 28, kRecXScale = 32, kRecYScale = 36,
                   kRecAscenderOffset = 40, kRecAscender = 44, kRecSpread = 48, kRecLineHeight = 52,
                   kRecGlyphCount = 56, kRecLegacyGlyphCount = 40;
constexpr int32_t kCurrentLayoutVersion = 17;

bool GlyphLess(const FontGlyph* a, const FontGlyph* b) { return a->character < b->character; }

int32_t TallestGlyph(const std::vector<FontGlyph*>& glyphs) {
  int32_t h = 0;
  for (const FontGlyph* g : glyphs) h = std::max<int32_t>(h, g->h);
  return h;
}

uint32_t QuadColour(uint32_t colour, float alpha) {
  int32_t a = static_cast<int32_t>(alpha * 255.0f);
  if (a >= 256) a = 255;
  if (a < 0) a = 0;
  return (colour & 0xFFFFFFu) | (static_cast<uint32_t>(a) << 24);
}

// Corner colours of one glyph quad: c everywhere, with the corner ids when on.
void CornerColours(uint32_t c, uint32_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = c;
  if (Draw_GetCornerIds()) {
    for (int n = 0; n < 4; ++n) out[n] = (c & ~0x10001u) | (static_cast<uint32_t>(n & 1)) | (static_cast<uint32_t>(n >> 1) << 16);
  }
}

struct GlyphQuad {
  float x[4], y[4];  // top-left, top-right, bottom-right, bottom-left
};

// The drawing context of one line: texture, page entry, spread offset, inset.
struct LineDraw {
  CFontFK* font;
  TexturePage* page = nullptr;
  float t = 0.0f;  // spread offset
  float inset = 0.0f;
  bool sdf = false;

  explicit LineDraw(CFontFK* f) : font(f) {
    const int32_t id = f->DrawTextureId();
    if (id >= 0 && Texture_EnsureLoaded(id, false, false, false, true)) page = Texture_Get(id, false, false, false, true);
    sdf = f->IsSDFEnabled();
    t = sdf ? static_cast<float>(f->spread) : 0.0f;
    inset = f->texelInset;
    if (sdf) Font_BeginSDFDraw(f);
  }
  ~LineDraw() {
    if (sdf) Font_EndSDFDraw();
  }
  LineDraw(const LineDraw&) = delete;
  LineDraw& operator=(const LineDraw&) = delete;

  // Writes the glyph's quad; false when the batch gave no room.
  bool Quad(const FontGlyph* g, const GlyphQuad& q, const uint32_t colours[4]) {
    if (!page || !page->gpuTexture || g->w * g->h <= 0) return true;
    auto* v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, page->gpuTexture, VF_UV_COLOUR_POSITION, 6));
    if (!v) return false;
    float u0, v0, u1, v1;
    const float tw = page->texelWidth, th = page->texelHeight;
    if (const TPageEntry* p = font->pageEntry) {
      u0 = (p->x + g->x - 1 - inset) * tw;
      u1 = (p->x + g->x - 1 + g->w + 2 + inset) * tw;
      v0 = (p->y + g->y - 1 - inset) * th;
      v1 = (p->y + g->y - 1 + g->h + 2 + inset) * th;
    } else {
      u0 = (g->x - 1) * tw;
      u1 = (g->x + g->w + 1) * tw;
      v0 = (g->y - 1) * th;
      v1 = (g->y + g->h + 1) * th;
    }
    const float z = Draw_GetDepth();
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    static constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
      const int k = kOrder[i];
      v[i] = Vertex24{us[k], vs[k], colours[k], q.x[k], q.y[k], z};
    }
    return true;
  }
};

GlyphQuad Axis(float left, float top, float right, float bottom) {
  return GlyphQuad{{left, right, right, left}, {top, top, bottom, bottom}};
}

// Sum of advances as an integer (the width the colour gradient spans).
int32_t LineAdvance(CFontFK* font, const uint32_t* line, float sx) {
  int32_t w = 0;
  for (const uint32_t* c = line; *c; ++c) {
    const FontGlyph* g = font->GetGlyph(static_cast<int32_t>(*c));
    w = static_cast<int32_t>(static_cast<float>(w) + (g ? g->shift : 0) * sx);
  }
  return w;
}

}  // namespace

// --- Glyph records ---

FontGlyph* FontGlyph_New(int32_t kerningCount) {
  if (kerningCount < 0) kerningCount = 0;
  const size_t bytes = sizeof(FontGlyph) + static_cast<size_t>(kerningCount) * sizeof(FontKerningPair);
  auto* g = static_cast<FontGlyph*>(std::calloc(1, bytes));
  if (!g) throw std::bad_alloc();
  g->kerningCount = static_cast<int16_t>(kerningCount);
  return g;
}

void FontGlyph_Free(FontGlyph* glyph) { std::free(glyph); }

// --- Constructors ---

CFontFK::CFontFK() { spread = Font_LibrarySpread(); }

CFontFK::CFontFK(int32_t spriteIndex, const char* characters, bool proportional, int32_t separation) {
  Reset();
  FontSpriteInfo info;
  if (!Font_SpriteHooks().get || !Font_SpriteHooks().get(spriteIndex, &info) || info.frameCount <= 0) {
    valid = false;
    return;
  }
  name = info.name;
  sprite = spriteIndex;
  ownsGlyphs = true;
  std::vector<uint32_t> codes;
  bool hasSpace = false;
  for (const char* p = characters ? characters : ""; *p;) {
    const uint32_t c = UTF8_DecodeChar(&p);
    if (c == 32) hasSpace = true;
    codes.push_back(c);
  }
  int32_t n = std::min<int32_t>(info.frameCount, static_cast<int32_t>(codes.size()));
  codes.resize(static_cast<size_t>(n));
  if (!hasSpace) {
    codes.push_back(32);
    ++n;
  }
  int32_t widest = -999;
  for (int32_t j = 0; j < n; ++j) {
    FontGlyph* g = FontGlyph_New(0);
    g->character = static_cast<uint16_t>(codes[j]);
    g->w = static_cast<int16_t>(j);
    g->h = static_cast<int16_t>(info.height);
    float left = 0.0f, right = 0.0f;
    if (j < info.frameCount && proportional && Font_SpriteHooks().frameBounds &&
        Font_SpriteHooks().frameBounds(spriteIndex, j, &left, &right)) {
      g->shift = static_cast<int16_t>(static_cast<int32_t>(right - left + static_cast<float>(separation)));
      g->offset = static_cast<int16_t>(static_cast<int32_t>(-left));
    } else {
      g->shift = static_cast<int16_t>(info.width + separation);
      g->offset = 0;
    }
    if (g->character != 32) widest = std::max<int32_t>(widest, g->shift);
    glyphs.push_back(g);
  }
  if (!hasSpace) glyphs.back()->shift = static_cast<int16_t>(widest);
  lineHeight = info.height;
  std::stable_sort(glyphs.begin(), glyphs.end(), GlyphLess);
  first = glyphs.front()->character;
  last = first + n;
}

CFontFK::CFontFK(const uint8_t* table, int32_t firstChar, int32_t lastChar, int32_t texture) {
  name = "debug";
  size = 10.0f;
  first = firstChar;
  last = lastChar;
  aaLevel = 3;
  spread = Font_LibrarySpread();
  texelInset = 0.5f;
  ownsGlyphs = true;
  for (int32_t i = 0; i <= lastChar - firstChar; ++i) {
    FontGlyph* g = FontGlyph_New(0);
    g->character = static_cast<uint16_t>(firstChar + i);
    g->x = table[4 * i];
    g->y = table[4 * i + 1];
    g->w = table[4 * i + 2];
    g->h = table[4 * i + 3];
    g->shift = g->w;
    glyphs.push_back(g);
  }
  lineHeight = TallestGlyph(glyphs);
  MakeOwnEntry(256, 128, texture);
}

CFontFK::CFontFK(const EmbeddedFontDesc& desc) {
  Reset();
  const int32_t texture = Texture_CreateFromImageBlob(desc.png, desc.pngLength);
  const TexturePage* page = texture >= 0 ? Texture_Entry(texture) : nullptr;
  MakeOwnEntry(page ? page->width : 0, page ? page->height : 0, texture);
  textureId = -1;  // the texture belongs to the page entry the font made
  ownedTexture = texture;
  size = desc.size;
  bold = desc.bold;
  italic = desc.italic;
  first = static_cast<int32_t>(desc.rangeStart & 0xFFFF);
  if ((desc.rangeStart >> 16) & 0xFF) charset = static_cast<int32_t>((desc.rangeStart >> 16) & 0xFF);
  if (desc.rangeStart >> 24) aaLevel = static_cast<int32_t>(desc.rangeStart >> 24) - 1;
  last = desc.last;
  xScale = desc.xScale;
  yScale = desc.yScale;
  ownsGlyphs = true;
  for (int32_t i = 0; i < desc.glyphCount; ++i) {
    const FontGlyph* src = desc.glyphs[i];
    FontGlyph* g = FontGlyph_New(src->kerningCount);
    std::memcpy(g, src, sizeof(FontGlyph) + static_cast<size_t>(src->kerningCount) * sizeof(FontKerningPair));
    glyphs.push_back(g);
  }
  name = desc.name;
  lineHeight = TallestGlyph(glyphs);
}

CFontFK::~CFontFK() {
  Reset();
  cache.Clear();
}

void CFontFK::MakeOwnEntry(int32_t width, int32_t height, int32_t texture) {
  delete ownedEntry;
  ownedEntry = new TPageEntry{};
  ownedEntry->width = ownedEntry->targetWidth = ownedEntry->fullWidth = static_cast<int16_t>(width);
  ownedEntry->height = ownedEntry->targetHeight = ownedEntry->fullHeight = static_cast<int16_t>(height);
  ownedEntry->texture = static_cast<int16_t>(texture);
  TPageEntry_Register(ownedEntry);
  pageEntry = ownedEntry;
  pageWidth = width;
  pageHeight = height;
}

bool CFontFK::LoadFromChunk(const uint8_t* image, uint32_t imageSize, uint32_t record, int32_t formatVersion) {
  Reset();
  const DataCursor cursor(image, imageSize);
  const bool current = formatVersion >= kCurrentLayoutVersion;
  const uint32_t countAt = current ? kRecGlyphCount : kRecLegacyGlyphCount;
  uint32_t faceName = 0, boldWord = 0, italicWord = 0, rangeStart = 0, entry = 0, count = 0;
  int32_t lastChar = 0;
  float sizeValue = 0.0f;
  if (!cursor.Contains(record, countAt + 4) || !cursor.U32(record + kRecFaceName, &faceName) ||
      !cursor.U32(record + kRecBold, &boldWord) || !cursor.U32(record + kRecItalic, &italicWord) ||
      !cursor.U32(record + kRecRangeStart, &rangeStart) || !cursor.I32(record + kRecLast, &lastChar) ||
      !cursor.U32(record + kRecPageEntry, &entry) || !cursor.F32(record + kRecXScale, &xScale) ||
      !cursor.F32(record + kRecYScale, &yScale) || !cursor.U32(record + countAt, &count) ||
      !cursor.ContainsArray(record + countAt + 4, count, 4)) {
    return false;
  }
  if (current) {
    cursor.F32(record + kRecSize, &sizeValue);
    size = std::fabs(sizeValue);
    cursor.I32(record + kRecAscenderOffset, &ascenderOffset);
    cursor.I32(record + kRecAscender, &ascender);
    cursor.I32(record + kRecSpread, &spread);
    sdfEnabled = spread > 0;
    cursor.I32(record + kRecLineHeight, &lineHeight);
  } else {
    int32_t intSize = 0;
    cursor.I32(record + kRecSize, &intSize);
    size = static_cast<float>(std::abs(intSize));
    spread = Font_LibrarySpread();
  }
  if (const char* face = cursor.String(faceName)) name = face;
  bold = boldWord != 0;
  italic = italicWord != 0;
  first = static_cast<int32_t>(rangeStart & 0xFFFF);
  if ((rangeStart >> 16) & 0xFF) charset = static_cast<int32_t>((rangeStart >> 16) & 0xFF);
  if (rangeStart >> 24) aaLevel = static_cast<int32_t>(rangeStart >> 24) - 1;
  last = lastChar;
  if (entry != 0) {
    if (!cursor.Contains(entry, sizeof(TPageEntry))) return false;
    pageEntry = reinterpret_cast<TPageEntry*>(const_cast<uint8_t*>(image) + entry);
    pageWidth = pageEntry->width;
    pageHeight = pageEntry->height;
  }
  glyphs.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = 0;
    cursor.U32(record + countAt + 4 + 4 * i, &at);
    int16_t pairs = 0;
    if (at == 0 || !cursor.Contains(at, sizeof(FontGlyph))) return false;
    std::memcpy(&pairs, image + at + 14, 2);
    if (pairs < 0 || !cursor.ContainsArray(at + sizeof(FontGlyph), static_cast<uint32_t>(pairs), 4)) return false;
    glyphs.push_back(reinterpret_cast<FontGlyph*>(const_cast<uint8_t*>(image) + at));
  }
  if (lineHeight == 0 || !current) lineHeight = TallestGlyph(glyphs);
  return true;
}

void CFontFK::Reset() {
  name.clear();
  if (cache.face) FT_Done_Face(cache.face);
  cache.face = nullptr;
  fileData.clear();
  fileData.shrink_to_fit();
  if (ownsGlyphs) {
    for (FontGlyph* g : glyphs) FontGlyph_Free(g);
  }
  glyphs.clear();
  ownsGlyphs = false;
  for (FontGlyphSlot*& s : slots) s = nullptr;  // the cache owns the slots
  slots.clear();
  hasSlots = false;
  FreeTexture();
  if (ownedEntry) {
    TPageEntry_Unregister(ownedEntry);
    delete ownedEntry;
    ownedEntry = nullptr;
  }
  if (ownedTexture >= 0) Texture_FreeGPU(ownedTexture);
  ownedTexture = -1;
  pageEntry = nullptr;
  pageWidth = pageHeight = 0;
  size = 12.0f;
  ascenderOffset = 0;
  ascender = 0;
  xScale = yScale = 1.0f;
  texelInset = 0.0f;
  bold = italic = false;
  first = 32;
  last = 128;
  valid = true;
  sprite = -1;
  lineHeight = 0;
  spread = Font_LibrarySpread();
  sdfEnabled = false;
}

void CFontFK::FreeTexture() {
  if (textureId >= 0) Texture_FreeGPU(textureId);
  textureId = -1;
}

// --- Lookup and measuring ---

FontGlyph* CFontFK::GetGlyph(int32_t c) {
  int32_t lo = 0, hi = static_cast<int32_t>(glyphs.size()) - 1;
  int32_t found = -1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    const int32_t have = glyphs[mid]->character;
    if (have == c) {
      found = mid;
      break;
    }
    if (have < c) lo = mid + 1;
    else hi = mid - 1;
  }
  if (found < 0) return c == kMissingGlyph ? nullptr : GetGlyph(kMissingGlyph);
  FontGlyph* g = glyphs[found];
  if (IsFreeType() && g->w > 0 && g->h > 0) {
    if (g->x == -1 && g->y == -1) slots[found] = cache.RenderGlyph(g, Font_FrameCounter(), aaLevel != 0);
    if (slots[found]) slots[found]->lastUsed = Font_FrameCounter();
  }
  return g;
}

const FontKerningPair* CFontFK::FindKerning(int32_t previous, const FontGlyph* glyph) const {
  const FontKerningPair* pairs = glyph->Kerning();
  int32_t lo = 0, hi = glyph->kerningCount - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    int16_t other;
    std::memcpy(&other, &pairs[mid].other, 2);
    if (other == previous) return &pairs[mid];
    if (other < previous) lo = mid + 1;
    else hi = mid - 1;
  }
  return nullptr;
}

int32_t CFontFK::GetShift(int32_t c) {
  const FontGlyph* g = GetGlyph(c);
  return g ? g->shift : 0;
}

int32_t CFontFK::TextWidth(const uint32_t* codes, float spacing) {
  if (!codes || !*codes) return 0;
  int32_t total = 0;
  for (const uint32_t* c = codes; *c; ++c) {
    total = static_cast<int32_t>(static_cast<float>(total) + static_cast<float>(GetShift(static_cast<int32_t>(*c))) * xScale);
    if (c[1]) total = static_cast<int32_t>(static_cast<float>(total) + spacing);
  }
  return total;
}

float Font_MeasureRange(CFontFK* font, const uint32_t* codes, int32_t count, float spacing) {
  if (!codes || count <= 0) return 0.0f;
  float sum = 0.0f;
  for (int32_t i = 0; i < count && codes[i]; ++i) {
    sum += static_cast<float>(font->GetShift(static_cast<int32_t>(codes[i]))) * font->xScale;
    if (codes[i + 1]) sum += spacing;
  }
  return sum;
}

int64_t CFontFK::GetTexture() const {
  if (pageEntry) return TextureValue_FromTPE(pageEntry);
  return textureId;
}

int32_t CFontFK::DrawTextureId() const { return pageEntry ? pageEntry->texture : textureId; }

void CFontFK::SetSDFEnabled(bool on) {
  sdfEnabled = on;
  if (cache.sdfMode != on) {
    cache.sdfMode = on;
    cache.Rebuild();
  }
}

void CFontFK::SetSDFSpread(int32_t s) {
  spread = s;
  if (s != cache.spread) {
    cache.spread = s;
    if (cache.sdfMode) cache.Rebuild();
  }
}

// --- Drawing one line ---

void CFontFK::Draw(float x, float y, const uint32_t* line, uint32_t colour, float alpha) {
  const float sx = xScale, sy = yScale;
  y -= static_cast<float>(ascenderOffset) * sy;
  if (sprite >= 0) {
    FontSpriteInfo info;
    if (!Font_SpriteHooks().get || !Font_SpriteHooks().get(sprite, &info)) return;
    for (const uint32_t* c = line; *c; ++c) {
      const FontGlyph* g = GetGlyph(static_cast<int32_t>(*c));
      if (!g) continue;
      if (g->character != 32 && Font_SpriteHooks().draw)
        Font_SpriteHooks().draw(sprite, g->w, x + g->offset * sx, y, sx, sy, 0.0f, colour, alpha);
      x += g->shift * sx;
    }
    return;
  }
  LineDraw d(this);
  uint32_t colours[4];
  CornerColours(QuadColour(colour, alpha), colours);
  const FontGlyph* previous = nullptr;
  const float i = d.inset, t = d.t;
  for (const uint32_t* c = line; *c; ++c) {
    const FontGlyph* g = GetGlyph(static_cast<int32_t>(*c));
    if (!g) {
      previous = nullptr;
      continue;
    }
    if (previous && g->kerningCount > 0) {
      if (const FontKerningPair* k = FindKerning(previous->character, g)) x += k->amount * sx;
    }
    const float left = (g->offset - t) * sx + x - 1 - i;
    const float right = (g->offset - t) * sx + x - 1 + (g->w + 2) * sx + i;
    const float top = y - 1 - t - i;
    const float bottom = y - 1 - t + (g->h + 2) * sy + i;
    if (!d.Quad(g, Axis(left, top, right, bottom), colours)) return;
    x += g->shift * sx;
    previous = g;
  }
}

void CFontFK::DrawColour(float x, float y, const uint32_t* line, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha) {
  const float sx = xScale, sy = yScale;
  const float w = static_cast<float>(LineAdvance(this, line, sx));
  y -= static_cast<float>(ascenderOffset) * sy;
  float s = 0.0f;
  auto corners = [&](const FontGlyph* g, uint32_t out[4]) {
    GradientCorners(c1, c2, c3, c4, s, s + g->shift * sx, w, out);
  };
  if (sprite >= 0) {
    FontSpriteInfo info;
    if (!Font_SpriteHooks().get || !Font_SpriteHooks().get(sprite, &info)) return;
    x -= info.originX * sx;
    y -= info.originY * sy;
    for (const uint32_t* c = line; *c; ++c) {
      const FontGlyph* g = GetGlyph(static_cast<int32_t>(*c));
      if (!g) continue;
      if (g->character != 32 && Font_SpriteHooks().drawGeneral) {
        uint32_t k[4];
        corners(g, k);
        Font_SpriteHooks().drawGeneral(sprite, g->w, 0, 0, static_cast<float>(info.width),
                                       static_cast<float>(info.height), x + g->offset * sx, y, sx, sy, 0.0f, k[0],
                                       k[1], k[2], k[3], alpha);
      }
      x += g->shift * sx;
      s += g->shift * sx;
    }
    return;
  }
  LineDraw d(this);
  const float t = d.t;
  const FontGlyph* previous = nullptr;
  for (const uint32_t* c = line; *c; ++c) {
    const FontGlyph* g = GetGlyph(static_cast<int32_t>(*c));
    if (!g) {
      previous = nullptr;
      continue;
    }
    if (previous && g->kerningCount > 0) {
      if (const FontKerningPair* k = FindKerning(previous->character, g)) x += k->amount * sx;
    }
    if (g->w * g->h > 0) {
      uint32_t k[4];
      corners(g, k);
      const float px = x + g->offset - t - 1, py = y - 1 - t;
      if (pageEntry) {
        GR_Texture_DrawGeneralTPE(pageEntry, g->x - 1, g->y - 1, g->w + 2, g->h + 2, px, py, sx, sy, 0.0f, k[0], k[1],
                                  k[2], k[3], alpha);
      } else if (textureId >= 0) {
        GR_Texture_DrawGeneral(textureId, g->x - 1, g->y - 1, g->w + 2, g->h + 2, px, py, 1.0f, 1.0f, 0.0f, k[0],
                               k[1], k[2], k[3], alpha);
      }
    }
    x += g->shift * sx;
    s += g->shift * sx;
    previous = g;
  }
}

void CFontFK::DrawSpaced(float x, float y, const uint32_t* line, uint32_t colour, float alpha, float cs, float ws) {
  const float sx = xScale, sy = yScale;
  y += static_cast<float>(lineHeight - ascender - ascenderOffset) * sy;
  if (sprite >= 0) {
    FontSpriteInfo info;
    if (!Font_SpriteHooks().get || !Font_SpriteHooks().get(sprite, &info)) return;
    x += info.originX * sx;
    y += info.originY * sy;
    for (const uint32_t* c = line; *c; ++c) {
      const FontGlyph* g = GetGlyph(static_cast<int32_t>(*c));
      if (!g) continue;
      if (g->character != 32 && Font_SpriteHooks().draw)
        Font_SpriteHooks().draw(sprite, g->w, x + g->offset * sx, y, sx, sy, 0.0f, colour, alpha);
      x += g->shift * sx + cs;
    }
    return;
  }
  LineDraw d(this);
  if (!d.page) return;
  uint32_t colours[4];
  CornerColours(QuadColour(colour, alpha), colours);
  const float i = d.inset, t = d.t;
  const FontGlyph* previous = nullptr;
  for (const uint32_t* c = line; *c; ++c) {
    const FontGlyph* g = GetGlyph(static_cast<int32_t>(*c));
    if (g) {
      if (previous && g->kerningCount > 0) {
        if (const FontKerningPair* k = FindKerning(previous->character, g)) x += k->amount * sx;
      }
      const float left = (g->offset - t) * sx + x - 1 - i;
      const float right = (g->offset - t) * sx + x - 1 + (g->w + 2) * sx + i;
      const float top = y - 1 - t - i;
      const float bottom = y - 1 - t + (g->h + 2) * sy + i;
      if (!d.Quad(g, Axis(left, top, right, bottom), colours)) return;
      x += g->shift * sx;
    }
    previous = g;
    x += cs;
    if (*c == 32) x += ws;
  }
}

void CFontFK::DrawTransformed(float x, float y, const uint32_t* line, float sx, float sy, float angle,
                              uint32_t colour, float alpha) {
  const float a = angle * kMatrixDegToRad;
  const float s = std::sin(a), co = std::cos(a);
  const bool straight = std::fabs(angle) < kStraightAngle;
  if (straight) {
    y -= ascenderOffset * sy;
  } else {
    x -= ascenderOffset * s * sy;
    y -= ascenderOffset * co * sy;
  }
  if (sprite >= 0) {
    FontSpriteInfo info;
    if (!Font_SpriteHooks().get || !Font_SpriteHooks().get(sprite, &info)) return;
    for (const uint32_t* c = line; *c; ++c) {
      const FontGlyph* g = GetGlyph(static_cast<int32_t>(*c));
      if (!g) continue;
      if (straight) {
        if (g->character != 32 && Font_SpriteHooks().draw)
          Font_SpriteHooks().draw(sprite, g->w, x + g->offset * sx, y, sx, sy, angle, colour, alpha);
        x += g->shift * sx;
      } else {
        if (g->character != 32 && Font_SpriteHooks().draw)
          Font_SpriteHooks().draw(sprite, g->w, x + g->offset * co * sx, y - g->offset * s * sx, sx, sy, angle,
                                  colour, alpha);
        x += g->shift * co * sx;
        y -= g->shift * s * sx;
      }
    }
    return;
  }
  LineDraw d(this);
  uint32_t colours[4];
  CornerColours(QuadColour(colour, alpha), colours);
  const float i = d.inset, t = d.t;
  const FontGlyph* previous = nullptr;
  for (const uint32_t* c = line; *c; ++c) {
    const FontGlyph* g = GetGlyph(static_cast<int32_t>(*c));
    if (!g) {
      previous = nullptr;
      continue;
    }
    if (previous && g->kerningCount > 0) {
      if (const FontKerningPair* k = FindKerning(previous->character, g)) {
        if (straight) {
          x += k->amount * sx;
        } else {
          x += k->amount * co * sx;
          y -= k->amount * s * sx;
        }
      }
    }
    GlyphQuad q;
    if (straight) {
      const float left = (g->offset - 1 - t) * sx + x - i;
      const float right = (g->offset - 1 - t) * sx + x + (g->w + 2) * sx + i;
      const float top = y - (t + 1) * sy - i;
      const float bottom = y - (t + 1) * sy + (g->h + 2) * sy + i;
      q = Axis(left, top, right, bottom);
    } else {
      const float qq = t + 1, h = (g->h + 2) * sy;
      const float ax = x + (g->offset - qq) * co * sx - qq * s * sy;
      const float ay = y - (g->offset - qq) * s * sx - qq * co * sy;
      const float bx = ax + (g->w + 2) * co * sx, by = ay - (g->w + 2) * s * sx;
      q = GlyphQuad{{ax - i, bx - i, bx + h * s + i, ax + h * s + i}, {ay - i, by - i, by + h * co + i, ay + h * co + i}};
    }
    if (!d.Quad(g, q, colours)) return;
    if (straight) {
      x += g->shift * sx;
    } else {
      x += g->shift * co * sx;
      y -= g->shift * s * sx;
    }
    previous = g;
  }
}

void CFontFK::DrawTransformedColour(float x, float y, const uint32_t* line, float sx, float sy, float angle,
                                    uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
  const float a = angle * kMatrixDegToRad;
  const float s = std::sin(a), co = std::cos(a);
  const float w = static_cast<float>(LineAdvance(this, line, xScale));
  float acc = 0.0f;
  y -= ascenderOffset * co * sy;
  x -= ascenderOffset * s * sy;
  auto corners = [&](const FontGlyph* g, uint32_t out[4]) {
    GradientCorners(c1, c2, c3, c4, acc, acc + g->shift * xScale, w, out);
  };
  if (sprite >= 0) {
    FontSpriteInfo info;
    if (!Font_SpriteHooks().get || !Font_SpriteHooks().get(sprite, &info)) return;
    x -= (info.originX * co + info.originY * s) * sx;
    y -= (info.originY * co - info.originX * s) * sx;
    for (const uint32_t* c = line; *c; ++c) {
      const FontGlyph* g = GetGlyph(static_cast<int32_t>(*c));
      if (!g) continue;
      if (g->character != 32) {
        if (Font_SpriteHooks().drawGeneral) {
          uint32_t k[4];
          corners(g, k);
          Font_SpriteHooks().drawGeneral(sprite, g->w, 0, 0, static_cast<float>(info.width),
                                         static_cast<float>(info.height), x + g->offset * co * sx,
                                         y - g->offset * s * sx, sx, sy, angle, k[0], k[1], k[2], k[3], alpha);
        }
        acc += g->shift * xScale;
      }
      x += g->shift * co * sx;
      y -= g->shift * s * sx;
    }
    return;
  }
  LineDraw d(this);
  const float qq = d.t + 1;
  const FontGlyph* previous = nullptr;
  for (const uint32_t* c = line; *c; ++c) {
    const FontGlyph* g = GetGlyph(static_cast<int32_t>(*c));
    if (!g) {
      previous = nullptr;
      continue;
    }
    if (previous && g->kerningCount > 0) {
      if (const FontKerningPair* k = FindKerning(previous->character, g)) {
        x += k->amount * co * sx;
        y -= k->amount * s * sx;
      }
    }
    if (g->w * g->h > 0) {
      uint32_t k[4];
      corners(g, k);
      const float px = x + (g->offset - qq) * co * sx - qq * s * sy;
      const float py = y - (g->offset - qq) * s * sx - qq * co * sy;
      if (pageEntry) {
        GR_Texture_DrawGeneralTPE(pageEntry, g->x - 1, g->y - 1, g->w + 2, g->h + 2, px, py, sx, sy, a, k[0], k[1],
                                  k[2], k[3], alpha);
      } else if (textureId >= 0) {
        GR_Texture_DrawGeneral(textureId, g->x - 1, g->y - 1, g->w + 2, g->h + 2, px, py, sx, sy, a, k[0], k[1],
                               k[2], k[3], alpha);
      }
    }
    x += g->shift * co * sx;
    y -= g->shift * s * sx;
    acc += g->shift * xScale;
    previous = g;
  }
}

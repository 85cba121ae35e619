// Fonts without a running game: FreeType fonts made from the fonts Debian
// ships (metrics, the glyph cache's size, filling and reuse, SDF mode and
// spreads), damaged font files, the font table, sprite fonts, the built-in
// default font, and the replay of the font_add fuzz target. Drawing is
// checked on the OpenGL device, headless.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/graphics/fonts.h"
#include "runner/graphics/gl_fixture.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/texture_table.h"
#include "runner/world/collision/collision_sprite.h"
#include "runner/world/variables/builtin_variables.h"

namespace {

constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint32_t> Codes(const char* text) {
  std::vector<uint32_t> codes;
  for (const char* p = text; *p; ++p) codes.push_back(static_cast<unsigned char>(*p));
  codes.push_back(0);
  return codes;
}

// Advances of the characters at a size, read from FreeType directly.
int32_t FreeTypeAdvanceSum(const char* path, float size, const char* text) {
  FT_Library lib;
  FT_Face face;
  EXPECT_EQ(FT_Init_FreeType(&lib), 0);
  EXPECT_EQ(FT_New_Face(lib, path, 0, &face), 0);
  FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size * 64), 96, 96);
  int32_t sum = 0;
  for (const char* p = text; *p; ++p) {
    FT_Load_Char(face, static_cast<unsigned char>(*p), FT_LOAD_DEFAULT);
    sum += static_cast<int32_t>((face->glyph->metrics.horiAdvance + 63) >> 6);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return sum;
}

// Captures the debug console for one test.
class ConsoleCapture {
 public:
  ConsoleCapture() {
    text().clear();
    saved_ = Console_Settings().textHook;
    Console_Settings().textHook = [](const char* t) { text() += t; };
  }
  ~ConsoleCapture() { Console_Settings().textHook = saved_; }
  static std::string& text() {
    static std::string captured;
    return captured;
  }

 private:
  void (*saved_)(const char*) = nullptr;
};

class Fonts : public ::testing::Test {
 protected:
  void SetUp() override {
    Font_Init();
    BuiltinVariables_State().fontTexturePageSize = 1024;
  }
  void TearDown() override {
    Font_ReinitFreeType();
    CollisionSprite_Clear();
    Font_AddAntialias() = true;
    BuiltinVariables_State().fontTexturePageSize = 1024;
  }
  CFontFK* AddFile(const char* path, float size) {
    const std::vector<uint8_t> bytes = ReadFile(path);
    const int32_t id = Font_AddFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), path, size, false,
                                         false, 32, 127);
    EXPECT_GE(id, 0) << ConsoleCapture::text();
    return Font_Get(id);
  }
  ConsoleCapture console_;
};

TEST_F(Fonts, TrueTypeWidthIsTheSumOfTheGlyphAdvances) {
  CFontFK* font = AddFile(kSans, 12.0f);
  ASSERT_NE(font, nullptr);
  EXPECT_TRUE(font->IsFreeType());
  for (const char* text : {"Hello, world", "iiiWWW", "A"}) {
    EXPECT_EQ(font->TextWidth(Codes(text).data(), 0.0f), FreeTypeAdvanceSum(kSans, 12.0f, text)) << text;
  }
  // Spacing goes between characters only.
  EXPECT_EQ(font->TextWidth(Codes("AB").data(), 3.0f), FreeTypeAdvanceSum(kSans, 12.0f, "AB") + 3);
  EXPECT_FLOAT_EQ(Font_MeasureRange(font, Codes("ABC").data(), 2, 0.0f),
                  static_cast<float>(FreeTypeAdvanceSum(kSans, 12.0f, "AB")));
}

TEST_F(Fonts, GlyphCacheSideFollowsTheCellRule) {
  struct Case {
    int32_t start, cw, ch;
    int64_t positions;
    int32_t side;
  } cases[] = {
      {1024, 20, 24, 96, 256},   // 2184 > 384 -> 512, 546 > 384 -> 256, 136 <= 384 stops
      {1024, 20, 24, 10000, 1024},  // a large charmap keeps the whole start size
      {64, 400, 400, 1, 64},    // one cell bigger than the texture: the size stays
      {1024, 1, 1, 1, 2},       // tiny cells halve down to the fit
  };
  for (const Case& c : cases)
    EXPECT_EQ(FontGlyphCache_Side(c.start, c.cw, c.ch, c.positions), c.side) << c.cw << "x" << c.ch;

  // A font's cache texture has the side the rule gives for its metrics.
  BuiltinVariables_State().fontTexturePageSize = 512;
  CFontFK* font = AddFile(kMono, 10.0f);
  ASSERT_NE(font, nullptr);
  const TexturePage* page = Texture_Entry(font->textureId);
  ASSERT_NE(page, nullptr);
  EXPECT_LE(page->width, 512);
  EXPECT_EQ(page->width, page->height);
  EXPECT_EQ(page->width, font->cache.textureWidth);
}

TEST_F(Fonts, GlyphsRenderIntoTheCacheOnFirstUseAndSdfEmptiesIt) {
  CFontFK* font = AddFile(kSans, 16.0f);
  ASSERT_NE(font, nullptr);
  // Nothing is cached before a lookup.
  for (const FontGlyph* g : font->glyphs) {
    if (g->w > 0 && g->h > 0) {
      ASSERT_EQ(g->x, -1) << g->character;
    }
  }
  const FontGlyph* h = font->GetGlyph('H');
  ASSERT_NE(h, nullptr);
  ASSERT_GE(h->x, 0);
  // The image lies inside the cell: lit pixels only within (x, y, w, h).
  const GPUTexture* t = font->cache.gpuTexture;
  ASSERT_NE(t, nullptr);
  const auto* px = reinterpret_cast<const uint32_t*>(t->pixels);
  int lit = 0, outside = 0;
  for (int32_t y = 0; y < t->height; ++y) {
    for (int32_t x = 0; x < t->width; ++x) {
      if ((px[y * t->width + x] >> 24) == 0) continue;
      const bool in = x >= h->x && x < h->x + h->w && y >= h->y && y < h->y + h->h;
      (in ? lit : outside)++;
    }
  }
  EXPECT_GT(lit, 20);
  EXPECT_EQ(outside, 0);

  font->SetSDFEnabled(true);
  EXPECT_EQ(h->x, -1);
  EXPECT_EQ(h->y, -1);
  const int32_t plainWidth = FreeTypeAdvanceSum(kSans, 16.0f, "H");
  ASSERT_NE(font->GetGlyph('H'), nullptr);
  EXPECT_GE(h->x, 0);
  // A distance field reaches spread pixels past the outline on each side.
  EXPECT_GE(h->w, 2 * font->GetSDFSpread());
  EXPECT_GT(plainWidth, 0);

  // The same spread changes nothing; a new one with SDF on empties the cache.
  font->SetSDFSpread(font->GetSDFSpread());
  EXPECT_GE(h->x, 0);
  font->SetSDFSpread(4);
  EXPECT_EQ(h->x, -1);
  font->SetSDFEnabled(false);
  font->GetGlyph('H');
  font->SetSDFSpread(6);  // SDF off: the cache stays
  EXPECT_GE(h->x, 0);
}

TEST_F(Fonts, SdfGlyphTakesItsOwnFontsSpreadWhateverDrewLast) {
  CFontFK* narrow = AddFile(kSans, 20.0f);
  CFontFK* wide = AddFile(kSans, 20.0f);
  ASSERT_TRUE(narrow && wide);
  narrow->SetSDFSpread(4);
  narrow->SetSDFEnabled(true);
  wide->SetSDFSpread(16);
  wide->SetSDFEnabled(true);
  // Drawing the narrow font leaves its spread set in the library.
  Font_BeginSDFDraw(narrow);
  Font_EndSDFDraw();
  ASSERT_EQ(Font_LibrarySpread(), 4);
  // Measuring the wide font renders outside any drawing bracket.
  const int32_t wideW = wide->GetGlyph('M')->w;
  const int32_t narrowW = narrow->GetGlyph('M')->w;
  EXPECT_EQ(wideW - narrowW, 2 * (16 - 4));
}

TEST_F(Fonts, FullCacheReusesTheOldestCell) {
  BuiltinVariables_State().fontTexturePageSize = 64;
  CFontFK* font = AddFile(kMono, 12.0f);
  ASSERT_NE(font, nullptr);
  ASSERT_EQ(font->cache.textureWidth, 64);
  // Every printable glyph once: the cells have grown to the largest.
  for (int32_t c = 33; c < 127; ++c) font->GetGlyph(c);
  const int32_t cells = font->cache.slotCount;
  ASSERT_GT(cells, 1);
  ASSERT_LT(cells, 40);
  // Fill every cell in a known order, then render one more.
  std::vector<FontGlyph*> order;
  for (int32_t c = 33; static_cast<int32_t>(order.size()) < cells; ++c) {
    FontGlyph* g = font->GetGlyph(c);
    if (g->x == -1) ADD_FAILURE() << "not cached: " << c;
    order.push_back(g);
  }
  ASSERT_EQ(font->cache.slotCount, cells) << "the cell size grew";
  for (FontGlyph* g : order) EXPECT_GE(g->x, 0) << g->character;
  const int16_t oldestX = order[0]->x, oldestY = order[0]->y;
  // A lookup of the oldest does not move it: it is still the next to go.
  font->GetGlyph(order[0]->character);
  FontGlyph* extra = font->GetGlyph(33 + cells);
  EXPECT_EQ(order[0]->x, -1);
  EXPECT_EQ(extra->x, oldestX);
  EXPECT_EQ(extra->y, oldestY);
  for (size_t i = 1; i < order.size(); ++i) EXPECT_GE(order[i]->x, 0) << order[i]->character;
}

TEST_F(Fonts, MissingCharactersDrawAsTheWhiteRectangle) {
  CFontFK* font = AddFile(kSans, 12.0f);
  ASSERT_NE(font, nullptr);
  const FontGlyph* g = font->GetGlyph(0xE123);  // private use: not in the font
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(g->character, 0x25AF);
  EXPECT_EQ(font->GetShift(0xE123), font->GetShift(0x25AF));
}

TEST_F(Fonts, DamagedFontFilesAreRefusedWithAMessage) {
  const std::vector<uint8_t> good = ReadFile(kSans);
  ASSERT_GT(good.size(), 1000u);
  std::vector<uint8_t> garbage(4096);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"empty", {}},
      {"garbage", garbage},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 12)},
      {"table directory cut", std::vector<uint8_t>(good.begin(), good.begin() + 200)},
  };
  for (const Case& c : cases) {
    ConsoleCapture::text().clear();
    const int32_t before = Font_Count();
    EXPECT_EQ(Font_AddFromBytes(c.bytes.data(), static_cast<uint32_t>(c.bytes.size()), "bad.ttf", 12, false, false,
                                32, 127),
              -1)
        << c.what;
    EXPECT_EQ(Font_Count(), before) << c.what;
    EXPECT_NE(ConsoleCapture::text().find("Unable to open font file bad.ttf"), std::string::npos)
        << c.what << ": " << ConsoleCapture::text();
  }
  EXPECT_EQ(Font_Add("no_such_font_file.ttf", 12, false, false, 32, 127), -1);
  EXPECT_NE(ConsoleCapture::text().find("FreeType :: unable to find font file no_such_font_file.ttf\n"),
            std::string::npos);
}

TEST_F(Fonts, SystemFolderIsSearchedWithAndWithoutTheSuffix) {
  EXPECT_TRUE(Font_SystemFontExists("dejavu/DejaVuSans.ttf"));
  EXPECT_TRUE(Font_SystemFontExists("dejavu/DejaVuSans"));
  EXPECT_FALSE(Font_SystemFontExists("dejavu/NoSuchFace"));
  const int32_t id = Font_Add("dejavu/DejaVuSans", 12, false, false, 32, 127);
  ASSERT_GE(id, 0) << ConsoleCapture::text();
  EXPECT_EQ(Font_Get(id)->name, "dejavu/DejaVuSans");
}

TEST_F(Fonts, TableIdsNamesAndDeletion) {
  const std::vector<uint8_t> bytes = ReadFile(kMono);
  auto add = [&] {
    return Font_AddFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), "m", 8, false, false, 32, 127);
  };
  ASSERT_EQ(add(), 0);
  ASSERT_EQ(add(), 1);
  ASSERT_EQ(add(), 2);
  EXPECT_STREQ(Font_GetName(2), "__newfont2");
  ASSERT_EQ(add(), 3);
  EXPECT_STREQ(Font_GetName(3), "__newfont3");
  EXPECT_TRUE(Font_Delete(2));
  EXPECT_FALSE(Font_Delete(2));
  EXPECT_FALSE(Font_Exists(2));
  EXPECT_STREQ(Font_GetName(2), "<undefined>");
  EXPECT_EQ(add(), 4);  // deleted ids are not reused
  EXPECT_EQ(Font_FindByName("__newfont4"), 4);
  EXPECT_EQ(Font_FindByName("__newfont2"), -1);
  EXPECT_EQ(Font_Get(-1), nullptr);
  EXPECT_EQ(Font_Get(99), nullptr);
}

TEST_F(Fonts, SpriteFontsGetOneGlyphPerFrameAndASpace) {
  Fonts_InstallLoader();  // the sprite readers
  CollisionSprite three;
  three.frameCount = 3;
  three.width = 10;
  three.height = 12;
  CollisionSprite_Set(0, three);
  CollisionSprite five = three;
  five.frameCount = 5;
  CollisionSprite_Set(1, five);

  const int32_t abc = Font_AddSpriteExt(0, "ABC", false, 2);
  ASSERT_GE(abc, 0);
  const CFontFK* f = Font_Get(abc);
  ASSERT_EQ(f->glyphs.size(), 4u);
  EXPECT_EQ(f->glyphs[0]->character, 32);
  EXPECT_EQ(f->glyphs[0]->shift, 12);  // the widest of A, B, C
  EXPECT_EQ(f->glyphs[1]->character, 'A');
  EXPECT_EQ(f->glyphs[1]->w, 0);       // frame index
  EXPECT_EQ(f->glyphs[3]->w, 2);
  EXPECT_EQ(f->lineHeight, 12);

  const int32_t counted = Font_AddSprite(1, 65, false, 0);
  ASSERT_GE(counted, 0);
  const CFontFK* g = Font_Get(counted);
  ASSERT_EQ(g->glyphs.size(), 6u);
  EXPECT_EQ(g->glyphs[5]->character, 69);
  EXPECT_EQ(g->GetFirst(), 32);
  EXPECT_EQ(g->GetLast(), 38);

  // Replacing keeps the id and its name; a missing sprite leaves the old font.
  EXPECT_TRUE(Font_ReplaceSpriteExt(abc, 1, "xy z", false, 0));
  EXPECT_EQ(Font_Get(abc)->glyphs.size(), 4u);  // x, y, space, z: the string has its own space
  EXPECT_STREQ(Font_GetName(abc), "__newfont0");
  EXPECT_FALSE(Font_ReplaceSprite(abc, 7, 65, false, 0));
  EXPECT_EQ(Font_Get(abc)->glyphs.size(), 4u);
  EXPECT_EQ(Font_AddSprite(7, 65, false, 0), -1);
}

TEST_F(Fonts, EmbeddedDefaultFontCoversPrintableAscii) {
  const EmbeddedFontDesc& d = Font_EmbeddedDefault();
  ASSERT_EQ(d.glyphCount, 96);
  CFontFK font(d);
  ASSERT_TRUE(font.valid);
  EXPECT_EQ(font.GetFirst(), 32);
  EXPECT_EQ(font.GetLast(), 127);
  EXPECT_EQ(font.charset, 1);
  EXPECT_EQ(font.aaLevel, 2);
  ASSERT_NE(font.pageEntry, nullptr);
  const TexturePage* page = Texture_Entry(font.pageEntry->texture);
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(font.pageEntry->width, page->width);
  // Every glyph image (with its one-pixel drawing border) lies on the image.
  for (const FontGlyph* g : font.glyphs) {
    EXPECT_GE(g->x - 1, 0);
    EXPECT_LE(g->x + g->w + 1, page->width);
    EXPECT_LE(g->y + g->h + 1, page->height);
  }
  // Monospaced: every printable character advances the same.
  EXPECT_EQ(font.GetShift('i'), font.GetShift('W'));
  EXPECT_GT(font.GetLineHeight(), 8);
}

// --- The fuzz target's replay ---

struct Lcg {
  uint32_t state;
  uint32_t Next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
};

TEST_F(Fonts, FuzzReplayOfFontAddOnBytes) {
  const std::vector<uint8_t> seed = ReadFile(kMono);
  ASSERT_FALSE(seed.empty());
  FontFuzz_OneInput(seed.data(), seed.size());
  FontFuzz_OneInput(nullptr, 0);
  Lcg rng{1234};
  for (int round = 0; round < 12; ++round) {
    std::vector<uint8_t> bytes = seed;
    // Damage the table directory and the tables it names.
    for (int k = 0; k < 24; ++k) bytes[rng.Next() % std::min<size_t>(bytes.size(), 4096)] = static_cast<uint8_t>(rng.Next());
    for (int k = 0; k < 24; ++k) bytes[rng.Next() % bytes.size()] = static_cast<uint8_t>(rng.Next());
    if (round % 3 == 0) bytes.resize(bytes.size() * (round + 1) / 16);
    FontFuzz_OneInput(bytes.data(), bytes.size());
  }
}

// --- Drawing ---

class FontDrawing : public gltest::GLFixture {
 protected:
  void SetUp() override {
    GLFixture::SetUp();
    Font_Init();
    Font_FindSDFShader();
  }
  void TearDown() override {
    Font_EndSDFDraw();
    Font_ReinitFreeType();
    GLFixture::TearDown();
  }
  CFontFK* Add(float size) {
    const std::vector<uint8_t> bytes = ReadFile(kSans);
    return Font_Get(Font_AddFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), "sans", size, false, false,
                                      32, 127));
  }
  // Lit pixels inside and outside the box [x0, x1) x [y0, y1).
  void Count(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int* in, int* out) {
    VertexBuilder_Flush();
    auto px = Screen();
    *in = *out = 0;
    for (int32_t y = 0; y < gltest::kSize; ++y)
      for (int32_t x = 0; x < gltest::kSize; ++x) {
        if ((px[y * gltest::kSize + x] & 0xFFFFFF) == 0) continue;
        (x >= x0 && x < x1 && y >= y0 && y < y1 ? *in : *out)++;
      }
  }
};

TEST_F(FontDrawing, TextLightsPixelsOnlyInsideItsBox) {
  CFontFK* font = Add(12.0f);
  ASSERT_NE(font, nullptr);
  Draw_Clear(gltest::kOpaqueBlack);
  const std::vector<uint32_t> line = Codes("Hig");
  const float x = 5.0f, y = 20.0f;
  font->Draw(x, y, line.data(), 0xFFFFFF, 1.0f);
  const int32_t w = font->TextWidth(line.data(), 0.0f);
  int in = 0, out = 0;
  Count(static_cast<int32_t>(x) - 1, static_cast<int32_t>(y) - 1, static_cast<int32_t>(x) + w + 1,
        static_cast<int32_t>(y) + font->GetLineHeight() + 1, &in, &out);
  EXPECT_GT(in, 30);
  EXPECT_EQ(out, 0);
}

TEST_F(FontDrawing, SdfFontDrawsThroughTheSdfShader) {
  CFontFK* font = Add(24.0f);
  ASSERT_NE(font, nullptr);
  font->SetSDFSpread(8);
  font->SetSDFEnabled(true);
  Draw_Clear(gltest::kOpaqueBlack);
  const std::vector<uint32_t> line = Codes("H");
  font->Draw(16.0f, 16.0f, line.data(), 0xFFFFFF, 1.0f);
  EXPECT_EQ(VertexBuilder_BuiltinShader(), 0) << "the bracket is closed after the line";
  const FontGlyph* h = font->GetGlyph('H');
  // The distance field's halo (spread pixels around the outline) must not
  // show: only the shader turns it into the glyph's edge.
  int in = 0, out = 0;
  const int32_t left = 16 + h->offset - 1, top = 16 - 1;
  Count(left, top, left + h->w - 2 * 8 + 4, top + h->h - 2 * 8 + 4, &in, &out);
  EXPECT_GT(in, 30);
  EXPECT_LE(out, 4);
}

}  // namespace

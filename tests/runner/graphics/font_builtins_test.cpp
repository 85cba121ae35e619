// Fonts as a game reaches them: the FONT chunk of a written data file read
// by the runner's start-up, and the font_* built-ins called by name. Also
// the chunk reader on the older record layout and on damaged records.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "datafile/writer.h"
#include "runner/graphics/fonts.h"
#include "runner/graphics/graphics_runner_fixture.h"
#include "runner/graphics/texture_table.h"
#include "runner/script/variable_names.h"
#include "runner/world/datafile/game_file_format.h"

namespace {

using gfxtest::Call;
using gfxtest::ErrorOf;
using gfxtest::Reals;
using zq::Value;

// A member of a struct result (undefined when absent).
Value M(const Value& s, const char* name) {
  if (!s.IsStruct()) return Value();
  // Names of built-in variables ("x", "y") are not in the name map.
  RValue* v = s.obj->FindSlot(Variable_GetOrCreateId(name));
  return v ? Value(*v) : Value();
}

constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// A font on a 64 x 32 page: 'A' (kerned after three characters) and 'B'.
zqdata::FontDef PageFont() {
  zqdata::FontDef f;
  f.name = "fnt_title";
  f.faceName = "Title Face";
  f.size = -14.0f;  // stored negative: read as its absolute value
  f.bold = true;
  f.rangeStart = 65 | (1u << 16) | (3u << 24);
  f.last = 66;
  f.pageEntry = 0;
  f.xScale = 1.0f;
  f.yScale = 2.0f;
  f.lineHeight = 0;  // the tallest glyph
  zqdata::FontGlyphDef a;
  a.character = 'A';
  a.x = 2, a.y = 3, a.w = 7, a.h = 9, a.shift = 8, a.offset = 1;
  a.kerning = {{'L', -1}, {'T', -2}, {'V', -3}};
  zqdata::FontGlyphDef b;
  b.character = 'B';
  b.x = 12, b.y = 3, b.w = 6, b.h = 11, b.shift = 7;
  f.glyphs = {a, b};
  return f;
}

void AddPage(zqdata::DataFile& file) {
  zqdata::TPageEntryDef e;
  e.x = 16, e.y = 8, e.width = 32, e.height = 16, e.targetWidth = 32, e.targetHeight = 16, e.fullWidth = 32,
  e.fullHeight = 16, e.page = 0;
  file.pageEntries.push_back(e);
  zqdata::TexturePageDef page;
  page.width = 64, page.height = 32;
  page.blob = zqdata::RawImageBlob(64, 32, std::vector<uint32_t>(64 * 32, 0xFFFFFFFF));
  file.texturePages.push_back(page);
}

class FontGame : public gfxtest::RunnerStarted {
 protected:
  void PrepareGame(zqdata::DataFile& file, const std::filesystem::path&) override {
    AddPage(file);
    file.fonts.push_back(PageFont());
    zqdata::FontDef none;
    none.empty = true;
    file.fonts.push_back(none);
  }
  int32_t AddSans(double size) {
    return static_cast<int32_t>(Call("font_add", {Value("dejavu/DejaVuSans"), Value(size), Value(false), Value(false), Value(32.0),
                                                  Value(127.0)})
                                    .Real());
  }
};

TEST_F(FontGame, FontsOfTheDataFile) {
  EXPECT_EQ(Call("font_exists", {Value(0.0)}).Real(), 1);
  EXPECT_EQ(Call("font_exists", {Value(1.0)}).Real(), 0);
  EXPECT_STREQ(Call("font_get_name", {Value(1.0)}).Text(), "<undefined>");
  EXPECT_STREQ(Call("font_get_name", {Value(0.0)}).Text(), "fnt_title");
  EXPECT_EQ(Font_FindByName("fnt_title"), 0);
  EXPECT_STREQ(Call("font_get_fontname", {Value(0.0)}).Text(), "Title Face");
  EXPECT_STREQ(Call("font_get_fontname", {Value(1.0)}).Text(), "");
  EXPECT_EQ(Call("font_get_size", {Value(0.0)}).Real(), 14);
  EXPECT_EQ(Call("font_get_bold", {Value(0.0)}).Real(), 1);
  EXPECT_EQ(Call("font_get_first", {Value(0.0)}).Real(), 65);
  EXPECT_EQ(Call("font_get_first", {Value(1.0)}).Real(), -1);
  const CFontFK* font = Font_Get(0);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->charset, 1);
  EXPECT_EQ(font->aaLevel, 2);
  EXPECT_EQ(font->lineHeight, 11);
  EXPECT_EQ(const_cast<CFontFK*>(font)->GetLineHeight(), 22);  // y scale 2
  EXPECT_FALSE(font->IsSDFEnabled());

  // The page entry's rectangle on its 64 x 32 texture.
  EXPECT_EQ(Reals(Call("font_get_uvs", {Value(0.0), Value(0.0)})),
            (std::vector<double>{16.0 / 64, 8.0 / 32, 48.0 / 64, 24.0 / 32}));
  const Value texture = Call("font_get_texture", {Value(0.0)});
  EXPECT_EQ(TextureValue_TPE(texture.v64), font->pageEntry);

  const Value info = Call("font_get_info", {Value(0.0)});
  ASSERT_TRUE(info.IsStruct());
  EXPECT_STREQ(M(info, "name").Text(), "Title Face");
  EXPECT_EQ(M(info, "freetype").Real(), 0);
  EXPECT_EQ(M(info, "spriteIndex").Real(), -1);
  const Value a = M(M(info, "glyphs"), "A");
  EXPECT_EQ(M(a, "char").Real(), 'A');
  EXPECT_EQ(M(a, "x").Real(), 2 + 16);  // glyph x + page x
  EXPECT_EQ(M(a, "y").Real(), 3 + 8);
  EXPECT_EQ(M(a, "shift").Real(), 8);
  EXPECT_EQ(Reals(M(a, "kerning")), (std::vector<double>{'L', -1, 'T', -2, 'V', -3}));
  EXPECT_TRUE(M(M(M(info, "glyphs"), "B"), "kerning").IsUndefined());

  // Kerning lookup by the previous character.
  CFontFK* f = Font_Get(0);
  const FontGlyph* ga = f->GetGlyph('A');
  ASSERT_NE(ga, nullptr);
  ASSERT_NE(f->FindKerning('V', ga), nullptr);
  EXPECT_EQ(f->FindKerning('V', ga)->amount, -3);
  EXPECT_EQ(f->FindKerning('W', ga), nullptr);
}

TEST_F(FontGame, FreeTypeFontsThroughTheBuiltins) {
  const int32_t id = AddSans(12);
  ASSERT_EQ(id, 2);  // after the file's two ids
  EXPECT_STREQ(Call("font_get_name", {Value(2.0)}).Text(), "__newfont2");
  EXPECT_EQ(Reals(Call("font_get_uvs", {Value(2.0), Value(0.0)})), (std::vector<double>{0, 0, 1, 1}));
  EXPECT_EQ(Call("font_add_get_enable_aa").Real(), 1);

  // The glyph cache: font_cache_glyph renders, font_get_info only reads.
  EXPECT_EQ(M(M(M(Call("font_get_info", {Value(2.0)}), "glyphs"), "Q"), "x").Real(), -1);
  const Value cached = Call("font_cache_glyph", {Value(2.0), Value(double{'Q'})});
  ASSERT_TRUE(cached.IsStruct());
  EXPECT_GE(M(cached, "x").Real(), 0);
  EXPECT_EQ(M(M(M(Call("font_get_info", {Value(2.0)}), "glyphs"), "Q"), "x").Real(), M(cached, "x").Real());
  EXPECT_EQ(M(Call("font_get_info", {Value(2.0)}), "freetype").Real(), 1);

  // SDF switches and the spread's range.
  Call("font_enable_sdf", {Value(2.0), Value(true)});
  EXPECT_EQ(Call("font_get_sdf_enabled", {Value(2.0)}).Real(), 1);
  EXPECT_EQ(M(M(M(Call("font_get_info", {Value(2.0)}), "glyphs"), "Q"), "x").Real(), -1);
  for (double bad : {1.0, 33.0}) {
    console_.clear();
    Call("font_sdf_spread", {Value(2.0), Value(bad)});
    EXPECT_NE(console_.find("out of range (must be between 2 and 32)"), std::string::npos) << console_;
  }
  const double before = Call("font_get_sdf_spread", {Value(2.0)}).Real();
  EXPECT_NE(before, 1);
  for (double good : {2.0, 32.0}) {
    Call("font_sdf_spread", {Value(2.0), Value(good)});
    EXPECT_EQ(Call("font_get_sdf_spread", {Value(2.0)}).Real(), good);
  }

  // Deleting frees the id for good.
  EXPECT_EQ(Call("font_delete", {Value(2.0)}).Real(), 1);
  EXPECT_EQ(Call("font_exists", {Value(2.0)}).Real(), 0);
  EXPECT_EQ(AddSans(10), 3);
}

TEST_F(FontGame, MisuseIsReported) {
  struct Case {
    const char* name;
    std::vector<Value> args;
    const char* message;
  } cases[] = {
      {"font_delete", {Value(9.0)}, "Trying to delete non-existing font."},
      {"font_add_sprite", {Value(40.0), Value(65.0), Value(false), Value(0.0)},
       "Trying to create font from non-existing sprite."},
      {"font_replace_sprite", {Value(9.0), Value(0.0), Value(65.0), Value(false), Value(0.0)},
       "Trying to replace non-existing font."},
      {"font_replace_sprite_ext", {Value(0.0), Value(40.0), Value("AB"), Value(false), Value(0.0)},
       "Trying to replace font from non-existing sprite."},
      {"font_get_texture", {Value(9.0)}, "trying to get texture from non-existing font"},
      {"font_cache_glyph", {Value(9.0), Value(65.0)}, "trying to get texture from non-existing font"},
      {"font_get_sdf_spread", {Value(9.0)}, "font_get_sdf_spread() - font not found"},
      {"font_enable_sdf", {Value(0.0), Value(true)},
       "font_enable_sdf() - SDF rendering mode can only be dynamically enabled\\disabled for freetype fonts added "
       "using font_add()"},
      {"font_sdf_spread", {Value(0.0), Value(4.0)},
       "font_sdf_spread() - SDF spread value can only be changed for freetype fonts added using font_add()"},
  };
  for (Case& c : cases) EXPECT_NE(ErrorOf(c.name, c.args).find(c.message), std::string::npos) << c.name;
  // A missing font leaves font_get_info's result undefined, without a message.
  EXPECT_TRUE(Call("font_get_info", {Value(9.0)}).IsUndefined());
}

// --- The chunk reader on its own ---

class FontChunk : public ::testing::Test {
 protected:
  void SetUp() override { Font_Init(); }
  void TearDown() override { Font_ReinitFreeType(); }
  // The image of a data file with the fonts, and where its FONT chunk is.
  bool Load(uint8_t formatVersion, std::vector<zqdata::FontDef> fonts) {
    zqdata::DataFile file;
    file.header.formatVersion = formatVersion;
    AddPage(file);
    file.fonts = std::move(fonts);
    zqdata::Layout layout;
    std::string error;
    EXPECT_TRUE(file.Write(&image_, &error, &layout)) << error;
    const uint32_t chunk = layout.chunkOffsets.at("FONT");
    uint32_t length = 0;
    std::memcpy(&length, image_.data() + chunk + 4, 4);
    return Font_LoadChunk(image_.data(), static_cast<uint32_t>(image_.size()), chunk + gamefile::kChunkHeaderSize,
                          length, formatVersion);
  }
  std::vector<uint8_t> image_;
};

TEST_F(FontChunk, OlderRecordsHaveAnIntegerSizeAndNoMetrics) {
  zqdata::FontDef f = PageFont();
  f.ascender = 5;  // not in the older layout
  ASSERT_TRUE(Load(16, {f}));
  const CFontFK* font = Font_Get(0);
  ASSERT_NE(font, nullptr);
  EXPECT_EQ(font->GetSize(), 14.0f);
  EXPECT_EQ(font->glyphs.size(), 2u);
  EXPECT_EQ(font->glyphs[1]->character, 'B');
  EXPECT_EQ(font->ascender, 0);
  EXPECT_EQ(font->lineHeight, 11);
  EXPECT_FALSE(font->IsSDFEnabled());
  EXPECT_EQ(font->GetSDFSpread(), Font_LibrarySpread());
}

TEST_F(FontChunk, SpreadAboveZeroSwitchesSdfOn) {
  zqdata::FontDef f = PageFont();
  f.sdfSpread = 6;
  f.lineHeight = 20;
  ASSERT_TRUE(Load(17, {f}));
  EXPECT_TRUE(Font_Get(0)->IsSDFEnabled());
  EXPECT_EQ(Font_Get(0)->GetSDFSpread(), 6);
  EXPECT_EQ(Font_Get(0)->lineHeight, 20);
}

TEST_F(FontChunk, DamagedRecordsAreRefused) {
  zqdata::FontDef f = PageFont();
  f.damagedGlyph = true;  // a glyph offset of 0
  EXPECT_FALSE(Load(17, {f}));

  // A glyph count far beyond what the file holds.
  ASSERT_TRUE(Load(17, {PageFont()}));
  Font_Init();
  zqdata::DataFile file;
  AddPage(file);
  file.fonts = {PageFont()};
  zqdata::Layout layout;
  std::string error;
  ASSERT_TRUE(file.Write(&image_, &error, &layout)) << error;
  const uint32_t payload = layout.chunkOffsets.at("FONT") + gamefile::kChunkHeaderSize;
  uint32_t record = 0, length = 0;
  std::memcpy(&record, image_.data() + payload + 4, 4);
  std::memcpy(&length, image_.data() + payload - 4, 4);
  const uint32_t huge = 0x10000000;
  std::memcpy(image_.data() + record + 56, &huge, 4);
  EXPECT_FALSE(Font_LoadChunk(image_.data(), static_cast<uint32_t>(image_.size()), payload, length, 17));
}

}  // namespace

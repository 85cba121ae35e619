// Text layout and drawing with fonts added from Debian's DejaVu TrueType
// files: line splitting and word wrap, measures, the layer text layout,
// drawn text on the headless GL device (its box, alignment, line placement,
// characters the font lacks), and the text and high-score built-ins called
// by name on a started runner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runner/graphics/fonts.h"
#include "runner/graphics/gl_fixture.h"
#include "runner/graphics/graphics_runner_fixture.h"
#include "runner/graphics/text_layout.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/world/interaction/highscore.h"

namespace {

constexpr char kFontFolder[] = "/usr/share/fonts/truetype/dejavu/";

int32_t AddDejaVu(const char* file, float size) {
  const std::string path = std::string(kFontFolder) + file;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << path << " (fonts-dejavu-core)";
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return Font_AddFromBytes(bytes.data(), static_cast<uint32_t>(bytes.size()), file, size, false, false, 32, 127);
}

std::string Ascii(const uint32_t* line) {
  std::string out;
  for (; *line != 0; ++line) out += *line < 128 ? static_cast<char>(*line) : '?';
  return out;
}

std::vector<std::string> Lines(const TextLineList& list) {
  std::vector<std::string> out;
  for (const TextLine* line = list.head; line != nullptr; line = line->next) out.push_back(Ascii(line->text));
  return out;
}

// The bounding box of the lit pixels of a screen read back as colour words.
struct Ink {
  int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = -1, maxY = -1, count = 0;
  bool Any() const { return count > 0; }
};
Ink InkOf(const uint32_t* px, int32_t width, int32_t height) {
  Ink ink;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x)
      if ((px[y * width + x] & 0xFFFFFFu) != 0) {
        ink.minX = std::min(ink.minX, x), ink.maxX = std::max(ink.maxX, x);
        ink.minY = std::min(ink.minY, y), ink.maxY = std::max(ink.maxY, y);
        ++ink.count;
      }
  return ink;
}

// A monospaced DejaVu face set as the current font, on a 64 x 64 screen.
class TextTest : public gltest::GLFixture {
 protected:
  void SetUp() override {
    GLFixture::SetUp();
    Font_Init();
    Text_ResetState();
    font_ = AddDejaVu("DejaVuSansMono.ttf", 9.0f);
    ASSERT_GE(font_, 0) << console_;
    Text_SetFont(font_);
    ASSERT_EQ(Draw_GetFont(), font_);
    Text_SelectCurrentFont();
    shift_ = Text_WorkingFont()->GetShift('a');
    lineHeight_ = Text_WorkingFont()->GetLineHeight();
    ASSERT_GT(shift_, 0);
    for (int32_t c = 32; c < 127; ++c) ASSERT_EQ(Text_WorkingFont()->GetShift(c), shift_) << "monospaced: " << c;
  }
  void TearDown() override {
    Font_Delete(font_);
    Text_FreeDefaultFont();
    GLFixture::TearDown();
  }

  void Clear() { GR_Clear(kOpaqueBlackWord, 1.0f, 0, GR_CLEAR_ALL); }
  Ink DrawnInk() {
    VertexBuilder_Flush();
    auto px = Screen();
    return InkOf(px.get(), gltest::kSize, gltest::kSize);
  }

  static constexpr uint32_t kOpaqueBlackWord = gltest::kOpaqueBlack;
  int32_t font_ = -1;
  int32_t shift_ = 0;
  int32_t lineHeight_ = 0;
};

TEST_F(TextTest, LineBreaksAndWordWrapSplitAsTheCasesSay) {
  struct Case {
    const char* what;
    const char* text;
    int32_t wrapInShifts;  // -1: no wrapping
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"empty", "", -1, {}},
      {"CR LF is one break", "a\r\nb", -1, {"a", "b"}},
      {"LF CR is one break", "a\n\rb", -1, {"a", "b"}},
      {"LF LF leaves an empty line", "a\n\nb", -1, {"a", "", "b"}},
      {"CR CR leaves an empty line", "a\r\rb", -1, {"a", "", "b"}},
      {"a final break adds no line", "a\n", -1, {"a"}},
      {"a first break adds an empty line", "\na", -1, {"", "a"}},
      {"two pairs", "a\r\n\r\nb", -1, {"a", "", "b"}},
      {"no wrapping keeps spaces", "abc def ghi", -1, {"abc def ghi"}},
      {"words wrap at the width", "abc def ghi", 5, {"abc", "def", "ghi"}},
      {"a long word overruns", "abcdefgh", 5, {"abcdefgh"}},
      {"spaces before the break are cut", "ab   cdefg", 5, {"ab", "cdefg"}},
      {"a pair after a wrapped word is one break", "abc\r\nd", 2, {"abc", "d"}},
      {"breaks still split under wrapping", "ab\ncd ef", 5, {"ab", "cd ef"}},
  };
  for (const Case& c : cases) {
    TextLineList list;
    Text_SelectCurrentFont();
    Text_SplitLines(c.text, c.wrapInShifts < 0 ? -1 : c.wrapInShifts * shift_, &list);
    EXPECT_EQ(Lines(list), c.lines) << c.what;
    EXPECT_EQ(list.count, static_cast<int32_t>(c.lines.size())) << c.what;
  }

  const std::string before = console_;
  TextLineList list;
  Text_SplitLines("abc", shift_ - 1, &list);
  EXPECT_EQ(list.count, 0);
  EXPECT_NE(console_.find("string \"abc\" with width " + std::to_string(shift_ - 1) + " - unable to fit\n"),
            std::string::npos)
      << console_;
  Text_SplitLines(nullptr, -1, &list);
  EXPECT_EQ(list.count, 0);
}

TEST_F(TextTest, MeasuresFollowTheLinesAndTheLineDistance) {
  EXPECT_EQ(Text_MeasureHeight("", -1, -1), 0);
  EXPECT_EQ(Text_MeasureHeight("a", -1, -1), lineHeight_);
  EXPECT_EQ(Text_MeasureHeight("a\nb", -1, -1), 2 * lineHeight_);
  EXPECT_EQ(Text_MeasureHeight("a\nb\nc", 20, -1), lineHeight_ + 40);
  EXPECT_EQ(Text_MeasureWidth("", -1), 0);
  EXPECT_EQ(Text_MeasureWidth("abc\nde", -1), 3 * shift_) << "the widest line";
  EXPECT_EQ(Text_MeasureWidth("abc def ghi", 5 * shift_), 3 * shift_);
  EXPECT_EQ(Text_MeasureHeight("abc def ghi", -1, 5 * shift_), 3 * lineHeight_);
}

TEST_F(TextTest, StringWidthOfAProportionalFaceIsTheSumOfItsAdvances) {
  const int32_t sans = AddDejaVu("DejaVuSans.ttf", 12.0f);
  ASSERT_GE(sans, 0);
  Text_SetFont(sans);
  Text_SelectCurrentFont();
  CFontFK* font = Text_WorkingFont();
  // Advances straight from the glyph records, before anything is drawn.
  const char* text = "Wi lj!";
  int32_t sum = 0;
  for (const char* p = text; *p != 0; ++p) sum += font->GetShift(*p);
  EXPECT_NE(font->GetShift('W'), font->GetShift('i')) << "a proportional face";
  EXPECT_EQ(Text_MeasureWidth(text, -1), sum);
  // The same after the glyphs have been rendered into the cache.
  Text_Draw(0, 0, text, -1, -1);
  VertexBuilder_Flush();
  EXPECT_EQ(Text_MeasureWidth(text, -1), sum);
  Font_Delete(sans);
}

TEST_F(TextTest, DrawnTextLightsPixelsOnlyInsideItsAlignedBox) {
  const char* text = "HE\nFH";
  const int32_t w = Text_MeasureWidth(text, -1);
  const int32_t h = Text_MeasureHeight(text, -1, -1);
  ASSERT_EQ(w, 2 * shift_);
  struct Case {
    int32_t halign, valign;
    int32_t left, top;  // the box's top-left for text drawn at (32, 32)
  };
  const Case cases[] = {
      {0, 0, 32, 32},
      {1, 0, 32 - w / 2, 32},
      {2, 0, 32 - w, 32},
      {0, 1, 32, 32 - lineHeight_ / 2 - lineHeight_ / 2},
      {2, 2, 32 - w, 32 - lineHeight_ - lineHeight_},
  };
  for (const Case& c : cases) {
    Clear();
    Text_SetHAlign(c.halign);
    Text_SetVAlign(c.valign);
    Draw_SetColour(0xFFFFFF);
    Text_Draw(32, 32, text, -1, -1);
    const Ink ink = DrawnInk();
    ASSERT_TRUE(ink.Any()) << c.halign << "/" << c.valign;
    EXPECT_GE(ink.minX, c.left) << c.halign << "/" << c.valign;
    EXPECT_LT(ink.maxX, c.left + w) << c.halign << "/" << c.valign;
    EXPECT_GE(ink.minY, c.top) << c.halign << "/" << c.valign;
    EXPECT_LT(ink.maxY, c.top + h) << c.halign << "/" << c.valign;
  }

  // H is symmetric in its cell: centred text has its ink centred on x.
  Clear();
  Text_SetHAlign(1);
  Text_SetVAlign(0);
  Text_Draw(32, 20, "HHH", -1, -1);
  const Ink ink = DrawnInk();
  ASSERT_TRUE(ink.Any());
  EXPECT_NEAR((ink.minX + ink.maxX + 1) / 2.0, 32.0, 1.0);
}

TEST_F(TextTest, MiddleAlignmentAndSeparationPlaceLinesAsEachDrawSays) {
  // The ink of three lines of H drawn at y.
  const auto drawn = [this](bool colour, int32_t valign, int32_t sep, float y) {
    Clear();
    Text_SetVAlign(valign);
    if (colour) Text_DrawColour(4, y, "H\nH\nH", sep, -1, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0f);
    else Text_Draw(4, y, "H\nH\nH", sep, -1);
    const Ink ink = DrawnInk();
    EXPECT_TRUE(ink.Any());
    return ink;
  };
  Draw_SetColour(0xFFFFFF);
  EXPECT_EQ(drawn(false, 0, 10, 26).minY - drawn(false, 1, 10, 26).minY, lineHeight_ / 2 + 2 * 10 / 2)
      << "the plain draw: half a line and half the separations";
  EXPECT_EQ(drawn(true, 0, 10, 26).minY - drawn(true, 1, 10, 26).minY, 3 * 10 / 2)
      << "the colour draw: half of three separations";
  const Ink spaced = drawn(false, 0, 10, 4);
  const Ink byDefault = drawn(false, 0, 0, 4);
  EXPECT_EQ(byDefault.maxY - spaced.maxY, 2 * (lineHeight_ - 10)) << "separation 0 of the plain draw is the line distance";

  // Separation 0 of the colour draw puts every line on one y.
  const Ink stacked = drawn(true, 0, 0, 26);
  Clear();
  Text_DrawColour(4, 26, "H", 0, -1, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 1.0f);
  const Ink one = DrawnInk();
  EXPECT_EQ(stacked.minY, one.minY);
  EXPECT_EQ(stacked.maxY, one.maxY);
}

TEST_F(TextTest, CharactersTheFontLacksDrawAndMeasureAsTheWhiteRectangle) {
  // U+4E2D is not in DejaVu Sans Mono; U+25AF is.
  const int32_t box = Text_WorkingFont()->GetShift(0x25AF);
  ASSERT_GT(box, 0);
  EXPECT_EQ(Text_MeasureWidth("a\xE4\xB8\xAD" "b", -1), 2 * shift_ + box);

  Draw_SetColour(0xFFFFFF);
  Clear();
  Text_Draw(10, 10, "\xE4\xB8\xAD", -1, -1);
  VertexBuilder_Flush();
  auto lacking = Screen();
  Clear();
  Text_Draw(10, 10, "\xE2\x96\xAF", -1, -1);
  VertexBuilder_Flush();
  auto rectangle = Screen();
  EXPECT_TRUE(InkOf(rectangle.get(), gltest::kSize, gltest::kSize).Any());
  EXPECT_EQ(std::memcmp(lacking.get(), rectangle.get(), sizeof(uint32_t) * gltest::kSize * gltest::kSize), 0);
}

TEST_F(TextTest, LayerLayoutShrinksSpacesWrapsAndAligns) {
  const float s = static_cast<float>(shift_);
  const float lh = static_cast<float>(Text_WorkingFont()->lineHeight);
  TextLineList list;
  float width = -1.0f, height = -1.0f;

  Text_LayoutLayerText("ab  cd", &list, 1000, 100, 0, true, 0.0f, 0.0f, 0.0f, &width, &height);
  EXPECT_EQ(Lines(list), std::vector<std::string>{"ab cd"});
  EXPECT_FLOAT_EQ(width, 5 * s);
  EXPECT_FLOAT_EQ(height, lh);

  // A paragraph of spaces only takes room and makes no line.
  Text_LayoutLayerText("ab\n   \ncd", &list, 1000, 100, 0, true, 0.0f, 2.0f, 5.0f, &width, &height);
  ASSERT_EQ(Lines(list), (std::vector<std::string>{"ab", "cd"}));
  EXPECT_FLOAT_EQ(list.head->next->y, 2 * (lh + 2.0f) + 5.0f + 5.0f);
  EXPECT_FLOAT_EQ(height, 3 * (lh + 2.0f) + 3 * 5.0f - 2.0f - 5.0f);

  // Wrapping at 6 shifts with justification: the first line spreads its
  // words over the frame, the paragraph's last line does not.
  Text_LayoutLayerText("aa bb cc dd", &list, static_cast<int32_t>(6 * s), 100, 3, true, 0.0f, 0.0f, 0.0f,
                       &width, &height);
  ASSERT_EQ(Lines(list), (std::vector<std::string>{"aa bb", "cc dd"}));
  EXPECT_FLOAT_EQ(list.head->width, 5 * s);
  EXPECT_FLOAT_EQ(list.head->justifyGap, s);
  EXPECT_FLOAT_EQ(list.tail->justifyGap, 0.0f);
  EXPECT_TRUE(list.tail->paragraphEnd);

  // Without wrapping, paragraph spacing and vertical alignment change nothing;
  // centring uses the widest line.
  Text_LayoutLayerText("a\nabc", &list, 1000, 100, 1 | 2 << 8, false, 0.0f, 0.0f, 0.0f, &width, &height);
  const float plainHeight = height;
  ASSERT_EQ(list.count, 2);
  EXPECT_FLOAT_EQ(list.head->y, 0.0f);
  EXPECT_FLOAT_EQ(list.head->x, s);
  Text_LayoutLayerText("a\nabc", &list, 1000, 100, 1 | 2 << 8, false, 0.0f, 0.0f, 9.0f, &width, &height);
  EXPECT_FLOAT_EQ(height, plainHeight);
  EXPECT_FLOAT_EQ(list.tail->y, lh);

  // With wrapping, bottom alignment moves the lines to the frame's foot.
  Text_LayoutLayerText("ab", &list, 1000, 100, 2 << 8, true, 0.0f, 0.0f, 0.0f, &width, &height);
  EXPECT_FLOAT_EQ(list.head->y, 100.0f - lh);

  // The laid-out lines draw inside their frame's width, one line apart.
  Clear();
  Draw_SetColour(0xFFFFFF);
  Text_LayoutLayerText("HH HH", &list, static_cast<int32_t>(3 * s), 60, 0, true, 0.0f, 0.0f, 0.0f, &width, &height);
  ASSERT_EQ(list.count, 2);
  Text_DrawLines(2, 2, &list, 0.0f);
  const Ink two = DrawnInk();
  Clear();
  Text_LayoutLayerText("HH", &list, static_cast<int32_t>(3 * s), 60, 0, true, 0.0f, 0.0f, 0.0f, &width, &height);
  Text_DrawLines(2, 2, &list, 0.0f);
  const Ink one = DrawnInk();
  ASSERT_TRUE(one.Any());
  EXPECT_GE(two.minX, 2);
  EXPECT_LT(two.maxX, 2 + 3 * shift_);
  EXPECT_EQ(two.minY, one.minY);
  EXPECT_EQ(two.maxY, one.maxY + static_cast<int32_t>(lh));
}

TEST_F(TextTest, ADeletedFontFallsBackToTheDefaultFont) {
  const int32_t other = AddDejaVu("DejaVuSans.ttf", 20.0f);
  ASSERT_GE(other, 0);
  Text_SetFont(other);
  Font_Delete(other);
  Text_SelectCurrentFont();
  EXPECT_EQ(Text_WorkingFont(), Text_DefaultFont());
  ASSERT_NE(Text_DefaultFont(), nullptr);
  EXPECT_GT(Text_MeasureWidth("abc", -1), 0);
  Text_SetFont(12345);
  EXPECT_EQ(Draw_GetFont(), -1);
}

// --- Through the runner ---

class TextBuiltins : public gfxtest::RunnerStarted {
 protected:
  void TearDown() override {
    if (font_ >= 0) Font_Delete(font_);
    gfxtest::RunnerStarted::TearDown();
  }
  int32_t font_ = -1;
};

double Number(const zq::Value& v) { return v.Real(); }

TEST_F(TextBuiltins, FontAlignmentAndMeasuresByName) {
  using gfxtest::Call;
  font_ = AddDejaVu("DejaVuSansMono.ttf", 9.0f);
  ASSERT_GE(font_, 0);
  Call("draw_set_font", {zq::Value(font_)});
  EXPECT_EQ(Number(Call("draw_get_font")), font_);
  Text_SelectCurrentFont();
  const double s = Text_WorkingFont()->GetShift('a');
  const double lh = Text_WorkingFont()->GetLineHeight();

  EXPECT_EQ(Number(Call("string_width", {zq::Value("abc\nde")})), 3 * s);
  EXPECT_EQ(Number(Call("string_height", {zq::Value("a\nb")})), 2 * lh);
  EXPECT_EQ(Number(Call("string_height", {zq::Value(12)})), lh) << "a number is measured as its text";
  EXPECT_EQ(Number(Call("string_height_ext", {zq::Value("a\nb"), zq::Value(2.5), zq::Value(-1)})), lh + 3)
      << "separation rounded half away from zero";
  EXPECT_EQ(Number(Call("string_width_ext", {zq::Value("abc def"), zq::Value(0), zq::Value(4 * s + 0.4)})), 3 * s);
  EXPECT_EQ(Number(Call("string_width_ext", {zq::Value("abc"), zq::Value(0), zq::Value(1e300)})), 3 * s);

  Call("draw_set_halign", {zq::Value(2)});
  Call("draw_set_valign", {zq::Value(7)});
  EXPECT_EQ(Number(Call("draw_get_halign")), 2);
  EXPECT_EQ(Number(Call("draw_get_valign")), 0) << "unknown alignments are top/left";
  Call("draw_set_font", {zq::Value(font_ + 100)});
  EXPECT_EQ(Number(Call("draw_get_font")), -1);

  // Every colour form is also registered with the other spelling.
  for (const char* name : {"draw_text_color", "draw_text_ext_color", "draw_text_transformed_color",
                           "draw_text_ext_transformed_color"}) {
    int32_t id = -1;
    EXPECT_TRUE(Function_FindByName(name, &id)) << name;
  }
}

TEST_F(TextBuiltins, DrawTextAndDrawHighscoreReachTheScreen) {
  using gfxtest::Call;
  font_ = AddDejaVu("DejaVuSansMono.ttf", 9.0f);
  ASSERT_GE(font_, 0);
  Call("draw_set_font", {zq::Value(font_)});
  constexpr int32_t kSide = 200;
  const auto ink = [] {
    VertexBuilder_Flush();
    int32_t format = -1;
    uint8_t* block = GR_Screen_ReadRect(0, 0, kSide, kSide, &format);
    EXPECT_NE(block, nullptr);
    std::vector<uint32_t> px(kSide * kSide);
    if (block) std::memcpy(px.data(), block, px.size() * 4);
    delete[] block;
    return px;
  };
  GR_D3D_StartFrame();
  // One room unit to one pixel of the corner read back, whatever size the
  // window's back buffer has.
  GR_D3D_SetViewport(0, 0, kSide, kSide);
  GR_SetView2D(0, 0, static_cast<float>(kSide), static_cast<float>(kSide), 0);
  Draw_Clear(0);
  Draw_SetColour(0xFFFFFF);
  Call("draw_text_transformed", {zq::Value(10), zq::Value(10), zq::Value("Hi"), zq::Value(2), zq::Value(2),
                                 zq::Value(0)});
  std::vector<uint32_t> px = ink();
  Ink text = InkOf(px.data(), kSide, kSide);
  ASSERT_TRUE(text.Any());
  EXPECT_GE(text.minX, 10);
  EXPECT_LT(text.maxX, 10 + 2 * Text_MeasureWidth("Hi", -1)) << "twice as wide";
  EXPECT_GT(text.maxX, 10 + Text_MeasureWidth("Hi", -1));

  Draw_Clear(0);
  Call("highscore_clear");
  Call("highscore_add", {zq::Value("ann"), zq::Value(500)});
  Call("draw_highscore", {zq::Value(0), zq::Value(0), zq::Value(kSide), zq::Value(kSide)});
  px = ink();
  GR_D3D_EndFrame();
  // Ten rows of 20 pixels: each has a name at the left and a score ending at
  // the right edge.
  Text_SelectCurrentFont();
  const int32_t s = Text_WorkingFont()->GetShift('0');
  for (int32_t row = 0; row < 10; ++row) {
    std::vector<uint32_t> band(px.begin() + row * 20 * kSide, px.begin() + (row + 1) * 20 * kSide);
    const Ink all = InkOf(band.data(), kSide, 20);
    ASSERT_TRUE(all.Any()) << "row " << row;
    EXPECT_LT(all.minX, s) << "row " << row << ": the name starts at x1";
    EXPECT_GE(all.maxX, kSide - s) << "row " << row << ": the score ends at x2";
    EXPECT_LT(all.maxX, kSide) << "row " << row;
  }
  Highscore_Reset();
}

}  // namespace

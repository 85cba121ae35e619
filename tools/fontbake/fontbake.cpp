// zqfontbake: bakes the runner's built-in default font at build time. It
// rasterises the printable ASCII characters (32 to 127) of a TrueType file
// through FreeType, packs them on one image with empty borders, and writes
// a C++ source holding the PNG of that image, the glyph table and the
// font's description (Font_EmbeddedDefault).
//
//   zqfontbake <font.ttf> <point size> <face name> <out.cpp>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kFirst = 32, kLast = 127;
constexpr int kCount = kLast - kFirst + 1;
constexpr int kColumns = 16;
constexpr int kBorder = 2;  // empty pixels around every glyph image (drawing widens quads by one)
constexpr int kDpi = 96;

struct Glyph {
  int character, x, y, w, h, shift, offset;
  int top;
  std::vector<uint8_t> alpha;  // w x rows
  int rows;
};

int Ceil26(FT_Pos v) { return static_cast<int>((v + 63) >> 6); }

void WritePngToMemory(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void FlushNothing(png_structp) {}

bool EncodePng(int width, int height, const std::vector<uint8_t>& rgba, std::vector<uint8_t>* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) return false;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, WritePngToMemory, FlushNothing);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(&rgba[static_cast<size_t>(y) * width * 4]));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: zqfontbake <font.ttf> <point size> <face name> <out.cpp>\n");
    return 2;
  }
  const double size = std::atof(argv[2]);
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face)) {
    std::fprintf(stderr, "zqfontbake: cannot open %s\n", argv[1]);
    return 1;
  }
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(size * 64), kDpi, kDpi) ||
      FT_Select_Charmap(face, FT_ENCODING_UNICODE)) {
    std::fprintf(stderr, "zqfontbake: cannot size %s\n", argv[1]);
    return 1;
  }
  const FT_Pos ascender = face->size->metrics.ascender;
  std::vector<Glyph> glyphs;
  int cellW = 1, cellH = 1;
  for (int c = kFirst; c <= kLast; ++c) {
    Glyph g{};
    g.character = c;
    if (FT_Load_Char(face, static_cast<FT_ULong>(c), FT_LOAD_DEFAULT) ||
        FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL)) {
      std::fprintf(stderr, "zqfontbake: cannot render character %d\n", c);
      return 1;
    }
    const FT_Bitmap& b = face->glyph->bitmap;
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    g.top = std::max(0, Ceil26(ascender - m.horiBearingY));
    g.w = static_cast<int>(b.width);
    g.rows = static_cast<int>(b.rows);
    g.h = b.rows ? g.top + g.rows : 0;
    g.shift = Ceil26(m.horiAdvance);
    g.offset = Ceil26(m.horiBearingX);
    g.alpha.resize(static_cast<size_t>(g.w) * g.rows);
    for (int y = 0; y < g.rows; ++y)
      for (int x = 0; x < g.w; ++x) g.alpha[static_cast<size_t>(y) * g.w + x] = b.buffer[y * b.pitch + x];
    cellW = std::max(cellW, g.w);
    cellH = std::max(cellH, g.h);
    glyphs.push_back(std::move(g));
  }
  const int stepX = cellW + 2 * kBorder, stepY = cellH + 2 * kBorder;
  const int rowsOfCells = (kCount + kColumns - 1) / kColumns;
  const int width = kColumns * stepX, height = rowsOfCells * stepY;
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4, 0);
  for (size_t p = 0; p < rgba.size(); p += 4) rgba[p] = rgba[p + 1] = rgba[p + 2] = 255;
  for (int i = 0; i < kCount; ++i) {
    Glyph& g = glyphs[i];
    g.x = (i % kColumns) * stepX + kBorder;
    g.y = (i / kColumns) * stepY + kBorder;
    for (int y = 0; y < g.rows; ++y)
      for (int x = 0; x < g.w; ++x)
        rgba[(static_cast<size_t>(g.y + g.top + y) * width + g.x + x) * 4 + 3] = g.alpha[static_cast<size_t>(y) * g.w + x];
  }
  std::vector<uint8_t> png;
  if (!EncodePng(width, height, rgba, &png)) {
    std::fprintf(stderr, "zqfontbake: cannot encode the image\n");
    return 1;
  }
  FILE* out = std::fopen(argv[4], "w");
  if (!out) {
    std::fprintf(stderr, "zqfontbake: cannot write %s\n", argv[4]);
    return 1;
  }
  std::fprintf(out, "// Written by zqfontbake from %s: the built-in default font.\n", argv[1]);
  std::fprintf(out, "#include \"runner/graphics/fonts.h\"\n\nnamespace {\n\n");
  std::fprintf(out, "const FontGlyph kGlyphs[%d] = {\n", kCount);
  for (const Glyph& g : glyphs)
    std::fprintf(out, "    {%d, %d, %d, %d, %d, %d, %d, 0},\n", g.character, g.x, g.y, g.w, g.h, g.shift, g.offset);
  std::fprintf(out, "};\n\nconst FontGlyph* const kGlyphTable[%d] = {\n", kCount);
  for (int i = 0; i < kCount; ++i) std::fprintf(out, "    &kGlyphs[%d],\n", i);
  std::fprintf(out, "};\n\nconst uint8_t kPng[%zu] = {", png.size());
  for (size_t i = 0; i < png.size(); ++i) std::fprintf(out, "%s%u,", i % 20 == 0 ? "\n    " : "", png[i]);
  std::fprintf(out, "\n};\n\n}  // namespace\n\n");
  // Range start as a FONT record's: first 32, character set 1, antialiasing level 2 (stored + 1).
  std::fprintf(out,
               "const EmbeddedFontDesc& Font_EmbeddedDefault() {\n"
               "  static const EmbeddedFontDesc desc{\"%s\", %.1ff, true, false, %uu, %d, 1.0f, 1.0f, %d, kGlyphTable, "
               "kPng, sizeof kPng};\n"
               "  return desc;\n}\n",
               argv[3], size, static_cast<unsigned>(kFirst | (1u << 16) | (3u << 24)), kLast, kCount);
  std::fclose(out);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return 0;
}

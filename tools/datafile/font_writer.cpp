// The FONT chunk writer.
#include "datafile/font_writer.h"

#include "datafile/builder.h"

namespace zqdata::detail {

namespace {
constexpr uint8_t kCurrentFontLayout = 17;
}

bool WriteFonts(Builder& b, const std::vector<FontDef>& fonts, const std::vector<uint32_t>& entryOffsets,
                uint8_t formatVersion, std::string* error) {
  if (fonts.empty()) return true;
  const bool current = formatVersion >= kCurrentFontLayout;
  const uint32_t chunk = b.BeginChunk("FONT");
  b.U32(static_cast<uint32_t>(fonts.size()));
  const uint32_t table = b.Pos();
  b.Zeros(4 * fonts.size());
  for (size_t i = 0; i < fonts.size(); ++i) {
    const FontDef& f = fonts[i];
    if (f.empty) continue;
    uint32_t entry = 0;
    if (f.pageEntry != -1) {
      if (f.pageEntry < 0 || f.pageEntry >= static_cast<int32_t>(entryOffsets.size())) {
        *error = "font " + std::to_string(i) + ": page entry " + std::to_string(f.pageEntry) + " does not exist";
        return false;
      }
      entry = entryOffsets[f.pageEntry];
    }
    b.PatchU32(table + 4 * static_cast<uint32_t>(i), b.Pos());
    b.String(f.name);
    b.String(f.faceName);
    if (current) b.F32(f.size);
    else b.I32(static_cast<int32_t>(f.size));
    b.U32(f.bold ? 1 : 0);
    b.U32(f.italic ? 1 : 0);
    b.U32(f.rangeStart);
    b.I32(f.last);
    b.U32(entry);
    b.F32(f.xScale);
    b.F32(f.yScale);
    if (current) {
      b.I32(f.ascenderOffset);
      b.I32(f.ascender);
      b.I32(f.sdfSpread);
      b.I32(f.lineHeight);
    }
    b.U32(static_cast<uint32_t>(f.glyphs.size()));
    const uint32_t glyphTable = b.Pos();
    b.Zeros(4 * f.glyphs.size());
    for (size_t g = 0; g < f.glyphs.size(); ++g) {
      const FontGlyphDef& d = f.glyphs[g];
      if (!(f.damagedGlyph && g == 0)) b.PatchU32(glyphTable + 4 * static_cast<uint32_t>(g), b.Pos());
      const int16_t fields[7] = {d.x, d.y, d.w, d.h, d.shift, d.offset, static_cast<int16_t>(d.kerning.size())};
      const uint16_t character = d.character;
      b.Raw(&character, 2);
      b.Raw(fields, sizeof fields);
      for (const FontKerningDef& k : d.kerning) {
        b.Raw(&k.other, 2);
        b.Raw(&k.amount, 2);
      }
    }
  }
  b.EndChunk(chunk);
  return true;
}

}  // namespace zqdata::detail

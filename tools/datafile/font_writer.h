// The writer's view of fonts: the FONT chunk (font records with their glyphs
// and kerning pairs, naming their image by a page entry).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqdata {

struct FontKerningDef {
  int16_t other = 0;   // the character before the glyph
  int16_t amount = 0;
};

struct FontGlyphDef {
  uint16_t character = 0;
  int16_t x = 0, y = 0, w = 0, h = 0;  // image on the font's page entry
  int16_t shift = 0, offset = 0;
  std::vector<FontKerningDef> kerning;  // ascending by other character
};

struct FontDef {
  bool empty = false;  // written as a 0 offset
  std::string name, faceName;
  float size = 12.0f;  // written as an integer before format 17
  bool bold = false, italic = false;
  uint32_t rangeStart = 32;  // first | charset << 16 | (antialiasing + 1) << 24
  int32_t last = 127;
  int32_t pageEntry = -1;  // index into pageEntries, -1: none
  float xScale = 1.0f, yScale = 1.0f;
  // Format 17 and later only.
  int32_t ascenderOffset = 0, ascender = 0, sdfSpread = 0, lineHeight = 0;
  std::vector<FontGlyphDef> glyphs;  // ascending by character
  // Writes this record's glyph table pointing at offset 0 (a damaged file).
  bool damagedGlyph = false;
};

namespace detail {
class Builder;
bool WriteFonts(Builder& b, const std::vector<FontDef>& fonts, const std::vector<uint32_t>& entryOffsets,
                uint8_t formatVersion, std::string* error);
}  // namespace detail

}  // namespace zqdata

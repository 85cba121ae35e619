// Fonts: the font table (fonts of the data file's FONT chunk, fonts added at
// run time from TrueType/OpenType files through FreeType and from sprites),
// the font record with its glyph table, the FreeType glyph cache and its SDF
// mode, glyph lookup, measuring, and the drawing of one line of glyphs.
//
// Sources: fonts.cpp (table, chunk, SDF bracket), font_glyphs.cpp (the font
// record, lookup, measuring, drawing), font_freetype.cpp (FreeType faces and
// the glyph cache), font_builtins.cpp (the font_* built-ins).
//
// Main thread only. A line of text is a 0-terminated array of 32-bit
// character codes; the text layout decodes UTF-8 into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "runner/script/builtins.h"

struct TPageEntry;
struct GPUTexture;
struct FT_FaceRec_;

// --- Glyph records ---
// The data file's glyph layout, used in place for fonts of the file (so
// packed: records may lie at any offset) and made on the heap, with their
// kerning pairs behind them, for every other font.
#pragma pack(push, 1)
struct FontKerningPair {
  int16_t other;   // the character before this glyph
  int16_t amount;  // how far the pen moves before the glyph
};

struct FontGlyph {
  uint16_t character;    // 0..65535
  int16_t x, y;          // image's top-left on the page entry / in the glyph cache; -1, -1 when not cached
  int16_t w, h;          // image size; a sprite font keeps the frame index in w
  int16_t shift;         // how far the pen moves after the glyph
  int16_t offset;        // image's left relative to the pen
  int16_t kerningCount;  // pairs following the record, ascending by other character

  const FontKerningPair* Kerning() const { return reinterpret_cast<const FontKerningPair*>(this + 1); }
  FontKerningPair* Kerning() { return reinterpret_cast<FontKerningPair*>(this + 1); }
};
#pragma pack(pop)
static_assert(sizeof(FontGlyph) == 16, "glyph record layout");
static_assert(sizeof(FontKerningPair) == 4, "kerning pair layout");

// A heap glyph with room for kerningCount pairs (zeroed); free with FontGlyph_Free.
FontGlyph* FontGlyph_New(int32_t kerningCount);
void FontGlyph_Free(FontGlyph* glyph);

// --- Glyph cache of a FreeType font ---
struct FontGlyphSlot {
  FontGlyphSlot* next = nullptr;
  FontGlyphSlot* previous = nullptr;
  FontGlyph* glyph = nullptr;  // the glyph now in the cell, or null
  int32_t x = 0, y = 0;        // top-left of the cell's inner area
  uint32_t lastUsed = 0;       // frame counter at the last lookup of the cell's glyph
};

struct FontGlyphCache {
  FontGlyphSlot* head = nullptr;  // newest rendered
  FontGlyphSlot* tail = nullptr;  // next to be reused
  GPUTexture* gpuTexture = nullptr;
  FT_FaceRec_* face = nullptr;
  int32_t textureId = -1;
  int32_t slotCount = 0;
  int32_t cellWidth = -1, cellHeight = -1;  // grows to the largest glyph rendered
  int32_t textureWidth = 0, textureHeight = 0;
  int32_t paddingX = 2, paddingY = 2;       // empty border on each side of a cell
  bool sdfMode = false;                     // cached images are distance fields
  int32_t spread = 8;                       // spread the cached distance fields were made with

  // Uncaches every glyph (flushing the batch first) and lays the cells out anew.
  void Rebuild();
  // Renders the glyph into the oldest cell and uploads it; the cell used.
  FontGlyphSlot* RenderGlyph(FontGlyph* glyph, uint32_t frameCounter, bool antialiased);
  // Deletes every slot; texture id -1, no GPU texture.
  void Clear();
};

// Side of a new glyph cache texture: halved from start while the texture
// would hold more than four cells (cellWidth x cellHeight) per charmap
// position (positions counts the charmap's characters plus one).
int32_t FontGlyphCache_Side(int32_t start, int32_t cellWidth, int32_t cellHeight, int64_t positions);

// What a built-in embedded font is made of (the default font of text drawing).
struct EmbeddedFontDesc {
  const char* name;
  float size;
  bool bold, italic;
  uint32_t rangeStart;  // as a FONT record's: first | charset << 16 | (aa level + 1) << 24
  int32_t last;
  float xScale, yScale;
  int32_t glyphCount;
  const FontGlyph* const* glyphs;  // each followed by its kerning pairs
  const uint8_t* png;
  uint32_t pngLength;
};
// The default font baked into the program at build time.
const EmbeddedFontDesc& Font_EmbeddedDefault();

// --- The font record ---
class CFontFK {
 public:
  CFontFK();  // empty (valid, defaults); filled by LoadFromChunk
  // Sprite font: one glyph per character of the UTF-8 string, frame by frame.
  CFontFK(int32_t sprite, const char* characters, bool proportional, int32_t separation);
  // The "debug" font over the debug overlay's 256 x 128 image: table holds
  // x, y, w, h bytes for the characters first..last.
  CFontFK(const uint8_t* table, int32_t first, int32_t last, int32_t textureId);
  explicit CFontFK(const EmbeddedFontDesc& desc);
  // FreeType font from a file in the save area, the bundle or the system font folder.
  CFontFK(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last);
  // FreeType font over bytes in memory (the bytes are copied).
  CFontFK(const uint8_t* data, uint32_t length, const char* name, float size, bool bold, bool italic,
          int32_t first, int32_t last);
  ~CFontFK();
  CFontFK(const CFontFK&) = delete;
  CFontFK& operator=(const CFontFK&) = delete;

  // A FONT record at `record` of the data-file image (formatVersion < 17:
  // the older layout). False when the record or its glyphs leave the image.
  bool LoadFromChunk(const uint8_t* image, uint32_t imageSize, uint32_t record, int32_t formatVersion);
  void Reset();
  void FreeTexture();

  // Binary search; a missing character falls back to U+25AF. FreeType
  // glyphs are rendered into the cache here on first use.
  FontGlyph* GetGlyph(int32_t c);
  const FontKerningPair* FindKerning(int32_t previous, const FontGlyph* glyph) const;
  int32_t GetShift(int32_t c);
  int32_t GetLineHeight() const { return static_cast<int32_t>(static_cast<float>(lineHeight) * yScale); }
  int32_t TextWidth(const uint32_t* codes, float spacing);
  int64_t GetTexture() const;  // texture value: the page entry, else the texture id
  int32_t DrawTextureId() const;  // page entry's texture id, else own texture id

  bool IsFreeType() const { return hasSlots; }
  bool IsSDFEnabled() const { return sdfEnabled; }
  void SetSDFEnabled(bool on);
  void SetSDFSpread(int32_t s);
  int32_t GetSDFSpread() const { return spread; }
  float GetSize() const { return size; }
  bool GetBold() const { return bold; }
  bool GetItalic() const { return italic; }
  int32_t GetFirst() const { return first; }
  int32_t GetLast() const { return last; }

  // --- Drawing one line (x, y: the line's pen start) ---
  void Draw(float x, float y, const uint32_t* line, uint32_t colour, float alpha);
  void DrawColour(float x, float y, const uint32_t* line, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                  float alpha);
  void DrawSpaced(float x, float y, const uint32_t* line, uint32_t colour, float alpha, float charSpacing,
                  float wordSpacing);
  // sx, sy already include the font's own scales.
  void DrawTransformed(float x, float y, const uint32_t* line, float sx, float sy, float angleDegrees,
                       uint32_t colour, float alpha);
  void DrawTransformedColour(float x, float y, const uint32_t* line, float sx, float sy, float angleDegrees,
                             uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);

  // Fields (public: the text layout and the built-ins read them).
  std::string name;
  TPageEntry* pageEntry = nullptr;    // borrowed (data file) or ownedEntry
  std::vector<FontGlyph*> glyphs;     // sorted by character, except fonts of the data file (file order)
  bool ownsGlyphs = false;            // heap glyphs (all but fonts of the data file)
  std::vector<uint8_t> fileData;      // the font file while its face lives
  FontGlyphCache cache;
  std::vector<FontGlyphSlot*> slots;  // parallel to glyphs; FreeType fonts only
  bool hasSlots = false;
  float size = 12.0f;
  int32_t ascenderOffset = 0;
  int32_t ascender = 0;
  int32_t spread = 8;
  int32_t charset = 0;
  int32_t aaLevel = 0;
  int32_t first = 32, last = 128;
  int32_t sprite = -1;
  int32_t pageWidth = 0, pageHeight = 0;
  int32_t lineHeight = 0;
  int32_t textureId = -1;
  float xScale = 1.0f, yScale = 1.0f;
  float texelInset = 0.0f;
  bool bold = false, italic = false;
  bool valid = true;
  bool sdfEnabled = false;

 private:
  bool InitFreeType(const char* displayName, float size, bool bold, bool italic, int32_t first, int32_t last);
  void MakeOwnEntry(int32_t width, int32_t height, int32_t texture);
  TPageEntry* ownedEntry = nullptr;  // the entry the font made itself (debug and embedded fonts)
  int32_t ownedTexture = -1;         // the embedded font's image
};

// Sum of shift × x scale over the first count codes (stopping at a 0 code),
// with spacing between codes.
float Font_MeasureRange(CFontFK* font, const uint32_t* codes, int32_t count, float spacing);

// --- The font table ---
void Font_Init();
void Font_ReinitFreeType();
// The FONT chunk: count, then count offsets of font records.
bool Font_LoadChunk(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkLength,
                    int32_t formatVersion);
void Font_FindSDFShader();
CFontFK* Font_Get(int32_t id);  // null when out of range or deleted
bool Font_Exists(int32_t id);
const char* Font_GetName(int32_t id);  // "<undefined>" when no font
int32_t Font_FindByName(const char* name);
int32_t Font_Count();  // used length
int32_t Font_Add(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last);
int32_t Font_AddFromBytes(const uint8_t* data, uint32_t length, const char* name, float size, bool bold,
                          bool italic, int32_t first, int32_t last);
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation);
bool Font_ReplaceSprite(int32_t id, int32_t sprite, int32_t first, bool proportional, int32_t separation);
bool Font_ReplaceSpriteExt(int32_t id, int32_t sprite, const char* characters, bool proportional,
                           int32_t separation);
bool Font_Delete(int32_t id);
bool Font_SystemFontExists(const char* name);
std::vector<uint8_t> Font_ReadSystemFont(const char* name, bool* ok);

// The SDF bracket around the glyphs of one line of an SDF font.
void Font_BeginSDFDraw(CFontFK* font);
void Font_EndSDFDraw();
int32_t Font_LibrarySpread();

// The frame counter stamped on glyph cache cells (advanced once per frame).
uint32_t Font_FrameCounter();
void Font_AdvanceFrameCounter();

// What sprite fonts need of a sprite. Start-up installs readers over the
// sprite table the runner has (the collision sprites: frames, size, origin,
// box); drawing a frame needs sprite drawing, which is left null until
// sprites draw, and a sprite font then measures but draws nothing.
struct FontSpriteInfo {
  int32_t frameCount = 0;  // 0: no frames
  int32_t width = 0, height = 0;
  int32_t originX = 0, originY = 0;
  std::string name;
};
struct FontSpriteHooks {
  bool (*get)(int32_t sprite, FontSpriteInfo* out) = nullptr;  // false: no such sprite
  // Left and right of a frame's visible pixels (for proportional glyphs).
  bool (*frameBounds)(int32_t sprite, int32_t frame, float* left, float* right) = nullptr;
  void (*draw)(int32_t sprite, int32_t frame, float x, float y, float sx, float sy, float angleDegrees,
               uint32_t colour, float alpha) = nullptr;
  void (*drawGeneral)(int32_t sprite, int32_t frame, float left, float top, float width, float height, float x,
                      float y, float sx, float sy, float angleDegrees, uint32_t c1, uint32_t c2, uint32_t c3,
                      uint32_t c4, float alpha) = nullptr;
};
FontSpriteHooks& Font_SpriteHooks();

// `font_add_enable_aa` flag (true at start).
bool& Font_AddAntialias();

// Fuzz body: a FreeType font made from the bytes, measured and rendered.
int FontFuzz_OneInput(const uint8_t* data, size_t size);

// Installs the FONT chunk reader and the load hooks, and offers the font
// rows of the resource family.
void Fonts_InstallLoader();
// The graphic family's font built-ins (glyph cache, SDF, font info).
void Register_FontFunctions();
// font_exists to font_delete, registered by the resource family.
std::span<const BuiltinDef> Font_ResourceBuiltins();

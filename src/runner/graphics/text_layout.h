// Text: the current font and alignment of drawing, the default font used
// when no font is set, splitting a string into lines at line breaks and at a
// wrap width, measuring, the draw_text family and the layout of a layer text
// element (paragraphs, word wrap, spacing, alignment and justification).
//
// Sources: text_layout.cpp (state, splitting, measuring, layer layout),
// text_draw.cpp (placing and drawing lines, the text built-ins).
//
// A separation <= 0 (Text_Draw) or < 0 (the other draws and the measures)
// means the font's line distance; a wrap width < 0 means no wrapping.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

class CFontFK;

// One line of a TextLineList. The x, y, justify gap, width, paragraph end
// and word count fields are filled only by the layer layout.
struct TextLine {
  TextLine* next = nullptr;
  uint32_t* text = nullptr;  // a 0-terminated run inside the list's codes
  float x = 0.0f, y = 0.0f;  // relative to the element
  float justifyGap = 0.0f;   // extra space after each word
  float width = 0.0f;
  bool paragraphEnd = false;
  int32_t wordCount = 0;
};

// The lines of one string. Owns its lines and the decoded codes; splitting
// writes 0 over break characters, so every line is a run inside `codes`.
// Emptied by Clear and by its destructor (so also when a draw throws).
struct TextLineList {
  TextLine* head = nullptr;
  TextLine* tail = nullptr;
  int32_t count = 0;
  std::unique_ptr<uint32_t[]> codes;  // the decoded string plus a 0
  int32_t length = 0;                 // codes before the terminating 0

  TextLineList() = default;
  TextLineList(const TextLineList&) = delete;
  TextLineList& operator=(const TextLineList&) = delete;
  ~TextLineList() { Clear(); }

  void Clear();
  TextLine* Append(uint32_t* text);
};

// Line and word breaks of the splitter: 0, 9..13, 32, 0x85, 0x1680, 0x180E,
// 0x2000..0x2006, 0x2008..0x200D, 0x2028, 0x2029, 0x205F and 0x3000 (not
// the no-break spaces 0xA0 and 0x2007).
bool Text_IsBreakChar(uint32_t c);

// --- State ---
// An id that names no font selects the default font (-1).
void Text_SetFont(int32_t id);
int32_t Draw_GetFont();
// 1 and 2 are kept; any other value becomes 0 (left / top).
void Text_SetHAlign(int32_t k);
void Text_SetVAlign(int32_t k);
int32_t Text_GetHAlign();
int32_t Text_GetVAlign();
// The direct-call cores of compiled scripts.
inline void Draw_SetFont(int32_t id) { Text_SetFont(id); }
inline void Draw_SetHAlign(int32_t k) { Text_SetHAlign(k); }
inline void Draw_SetVAlign(int32_t k) { Text_SetVAlign(k); }

// The working font of the next text operation: the current font when it
// still exists, else the default font (made first when needed). Never null.
void Text_SelectCurrentFont();
CFontFK* Text_WorkingFont();
// The font baked into the program (every data file: the older overlay font
// has no image in this runner). Nothing when it exists.
void Text_CreateDefaultFont();
CFontFK* Text_DefaultFont();
// Game restart: font -1, alignments 0, draw colour white, alpha 1.
void Text_ResetState();
// Game end: the default font is destroyed and the state reset as above.
void Text_FreeDefaultFont();

// --- Lines and measures ---
// Splits with the working font's shifts (select it first). CR, LF, CR LF and
// LF CR each end one line; a text ending in a break makes no empty last
// line. A wrap width below the first character's shift prints "unable to
// fit" and keeps the lines made before.
void Text_SplitLines(const char* text, int32_t wrapWidth, TextLineList* list);
int32_t Text_MeasureWidth(const char* text, int32_t wrapWidth);
int32_t Text_MeasureHeight(const char* text, int32_t separation, int32_t wrapWidth);

// --- Drawing (draw colour and alpha of the primitives) ---
void Text_Draw(float x, float y, const char* text, int32_t separation, int32_t wrapWidth);
void Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, int32_t c1,
                     int32_t c2, int32_t c3, int32_t c4, float alpha);
void Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, float xscale,
                          float yscale, float angle);
void Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth,
                                float xscale, float yscale, float angle, int32_t c1, int32_t c2, int32_t c3,
                                int32_t c4, float alpha);

// --- Layer text elements ---
// alignment: low byte horizontal (0 none, 1 centre, 2 right, 3 justify),
// high byte vertical (1 middle, 2 bottom; applied only with wrap on).
// outWidth / outHeight may be null.
void Text_LayoutLayerText(const char* text, TextLineList* list, int32_t frameWidth, int32_t frameHeight,
                          int32_t alignment, bool wrap, float charSpacing, float lineSpacing,
                          float paragraphSpacing, float* outWidth, float* outHeight);
void Text_DrawLines(float x, float y, const TextLineList* list, float charSpacing);

// Render state values the layer text code keeps for its stencil clipping:
// stencilref, stencilenable, stencilfunc, stencilpass, colorwriteenable,
// zwriteenable, alphatestenable, alphatestref, alphatestfunc.
struct TextClipState {
  static constexpr uint32_t kNotHeld = 0xCAFEBABEu;
  uint32_t values[9] = {kNotHeld, kNotHeld, kNotHeld, kNotHeld, kNotHeld, kNotHeld, kNotHeld, kNotHeld, kNotHeld};
  void Apply() const;
};

// Registers draw_text*, string_width*, string_height* and draw_set/get_font,
// _halign, _valign (part of the "Graphic.." step).
void Register_TextFunctions();
// Points the high-score table's drawing at this text drawing.
void Text_InstallHooks();

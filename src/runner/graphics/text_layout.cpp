// The text state (current font, alignments, default font), line splitting,
// measuring and the layer text layout (see text_layout.h).
#include "runner/graphics/text_layout.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/zq_assert.h"
#include "runner/graphics/fonts.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_state.h"
#include "runner/stdlib/string/utf8.h"

namespace {

constexpr uint32_t kCR = 13, kLF = 10, kSpace = 32;
// A wrap width below 0 stands for no wrapping: wider than any line.
constexpr int32_t kNoWrapWidth = 10000000;

struct TextState {
  int32_t currentFont = -1;
  int32_t halign = 0;
  int32_t valign = 0;
  std::unique_ptr<CFontFK> defaultFont;
  CFontFK* working = nullptr;
};
TextState g_text;

bool IsLineBreak(uint32_t c) { return c == kCR || c == kLF; }
bool IsPair(uint32_t a, uint32_t b) { return (a == kCR && b == kLF) || (a == kLF && b == kCR); }

// Decodes text into the list's codes; the count of codes.
int32_t Decode(const char* text, TextLineList* list) {
  // A code takes at least one byte, so the byte length bounds the count even
  // for malformed text.
  const size_t bytes = std::strlen(text);
  list->codes = std::make_unique<uint32_t[]>(bytes + 1);
  int32_t n = 0;
  const char* cursor = text;
  while (true) {
    const uint32_t c = UTF8_DecodeChar(&cursor);
    if (c == 0) break;
    list->codes[static_cast<size_t>(n++)] = c;
  }
  list->codes[static_cast<size_t>(n)] = 0;
  list->length = n;
  return n;
}

}  // namespace

// --- Line list ---

void TextLineList::Clear() {
  for (TextLine* line = head; line != nullptr;) {
    TextLine* next = line->next;
    delete line;
    line = next;
  }
  head = tail = nullptr;
  count = 0;
  codes.reset();
  length = 0;
}

TextLine* TextLineList::Append(uint32_t* text) {
  auto* line = new TextLine;
  line->text = text;
  if (tail != nullptr) tail->next = line;
  else head = line;
  tail = line;
  ++count;
  return line;
}

bool Text_IsBreakChar(uint32_t c) {
  if (c == 0 || (c >= 9 && c <= 13) || c == kSpace || c == 0x85 || c == 0x1680 || c == 0x180E) return true;
  if (c >= 0x2000 && c <= 0x200D) return c != 0x2007;
  return c == 0x2028 || c == 0x2029 || c == 0x205F || c == 0x3000;
}

// --- State ---

void Text_SetFont(int32_t id) {
  if (Font_Exists(id)) {
    g_text.currentFont = id;
    return;
  }
  Text_CreateDefaultFont();
  g_text.currentFont = -1;
}
int32_t Draw_GetFont() { return g_text.currentFont; }

void Text_SetHAlign(int32_t k) { g_text.halign = (k == 1 || k == 2) ? k : 0; }
void Text_SetVAlign(int32_t k) { g_text.valign = (k == 1 || k == 2) ? k : 0; }
int32_t Text_GetHAlign() { return g_text.halign; }
int32_t Text_GetVAlign() { return g_text.valign; }

void Text_SelectCurrentFont() {
  if (CFontFK* font = Font_Get(g_text.currentFont)) {
    g_text.working = font;
    return;
  }
  Text_CreateDefaultFont();
  g_text.working = g_text.defaultFont.get();
}

CFontFK* Text_WorkingFont() {
  ZQ_ASSERT(g_text.working != nullptr, "Text_SelectCurrentFont before using the working font");
  return g_text.working;
}

void Text_CreateDefaultFont() {
  if (g_text.defaultFont) return;
  // Even when its image cannot become a texture (no device) the font keeps
  // its glyph table, so text still measures.
  g_text.defaultFont = std::make_unique<CFontFK>(Font_EmbeddedDefault());
}

CFontFK* Text_DefaultFont() { return g_text.defaultFont.get(); }

void Text_ResetState() {
  g_text.currentFont = -1;
  g_text.halign = 0;
  g_text.valign = 0;
  Draw_SetAlpha(1.0);
  Draw_SetColour(0xFFFFFF);
}

void Text_FreeDefaultFont() {
  g_text.working = nullptr;
  g_text.defaultFont.reset();
  Text_ResetState();
}

// --- Splitting ---

void Text_SplitLines(const char* text, int32_t wrapWidth, TextLineList* list) {
  list->Clear();
  if (text == nullptr) return;
  const int32_t n = Decode(text, list);
  if (n == 0) return;
  uint32_t* s = list->codes.get();
  const bool wrap = wrapWidth >= 0;
  const int64_t width = wrap ? wrapWidth : kNoWrapWidth;
  CFontFK* font = wrap ? Text_WorkingFont() : nullptr;

  int32_t b = 0, c = 0;
  uint32_t ch = s[0];
  while (c < n) {
    if (!wrap) {
      while (b < n && !IsLineBreak(s[b])) ch = s[++b];
      if (IsPair(ch, s[b])) {
        ++c;
        ++b;
        continue;
      }
      ch = s[b];
      s[b] = 0;
      list->Append(&s[c]);
      c = b + 1;
      b = c;
      continue;
    }

    // Leading spaces stay in the line's text but are not measured.
    while (b < n && s[b] == kSpace) ch = s[++b];
    int64_t sum = 0;
    while (b < n && !IsLineBreak(s[b]) && sum < width) {
      sum += font->GetShift(static_cast<int32_t>(s[b]));
      ch = s[++b];
    }
    if (IsPair(ch, s[b])) {
      ++c;
      ++b;
      continue;
    }
    if (sum > width) --b;
    if (IsLineBreak(s[b])) {
      ch = s[b];
      s[b] = 0;
      list->Append(&s[c]);
      c = b + 1;
      b = c;
      continue;
    }
    if (b == c) {
      ReleaseConsole().Output("string \"%s\" with width %d - unable to fit\ncallstack - %s\n", text, wrapWidth, "");
      return;
    }
    if (b != n && !Text_IsBreakChar(s[b])) {
      // Break at the last space of the line; a word longer than the width
      // keeps the whole line to the next break.
      int32_t space = b - 1;
      while (space > c && s[space] != kSpace) --space;
      if (space > c && s[space] == kSpace) {
        b = space;
      } else {
        while (b < n && !Text_IsBreakChar(s[b])) ++b;
      }
    }
    if (b > c) {
      int32_t run = b;
      while (run > c && Text_IsBreakChar(s[run - 1])) --run;
      if (run < b) s[run] = 0;
      // The character the line ends at (a CR there pairs with an LF next).
      ch = s[b];
      s[b] = 0;
      list->Append(&s[c]);
      c = b + 1;
      b = c;
    }
  }
}

// --- Measures ---

int32_t Text_MeasureWidth(const char* text, int32_t wrapWidth) {
  Text_SelectCurrentFont();
  CFontFK* font = Text_WorkingFont();
  TextLineList list;
  Text_SplitLines(text, wrapWidth, &list);
  int32_t widest = 0;
  for (const TextLine* line = list.head; line != nullptr; line = line->next)
    widest = std::max(widest, font->TextWidth(line->text, 0.0f));
  return widest;
}

int32_t Text_MeasureHeight(const char* text, int32_t separation, int32_t wrapWidth) {
  Text_SelectCurrentFont();
  CFontFK* font = Text_WorkingFont();
  TextLineList list;
  Text_SplitLines(text, wrapWidth, &list);
  if (list.count == 0) return 0;
  const int64_t lh = font->GetLineHeight();
  const int64_t sep = separation < 0 ? lh : separation;
  const int64_t height = lh + sep * (list.count - 1);
  return static_cast<int32_t>(std::clamp<int64_t>(height, INT32_MIN, INT32_MAX));
}

// --- Layer text ---

namespace {

struct LayerLayout {
  CFontFK* font;
  TextLineList* list;
  float frameWidth;
  float lineStep;  // line height + line spacing
  float charSpacing;
  float spaceWidth;
  float y = 0.0f;
  float widest = 0.0f;

  TextLine* AddLine(uint32_t* text, float width, int32_t words) {
    TextLine* line = list->Append(text);
    line->y = y;
    line->width = width;
    line->wordCount = words;
    widest = std::max(widest, width);
    y += lineStep;
    return line;
  }

  // One paragraph of `length` codes at p (0-terminated), wrapped at the
  // frame width; the last line made, or null.
  TextLine* WrapParagraph(uint32_t* p, int32_t length) {
    int32_t start = 0;
    while (start < length && p[start] == kSpace) ++start;
    TextLine* last = nullptr;
    float w = 0.0f;
    int32_t k = 0;
    int32_t pos = start;
    while (pos < length) {
      const int32_t wordStart = pos;
      while (pos < length && p[pos] != kSpace) ++pos;
      // Several spaces after a word count as one.
      int32_t spaces = 0;
      while (pos + spaces < length && p[pos + spaces] == kSpace) ++spaces;
      if (spaces > 1) {
        std::memmove(&p[pos + 1], &p[pos + spaces], sizeof(uint32_t) * static_cast<size_t>(length - pos - spaces));
        std::fill(&p[length - spaces + 1], &p[length], 0u);
        length -= spaces - 1;
      }
      const float m = Font_MeasureRange(font, &p[wordStart], pos - wordStart, charSpacing);
      if (m + w > frameWidth && k == 0) {
        last = AddLine(&p[wordStart], m, 1);
        if (pos < length) p[pos] = 0;
        start = pos + 1;
        w = 0.0f;
      } else if (m + w > frameWidth) {
        p[wordStart - 1] = 0;
        last = AddLine(&p[start], w, k);
        start = wordStart;
        w = m;
        k = 1;
      } else {
        if (k > 0) w += spaceWidth;
        w += m;
        ++k;
      }
      if (pos < length) ++pos;  // the one space between words
    }
    if (start < length) {
      last = AddLine(&p[start], Font_MeasureRange(font, &p[start], length - start, charSpacing), k);
    }
    return last;
  }
};

}  // namespace

void Text_LayoutLayerText(const char* text, TextLineList* list, int32_t frameWidth, int32_t frameHeight,
                          int32_t alignment, bool wrap, float charSpacing, float lineSpacing,
                          float paragraphSpacing, float* outWidth, float* outHeight) {
  list->Clear();
  if (text == nullptr) return;
  Text_SelectCurrentFont();
  CFontFK* font = Text_WorkingFont();
  const int32_t n = Decode(text, list);
  uint32_t* s = list->codes.get();

  // Paragraphs: a run of CR and LF of any length is one break.
  struct Paragraph {
    int32_t start, length;
  };
  std::vector<Paragraph> paragraphs;
  int32_t start = 0;
  for (int32_t i = 0; i < n;) {
    if (!IsLineBreak(s[i])) {
      ++i;
      continue;
    }
    paragraphs.push_back({start, i - start});
    while (i < n && IsLineBreak(s[i])) s[i++] = 0;
    start = i;
  }
  if (start < n) paragraphs.push_back({start, n - start});

  const float lineHeight = static_cast<float>(font->lineHeight);
  LayerLayout layout{font,
                     list,
                     static_cast<float>(frameWidth),
                     lineHeight + lineSpacing,
                     charSpacing,
                     static_cast<float>(font->GetShift(static_cast<int32_t>(kSpace))) + charSpacing};
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    uint32_t* p = &s[paragraphs[i].start];
    const bool lastParagraph = i + 1 == paragraphs.size();
    if (!wrap) {
      TextLine* line = layout.AddLine(p, static_cast<float>(font->TextWidth(p, charSpacing)), 0);
      line->paragraphEnd = lastParagraph;
      if (lastParagraph) layout.y += paragraphSpacing;
      continue;
    }
    TextLine* last = layout.WrapParagraph(p, paragraphs[i].length);
    if (last == nullptr) {
      // Empty, or spaces only: room for a line and no line.
      layout.y += layout.lineStep + paragraphSpacing;
      continue;
    }
    last->paragraphEnd = true;
    layout.y += paragraphSpacing;
  }

  const float height = layout.y - lineSpacing - paragraphSpacing;
  if (wrap) {
    const int32_t vertical = (alignment >> 8) & 0xFF;
    const float shift = vertical == 1 ? (static_cast<float>(frameHeight) - height) * 0.5f
                        : vertical == 2 ? static_cast<float>(frameHeight) - height
                                        : 0.0f;
    if (shift != 0.0f)
      for (TextLine* line = list->head; line != nullptr; line = line->next) line->y += shift;
  }
  const int32_t horizontal = alignment & 0xFF;
  if (horizontal != 0) {
    const float room = wrap ? static_cast<float>(frameWidth) : layout.widest;
    for (TextLine* line = list->head; line != nullptr; line = line->next) {
      if (horizontal == 1) line->x = (room - line->width) * 0.5f;
      else if (horizontal == 2) line->x = room - line->width;
      else if (horizontal == 3 && !line->paragraphEnd && line->wordCount > 1)
        line->justifyGap = (room - line->width) / static_cast<float>(line->wordCount - 1);
    }
  }
  if (outWidth != nullptr) *outWidth = layout.widest;
  if (outHeight != nullptr) *outHeight = height;
}

void TextClipState::Apply() const {
  static constexpr int32_t kStates[9] = {RS_STENCILREF,       RS_STENCILENABLE, RS_STENCILFUNC,
                                         RS_STENCILPASS,      RS_COLORWRITEENABLE, RS_ZWRITEENABLE,
                                         RS_ALPHATESTENABLE, RS_ALPHATESTREF,  RS_ALPHATESTFUNC};
  for (int i = 0; i < 9; ++i)
    if (values[i] != kNotHeld) RenderStates().SetRenderState(kStates[i], values[i]);
}

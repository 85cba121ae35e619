// Placing and drawing the lines of a string (the draw_text family), the
// layer text lines, the text built-ins and the high-score table's text hooks
// (see text_layout.h).
#include <algorithm>
#include <cmath>

#include "runner/graphics/fonts.h"
#include "runner/graphics/matrices.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/text_layout.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/world/interaction/interaction_builtins.h"

namespace {


// The draw colour without its alpha byte, and the draw alpha (0..1).
uint32_t DrawRGB() { return Draw_GetColour() & 0xFFFFFFu; }
float DrawAlpha() { return static_cast<float>(Draw_GetAlpha()); }

// The x offset of a line of that width under the horizontal alignment.
int64_t AlignOffset(int32_t width) {
  switch (Text_GetHAlign()) {
    case 1: return -(static_cast<int64_t>(width) / 2);
    case 2: return -static_cast<int64_t>(width);
    default: return 0;
  }
}

// Places the lines of a flat (unrotated) draw one under another from y.
template <typename DrawLine>
void DrawFlatLines(const TextLineList& list, CFontFK* font, float x, float y, int64_t sep, DrawLine draw) {
  for (const TextLine* line = list.head; line != nullptr; line = line->next) {
    if (line->text[0] != 0) {
      const int32_t width = font->TextWidth(line->text, 0.0f);
      draw(x + static_cast<float>(AlignOffset(width)), y, line->text);
    }
    y += static_cast<float>(sep);
  }
}

// Places the lines of a transformed draw along the rotated line direction.
template <typename DrawLine>
void DrawTransformedLines(const TextLineList& list, CFontFK* font, float x, float y, int64_t sep, float xscale,
                          float yscale, float angle, DrawLine draw) {
  const float a = angle * kMatrixDegToRad;
  const float s = std::sin(a), c = std::cos(a);
  const float stepY = c * yscale * static_cast<float>(sep);
  const float stepX = s * yscale * static_cast<float>(sep);
  const float n = static_cast<float>(list.count);
  if (Text_GetVAlign() == 1) {
    y -= n * stepY * 0.5f;
    x -= n * stepX * 0.5f;
  } else if (Text_GetVAlign() == 2) {
    y -= n * stepY;
    x -= n * stepX;
  }
  for (const TextLine* line = list.head; line != nullptr; line = line->next) {
    const float width = static_cast<float>(font->TextWidth(line->text, 0.0f));
    const float f = Text_GetHAlign() == 1 ? -(width * xscale * 0.5f) : Text_GetHAlign() == 2 ? -(width * xscale) : 0.0f;
    if (line->text[0] != 0) draw(x + f * c, y - f * s, line->text, xscale * font->xScale, yscale * font->yScale);
    y += stepY;
    x += stepX;
  }
}

}  // namespace

void Text_Draw(float x, float y, const char* text, int32_t separation, int32_t wrapWidth) {
  Text_SelectCurrentFont();
  CFontFK* font = Text_WorkingFont();
  TextLineList list;
  Text_SplitLines(text, wrapWidth, &list);
  const int64_t lh = font->GetLineHeight();
  const int64_t sep = separation <= 0 ? lh : separation;
  const int64_t n = list.count;
  if (Text_GetVAlign() == 1) {
    y -= static_cast<float>(lh / 2);
    y -= static_cast<float>((n - 1) * sep / 2);
  } else if (Text_GetVAlign() == 2) {
    y -= static_cast<float>(lh);
    y -= static_cast<float>((n - 1) * sep);
  }
  const uint32_t colour = DrawRGB();
  const float alpha = DrawAlpha();
  DrawFlatLines(list, font, x, y, sep,
                [&](float lx, float ly, const uint32_t* line) { font->Draw(lx, ly, line, colour, alpha); });
}

void Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, int32_t c1,
                     int32_t c2, int32_t c3, int32_t c4, float alpha) {
  Text_SelectCurrentFont();
  CFontFK* font = Text_WorkingFont();
  TextLineList list;
  Text_SplitLines(text, wrapWidth, &list);
  const int64_t sep = separation < 0 ? font->GetLineHeight() : separation;
  const int64_t n = list.count;
  if (Text_GetVAlign() == 1) y -= static_cast<float>(n * sep / 2);
  else if (Text_GetVAlign() == 2) y -= static_cast<float>(n * sep);
  DrawFlatLines(list, font, x, y, sep, [&](float lx, float ly, const uint32_t* line) {
    font->DrawColour(lx, ly, line, static_cast<uint32_t>(c1), static_cast<uint32_t>(c2), static_cast<uint32_t>(c3),
                     static_cast<uint32_t>(c4), alpha);
  });
}

void Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t wrapWidth, float xscale,
                          float yscale, float angle) {
  Text_SelectCurrentFont();
  CFontFK* font = Text_WorkingFont();
  TextLineList list;
  Text_SplitLines(text, wrapWidth, &list);
  const int64_t sep = separation < 0 ? font->GetLineHeight() : separation;
  const uint32_t colour = DrawRGB();
  const float alpha = DrawAlpha();
  DrawTransformedLines(list, font, x, y, sep, xscale, yscale, angle,
                       [&](float lx, float ly, const uint32_t* line, float sx, float sy) {
                         font->DrawTransformed(lx, ly, line, sx, sy, angle, colour, alpha);
                       });
}

void Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t wrapWidth,
                                float xscale, float yscale, float angle, int32_t c1, int32_t c2, int32_t c3,
                                int32_t c4, float alpha) {
  Text_SelectCurrentFont();
  CFontFK* font = Text_WorkingFont();
  TextLineList list;
  Text_SplitLines(text, wrapWidth, &list);
  const int64_t sep = separation < 0 ? font->GetLineHeight() : separation;
  DrawTransformedLines(list, font, x, y, sep, xscale, yscale, angle,
                       [&](float lx, float ly, const uint32_t* line, float sx, float sy) {
                         font->DrawTransformedColour(lx, ly, line, sx, sy, angle, static_cast<uint32_t>(c1),
                                                     static_cast<uint32_t>(c2), static_cast<uint32_t>(c3),
                                                     static_cast<uint32_t>(c4), alpha);
                       });
}

void Text_DrawLines(float x, float y, const TextLineList* list, float charSpacing) {
  Text_SelectCurrentFont();
  CFontFK* font = Text_WorkingFont();
  const uint32_t colour = DrawRGB();
  const float alpha = DrawAlpha();
  for (const TextLine* line = list->head; line != nullptr; line = line->next) {
    if (line->text[0] == 0) continue;
    font->DrawSpaced(x + line->x, y + line->y, line->text, colour, alpha, charSpacing, line->justifyGap);
  }
}

// --- Built-ins ---

namespace {

using builtin::FixedArgs;

// A real as an int: clamped to the 32-bit range, halves away from zero
// (NaN counts as 0).
int32_t RoundedInt32(double d) {
  if (std::isnan(d)) return 0;
  return static_cast<int32_t>(std::round(std::clamp(d, -2147483648.0, 2147483647.0)));
}

ZQ_BUILTIN(F_DrawText) {
  (void)result;
  FixedArgs<3> a(args, argc);
  Text_Draw(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1), Arg_GetString(a.get(), 2), -1, -1);
}
ZQ_BUILTIN(F_DrawTextExt) {
  (void)result;
  FixedArgs<5> a(args, argc);
  Text_Draw(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1), Arg_GetString(a.get(), 2), Arg_GetInt32(a.get(), 3),
            Arg_GetInt32(a.get(), 4));
}
ZQ_BUILTIN(F_DrawTextColour) {
  (void)result;
  FixedArgs<8> a(args, argc);
  Text_DrawColour(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1), Arg_GetString(a.get(), 2), -1, -1,
                  Arg_GetInt32(a.get(), 3), Arg_GetInt32(a.get(), 4), Arg_GetInt32(a.get(), 5),
                  Arg_GetInt32(a.get(), 6), Arg_GetFloat(a.get(), 7));
}
ZQ_BUILTIN(F_DrawTextExtColour) {
  (void)result;
  FixedArgs<10> a(args, argc);
  Text_DrawColour(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1), Arg_GetString(a.get(), 2),
                  Arg_GetInt32(a.get(), 3), Arg_GetInt32(a.get(), 4), Arg_GetInt32(a.get(), 5),
                  Arg_GetInt32(a.get(), 6), Arg_GetInt32(a.get(), 7), Arg_GetInt32(a.get(), 8),
                  Arg_GetFloat(a.get(), 9));
}
ZQ_BUILTIN(F_DrawTextTransformed) {
  (void)result;
  FixedArgs<6> a(args, argc);
  Text_DrawTransformed(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1), Arg_GetString(a.get(), 2), -1, -1,
                       Arg_GetFloat(a.get(), 3), Arg_GetFloat(a.get(), 4), Arg_GetFloat(a.get(), 5));
}
ZQ_BUILTIN(F_DrawTextExtTransformed) {
  (void)result;
  FixedArgs<8> a(args, argc);
  Text_DrawTransformed(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1), Arg_GetString(a.get(), 2),
                       Arg_GetInt32(a.get(), 3), Arg_GetInt32(a.get(), 4), Arg_GetFloat(a.get(), 5),
                       Arg_GetFloat(a.get(), 6), Arg_GetFloat(a.get(), 7));
}
ZQ_BUILTIN(F_DrawTextTransformedColour) {
  (void)result;
  FixedArgs<11> a(args, argc);
  Text_DrawTransformedColour(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1), Arg_GetString(a.get(), 2), -1, -1,
                             Arg_GetFloat(a.get(), 3), Arg_GetFloat(a.get(), 4), Arg_GetFloat(a.get(), 5),
                             Arg_GetInt32(a.get(), 6), Arg_GetInt32(a.get(), 7), Arg_GetInt32(a.get(), 8),
                             Arg_GetInt32(a.get(), 9), Arg_GetFloat(a.get(), 10));
}
ZQ_BUILTIN(F_DrawTextExtTransformedColour) {
  (void)result;
  FixedArgs<13> a(args, argc);
  Text_DrawTransformedColour(Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1), Arg_GetString(a.get(), 2),
                             Arg_GetInt32(a.get(), 3), Arg_GetInt32(a.get(), 4), Arg_GetFloat(a.get(), 5),
                             Arg_GetFloat(a.get(), 6), Arg_GetFloat(a.get(), 7), Arg_GetInt32(a.get(), 8),
                             Arg_GetInt32(a.get(), 9), Arg_GetInt32(a.get(), 10), Arg_GetInt32(a.get(), 11),
                             Arg_GetFloat(a.get(), 12));
}

ZQ_BUILTIN(F_StringWidth) {
  FixedArgs<1> a(args, argc);
  builtin::SetReal(result, Text_MeasureWidth(Arg_GetString(a.get(), 0), -1));
}
ZQ_BUILTIN(F_StringHeight) {
  FixedArgs<1> a(args, argc);
  builtin::SetReal(result, Text_MeasureHeight(Arg_GetString(a.get(), 0), -1, -1));
}
ZQ_BUILTIN(F_StringWidthExt) {
  FixedArgs<3> a(args, argc);
  const char* text = Arg_GetString(a.get(), 0);
  (void)RoundedInt32(Arg_GetReal(a.get(), 1));  // read (and checked) like the height's, not used
  builtin::SetReal(result, Text_MeasureWidth(text, RoundedInt32(Arg_GetReal(a.get(), 2))));
}
ZQ_BUILTIN(F_StringHeightExt) {
  FixedArgs<3> a(args, argc);
  const char* text = Arg_GetString(a.get(), 0);
  const int32_t sep = RoundedInt32(Arg_GetReal(a.get(), 1));
  builtin::SetReal(result, Text_MeasureHeight(text, sep, RoundedInt32(Arg_GetReal(a.get(), 2))));
}

ZQ_BUILTIN(F_DrawSetFont) {
  (void)result;
  FixedArgs<1> a(args, argc);
  Text_SetFont(Arg_GetInt32(a.get(), 0));
}
ZQ_BUILTIN(F_DrawGetFont) {
  (void)argc;
  (void)args;
  builtin::SetReal(result, Draw_GetFont());
}
ZQ_BUILTIN(F_DrawSetHAlign) {
  (void)result;
  FixedArgs<1> a(args, argc);
  Text_SetHAlign(Arg_GetInt32(a.get(), 0));
}
ZQ_BUILTIN(F_DrawGetHAlign) {
  (void)argc;
  (void)args;
  builtin::SetReal(result, Text_GetHAlign());
}
ZQ_BUILTIN(F_DrawSetVAlign) {
  (void)result;
  FixedArgs<1> a(args, argc);
  Text_SetVAlign(Arg_GetInt32(a.get(), 0));
}
ZQ_BUILTIN(F_DrawGetVAlign) {
  (void)argc;
  (void)args;
  builtin::SetReal(result, Text_GetVAlign());
}

const BuiltinDef kTextBuiltins[] = {
    {"draw_text", F_DrawText, 3},
    {"draw_text_ext", F_DrawTextExt, 5},
    {"draw_text_colour", F_DrawTextColour, 8},
    {"draw_text_color", F_DrawTextColour, 8},
    {"draw_text_ext_colour", F_DrawTextExtColour, 10},
    {"draw_text_ext_color", F_DrawTextExtColour, 10},
    {"draw_text_transformed", F_DrawTextTransformed, 6},
    {"draw_text_ext_transformed", F_DrawTextExtTransformed, 8},
    {"draw_text_transformed_colour", F_DrawTextTransformedColour, 11},
    {"draw_text_transformed_color", F_DrawTextTransformedColour, 11},
    {"draw_text_ext_transformed_colour", F_DrawTextExtTransformedColour, 13},
    {"draw_text_ext_transformed_color", F_DrawTextExtTransformedColour, 13},
    {"string_width", F_StringWidth, 1},
    {"string_height", F_StringHeight, 1},
    {"string_width_ext", F_StringWidthExt, 3},
    {"string_height_ext", F_StringHeightExt, 3},
    {"draw_set_font", F_DrawSetFont, 1},
    {"draw_get_font", F_DrawGetFont, 0},
    {"draw_set_halign", F_DrawSetHAlign, 1},
    {"draw_get_halign", F_DrawGetHAlign, 0},
    {"draw_set_valign", F_DrawSetVAlign, 1},
    {"draw_get_valign", F_DrawGetVAlign, 0},
};

// draw_highscore's rows: text with the current font, colour and alignment.
void HighscoreDrawText(double x, double y, const char* text) {
  Text_Draw(static_cast<float>(x), static_cast<float>(y), text, -1, -1);
}
double HighscoreTextWidth(const char* text) { return Text_MeasureWidth(text, -1); }

}  // namespace

void Register_TextFunctions() { Builtin_RegisterTable(kTextBuiltins); }

void Text_InstallHooks() {
  InteractionHooks& hooks = Interaction_Hooks();
  hooks.drawText = &HighscoreDrawText;
  hooks.textWidth = &HighscoreTextWidth;
}

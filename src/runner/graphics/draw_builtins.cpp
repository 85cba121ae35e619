// The shape, draw-state, pixel and colour built-ins, the colour operations
// (RGB <-> HSV, merging) and the arrow and button cores.
#include "runner/graphics/draw_builtins.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/matrices.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/script_values.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/script/array.h"
#include "runner/script/builtin_args.h"
#include "runner/script/convert.h"

namespace {

// The offset every immediate vertex gets (as the other primitives).
constexpr float kPixelOffset = 1.0f;

struct Switches {
  bool drawEvent = true;
  bool swfAA = false;
  float swfAALevel = 1.0f;
  bool skeletonBlend = false;
};

Switches& W() {
  static Switches switches;
  return switches;
}

float Clamp255(float v) {
  v = v > 0.0f ? v : 0.0f;
  return v > 255.0f ? 255.0f : v;
}

}  // namespace

// --- Colour operations ---

ColourHSV::ColourHSV(float hue, float saturation, float value)
    : h(Clamp255(hue)), s(Clamp255(saturation)), v(Clamp255(value)) {}

uint32_t ColourHSV::ToRGB() const {
  float H = h * 360.0f / 255.0f;
  if (H == 360.0f) H = 0.0f;
  const float S = s / 255.0f, V = v / 255.0f;
  float r, g, b;
  if (S == 0.0f) {
    r = g = b = V;
  } else {
    H = H / 60.0f;
    const int32_t i = int32_t(H);
    const float f = H - float(i);
    const float p = (1.0f - S) * V;
    const float q = (1.0f - f * S) * V;
    const float t = (1.0f - (1.0f - f) * S) * V;
    switch (i) {
      case 0: r = V, g = t, b = p; break;
      case 1: r = q, g = V, b = p; break;
      case 2: r = p, g = V, b = t; break;
      case 3: r = p, g = q, b = V; break;
      case 4: r = t, g = p, b = V; break;
      default: r = V, g = p, b = q; break;
    }
  }
  auto channel = [](float c) -> uint32_t {
    const float scaled = c * 255.0f + 0.5f;
    if (!(scaled >= 0.0f)) return 0;
    const int32_t n = int32_t(scaled);
    return n >= 255 ? 255u : uint32_t(n);
  };
  return channel(r) + channel(g) * 256u + channel(b) * 65536u;
}

ColourHSV Colour_ToHSV(uint32_t colour) {
  const float r = float(colour & 0xFF) / 255.0f;
  const float g = float((colour >> 8) & 0xFF) / 255.0f;
  const float b = float((colour >> 16) & 0xFF) / 255.0f;
  const float max = std::fmax(r, std::fmax(g, b));
  const float min = std::fmin(r, std::fmin(g, b));
  const float delta = max - min;
  float h = 0.0f, s = 0.0f;
  if (max != 0.0f) s = delta / max;
  if (s != 0.0f) {
    if (r == max) {
      h = (g - b) * 60.0f / delta;
    } else if (g == max) {
      h = (b - r) * 60.0f / delta + 120.0f;
    } else {
      h = (r - g) * 60.0f / delta + 240.0f;
    }
    if (h < 0.0f) h += 360.0f;
  }
  ColourHSV out;
  out.v = Clamp255(max * 255.0f);
  out.s = Clamp255(s * 255.0f);
  out.h = Clamp255(h * 255.0f / 360.0f);
  return out;
}

uint32_t Colour_Merge(uint32_t col1, uint32_t col2, float amount) {
  uint32_t out = 0;
  for (int32_t shift = 0; shift < 24; shift += 8) {
    const float c1 = float((col1 >> shift) & 0xFF), c2 = float((col2 >> shift) & 0xFF);
    const float value = c2 * amount + c1 * (1.0f - amount);
    // Rounded to nearest, ties to even; out-of-range amounts wrap per channel.
    const int64_t n = int64_t(std::nearbyint(double(value)));
    out |= (uint32_t(n) & 0xFFu) << shift;
  }
  return out;
}

int32_t Colour_GetRed(int64_t colour) { return int32_t(colour & 0xFF); }
int32_t Colour_GetGreen(int64_t colour) { return int32_t((colour >> 8) & 0xFF); }
int32_t Colour_GetBlue(int64_t colour) { return int32_t((colour >> 16) & 0xFF); }

int32_t Colour_MakeRGB(int32_t r, int32_t g, int32_t b) {
  return int32_t(((uint32_t(b) << 8) + uint32_t(g)) << 8) + r;
}

// --- Cores ---

void Draw_Arrow(float x1, float y1, float x2, float y2, float size) {
  const float dx = x2 - x1, dy = y2 - y1;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (length == 0.0f) return;
  const float s = length < size ? length : size;
  const float ux = dx * s / length, uy = dy * s / length;
  const float depth = Draw_GetDepth();
  const uint32_t colour = Draw_GetColour();
  GPUTexture* white = Draw_WhiteTexture();
  auto* shaft = static_cast<Vertex16*>(VertexBuilder_AllocVerts(PR_LINELIST, white, VF_POSITION_COLOUR, 2));
  if (shaft) {
    shaft[0] = Vertex16{x1 + kPixelOffset, y1 + kPixelOffset, depth, colour};
    shaft[1] = Vertex16{x2 + kPixelOffset, y2 + kPixelOffset, depth, colour};
  }
  auto* head = static_cast<Vertex24*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, white, VF_UV_COLOUR_POSITION, 3));
  if (!head) return;
  const float px[3] = {x2 - ux - uy / 3.0f, x2, x2 - ux + uy / 3.0f};
  const float py[3] = {y2 - uy + ux / 3.0f, y2, y2 - uy - ux / 3.0f};
  for (int32_t i = 0; i < 3; ++i) {
    head[i].colour = colour;
    head[i].x = px[i] + kPixelOffset;
    head[i].y = py[i] + kPixelOffset;
    head[i].z = depth;
  }
}

void Draw_Button(float x1, float y1, float x2, float y2, bool up) {
  const uint32_t light = 0xFFFFFF, dark = 0x808080;
  const uint32_t first = up ? light : dark, second = up ? dark : light;
  Draw_TriangleColour(x1, y1, x2, y1, x1, y2, first, first, first, false);
  Draw_TriangleColour(x1, y2, x2, y1, x2, y2, second, second, second, false);
  const uint32_t face = Draw_GetColour();
  Draw_RectangleColour(x1 + 2, y1 + 2, x2 - 2, y2 - 2, face, face, face, face, false);
}

// --- Switches ---

bool Draw_DrawEventEnabled() { return W().drawEvent; }
void Draw_SetDrawEventEnabled(bool on) { W().drawEvent = on; }
bool Draw_SwfAAEnabled() { return W().swfAA; }
float Draw_SwfAALevel() { return W().swfAALevel; }
void Draw_SetSwfAALevel(float level) { W().swfAALevel = level; }
bool Draw_SkeletonBlendModes() { return W().skeletonBlend; }
void Draw_ResetSwitches() { W() = Switches{}; }

// --- Built-ins ---

namespace {

// Argument conversions: Float, Int, Bool (above 0.5) and Pos (above 0).
float F(RValue* a, int i) { return Arg_GetFloat(a, i); }
uint32_t I(RValue* a, int i) { return uint32_t(Arg_GetInt32(a, i)); }
bool B(RValue* a, int i) { return Arg_GetBool(a, i); }
bool Pos(RValue* a, int i) { return Arg_GetFloat(a, i) > 0.0f; }

#define ARGS(n)                  \
  builtin::FixedArgs<n> fa(args, argc); \
  RValue* a = fa.get()

ZQ_BUILTIN(F_DrawArrow) {
  ARGS(5);
  Draw_Arrow(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4));
}
ZQ_BUILTIN(F_DrawButton) {
  ARGS(5);
  Draw_Button(F(a, 0), F(a, 1), F(a, 2), F(a, 3), B(a, 4));
}
ZQ_BUILTIN(F_DrawCircle) {
  ARGS(4);
  Draw_Circle(F(a, 0), F(a, 1), F(a, 2), B(a, 3));
}
ZQ_BUILTIN(F_DrawCircleColour) {
  ARGS(6);
  Draw_CircleColour(F(a, 0), F(a, 1), F(a, 2), I(a, 3), I(a, 4), B(a, 5));
}
ZQ_BUILTIN(F_DrawClear) {
  ARGS(1);
  Draw_Clear(I(a, 0) | 0xFF000000u);
}
ZQ_BUILTIN(F_DrawClearAlpha) {
  ARGS(2);
  Draw_ClearAlpha(I(a, 0), F(a, 1));
}
ZQ_BUILTIN(F_DrawEllipse) {
  ARGS(5);
  Draw_Ellipse(F(a, 0), F(a, 1), F(a, 2), F(a, 3), B(a, 4));
}
ZQ_BUILTIN(F_DrawEllipseColour) {
  ARGS(7);
  Draw_EllipseColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), I(a, 4), I(a, 5), B(a, 6));
}
ZQ_BUILTIN(F_DrawHealthbar) {
  ARGS(11);
  const uint32_t minColour = I(a, 6), maxColour = I(a, 7);
  Draw_Healthbar(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), I(a, 5), minColour,
                 Colour_Merge(minColour, maxColour, 0.5f), maxColour, int32_t(I(a, 8)), B(a, 9), B(a, 10));
}
ZQ_BUILTIN(F_DrawLine) {
  ARGS(4);
  Draw_Line(F(a, 0), F(a, 1), F(a, 2), F(a, 3));
}
ZQ_BUILTIN(F_DrawLineColour) {
  ARGS(6);
  Draw_LineColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), I(a, 4), I(a, 5));
}
ZQ_BUILTIN(F_DrawLineWidth) {
  ARGS(5);
  Draw_LineWidth(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4));
}
ZQ_BUILTIN(F_DrawLineWidthColour) {
  ARGS(7);
  Draw_LineWidthColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), I(a, 5), I(a, 6));
}
ZQ_BUILTIN(F_DrawPoint) {
  ARGS(2);
  Draw_Point(F(a, 0), F(a, 1));
}
ZQ_BUILTIN(F_DrawPointColour) {
  ARGS(3);
  Draw_PointColour(F(a, 0), F(a, 1), I(a, 2));
}
ZQ_BUILTIN(F_DrawRectangle) {
  ARGS(5);
  Draw_Rectangle(F(a, 0), F(a, 1), F(a, 2), F(a, 3), B(a, 4));
}
ZQ_BUILTIN(F_DrawRectangleColour) {
  ARGS(9);
  Draw_RectangleColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), I(a, 4), I(a, 5), I(a, 6), I(a, 7), B(a, 8));
}
ZQ_BUILTIN(F_DrawRoundRect) {
  ARGS(5);
  Draw_RoundRect(F(a, 0), F(a, 1), F(a, 2), F(a, 3), 10.0f, 10.0f, B(a, 4));
}
ZQ_BUILTIN(F_DrawRoundRectColour) {
  ARGS(7);
  Draw_RoundRectColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), 10.0f, 10.0f, I(a, 4), I(a, 5), B(a, 6));
}
ZQ_BUILTIN(F_DrawRoundRectExt) {
  ARGS(7);
  Draw_RoundRect(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), Pos(a, 6));
}
ZQ_BUILTIN(F_DrawRoundRectColourExt) {
  ARGS(9);
  Draw_RoundRectColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), I(a, 6), I(a, 7), B(a, 8));
}
ZQ_BUILTIN(F_DrawTriangle) {
  ARGS(7);
  Draw_Triangle(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), Pos(a, 6));
}
ZQ_BUILTIN(F_DrawTriangleColour) {
  ARGS(10);
  Draw_TriangleColour(F(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), I(a, 6), I(a, 7), I(a, 8), B(a, 9));
}

// --- Switches, getters and setters ---

ZQ_BUILTIN(F_ShaderEnableCornerId) {
  ARGS(1);
  Draw_SetCornerIds(B(a, 0));
}
ZQ_BUILTIN(F_DrawEnableDrawEvent) {
  ARGS(1);
  W().drawEvent = B(a, 0);
}
ZQ_BUILTIN(F_DrawEnableSwfAA) {
  ARGS(1);
  W().swfAA = B(a, 0);
}
ZQ_BUILTIN(F_DrawEnableSkeletonBlendModes) {
  ARGS(1);
  W().skeletonBlend = B(a, 0);
  builtin::SetReal(result, -1.0);
}
ZQ_BUILTIN(F_DrawGetEnableSkeletonBlendModes) { builtin::SetReal(result, W().skeletonBlend ? 1.0 : 0.0); }
ZQ_BUILTIN(F_DrawGetAlpha) { builtin::SetReal(result, Draw_GetAlpha()); }
ZQ_BUILTIN(F_DrawGetCirclePrecision) { builtin::SetReal(result, Draw_GetCirclePrecision()); }
ZQ_BUILTIN(F_DrawGetColour) { builtin::SetReal(result, Draw_GetColour() & 0xFFFFFFu); }
ZQ_BUILTIN(F_DrawGetSwfAALevel) { builtin::SetReal(result, W().swfAALevel); }
ZQ_BUILTIN(F_DrawSetColour) {
  ARGS(1);
  Draw_SetColour(I(a, 0));
}
ZQ_BUILTIN(F_DrawSetAlpha) {
  ARGS(1);
  Draw_SetAlpha(Arg_GetReal(a, 0));
}
ZQ_BUILTIN(F_DrawSetCirclePrecision) {
  ARGS(1);
  Draw_SetCirclePrecision(Arg_GetInt32(a, 0));
}
ZQ_BUILTIN(F_DrawSetSwfAALevel) {
  ARGS(1);
  W().swfAALevel = F(a, 0);
}

// The pixel under room point (x, y) of the current render target, through
// the current view and projection and the viewport. True with the value set.
bool ReadTargetPixel(float x, float y, RValue* result) {
  GPUTexture* target = GR_Target_Slot(0);
  if (!target) return false;
  Matrix viewProjection;
  Matrix_MultiplyNoAlias(&viewProjection, &Matrix_Ref(MATRIX_VIEW), &Matrix_Ref(MATRIX_PROJECTION));
  const float* m = viewProjection.m;
  const float cx = x * m[0] + y * m[4] + m[12];
  const float cy = x * m[1] + y * m[5] + m[13];
  const float cw = x * m[3] + y * m[7] + m[15];
  if (cw == 0.0f) return false;
  int32_t vx, vy, vw, vh;
  GR_D3D_GetViewport(&vx, &vy, &vw, &vh);
  // Clip y up is the target's top row.
  const int32_t px = int32_t(std::floor(float(vx) + (cx / cw + 1.0f) * 0.5f * float(vw)));
  const int32_t py = int32_t(std::floor(float(vy) + (1.0f - cy / cw) * 0.5f * float(vh)));
  VertexBuilder_Flush();
  GR_Texture_EnsureUploaded(target, TextureResolve::Yes);
  std::unique_ptr<uint8_t[]> pixel(GR_Texture_ReadRect(target, px, py, 1, 1));
  if (!pixel) return false;
  if (target->format == TEXFMT_RGBA32F || target->format == TEXFMT_R32F) {
    double values[4] = {0, 0, 0, 0};
    const int32_t channels = target->format == TEXFMT_R32F ? 1 : 4;
    for (int32_t c = 0; c < channels; ++c) {
      float f;
      std::memcpy(&f, pixel.get() + 4 * c, 4);
      values[c] = f;
    }
    RValue_MakeRealArray(result, 4, values);
    return true;
  }
  uint32_t word = 0;
  std::memcpy(&word, pixel.get(), size_t(TextureFormat_BytesPerPixel(target->format) < 4
                                              ? TextureFormat_BytesPerPixel(target->format)
                                              : 4));
  builtin::ReplaceReal(result, double(word));
  return true;
}

ZQ_BUILTIN(F_DrawGetPixelExt) {
  builtin::SetReal(result, 0.0);
  ARGS(2);
  ReadTargetPixel(F(a, 0), F(a, 1), result);
}
ZQ_BUILTIN(F_DrawGetPixel) {
  builtin::SetReal(result, 0.0);
  ARGS(2);
  if (!ReadTargetPixel(F(a, 0), F(a, 1), result)) return;
  if (result->kind == KIND_NUMBER) {
    builtin::ReplaceReal(result, double(uint32_t(int64_t(result->val)) & 0xFFFFFFu));
  } else if (RValue_GetArrayLength(result) > 3) {
    Array_Resize(result->arr, 3);
  }
}

// --- Colours ---

ZQ_BUILTIN(F_ColourGetRed) {
  ARGS(1);
  builtin::SetReal(result, I(a, 0) & 0xFF);
}
ZQ_BUILTIN(F_ColourGetGreen) {
  ARGS(1);
  builtin::SetReal(result, (I(a, 0) >> 8) & 0xFF);
}
ZQ_BUILTIN(F_ColourGetBlue) {
  ARGS(1);
  builtin::SetReal(result, (I(a, 0) >> 16) & 0xFF);
}
ZQ_BUILTIN(F_ColourGetHue) {
  ARGS(1);
  builtin::SetReal(result, Colour_ToHSV(I(a, 0)).h);
}
ZQ_BUILTIN(F_ColourGetSaturation) {
  ARGS(1);
  builtin::SetReal(result, Colour_ToHSV(I(a, 0)).s);
}
ZQ_BUILTIN(F_ColourGetValue) {
  ARGS(1);
  builtin::SetReal(result, Colour_ToHSV(I(a, 0)).v);
}
ZQ_BUILTIN(F_MakeColourHSV) {
  ARGS(3);
  builtin::SetReal(result, ColourHSV(F(a, 0), F(a, 1), F(a, 2)).ToRGB());
}
ZQ_BUILTIN(F_MakeColourRGB) {
  ARGS(3);
  builtin::SetReal(result, Colour_MakeRGB(Arg_GetInt32(a, 0), Arg_GetInt32(a, 1), Arg_GetInt32(a, 2)));
}
ZQ_BUILTIN(F_MergeColour) {
  ARGS(3);
  builtin::SetReal(result, Colour_Merge(I(a, 0), I(a, 1), F(a, 2)));
}

#undef ARGS

constexpr BuiltinDef kDrawColourBuiltins[] = {
    {"draw_arrow", F_DrawArrow, 5},
    {"draw_button", F_DrawButton, 5},
    {"draw_circle", F_DrawCircle, 4},
    {"draw_circle_colour", F_DrawCircleColour, 6},
    {"draw_circle_color", F_DrawCircleColour, 6},
    {"draw_clear", F_DrawClear, 1},
    {"draw_clear_alpha", F_DrawClearAlpha, 2},
    {"draw_ellipse", F_DrawEllipse, 5},
    {"draw_ellipse_colour", F_DrawEllipseColour, 7},
    {"draw_ellipse_color", F_DrawEllipseColour, 7},
    {"draw_healthbar", F_DrawHealthbar, 11},
    {"draw_line", F_DrawLine, 4},
    {"draw_line_colour", F_DrawLineColour, 6},
    {"draw_line_color", F_DrawLineColour, 6},
    {"draw_line_width", F_DrawLineWidth, 5},
    {"draw_line_width_colour", F_DrawLineWidthColour, 7},
    {"draw_line_width_color", F_DrawLineWidthColour, 7},
    {"draw_point", F_DrawPoint, 2},
    {"draw_point_colour", F_DrawPointColour, 3},
    {"draw_point_color", F_DrawPointColour, 3},
    {"draw_rectangle", F_DrawRectangle, 5},
    {"draw_rectangle_colour", F_DrawRectangleColour, 9},
    {"draw_rectangle_color", F_DrawRectangleColour, 9},
    {"draw_roundrect", F_DrawRoundRect, 5},
    {"draw_roundrect_colour", F_DrawRoundRectColour, 7},
    {"draw_roundrect_color", F_DrawRoundRectColour, 7},
    {"draw_roundrect_ext", F_DrawRoundRectExt, 7},
    {"draw_roundrect_colour_ext", F_DrawRoundRectColourExt, 9},
    {"draw_roundrect_color_ext", F_DrawRoundRectColourExt, 9},
    {"draw_triangle", F_DrawTriangle, 7},
    {"draw_triangle_colour", F_DrawTriangleColour, 10},
    {"draw_triangle_color", F_DrawTriangleColour, 10},
    {"shader_enable_corner_id", F_ShaderEnableCornerId, 1},
    {"draw_enable_drawevent", F_DrawEnableDrawEvent, 1},
    {"draw_enable_swf_aa", F_DrawEnableSwfAA, 1},
    {"draw_enable_skeleton_blendmodes", F_DrawEnableSkeletonBlendModes, 1},
    {"draw_get_enable_skeleton_blendmodes", F_DrawGetEnableSkeletonBlendModes, 0},
    {"draw_get_alpha", F_DrawGetAlpha, 0},
    {"draw_get_circle_precision", F_DrawGetCirclePrecision, 0},
    {"draw_get_colour", F_DrawGetColour, 0},
    {"draw_get_color", F_DrawGetColour, 0},
    {"draw_get_swf_aa_level", F_DrawGetSwfAALevel, 0},
    {"draw_getpixel_ext", F_DrawGetPixelExt, 2},
    {"draw_getpixel", F_DrawGetPixel, 2},
    {"draw_set_colour", F_DrawSetColour, 1},
    {"draw_set_color", F_DrawSetColour, 1},
    {"draw_set_alpha", F_DrawSetAlpha, 1},
    {"draw_set_circle_precision", F_DrawSetCirclePrecision, 1},
    {"draw_set_swf_aa_level", F_DrawSetSwfAALevel, 1},
    {"colour_get_red", F_ColourGetRed, 1},
    {"color_get_red", F_ColourGetRed, 1},
    {"colour_get_green", F_ColourGetGreen, 1},
    {"color_get_green", F_ColourGetGreen, 1},
    {"colour_get_blue", F_ColourGetBlue, 1},
    {"color_get_blue", F_ColourGetBlue, 1},
    {"colour_get_hue", F_ColourGetHue, 1},
    {"color_get_hue", F_ColourGetHue, 1},
    {"colour_get_saturation", F_ColourGetSaturation, 1},
    {"color_get_saturation", F_ColourGetSaturation, 1},
    {"colour_get_value", F_ColourGetValue, 1},
    {"color_get_value", F_ColourGetValue, 1},
    {"make_colour_hsv", F_MakeColourHSV, 3},
    {"make_color_hsv", F_MakeColourHSV, 3},
    {"make_colour_rgb", F_MakeColourRGB, 3},
    {"make_color_rgb", F_MakeColourRGB, 3},
    {"merge_colour", F_MergeColour, 3},
    {"merge_color", F_MergeColour, 3},
};

}  // namespace

void Register_DrawColourFunctions() { Builtin_RegisterTable(kDrawColourBuiltins); }

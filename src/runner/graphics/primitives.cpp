// Draw colour state and the primitive shapes (see primitives.h).
//
// Sections: Colour and state, White texture, Shapes, User primitives.
#include "runner/graphics/primitives.h"

#include <cmath>
#include <cstring>

#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/script/error.h"

namespace {

// Added to lines, points, triangles and ellipse centres, and to the second
// corner of rectangles, so a shape covers the pixels its coordinates name.
constexpr float kPixelOffsetX = 1.0f;
constexpr float kPixelOffsetY = 1.0f;
constexpr int32_t kMaxPrecision = 64;
constexpr int32_t kMaxPrimitiveVertices = 1001;
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kMaxDepth = 16000.0f;

struct DrawState {
  uint32_t colour = 0xFF000000;
  uint32_t alpha = 255;
  float depth = 0.0f;
  int32_t precision = 24;
  float cosTable[kMaxPrecision + 1] = {};
  float sinTable[kMaxPrecision + 1] = {};
  bool cornerIds = false;
  double whiteAlpha = -1.0;
  uint32_t whitePlain[4] = {};
  uint32_t whiteCorner[4] = {};
  uint32_t corners[4] = {};
  GPUTexture* white = nullptr;
  // The user primitive.
  int32_t primType = 0;
  int32_t primTexture = -1;
  int32_t primCount = 0;
  Vertex24 primVerts[kMaxPrimitiveVertices] = {};
};
DrawState g_draw;

bool FiniteCoord(float v) { return std::isfinite(v); }
template <typename... T>
bool AllFinite(T... v) {
  return (FiniteCoord(v) && ...);
}

uint32_t WithAlpha(uint32_t colour) { return (g_draw.alpha << 24) | (colour & 0xFFFFFF); }

Vertex16* Alloc16(int32_t type, int32_t count) {
  return static_cast<Vertex16*>(VertexBuilder_AllocVerts(type, g_draw.white, VF_POSITION_COLOUR, count));
}
Vertex24* Alloc24(int32_t type, int32_t count) {
  return static_cast<Vertex24*>(VertexBuilder_AllocVerts(type, g_draw.white, VF_UV_COLOUR_POSITION, count));
}

void FillTables() {
  const int32_t n = g_draw.precision;
  for (int32_t i = 0; i <= n; ++i) {
    const float a = static_cast<float>(i) * kTwoPi / static_cast<float>(n);
    g_draw.cosTable[i] = std::cos(a);
    g_draw.sinTable[i] = std::sin(a);
  }
}

// Ellipse of the box (x1, y1)-(x2, y2); colours are full colour words.
void EllipseCore(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline) {
  if (!GR_D3D_Device || !AllFinite(x1, y1, x2, y2)) return;
  const float rx = std::fabs(x1 - x2) / 2.0f, ry = std::fabs(y1 - y2) / 2.0f;
  const float cx = (x1 + x2) / 2.0f + kPixelOffsetX, cy = (y1 + y2) / 2.0f + kPixelOffsetY;
  const int32_t n = g_draw.precision;
  const float z = g_draw.depth;
  if (outline) {
    Vertex16* v = Alloc16(PR_LINESTRIP, n + 1);
    for (int32_t i = 0; i <= n; ++i) v[i] = Vertex16{cx + rx * g_draw.cosTable[i], cy + ry * g_draw.sinTable[i], z, edge};
    return;
  }
  Vertex16* v = Alloc16(PR_TRIANGLELIST, 3 * n);
  for (int32_t i = 0; i < n; ++i) {
    v[3 * i] = Vertex16{cx, cy, z, centre};
    v[3 * i + 1] = Vertex16{cx + rx * g_draw.cosTable[i], cy + ry * g_draw.sinTable[i], z, edge};
    v[3 * i + 2] = Vertex16{cx + rx * g_draw.cosTable[i + 1], cy + ry * g_draw.sinTable[i + 1], z, edge};
  }
}

// The rounded rectangle of sorted corners; colours are full colour words.
void RoundRectCore(float x1, float y1, float x2, float y2, float cw, float ch, uint32_t centre, uint32_t edge,
                   bool outline) {
  const float w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
  cw = std::fmin(w, cw);
  ch = std::fmin(h, ch);
  const float cx = (x1 + x2) / 2.0f + kPixelOffsetX, cy = (y1 + y2) / 2.0f + kPixelOffsetY;
  const float ax = w / 2.0f - cw / 2.0f, ay = h / 2.0f - ch / 2.0f;
  const int32_t n = g_draw.precision;
  const float z = g_draw.depth;
  Vertex24* v = Alloc24(outline ? PR_LINESTRIP : PR_TRIANGLEFAN, n + 6);
  v[0] = Vertex24{0, 0, centre, cx, cy, z};
  int32_t k = 1;
  const float arcX[4] = {cx + ax, cx - ax, cx - ax, cx + ax};
  const float arcY[4] = {cy + ay, cy + ay, cy - ay, cy - ay};
  for (int32_t arc = 0; arc < 4; ++arc) {
    for (int32_t i = arc * n / 4; i <= (arc + 1) * n / 4; ++i) {
      v[k++] = Vertex24{0, 0, edge, arcX[arc] + cw / 2.0f * g_draw.cosTable[i], arcY[arc] + ch / 2.0f * g_draw.sinTable[i], z};
    }
  }
  v[k] = v[1];
  if (outline) v[0] = v[1];
}

// Sorts the corners and nudges whole right and bottom edges by 0.01.
void SortRoundCorners(float& x1, float& y1, float& x2, float& y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  if (std::floor(x2) == x2) x2 += 0.01f;
  if (std::floor(y2) == y2) y2 += 0.01f;
}

void AddPrimitiveVertex(float x, float y, float u, float v, uint32_t colour) {
  if (g_draw.primCount > kMaxPrimitiveVertices - 1) return;
  g_draw.primVerts[g_draw.primCount++] = Vertex24{u, v, colour, x, y, g_draw.depth};
}

}  // namespace

// --- Colour and state ---

uint32_t Colour_AlphaToByte(double alpha) {
  if (!(alpha > 0.0)) return 0;  // NaN too
  if (alpha > 1.0) alpha = 1.0;
  return static_cast<uint32_t>(alpha * 255.0);
}

uint32_t Colour_MakeRGBBytes(int32_t r, int32_t g, int32_t b) {
  return (static_cast<uint32_t>(r) & 255) | (static_cast<uint32_t>(g) & 255) << 8 | (static_cast<uint32_t>(b) & 255) << 16;
}

uint32_t Colour_MergeRGB(uint32_t c1, uint32_t c2, double t) {
  uint32_t out = 0;
  for (int32_t shift = 0; shift < 24; shift += 8) {
    const double a = static_cast<double>((c1 >> shift) & 0xFF), b = static_cast<double>((c2 >> shift) & 0xFF);
    double mixed = std::nearbyint(a * (1.0 - t) + b * t);
    if (!(mixed >= 0.0)) mixed = 0.0;
    if (mixed > 255.0) mixed = 255.0;
    out |= static_cast<uint32_t>(mixed) << shift;
  }
  return out;
}

uint32_t Draw_SetColour(uint32_t colour) {
  g_draw.colour = (g_draw.alpha << 24) | (colour & 0xFFFFFF);
  return g_draw.colour;
}

uint32_t Draw_SetAlpha(double alpha) {
  g_draw.alpha = Colour_AlphaToByte(alpha);
  g_draw.colour = (g_draw.alpha << 24) | (g_draw.colour & 0xFFFFFF);
  return g_draw.colour;
}

uint32_t Draw_GetColour() { return g_draw.colour; }
double Draw_GetAlpha() { return static_cast<double>(g_draw.alpha) / 255.0; }

void Draw_InitCircleTables() {
  g_draw.precision = 24;
  FillTables();
}

void Draw_SetCirclePrecision(int32_t sides) {
  int32_t n = sides < 4 ? 4 : sides;
  n = n > kMaxPrecision ? kMaxPrecision : n - n % 4;
  g_draw.precision = n;
  FillTables();
}

int32_t Draw_GetCirclePrecision() { return g_draw.precision; }

void Draw_SetDepth(float depth) {
  if (!FiniteCoord(depth)) return;
  g_draw.depth = depth < -kMaxDepth ? -kMaxDepth : (depth > kMaxDepth ? kMaxDepth : depth);
}
float Draw_GetDepth() { return g_draw.depth; }

void Draw_SetCornerIds(bool on) { g_draw.cornerIds = on; }
bool Draw_GetCornerIds() { return g_draw.cornerIds; }

const uint32_t* Draw_GetCornerColours(uint32_t colour, double alpha) {
  int64_t b = std::isfinite(alpha) ? static_cast<int64_t>(alpha * 255.0) : 0;
  if (b >= 256) b = 255;
  if (b < 0) b = 0;
  if ((colour & 0xFFFFFF) == 0xFFFFFF) {
    if (!(std::fabs(alpha - g_draw.whiteAlpha) <= 0.0001)) {
      g_draw.whiteAlpha = alpha;
      const uint32_t w = static_cast<uint32_t>(b) << 24 | 0xFFFFFF;
      const uint32_t base = w & ~0x10001u;
      for (uint32_t& c : g_draw.whitePlain) c = w;
      g_draw.whiteCorner[0] = base;
      g_draw.whiteCorner[1] = base | 1;
      g_draw.whiteCorner[2] = base | 0x10000;
      g_draw.whiteCorner[3] = w;
    }
    return g_draw.cornerIds ? g_draw.whiteCorner : g_draw.whitePlain;
  }
  const uint32_t c = static_cast<uint32_t>(b) << 24 | (colour & 0xFFFFFF);
  if (g_draw.cornerIds) {
    const uint32_t base = c & ~0x10001u;
    g_draw.corners[0] = base;
    g_draw.corners[1] = base + 1;
    g_draw.corners[2] = base + 0x10000;
    g_draw.corners[3] = c | 0x10001;
  } else {
    for (uint32_t& k : g_draw.corners) k = c;
  }
  return g_draw.corners;
}

void Draw_Clear(uint32_t colour) {
  VertexBuilder_Flush();
  GR_Clear(colour, 1.0f, 0, GR_CLEAR_ALL);
}

void Draw_ClearAlpha(uint32_t colour, double alpha) {
  const uint32_t a = Colour_AlphaToByte(alpha);
  VertexBuilder_Flush();
  GR_Clear(a << 24 | (colour & 0xFFFFFF), 1.0f, 0, GR_CLEAR_ALL);
}

// --- White texture ---

void Draw_CreateWhiteTexture() {
  if (g_draw.white) return;
  g_draw.white = GR_Texture_New(1, 1, 0, 0, TEXFMT_RGBA8);
  const uint32_t white = 0xFFFFFFFF;
  std::memcpy(g_draw.white->pixels, &white, 4);
}

void Draw_ReleaseWhiteTexture() {
  GR_Texture_Free(g_draw.white);
  g_draw.white = nullptr;
}

GPUTexture* Draw_WhiteTexture() { return g_draw.white; }

void Draw_ResetState() {
  GPUTexture* white = g_draw.white;
  g_draw = DrawState{};
  g_draw.white = white;
  Draw_InitCircleTables();
}

// --- Shapes ---

void Draw_Point(float x, float y) { Draw_PointColour(x, y, g_draw.colour); }

void Draw_PointColour(float x, float y, uint32_t colour) {
  if (!GR_D3D_Device || !AllFinite(x, y)) return;
  Vertex16* v = Alloc16(PR_POINTLIST, 1);
  v[0] = Vertex16{x + kPixelOffsetX, y + kPixelOffsetY, g_draw.depth, WithAlpha(colour)};
}

void Draw_Line(float x1, float y1, float x2, float y2) { Draw_LineColour(x1, y1, x2, y2, g_draw.colour, g_draw.colour); }

void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2) {
  if (!GR_D3D_Device || !AllFinite(x1, y1, x2, y2)) return;
  Vertex16* v = Alloc16(PR_LINELIST, 2);
  v[0] = Vertex16{x1 + kPixelOffsetX, y1 + kPixelOffsetY, g_draw.depth, WithAlpha(c1)};
  v[1] = Vertex16{x2 + kPixelOffsetX, y2 + kPixelOffsetY, g_draw.depth, WithAlpha(c2)};
}

void Draw_LineWidth(float x1, float y1, float x2, float y2, float width) {
  Draw_LineWidthColour(x1, y1, x2, y2, width, g_draw.colour, g_draw.colour);
}

void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2) {
  if (!GR_D3D_Device || !AllFinite(x1, y1, x2, y2, width)) return;
  x1 += kPixelOffsetX;
  y1 += kPixelOffsetY;
  x2 += kPixelOffsetX;
  y2 += kPixelOffsetY;
  const float dx = x2 - x1, dy = y2 - y1;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (length == 0.0f) return;
  const float h = width / 2.0f;
  const float px = dy * h / length, py = dx * h / length;
  const uint32_t a = WithAlpha(c1), b = WithAlpha(c2);
  Vertex16* v = Alloc16(PR_TRIANGLEFAN, 4);
  v[0] = Vertex16{x1 - px, y1 + py, g_draw.depth, a};
  v[1] = Vertex16{x2 - px, y2 + py, g_draw.depth, b};
  v[2] = Vertex16{x2 + px, y2 - py, g_draw.depth, b};
  v[3] = Vertex16{x1 + px, y1 - py, g_draw.depth, a};
}

void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline) {
  const uint32_t c = g_draw.colour;
  Draw_RectangleColour(x1, y1, x2, y2, c, c, c, c, outline);
}

void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          bool outline) {
  if (!GR_D3D_Device || !AllFinite(x1, y1, x2, y2)) return;
  x2 += kPixelOffsetX;
  y2 += kPixelOffsetY;
  Vertex24* v = Alloc24(outline ? PR_LINESTRIP : PR_TRIANGLEFAN, 5);
  if (x1 > x2) std::swap(x1, x2);
  const float top = std::fmin(y1, y2), bottom = std::fmax(y1, y2);
  float left = x1, right = x2, low = bottom;
  if (std::floor(right) == right) right += 0.01f;
  if (std::floor(low) == low) low += 0.01f;
  const uint32_t k1 = WithAlpha(c1), k2 = WithAlpha(c2), k3 = WithAlpha(c3), k4 = WithAlpha(c4);
  const float z = g_draw.depth;
  v[0] = Vertex24{0, 0, k1, left, top, z};
  v[1] = Vertex24{0, 0, k2, right, top, z};
  v[2] = Vertex24{0, 0, k3, right, low, z};
  v[3] = Vertex24{0, 0, k4, left, low, z};
  v[4] = v[0];
  if (outline) {
    // The next reservation may move the staging memory.
    Vertex24 corners[4];
    std::memcpy(corners, v, sizeof(corners));
    Vertex24* p = Alloc24(PR_POINTLIST, 4);
    std::memcpy(p, corners, sizeof(corners));
  }
}

void Draw_RoundRect(float x1, float y1, float x2, float y2, float cornerW, float cornerH, bool outline) {
  Draw_RoundRectColour(x1, y1, x2, y2, cornerW, cornerH, g_draw.colour, g_draw.colour, outline);
}

void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float cornerW, float cornerH, uint32_t centre,
                          uint32_t edge, bool outline) {
  if (!GR_D3D_Device || !AllFinite(x1, y1, x2, y2, cornerW, cornerH)) return;
  SortRoundCorners(x1, y1, x2, y2);
  RoundRectCore(x1, y1, x2, y2, cornerW, cornerH, WithAlpha(centre), WithAlpha(edge), outline);
}

void Draw_Circle(float x, float y, float r, bool outline) {
  EllipseCore(x - r, y - r, x + r, y + r, WithAlpha(g_draw.colour), WithAlpha(g_draw.colour), outline);
}

void Draw_CircleColour(float x, float y, float r, uint32_t centre, uint32_t edge, bool outline) {
  EllipseCore(x - r, y - r, x + r, y + r, WithAlpha(centre), WithAlpha(edge), outline);
}

void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline) {
  EllipseCore(x1, y1, x2, y2, WithAlpha(g_draw.colour), WithAlpha(g_draw.colour), outline);
}

void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline) {
  EllipseCore(x1, y1, x2, y2, WithAlpha(centre), WithAlpha(edge), outline);
}

void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline) {
  const uint32_t c = g_draw.colour;
  Draw_TriangleColour(x1, y1, x2, y2, x3, y3, c, c, c, outline);
}

void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                         uint32_t c3, bool outline) {
  if (!GR_D3D_Device || !AllFinite(x1, y1, x2, y2, x3, y3)) return;
  const float z = g_draw.depth;
  const Vertex24 a{0, 0, WithAlpha(c1), x1 + kPixelOffsetX, y1 + kPixelOffsetY, z};
  const Vertex24 b{0, 0, WithAlpha(c2), x2 + kPixelOffsetX, y2 + kPixelOffsetY, z};
  const Vertex24 c{0, 0, WithAlpha(c3), x3 + kPixelOffsetX, y3 + kPixelOffsetY, z};
  if (outline) {
    Vertex24* v = Alloc24(PR_LINESTRIP, 4);
    v[0] = a;
    v[1] = b;
    v[2] = c;
    v[3] = a;
    return;
  }
  Vertex24* v = Alloc24(PR_TRIANGLELIST, 3);
  v[0] = a;
  v[1] = b;
  v[2] = c;
}

void Draw_Healthbar(float x1, float y1, float x2, float y2, double amount, uint32_t back, uint32_t minColour,
                    uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack, bool showBorder) {
  if (!GR_D3D_Device || !AllFinite(x1, y1, x2, y2) || !std::isfinite(amount)) return;
  if (showBack) {
    Draw_RectangleColour(x1, y1, x2, y2, back, back, back, back, false);
    if (showBorder) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
  }
  if (amount < 0.0) amount = 0.0;
  if (amount > 100.0) amount = 100.0;
  if (amount <= 0.0) return;
  const float f = static_cast<float>(amount / 100.0);
  switch (direction) {
    case 1: x1 = x2 - f * (x2 - x1); break;
    case 2: y2 = y1 + f * (y2 - y1); break;
    case 3: y1 = y2 - f * (y2 - y1); break;
    default: x2 = x1 + f * (x2 - x1); break;
  }
  const uint32_t colour = amount > 50.0 ? Colour_MergeRGB(midColour, maxColour, (amount - 50.0) / 50.0)
                                        : Colour_MergeRGB(minColour, midColour, amount / 50.0);
  Draw_RectangleColour(x1, y1, x2, y2, colour, colour, colour, colour, false);
  if (showBorder) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, true);
}

// --- User primitives ---

void Draw_PrimitiveBegin(int32_t type, int64_t texture) {
  g_draw.primType = type;
  g_draw.primCount = 0;
  g_draw.primTexture = -1;
  if (texture == -1) return;
  // Texture ids and page entries come with the texture table.
  Error_Report("Illegal texture supplied.");
}

void Draw_Vertex(float x, float y) { AddPrimitiveVertex(x, y, 0, 0, g_draw.colour); }

void Draw_VertexColour(float x, float y, uint32_t colour, double alpha) {
  AddPrimitiveVertex(x, y, 0, 0, Colour_AlphaToByte(alpha) << 24 | (colour & 0xFFFFFF));
}

void Draw_VertexTexture(float x, float y, float u, float v) { AddPrimitiveVertex(x, y, u, v, g_draw.colour); }

void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, double alpha) {
  AddPrimitiveVertex(x, y, u, v, Colour_AlphaToByte(alpha) << 24 | (colour & 0xFFFFFF));
}

void Draw_PrimitiveEnd() {
  const int32_t type = g_draw.primType, n = g_draw.primCount;
  if (type < PR_POINTLIST || type > PR_TRIANGLEFAN || !GR_D3D_Device) return;
  int32_t primitives = 0;
  switch (type) {
    case PR_POINTLIST: primitives = n; break;
    case PR_LINELIST: primitives = n / 2; break;
    case PR_LINESTRIP: primitives = n - 1; break;
    case PR_TRIANGLELIST: primitives = n / 3; break;
    default: primitives = n - 2; break;
  }
  if (primitives <= 0) return;
  // A list draws only whole primitives; a stray vertex would pair with the
  // next shape of the same batch.
  int32_t count = n;
  if (type == PR_LINELIST) count = primitives * 2;
  if (type == PR_TRIANGLELIST) count = primitives * 3;
  for (int32_t i = 0; i < count; ++i) {
    const Vertex24& p = g_draw.primVerts[i];
    if (!AllFinite(p.x, p.y, p.u, p.v)) return;
  }
  auto* v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(type, nullptr, VF_UV_COLOUR_POSITION, count));
  std::memcpy(v, g_draw.primVerts, sizeof(Vertex24) * static_cast<size_t>(count));
}

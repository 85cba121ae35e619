// The draw colour and alpha, the circle precision, and the shapes behind the
// drawing built-ins: points, lines, wide lines, rectangles, rounded
// rectangles, ellipses and circles, triangles, health bars and user
// primitives. Every shape becomes vertices of the vertex builder; untextured
// shapes use the 1x1 white texture, so they batch with each other.
//
// Shapes with a non-finite coordinate, size or width draw nothing.
// Main thread only.
#pragma once

#include <cstdint>

struct GPUTexture;

// --- Colour and state ---
uint32_t Draw_SetColour(uint32_t colour);  // the new colour word (alpha on top)
uint32_t Draw_SetAlpha(double alpha);
uint32_t Draw_GetColour();
double Draw_GetAlpha();
uint32_t Colour_MakeRGBBytes(int32_t r, int32_t g, int32_t b);
uint32_t Colour_AlphaToByte(double alpha);
uint32_t Colour_MergeRGB(uint32_t c1, uint32_t c2, double t);
void Draw_InitCircleTables();
void Draw_SetCirclePrecision(int32_t sides);
int32_t Draw_GetCirclePrecision();
void Draw_SetDepth(float depth);  // clamped to -16000..16000
float Draw_GetDepth();
// Four corner colours (one per quad corner) for a colour and an alpha.
const uint32_t* Draw_GetCornerColours(uint32_t colour, double alpha);
void Draw_SetCornerIds(bool on);
bool Draw_GetCornerIds();
// Flush, then clear colour, depth and stencil.
void Draw_Clear(uint32_t colour);
void Draw_ClearAlpha(uint32_t colour, double alpha);

// The white texture of untextured shapes (made by the device start).
void Draw_CreateWhiteTexture();
void Draw_ReleaseWhiteTexture();
GPUTexture* Draw_WhiteTexture();
// Colour, alpha, depth, precision and the user primitive back to their start.
void Draw_ResetState();

// --- Shapes ---
void Draw_Point(float x, float y);
void Draw_PointColour(float x, float y, uint32_t colour);
void Draw_Line(float x1, float y1, float x2, float y2);
void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2);
void Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2);
void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                          bool outline);
void Draw_RoundRect(float x1, float y1, float x2, float y2, float cornerW, float cornerH, bool outline);
void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float cornerW, float cornerH, uint32_t centre,
                          uint32_t edge, bool outline);
void Draw_Circle(float x, float y, float r, bool outline);
void Draw_CircleColour(float x, float y, float r, uint32_t centre, uint32_t edge, bool outline);
void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2,
                         uint32_t c3, bool outline);
void Draw_Healthbar(float x1, float y1, float x2, float y2, double amount, uint32_t back, uint32_t minColour,
                    uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack, bool showBorder);

// --- User primitives ---
// texture: -1 for none; other values need the texture table and report
// "Illegal texture supplied." until it exists.
void Draw_PrimitiveBegin(int32_t type, int64_t texture);
void Draw_Vertex(float x, float y);
void Draw_VertexColour(float x, float y, uint32_t colour, double alpha);
void Draw_VertexTexture(float x, float y, float u, float v);
void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, double alpha);
void Draw_PrimitiveEnd();

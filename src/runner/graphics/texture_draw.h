// Texture drawing: whole pages, page entries (TPEs, which know their place on
// the page and the border cropped from the image), parts, four free
// corners and tiling, as textured quads of the vertex batch.
//
// Each member returns true when it drew (or, for a TPE part, when cropping
// left nothing to draw) and false when its texture cannot be used. Members
// taking a texture id draw nothing until the page is loaded (the first call
// starts the load); TPE members draw the fallback texture meanwhile. Angles
// are in radians. Colours are colour words (red low); alpha is 0..1.
// Main thread only.
#pragma once

#include <cstdint>

struct GPUTexture;
struct TPageEntry;

bool GR_Texture_Draw(int32_t id, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                     float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawTPE(TPageEntry* tpe, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                        float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y, float xScale,
                         float yScale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawPartTPE(TPageEntry* tpe, float left, float top, float width, float height, float x, float y,
                            float xScale, float yScale, float angle, uint32_t colour, float alpha);
bool GR_Texture_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xScale, float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha);
bool GR_Texture_DrawGeneralTPE(TPageEntry* tpe, float left, float top, float width, float height, float x, float y,
                               float xScale, float yScale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                               uint32_t c4, float alpha);
// Corners top-left, top-right, bottom-right, bottom-left.
bool GR_Texture_DrawPosTPE(TPageEntry* tpe, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                           float y4, uint32_t colour, float alpha);
bool GR_Texture_DrawSimple(int32_t id, float x, float y);
bool GR_Texture_DrawSimpleTPE(TPageEntry* tpe, float x, float y);
bool GR_Texture_DrawTiled(int32_t id, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                          bool tileX, bool tileY, float areaLeft, float areaTop, float areaWidth, float areaHeight,
                          uint32_t colour, float alpha);
// What tiled drawing asks of the camera table: whether there is an active
// camera that is not 2D (none is active while the table does not answer).
struct TextureDrawHooks {
  bool (*activeCameraNot2D)() = nullptr;
};
TextureDrawHooks& TextureDraw_Hooks();

// Tiles over the current cull rectangle; with data of major version 2 or
// later and an active camera that is not 2D, draws the image once.
bool GR_Texture_DrawTiledTPE(TPageEntry* tpe, float xOrigin, float yOrigin, float x, float y, float xScale,
                             float yScale, bool tileX, bool tileY, uint32_t colour, float alpha);
// One quad with the four packed colours; always true.
bool GR_Texture_DrawQuad(GPUTexture* texture, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                         float y4, float uLeft, float vTop, float uRight, float vBottom, uint32_t c1, uint32_t c2,
                         uint32_t c3, uint32_t c4);

// The packed colour of a draw: alpha × 255 cut toward zero and clamped on
// top of the 24-bit colour; rounded to nearest (ties to even) when asked.
uint32_t Texture_PackColour(uint32_t colour, float alpha, bool roundAlpha);

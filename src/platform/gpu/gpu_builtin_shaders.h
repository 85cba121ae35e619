// The built-in shader pairs the vertex builder draws with when no game shader
// is current, as GLSL texts, and the byte layouts of the constant buffers
// they read (std140, so the structs below upload unchanged).
//
// Pairs (index 1..4):
//   1 format 36 (position, normal, colour, uv), unlit: texture x colour
//   2 format 36, lit by the ambient colour, 8 directional and 8 point lights
//   3 format 16 (position, colour) and other untextured formats
//   4 format 24 (uv, colour, position): texture x colour
//   5 format 24, distance-field glyphs: colour with the alpha of the edge
//     the texture's alpha describes (0.5 on the outline)
// Every pair applies the alpha test (a pixel passes only when its alpha is
// above the reference) and linear fog. Matrices are row-major with row
// vectors on the left, as the graphics layer builds them.
#pragma once

#include <cstdint>

#include "platform/gpu/gpu_device.h"

namespace gpu {

// Constant-buffer slots (the numbers in the GLSL block names).
constexpr uint32_t kMatrixBufferSlot = 0;          // vertex stage
constexpr uint32_t kVertexMaterialBufferSlot = 1;  // vertex stage
constexpr uint32_t kLightingBufferSlot = 2;        // vertex stage
constexpr uint32_t kPixelMaterialBufferSlot = 0;   // pixel stage
constexpr uint32_t kBuiltinTextureSlot = 0;        // "simpleTexture"

struct MatrixConstants {             // 192 bytes
  float worldmat[16];
  float worldviewmat[16];
  float worldviewprojmat[16];
};
struct VertexMaterialConstants {     // 16 bytes
  int32_t lightingenable;
  int32_t fogenable;
  float fogstart;
  float rcpfogrange;                 // 1 / (fog end - fog start)
};
struct LightEntry {                  // a light's 8 floats
  float x, y, z;                     // direction (directional) or position (point)
  float w;                           // range
  float r, g, b, a;                  // colour
};
struct LightingConstants {           // 528 bytes
  float ambientcol[4];
  LightEntry dirlights[8];
  LightEntry pointlights[8];
};
struct PixelMaterialConstants {      // 32 bytes
  int32_t fogenable;
  float fogcol[3];                   // 0..1
  int32_t alphatestenable;
  float alpharef;                    // alpha reference / 255
  float pad[2];
};
static_assert(sizeof(MatrixConstants) == 192 && sizeof(VertexMaterialConstants) == 16);
static_assert(sizeof(LightingConstants) == 528 && sizeof(PixelMaterialConstants) == 32);

struct BuiltinShaderPair {
  const char* name;                  // e.g. "builtin_lit"
  ShaderSource vertex;
  ShaderSource pixel;
};
constexpr int kBuiltinPairCount = 5;
// The pair with this index (1..4); null for any other index.
const BuiltinShaderPair* BuiltinShaders(int pair);

}  // namespace gpu

// GIF capture: gif_open, gif_add_surface, gif_save and gif_save_buffer.
// Scripts record frames from surfaces into an animated GIF (giflib writes
// the file) that ends up in a file or a byte buffer.
//
// Surfaces belong to the graphics layer, which reaches this family through
// GifSurfaceSource; until one is installed no surface exists and
// gif_add_surface refuses every id.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "runner/script/builtins.h"

class GifSurfaceSource {
 public:
  virtual ~GifSurfaceSource() = default;
  virtual bool Exists(int32_t surface) = 0;
  // The surface's texture format number (6 is 8-bit RGBA).
  virtual int32_t Format(int32_t surface) = 0;
  // The whole surface, rows top to bottom, 4 bytes a pixel (R, G, B, A);
  // false when the read-back fails.
  virtual bool ReadPixels(int32_t surface, int32_t& width, int32_t& height, std::vector<uint8_t>& rgba) = 0;
};

// Installs the surface source (null: none). Not owned.
void GifCapture_SetSurfaceSource(GifSurfaceSource* source);

// The fixed 256-colour palette: entry r × 32 + g × 4 + b for 3 bits of red,
// 3 of green and 2 of blue, and the entry a colour maps to.
std::array<uint8_t, 3> GifCapture_FixedColour(int entry);
int GifCapture_FixedEntry(uint8_t r, uint8_t g, uint8_t b);

// Closes every open GIF without writing it and frees their buffers (the
// runner's reset and tests).
void GifCapture_Reset();

ZQ_BUILTIN(F_GifOpen);         // gif_open(width, height, [background colour])
ZQ_BUILTIN(F_GifAddSurface);   // gif_add_surface(gif, surface, delay, [x, y], [palette mode])
ZQ_BUILTIN(F_GifSave);         // gif_save(gif, file name)
ZQ_BUILTIN(F_GifSaveBuffer);   // gif_save_buffer(gif)

// Registers the four built-ins (the misc family does, with the 2.x
// behaviour flag on).
void Register_GifFunctions();

// Placeholder art for the game's sprites until real art exists: every frame
// is a framed box showing the sprite's index (and, for a sprite of several
// frames, the frame number), drawn in the size the registry gives and packed
// with all the others onto a few PNG texture pages. A missing picture is
// plain to see but never breaks drawing or collisions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "datafile/writer.h"
#include "gamedata/registry.h"

namespace gamedata {

// The size of a sprite whose row gives none ("-"); its origin, when the row
// gives none, is the top-left corner (0, 0).
inline constexpr int32_t DEFAULT_SPRITE_SIZE = 32;
// The largest texture page the placeholders are packed onto (a size every
// GPU the runner targets takes); the last page is cut to the rows it uses.
inline constexpr int32_t PLACEHOLDER_PAGE_SIZE = 2048;

// Pixel colours, as 32-bit words whose bytes in memory are R, G, B, A.
inline constexpr uint32_t PLACEHOLDER_BORDER = 0xFFFF00FFu;  // opaque magenta
inline constexpr uint32_t PLACEHOLDER_FILL = 0xA0302020u;    // dark, see-through
inline constexpr uint32_t PLACEHOLDER_INDEX_INK = 0xFFFFFFFFu;  // the sprite's index
inline constexpr uint32_t PLACEHOLDER_FRAME_INK = 0xFF00FFFFu;  // the frame number (yellow)

// One placeholder frame of width × height pixels, rows top first: a one-pixel
// border, the fill, the sprite's index centred and, when frameCount is above
// 1, the frame number on a line below it, both in 3 × 5 digits scaled up as
// far as the box allows (clipped when even the smallest does not fit).
std::vector<uint32_t> PlaceholderFrame(int32_t sprite, int32_t frame, int32_t frameCount, int32_t width,
                                       int32_t height);

// A sprite record for every sprite row of the registry (its name, size,
// frame count and origin), its frames drawn by PlaceholderFrame on PNG
// texture pages appended to file. Records collide by their full-frame box, so
// they carry no masks. False, with the reason, when a frame is larger than a
// page or a page cannot be encoded.
bool AddPlaceholderSprites(const Registry& registry, zqdata::DataFile* file, std::string* error);

}  // namespace gamedata

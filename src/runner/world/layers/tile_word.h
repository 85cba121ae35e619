// The 32-bit word a tilemap cell holds: a tile index and three transform
// flags. The bits between the index and the flags, and the top bit, belong
// to nobody here: every setter carries them through unchanged.
#pragma once

#include <cstdint>

constexpr uint32_t TILE_INDEX_MASK = 0x7FFFFu;  // 0 = empty cell
constexpr uint32_t TILE_MIRROR_BIT = 0x10000000u;
constexpr uint32_t TILE_FLIP_BIT = 0x20000000u;
constexpr uint32_t TILE_ROTATE_BIT = 0x40000000u;
constexpr uint32_t TILE_DEFAULT_MASK = 0x7FFFFFFFu;

inline uint32_t Tile_GetIndex(uint32_t data) { return data & TILE_INDEX_MASK; }
inline bool Tile_IsEmpty(uint32_t data) { return (data & TILE_INDEX_MASK) == 0; }
inline bool Tile_GetMirror(uint32_t data) { return (data & TILE_MIRROR_BIT) != 0; }
inline bool Tile_GetFlip(uint32_t data) { return (data & TILE_FLIP_BIT) != 0; }
inline bool Tile_GetRotate(uint32_t data) { return (data & TILE_ROTATE_BIT) != 0; }

inline uint32_t Tile_SetEmpty(uint32_t data) { return data & ~TILE_INDEX_MASK; }
// The index is deliberately not masked: bits above the index field land in
// the flag bits, as scripts have always seen.
inline uint32_t Tile_SetIndex(uint32_t data, uint32_t index) { return (data & ~TILE_INDEX_MASK) | index; }
inline uint32_t Tile_SetBit(uint32_t data, uint32_t bit, bool on) { return on ? (data | bit) : (data & ~bit); }

// The mask every cell word is ANDed with (together with the tilemap's own
// mask) before it is decoded for drawing or checked against a tileset.
uint32_t Tilemap_GetGlobalMask();
void Tilemap_SetGlobalMask(uint32_t mask);
// Back to TILE_DEFAULT_MASK; the layer record pools call it when they are
// made.
inline void Tilemap_ResetGlobalMask() { Tilemap_SetGlobalMask(TILE_DEFAULT_MASK); }

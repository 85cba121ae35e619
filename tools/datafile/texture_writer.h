// The writer's view of texture pages and what names rectangles on them:
// the TPAG, TXTR, EMBI and BGND chunks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqdata {

// A rectangle on a texture page (one TPAG record).
struct TPageEntryDef {
  int16_t x = 0, y = 0, width = 0, height = 0;
  int16_t xOffset = 0, yOffset = 0;
  int16_t targetWidth = 0, targetHeight = 0;
  int16_t fullWidth = 0, fullHeight = 0;
  int16_t page = 0;  // position of its page in texturePages
};

// A texture page (one TXTR record): an image blob in the file, or a page
// stored outside it (external) with its size.
struct TexturePageDef {
  bool scaleAllowed = false;
  uint32_t mipLimit = 0;
  bool external = false;
  std::vector<uint8_t> blob;    // written when not external
  int32_t width = 0, height = 0;  // written for every page; read for external ones
  int32_t numberInGroup = 0;
};

// The "RAW " blob of width × height pixels (32-bit RGBA, rows top first).
std::vector<uint8_t> RawImageBlob(int32_t width, int32_t height, const std::vector<uint32_t>& pixels);
// The same pixels as an 8-bit RGBA PNG (each pixel's bytes in memory order
// R, G, B, A, as for RawImageBlob); empty when encoding fails.
std::vector<uint8_t> PngImageBlob(int32_t width, int32_t height, const std::vector<uint32_t>& pixels);

struct EmbeddedImageDef {
  std::string name;
  int32_t pageEntry = -1;  // index into pageEntries, -1: none
};

struct BackgroundDef {
  std::string name;
  bool empty = false;  // written as a 0 offset
  bool transparent = false, smooth = false, preload = false;
  int32_t pageEntry = -1;  // index into pageEntries, -1: none
  int32_t tilesetVersion = 2;
  int32_t tileWidth = 0, tileHeight = 0, tileSeparatorX = 0, tileSeparatorY = 0, tileColumns = 0;
  int32_t framesPerTile = 1;
  uint64_t frameLength = 0;
  std::vector<int32_t> frames;  // tile count × frames per tile tile ids
};

namespace detail {
class Builder;
// Writes the chunks that have entries; TPAG first, so the others can point
// at its records. False (with the reason) for an index out of range.
bool WriteTextures(Builder& b, const std::vector<TPageEntryDef>& entries, const std::vector<TexturePageDef>& pages,
                   const std::vector<EmbeddedImageDef>& embedded, bool writeEmbedded,
                   const std::vector<BackgroundDef>& backgrounds, std::string* error,
                   std::vector<uint32_t>* entryOffsetsOut = nullptr);
}  // namespace detail

}  // namespace zqdata

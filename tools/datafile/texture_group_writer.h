// The writer's view of a texture group: one record of the TGIN chunk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zqdata {

struct TextureGroupDef {
  std::string name;
  std::string directory;  // of its external page files; "" writes no text
  std::string extension;  // of its external page files, with the dot; "" writes no text
  // 0 pages inside the data file, 1 loaded as a whole on first use, other
  // values one page at a time.
  int32_t loadType = 0;
  std::vector<int32_t> pages;  // positions in the TXTR chunk
  std::vector<int32_t> sprites, fonts, tilesets;
};

namespace detail {
class Builder;
// The TGIN chunk: version 1, u32 count, count u32 record offsets; record:
// name, directory, extension, load type, then the offsets of the page,
// sprite, font and tileset lists (each a u32 count and its entries).
void WriteTextureGroups(Builder& b, const std::vector<TextureGroupDef>& groups);
}  // namespace detail

}  // namespace zqdata

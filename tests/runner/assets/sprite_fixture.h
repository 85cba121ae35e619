// Loading written data files with the sprite reader (and the texture
// readers it points into), and what the sprite tests build their files from.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafile/writer.h"
#include "runner/assets/sprites.h"
#include "runner/graphics/texture_table.h"
#include "runner/world/collision/collision_sprite.h"
#include "runner/world/datafile/datafile_test_support.h"

namespace spritetest {

inline zqdata::TPageEntryDef Entry(int16_t x, int16_t w, int16_t h) {
  zqdata::TPageEntryDef e;
  e.x = x;
  e.width = e.targetWidth = e.fullWidth = w;
  e.height = e.targetHeight = e.fullHeight = h;
  return e;
}

// A file with one 16 x 8 page and four entries on it.
inline zqdata::DataFile PagesFile(int32_t majorVersion = 2) {
  zqdata::DataFile file;
  file.header.majorVersion = majorVersion;
  zqdata::TexturePageDef page;
  page.blob = zqdata::RawImageBlob(16, 8, std::vector<uint32_t>(16 * 8, 0xFFFFFFFFu));
  page.width = 16;
  page.height = 8;
  file.texturePages = {page};
  file.pageEntries = {Entry(0, 4, 4), Entry(4, 4, 4), Entry(8, 4, 4), Entry(12, 4, 4)};
  return file;
}

// A mask of w x h from rows of '#' (solid) and '.'.
inline std::vector<uint8_t> Mask(int32_t w, const std::vector<std::string>& rows) {
  const int32_t stride = (w + 7) / 8;
  std::vector<uint8_t> bytes(static_cast<size_t>(stride) * rows.size(), 0);
  for (size_t y = 0; y < rows.size(); ++y)
    for (int32_t x = 0; x < w && x < static_cast<int32_t>(rows[y].size()); ++x)
      if (rows[y][static_cast<size_t>(x)] == '#') bytes[y * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
  return bytes;
}

inline zqdata::SpriteDef Bitmap(const std::string& name, int32_t w, int32_t h, std::vector<int32_t> frames) {
  zqdata::SpriteDef s;
  s.name = name;
  s.width = w;
  s.height = h;
  s.bboxRight = w - 1;
  s.bboxBottom = h - 1;
  s.frames = std::move(frames);
  return s;
}

}  // namespace spritetest

// Loads files through both passes with the texture and sprite readers; the
// tables stay filled until the next load or the end of the test.
struct SpriteFileFixture : DataFileFixture {
  void SetUp() override {
    DataFileFixture::SetUp();
    Install();
  }
  void TearDown() override {
    Sprite_DestroyAll();
    CollisionSprite_Clear();
    Texture_FreeAll();
    DataFileFixture::TearDown();
  }
  static void Install() {
    Textures_InstallLoader();
    Sprites_InstallLoader();
  }
  // Writes and loads; the load's status.
  GameFileStatus LoadFile(const zqdata::DataFile& file, zqdata::Layout* layout = nullptr) {
    bytes = dft::Write(file, layout);
    return Load(bytes);
  }
  // The file offset of sprite record i in bytes (after a LoadFile with a
  // layout).
  uint32_t RecordOffset(const zqdata::Layout& layout, uint32_t i) const {
    return dft::WordAt(bytes, layout.chunkOffsets.at("SPRT") + 8 + 4 + 4 * i);
  }
  std::vector<uint8_t> bytes;
};

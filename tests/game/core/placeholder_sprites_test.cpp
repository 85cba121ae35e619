// The game's sprites until real art exists: each frame a framed box with the
// sprite's index (and frame number), packed onto a few PNG pages, and the
// runner's sprite table after the real start-up holding every sprite of the
// registry with its name, size, frames and origin, each frame's page
// rectangle showing that frame's picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/core/bootstrap/game_start_fixture.h"
#include "game/registry/ids.h"
#include "gamedata/placeholder_sprites.h"
#include "runner/assets/sprites.h"
#include "runner/graphics/image_decode.h"
#include "runner/graphics/texture_table.h"
#include "runner/world/objects/object.h"

namespace {

using gamedata::PLACEHOLDER_BORDER;
using gamedata::PLACEHOLDER_FILL;
using gamedata::PLACEHOLDER_FRAME_INK;
using gamedata::PLACEHOLDER_INDEX_INK;

size_t CountOf(const std::vector<uint32_t>& pixels, uint32_t colour) {
  return static_cast<size_t>(std::count(pixels.begin(), pixels.end(), colour));
}

bool BorderIsWhole(const std::vector<uint32_t>& px, int32_t w, int32_t h) {
  for (int32_t x = 0; x < w; ++x)
    if (px[static_cast<size_t>(x)] != PLACEHOLDER_BORDER ||
        px[static_cast<size_t>((h - 1) * w + x)] != PLACEHOLDER_BORDER)
      return false;
  for (int32_t y = 0; y < h; ++y)
    if (px[static_cast<size_t>(y * w)] != PLACEHOLDER_BORDER || px[static_cast<size_t>(y * w + w - 1)] != PLACEHOLDER_BORDER)
      return false;
  return true;
}

const std::string kAssetsHead = "kind\tindex\tname\twidth\theight\tframes\txorigin\tyorigin\tcontents\n";

}  // namespace

TEST(PlaceholderSprites, FrameIsABorderedBoxWithTheSpritesNumbers) {
  struct Case {
    const char* what;
    int32_t sprite, frame, frames, w, h;
    size_t indexInk;  // 0: only "some"
    bool frameInk;
  };
  const Case cases[] = {
      // "1" has 8 glyph pixels; in a 32 x 32 box a glyph pixel is 5 x 5.
      {"one digit, as large as fits", 1, 0, 1, 32, 32, 8 * 25, false},
      {"the last sprite's last frame", 4013, 284, 285, 32, 32, 0, true},
      {"a wide strip", 1752, 6, 7, 120, 24, 0, true},
      {"a box too small for any digit", 8, 0, 1, 4, 4, 0, false},
      {"a box of one pixel", 5, 0, 3, 1, 1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<uint32_t> px = gamedata::PlaceholderFrame(c.sprite, c.frame, c.frames, c.w, c.h);
    ASSERT_EQ(px.size(), static_cast<size_t>(c.w * c.h));
    EXPECT_TRUE(BorderIsWhole(px, c.w, c.h)) << "text never covers the border";
    if (c.w * c.h == 1) continue;
    if (c.indexInk != 0) EXPECT_EQ(CountOf(px, PLACEHOLDER_INDEX_INK), c.indexInk);
    else EXPECT_GT(CountOf(px, PLACEHOLDER_INDEX_INK), 0u);
    EXPECT_EQ(CountOf(px, PLACEHOLDER_FRAME_INK) > 0, c.frameInk);
    EXPECT_GT(CountOf(px, PLACEHOLDER_FILL), 0u);
  }
  // The "1" is centred: its foot (glyph row 4, 111) spans x 8..22 on rows
  // 23..27, its head (010) leaves x 8 empty.
  const std::vector<uint32_t> one = gamedata::PlaceholderFrame(1, 0, 1, 32, 32);
  EXPECT_EQ(one[27 * 32 + 8], PLACEHOLDER_INDEX_INK);
  EXPECT_EQ(one[23 * 32 + 22], PLACEHOLDER_INDEX_INK);
  EXPECT_EQ(one[28 * 32 + 15], PLACEHOLDER_FILL);
  EXPECT_EQ(one[3 * 32 + 8], PLACEHOLDER_FILL);
  EXPECT_EQ(one[3 * 32 + 13], PLACEHOLDER_INDEX_INK);
  // Frames of one sprite differ, so a frame drawn for another shows.
  EXPECT_NE(gamedata::PlaceholderFrame(51, 4, 10, 32, 32), gamedata::PlaceholderFrame(51, 5, 10, 32, 32));
}

TEST(PlaceholderSprites, FramesArePackedOntoFewPagesWithoutOverlap) {
  gamedata::Registry reg;
  std::string error;
  ASSERT_TRUE(gamedata::Registry_Load(ZQ_REGISTRY_DIR, &reg, &error)) << error;
  zqdata::DataFile file;
  ASSERT_TRUE(gamedata::GameData_Build(reg, &file, &error)) << error;
  ASSERT_EQ(file.sprites.size(), reg.sprites.size());
  size_t frames = 0;
  for (const gamedata::AssetRow& row : reg.sprites) frames += static_cast<size_t>(row.frames);
  ASSERT_EQ(file.pageEntries.size(), frames);
  // A 2048 x 2048 page holds 4096 default-sized frames.
  EXPECT_LE(file.texturePages.size(), (frames * 32 * 32 + 2048 * 2048 - 1) / (2048 * 2048) + 1);
  for (const zqdata::TexturePageDef& page : file.texturePages) {
    ASSERT_GE(page.blob.size(), 8u);
    EXPECT_EQ(std::memcmp(page.blob.data(), "\x89PNG\r\n\x1a\n", 8), 0);
  }
  std::vector<const zqdata::TPageEntryDef*> entries;
  for (const zqdata::TPageEntryDef& e : file.pageEntries) {
    ASSERT_LT(static_cast<size_t>(e.page), file.texturePages.size());
    const zqdata::TexturePageDef& page = file.texturePages[static_cast<size_t>(e.page)];
    ASSERT_TRUE(e.x >= 0 && e.y >= 0 && e.x + e.width <= page.width && e.y + e.height <= page.height)
        << e.x << "," << e.y << " on page " << e.page;
    entries.push_back(&e);
  }
  // Sorted by page and left edge, an entry can only overlap those after it
  // that start before its right edge.
  std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
    return a->page != b->page ? a->page < b->page : a->x < b->x;
  });
  size_t overlaps = 0;
  for (size_t i = 0; i < entries.size(); ++i)
    for (size_t j = i + 1; j < entries.size() && entries[j]->page == entries[i]->page &&
                           entries[j]->x < entries[i]->x + entries[i]->width;
         ++j)
      if (entries[j]->y < entries[i]->y + entries[i]->height && entries[i]->y < entries[j]->y + entries[j]->height)
        ++overlaps;
  EXPECT_EQ(overlaps, 0u);
}

TEST(PlaceholderSprites, RefusesASpriteLargerThanAPage) {
  gamedata::Registry reg;
  std::string error;
  ASSERT_TRUE(gamedata::Registry_Parse("index\tname\tparent\tpersistent\tvisible\tdepth\tsprite\tevents\n",
                                       kAssetsHead + "sprite\t0\tsA\t16\t16\t1\t0\t0\t-\n"
                                                     "sprite\t1\tsHuge\t4096\t16\t1\t0\t0\t-\n",
                                       &reg, &error))
      << error;
  zqdata::DataFile file;
  EXPECT_FALSE(gamedata::AddPlaceholderSprites(reg, &file, &error));
  EXPECT_NE(error.find("sprite 1 is larger than a texture page"), std::string::npos) << error;
}

TEST_F(GameStart, DataFileHoldsEverySpriteOfTheRegistry) {
  Start();
  ASSERT_EQ(Sprite_CountExisting(), game::SPRITE_COUNT);
  for (const gamedata::AssetRow& row : registry.sprites) {
    SCOPED_TRACE(row.name);
    const CSprite* sprite = Sprite_Get(row.index);
    ASSERT_NE(sprite, nullptr);
    EXPECT_STREQ(Sprite_GetName(row.index), row.name.c_str());
    EXPECT_EQ(Sprite_FindByName(row.name.c_str()), row.index);
    EXPECT_EQ(sprite->frameCount, row.frames);
    EXPECT_EQ(sprite->width, row.width > 0 ? row.width : gamedata::DEFAULT_SPRITE_SIZE);
    EXPECT_EQ(sprite->height, row.height > 0 ? row.height : gamedata::DEFAULT_SPRITE_SIZE);
    EXPECT_EQ(sprite->originX, row.xorigin);
    EXPECT_EQ(sprite->originY, row.yorigin);
    for (int32_t f = 0; f < row.frames; ++f) ASSERT_NE(sprite->FrameEntry(f), nullptr) << f;
  }
  EXPECT_FALSE(Sprite_Exists(game::SPRITE_COUNT));
  // The sprite the game's code names by number, and those objects draw with.
  const CSprite* strip = Sprite_Get(game::spr::sSprite1752);
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->frameCount, 7);
  EXPECT_EQ(strip->width, 120);
  EXPECT_EQ(strip->originX, 60);
  for (const gamedata::ObjectRow& row : registry.objects) {
    if (row.sprite.empty()) continue;
    const int32_t index = Object_Get(row.index)->spriteIndex;
    ASSERT_TRUE(Sprite_Exists(index)) << row.name;
    EXPECT_EQ(Sprite_Get(index)->frameCount,
              registry.sprites[static_cast<size_t>(registry.AssetIndex(gamedata::AssetKind::Sprite, row.sprite))].frames);
  }
}

// Read back from the page the runner loaded each entry from: the entry's
// rectangle holds exactly its own frame's picture, border included.
TEST_F(GameStart, PlaceholderFramesShowOnTheirPages) {
  Start();
  zqdata::DataFile file;
  std::string error;
  ASSERT_TRUE(gamedata::GameData_Build(registry, &file, &error)) << error;
  std::vector<DecodedImage> pages(file.texturePages.size());
  for (size_t p = 0; p < pages.size(); ++p)
    ASSERT_TRUE(Image_Decode(file.texturePages[p].blob.data(), file.texturePages[p].blob.size(), pages[p]))
        << pages[p].error;
  struct Shown {
    int32_t sprite, frame;
  };
  const Shown shown[] = {{0, 0}, {game::spr::sSprite1752, 6}, {game::SPRITE_COUNT - 1, 0}, {51, 9}};
  for (const Shown& s : shown) {
    SCOPED_TRACE(std::to_string(s.sprite) + " frame " + std::to_string(s.frame));
    const CSprite* sprite = Sprite_Get(s.sprite);
    ASSERT_NE(sprite, nullptr);
    ASSERT_LT(s.frame, sprite->frameCount);
    const TPageEntry* entry = sprite->FrameEntry(s.frame);
    ASSERT_NE(entry, nullptr);
    int32_t page = -1;
    for (int32_t p = 0; p < Texture_PageCount(); ++p)
      if (Texture_IdOfPage(p) == entry->texture) page = p;
    ASSERT_GE(page, 0) << "the entry's texture is a page of the file";
    ASSERT_LT(static_cast<size_t>(page), pages.size());
    const DecodedImage& image = pages[static_cast<size_t>(page)];
    ASSERT_EQ(entry->width, sprite->width);
    ASSERT_EQ(entry->height, sprite->height);
    ASSERT_LE(entry->x + entry->width, image.width);
    ASSERT_LE(entry->y + entry->height, image.height);
    std::vector<uint32_t> read(static_cast<size_t>(entry->width) * static_cast<size_t>(entry->height));
    for (int32_t y = 0; y < entry->height; ++y)
      std::memcpy(&read[static_cast<size_t>(y * entry->width)],
                  &image.pixels[(static_cast<size_t>(entry->y + y) * static_cast<size_t>(image.width) +
                                 static_cast<size_t>(entry->x)) * 4],
                  static_cast<size_t>(entry->width) * 4);
    EXPECT_TRUE(BorderIsWhole(read, entry->width, entry->height));
    EXPECT_EQ(read, gamedata::PlaceholderFrame(s.sprite, s.frame, sprite->frameCount, sprite->width, sprite->height));
  }
}

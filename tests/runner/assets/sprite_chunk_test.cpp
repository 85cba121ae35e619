// The SPRT chunk read from written data files: each record layout, empty
// slots, names, masks and page entries in place, and records that do not fit
// the file refused with the sprite named.
#include <gtest/gtest.h>

#include <cstring>

#include "runner/assets/sequence_model.h"
#include "sprite_fixture.h"

namespace {

using spritetest::Bitmap;
using spritetest::Mask;

// Sprites of every layout a version-2 file can hold.
zqdata::DataFile EveryLayoutFile() {
  zqdata::DataFile file = spritetest::PagesFile(2);
  zqdata::SpriteDef legacy = Bitmap("sprLegacy", 10, 2, {0, 1, 2});
  legacy.legacy = true;
  legacy.masks = {Mask(10, {"#........#", ".########."})};
  legacy.originX = 3;
  legacy.collisionKind = 0;
  zqdata::SpriteDef empty;
  empty.empty = true;
  zqdata::SpriteDef v1 = Bitmap("sprV1", 4, 4, {3, -1});
  v1.version = 1;
  v1.playbackSpeed = 12.5f;
  v1.playbackSpeedType = 1;
  v1.masks = {Mask(4, {"#...", "....", "....", "...."}), Mask(4, {"....", "....", "....", "...#"})};
  v1.removeBackground = false;
  v1.bboxMode = 2;
  v1.bboxLeft = 1;
  v1.bboxTop = 2;
  zqdata::SpriteDef v2 = Bitmap("sprV2", 4, 4, {0});
  v2.version = 2;
  v2.originX = 1;  // replaced by the sequence's origin
  v2.hasSequence = true;
  v2.sequenceOriginX = 2;
  v2.sequenceOriginY = 3;
  zqdata::SpriteDef v3 = Bitmap("sprV3", 4, 4, {1, 2});
  v3.version = 3;
  v3.hasNineSlice = true;
  v3.nineSlice = {1, 2, 3, 4, true, {0, 1, 2, 3, 4}};
  zqdata::SpriteDef vector = Bitmap("sprVector", 4, 4, {2, 3});
  vector.kind = 1;
  vector.vectorData = {1, 2, 3};
  zqdata::SpriteDef skeleton = Bitmap("sprSkeleton", 4, 4, {0});
  skeleton.kind = 2;
  skeleton.skeletonJson = "{}";
  skeleton.skeletonAtlas = "atlas";
  file.sprites = {legacy, empty, v1, v2, v3, vector, skeleton};
  return file;
}

class SpriteChunk : public SpriteFileFixture {};

TEST_F(SpriteChunk, EveryRecordLayoutLoads) {
  ASSERT_EQ(LoadFile(EveryLayoutFile()), GAMEFILE_OK) << GameFile_LastError();
  ASSERT_EQ(Sprite_Count(), 7);
  EXPECT_EQ(Sprite_CountExisting(), 6);

  const CSprite* legacy = Sprite_Get(0);
  ASSERT_NE(legacy, nullptr);
  EXPECT_STREQ(legacy->name, "sprLegacy");
  EXPECT_EQ(legacy->index, 0);
  EXPECT_EQ(legacy->kind, eSpriteKind_Bitmap);
  EXPECT_EQ(legacy->frameCount, 3);
  EXPECT_EQ(legacy->width, 10);
  EXPECT_EQ(legacy->originX, 3);
  EXPECT_EQ(legacy->collisionKind, 0);
  EXPECT_TRUE(legacy->fromDataFile);
  EXPECT_EQ(legacy->maskCount, 1);
  EXPECT_FALSE(legacy->maskPerFrame);  // 1 mask for 3 frames
  EXPECT_FLOAT_EQ(legacy->playbackSpeed, 30.0f);
  // Page entries and masks are the file's own, used in place.
  EXPECT_EQ(legacy->frames[1], TPageEntry_Get(1));
  EXPECT_EQ(legacy->FrameEntry(-1), TPageEntry_Get(2));
  EXPECT_EQ(legacy->GetFrameTPE(4), TextureValue_FromTPE(TPageEntry_Get(1)));
  ASSERT_NE(legacy->maskData, nullptr);
  EXPECT_GE(legacy->maskData, GameFile_Image());
  EXPECT_EQ(legacy->GetFrameMask(2), legacy->maskData);
  // 10 pixels wide: 2 bytes a row, the second's low six bits clear.
  EXPECT_EQ(legacy->maskData[0], 0x80);
  EXPECT_EQ(legacy->maskData[1], 0x40);
  EXPECT_EQ(legacy->maskData[2], 0x7F);
  EXPECT_EQ(legacy->maskData[3], 0x80);

  const CSprite* v1 = Sprite_Get(2);
  ASSERT_NE(v1, nullptr);
  EXPECT_EQ(v1->frameCount, 2);
  EXPECT_EQ(v1->frames[0], TPageEntry_Get(3));
  EXPECT_EQ(v1->frames[1], nullptr);
  EXPECT_FLOAT_EQ(v1->playbackSpeed, 12.5f);
  EXPECT_EQ(v1->playbackSpeedType, 1);
  EXPECT_TRUE(v1->maskPerFrame);
  EXPECT_FALSE(v1->removeBackground);
  EXPECT_EQ(v1->bboxMode, 2);
  EXPECT_EQ(v1->bbox.left, 1.0f);
  EXPECT_EQ(v1->bbox.top, 2.0f);
  EXPECT_EQ(v1->bbox.right, 3.0f);
  // Per-frame masks: frame -1 takes the last.
  EXPECT_TRUE(v1->TestMaskBit(3, 3, v1->GetFrameMask(-1)));
  EXPECT_FALSE(v1->TestMaskBit(0, 0, v1->GetFrameMask(-1)));
  EXPECT_TRUE(v1->TestMaskBit(0, 0, v1->GetFrameMask(0)));

  const CSprite* v2 = Sprite_Get(3);
  ASSERT_NE(v2, nullptr);
  EXPECT_EQ(v2->originX, 2);
  EXPECT_EQ(v2->originY, 3);
  // The origin comes from the sprite's own sequence, which it keeps.
  ASSERT_NE(v2->sequence, nullptr);
  EXPECT_STREQ(v2->sequence->name, "sprV2");
  EXPECT_EQ(v2->sequence->xorigin, 2.0f);
  EXPECT_EQ(v2->sequence->yorigin, 3.0f);
  EXPECT_EQ(Sprite_Get(0)->sequence, nullptr) << "records before version 2 carry none";
  EXPECT_EQ(v2->nineSlice, nullptr);
  EXPECT_EQ(v2->maskData, nullptr);
  EXPECT_EQ(v2->GetFrameMask(0), nullptr);

  const CSprite* v3 = Sprite_Get(4);
  ASSERT_NE(v3, nullptr);
  ASSERT_NE(v3->nineSlice, nullptr);
  EXPECT_EQ(v3->nineSlice->left, 1);
  EXPECT_EQ(v3->nineSlice->bottom, 4);
  EXPECT_TRUE(v3->nineSlice->enabled);
  EXPECT_EQ(v3->nineSlice->tileModes[4], 4);
  EXPECT_EQ(v3->frames[1], TPageEntry_Get(2));

  const CSprite* vector = Sprite_Get(5);
  ASSERT_NE(vector, nullptr);
  EXPECT_EQ(vector->kind, eSpriteKind_Vector);
  EXPECT_EQ(vector->frameCount, 2);
  EXPECT_EQ(vector->GetFrameTPE(0), -1);  // vector frames are not page entries

  const CSprite* skeleton = Sprite_Get(6);
  ASSERT_NE(skeleton, nullptr);
  EXPECT_EQ(skeleton->kind, eSpriteKind_Skeleton);
  EXPECT_EQ(skeleton->frameCount, kSkeletonFrameCount);
  EXPECT_EQ(skeleton->GetFrameTPE(5), -1);
}

TEST_F(SpriteChunk, EmptySlotsAndNames) {
  ASSERT_EQ(LoadFile(EveryLayoutFile()), GAMEFILE_OK) << GameFile_LastError();
  EXPECT_FALSE(Sprite_Exists(1));
  EXPECT_EQ(Sprite_Get(1), nullptr);
  EXPECT_STREQ(Sprite_GetName(1), "<undefined>");
  EXPECT_STREQ(Sprite_GetName(7), "<undefined>");
  EXPECT_STREQ(Sprite_GetName(-1), "<undefined>");
  EXPECT_FALSE(Sprite_Exists(-1));
  EXPECT_FALSE(Sprite_Exists(7));
  EXPECT_STREQ(Sprite_GetName(4), "sprV3");
  EXPECT_EQ(Sprite_FindByName("sprV3"), 4);
  EXPECT_EQ(Sprite_FindByName("sprLegacy"), 0);
  EXPECT_EQ(Sprite_FindByName("sprNone"), -1);
  // A new load starts from an empty table.
  zqdata::DataFile small = spritetest::PagesFile(2);
  small.sprites = {Bitmap("sprOnly", 4, 4, {0})};
  ASSERT_EQ(LoadFile(small), GAMEFILE_OK) << GameFile_LastError();
  EXPECT_EQ(Sprite_Count(), 1);
  EXPECT_EQ(Sprite_FindByName("sprV3"), -1);
  EXPECT_EQ(Sprite_FindByName("sprOnly"), 0);
}

TEST_F(SpriteChunk, VersionOneFilesReadTheShortHeader) {
  zqdata::DataFile file = spritetest::PagesFile(1);
  zqdata::SpriteDef legacy = Bitmap("sprOld", 4, 4, {0, 1, 2});
  legacy.legacy = true;
  legacy.masks = {Mask(4, {"#...", "....", "....", "...."}), Mask(4, {".#..", "....", "....", "...."}),
                  Mask(4, {"..#.", "....", "....", "...."})};
  zqdata::SpriteDef extended = Bitmap("sprNoFrames", 4, 4, {});
  extended.playbackSpeed = 5.0f;  // not in a version 1 file
  file.sprites = {legacy, extended};
  ASSERT_EQ(LoadFile(file), GAMEFILE_OK) << GameFile_LastError();
  const CSprite* old = Sprite_Get(0);
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->frameCount, 3);
  EXPECT_TRUE(old->maskPerFrame);
  EXPECT_TRUE(old->TestMaskBit(1, 0, old->GetFrameMask(1)));
  EXPECT_FALSE(old->TestMaskBit(1, 0, old->GetFrameMask(2)));
  const CSprite* ext = Sprite_Get(1);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->frameCount, 0);
  EXPECT_FLOAT_EQ(ext->playbackSpeed, 30.0f);
}

TEST_F(SpriteChunk, RecordsThatDoNotFitAreRefusedNamingTheSprite) {
  zqdata::DataFile file = spritetest::PagesFile(2);
  zqdata::SpriteDef good = Bitmap("sprGood", 4, 4, {0});
  zqdata::SpriteDef bad = Bitmap("sprBroken", 16, 16, {0, 1});
  bad.version = 1;
  bad.masks = {std::vector<uint8_t>(32, 0xFF), std::vector<uint8_t>(32, 0xFF)};
  zqdata::SpriteDef legacy = Bitmap("sprLegacyBroken", 4, 4, {0});
  legacy.legacy = true;
  file.sprites = {good, bad, legacy};
  zqdata::Layout layout;
  ASSERT_EQ(LoadFile(file, &layout), GAMEFILE_OK) << GameFile_LastError();
  const std::vector<uint8_t> written = bytes;
  const uint32_t bad1 = RecordOffset(layout, 1), legacy2 = RecordOffset(layout, 2);
  // Extended record of a version-2 file: kind data at +76, frame count
  // there, the page entries, then the mask count.
  const uint32_t frameCountAt = bad1 + 76, firstEntryAt = bad1 + 80, maskCountAt = bad1 + 88;
  struct Case {
    const char* what;
    uint32_t at;
    uint32_t value;
    const char* sprite;
    const char* reason;
  } cases[] = {
      {"frame count", frameCountAt, 0x7FFFFFFF, "sprite 1 \"sprBroken\"", "frame count does not fit"},
      {"negative frame count", frameCountAt, 0xFFFFFFFF, "sprite 1 \"sprBroken\"", "frame count does not fit"},
      {"page entry", firstEntryAt, 0xFFFFFFF0u, "sprite 1 \"sprBroken\"", "page entry of frame 0"},
      {"page entry at the end", firstEntryAt, static_cast<uint32_t>(written.size() - 10), "sprite 1 \"sprBroken\"",
       "page entry of frame 0"},
      {"mask count", maskCountAt, 0x10000000u, "sprite 1 \"sprBroken\"", "masks do not fit"},
      {"mask size", bad1 + 4, 0x4000, "sprite 1 \"sprBroken\"", "masks do not fit"},
      {"negative size", bad1 + 8, 0xFFFFFFFF, "sprite 1 \"sprBroken\"", "size is negative"},
      {"legacy frame count", legacy2 + 56, 0x3FFFFFFF, "sprite 2 \"sprLegacyBroken\"", "frame count does not fit"},
      {"legacy negative count", legacy2 + 56, 0xFFFFFFFE, "sprite 2 \"sprLegacyBroken\"", "frame count is negative"},
      {"record", layout.chunkOffsets.at("SPRT") + 8 + 8, 0xFFFFFF00u, "sprite 1 \"\"", "record lies outside"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> damaged = written;
    dft::PutWord(damaged, c.at, c.value);
    bytes = damaged;
    EXPECT_EQ(Load(bytes), GAMEFILE_DAMAGED) << c.what;
    const std::string error = GameFile_LastError();
    EXPECT_NE(error.find("SPRT"), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(error.find(c.sprite), std::string::npos) << c.what << ": " << error;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(Sprite_Count(), 0) << c.what;  // nothing half-loaded stays
    EXPECT_EQ(CollisionSprite_Get(0), nullptr) << c.what;
  }
}

}  // namespace

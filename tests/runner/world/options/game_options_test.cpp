// Game options from the data file's options chunk (both forms), the reset
// before a load, and damaged chunks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "runner/core/timing.h"
#include "runner/script/array.h"
#include "runner/script/error.h"
#include "runner/world/options/game_options.h"

namespace {

// A file image holding some strings and then the options chunk.
class OptnImage {
 public:
  OptnImage() { image_.resize(8, 0); }

  uint32_t String(const std::string& text) {
    auto offset = static_cast<uint32_t>(image_.size());
    image_.insert(image_.end(), text.begin(), text.end());
    image_.push_back(0);
    return offset;
  }
  // The chunk: its words, then the constants (name, value) as string offsets.
  void Chunk(std::vector<uint32_t> words, const std::vector<std::pair<std::string, std::string>>& constants) {
    words.push_back(static_cast<uint32_t>(constants.size()));
    for (const auto& [name, value] : constants) {
      words.push_back(String(name));
      words.push_back(String(value));
    }
    chunkStart_ = image_.size();
    for (uint32_t w : words)
      for (int b = 0; b < 4; ++b) image_.push_back(static_cast<uint8_t>(w >> (8 * b)));
    chunkSize_ = image_.size() - chunkStart_;
  }
  OptionsLoadContext Context(int32_t formatVersion = 17, bool inAWindow = false) const {
    return {image_.data(), image_.size(), formatVersion, inAWindow};
  }
  const uint8_t* Bytes() const { return image_.data() + chunkStart_; }
  size_t Size() const { return chunkSize_; }
  std::vector<uint8_t>& Image() { return image_; }
  size_t ChunkStart() const { return chunkStart_; }

 private:
  std::vector<uint8_t> image_;
  size_t chunkStart_ = 0;
  size_t chunkSize_ = 0;
};

// The new form's fixed words: marker, version, flags (two words), scale,
// window colour, 3 unread, vsync, priority, 2 unread, load image, load
// alpha.
std::vector<uint32_t> NewForm(uint32_t flags, uint32_t version = 2) {
  return {0x80000000u, version, flags, 0, 150, 0x00112233, 0, 0, 0, 1, 3, 0, 0, 8, 7};
}

class GameOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedMargin_ = Timing_GetSleepMargin();
    Error_ResetState();
    GameOptions& o = Game_Options();
    o.audioEngineOn = true;
    o.collisionEdgeMargin = false;
    o.unrestrictedFileNames = false;
    o.copyArraysOnWrite = false;
    Options_Reset();
  }
  void TearDown() override {
    Options_Shutdown();
    Game_Options().unrestrictedFileNames = false;
    Timing_SetSleepMargin(savedMargin_);
    Array_SetCopyOnWrite(true);
    Error_ResetState();
  }
  int32_t savedMargin_ = 10;
};

TEST_F(GameOptionsTest, NewFormFlagBitsLandInTheirOptions) {
  struct {
    int bit;
    bool GameOptions::*option;
  } rows[] = {
      {0, &GameOptions::fullScreen},        {1, &GameOptions::option1},
      {2, &GameOptions::audioEngineOn},     {3, &GameOptions::option3},
      {4, &GameOptions::showCursor},        {5, &GameOptions::option5},
      {6, &GameOptions::option6},           {8, &GameOptions::option8},
      {9, &GameOptions::altEnterFullScreen}, {15, &GameOptions::freezeWhenInactive},
      {16, &GameOptions::option16},         {17, &GameOptions::option17},
      {18, &GameOptions::option18},         {20, &GameOptions::option20},
      {21, &GameOptions::errorsAlwaysAbort}, {22, &GameOptions::option22},
      {23, &GameOptions::option23},         {24, &GameOptions::option24},
      {25, &GameOptions::option25},         {27, &GameOptions::collisionEdgeMargin},
      {28, &GameOptions::unrestrictedFileNames}, {29, &GameOptions::copyArraysOnWrite},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bit);
    // Each bit alone turns its option on; all other bits on leave it off.
    for (bool alone : {true, false}) {
      uint32_t flags = alone ? (1u << row.bit) : ~(1u << row.bit);
      OptnImage image;
      image.Chunk(NewForm(flags), {});
      Options_Reset();
      ASSERT_EQ(GameOptions_LoadChunk(image.Bytes(), image.Size(), image.Context()), OptionsChunkStatus::Loaded);
      EXPECT_EQ(Game_Options().*row.option, alone);
    }
  }
  // Options 10 to 14 from bits 10 to 14.
  OptnImage image;
  image.Chunk(NewForm(1u << 12), {});
  ASSERT_EQ(GameOptions_LoadChunk(image.Bytes(), image.Size(), image.Context()), OptionsChunkStatus::Loaded);
  EXPECT_FALSE(Game_Options().options10to14[0]);
  EXPECT_TRUE(Game_Options().options10to14[2]);
}

TEST_F(GameOptionsTest, NewFormValuesAndTheirEffects) {
  OptnImage image;
  image.Chunk(NewForm(1u | (1u << 21) | (1u << 29)), {});
  ASSERT_EQ(GameOptions_LoadChunk(image.Bytes(), image.Size(), image.Context(17, true)), OptionsChunkStatus::Loaded);
  const GameOptions& o = Game_Options();
  EXPECT_FALSE(o.fullScreen) << "-inawindow wins over the full-screen bit";
  EXPECT_EQ(o.scale, 150);
  EXPECT_EQ(o.windowColour, 0x00112233u);
  EXPECT_EQ(o.vsyncValue, 1);
  EXPECT_EQ(o.priorityValue, 3);
  EXPECT_EQ(o.loadImageOffset, 8u);
  EXPECT_EQ(o.loadImage, image.Image().data() + 8);
  EXPECT_EQ(o.loadAlpha, 1) << "stored as nonzero -> true";
  EXPECT_TRUE(Error_State().abortOnAllErrors);
  EXPECT_TRUE(Array_CopyOnWriteEnabled());
}

TEST_F(GameOptionsTest, Option23NeedsFormatVersionFive) {
  for (int32_t format : {4, 5}) {
    OptnImage image;
    image.Chunk(NewForm(1u << 23), {});
    Options_Reset();
    GameOptions_LoadChunk(image.Bytes(), image.Size(), image.Context(format));
    EXPECT_EQ(Game_Options().option23, format >= 5) << format;
  }
}

TEST_F(GameOptionsTest, OldFormReadsItsWords) {
  std::vector<uint32_t> words(35, 0);
  auto at = [&](size_t offset, uint32_t value) { words[offset / 4] = value; };
  at(0, 1);            // full screen
  at(8, 0);            // audio engine off
  at(16, 0);           // no cursor
  at(20, 200);         // scale
  at(32, 0xABCDEF);    // window colour
  at(56, 2);           // vsync
  at(60, 0);           // Alt+Enter off
  at(72, 0);           // option 12 off, the others of 10..14 stay 0 too
  at(84, 5);           // priority
  at(88, 1);           // freeze when inactive
  at(112, 128);        // load alpha
  at(128, 1);          // errors always abort
  at(136, 1);          // option 23
  Game_Options().unrestrictedFileNames = true;  // the old form leaves it alone
  OptnImage image;
  image.Chunk(words, {{"MY_CONST", "1"}});
  ASSERT_EQ(GameOptions_LoadChunk(image.Bytes(), image.Size(), image.Context(6)), OptionsChunkStatus::Loaded);
  const GameOptions& o = Game_Options();
  EXPECT_TRUE(o.fullScreen);
  EXPECT_FALSE(o.audioEngineOn);
  EXPECT_FALSE(o.showCursor);
  EXPECT_EQ(o.scale, 200);
  EXPECT_EQ(o.windowColour, 0xABCDEFu);
  EXPECT_EQ(o.vsyncValue, 2);
  EXPECT_FALSE(o.altEnterFullScreen);
  EXPECT_EQ(o.priorityValue, 5);
  EXPECT_TRUE(o.freezeWhenInactive);
  EXPECT_EQ(o.loadAlpha, 128);
  EXPECT_TRUE(o.errorsAlwaysAbort);
  EXPECT_TRUE(o.option23);
  EXPECT_FALSE(o.option24);
  EXPECT_TRUE(o.unrestrictedFileNames);
  ASSERT_EQ(o.constantCount, 1);
  EXPECT_STREQ(o.constantNames[0], "MY_CONST");
}

TEST_F(GameOptionsTest, WrongVersionChangesNothingBeyondTheReset) {
  OptnImage image;
  image.Chunk(NewForm(0, 3), {{"@@SleepMargin", "4"}});
  Timing_SetSleepMargin(10);
  EXPECT_EQ(GameOptions_LoadChunk(image.Bytes(), image.Size(), image.Context()), OptionsChunkStatus::WrongVersion);
  EXPECT_FALSE(OPTN_Load(image.Bytes(), image.Size()));
  EXPECT_TRUE(Game_Options().showCursor);
  EXPECT_EQ(Game_Options().scale, 100);
  EXPECT_EQ(Timing_GetSleepMargin(), 10);
}

TEST_F(GameOptionsTest, ConstantsSetSettingsAndTheRestAreKeptInOrder) {
  OptnImage image;
  image.Chunk(NewForm(0), {{"@@SleepMargin", "3"},
                           {"@@VersionMajor", "1"},
                           {"@@VersionMinor", "2"},
                           {"@@VersionBuild", "30"},
                           {"@@VersionRevision", "4"},
                           {"@@DrawColour", "0xFF"},
                           {"GAME_MODE", "hard"},
                           {"EMPTY", ""}});
  GameOptions_SetLoadContext(image.Context());
  ASSERT_TRUE(OPTN_Load(image.Bytes(), image.Size()));
  const GameOptions& o = Game_Options();
  EXPECT_EQ(Timing_GetSleepMargin(), 3);
  EXPECT_EQ(o.drawColour, 0xFFu) << "red is the low byte";
  EXPECT_EQ(o.defaultDrawColour, 0xFFu);
  EXPECT_EQ(o.versionMajor, 1);
  EXPECT_EQ(o.versionMinor, 2);
  EXPECT_EQ(o.versionBuild, 30);
  EXPECT_EQ(o.versionRevision, 4);
  ASSERT_EQ(o.constantCount, 2);
  EXPECT_STREQ(o.constantNames[0], "GAME_MODE");
  EXPECT_STREQ(o.constantValues[0], "hard");
  EXPECT_STREQ(o.constantNames[1], "EMPTY");
  EXPECT_STREQ(o.constantValues[1], "");
  GameOptions_SetLoadContext(OptionsLoadContext());
}

TEST_F(GameOptionsTest, OnlyTheGamesOwnConstantRemains) {
  OptnImage image;
  image.Chunk(NewForm(0), {{"@@SleepMargin", "1"}, {"@@VersionMajor", "2"}, {"MINE", "x"}});
  ASSERT_EQ(GameOptions_LoadChunk(image.Bytes(), image.Size(), image.Context()), OptionsChunkStatus::Loaded);
  ASSERT_EQ(Game_Options().constantCount, 1);
  EXPECT_STREQ(Game_Options().constantNames[0], "MINE");
}

TEST_F(GameOptionsTest, ResetKeepsWhatItMustAndUndoesTheRest) {
  OptnImage image;
  image.Chunk(NewForm((1u << 21) | (1u << 27) | (1u << 28) | (1u << 29)), {{"@@VersionMajor", "9"}, {"K", "v"}});
  ASSERT_EQ(GameOptions_LoadChunk(image.Bytes(), image.Size(), image.Context()), OptionsChunkStatus::Loaded);
  Error_State().showErrorDialog = false;  // "-noerrors"
  Options_Reset();
  const GameOptions& o = Game_Options();
  EXPECT_TRUE(o.collisionEdgeMargin);
  EXPECT_TRUE(o.unrestrictedFileNames);
  EXPECT_TRUE(o.copyArraysOnWrite);
  EXPECT_FALSE(o.audioEngineOn) << "bit 2 was clear in the chunk and the reset keeps it";
  EXPECT_EQ(o.versionMajor, 9);
  EXPECT_EQ(o.constantCount, 0);
  EXPECT_FALSE(o.errorsAlwaysAbort);
  EXPECT_FALSE(Error_State().abortOnAllErrors);
  EXPECT_TRUE(Error_State().showErrorDialog);
  EXPECT_TRUE(o.showCursor);
  EXPECT_EQ(o.windowColour, 0xFFFFFFu);
}

// --- Damaged chunks -------------------------------------------------------------------------

TEST_F(GameOptionsTest, EveryTruncationIsRefusedWithoutChangingAnything) {
  for (bool newForm : {true, false}) {
    OptnImage image;
    std::vector<uint32_t> words = newForm ? NewForm(0xFFFFFFFFu) : std::vector<uint32_t>(35, 1);
    image.Chunk(words, {{"@@SleepMargin", "2"}, {"K", "v"}});
    for (size_t size = 0; size < image.Size(); ++size) {
      SCOPED_TRACE(size);
      Options_Reset();
      Timing_SetSleepMargin(10);
      EXPECT_EQ(GameOptions_LoadChunk(image.Bytes(), size, image.Context()), OptionsChunkStatus::Damaged);
      EXPECT_STRNE(GameOptions_LastError(), "");
      EXPECT_EQ(Game_Options().scale, 100);
      EXPECT_TRUE(Game_Options().showCursor);
      EXPECT_EQ(Game_Options().constantCount, 0);
      EXPECT_EQ(Timing_GetSleepMargin(), 10);
    }
  }
}

TEST_F(GameOptionsTest, BadCountsAndStringsAreRefused) {
  struct {
    const char* what;
    void (*spoil)(OptnImage& image);
  } rows[] = {
      {"negative count", [](OptnImage& i) { memcpy(i.Image().data() + i.ChunkStart() + 60, "\xff\xff\xff\xff", 4); }},
      {"count past the chunk", [](OptnImage& i) { i.Image()[i.ChunkStart() + 60] = 3; }},
      {"huge count", [](OptnImage& i) { memcpy(i.Image().data() + i.ChunkStart() + 60, "\xff\xff\xff\x7f", 4); }},
      {"name offset past the image", [](OptnImage& i) { memcpy(i.Image().data() + i.ChunkStart() + 64, "\x00\x00\x01\x00", 4); }},
      {"value without its 0 byte",
       [](OptnImage& i) {
         // The value points at a last byte of the image that is not 0.
         i.Image().push_back('x');
         uint32_t last = static_cast<uint32_t>(i.Image().size() - 1);
         memcpy(i.Image().data() + i.ChunkStart() + 68, &last, 4);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    OptnImage image;
    image.Chunk(NewForm(0xFFFFFFFFu), {{"K", "v"}});
    row.spoil(image);
    Options_Reset();
    EXPECT_EQ(GameOptions_LoadChunk(image.Bytes(), image.Size(), image.Context()), OptionsChunkStatus::Damaged);
    EXPECT_EQ(Game_Options().constantCount, 0);
    EXPECT_FALSE(Game_Options().option1);
  }
  // Strings need an image to be read from.
  OptnImage image;
  image.Chunk(NewForm(0), {{"K", "v"}});
  EXPECT_EQ(GameOptions_LoadChunk(image.Bytes(), image.Size(), OptionsLoadContext()), OptionsChunkStatus::Damaged);
  EXPECT_EQ(GameOptions_LoadChunk(nullptr, 0, image.Context()), OptionsChunkStatus::Damaged);
}

TEST_F(GameOptionsTest, LoadImageOutsideTheFileIsNotKept) {
  std::vector<uint32_t> words = NewForm(0);
  words[13] = 0xFFFFFF00u;  // load image offset
  OptnImage image;
  image.Chunk(words, {});
  ASSERT_EQ(GameOptions_LoadChunk(image.Bytes(), image.Size(), image.Context()), OptionsChunkStatus::Loaded);
  EXPECT_EQ(Game_Options().loadImageOffset, 0xFFFFFF00u);
  EXPECT_EQ(Game_Options().loadImage, nullptr);
}

TEST_F(GameOptionsTest, RandomDamageNeverBreaksTheReader) {
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    OptnImage image;
    image.Chunk(round % 2 == 0 ? NewForm(random()) : std::vector<uint32_t>(35, random()),
                {{"@@DrawColour", "0x10"}, {"A", "b"}, {"@@VersionMajor", "99999999999999"}});
    std::vector<uint8_t>& bytes = image.Image();
    for (int e = 0; e < 4; ++e) bytes[random() % bytes.size()] = static_cast<uint8_t>(random());
    size_t size = random() % 4 == 0 ? random() % (image.Size() + 1) : image.Size();
    Options_Reset();
    OptionsChunkStatus status = GameOptions_LoadChunk(image.Bytes(), size, image.Context());
    if (status == OptionsChunkStatus::Loaded) {
      for (int32_t i = 0; i < Game_Options().constantCount; ++i) ASSERT_NE(Game_Options().constantNames[i], nullptr);
    }
  }
}

}  // namespace

// The SEQN and ACRV readers on damaged data: a track whose model names no
// class stops the load naming the model, counts and curves that do not fit
// or build too much are refused, nesting is bounded, and both chunks run in
// the data-file fuzz target's replay (seeds written to ZQ_FUZZ_CORPUS_DIR
// when set).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "datafile/writer.h"
#include "runner/assets/anim_curves.h"
#include "runner/assets/assets_datafile_check.h"
#include "runner/assets/sequence_chunk.h"
#include "runner/assets/sequence_tracks.h"
#include "runner/world/datafile/data_cursor.h"
#include "runner/world/datafile/datafile_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

zqdata::CurveChannelDef Channel(int32_t type, int32_t iterations, int32_t points) {
  zqdata::CurveChannelDef c;
  c.name = "c";
  c.type = type;
  c.iterations = iterations;
  for (int32_t i = 0; i < points; ++i) c.points.push_back({static_cast<float>(i) / 2, static_cast<float>(i), 0, 0, 0, 0});
  return c;
}

zqdata::TrackDef Track(int32_t type, float frame) {
  zqdata::TrackDef t;
  t.type = type;
  t.name = "t";
  zqdata::TrackKeyDef key;
  key.text = "k";
  t.keyframes = {{frame, 1.0f, false, false, {key}}};
  return t;
}

// A sequence of several track kinds (one real key with an embedded curve,
// an owned curve, sub-tracks, event keyframes) and two data-file curves.
zqdata::DataFile SeedFile() {
  zqdata::DataFile file;
  file.header.majorVersion = 2;
  file.animCurves = {{"acA", {Channel(0, 16, 2), Channel(2, 4, 3)}}, {"acB", {Channel(1, 8, 3)}}};
  zqdata::SequenceDef s;
  s.name = "seq";
  s.messages = {{10.0f, 0.0f, false, false, {{0, {"m"}}}}};
  zqdata::TrackDef real = Track(3, 5.0f);
  real.keyframes[0].keys[0].embeddedCurve = zqdata::AnimCurveDef{std::nullopt, {Channel(0, 16, 2)}};
  real.owned = {{"FKAnimCurve", zqdata::AnimCurveDef{std::nullopt, {Channel(0, 16, 2)}}}};
  zqdata::TrackDef group = Track(11, 0.0f);
  group.tracks = {Track(17, 1.0f), Track(6, 2.0f)};
  group.tags = {{0, 3}, {1, 0}};
  s.tracks = {real, group, Track(2, 3.0f)};
  s.eventFunctions = {{3, "nothing"}};
  s.moments = {{4.0f, 0.0f, false, false, {{0, {"f"}}}}};
  file.sequences = {s};
  return file;
}

class SequenceChunk : public DataFileFixture {
 protected:
  void SetUp() override {
    DataFileFixture::SetUp();
    Sequences_Install();
    AnimCurves_Install();
  }
  void TearDown() override {
    Sequences_FreeAll();
    AnimCurves_FreeAll();
    DataFileFixture::TearDown();
  }
  // The load's failure text ("" when it loaded); a refused load leaves the
  // tables empty.
  std::string Refusal(const zqdata::DataFile& file) {
    bytes_ = dft::Write(file);
    const GameFileStatus status = Load(bytes_);
    if (status == GAMEFILE_OK) return "";
    EXPECT_EQ(Sequences_Count(), 0);
    return GameFile_LastError();
  }
  Bytes bytes_;
};

TEST_F(SequenceChunk, DamagedRecordsStopTheLoadWithTheReason) {
  struct Case {
    const char* what;
    std::function<void(zqdata::DataFile&)> edit;
    const char* message;
  } cases[] = {
      {"unknown model", [](zqdata::DataFile& f) { f.sequences[0].tracks[1].model = "ZQNoSuchTrack"; },
       "sequence 0: a track's model \"ZQNoSuchTrack\" names no track class"},
      {"a model without its prefix", [](zqdata::DataFile& f) { f.sequences[0].tracks[0].tracks = {}, f.sequences[0].tracks[2].model = "RealTrack"; },
       "a track's model \"RealTrack\" names no track class"},
      {"no model", [](zqdata::DataFile& f) { f.sequences[0].tracks[1].tracks[0].model = ""; },
       "a track's model \"\" names no track class"},
      {"samples past the load's budget",
       [](zqdata::DataFile& f) { f.animCurves[0].channels = {Channel(2, 0x40000000, 3)}; },
       "the ACRV chunk builds more than a file of"},
  };
  for (const Case& c : cases) {
    zqdata::DataFile file = SeedFile();
    c.edit(file);
    const std::string error = Refusal(file);
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
  EXPECT_EQ(Refusal(SeedFile()), "");
}

TEST_F(SequenceChunk, DeepNestingIsRefused) {
  zqdata::DataFile file = SeedFile();
  zqdata::TrackDef nest = Track(11, 0.0f);
  for (int i = 0; i < 70; ++i) {
    zqdata::TrackDef outer = Track(11, 0.0f);
    outer.tracks = {nest};
    nest = outer;
  }
  file.sequences[0].tracks = {nest};
  EXPECT_NE(Refusal(file).find("its tracks nest more than 64 deep"), std::string::npos);
}

// A colour track whose head ends 2 bytes past a multiple of 4 from the
// start of the data: its keyframe section starts after 2 skipped bytes.
TEST_F(SequenceChunk, KeyframeSectionStartsOnAWordOfTheFile) {
  Bytes b;
  auto word = [&](uint32_t v) { b.insert(b.end(), reinterpret_cast<uint8_t*>(&v), reinterpret_cast<uint8_t*>(&v) + 4); };
  auto real = [&](float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    word(v);
  };
  word(13);
  const std::string model = "ZZColourTrack";
  b.insert(b.end(), model.begin(), model.end());
  b.resize(22, 0);  // the NUL, then the record starts at 22
  const uint32_t record = static_cast<uint32_t>(b.size());
  for (uint32_t v : {4u, 0u, 0u, 0u, 0u, 0u, 0u, 0u}) word(v);  // model, name, fields, no tags/resources/sub-tracks
  b.resize(b.size() + 2, 0xEE);                                // skipped
  word(1);                                                     // interpolation
  word(1);                                                     // one keyframe
  real(3.0f);
  real(1.0f);
  for (uint32_t v : {0u, 0u, 1u, 0u, 0xFF00FF00u, 0u, 0xFFFFFFFFu}) word(v);
  ASSERT_TRUE(GameFile_SetImage(b.data(), b.size()));
  const DataCursor image(GameFile_Image(), GameFile_ImageSize());
  ChunkReader reader(image, 0, image.Size());
  reader.Seek(record);
  CSequenceBaseTrack* track = Track_ReadRecord(image, reader);
  ASSERT_NE(track, nullptr) << GameFile_LastError();
  auto* colour = dynamic_cast<CSequenceColorTrack*>(track);
  ASSERT_NE(colour, nullptr);
  EXPECT_EQ(colour->interpolation, 1);
  ASSERT_EQ(colour->keyframeStore->GetKeyframeCount(), 1);
  EXPECT_EQ(colour->keyframeStore->At(0)->frame, 3.0f);
  auto* key = dynamic_cast<CColorTrackKey*>(colour->keyframeStore->At(0)->channels->Find(0));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->colour, 0xFF00FF00u);
  EXPECT_EQ(key->curveIndex, -1);
  EXPECT_EQ(reader.Position(), image.Size()) << "the record ends where the file does";
}

class SequenceChunkFuzz : public DataFileFixture {};

// Every word of both chunks set to values that break counts and offsets,
// then random mutations of the whole file: nothing may crash, leak or hang.
TEST_F(SequenceChunkFuzz, SeedsAndTheirMutationsReplay) {
  zqdata::Layout layout;
  const std::vector<Bytes> seeds = {dft::Write(SeedFile(), &layout)};
  if (const char* dir = std::getenv("ZQ_FUZZ_CORPUS_DIR"); dir != nullptr && dir[0] != '\0') {
    const std::string path = std::string(dir) + "/sequence_seed0.win";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(seeds[0].data(), 1, seeds[0].size(), f);
      std::fclose(f);
    }
  }
  ASSERT_EQ(Assets_CheckDataFileBytes(seeds[0].data(), seeds[0].size()), GAMEFILE_OK) << GameFile_LastError();
  int loaded = 0, refused = 0;
  const uint32_t size = static_cast<uint32_t>(seeds[0].size());
  const uint32_t values[] = {0, 1, 3, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, size, size - 4};
  for (const char* tag : {"ACRV", "SEQN"}) {
    const uint32_t chunk = layout.chunkOffsets.at(tag);
    const uint32_t length = dft::WordAt(seeds[0], chunk + 4);
    for (uint32_t word = 8; word < 8 + length; word += 4) {
      for (uint32_t value : values) {
        Bytes b = seeds[0];
        dft::PutWord(b, chunk + word, value);
        const GameFileStatus status = Assets_CheckDataFileBytes(b.data(), b.size());
        ASSERT_TRUE(status == GAMEFILE_OK || status == GAMEFILE_DAMAGED) << tag << " word " << word;
        (status == GAMEFILE_OK ? loaded : refused)++;
      }
    }
  }
  dft::Lcg rng{0x5E9};
  for (int round = 0; round < 300; ++round) {
    const Bytes b = dft::Mutate(seeds[0], rng);
    const GameFileStatus status = Assets_CheckDataFileBytes(b.data(), b.size());
    ASSERT_GE(status, GAMEFILE_OK);
    ASSERT_LE(status, GAMEFILE_NO_IMAGE);
  }
  EXPECT_EQ(Sequences_Count(), 0);
  EXPECT_EQ(AnimCurve_Count(), 0);
  EXPECT_GT(loaded, 0);
  EXPECT_GT(refused, 0);
}

}  // namespace

// The sound table and the embedded waves read from a written data file: the
// storage flags of each kind, the entry's volume and names, the id ranges,
// and damaged entries refused with the chunk named and no sounds left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "datafile/audio_group_writer.h"
#include "runner/audio/audio_group.h"
#include "runner/audio/sound_assets.h"
#include "runner/world/datafile/chunk_sond.h"
#include "runner/world/datafile/datafile_test_support.h"
#include "runner/world/datafile/game_file_format.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct SoundFile {
  Bytes bytes;
  zqdata::Layout layout;
  uint32_t Payload(const char* tag) const { return layout.chunkOffsets.at(tag) + gamefile::kChunkHeaderSize; }
};

SoundFile MakeSoundFile() {
  zqdata::DataFile file;
  file.sounds.resize(6);
  file.sounds[0] = {"sndTone", false, 0, "", 0.5f, 3, 0};
  file.sounds[1].empty = true;
  file.sounds[2] = {"sndMusic", false, 1, "music.ogg", 1.0f, 0, -1};
  file.sounds[3] = {"sndOgg", false, 102, "", 1.0f, 0, 1};
  file.sounds[4] = {"sndDecoded", false, 103, "", 1.0f, 0, 1};
  file.sounds[5] = {"sndTone", false, 200, "", 1.0f, 0, 0};
  file.waves.resize(2);
  file.waves[0].bytes = zqdata::WavImage(std::vector<int16_t>(100, 1), 1, 8000);
  file.waves[1].bytes = {'O', 'g', 'g', 'S', 1, 2, 3};
  SoundFile out;
  out.bytes = dft::Write(file, &out.layout);
  return out;
}

struct SoundChunks : DataFileFixture {
  void SetUp() override {
    DataFileFixture::SetUp();
    Sounds_InstallLoaders();
  }
  void TearDown() override {
    Audio_ClearSounds();
    DataFileFixture::TearDown();
  }
};

TEST_F(SoundChunks, EntriesBecomeSoundsWithTheirKindsFlags) {
  ASSERT_EQ(Load(MakeSoundFile().bytes), GAMEFILE_OK) << GameFile_LastError();
  ASSERT_EQ(Audio_SoundCount(), 6);
  struct Row {
    int32_t index;
    bool fileStream, compressed, decodeAtLoad, bound;
  } rows[] = {
      {0, false, false, false, true}, {2, true, true, false, false}, {3, false, true, false, true},
      {4, false, false, true, true},  {5, false, false, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    const cAudio_Sound* s = Audio_GetSound(r.index);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->isFileStream != 0, r.fileStream);
    EXPECT_EQ(s->isCompressed != 0, r.compressed);
    EXPECT_EQ(s->decodeAtLoad != 0, r.decodeAtLoad);
    EXPECT_EQ(s->waveData != nullptr, r.bound);
    EXPECT_EQ(s->length, -1.0f);
    EXPECT_EQ(s->group, 0u) << "no audio-group table: every sound is in group 0";
  }
  EXPECT_EQ(Audio_GetSound(1), nullptr);
  EXPECT_EQ(Audio_GetSound(0)->gain.current, 0.5f);
  EXPECT_EQ(Audio_GetSound(3)->waveSize, 7u);
  EXPECT_EQ(Audio_GetSound(2)->fileName, "music.ogg");
  EXPECT_EQ(Audio_GetSound(400005), Audio_GetSound(5)) << "a kind of 4 reads the sound table";
  EXPECT_EQ(Audio_GetSound(100000), nullptr);
  EXPECT_EQ(Audio_GetSound(-1), nullptr);
  EXPECT_EQ(Audio_FindSoundByName("sndTone"), 5) << "the highest of equal names";
  EXPECT_EQ(Audio_FindSoundByName("sndtone"), -1);
  EXPECT_STREQ(Audio_GetSoundName(3), "sndOgg");
}

TEST_F(SoundChunks, DamagedEntriesFailTheLoadCleanly) {
  struct Damage {
    const char* what;
    std::function<void(const SoundFile&, Bytes&)> apply;
    const char* expect;
  };
  const Damage cases[] = {
      {"count past the chunk", [](const SoundFile& f, Bytes& b) { dft::PutWord(b, f.Payload("SOND"), 0x40000000u); },
       "SOND"},
      {"entry outside the file",
       [](const SoundFile& f, Bytes& b) { dft::PutWord(b, f.Payload("SOND") + 4, static_cast<uint32_t>(b.size() - 8)); },
       "SOND"},
      {"name not a text",
       [](const SoundFile& f, Bytes& b) { dft::PutWord(b, dft::WordAt(b, f.Payload("SOND") + 4), 7); }, "SOND"},
      {"file name not a text",
       [](const SoundFile& f, Bytes& b) { dft::PutWord(b, dft::WordAt(b, f.Payload("SOND") + 12) + 12, 0xFFFFFFF0u); },
       "SOND"},
      {"wave longer than the file",
       [](const SoundFile& f, Bytes& b) { dft::PutWord(b, dft::WordAt(b, f.Payload("AUDO") + 4), 0x7FFFFFFFu); },
       "AUDO"},
      {"wave count past the chunk", [](const SoundFile& f, Bytes& b) { dft::PutWord(b, f.Payload("AUDO"), 0xFFFFFFFFu); },
       "AUDO"},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    const SoundFile file = MakeSoundFile();
    Bytes bytes = file.bytes;
    d.apply(file, bytes);
    Reset();
    Sounds_InstallLoaders();
    EXPECT_EQ(Load(bytes), GAMEFILE_DAMAGED);
    EXPECT_NE(std::string(GameFile_LastError()).find(d.expect), std::string::npos) << GameFile_LastError();
    if (std::string(d.expect) == "SOND") {
      EXPECT_EQ(Audio_SoundCount(), 0);
    }
  }
}

}  // namespace

namespace {

// The sound fuzz target's input: the two chunks' places, then the image.
Bytes FuzzInput(const SoundFile& f) {
  const uint32_t head[4] = {f.Payload("SOND"), dft::WordAt(f.bytes, f.Payload("SOND") - 4), f.Payload("AUDO"),
                            dft::WordAt(f.bytes, f.Payload("AUDO") - 4)};
  Bytes out(reinterpret_cast<const uint8_t*>(head), reinterpret_cast<const uint8_t*>(head) + sizeof head);
  out.insert(out.end(), f.bytes.begin(), f.bytes.end());
  return out;
}

// Replays the fuzz body on the seed and on every word of both payloads set
// to values that reach past the image, wrap, or point at the start.
TEST_F(SoundChunks, SoundFuzzSeedAndMutationsStayInsideTheImage) {
  const SoundFile file = MakeSoundFile();
  const Bytes seed = FuzzInput(file);
  if (const char* dir = std::getenv("ZQ_FUZZ_CORPUS_DIR")) {
    std::ofstream(std::string(dir) + "/sond_seed", std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
  EXPECT_TRUE(Sounds_CheckChunkBytes(seed.data(), seed.size()));
  EXPECT_EQ(Audio_SoundCount(), 6);
  Audio_ClearSounds();
  const uint32_t values[] = {0u, 1u, 0xFFFFFFFFu, 0x7FFFFFFFu, static_cast<uint32_t>(file.bytes.size())};
  const uint32_t first = file.Payload("SOND");
  const uint32_t last = file.Payload("AUDO") + dft::WordAt(file.bytes, file.Payload("AUDO") - 4);
  int refused = 0;
  for (uint32_t at = first; at + 4 <= last; at += 4) {
    for (uint32_t v : values) {
      Bytes b = seed;
      dft::PutWord(b, 16 + at, v);
      if (!Sounds_CheckChunkBytes(b.data(), b.size())) ++refused;
      Audio_ClearSounds();
    }
  }
  EXPECT_GT(refused, 0);
}

}  // namespace

namespace {

void WriteSeed(const char* name, const Bytes& bytes) {
  if (const char* dir = std::getenv("ZQ_FUZZ_CORPUS_DIR")) {
    std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
}

// The audio-group table's and the group file's fuzz bodies on their seeds
// and on every word set to values that reach past the input, wrap, or point
// at its start.
TEST_F(SoundChunks, AudioFuzzSeedsAndMutationsStayInsideTheInput) {
  zqdata::DataFile file;
  file.audioGroups = {"audiogroup_default", "", "music"};
  zqdata::Layout layout;
  const Bytes image = dft::Write(file, &layout);
  const uint32_t payload = layout.chunkOffsets.at("AGRP") + gamefile::kChunkHeaderSize;
  const uint32_t head[2] = {payload, dft::WordAt(image, payload - 4)};
  Bytes agrp(reinterpret_cast<const uint8_t*>(head), reinterpret_cast<const uint8_t*>(head) + sizeof head);
  agrp.insert(agrp.end(), image.begin(), image.end());
  WriteSeed("agrp_seed", agrp);
  EXPECT_TRUE(AudioGroups_CheckChunkBytes(agrp.data(), agrp.size()));

  std::vector<zqdata::WaveDef> waves(3);
  waves[0].bytes = zqdata::WavImage({1, 2, 3}, 1, 8000);
  waves[1].empty = true;
  waves[2].bytes = {'O', 'g', 'g', 'S'};
  const Bytes groupFile = zqdata::WriteAudioGroupFile(waves);
  WriteSeed("audio_group_file_seed", groupFile);
  std::vector<WaveEntry> parsed;
  ASSERT_TRUE(AudioGroups_ParseFile(groupFile.data(), groupFile.size(), &parsed));
  ASSERT_EQ(parsed.size(), 3u);
  EXPECT_EQ(parsed[1].data, nullptr);
  EXPECT_EQ(parsed[2].size, 4u);

  const uint32_t values[] = {0u, 1u, 0xFFFFFFFFu, 0x7FFFFFFFu, static_cast<uint32_t>(image.size())};
  int refused = 0;
  for (uint32_t at = payload; at + 4 <= payload + head[1]; at += 4) {
    for (uint32_t v : values) {
      Bytes b = agrp;
      dft::PutWord(b, sizeof head + at, v);
      if (!AudioGroups_CheckChunkBytes(b.data(), b.size())) ++refused;
    }
  }
  for (uint32_t at = 8; at + 4 <= groupFile.size(); at += 4) {
    for (uint32_t v : values) {
      Bytes b = groupFile;
      dft::PutWord(b, at, v);
      if (AudioGroups_ParseFile(b.data(), b.size(), &parsed)) {
        for (const WaveEntry& w : parsed) {
          if (w.data == nullptr) continue;
          EXPECT_GE(w.data, b.data());
          EXPECT_LE(w.data + w.size, b.data() + b.size());
        }
      } else {
        ++refused;
      }
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_EQ(AudioGroups_Count(), 0) << "the fuzz body leaves no groups behind";
}

}  // namespace

// Replay of the loader's fuzz target: the seeds the data-file writer makes
// and a fixed set of mutations of them go through GameFile_CheckBytes, the
// function fuzz/datafile_load_fuzz.cpp calls. Under the sanitizers a bad
// read, an overflow or a hang shows up here without a fuzzing run.
//
// With ZQ_FUZZ_CORPUS_DIR set, the seeds are also written there as the
// fuzzer's starting corpus (this test is the seed generator):
//   ZQ_FUZZ_CORPUS_DIR=corpus build/asan/tests/test_world \
//     --gtest_filter='*FuzzSeeds*'
// Every chunk loader the runner installs has a seed that reaches it; a new
// chunk loader adds its chunk to WorldSeed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runner/world/datafile/datafile_test_support.h"
#include "runner/world/datafile/game_file_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A file holding every chunk the world's loaders read: objects with a
// parent, physics points and events; rooms with backgrounds, views, placed
// instances, tiles, physics and a layer of every kind with effect
// properties of every kind; straight and smooth paths. The events carry no
// action and the file no script, so it loads in any program whatever its
// compiled code (the fuzz target's too).
Bytes WorldSeed() {
  zqdata::DataFile file;
  file.header.roomOrder = {0, 2};
  file.objects.resize(3);
  file.objects[0].name = "oParent";
  file.objects[0].events = {{0, 0, 0}, {3, 0, 0}, {4, 1, 0}};
  file.objects[1].empty = true;
  file.objects[2].name = "oChild";
  file.objects[2].parent = 0;
  file.objects[2].usesPhysics = true;
  file.objects[2].shape = 2;
  file.objects[2].points = {{0, 0}, {16, 0}, {16, 16}};
  file.objects[2].events = {{7, 10, 0}};

  file.rooms.resize(3);
  zqdata::RoomDef& room = file.rooms[0];
  room.name = "rFirst";
  room.caption = "First";
  room.generation = 3;
  room.viewsEnabled = true;
  room.views[0].visible = 1;
  room.backgrounds[0].visible = 1;
  room.physics = true;
  zqdata::RoomInstanceDef placed{};
  placed.id = 100001;
  room.instances = {placed};
  room.tiles.resize(2);
  zqdata::RoomLayerDef background;
  background.name = "Background";
  background.type = gamefile::RoomLayerType::Background;
  background.depth = 100;
  zqdata::RoomLayerDef instances;
  instances.name = "Instances";
  instances.type = gamefile::RoomLayerType::Instances;
  instances.instanceIds = {100001};
  zqdata::RoomLayerDef assets;
  assets.name = "Assets";
  assets.type = gamefile::RoomLayerType::Assets;
  assets.tiles.resize(1);
  assets.sprites.resize(1);
  assets.sprites[0].name = "sprite";
  assets.sequences.resize(1);
  assets.sequences[0].name = "sequence";
  assets.particles.resize(1);
  assets.particles[0].name = "particles";
  zqdata::RoomLayerDef tiles;
  tiles.name = "Tiles";
  tiles.type = gamefile::RoomLayerType::Tiles;
  tiles.tileset = 0;
  tiles.tilesWide = 2;
  tiles.tilesHigh = 2;
  tiles.cells = {1, 2, 3, 4};
  zqdata::RoomLayerDef none;
  none.name = "Filtered";
  none.type = gamefile::RoomLayerType::None;
  none.effectType = "_filter_tint";
  using gamefile::LayerPropertyKind;
  none.effectProperties = {{LayerPropertyKind::Number, "g_Strength", "0.5"},
                           {LayerPropertyKind::Number, "g_Strength", "1"},
                           {LayerPropertyKind::Colour, "g_Colour", "#FF00FF00"},
                           {LayerPropertyKind::Text, "g_Texture", "noise.png"},
                           {LayerPropertyKind::Text, "g_Name", "plain"}};
  zqdata::RoomLayerDef effect;
  effect.name = "Effect";
  effect.type = gamefile::RoomLayerType::Effect;
  effect.effectType = "_filter_blur";
  effect.effectProperties = {{LayerPropertyKind::Number, "g_Radius", "4"}};
  room.layers = {background, instances, assets, tiles, none, effect};
  file.rooms[1].empty = true;
  file.rooms[2].name = "rSecond";

  file.paths.resize(3);
  file.paths[0].name = "pStraight";
  file.paths[0].points = {{0, 0, 100}, {64, 0, 50}, {64, 64, 100}};
  file.paths[1].empty = true;
  file.paths[2].name = "pSmooth";
  file.paths[2].smooth = true;
  file.paths[2].closed = false;
  file.paths[2].points = {{0, 0, 100}, {200, 0, 100}, {200, 200, 100}, {0, 200, 100}};

  // Extension packages: an empty slot, then a package whose library is not
  // there (nothing is loaded: the binding only reports it).
  file.extensions.resize(2);
  file.extensions[0].empty = true;
  zqdata::ExtensionDef& ext = file.extensions[1];
  ext.folderName = "SeedExtension";
  ext.name = "SeedExtension";
  ext.version = "1.0.0";
  ext.files.resize(2);
  ext.files[0].fileName = "missing_extension.so";
  ext.files[0].functions.resize(2);
  ext.files[0].functions[0].name = ext.files[0].functions[0].externalName = "seed_number";
  ext.files[0].functions[0].id = 1;
  ext.files[0].functions[0].argumentKinds = {2, 1};
  ext.files[0].functions[1].name = ext.files[0].functions[1].externalName = "seed_text";
  ext.files[0].functions[1].id = 2;
  ext.files[0].functions[1].returnKind = 1;
  ext.files[1].fileName = "helpers.fkl";
  ext.options = {{"flag", "VHJ1ZQ==", 0}, {"", "", 0}, {"count", "Mw==", 1}};

  // Sounds of every storage kind, an empty slot, and their waves.
  file.sounds.resize(4);
  file.sounds[0] = {"sndSeed", false, 0, "", 0.5f, 0, 0};
  file.sounds[1].empty = true;
  file.sounds[2] = {"sndStream", false, 1, "seed.ogg", 1.0f, 2, -1};
  file.sounds[3] = {"sndOgg", false, 102, "", 1.0f, 0, 1};
  file.waves.resize(3);
  file.waves[0].bytes = zqdata::WavImage({0, 100, -100, 0}, 1, 8000);
  file.waves[1].bytes = {'O', 'g', 'g', 'S'};
  file.waves[2].empty = true;
  file.audioGroups = {"audiogroup_default", "", "music"};

  zqdata::Layout layout;
  Bytes b = dft::Write(file, &layout);
  // Every event record: no actions.
  const uint32_t objt = layout.chunkOffsets.at("OBJT") + 8;
  for (uint32_t i = 0; i < dft::WordAt(b, objt); ++i) {
    const uint32_t record = dft::WordAt(b, objt + 4 + 4 * i);
    if (record == 0) continue;
    const uint32_t table = record + 84 + 8 * dft::WordAt(b, record + 68);
    for (uint32_t t = 0; t < dft::WordAt(b, table); ++t) {
      const uint32_t list = dft::WordAt(b, table + 4 + 4 * t);
      for (uint32_t k = 0; k < dft::WordAt(b, list); ++k) dft::PutWord(b, dft::WordAt(b, list + 4 + 4 * k) + 4, 0);
    }
  }
  return b;
}

std::vector<Bytes> Seeds() {
  std::vector<Bytes> seeds;
  zqdata::DataFile file;
  std::string error;
  EXPECT_TRUE(zqdata::DefaultDataFile(&file, &error)) << error;
  seeds.push_back(dft::Write(file));
  seeds.push_back(dft::Write(dft::RichFile()));
  zqdata::DataFile old;
  old.header.formatVersion = 14;
  old.code.push_back({"old", {0x51010000u, dft::kOperandTop, 0x41010000u, 0, 0x02000000u}});
  old.variables = {{"dft_score", 0, -1, {{0, 0}}}, {"dft_a", 0, -1, {}}, {"dft_b", 0, -1, {}}};
  old.functions = {{"dft_builtin", {{0, 8}}}};
  seeds.push_back(dft::Write(old));
  seeds.push_back(WorldSeed());
  return seeds;
}

void WriteCorpus(const std::vector<Bytes>& seeds) {
  const char* dir = std::getenv("ZQ_FUZZ_CORPUS_DIR");
  if (dir == nullptr || dir[0] == '\0') return;
  for (size_t i = 0; i < seeds.size(); ++i) {
    const std::string path = std::string(dir) + "/seed" + std::to_string(i) + ".win";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
      std::fwrite(seeds[i].data(), 1, seeds[i].size(), f);
      std::fclose(f);
    }
  }
}

}  // namespace

TEST_F(DataFileFixture, FuzzSeedsAndTheirMutationsReplay) {
  const std::vector<Bytes> seeds = Seeds();
  WriteCorpus(seeds);
  for (const Bytes& seed : seeds) EXPECT_EQ(GameFile_CheckBytes(seed.data(), seed.size()), GAMEFILE_OK) << GameFile_LastError();

  dft::Lcg rng{0x5EED};
  int failed = 0;
  int loaded = 0;
  for (int round = 0; round < 400; ++round) {
    for (const Bytes& seed : seeds) {
      const Bytes bytes = dft::Mutate(seed, rng);
      const GameFileStatus status = GameFile_CheckBytes(bytes.data(), bytes.size());
      ASSERT_GE(status, GAMEFILE_OK);
      ASSERT_LE(status, GAMEFILE_NO_IMAGE);
      (status == GAMEFILE_OK ? loaded : failed)++;
    }
  }
  // Both outcomes occur, so the mutations neither all miss nor all break the
  // container.
  EXPECT_GT(loaded, 0);
  EXPECT_GT(failed, 0);
}

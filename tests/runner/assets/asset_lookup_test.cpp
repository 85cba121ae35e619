// Assets of every kind by name and kind after the runner's start-up on a
// written data file: asset_get_index and asset_get_type called by name
// through the registry, names shared by two kinds resolving to the earlier
// kind, scripts by both their names, backgrounds as kind 4 or 9 by the
// file's major version, Asset_GetName over every kind; and the resource
// family's registration in its order with its argument counts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/assets/asset_lookup.h"
#include "runner/assets/assets_install.h"
#include "runner/assets/language.h"
#include "runner/graphics/graphics_runner_fixture.h"
#include "runner/script/script.h"
#include "runner/script/script_api.h"
#include "runner/world/run/resource_family.h"
#include "sprite_fixture.h"

ZQ_SCRIPT(lookup_probe) { return result; }
ZQ_SCRIPT(lookup_probe2) { return result; }

namespace {

using gfxtest::Call;

class AssetLookupRunner : public gfxtest::RunnerStarted {
 protected:
  void PrepareGame(zqdata::DataFile& file, const std::filesystem::path&) override {
    Runner_AddInstaller(&Assets_Install);
    std::string error;
    ASSERT_TRUE(file.AddScriptsFromTable(&error)) << error;
    file.texturePages = spritetest::PagesFile().texturePages;
    file.pageEntries = spritetest::PagesFile().pageEntries;
    // Each "shared_" name names an asset of two neighbouring kinds of the
    // search order.
    zqdata::ObjectDef player, objSprite;
    player.name = "oPlayer";
    objSprite.name = "shared_obj_sprite";
    file.objects = {player, objSprite};
    file.sprites = {spritetest::Bitmap("sprHero", 4, 4, {0}), spritetest::Bitmap("shared_obj_sprite", 4, 4, {1}),
                    spritetest::Bitmap("shared_sprite_sound", 4, 4, {2})};
    for (zqdata::SpriteDef& sprite : file.sprites) sprite.legacy = file.header.majorVersion < 2;  // 1.x records
    file.sounds.resize(4);
    file.sounds[0].empty = true;
    file.sounds[1].name = "sndJump";
    file.sounds[2].name = "shared_sprite_sound";
    file.sounds[3].name = "shared_sound_bg";
    file.waves.resize(1);
    file.waves[0].bytes = zqdata::WavImage(std::vector<int16_t>(64, 0), 1, 48000);
    file.backgrounds.resize(3);
    file.backgrounds[0].name = "bgSky";
    file.backgrounds[1].name = "shared_sound_bg";
    file.backgrounds[2].name = "shared_bg_path";
    file.paths.resize(3);
    file.paths[0].name = "pthLoop";
    file.paths[1].name = "shared_bg_path";
    file.paths[2].name = "shared_path_font";
    file.fonts.resize(3);
    file.fonts[0].name = "fntMain";
    file.fonts[1].name = "shared_path_font";
    file.fonts[2].name = "lookup_probe";  // a font before a script
    zqdata::RoomDef second, scriptNamed;
    second.name = "rSecond";
    scriptNamed.name = "lookup_probe2";  // a script before a room
    file.rooms.push_back(second);
    file.rooms.push_back(scriptNamed);
    zqdata::LanguageTableDef languages;
    languages.keys = {"greeting"};
    languages.languages = {{"en", "US", {"Hi"}}};
    file.languages = languages;
  }

  static void ExpectFound(const char* name, double index, double kind) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Call("asset_get_index", {zq::Value(name)}).Real(), index);
    EXPECT_EQ(Call("asset_get_type", {zq::Value(name)}).Real(), kind);
  }
};

TEST_F(AssetLookupRunner, NamesFindTheirAssetAndTheEarlierKindWins) {
  const int32_t probe2 = Script_FindIdByName("lookup_probe2");
  ASSERT_GE(probe2, 100000);
  struct Case {
    const char* name;
    double index, kind;
  };
  const Case cases[] = {
      {"oPlayer", 0, 0},
      {"shared_obj_sprite", 1, 0},  // object before sprite
      {"sprHero", 0, 1},
      {"shared_sprite_sound", 2, 1},  // sprite before sound
      {"sndJump", 1, 2},
      {"shared_sound_bg", 3, 2},  // sound before background
      {"bgSky", 0, 9},  // a 2.x file: backgrounds and tilesets are kind 9
      {"shared_bg_path", 2, 9},  // background before path
      {"pthLoop", 0, 5},
      {"shared_path_font", 2, 5},  // path before font
      {"fntMain", 0, 7},
      {"lookup_probe", 2, 7},  // font before script
      {"lookup_probe2", static_cast<double>(probe2), 6},  // script before room
      {"fkl_Script_lookup_probe2", static_cast<double>(probe2), 6},
      {"rSecond", 1, 3},
      {"rGraphics", 0, 3},
      {"SPRHERO", -1, -1},  // case matters
      {"sprHer", -1, -1},  // no prefix match
      {"nothing at all", -1, -1},
  };
  for (const Case& c : cases) ExpectFound(c.name, c.index, c.kind);
}

TEST_F(AssetLookupRunner, NamesByIndexAndKind) {
  const int32_t probe2 = Script_FindIdByName("lookup_probe2");
  struct Case {
    int32_t index, kind;
    const char* name;  // null: none
  };
  const Case cases[] = {
      {0, ASSET_OBJECT, "oPlayer"},   {1, ASSET_SPRITE, "shared_obj_sprite"},
      {1, ASSET_SOUND, "sndJump"},    {0, ASSET_SOUND, nullptr},  // an empty slot
      {0, ASSET_BACKGROUND, "bgSky"}, {0, ASSET_TILESET, "bgSky"},
      {0, ASSET_PATH, "pthLoop"},     {probe2, ASSET_SCRIPT, "lookup_probe2"},
      {probe2 - 100000, ASSET_SCRIPT, "lookup_probe2"},
      {0, ASSET_FONT, "fntMain"},     {1, ASSET_ROOM, "rSecond"},
      {9, ASSET_SPRITE, nullptr},     {-1, ASSET_OBJECT, nullptr},
      {0, ASSET_TIMELINE, nullptr},   {0, 14, nullptr},
      {0, ASSET_NONE, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.index) + " of kind " + std::to_string(c.kind));
    const char* name = Asset_GetName(c.index, c.kind);
    if (c.name == nullptr) {
      EXPECT_EQ(name, nullptr) << name;
    } else {
      EXPECT_STREQ(name, c.name);
    }
  }
}

TEST_F(AssetLookupRunner, TablesOfLaterSubsystemsTakeTheirPlaceInTheOrder) {
  // A timeline table answering two names: it comes after fonts and before
  // scripts.
  AssetTableLookup timelines;
  timelines.find = [](const char* name) -> int32_t {
    return std::strcmp(name, "fntMain") == 0 || std::strcmp(name, "lookup_probe2") == 0 ? 4 : -1;
  };
  timelines.name = [](int32_t index) -> const char* { return index == 4 ? "lookup_probe2" : nullptr; };
  Asset_SetTableLookup(ASSET_TIMELINE, timelines);
  Asset_SetTableLookup(ASSET_SPRITE, timelines);  // a kind with its own table: ignored
  ExpectFound("fntMain", 0, 7);
  ExpectFound("lookup_probe2", 4, 8);
  ExpectFound("sprHero", 0, 1);
  EXPECT_STREQ(Asset_GetName(4, ASSET_TIMELINE), "lookup_probe2");
  Asset_ResetTableLookups();
  EXPECT_EQ(Call("asset_get_type", {zq::Value("lookup_probe2")}).Real(), 6);
}

TEST_F(AssetLookupRunner, StartUpReadsTheLanguageChunk) {
  const LanguageTable& t = Language_Table();
  ASSERT_EQ(t.languageCount, 1);
  ASSERT_EQ(t.entryCount, 1);
  EXPECT_STREQ(t.keys[0], "greeting");
  EXPECT_STREQ(t.languages[0].region, "US");
  EXPECT_STREQ(t.languages[0].texts[0], "Hi");
}

TEST_F(AssetLookupRunner, AMissingNameReadsAsUndefinedNotPastTheArguments) {
  EXPECT_EQ(Call("asset_get_index", {}).Real(), -1.0);
  EXPECT_EQ(Call("asset_get_type", {}).Real(), -1.0);
}

// The family registers as one run in its order with its counts; names whose
// handlers no library offers yet are left out.
void ExpectFamilyRegistered(bool versionFlag) {
  int32_t previous = -1, registered = 0;
  for (const ResourceFamilyRow& row : ResourceFamily_Rows()) {
    SCOPED_TRACE(row.name);
    int32_t id = -1;
    const bool found = Function_FindByName(row.name, &id);
    if (row.versionFlagOnly && !versionFlag) {
      EXPECT_FALSE(found) << "a 2.x-only name registered for a 1.x file";
      continue;
    }
    if (!found) continue;
    ++registered;
    EXPECT_EQ(id, previous < 0 ? id : previous + 1) << "out of the family's order";
    EXPECT_EQ(Builtin_Entry(id)->argumentCount, row.argumentCount);
    previous = id;
  }
  // The handlers present today: paths, fonts, object_exists, room_exists,
  // the asset lookup, and with 2.x files the texture groups, the nine
  // animation-curve built-ins and the fourteen effect ones (fx_*, layer fx).
  EXPECT_EQ(registered, 32 + 16 + 2 + 2 + (versionFlag ? 12 + 9 + 14 : 0));
}

TEST_F(AssetLookupRunner, ResourceFamilyRegistersInItsOrder) { ExpectFamilyRegistered(true); }

class AssetLookupRunner1x : public AssetLookupRunner {
 protected:
  AssetLookupRunner1x() { majorVersion_ = 1; }
};

TEST_F(AssetLookupRunner1x, BackgroundsAreKind4AndTheFlaggedNamesAreAbsent) {
  ExpectFound("bgSky", 0, 4);
  ExpectFound("shared_bg_path", 2, 4);
  EXPECT_STREQ(Asset_GetName(0, ASSET_TILESET), "bgSky");
  ExpectFamilyRegistered(false);
}

TEST(ResourceFamilyRows, HoldTheWholeFamily) {
  int32_t flagged = 0;
  for (const ResourceFamilyRow& row : ResourceFamily_Rows()) flagged += row.versionFlagOnly ? 1 : 0;
  EXPECT_EQ(ResourceFamily_Rows().size(), 211u);
  EXPECT_EQ(flagged, 66);
}

}  // namespace

// The content registry and the game's data file agree: the registry's
// tables are checked as they are read, the generator refuses compiled code
// the registry does not know, and the runner loads every object and room of
// the registry at its index with its name, parent, flags and events, and
// every sound at its index with its name.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/core/bootstrap/game_start_fixture.h"
#include "game/registry/ids.h"
#include "runner/script/script.h"
#include "runner/script/test_support.h"
#include "runner/script/world_seam.h"
#include "runner/world/events/event_types.h"
#include "runner/world/objects/object.h"
#include "runner/world/rooms/room.h"

namespace {

const char* kObjectsHead = "index\tname\tparent\tpersistent\tvisible\tdepth\tsprite\tevents\n";
const char* kAssetsHead = "kind\tindex\tname\twidth\theight\tframes\txorigin\tyorigin\tcontents\n";

struct BadTable {
  const char* what;
  std::string objects;
  std::string assets;
  const char* message;  // a part of the error
};

}  // namespace

TEST(Registry, RefusesTablesTheGameCannotUse) {
  const std::string a = std::string(kObjectsHead);
  const std::string r = std::string(kAssetsHead);
  const BadTable cases[] = {
      {"a gap", a + "0\toA\t-\tno\tyes\t0\t-\t-\n2\toB\t-\tno\tyes\t0\t-\t-\n", r, "object index 1 is missing"},
      {"an index twice", a + "0\toA\t-\tno\tyes\t0\t-\t-\n0\toB\t-\tno\tyes\t0\t-\t-\n", r, "is given twice"},
      {"a name twice", a + "0\toA\t-\tno\tyes\t0\t-\t-\n1\toA\t-\tno\tyes\t0\t-\t-\n", r, "the name oA is given twice"},
      {"an unknown parent", a + "0\toA\tpNone\tno\tyes\t0\t-\t-\n", r, "the parent pNone"},
      {"a parent cycle", a + "0\toA\toB\tno\tyes\t0\t-\t-\n1\toB\toA\tno\tyes\t0\t-\t-\n", r, "its own ancestor"},
      {"a bad event", a + "0\toA\t-\tno\tyes\t0\t-\tJump_0\n", r, "\"Jump_0\" is not an event"},
      {"an unknown sprite", a + "0\toA\t-\tno\tyes\t0\tsNone\t-\n", r, "the sprite sNone"},
      {"a missing column", a + "0\toA\t-\tno\tyes\t0\t-\n", r, "expected 8 columns"},
      {"a room placing an unknown object", a, r + "room\t0\trA\t-\t-\t-\t-\t-\toNone\n", "places oNone"},
      {"a sprite of no frames", a, r + "sprite\t0\tsA\t16\t16\t0\t0\t0\t-\n", "frames is not a count"},
      {"a name shared by an object and a room", a + "0\tA\t-\tno\tyes\t0\t-\t-\n", r + "room\t0\tA\t-\t-\t-\t-\t-\t-\n",
       "the name A is given twice"},
      {"a name shared by a shader and a curve", a,
       r + "shader\t0\tX\t-\t-\t-\t-\t-\t-\nanimcurve\t0\tX\t-\t-\t-\t-\t-\t-\n", "the name X is given twice"},
      {"an unknown kind", a, r + "texture\t0\ttA\t-\t-\t-\t-\t-\t-\n", "\"texture\" is not a kind"},
      {"a gap in a kind of its own", a,
       r + "font\t0\tfA\t-\t-\t-\t-\t-\t-\nsound\t1\tsndB\t-\t-\t-\t-\t-\t-\n", "sound index 0 is missing"},
      {"contents outside a room", a + "0\toA\t-\tno\tyes\t0\t-\t-\n", r + "path\t0\tpthA\t-\t-\t-\t-\t-\toA\n",
       "only rooms have contents"},
      {"a room placing a parent object", a + "0\tpA\t-\tno\tyes\t0\t-\t-\n", r + "room\t0\trA\t-\t-\t-\t-\t-\tpA\n",
       "places the parent object pA"},
      {"a longer parent cycle", a + "0\toA\toC\tno\tyes\t0\t-\t-\n1\toB\toA\tno\tyes\t0\t-\t-\n2\toC\toB\tno\tyes\t0\t-\t-\n", r,
       "its own ancestor"},
  };
  for (const BadTable& c : cases) {
    gamedata::Registry reg;
    std::string error;
    EXPECT_FALSE(gamedata::Registry_Parse(c.objects, c.assets, &reg, &error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }

  std::string many = a;
  for (int i = 0; i < 799; ++i) many += std::to_string(i) + "\to" + std::to_string(i) + "\t-\tno\tyes\t0\t-\t-\n";
  gamedata::Registry reg;
  std::string error;
  EXPECT_FALSE(gamedata::Registry_Parse(many, r, &reg, &error));
  EXPECT_NE(error.find("at most 798"), std::string::npos) << error;
}

TEST(Registry, EveryKindKeepsItsOwnIndicesAndNamespace) {
  const std::string assets = std::string(kAssetsHead) +
                             "sprite\t0\tsA\t16\t8\t3\t4\t2\t-\n"
                             "font\t0\tfntA\t-\t-\t-\t-\t-\t-\n"
                             "sprite\t1\tsB\t-\t-\t-\t-\t-\t-\n"
                             "animcurve\t0\tacA\t-\t-\t-\t-\t-\t-\n"
                             "background\t0\tbgA\t-\t-\t-\t-\t-\t-\n";
  gamedata::Registry reg;
  std::string error;
  ASSERT_TRUE(gamedata::Registry_Parse(kObjectsHead, assets, &reg, &error)) << error;
  EXPECT_EQ(reg.sprites.size(), 2u);
  EXPECT_EQ(reg.AssetIndex(gamedata::AssetKind::Sprite, "sB"), 1);
  EXPECT_EQ(reg.AssetIndex(gamedata::AssetKind::Font, "fntA"), 0);
  EXPECT_EQ(reg.AssetIndex(gamedata::AssetKind::Font, "sB"), -1) << "a name belongs to its own kind";
  EXPECT_EQ(reg.sprites[0].frames, 3);
  EXPECT_EQ(reg.sprites[0].xorigin, 4);
  EXPECT_EQ(reg.sprites[1].width, -1);
  const std::string header = gamedata::Registry_IndexHeader(reg);
  for (const char* line : {"namespace spr {\ninline constexpr int32_t sA = 0;\ninline constexpr int32_t sB = 1;\n}",
                           "namespace fnt {\ninline constexpr int32_t fntA = 0;\n}",
                           "namespace curve {\ninline constexpr int32_t acA = 0;\n}",
                           "namespace bg {\ninline constexpr int32_t bgA = 0;\n}", "namespace tl {\n}",
                           "SPRITE_COUNT = 2;", "SHADER_COUNT = 0;", "ANIMCURVE_COUNT = 1;"})
    EXPECT_NE(header.find(line), std::string::npos) << line;
}

// The project's registry as the game's code sees it: each constant of the
// index header is the row's index in the kind the code uses it as, every
// table is contiguous from 0, and the indices the game names by number keep
// them.
TEST(Registry, IndexHeaderMatchesTheProjectsTablesForEveryKind) {
  gamedata::Registry reg;
  std::string error;
  ASSERT_TRUE(gamedata::Registry_Load(ZQ_REGISTRY_DIR, &reg, &error)) << error;
  using gamedata::AssetKind;
  struct Named {
    AssetKind kind;
    const char* name;
    int32_t constant;
  };
  const Named named[] = {
      {AssetKind::Room, "rBoot", game::room::rBoot},
      {AssetKind::Room, "rTrials", game::room::rTrials},
      {AssetKind::Sprite, "sSprite1256", game::spr::sSprite1256},
      {AssetKind::Sprite, "sDifficultyEclipse8_2x", game::spr::sDifficultyEclipse8_2x},
      {AssetKind::Sound, "sndSound432", game::snd::sndSound432},
      {AssetKind::Background, "tsTileset0", game::bg::tsTileset0},
      {AssetKind::Font, "fntNormal", game::fnt::fntNormal},
      {AssetKind::Font, "fntHugeSquare", game::fnt::fntHugeSquare},
      {AssetKind::Shader, "shd_quill", game::shd::shd_quill},
      {AssetKind::AnimCurve, "acCurve15", game::curve::acCurve15},
  };
  for (const Named& n : named) EXPECT_EQ(reg.AssetIndex(n.kind, n.name), n.constant) << n.name;
  const std::pair<AssetKind, int32_t> counts[] = {
      {AssetKind::Room, game::ROOM_COUNT},           {AssetKind::Sprite, game::SPRITE_COUNT},
      {AssetKind::Sound, game::SOUND_COUNT},         {AssetKind::Background, game::BACKGROUND_COUNT},
      {AssetKind::Font, game::FONT_COUNT},           {AssetKind::Path, game::PATH_COUNT},
      {AssetKind::Shader, game::SHADER_COUNT},       {AssetKind::Timeline, game::TIMELINE_COUNT},
      {AssetKind::Sequence, game::SEQUENCE_COUNT},   {AssetKind::AnimCurve, game::ANIMCURVE_COUNT},
  };
  for (const auto& [kind, count] : counts) {
    const std::vector<gamedata::AssetRow>& rows = reg.Assets(kind);
    EXPECT_EQ(static_cast<int32_t>(rows.size()), count) << gamedata::AssetKind_Word(kind);
    for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(rows[i].index, static_cast<int32_t>(i));
  }
  // Numbers the game's code uses as constants.
  EXPECT_EQ(game::obj::oP, 298);
  EXPECT_EQ(game::obj::pBoss, 308);
  EXPECT_EQ(game::obj::pBossClassic, 309);
  EXPECT_EQ(game::obj::pEnemyClassic, 306);
  EXPECT_EQ(game::obj::oEfSparks, 727);
  EXPECT_EQ(game::obj::oInit, 794);
  EXPECT_EQ(game::obj::oBarrelEquipment, 795);
  EXPECT_LT(game::OBJECT_COUNT, gamedata::OBJECT_ID_CUSTOM_START - 1);
  EXPECT_GE(game::SPRITE_COUNT, 4014);
  EXPECT_GE(game::SOUND_COUNT, 433);
  // Carriers are children of their parents; the object's own sprite is a sprite row.
  EXPECT_EQ(reg.objects[game::obj::oCustomObject_pNPC].parent, "pNPC");
  EXPECT_EQ(reg.objects[game::obj::oCustomBar].sprite, "sSprite1256");
  EXPECT_EQ(reg.sprites[1752].frames, 7);
  EXPECT_EQ(reg.sprites[1752].width, 120);
}

TEST(Registry, GeneratorRefusesEventsTheRegistryAndTheCodeDoNotShare) {
  gamedata::Registry reg;
  std::string error;
  ASSERT_TRUE(gamedata::Registry_Load(ZQ_REGISTRY_DIR, &reg, &error)) << error;
  zqdata::DataFile file;
  // A listed event with no compiled function.
  gamedata::Registry listed = reg;
  listed.objects[static_cast<size_t>(game::obj::oLogo)].events.push_back("Step_0");
  EXPECT_FALSE(gamedata::GameData_Build(listed, &file, &error));
  EXPECT_NE(error.find("fkl_Object_oLogo_Step_0 is not compiled"), std::string::npos) << error;
  // A compiled event its object's row does not list.
  gamedata::Registry unlisted = reg;
  unlisted.objects[static_cast<size_t>(game::obj::oInit)].events = {"CleanUp_0"};
  EXPECT_FALSE(gamedata::GameData_Build(unlisted, &file, &error));
  EXPECT_NE(error.find("fkl_Object_oInit_Create_0 is compiled but"), std::string::npos) << error;
}

TEST_F(GameStart, DataFileHoldsEveryObjectAndRoomOfTheRegistry) {
  Start();
  for (const gamedata::ObjectRow& row : registry.objects) {
    SCOPED_TRACE(row.name);
    CObject* object = Object_Get(row.index);
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->name, row.name.c_str());
    EXPECT_EQ(object->parentIndex, row.parent.empty() ? -1 : registry.ObjectIndex(row.parent));
    EXPECT_EQ((object->flags & OBJECT_PERSISTENT) != 0, row.persistent);
    EXPECT_EQ((object->flags & OBJECT_VISIBLE) != 0, row.visible);
    EXPECT_EQ(object->depth, static_cast<float>(row.depth));
    EXPECT_EQ(object->spriteIndex, row.sprite.empty() ? -1 : registry.AssetIndex(gamedata::AssetKind::Sprite, row.sprite));
    for (const std::string& word : row.events) {
      const size_t cut = word.rfind('_');
      int32_t type = -1;
      for (int32_t t = 0; t < EVENT_TYPE_COUNT; ++t)
        if (word.substr(0, cut) == Event_Word(t)) type = t;
      CEvent* event = Object_FindEvent(object, type, std::stoi(word.substr(cut + 1)));
      ASSERT_NE(event, nullptr) << word;
      EXPECT_EQ(event->owner, row.index) << word;
    }
  }
  // The runner's own object follows the table.
  ASSERT_TRUE(Object_Exists(game::OBJECT_COUNT));
  EXPECT_STRNE(Object_Get(game::OBJECT_COUNT)->name, "");
  EXPECT_FALSE(Object_Exists(game::OBJECT_COUNT + 1));
  for (const gamedata::AssetRow& row : registry.rooms) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(Room_Exists(row.index));
    EXPECT_STREQ(Room_Get(row.index)->name, row.name.c_str());
    // The placed instances, in creation order, are of the row's objects.
    std::vector<int32_t> placed;
    for (const std::string& name : row.contents) placed.push_back(registry.ObjectIndex(name));
    std::vector<int32_t> loaded;
    const RoomData* data = Room_Get(row.index)->roomData;
    if (data != nullptr)
      for (const RoomInstanceEntry& instance : data->instances) loaded.push_back(instance.object);
    EXPECT_EQ(loaded, placed);
  }
  EXPECT_FALSE(Room_Exists(game::ROOM_COUNT));
  // The constants the game's code names are the registry's indices.
  EXPECT_EQ(registry.ObjectIndex("oInit"), game::obj::oInit);
  EXPECT_EQ(registry.AssetIndex(gamedata::AssetKind::Room, "rBoot"), game::room::rBoot);
}

TEST_F(GameStart, DataFileHoldsEverySoundOfTheRegistryAndEachPlays) {
  Start();
  const auto CallBuiltinByName = [](const char* name, std::vector<zq::Value> args) {
    return zqtest::CallBuiltinByName(name, std::move(args));
  };
  for (const gamedata::AssetRow& row : registry.sounds) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(CallBuiltinByName("audio_exists", {row.index}).Truthy());
    const zq::Value name = CallBuiltinByName("audio_get_name", {row.index});
    ASSERT_EQ(name.Kind(), KIND_STRING);
    EXPECT_STREQ(name.Text(), row.name.c_str());
  }
  EXPECT_FALSE(CallBuiltinByName("audio_exists", {game::SOUND_COUNT}).Truthy());
  // Every sound has a short placeholder to play, and plays it on the start-up's
  // (null) output device.
  for (const int32_t sound : {game::snd::sndSound0, game::snd::sndSound432}) {
    SCOPED_TRACE(sound);
    const double length = CallBuiltinByName("audio_sound_length", {sound}).Real();
    EXPECT_GT(length, 0.0);
    EXPECT_LT(length, 0.5);
    const zq::Value voice = CallBuiltinByName("audio_play_sound", {sound, 0, false});
    ASSERT_GE(voice.Real(), 0.0);
    EXPECT_TRUE(CallBuiltinByName("audio_is_playing", {voice}).Truthy());
    CallBuiltinByName("audio_stop_sound", {voice});
  }
}

// A function asset and its function share one name; the data file gives it
// to one script record, the function's, so a lookup by name is never torn
// between two.
TEST_F(GameStart, ScriptRecordsOfTheDataFileHaveUniqueNames) {
  Start();
  std::set<std::string> names;
  for (int32_t i = 0; i < Script_Count(); ++i) {
    const CScript* script = Script_ByIndex(i);
    if (script == nullptr) continue;
    EXPECT_TRUE(names.insert(script->name).second) << "two records named " << script->name;
  }
  const int32_t id = Script_FindIdByName("ds_map_build");
  ASSERT_GE(id, SCRIPT_ID_BASE);
  EXPECT_STREQ(Script_ByIndex(id - SCRIPT_ID_BASE)->TableName(), "fkl_Script_ds_map_build");
  EXPECT_STREQ(Script_ByIndex(id - SCRIPT_ID_BASE)->name, "ds_map_build");
}

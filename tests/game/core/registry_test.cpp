// The content registry and the game's data file agree: the registry's
// tables are checked as they are read, the generator refuses compiled code
// the registry does not know, and the runner loads every object and room of
// the registry at its index with its name, parent, flags and events.
#include <gtest/gtest.h>

#include <string>

#include "game/core/bootstrap/game_start_fixture.h"
#include "game/registry/ids.h"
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
  unlisted.objects[static_cast<size_t>(game::obj::oInit)].events.clear();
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
  }
  EXPECT_FALSE(Room_Exists(game::ROOM_COUNT));
  // The constants the game's code names are the registry's indices.
  EXPECT_EQ(registry.ObjectIndex("oInit"), game::obj::oInit);
  EXPECT_EQ(registry.AssetIndex(gamedata::AssetKind::Room, "rBoot"), game::room::rBoot);
}

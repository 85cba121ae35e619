// The ROOM chunk: what the data-file writer lays out the loader reads back
// (settings, backgrounds, views, placed instances with their codes, tiles,
// empty slots), and damaged room data fails the load without keeping rooms.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "runner/script/event_context.h"
#include "runner/world/rooms/rooms_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct RoomChunkTest : RoomsFixture {
  void SetUp() override {
    RoomsFixture::SetUp();
    InstallWorld();
  }

  static zqdata::RoomDef Detailed() {
    zqdata::RoomDef room;
    room.name = "rRtFirst";
    room.caption = "The first room";
    room.width = 1024;
    room.height = 768;
    room.speed = 50;
    room.persistent = true;
    room.colour = 0x102030;
    room.showColour = false;
    room.creationCode = rt::Code("fkl_Room_rRtFirst_Create");
    room.viewsEnabled = true;
    room.clearWindowBeforeViews = true;
    room.clearDisplayBuffer = false;
    room.backgrounds[2].visible = true;
    room.backgrounds[2].index = 4;
    room.backgrounds[2].x = -16;
    room.backgrounds[2].hspeed = 3;
    room.backgrounds[2].tileVertically = false;
    room.views[1].visible = true;
    room.views[1].xview = 100;
    room.views[1].wview = 320;
    room.views[1].hport = 240;
    room.views[1].object = rt::oRtA;
    room.views[1].hborder = 64;
    zqdata::RoomInstanceDef placed = rt::Placed(rt::oRtA, 100007, 40, 50);
    placed.creationCode = rt::Code("fkl_Room_rRtFirst_InstCreate");
    placed.preCreateCode = rt::Code("fkl_Room_rRtFirst_InstPreCreate");
    placed.xscale = 2.0f;
    placed.imageSpeed = 0.5f;
    placed.imageIndex = 3;
    placed.colour = 0x80FF0000u;
    placed.angle = 90.0f;
    room.instances = {placed, rt::Placed(rt::oRtA, 100008)};
    zqdata::RoomTileDef tile;
    tile.x = 8;
    tile.background = 2;
    tile.width = 16;
    tile.depth = 1000;
    tile.id = 10000001;
    tile.colour = 0xFF00FF00u;
    room.tiles = {tile};
    room.physics = true;
    room.gravityX = -2.5f;
    room.gravityY = 9.8f;
    return room;
  }

  static const char* CodeName(const CCode* code) {
    return code != nullptr && code->entry != nullptr ? code->entry->name : "<none>";
  }
};

TEST_F(RoomChunkTest, WrittenRoomsLoadBackWithTheirSettingsInstancesViewsAndBackgrounds) {
  zqdata::RoomDef hole;
  hole.empty = true;
  zqdata::RoomDef added = Detailed();
  added.name = "rRtThird";
  added.generation = 3;
  added.instances.clear();
  added.tiles.clear();
  LoadGame(Game({Detailed(), hole, added}));

  ASSERT_EQ(Room_Count(), 3);
  const CRoom* room = Room_Get(0);
  ASSERT_NE(room, nullptr);
  EXPECT_STREQ(room->name, "rRtFirst");
  EXPECT_STREQ(room->caption, "The first room");
  EXPECT_EQ(room->width, 1024);
  EXPECT_EQ(room->height, 768);
  EXPECT_EQ(room->speed, 50);
  EXPECT_TRUE(room->persistent);
  EXPECT_EQ(room->colour, 0x102030u);
  EXPECT_FALSE(room->showColour);
  EXPECT_STREQ(CodeName(room->creationCode), "fkl_Room_rRtFirst_Create");
  EXPECT_TRUE(room->viewsEnabled);
  EXPECT_TRUE(room->clearWindowBeforeViews);
  EXPECT_FALSE(room->clearDisplayBuffer);  // the record's "keep" bit is set

  const RoomBackground& b = room->backgrounds[2];
  EXPECT_TRUE(b.visible);
  EXPECT_EQ(b.index, 4);
  EXPECT_EQ(b.x, -16.0f);
  EXPECT_EQ(b.hspeed, 3.0f);
  EXPECT_FALSE(b.tileVertically);
  EXPECT_EQ(b.blend, 0xFFFFFF);
  EXPECT_FALSE(room->backgrounds[0].visible);
  const RoomView& v = room->views[1];
  EXPECT_TRUE(v.visible);
  EXPECT_EQ(v.xview, 100.0f);
  EXPECT_EQ(v.wview, 320.0f);
  EXPECT_EQ(v.hport, 240);
  EXPECT_EQ(v.object, rt::oRtA);
  EXPECT_EQ(v.hborder, 64);
  EXPECT_EQ(room->views[0].wview, 640.0f);

  // Physics from format 6 on; gravity truncated toward zero.
  EXPECT_TRUE(room->physicsEnabled);
  EXPECT_EQ(room->gravityX, -2);
  EXPECT_EQ(room->gravityY, 9);

  ASSERT_NE(room->roomData, nullptr);
  ASSERT_EQ(room->roomData->instances.size(), 2u);
  const RoomInstanceEntry& p = room->roomData->instances[0];
  EXPECT_EQ(p.x, 40);
  EXPECT_EQ(p.y, 50);
  EXPECT_EQ(p.id, 100007);
  EXPECT_EQ(p.xscale, 2.0f);
  EXPECT_EQ(p.imageIndex, 3);
  EXPECT_EQ(p.colour, 0x80FF0000u);
  EXPECT_STREQ(CodeName(Code_ByIndex(p.creationCode)), "fkl_Room_rRtFirst_InstCreate");
  EXPECT_STREQ(CodeName(Code_ByIndex(p.preCreateCode)), "fkl_Room_rRtFirst_InstPreCreate");
  EXPECT_EQ(Code_ByIndex(room->roomData->instances[1].creationCode), nullptr);
  ASSERT_EQ(room->roomData->tiles.size(), 1u);
  EXPECT_EQ(room->roomData->tiles[0].id, 10000001);
  EXPECT_EQ(room->roomData->tiles[0].depth, 1000);

  // Empty slot, and a later-generation record after it.
  EXPECT_FALSE(Room_Exists(1));
  EXPECT_STREQ(Room_GetName(1), "<undefined>");
  EXPECT_STREQ(Room_GetName(2), "rRtThird");
  EXPECT_EQ(Room_FindByName("rRtThird"), 2);
  EXPECT_FALSE(Room_Get(2)->roomData->hasInstanceList);
  EXPECT_EQ(Room_Order(), (std::vector<int32_t>{0, 2}));
}

TEST_F(RoomChunkTest, StartedRoomMakesPlacedInstancesWithTheirFieldsAndTiles) {
  TickHarness harness;
  InstallWorld();
  LoadGame(Game({Detailed()}));
  Run_StartFirstRoom();

  CInstance* made = Instance_FindById(100007);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->x, 40.0f);
  EXPECT_EQ(made->i_imagescalex, 2.0f);
  EXPECT_EQ(made->i_imagespeed, 0.5f);
  EXPECT_EQ(made->i_imageangle, 90.0f);
  EXPECT_EQ(made->i_imageblend, 0xFF0000u);
  EXPECT_NEAR(made->i_imagealpha, 128.0f / 255.0f, 1e-6);
  EXPECT_STREQ(CodeName(made->creationCode), "fkl_Room_rRtFirst_InstCreate");
  const CRoom* running = Room_Current();
  ASSERT_EQ(running->tileCount, 1);
  EXPECT_EQ(running->tiles[0].x, 8.0f);
  EXPECT_EQ(running->tiles[0].alpha, 1.0f);
  EXPECT_EQ(running->tiles[0].blend, 0x00FF00);
  EXPECT_EQ(running->speed, 50);
}

TEST_F(RoomChunkTest, DamagedRoomDataFailsTheLoadAndKeepsNoRoom) {
  zqdata::DataFile file = Game({Detailed()});
  zqdata::Layout layout;
  const Bytes good = dft::Write(file, &layout);
  const uint32_t payload = layout.chunkOffsets.at("ROOM") + 8;
  const uint32_t record = dft::WordAt(good, payload + 4);
  const uint32_t instanceList = dft::WordAt(good, record + 48);
  const uint32_t size = static_cast<uint32_t>(good.size());

  struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
  };
  const Damage cases[] = {
      {"room count past the chunk", [&](Bytes& b) { dft::PutWord(b, payload, 0x40000000u); }},
      {"record past the file", [&](Bytes& b) { dft::PutWord(b, payload + 4, size - 8); }},
      {"name offset into nowhere", [&](Bytes& b) { dft::PutWord(b, record, size + 100); }},
      {"placed-instance count past the file", [&](Bytes& b) { dft::PutWord(b, instanceList, 0x10000000u); }},
      {"placed-instance entry past the file", [&](Bytes& b) { dft::PutWord(b, instanceList + 4, size - 20); }},
      {"view list past the file", [&](Bytes& b) { dft::PutWord(b, record + 44, size); }},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    Bytes bad = good;
    d.apply(bad);
    EXPECT_EQ(Load(bad), GAMEFILE_DAMAGED);
    EXPECT_NE(std::string(GameFile_LastError()).find("ROOM"), std::string::npos) << GameFile_LastError();
    EXPECT_EQ(Room_Count(), 0);
    GameFile_Free();
  }
  // The same file undamaged loads.
  EXPECT_EQ(Load(good), GAMEFILE_OK) << GameFile_LastError();
  EXPECT_EQ(Room_Count(), 1);
}

TEST_F(RoomChunkTest, MutatedRoomChunksLoadOrFailWithoutHarm) {
  TickHarness harness;
  InstallWorld();
  zqdata::DataFile file = Game({Detailed(), Detailed()});
  file.rooms[1].name = "rRtCopy";
  file.rooms[1].generation = 3;
  zqdata::Layout layout;
  const Bytes good = dft::Write(file, &layout);
  const uint32_t start = layout.chunkOffsets.at("ROOM") + 8;
  uint32_t length = 0;
  std::memcpy(&length, good.data() + start - 4, 4);
  static const uint32_t kWords[] = {0, 1, 8, 48, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu, 0x40000000, 100001};
  uint64_t state = 7;
  auto next = [&state](uint32_t below) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 33) % below;
  };
  int loaded = 0;
  for (int round = 0; round < 300; ++round) {
    Bytes bad = good;
    for (int edit = 0; edit < 3; ++edit) {
      const uint32_t at = start + (next(length / 4) * 4);
      dft::PutWord(bad, at, kWords[next(sizeof kWords / sizeof kWords[0])]);
    }
    const GameFileStatus status = Load(bad);
    EXPECT_TRUE(status == GAMEFILE_OK || status == GAMEFILE_DAMAGED) << GameFile_LastError();
    if (status == GAMEFILE_OK) {
      ++loaded;
      // What loaded also starts and ends.
      ObjectLists_Build();
      Run_StartFirstRoom();
      Run_GameEnd();
      RoomChangeCode() = ROOM_CHANGE_NONE;
    } else {
      EXPECT_EQ(Room_Count(), 0);
    }
    GameFile_Free();
  }
  EXPECT_GT(loaded, 0);
}

}  // namespace

// Room layers: what the data-file writer lays out the loader builds, damaged
// layer data failing the load, dynamic layers per depth, depth changes,
// element and layer destruction, room copies and the record pools.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/zq_assert.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/world/datafile/data_cursor.h"
#include "runner/world/datafile/game_file_format.h"
#include "runner/world/layers/layers.h"
#include "runner/world/rooms/rooms_fixture.h"

namespace {

using gamefile::LayerPropertyKind;
using gamefile::RoomLayerType;

std::string g_console;

struct LayersTest : RoomsFixture {
  void SetUp() override {
    RoomsFixture::SetUp();
    InstallWorld();
    Layers_Install();
    Layers_ForceActive(1);
    g_console.clear();
    Console_Settings().textHook = [](const char* text) { g_console += text; };
  }
  void TearDown() override {
    Console_Settings().textHook = nullptr;
    RoomsFixture::TearDown();
    Layers_ForceActive(-1);
  }

  static zqdata::RoomLayerDef Layer(const char* name, int32_t id, RoomLayerType type, int32_t depth) {
    zqdata::RoomLayerDef l;
    l.name = name;
    l.id = id;
    l.type = type;
    l.depth = depth;
    return l;
  }

  // One room with a layer of every kind.
  static zqdata::RoomDef LayeredRoom() {
    zqdata::RoomDef room;
    room.name = "rLayers";
    room.generation = 2;
    zqdata::RoomLayerDef bg = Layer("Background", 7, RoomLayerType::Background, 300);
    bg.bgSprite = 4;
    bg.bgHtiled = true;
    bg.bgColour = 0x80123456u;
    bg.bgFrame = 2.0f;
    bg.bgSpeed = 0.5f;
    bg.bgSpeedType = 1;
    bg.hspeed = 1.5f;
    zqdata::RoomLayerDef inst = Layer("Instances", 1000, RoomLayerType::Instances, 100);
    inst.instanceIds = {100001, 100002};
    inst.effectType = "_filter_tint";
    inst.effectProperties = {{LayerPropertyKind::Number, "g_Strength", "0.5"},
                             {LayerPropertyKind::Number, "g_Strength", "2"},
                             {LayerPropertyKind::Text, "g_Texture", "noise.png"},
                             {LayerPropertyKind::Colour, "g_Colour", "#FF0000FF"},
                             {LayerPropertyKind::Text, "g_Name", "hello"},
                             {LayerPropertyKind::Number, "g_Strength", "-3"}};
    zqdata::RoomLayerDef assets = Layer("Assets", 3, RoomLayerType::Assets, 100);
    zqdata::RoomLayerTileDef tile;
    tile.x = 16;
    tile.sprite = 9;
    tile.width = 32;
    tile.colour = 0xFF00FF00u;
    assets.tiles = {tile};
    zqdata::RoomLayerSpriteDef sprite;
    sprite.name = "graphic_1";
    sprite.sprite = 2;
    sprite.x = -5;
    sprite.frame = 3.0f;
    sprite.rotation = 45.0f;
    zqdata::RoomLayerSpriteDef sprite2 = sprite;
    sprite2.name = "graphic_2";
    assets.sprites = {sprite, sprite2};
    zqdata::RoomLayerSequenceDef seq;
    seq.name = "seq_1";
    seq.sequence = 6;
    seq.head = 12.0f;
    assets.sequences = {seq};
    zqdata::RoomLayerParticleDef part;
    part.name = "ps_1";
    part.asset = 1;
    part.colour = 0x00FFFFFFu;
    assets.particles = {part};
    zqdata::RoomLayerDef tiles = Layer("Tiles", 4, RoomLayerType::Tiles, 200);
    tiles.tileset = 2;
    tiles.tilesWide = 3;
    tiles.tilesHigh = 2;
    tiles.cells = {1, 2, 3, 4, 5, 0x10000006u};
    zqdata::RoomLayerDef noTiles = Layer("NoTiles", 5, RoomLayerType::Tiles, 200);
    noTiles.tileset = -1;
    zqdata::RoomLayerDef fx = Layer("Effect", 6, RoomLayerType::Effect, -50);
    fx.effectType = "_filter_blur";
    room.layers = {bg, inst, assets, tiles, noTiles, fx, Layer("Empty", 8, RoomLayerType::None, 0)};
    return room;
  }

  static CRoom* LoadLayered() {
    LoadGame(Game({LayeredRoom()}));
    return Room_Get(0);
  }

  static std::vector<std::string> LayerNames(CRoom* room) {
    std::vector<std::string> out;
    for (CLayer* l = Room_FirstLayer(room); l != nullptr; l = l->next) out.push_back(l->name ? l->name : "<dyn>");
    return out;
  }
  static std::vector<int32_t> ElementKinds(const CLayer* layer) {
    std::vector<int32_t> out;
    for (const CLayerElement* e = layer->elementsHead; e != nullptr; e = e->next) out.push_back(e->kind);
    return out;
  }

  // An instance of oRtA at depth, in the room but not yet on a layer.
  static CInstance* Make(CRoom* room, float depth) {
    auto* i = new CInstance(0, 0, Instance_TakeNextId(), rt::oRtA, true);
    i->i_depth = depth;
    room->AddInstance(i);
    return i;
  }
};

TEST_F(LayersTest, WrittenLayersLoadBackInDepthAndElementOrder) {
  CRoom* room = LoadLayered();
  ASSERT_NE(room, nullptr);
  // Head = lowest depth; equal depths keep the order they were read in.
  EXPECT_EQ(LayerNames(room), (std::vector<std::string>{"Effect", "Empty", "Instances", "Assets", "Tiles", "NoTiles",
                                                        "Background"}));
  EXPECT_GE(Layer_MaxDataLayerId(), 1000);

  CLayer* bgLayer = Layer_FindByName(room, "BACKGROUND");
  ASSERT_NE(bgLayer, nullptr);
  EXPECT_EQ(bgLayer, Layer_FindById(room, 7));
  EXPECT_TRUE(Layers_InGameData(bgLayer->name));
  EXPECT_EQ(bgLayer->hspeed, 1.5f);
  ASSERT_EQ(ElementKinds(bgLayer), std::vector<int32_t>{eLayerElementType_Background});
  const LayerBackground* b = static_cast<CLayerBackgroundElement*>(bgLayer->elementsHead)->background;
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->sprite, 4);
  EXPECT_TRUE(b->htiled);
  EXPECT_FALSE(b->vtiled);
  EXPECT_EQ(b->blend, 0x123456u);
  EXPECT_FLOAT_EQ(b->alpha, 128.0f / 255.0f);
  EXPECT_EQ(b->imageIndex, 2.0f);
  EXPECT_EQ(b->speedType, 1);
  EXPECT_EQ(bgLayer->elementsHead->name, bgLayer->name);

  // Elements are inserted at the head as they are read: the list is reversed.
  CLayer* assets = Layer_FindById(room, 3);
  ASSERT_NE(assets, nullptr);
  EXPECT_EQ(ElementKinds(assets), (std::vector<int32_t>{eLayerElementType_ParticleSystem, eLayerElementType_Sequence,
                                                        eLayerElementType_Sprite, eLayerElementType_Sprite,
                                                        eLayerElementType_Tile}));
  auto* part = static_cast<CLayerParticleElement*>(assets->elementsHead);
  EXPECT_EQ(part->asset, 1);
  EXPECT_EQ(part->system, -1);
  EXPECT_EQ(part->alpha, 0.0f);
  auto* seq = static_cast<CLayerSequenceElement*>(part->next);
  EXPECT_EQ(seq->sequence, 6);
  EXPECT_EQ(seq->headPosition, 12.0f);
  EXPECT_STREQ(seq->name, "seq_1");
  EXPECT_STREQ(seq->next->name, "graphic_2");
  auto* sprite = static_cast<CLayerSpriteElement*>(seq->next->next);
  EXPECT_STREQ(sprite->name, "graphic_1");
  EXPECT_EQ(sprite->x, -5.0f);
  EXPECT_EQ(sprite->imageIndex, 3.0f);
  EXPECT_EQ(sprite->sequenceHead, 3.0f);
  EXPECT_EQ(sprite->angle, 45.0f);
  auto* tile = static_cast<CLayerTileElement*>(assets->elementsTail);
  EXPECT_TRUE(tile->visible);
  EXPECT_EQ(tile->x, 16.0f);
  EXPECT_EQ(tile->sprite, 9);
  EXPECT_EQ(tile->blend, 0x00FF00u);
  EXPECT_EQ(tile->alpha, 1.0f);
  // Element ids are drawn in reading order from one counter.
  EXPECT_LT(tile->id, sprite->id);
  EXPECT_LT(seq->id, part->id);
  EXPECT_EQ(Layer_FindElement(room, sprite->id, nullptr), sprite);

  CLayer* tiles = Layer_FindById(room, 4);
  ASSERT_EQ(ElementKinds(tiles), std::vector<int32_t>{eLayerElementType_Tilemap});
  auto* map = static_cast<CLayerTilemapElement*>(tiles->elementsHead);
  EXPECT_EQ(map->tileset, 2);
  EXPECT_EQ(map->width, 3);
  EXPECT_EQ(map->height, 2);
  EXPECT_EQ(map->mask, 0x7FFFFFFFu);
  EXPECT_TRUE(Layers_InGameData(map->cells));  // borrowed, not copied
  EXPECT_EQ(map->cells[5], 0x10000006u);
  EXPECT_EQ(Layer_FindById(room, 5)->elementCount, 0);  // negative tileset: no tilemap
  EXPECT_EQ(Layer_FindById(room, 8)->elementCount, 0);

  // Instance elements hold ids only until the room starts.
  CLayer* inst = Layer_FindById(room, 1000);
  ASSERT_EQ(inst->elementCount, 2);
  EXPECT_EQ(static_cast<CLayerInstanceElement*>(inst->elementsHead)->instanceId, 100002);
  EXPECT_EQ(static_cast<CLayerInstanceElement*>(inst->elementsHead)->instance, nullptr);
  EXPECT_EQ(Room_FindInstanceElement(room, 100001), static_cast<CLayerInstanceElement*>(inst->elementsTail));

  // Effects: equal consecutive names extend one parameter, a picture file is
  // skipped, a colour gives four values; an effect layer applies to all below.
  const LayerEffectInfo* fx = inst->initialEffectInfo;
  ASSERT_NE(fx, nullptr);
  EXPECT_STREQ(fx->type, "_filter_tint");
  EXPECT_TRUE(fx->affectsSingleLayerOnly);
  ASSERT_EQ(fx->paramCount, 4);
  EXPECT_STREQ(fx->params[0].name, "g_Strength");
  ASSERT_EQ(fx->params[0].count, 2);
  EXPECT_EQ(fx->params[0].floats[0], 0.5f);
  EXPECT_EQ(fx->params[0].floats[1], 2.0f);
  EXPECT_STREQ(fx->params[1].name, "g_Colour");
  ASSERT_EQ(fx->params[1].count, 4);
  EXPECT_EQ(std::vector<float>(fx->params[1].floats, fx->params[1].floats + 4),
            (std::vector<float>{1.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(fx->params[2].kind, 4);
  EXPECT_STREQ(fx->params[2].texts[0], "hello");
  EXPECT_STREQ(fx->params[3].name, "g_Strength");  // same name after another: a new parameter
  EXPECT_EQ(fx->params[3].floats[0], -3.0f);
  EXPECT_FALSE(Layer_FindById(room, 6)->initialEffectInfo->affectsSingleLayerOnly);
}

TEST_F(LayersTest, DamagedLayerDataFailsTheLoadAndKeepsNoRoom) {
  // Each case patches one word of the written layer with id 0x4C41594B.
  struct Case {
    const char* what;
    RoomLayerType type;
    uint32_t fieldFromRecord;  // byte offset from the layer record
    uint32_t value;
  };
  // The patched layers carry no effect properties: the payload follows the head.
  constexpr uint32_t payload = gamefile::LayerPayloadOffset(0);
  const Case cases[] = {
      {"effect property count", RoomLayerType::Instances, gamefile::kLayerPropertyCount, 0x10000000u},
      {"negative property count", RoomLayerType::Instances, gamefile::kLayerPropertyCount, 0xFFFFFFFFu},
      {"instance count", RoomLayerType::Instances, payload + gamefile::kLayerInstanceCount, 0x7FFFFFF0u},
      {"tile width", RoomLayerType::Tiles, payload + gamefile::kLayerTilesWidth, 0x10000u},
      {"negative tile height", RoomLayerType::Tiles, payload + gamefile::kLayerTilesHeight, 0xFFFFFFFFu},
      {"asset list offset", RoomLayerType::Assets, payload + gamefile::kLayerAssetTiles, 0xFFFFFF00u},
      {"layer name", RoomLayerType::Instances, gamefile::kLayerName, 0xFFFFFFF0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zqdata::RoomDef room;
    room.name = "rDamaged";
    room.generation = 2;
    zqdata::RoomLayerDef l = Layer("Target", 0x4C41594B, c.type, 0);
    l.instanceIds = {100001};
    l.tileset = 1;
    l.tilesWide = l.tilesHigh = 1;
    l.cells = {1};
    zqdata::RoomLayerTileDef t;
    l.tiles = {t};
    room.layers = {Layer("First", 1, RoomLayerType::None, 0), l};
    std::vector<uint8_t> bytes = dft::Write(Game({room}));
    const uint32_t marker = 0x4C41594Bu;
    size_t at = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4)
      if (std::memcmp(&bytes[i], &marker, 4) == 0) at = i - gamefile::kLayerId;
    ASSERT_NE(at, 0u);
    std::memcpy(&bytes[at + c.fieldFromRecord], &c.value, 4);
    ResetRooms();
    Layers_Install();
    g_console.clear();
    EXPECT_NE(Load(bytes), GAMEFILE_OK);
    EXPECT_EQ(Room_Count(), 0);
    EXPECT_NE(g_console.find("ROOM: "), std::string::npos) << g_console;
  }
}

// A layer the caller forgot is a fault in the runner, not something to
// ignore: the sanitizer build stops there and says what was missing.
TEST_F(LayersTest, InsertingNoLayerStopsTheSanitizerBuildWithItsAssert) {
  if (!ZQ_AssertsEnabled()) GTEST_SKIP() << "the libraries assert in the sanitizer build only";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  CRoom* room = LoadLayered();
  EXPECT_DEATH(Room_InsertLayer(room, nullptr),
               "ZQ_ASSERT failed: a room and the layer to insert into it\n"
               "  expression: room != nullptr && layer != nullptr\n"
               "  at .*layers\\.cpp:[0-9]+");
}

TEST_F(LayersTest, CheckerRejectsListsThatLeaveTheImage) {
  std::vector<uint8_t> image(64, 0);
  auto put = [&image](uint32_t at, uint32_t v) { std::memcpy(&image[at], &v, 4); };
  const DataCursor cursor(image.data(), static_cast<uint32_t>(image.size()));
  const char* why = nullptr;
  put(4, 1);   // one layer
  put(8, 0);   // at offset 0: an empty entry
  EXPECT_FALSE(Room_CheckLayerList(cursor, 4, &why));
  EXPECT_STREQ(why, "layer list holds an empty entry");
  put(8, 40);  // a 48-byte head cannot start at 40 in 64 bytes
  EXPECT_FALSE(Room_CheckLayerList(cursor, 4, &why));
  put(4, 0x40000000u);
  EXPECT_FALSE(Room_CheckLayerList(cursor, 4, &why));
  EXPECT_STREQ(why, "layer list count runs past the end of the file");
  EXPECT_TRUE(Room_CheckLayerList(cursor, 0, &why));  // no list
}

TEST_F(LayersTest, InstancesWithOnlyADepthShareOneDynamicLayerPerDepth) {
  CRoom* room = LoadLayered();
  CLayer* named = Layer_New(room, 150, "Named");
  CInstance* a = Make(room, 150.7f);
  CInstance* b = Make(room, 150.2f);
  Layer_AddInstanceToItsLayer(room, a);
  Layer_AddInstanceToItsLayer(room, b);
  EXPECT_EQ(named->elementCount, 0);
  ASSERT_EQ(a->layerId, b->layerId);
  CLayer* dyn = Layer_FindById(room, a->layerId);
  ASSERT_NE(dyn, nullptr);
  EXPECT_TRUE(dyn->dynamic);
  EXPECT_EQ(dyn->name, nullptr);
  EXPECT_EQ(dyn->depth, 150);
  EXPECT_EQ(dyn->prev, named);  // after the named layer of equal depth
  EXPECT_GT(dyn->id, 1000);     // above the largest id from the data
  EXPECT_EQ(a->i_depth, 150.0f);
  EXPECT_NE(a->m_Instflags & INSTANCE_ON_LAYER, 0u);
  EXPECT_EQ(static_cast<CLayerInstanceElement*>(dyn->elementsHead)->instance, b);  // newest first

  // A second add leaves one element and says so once.
  a->m_Instflags &= ~INSTANCE_ON_LAYER;
  g_console.clear();
  Layer_AddInstance(room, dyn, a);
  EXPECT_EQ(dyn->elementCount, 2);
  EXPECT_EQ(g_console, "Attempting to add instance " + std::to_string(a->id) + " multiple times to a layer\n");
  a->m_Instflags |= INSTANCE_ON_LAYER;

  // The last instance leaving removes the dynamic layer.
  const int32_t dynId = dyn->id;
  Room_RemoveInstanceFromLayer(room, a);
  EXPECT_EQ(a->layerId, -1);
  EXPECT_NE(Layer_FindById(room, dynId), nullptr);
  Room_RemoveInstanceFromLayer(room, b);
  EXPECT_EQ(Layer_FindById(room, dynId), nullptr);
  EXPECT_EQ(Room_FindInstanceElement(room, b->id), nullptr);
}

TEST_F(LayersTest, DepthChangesMoveTheLayerOrTheInstanceAndMergeDynamicLayers) {
  CRoom* room = LoadLayered();
  CInstance* a = Make(room, 10.0f);
  Layer_AddInstanceToItsLayer(room, a);
  CLayer* own = Layer_FindById(room, a->layerId);
  const int32_t ownId = own->id;

  a->i_depth = 20.0f;  // within 20 of its layer, alone on it: the layer moves
  Layer_OnInstanceDepthChange(room, a);
  EXPECT_EQ(a->layerId, ownId);
  EXPECT_EQ(own->depth, 20);
  for (CLayer* l = Room_FirstLayer(room); l != nullptr && l->next != nullptr; l = l->next)
    EXPECT_LE(l->depth, l->next->depth);

  a->i_depth = 45.0f;  // too far: a new layer, the old one is gone
  Layer_OnInstanceDepthChange(room, a);
  EXPECT_NE(a->layerId, ownId);
  EXPECT_EQ(Layer_FindById(room, ownId), nullptr);
  EXPECT_EQ(Layer_FindById(room, a->layerId)->depth, 45);

  // A dynamic layer moved onto another dynamic layer's depth merges into it.
  CInstance* b = Make(room, 50.0f);
  Layer_AddInstanceToItsLayer(room, b);
  const int32_t bLayer = b->layerId;
  b->i_depth = 45.0f;
  Layer_OnInstanceDepthChange(room, b);
  EXPECT_EQ(Layer_FindById(room, bLayer), nullptr);
  EXPECT_EQ(b->layerId, a->layerId);
  EXPECT_EQ(Layer_FindById(room, a->layerId)->elementCount, 2);
}

TEST_F(LayersTest, DestroyingElementsAndLayersLeavesNothingBehind) {
  CRoom* room = LoadLayered();
  CLayer* assets = Layer_FindById(room, 3);
  const int32_t spriteId = assets->elementsHead->next->next->id;
  ASSERT_NE(Layer_FindElement(room, spriteId, nullptr), nullptr);  // now the cached element
  Layer_DestroyElement(room, spriteId, true, false);
  EXPECT_EQ(Layer_FindElement(room, spriteId, nullptr), nullptr);
  EXPECT_EQ(assets->elementCount, 4);
  Layer_DestroyElement(room, spriteId, true, false);  // gone already: nothing happens

  // A layer from the data stays when emptied; a dynamic one goes.
  CLayer* tiles = Layer_FindById(room, 4);
  Layer_DestroyElement(room, tiles->elementsHead->id, true, false);
  EXPECT_NE(Layer_FindById(room, 4), nullptr);
  CLayerSpriteElement* made = SpriteElement_New();
  const int32_t madeId = Layer_AddElementAtDepth(room, 77, made, false, true);
  const int32_t dynId = made->layer->id;
  Layer_DestroyElement(room, madeId, true, false);
  EXPECT_EQ(Layer_FindById(room, dynId), nullptr);
  EXPECT_EQ(Layer_AddElementAtDepth(room, 78, SpriteElement_New(), false, false), -1);

  // Destroying a layer destroys the instances on it; an element recorded
  // with id -14 is dropped without one.
  CInstance* victim = Make(room, 0.0f);
  CLayer* holder = Layer_New(room, 5, "Holder");
  Layer_AddInstance(room, holder, victim);
  CLayerInstanceElement* placeholder = InstanceElement_New();
  placeholder->instanceId = -14;
  Layer_AddNewElement(room, holder, placeholder, false);
  const int32_t holderId = holder->id;
  Room_DestroyLayer(room, holderId);
  EXPECT_EQ(Layer_FindById(room, holderId), nullptr);
  EXPECT_EQ(Room_FindInstanceElement(room, victim->id), nullptr);
  EXPECT_NE(victim->m_Instflags & INSTANCE_DESTROYED, 0u);
  EXPECT_EQ(victim->m_Instflags & INSTANCE_ON_LAYER, 0u);
  // Room_FreeAll at teardown frees every remaining layer (checked by ASan).
}

TEST_F(LayersTest, ACopiedRoomKeepsElementIdsAndOwnsItsCells) {
  CRoom* source = LoadLayered();
  CRoom copy;
  Room_CopyLayers(&copy, source);
  EXPECT_EQ(LayerNames(&copy), LayerNames(source));
  auto* from = static_cast<CLayerTilemapElement*>(Layer_FindById(source, 4)->elementsHead);
  auto* to = static_cast<CLayerTilemapElement*>(Layer_FindById(&copy, 4)->elementsHead);
  EXPECT_EQ(to->id, from->id);
  EXPECT_FALSE(Layers_InGameData(to->cells));
  to->cells[0] = 99;
  EXPECT_EQ(from->cells[0], 1u);
  // Copying reverses each list once more: the reading order comes back.
  CLayer* assets = Layer_FindById(&copy, 3);
  EXPECT_EQ(ElementKinds(assets), (std::vector<int32_t>{eLayerElementType_Tile, eLayerElementType_Sprite,
                                                        eLayerElementType_Sprite, eLayerElementType_Sequence,
                                                        eLayerElementType_ParticleSystem}));
  const LayerEffectInfo* copied = Layer_FindById(&copy, 1000)->initialEffectInfo;
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, Layer_FindById(source, 1000)->initialEffectInfo);  // a deep copy
  EXPECT_EQ(copied->paramCount, 4);
}

TEST_F(LayersTest, APoolRefillsWithItsGrowthCountAndThenDoublesIt) {
  Layers_CreatePools();
  const int32_t sprites = 4;
  const int32_t growth = LayerPool_GrowthCount(sprites);
  std::vector<CLayerSpriteElement*> taken;
  while (LayerPool_FreeCount(sprites) > 0) taken.push_back(SpriteElement_New());
  taken.push_back(SpriteElement_New());
  EXPECT_EQ(LayerPool_GrowthCount(sprites), 2 * growth);
  EXPECT_EQ(LayerPool_FreeCount(sprites), growth - 1);
  // A returned record comes back with its defaults.
  taken.back()->sprite = 12;
  taken.back()->id = 5;
  LayerPool_ReturnElement(taken.back());
  taken.pop_back();
  CLayerSpriteElement* again = SpriteElement_New();
  EXPECT_EQ(again->sprite, -1);
  EXPECT_EQ(again->id, -1);
  EXPECT_EQ(again->kind, eLayerElementType_Sprite);
  taken.push_back(again);
  for (CLayerSpriteElement* e : taken) LayerPool_ReturnElement(e);
}

}  // namespace

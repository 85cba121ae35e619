// Tile data words, tilemaps and the sprite, tile and sequence element
// built-ins, called directly on rooms built in the test.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "../events/world_events_fixture.h"
#include "layer_call.h"
#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/script/array.h"
#include "runner/world/layers/element_builtins.h"
#include "runner/world/layers/layer_builtins.h"
#include "runner/world/layers/layers.h"
#include "runner/world/layers/tile_word.h"
#include "runner/world/rooms/room.h"

namespace {

using zqtest::Number;
using BuiltinFn = void (*)(RValue*, CInstance*, CInstance*, int32_t, RValue*);

std::string g_console;

// Tilesets: 0 has 16x16 tiles, 1 has 3x3 tiles; both hold 10 tiles.
bool FakeTileset(int32_t tileset, TilesetInfo* out) {
  if (tileset != 0 && tileset != 1) return false;
  const int32_t size = tileset == 0 ? 16 : 3;
  *out = TilesetInfo{size, size, 10};
  return true;
}

// Sprite 5 has a frames track of four keyframes; other sprites have none.
const SpriteFrameKey kKeys[4] = {{0.0f, 2.0f}, {2.0f, 4.0f}, {6.0f, 1.0f}, {7.0f, 3.0f}};
int32_t FakeFrameKeys(int32_t sprite, const SpriteFrameKey** keys) {
  if (sprite != 5) return 0;
  *keys = kKeys;
  return 4;
}

// Sequence 7 exists with a length of 20 frames; its instances live here.
std::map<int32_t, SequencePlayback> g_instances;
int32_t g_nextInstance = 0;
std::vector<int32_t> g_destroyEvents;

struct ElementBuiltinsTest : WorldEventsFixture {
  CRoom* other = nullptr;  // room index 3, not the current room

  void SetUp() override {
    WorldEventsFixture::SetUp();
    Layers_Install();
    Layers_ForceActive(1);
    Layers_CreatePools();
    LayerBuiltins_Reset();
    Tilemap_ResetGlobalMask();
    g_instances.clear();
    g_destroyEvents.clear();
    ElementHooks& h = Element_Hooks();
    h = ElementHooks{};
    h.tileset = FakeTileset;
    h.spriteFrameKeys = FakeFrameKeys;
    h.sequenceFromValue = [](const RValue* v, int32_t* sequence) {
      if (v->Kind() != KIND_NUMBER || v->val != 7.0) return false;
      *sequence = 7;
      return true;
    };
    h.sequenceLength = [](int32_t sequence, float* length) {
      *length = 20.0f;
      return sequence == 7;
    };
    h.sequenceInstance = [](int32_t id) {
      auto it = g_instances.find(id);
      return it != g_instances.end() ? &it->second : nullptr;
    };
    h.callSequenceDestroyEvent = [](int32_t id) { g_destroyEvents.push_back(id); };
    Layer_Hooks().createSequenceInstance = [](CLayerSequenceElement* e) {
      SequencePlayback p;
      p.sequence = e->sequence;
      g_instances[g_nextInstance] = p;
      return g_nextInstance++;
    };
    Layer_Hooks().freeSequenceInstance = [](int32_t id) { g_instances.erase(id); };
    other = new CRoom;
    Room_StoreLoaded(3, other);
    g_console.clear();
    Console_Settings().textHook = [](const char* text) { g_console += text; };
  }
  void TearDown() override {
    Console_Settings().textHook = nullptr;
    LayerBuiltins_Reset();
    Room_FreeLayers(&room);
    // The fixture's room outlives the world hooks that would free these.
    World_Hooks().freeRoomLayers(&room);
    MemoryManager::Free(room.sequenceElementIds);
    room.sequenceElementIds = nullptr;
    room.sequenceElementCount = room.sequenceElementCapacity = 0;
    Rooms_Reset();  // deletes the other room with its layers
    Element_Hooks() = ElementHooks{};
    Layer_Hooks().createSequenceInstance = nullptr;
    Layer_Hooks().freeSequenceInstance = nullptr;
    Tilemap_ResetGlobalMask();
    Layers_ForceActive(-1);
    WorldEventsFixture::TearDown();
  }

  // A tilemap of the current room made through its built-in.
  CLayerTilemapElement* NewTilemap(CLayer* layer, float x, int32_t tileset, int32_t width, int32_t height);
  template <typename T>
  T* Element(double id) {
    return static_cast<T*>(Layer_FindElement(&room, static_cast<int32_t>(id), nullptr));
  }
};

using layertest::Arg;

// Calls a built-in; the result as a number (NaN when it is not one), also
// when the built-in raised a script error, whose message goes to *error
// (an unexpected one fails the test).
double Call(BuiltinFn fn, std::vector<Arg> in, std::string* error = nullptr, RValue* keep = nullptr) {
  layertest::Outcome o = layertest::CallCatching(fn, std::move(in));
  if (o.raised) {
    if (error == nullptr) ADD_FAILURE() << "unexpected script error: " << o.error;
    else *error = o.error;
  }
  RValue& result = o.value;
  const double out = (result.Kind() == KIND_NUMBER || result.Kind() == KIND_BOOL) ? result.val : NAN;
  if (keep != nullptr) *keep = result;
  else RValue_Free(&result);
  return out;
}

CLayerTilemapElement* ElementBuiltinsTest::NewTilemap(CLayer* layer, float x, int32_t tileset, int32_t width,
                                                      int32_t height) {
  const double id = Call(F_LayerTilemapCreate, {layer->id, x, 0, tileset, width, height});
  return Element<CLayerTilemapElement>(id);
}

// ---- tile data words ----

TEST_F(ElementBuiltinsTest, TileWordFieldsPackAndUnpack) {
  struct Case {
    const char* what;
    BuiltinFn fn;
    std::vector<Arg> args;
    double expected;
  };
  const double flagsAndJunk = static_cast<int32_t>(0xFFF80000u);  // bits 19-31 set
  const std::vector<Case> cases = {
      {"index keeps bits 19-31", F_TileSetIndex, {flagsAndJunk, 5}, static_cast<int32_t>(0xFFF80005u)},
      {"index replaces the old index", F_TileSetIndex, {0x1234, 7}, 7},
      {"index is not masked", F_TileSetIndex, {0, 0x80000}, 0x80000},
      {"empty clears only the index", F_TileSetEmpty, {static_cast<int32_t>(0x9000ABCDu)}, static_cast<int32_t>(0x90000000u)},
      {"mirror on", F_TileSetMirror, {3, 1}, 0x10000003},
      {"mirror off", F_TileSetMirror, {0x10000003, 0}, 3},
      {"flip at 0.5 clears", F_TileSetFlip, {0x20000001, 0.5}, 1},
      {"flip above 0.5 sets", F_TileSetFlip, {1, 0.51}, 0x20000001},
      {"rotate on", F_TileSetRotate, {0, 1}, 0x40000000},
      {"rotate off keeps bit 31", F_TileSetRotate, {static_cast<int32_t>(0xC0000000u), 0}, static_cast<int32_t>(0x80000000u)},
      {"get index", F_TileGetIndex, {static_cast<int32_t>(0xF0012345u)}, 0x12345},
      {"index above the field reads as empty", F_TileGetIndex, {0x80000}, 0},
      {"get empty of an empty cell", F_TileGetEmpty, {0x70000000}, 1},
      {"get empty of a tile", F_TileGetEmpty, {1}, 0},
      {"get mirror", F_TileGetMirror, {0x10000000}, 1},
      {"get flip", F_TileGetFlip, {0x20000000}, 1},
      {"get flip unset", F_TileGetFlip, {0x50000000}, 0},
      {"get rotate", F_TileGetRotate, {0x40000000}, 1},
      // A cell word read back as an unsigned number keeps its 32 bits.
      {"unsigned word passes through", F_TileSetIndex, {4294967295.0, 2}, static_cast<int32_t>(0xFFF80002u)},
      {"unsigned word reads its flags", F_TileGetRotate, {4294967295.0}, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.fn, c.args), c.expected) << c.what;
}

TEST_F(ElementBuiltinsTest, TileWordWrongCountKeepsMinusOneAndNamesTheBuiltin) {
  struct Case {
    BuiltinFn fn;
    std::vector<Arg> args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {F_TileSetIndex, {1}, "tile_set_index() - wrong number of arguments"},
      {F_TileSetEmpty, {1, 2}, "tile_set_empty() - wrong number of arguments"},
      {F_TileGetEmpty, {}, "tilemap_tile_get_empty() - wrong number of arguments"},
      {F_TileGetRotate, {1, 2}, "tilemap_tile_get_rotate() - wrong number of arguments"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(Call(c.fn, c.args, &error), -1) << c.message;
    EXPECT_EQ(error, c.message);
  }
}

// ---- tilemaps ----

TEST_F(ElementBuiltinsTest, PixelMapsToCell) {
  CLayer* layer = Layer_New(&room, 0, "Tiles");
  layer->xOffset = 32.0f;
  CLayerTilemapElement* t = NewTilemap(layer, 0, 0, 4, 3);  // 64 x 48 pixels from x 32
  ASSERT_NE(t, nullptr);
  for (int32_t i = 0; i < 12; ++i) t->cells[i] = 100 + i;
  // At tile width 3 the single-precision product of the last pixel before
  // 15 rounds up to 5, the width.
  CLayerTilemapElement* thin = NewTilemap(layer, -32, 1, 5, 1);
  for (int32_t i = 0; i < 5; ++i) thin->cells[i] = 200 + i;
  const double lastBefore15 = std::nextafter(15.0f, 0.0f);
  struct Case {
    const char* what;
    CLayerTilemapElement* map;
    double px, py;
    double cellX, cellY, word;
  };
  const Case cases[] = {
      {"left edge of the map", t, 32, 0, 0, 0, 100},
      {"just before the second column", t, 47.99, 0, 0, 0, 100},
      {"second column", t, 48, 0, 1, 0, 101},
      {"left of the map", t, 31.99, 0, -1, -1, -1},
      {"right edge is outside", t, 96, 0, -1, -1, -1},
      {"last pixel is the last column", t, 95.99, 47.99, 3, 2, 111},
      {"below the map", t, 40, 48, -1, -1, -1},
      {"NaN is outside", t, NAN, 0, -1, -1, -1},
      {"rounding past the width clamps", thin, lastBefore15, 0, 5, 0, 204},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(F_TilemapGetCellXAtPixel, {c.map->id, c.px, c.py}), c.cellX) << c.what;
    EXPECT_EQ(Call(F_TilemapGetCellYAtPixel, {c.map->id, c.px, c.py}), c.cellY) << c.what;
    EXPECT_EQ(Call(F_TilemapGetAtPixel, {c.map->id, c.px, c.py}), c.word) << c.what;
  }
  EXPECT_EQ(g_console, "");

  EXPECT_EQ(Call(F_TilemapSetAtPixel, {t->id, 50, 20, 7}), 1);
  EXPECT_EQ(t->cells[1 + 1 * 4], 7u);
  EXPECT_EQ(Call(F_TilemapSetAtPixel, {t->id, 50, 20, 10}), 0);  // index 10 of 10 tiles
  EXPECT_EQ(g_console, "tilemap_set_at_pixel() - tile index outside tile set count\n");
  EXPECT_EQ(Call(F_TilemapSetAtPixel, {t->id, 0, 0, 3}), 0);  // outside, silent
  EXPECT_EQ(Call(F_TilemapGetAtPixel, {12345, 0, 0}), -1);
  EXPECT_NE(g_console.find("tilemap_get_at_pixel() - couldn't find specified tilemap\n"), std::string::npos);
}

TEST_F(ElementBuiltinsTest, PixelBuiltinsReportBrokenTilemaps) {
  CLayer* layer = Layer_New(&room, 0, "Tiles");
  CLayerTilemapElement* empty = NewTilemap(layer, 0, 0, 0, 0);
  CLayerTilemapElement* noTileset = NewTilemap(layer, 0, 9, 2, 2);
  struct Case {
    BuiltinFn fn;
    CLayerTilemapElement* map;
    const char* error;
  };
  const Case cases[] = {
      {F_TilemapGetAtPixel, empty, "tilemap_get_at_pixel() - tilemap element corrupted"},
      {F_TilemapSetAtPixel, empty, "tilemap_set_at_pixel() - tilemap element corrupted\n"},
      {F_TilemapGetCellXAtPixel, noTileset, "tilemap_get_cell_x_at_pixel() - could not find tileset for this map"},
      {F_TilemapSetAtPixel, noTileset, "tilemap_set_at_pixel() - could not find tileset for this map\n"},
  };
  for (const Case& c : cases) {
    std::string error;
    std::vector<Arg> args = {c.map->id, 0, 0};
    if (c.fn == F_TilemapSetAtPixel) args.push_back(1);
    Call(c.fn, args, &error);
    EXPECT_EQ(error, c.error);
  }
}

TEST_F(ElementBuiltinsTest, TilemapSetAndGetByCell) {
  CLayer* layer = Layer_New(&room, 0, "Tiles");
  CLayerTilemapElement* t = NewTilemap(layer, 0, 0, 3, 2);
  // Bit 31 set: read back as an unsigned number, written again unchanged.
  const double high = 4294967295.0 - 0x7FFFF + 3;  // 0xFFF80003
  EXPECT_EQ(Call(F_TilemapSet, {t->id, high, 2, 1}), 1);
  EXPECT_EQ(Call(F_TilemapGet, {t->id, 2, 1}), high);
  EXPECT_EQ(Call(F_TilemapSet, {t->id, Call(F_TilemapGet, {t->id, 2, 1}), 0, 0}), 1);
  EXPECT_EQ(t->cells[0], 0xFFF80003u);
  struct Case {
    const char* what;
    double data, x, y, stored;
  };
  const Case cases[] = {
      {"x past the width", 1, 3, 0, 0},
      {"negative y", 1, 0, -1, 0},
      {"index at the tile count", 10, 1, 0, 0},
      {"flags do not count as index", 0x70000009, 1, 0, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(F_TilemapSet, {t->id, c.data, c.x, c.y}), c.stored) << c.what;
  EXPECT_EQ(g_console, "tilemap_set() - tile index outside tile set size\n");
  EXPECT_EQ(Call(F_TilemapGet, {t->id, 3, 0}), -1);

  // Once the global mask hides the index, any index passes the check.
  Call(F_TilemapSetGlobalMask, {0});
  EXPECT_EQ(Call(F_TilemapGetGlobalMask, {}), 0);
  EXPECT_EQ(Call(F_TilemapSet, {t->id, 50, 1, 1}), 1);
  Call(F_TilemapSetGlobalMask, {TILE_DEFAULT_MASK});
  // So does one the tilemap's own mask hides; the word is stored whole.
  Call(F_TilemapSetMask, {t->id, 0xFFFFFFF0u});
  EXPECT_EQ(Call(F_TilemapGetMask, {t->id}), 0xFFFFFFF0u);
  EXPECT_EQ(Call(F_TilemapSet, {t->id, 0x0F, 1, 1}), 1);
  EXPECT_EQ(t->cells[1 + 3], 0x0Fu);
  // Without a tileset the index is not checked at all.
  t->tileset = 9;
  EXPECT_EQ(Call(F_TilemapSet, {t->id, 5000, 0, 1}), 1);

  Call(F_TilemapClear, {t->id, 6});
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(t->cells[i], 6u);

  CLayerTilemapElement* empty = NewTilemap(layer, 0, 0, 0, 0);
  g_console.clear();
  EXPECT_EQ(Call(F_TilemapSet, {empty->id, 1, 0, 0}), 0);
  EXPECT_EQ(g_console, "tilemap_set() - tilemap is 0 by 0, not setting anything\n");
  std::string error;
  Call(F_TilemapGet, {empty->id, 0, 0}, &error);
  EXPECT_EQ(error, "tilemap_get() - tilemap element corrupted");
  Call(F_TilemapSet, {t->id, 1, 0}, &error);
  EXPECT_EQ(error, "tilemap_set() - wrong number of arguments\n");
}

TEST_F(ElementBuiltinsTest, ResizeKeepsTheCellsThatStillFit) {
  CLayer* layer = Layer_New(&room, 0, "Tiles");
  struct Case {
    const char* what;
    BuiltinFn fn;
    double size;
    int32_t width, height;
  };
  const Case cases[] = {
      {"wider", F_TilemapSetWidth, 5, 5, 3},
      {"narrower", F_TilemapSetWidth, 2, 2, 3},
      {"zero width is one", F_TilemapSetWidth, 0, 1, 3},
      {"taller", F_TilemapSetHeight, 4, 4, 4},
      {"negative height is one", F_TilemapSetHeight, -3, 4, 1},
  };
  for (const Case& c : cases) {
    CLayerTilemapElement* t = NewTilemap(layer, 0, 0, 4, 3);
    for (int32_t i = 0; i < 12; ++i) t->cells[i] = 1 + i;  // cell (x, y) holds 1 + x + 4y
    Call(c.fn, {t->id, c.size});
    ASSERT_EQ(Call(F_TilemapGetWidth, {t->id}), c.width) << c.what;
    ASSERT_EQ(Call(F_TilemapGetHeight, {t->id}), c.height) << c.what;
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x) {
        const uint32_t expected = (x < 4 && y < 3) ? static_cast<uint32_t>(1 + x + 4 * y) : 0u;
        EXPECT_EQ(t->cells[x + y * c.width], expected) << c.what << " at " << x << "," << y;
      }
  }
  // The same size keeps the very block.
  CLayerTilemapElement* t = NewTilemap(layer, 0, 0, 2, 2);
  const uint32_t* before = t->cells;
  Call(F_TilemapSetWidth, {t->id, 2});
  EXPECT_EQ(t->cells, before);
}

TEST_F(ElementBuiltinsTest, TilemapCreateFindAndDestroy) {
  CLayer* layer = Layer_New(&room, 0, "Ground");
  std::string error;
  EXPECT_EQ(Call(F_LayerTilemapCreate, {"nowhere", 0, 0, 0, 2, 2}, &error), -1);
  EXPECT_EQ(error, "layer_tilemap_create() - could not find specified layer in current room\n");

  const double id = Call(F_LayerTilemapCreate, {"ground", 8, 9, 0, 3, 2});
  CLayerTilemapElement* t = Element<CLayerTilemapElement>(id);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->layer, layer);
  EXPECT_EQ(Call(F_TilemapGetX, {id}), 8);
  EXPECT_EQ(Call(F_TilemapGetY, {id}), 9);
  EXPECT_EQ(Call(F_TilemapGetTileset, {id}), 0);
  EXPECT_EQ(Call(F_TilemapGetTileWidth, {id}), 16);
  for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(t->cells[i], 0u);
  EXPECT_EQ(Call(F_LayerTilemapExists, {"Ground", id}), 1);
  // A made tilemap has no name, so it is not the layer's tilemap.
  EXPECT_EQ(Call(F_LayerTilemapGetId, {"Ground"}), -1);
  t->name = "GROUND";
  EXPECT_EQ(Call(F_LayerTilemapGetId, {layer->id}), id);

  Call(F_TilemapTileset, {id, 42});
  EXPECT_EQ(Call(F_TilemapGetTileset, {id}), 42);
  Call(F_TilemapGetTileHeight, {id}, &error);
  EXPECT_EQ(error, "tilemap_get_tile_height() - could not find tileset for this map");
  EXPECT_EQ(Call(F_TilemapGetFrame, {id}), 0);
  EXPECT_EQ(Call(F_TilemapGetFrame, {999}), -1);
  EXPECT_NE(g_console.find("tilemap_get_frame() - couldn't find specified tilemap\n"), std::string::npos);

  // Destroying by id does not look at the kind.
  const double sprite = Call(F_LayerSpriteCreate, {"Ground", 0, 0, 1});
  Call(F_LayerTilemapDestroy, {sprite});
  EXPECT_EQ(Layer_FindElement(&room, static_cast<int32_t>(sprite), nullptr), nullptr);
  Call(F_LayerSpriteDestroy, {id});
  EXPECT_EQ(Call(F_LayerTilemapExists, {"Ground", id}), 0);
}

// ---- sprite elements ----

TEST_F(ElementBuiltinsTest, SpriteGettersAndSetters) {
  CLayer* layer = Layer_New(&room, 0, "Assets");
  const double id = Call(F_LayerSpriteCreate, {layer->id, 10, 20, 3});
  struct Case {
    BuiltinFn set, get;
    double value, readBack, missing;
  };
  const Case cases[] = {
      {F_LayerSpriteChange, F_LayerSpriteGetSprite, 9.7, 9, -1},
      {F_LayerSpriteSpeed, F_LayerSpriteGetSpeed, 0.25, 0.25, 0},
      {F_LayerSpriteXScale, F_LayerSpriteGetXScale, 2, 2, 1},
      {F_LayerSpriteYScale, F_LayerSpriteGetYScale, -1, -1, 1},
      {F_LayerSpriteAngle, F_LayerSpriteGetAngle, 90, 90, 0},
      {F_LayerSpriteBlend, F_LayerSpriteGetBlend, 0xFFFFFF, 16777215, 0},
      {F_LayerSpriteBlend, F_LayerSpriteGetBlend, -1, 4294967295.0, 0},
      {F_LayerSpriteAlpha, F_LayerSpriteGetAlpha, 0.5, 0.5, 0},
      {F_LayerSpriteX, F_LayerSpriteGetX, 11, 11, 0},
      {F_LayerSpriteY, F_LayerSpriteGetY, -4, -4, 0},
  };
  const double missing = 999;
  for (const Case& c : cases) {
    EXPECT_EQ(Call(c.set, {id, c.value}), -1);
    EXPECT_EQ(Call(c.get, {id}), c.readBack);
    EXPECT_EQ(Call(c.get, {missing}), c.missing);
    EXPECT_EQ(Call(c.set, {missing, c.value}), -1);
    std::string error;
    EXPECT_EQ(Call(c.get, {id, 1}, &error), -1);  // wrong count keeps -1
    EXPECT_NE(error.find("() - wrong number of arguments"), std::string::npos);
  }
  // A tile element is not a sprite element.
  const double tile = Call(F_LayerTileCreate, {layer->id, 0, 0, 1, 0, 0, 8, 8});
  EXPECT_EQ(Call(F_LayerSpriteGetXScale, {tile}), 1);
  EXPECT_EQ(g_console, "");
}

TEST_F(ElementBuiltinsTest, SpriteIndexFollowsTheFramesTrack) {
  CLayer* layer = Layer_New(&room, 0, "Assets");
  CLayerSpriteElement* tracked = Element<CLayerSpriteElement>(Call(F_LayerSpriteCreate, {layer->id, 0, 0, 5}));
  CLayerSpriteElement* plain = Element<CLayerSpriteElement>(Call(F_LayerSpriteCreate, {layer->id, 0, 0, 6}));
  struct Case {
    CLayerSpriteElement* e;
    double image;
    float stored, head;
  };
  const Case cases[] = {
      {tracked, 5.5, 1.5f, 2.0f + 0.5f * 4.0f},  // wraps; keyframe 1
      {tracked, -0.5, 3.5f, 7.0f + 0.5f * 3.0f},
      {tracked, 2, 2.0f, 6.0f},
      {plain, 5.5, 5.5f, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(F_LayerSpriteIndex, {c.e->id, c.image}), 0);
    EXPECT_EQ(c.e->imageIndex, c.stored) << c.image;
    EXPECT_EQ(c.e->sequenceHead, c.head) << c.image;
  }
  EXPECT_EQ(Call(F_LayerSpriteGetIndex, {tracked->id}), 2);
}

TEST_F(ElementBuiltinsTest, SpriteCreateLookupAndExistence) {
  CLayer* layer = Layer_New(&room, 0, "Assets");
  std::string error;
  EXPECT_EQ(Call(F_LayerSpriteCreate, {"Nowhere", 0, 0, 1}, &error), -1);
  EXPECT_EQ(error, "layer_sprite_create() - could not find specified layer in current room\n");
  const double id = Call(F_LayerSpriteCreate, {"assets", 3, 4, 1});
  EXPECT_EQ(Call(F_LayerSpriteExists, {"Assets", id}), 1);
  EXPECT_EQ(Call(F_LayerSpriteExists, {"Nowhere", id}), 0);
  // Names come only from the game data.
  EXPECT_EQ(Call(F_LayerSpriteGetId, {"Assets", "graphic_1"}), -1);
  Element<CLayerSpriteElement>(id)->name = "Graphic_1";
  EXPECT_EQ(Call(F_LayerSpriteGetId, {"Assets", "graphic_1"}), id);
  const double tile = Call(F_LayerTileCreate, {layer->id, 0, 0, 1, 0, 0, 8, 8});
  Element<CLayerTileElement>(tile)->name = "graphic_1";
  EXPECT_EQ(Call(F_LayerSpriteExists, {"Assets", tile}), 0);
  EXPECT_EQ(g_console, "");
}

// ---- tile elements ----

TEST_F(ElementBuiltinsTest, TileElementBuiltins) {
  CLayer* layer = Layer_New(&room, 0, "Assets");
  EXPECT_EQ(Call(F_LayerTileCreate, {"Nowhere", 0, 0, 1, 0, 0, 8, 8}), -1);  // no script error
  EXPECT_EQ(g_console, "layer_tile_create() - could not find specified layer in current room\n");

  const double id = Call(F_LayerTileCreate, {layer->id, 1, 2, 7, 16, 32, 8, 4});
  EXPECT_EQ(Call(F_LayerTileGetVisible, {id}), 1);
  EXPECT_EQ(Call(F_LayerTileGetSprite, {id}), 7);
  RValue region;
  Call(F_LayerTileGetRegion, {id}, nullptr, &region);
  ASSERT_EQ(region.Kind(), KIND_ARRAY);
  ASSERT_EQ(region.arr->length, 4);
  const double expected[4] = {16, 32, 8, 4};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(region.arr->elements[i].val, expected[i]);
  RValue_Free(&region);

  Call(F_LayerTileRegion, {id, 1, 2, 3, 4});
  CLayerTileElement* e = Element<CLayerTileElement>(id);
  EXPECT_EQ(e->left + e->top + e->width + e->height, 10);
  struct Case {
    double visible, shown;
  };
  for (const Case& c : {Case{0, 0}, Case{0.0001, 1}, Case{NAN, 1}, Case{-1, 1}}) {
    Call(F_LayerTileVisible, {id, c.visible});
    EXPECT_EQ(Call(F_LayerTileGetVisible, {id}), c.shown) << c.visible;
  }
  Call(F_LayerTileBlend, {id, -1});
  EXPECT_EQ(Call(F_LayerTileGetBlend, {id}), 4294967295.0);
  Call(F_LayerTileXScale, {id, 3});
  EXPECT_EQ(Call(F_LayerTileGetXScale, {id}), 3);
  EXPECT_EQ(Call(F_LayerTileGetYScale, {999}), 1);

  const double sprite = Call(F_LayerSpriteCreate, {layer->id, 0, 0, 1});
  EXPECT_EQ(Call(F_LayerTileExists, {sprite}), 1);  // by id alone: any kind
  EXPECT_EQ(Call(F_LayerTileExists, {"Assets", sprite}), 0);
  EXPECT_EQ(Call(F_LayerTileExists, {"Assets", id}), 1);

  struct Wrong {
    BuiltinFn fn;
    std::vector<Arg> args;
    const char* error;
  };
  const Wrong wrong[] = {
      {F_LayerTileAlpha, {id}, "\"layer_tile_alpha\"() - wrong number of arguments"},
      {F_LayerTileGetX, {}, "\"layer_tile_get_x\"() - wrong number of arguments"},
      {F_LayerTileRegion, {id}, "layer_tile_region() - wrong number of arguments"},
      {F_LayerTileExists, {}, "layer_tile_exists() - takes one or two parameters"},
  };
  for (const Wrong& w : wrong) {
    std::string error;
    Call(w.fn, w.args, &error);
    EXPECT_EQ(error, w.error);
  }
  Call(F_LayerTileDestroy, {id});
  EXPECT_EQ(Call(F_LayerTileExists, {id}), 0);
}

// ---- sequence elements ----

TEST_F(ElementBuiltinsTest, SequenceElementsPlayTheirInstance) {
  CLayer* layer = Layer_New(&room, 0, "Seq");
  std::string error;
  Call(F_LayerSequenceCreate, {layer->id, 0, 0, 8}, &error);
  EXPECT_EQ(error, "layer_sequence_create() - couldn't find specified sequence\n");
  Call(F_LayerSequenceCreate, {"Nowhere", 0, 0, 7}, &error);
  EXPECT_EQ(error, "layer_sequence_create() - could not find specified layer in current room");

  const double id = Call(F_LayerSequenceCreate, {layer->id, 4, 5, 7});
  CLayerSequenceElement* e = Element<CLayerSequenceElement>(id);
  ASSERT_NE(e, nullptr);
  ASSERT_EQ(g_instances.count(e->instanceId), 1u);
  SequencePlayback& p = g_instances[e->instanceId];
  EXPECT_EQ(Call(F_LayerSequenceGetLength, {id}), 20);
  EXPECT_EQ(Call(F_LayerSequenceExists, {"Seq", id}), 1);

  struct Head {
    double asked, head;
  };
  for (const Head& h : {Head{-3, 0}, Head{NAN, 0}, Head{25, 20}, Head{7.5, 7.5}}) {
    Call(F_LayerSequenceHeadPos, {id, h.asked});
    EXPECT_EQ(Call(F_LayerSequenceGetHeadPos, {id}), h.head) << h.asked;
    EXPECT_EQ(p.previousHeadPosition, p.headPosition);
  }
  EXPECT_NE(e->overrideFlags & 0x4000000u, 0u);
  e->overrideFlags = 0;
  Call(F_LayerSequenceHeadPos, {id, 7.5});  // unchanged: no override
  EXPECT_EQ(e->overrideFlags, 0u);

  struct Dir {
    double asked, direction;
  };
  for (const Dir& d : {Dir{-2, -1}, Dir{0, -1}, Dir{0.2, 1}}) {
    Call(F_LayerSequenceHeadDir, {id, d.asked});
    EXPECT_EQ(Call(F_LayerSequenceGetHeadDir, {id}), d.direction) << d.asked;
  }

  Call(F_LayerSequencePause, {id});
  EXPECT_EQ(Call(F_LayerSequenceIsPaused, {id}), 1);
  // Playing a finished sequence starts it from the end it runs from.
  p.finished = true;
  p.headPosition = 12;
  Call(F_LayerSequencePlay, {id});
  EXPECT_EQ(Call(F_LayerSequenceIsPaused, {id}), 0);
  EXPECT_EQ(Call(F_LayerSequenceIsFinished, {id}), 0);
  EXPECT_EQ(p.headPosition, 0.0f);
  p.finished = true;
  p.headDirection = -1;
  Call(F_LayerSequencePlay, {id});
  EXPECT_EQ(p.headPosition, 19.0f);
  EXPECT_EQ(p.previousHeadPosition, 19.0f);

  Call(F_LayerSequenceSpeedScale, {id, 2});
  EXPECT_EQ(Call(F_LayerSequenceGetSpeedScale, {id}), 2);

  Call(F_LayerSequenceDestroy, {id});
  EXPECT_EQ(g_destroyEvents, std::vector<int32_t>{0});
  EXPECT_TRUE(g_instances.empty());
  EXPECT_EQ(Call(F_LayerSequenceGetHeadDir, {id}), 1);
  EXPECT_EQ(Call(F_LayerSequenceGetHeadPos, {id}), -1);
}

TEST_F(ElementBuiltinsTest, SequencePlacementAndInstanceExistence) {
  CLayer* layer = Layer_New(&room, 0, "Seq");
  const double id = Call(F_LayerSequenceCreate, {layer->id, 0, 0, 7});
  struct Case {
    BuiltinFn set, get;
    uint32_t bit;
  };
  const Case cases[] = {
      {F_LayerSequenceX, F_LayerSequenceGetX, 0x4000},          {F_LayerSequenceY, F_LayerSequenceGetY, 0x4000},
      {F_LayerSequenceXScale, F_LayerSequenceGetXScale, 0x8000}, {F_LayerSequenceYScale, F_LayerSequenceGetYScale, 0x8000},
      {F_LayerSequenceAngle, F_LayerSequenceGetAngle, 0x100},
  };
  CLayerSequenceElement* e = Element<CLayerSequenceElement>(id);
  for (const Case& c : cases) {
    e->overrideFlags = 0;
    Call(c.set, {id, 3.5});
    EXPECT_EQ(Call(c.get, {id}), 3.5);
    EXPECT_EQ(e->overrideFlags, c.bit);
  }
  const double sprite = Call(F_LayerSpriteCreate, {layer->id, 0, 0, 1});
  Call(F_LayerSequenceX, {sprite, 9});
  EXPECT_EQ(g_console, "layer_sequence_x() - invalid sequence element specified");
  EXPECT_EQ(Call(F_LayerSpriteGetX, {sprite}), 0);
  EXPECT_EQ(Call(F_LayerSequenceGetX, {sprite}), -1);

  EXPECT_EQ(Call(F_SequenceInstanceExists, {7}), 1);
  EXPECT_EQ(Call(F_SequenceInstanceExists, {8}), 0);
  // An element of a room that is not running gets no instance and does not
  // count.
  Layer_SetTargetRoomIndex(3);
  CLayer* away = Layer_New(other, 0, "Away");
  const double awayId = Call(F_LayerSequenceCreate, {away->id, 0, 0, 7});
  EXPECT_EQ(g_instances.size(), 1u);
  EXPECT_EQ(Call(F_LayerSequenceGetHeadDir, {awayId}), 1);
  EXPECT_EQ(Call(F_LayerSequenceIsPaused, {awayId}), -1);
  EXPECT_EQ(Call(F_SequenceInstanceExists, {7}), 0);
}

}  // namespace

// The layout of the game data file, shared by the loader and the data-file
// writer (tools/datafile) so that the two cannot drift apart.
//
// Container (little-endian throughout): "FORM", the length of everything
// after that word (file size - 8), then chunks back to back. Each chunk is a
// 4-letter tag in reading order, a 32-bit payload length and the payload; the
// next chunk starts right after the payload. Strings and records are
// addressed by their 32-bit offset from the start of the file (0 = none); a
// string is stored as a length word followed by its NUL-terminated text and
// is referenced by the offset of the text.
#pragma once

#include <cstdint>

namespace gamefile {

constexpr uint32_t kFormHeaderSize = 8;   // "FORM" + length
constexpr uint32_t kChunkHeaderSize = 8;  // tag + length

// --- GEN8 header: payload offsets --------------------------------------------------
// The format version (byte 1) decides which fields exist; see RoomOrderOffset.
constexpr uint32_t kGen8Quiet = 0;              // u8: nonzero = quiet
constexpr uint32_t kGen8FormatVersion = 1;      // u8
constexpr uint32_t kGen8ConfigName = 8;         // string offset ("Default" when 0)
constexpr uint32_t kGen8LastInstanceId = 12;    // int32
constexpr uint32_t kGen8LastTileId = 16;        // int32
constexpr uint32_t kGen8GameId = 20;            // int32
constexpr uint32_t kGen8Guid = 24;              // 16 bytes
constexpr uint32_t kGen8GameName = 40;          // string offset
constexpr uint32_t kGen8MajorVersion = 44;      // int32; 2 or more: the 2.x behaviour
constexpr uint32_t kGen8WindowWidth = 60;       // int32, version >= 8
constexpr uint32_t kGen8WindowHeight = 64;      // int32, version >= 8
constexpr uint32_t kGen8WindowFlags = 68;       // u32, version >= 8
constexpr uint32_t kGen8DisplayName = 100;      // string offset, version >= 10
constexpr uint32_t kGen8Field11 = 104;          // 8 bytes, version >= 11
constexpr uint32_t kGen8FeatureMask = 112;      // u64, version >= 12
constexpr uint32_t kGen8Field13 = 120;          // u32, version >= 13
constexpr uint32_t kGen8Field14 = 124;          // u32, version >= 14
constexpr uint32_t kGen8GameSpeedReserved = 40; // bytes between the room order and the game speed

// Window flags (word at kGen8WindowFlags).
constexpr uint32_t kWindowFullScreen = 0x1;
constexpr uint32_t kWindowKeepAspect = 0x10;
constexpr uint32_t kWindowShowCursor = 0x20;
constexpr uint32_t kWindowResizable = 0x40;
constexpr uint32_t kWindowStoreServices = 0x1000;
constexpr uint32_t kWindowRoamingSaveArea = 0x2000;
constexpr uint32_t kWindowBorderless = 0x4000;

// Where the room count sits; the room indices follow it.
constexpr uint32_t RoomOrderOffset(uint32_t formatVersion) {
  if (formatVersion < 8) return 44;
  if (formatVersion < 10) return 100;
  if (formatVersion == 10) return 104;
  if (formatVersion == 11) return 112;
  if (formatVersion == 12) return 120;
  if (formatVersion == 13) return 124;
  return 128;
}
// The header carries a game speed (float32 fps after the room order and 40
// reserved bytes) when the format version is 14 or more and the major version
// 2 or more.
constexpr bool HasGameSpeed(uint32_t formatVersion, int32_t majorVersion) {
  return formatVersion >= 14 && majorVersion >= 2;
}
constexpr uint32_t GameSpeedOffset(uint32_t roomCount) { return 132 + 4 * roomCount + kGen8GameSpeedReserved; }

// Format version 15 and above: counted FUNC chunk, VARI head, new use chains.
constexpr uint32_t kFormatRefsWithCounts = 15;

// --- FUNC (format >= 15): count, then entries of {name, use count, first use} ---
constexpr uint32_t kFuncEntrySize = 12;
// --- VARI (format >= 15): head {global count, instance count, third value},
// then entries of {name, instance kind, variable id, use count, first use}. ---
constexpr uint32_t kVariHeadSize = 12;
constexpr uint32_t kVariEntrySize = 20;
constexpr uint32_t kVariOldEntrySize = 12;  // format < 15: {name, use count, first use}
constexpr uint32_t kVariMinimumSize = 32;   // shorter: an empty variable table
// A variable use: the operand word 4 bytes after the use offset. Its low 27
// bits receive the variable id (the top 5 are kept); before that, its low 28
// bits (29 below format 15), sign-extended, give the distance to the next use.
constexpr uint32_t kVariOperandDelta = 4;
constexpr uint32_t kVariIdMask = 0x07FFFFFFu;
constexpr uint32_t kVariDistanceBits = 28;
constexpr uint32_t kVariOldDistanceBits = 29;
// A function use: the word at the use offset (4 bytes after it below format
// 15) holds the distance to the next use and receives the function's id.
constexpr uint32_t kFuncOldOperandDelta = 4;

// --- CODE: count, then offsets of entries {name, length, ...}; the code of an
// entry starts 8 bytes in (the normalisation of older formats walks it). ---
constexpr uint32_t kCodeEntryHeaderSize = 8;

// --- SCPT: count, then offsets of records {name, code index} (0 = empty). ---
constexpr uint32_t kScriptRecordSize = 8;

// --- OPTN, new form: marker (negative), version 2, flags (8 bytes), scale,
// window colour, 12 unread, vsync, priority, 8 unread, load image, load
// alpha, constant count, then {name, value} string offsets. ---
constexpr int32_t kOptionsMarker = -1;
constexpr int32_t kOptionsFormVersion = 2;
constexpr uint32_t kOptionsConstantsOffset = 64;

// --- Room layer list (generation 2 rooms): count, then offsets of layer
// records. A layer record is its head, the effect properties, then the
// payload of its type. ---
enum class RoomLayerType : int32_t {
  Background = 1,  // payload: one background (kLayerBgPayloadSize bytes)
  Instances = 2,   // payload: count, then that many instance ids
  Assets = 3,      // payload: four offsets of asset lists (0 = empty list)
  Tiles = 4,       // payload: tileset, width, height, then the cell words
  None = 5,        // no payload
  Effect = 6,      // no payload; its effect covers every layer below it
};
constexpr uint32_t kLayerName = 0;            // string offset (0 = no name)
constexpr uint32_t kLayerId = 4;              // int32
constexpr uint32_t kLayerType = 8;            // int32, RoomLayerType (others carry no payload)
constexpr uint32_t kLayerDepth = 12;          // int32
constexpr uint32_t kLayerXOffset = 16;        // float
constexpr uint32_t kLayerYOffset = 20;        // float
constexpr uint32_t kLayerHSpeed = 24;         // float
constexpr uint32_t kLayerVSpeed = 28;         // float
constexpr uint32_t kLayerVisible = 32;        // u32: nonzero = visible
constexpr uint32_t kLayerEffectEnabled = 36;  // u32: nonzero = enabled
constexpr uint32_t kLayerEffectType = 40;     // string offset (0 = no effect)
constexpr uint32_t kLayerPropertyCount = 44;  // int32 n: properties follow the head
constexpr uint32_t kLayerHeadSize = 48;

// An effect property: {kind, name, value}, both texts string offsets.
enum class LayerPropertyKind : int32_t {
  Number = 0,  // value: a number as text
  Colour = 1,  // value: "#AABBGGRR"
  Text = 2,    // value: a texture name or other text
};
constexpr uint32_t kLayerPropertyKind = 0;   // int32, LayerPropertyKind
constexpr uint32_t kLayerPropertyName = 4;   // string offset
constexpr uint32_t kLayerPropertyValue = 8;  // string offset
constexpr uint32_t kLayerPropertySize = 12;
// Where a layer's payload starts, from the start of its record.
constexpr uint32_t LayerPayloadOffset(uint32_t propertyCount) {
  return kLayerHeadSize + kLayerPropertySize * propertyCount;
}

// Background payload; colours hold the blend in the low 24 bits and alpha x
// 255 in the top byte.
constexpr uint32_t kLayerBgVisible = 0;     // u32 flag
constexpr uint32_t kLayerBgForeground = 4;  // u32 flag
constexpr uint32_t kLayerBgSprite = 8;      // int32, -1 = none
constexpr uint32_t kLayerBgHTiled = 12;     // u32 flag
constexpr uint32_t kLayerBgVTiled = 16;     // u32 flag
constexpr uint32_t kLayerBgStretch = 20;    // u32 flag
constexpr uint32_t kLayerBgColour = 24;     // u32
constexpr uint32_t kLayerBgFrame = 28;      // float
constexpr uint32_t kLayerBgSpeed = 32;      // float
constexpr uint32_t kLayerBgSpeedType = 36;  // int32: 1 frames per game frame, otherwise per second
constexpr uint32_t kLayerBgPayloadSize = 40;

// Instances payload.
constexpr uint32_t kLayerInstanceCount = 0;  // int32 n
constexpr uint32_t kLayerInstanceIds = 4;    // n int32 ids

// Assets payload: offsets of four lists, each a count and record offsets.
constexpr uint32_t kLayerAssetTiles = 0;
constexpr uint32_t kLayerAssetSprites = 4;
constexpr uint32_t kLayerAssetSequences = 8;
constexpr uint32_t kLayerAssetParticles = 12;
constexpr uint32_t kLayerAssetListCount = 4;
constexpr uint32_t kLayerAssetPayloadSize = 16;

// Tiles payload; the cells are read in place, so they lie 4-aligned.
constexpr uint32_t kLayerTilesTileset = 0;  // int32, negative = no tilemap (cells not read)
constexpr uint32_t kLayerTilesWidth = 4;    // int32 cells
constexpr uint32_t kLayerTilesHeight = 8;   // int32 cells
constexpr uint32_t kLayerTilesCells = 12;   // width x height u32 words, row after row

// An asset tile record.
constexpr uint32_t kAssetTileX = 0;        // int32
constexpr uint32_t kAssetTileY = 4;        // int32
constexpr uint32_t kAssetTileSprite = 8;   // int32
constexpr uint32_t kAssetTileLeft = 12;    // int32, source rectangle
constexpr uint32_t kAssetTileTop = 16;     // int32
constexpr uint32_t kAssetTileWidth = 20;   // int32
constexpr uint32_t kAssetTileHeight = 24;  // int32
constexpr uint32_t kAssetTileDepth = 28;   // int32, not read
constexpr uint32_t kAssetTileId = 32;      // int32, not read
constexpr uint32_t kAssetTileXScale = 36;  // float
constexpr uint32_t kAssetTileYScale = 40;  // float
constexpr uint32_t kAssetTileColour = 44;  // u32
constexpr uint32_t kAssetTileSize = 48;

// Sprite, sequence and particle system records open alike.
constexpr uint32_t kAssetPlacedName = 0;     // string offset
constexpr uint32_t kAssetPlacedAsset = 4;    // int32: sprite, sequence or particle system asset
constexpr uint32_t kAssetPlacedX = 8;        // int32
constexpr uint32_t kAssetPlacedY = 12;       // int32
constexpr uint32_t kAssetPlacedXScale = 16;  // float
constexpr uint32_t kAssetPlacedYScale = 20;  // float
constexpr uint32_t kAssetPlacedColour = 24;  // u32
constexpr uint32_t kAssetPlacedSize = 28;    // where the shared fields end
// Sprites and sequences go on with how they play.
constexpr uint32_t kAssetAnimatedSpeed = 28;      // float
constexpr uint32_t kAssetAnimatedSpeedType = 32;  // int32
constexpr uint32_t kAssetAnimatedPosition = 36;   // float: sprite frame or sequence head
constexpr uint32_t kAssetAnimatedRotation = 40;   // float
constexpr uint32_t kAssetAnimatedSize = 44;
// A particle system record ends with its rotation.
constexpr uint32_t kAssetParticleRotation = 28;  // float
constexpr uint32_t kAssetParticleSize = 32;

// A room's background and view entries, as the ROOM chunk stores them and the
// room record keeps them.
struct RoomBackgroundRecord {
  bool visible = false;
  bool foreground = false;
  int32_t index = -1;
  int32_t x = 0;
  int32_t y = 0;
  bool tileHorizontally = true;
  bool tileVertically = true;
  int32_t hspeed = 0;
  int32_t vspeed = 0;
  bool stretch = false;
};

struct RoomViewRecord {
  bool visible = false;
  int32_t xview = 0;
  int32_t yview = 0;
  int32_t wview = 640;
  int32_t hview = 480;
  int32_t xport = 0;
  int32_t yport = 0;
  int32_t wport = 640;
  int32_t hport = 480;
  int32_t hborder = 32;
  int32_t vborder = 32;
  int32_t hspeed = -1;
  int32_t vspeed = -1;
  int32_t object = -1;
};

// A placed instance and a legacy tile of a room, as the ROOM chunk stores
// them; code fields are code indices, -1 for none.
struct RoomInstanceRecord {
  int32_t x = 0;
  int32_t y = 0;
  int32_t object = 0;
  int32_t id = 0;
  int32_t creationCode = -1;
  float xscale = 1.0f;
  float yscale = 1.0f;
  float imageSpeed = 1.0f;
  int32_t imageIndex = 0;
  uint32_t colour = 0xFFFFFFFF;  // blend in the low 24 bits, alpha in the high byte
  float angle = 0.0f;
  int32_t preCreateCode = -1;
};

struct RoomTileRecord {
  int32_t x = 0;
  int32_t y = 0;
  int32_t background = -1;
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;
  int32_t id = 0;
  float xscale = 1.0f;
  float yscale = 1.0f;
  uint32_t colour = 0xFFFFFFFF;
};

// --- Texture pages and page entries ------------------------------------------------
// TPAG: u32 count, count u32 record offsets; a record is 11 int16 fields (x,
// y, width, height, x offset, y offset, target width, target height, full
// width, full height, texture page number), used in place.
constexpr uint32_t kTpagRecordSize = 22;
// TXTR: u32 count, count u32 record offsets; record fields:
constexpr uint32_t kTxtrFlags = 0;          // u32, bit 0: the texture scale may apply
constexpr uint32_t kTxtrMipLimit = 4;       // u32
constexpr uint32_t kTxtrBlobLength = 8;     // u32
constexpr uint32_t kTxtrWidth = 12;         // low 16 bits; used when the page is external
constexpr uint32_t kTxtrHeight = 16;        // low 16 bits
constexpr uint32_t kTxtrNumberInGroup = 20; // u32
constexpr uint32_t kTxtrBlobOffset = 24;    // u32, 0: the page lives in an external file
constexpr uint32_t kTxtrRecordSize = 28;
// EMBI: u32 version (1), u32 count, count pairs of u32 (name string, TPE record).
constexpr uint32_t kEmbiVersion = 1;
// BGND: u32 count, count u32 record offsets (0: empty slot); record fields:
constexpr uint32_t kBgndName = 0;            // string offset
constexpr uint32_t kBgndTransparent = 4;     // u32, nonzero = true
constexpr uint32_t kBgndSmooth = 8;
constexpr uint32_t kBgndPreload = 12;
constexpr uint32_t kBgndTpe = 16;            // TPE record offset, 0 = none
constexpr uint32_t kBgndTilesetVersion = 20; // tileset fields read when >= 2 (and major version >= 2)
constexpr uint32_t kBgndTileWidth = 24;
constexpr uint32_t kBgndTileHeight = 28;
constexpr uint32_t kBgndTileSeparatorX = 32;
constexpr uint32_t kBgndTileSeparatorY = 36;
constexpr uint32_t kBgndTileColumns = 40;
constexpr uint32_t kBgndFramesPerTile = 44;
constexpr uint32_t kBgndTileCount = 48;
constexpr uint32_t kBgndFrameLength = 56;    // u64, microseconds
constexpr uint32_t kBgndFrames = 64;         // tile count × frames per tile int32 tile ids
constexpr uint32_t kBgndRecordSize = 64;

}  // namespace gamefile

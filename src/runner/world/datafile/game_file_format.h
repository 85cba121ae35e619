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

}  // namespace gamefile

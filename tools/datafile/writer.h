// The data-file writer: builds a game data file in the layout the runner's
// loader reads (runner/world/datafile/game_file_format.h holds the offsets
// both sides use). The tests write their fixture files with it; the zqdata
// tool writes the executable's default data.win.
//
// Writing is two passes: the chunks are laid out first with every string
// reference noted, then the string pool (the STRG chunk, last in the file)
// is placed and the references are patched with the offsets of the texts.
// Code indices come from the executable's script table (ScriptTable_Build),
// so a script's code index always names its own compiled function.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "datafile/audio_group_writer.h"
#include "datafile/path_writer.h"
#include "datafile/room_layer_writer.h"
#include "datafile/shader_writer.h"
#include "datafile/sond_writer.h"
#include "datafile/sprite_writer.h"
#include "datafile/texture_group_writer.h"
#include "datafile/effect_writer.h"
#include "datafile/font_writer.h"
#include "datafile/language_writer.h"
#include "datafile/sequence_writer.h"
#include "datafile/texture_writer.h"
#include "runner/world/datafile/game_file_format.h"

namespace zqdata {

struct Header {
  bool quiet = false;
  uint8_t formatVersion = 17;
  std::string configName = "Default";
  int32_t lastInstanceId = 100000;
  int32_t lastTileId = 10000000;
  int32_t gameId = 0;
  std::array<uint8_t, 16> guid{};
  std::string gameName = "zqgame";
  int32_t majorVersion = 2;
  int32_t minorVersion = 0;
  int32_t releaseVersion = 0;
  int32_t buildVersion = 0;
  int32_t windowWidth = 1280;  // format version 8 and above
  int32_t windowHeight = 720;
  uint32_t windowFlags = 0;
  std::string displayName = "Made with Forgekit";  // format version 10 and above
  uint64_t field11 = 0;
  uint64_t featureMask = 0;
  uint32_t field13 = 0;
  uint32_t field14 = 0;
  std::vector<int32_t> roomOrder;
  float gameSpeed = 60.0f;  // written when format >= 14 and major >= 2
};

// The options chunk, new form (version 2).
struct Options {
  // Audio engine, show cursor, Alt+Enter, options 10 to 14, 16 and 18, and
  // copy arrays on write.
  uint32_t flags = (1u << 2) | (1u << 4) | (1u << 9) | (0x1Fu << 10) | (1u << 16) | (1u << 18) | (1u << 29);
  int32_t scale = 100;
  uint32_t windowColour = 0xFFFFFF;
  int32_t vsyncValue = 0;
  int32_t priorityValue = 0;
  uint32_t loadImageOffset = 0;
  int32_t loadAlpha = 255;
  std::vector<std::pair<std::string, std::string>> constants;  // name, value
};

struct ScriptRecord {
  std::string name;
  int32_t codeIndex = 0;
  bool empty = false;  // written as a 0 offset
};

// A code entry: its name and its code words (the bytes 8 on of the entry).
struct CodeEntry {
  std::string name;
  std::vector<uint32_t> words;
};

// A place in the code: a code entry and a byte offset from its code start.
struct Use {
  int32_t entry = 0;
  uint32_t byteOffset = 0;
};

struct FunctionRef {
  std::string name;
  std::vector<Use> uses;  // chained in file order
};

struct VariableRef {
  std::string name;
  int32_t instanceKind = -1;
  int32_t variableId = -1;
  std::vector<Use> uses;
};

struct RawChunk {
  std::string tag;  // four letters
  std::vector<uint8_t> payload;
};

// Where things landed, for tools and tests that inspect or damage a file.
struct Layout {
  std::map<std::string, uint32_t> chunkOffsets;  // tag -> offset of the chunk header
  std::vector<uint32_t> codeEntryOffsets;        // offset of each code entry
  uint32_t stringPoolOffset = 0;                 // the STRG payload
};

// An event of an object record.
struct ObjectEvent {
  int32_t type = 0;
  int32_t subtype = 0;
  // The code index; -1 takes the script table's entry named
  // "fkl_Object_<object>_<Event>_<subtype>" (Event_Word of the type), which
  // must exist.
  int32_t codeIndex = -1;
};

// An object record of the OBJT chunk.
struct ObjectDef {
  std::string name;
  bool empty = false;  // written as a 0 offset: the index has no object
  int32_t sprite = -1;
  bool visible = true;
  bool managed = false;
  bool solid = false;
  int32_t depth = 0;
  bool persistent = false;
  int32_t parent = -1;
  int32_t mask = -1;
  // Physics (format version 6 and above; friction, awake, kinematic from 9).
  bool usesPhysics = false;
  bool sensor = false;
  int32_t shape = 1;
  float density = 0.5f;
  float restitution = 0.1f;
  int32_t group = 0;
  float linearDamping = 0.1f;
  float angularDamping = 0.1f;
  float friction = 0.2f;
  bool awake = true;
  bool kinematic = false;
  std::vector<std::pair<float, float>> points;
  std::vector<ObjectEvent> events;
};

// A room record of the ROOM chunk (see runner/world/datafile/chunk_room.cpp
// for the layout). Code fields are code indices of the script table, -1 none.
using RoomBackgroundDef = gamefile::RoomBackgroundRecord;
using RoomViewDef = gamefile::RoomViewRecord;

using RoomInstanceDef = gamefile::RoomInstanceRecord;

using RoomTileDef = gamefile::RoomTileRecord;

struct RoomDef {
  std::string name;
  bool empty = false;  // written as a 0 offset: the index has no room
  std::string caption;
  int32_t width = 640;
  int32_t height = 480;
  int32_t speed = 30;
  bool persistent = false;
  uint32_t colour = 0xC0C0C0;
  bool showColour = true;
  int32_t creationCode = -1;
  bool viewsEnabled = false;
  bool clearWindowBeforeViews = false;
  bool clearDisplayBuffer = true;
  // 1: no layers; 2: a layer list; 3: and an (empty) sequence list.
  int16_t generation = 1;
  std::vector<RoomBackgroundDef> backgrounds = std::vector<RoomBackgroundDef>(8);
  std::vector<RoomViewDef> views = std::vector<RoomViewDef>(8);
  std::vector<RoomInstanceDef> instances;
  std::vector<RoomTileDef> tiles;
  bool physics = false;
  float gravityX = 0.0f;
  float gravityY = 10.0f;
  float pixelsToMetres = 0.1f;
  std::vector<RoomLayerDef> layers;  // written from generation 2
};

// EXTN: extension packages with their files, functions and options (option
// values are stored as the base64 text given).
struct ExtensionFunctionDef {
  std::string name;
  std::string externalName;
  int32_t id = 0;
  int32_t callingKind = 12;
  int32_t returnKind = 2;             // 1 text, 2 number
  std::vector<int32_t> argumentKinds;  // 1 text, 2 number
};
struct ExtensionFileDef {
  std::string fileName;
  std::string finalName;
  std::string initName;
  int32_t kind = 1;
  std::vector<ExtensionFunctionDef> functions;
};
struct ExtensionOptionDef {
  std::string name;
  std::string base64Value;
  int32_t kind = 2;
};
struct ExtensionDef {
  bool empty = false;  // writes an offset of 0
  std::string folderName;
  std::string name;
  std::string version;
  std::vector<ExtensionFileDef> files;
  std::vector<ExtensionOptionDef> options;
};

class DataFile {
 public:
  Header header;
  bool writeOptions = true;
  Options options;
  std::vector<ScriptRecord> scripts;  // SCPT (written when non-empty)
  std::vector<int32_t> globalInit;    // GLOB
  std::vector<int32_t> gameEnd;       // FKEN
  std::vector<ObjectDef> objects;     // OBJT (written when non-empty), entry i = object index i
  std::vector<RoomDef> rooms;         // ROOM (written when non-empty), entry i = room index i
  std::vector<PathDef> paths;         // PATH (written when non-empty), entry i = path index i
  std::vector<ExtensionDef> extensions;  // EXTN (written when non-empty)
  std::vector<SoundDef> sounds;       // SOND (written when non-empty), entry i = sound index i
  std::vector<std::string> audioGroups;  // AGRP (written when non-empty, after SOND), entry i = group i
  std::vector<WaveDef> waves;         // AUDO (written when non-empty, after SOND and AGRP)
  std::vector<TPageEntryDef> pageEntries;      // TPAG (written when non-empty)
  std::vector<TexturePageDef> texturePages;    // TXTR (written when non-empty)
  bool writeEmbeddedImages = false;            // EMBI
  std::vector<EmbeddedImageDef> embeddedImages;
  std::vector<BackgroundDef> backgrounds;      // BGND (written when non-empty)
  std::vector<FontDef> fonts;                  // FONT (written when non-empty, after TPAG), entry i = font id i
  std::vector<SpriteDef> sprites;              // SPRT (written when non-empty, after TPAG), entry i = sprite i
  std::vector<ShaderDef> shaders;              // SHDR (written when non-empty), entry i = shader index i
  std::vector<TextureGroupDef> textureGroups;  // TGIN (written when non-empty), entry i = group index i
  std::vector<EffectDescriptionDef> effects;   // FEDS (written when non-empty)
  std::optional<LanguageTableDef> languages;   // LANG (written when set, after SPRT)
  // ACRV before SEQN, so the data file's curves take the slots of their
  // record positions before sequence tracks register curves of their own.
  std::vector<AnimCurveDef> animCurves;        // ACRV (written when non-empty, after SPRT), entry i = curve i
  std::vector<SequenceDef> sequences;          // SEQN (written when non-empty, after ACRV), entry i = sequence i
  std::vector<CodeEntry> code;        // CODE
  // VARI head (format 15 and above): global and instance slot counts and the
  // third value.
  int32_t globalCount = 0;
  int32_t instanceCount = 0;
  int32_t variableThird = 0;
  std::vector<VariableRef> variables;  // VARI
  std::vector<FunctionRef> functions;  // FUNC
  std::vector<std::string> features;   // FEAT
  std::vector<std::string> strings;    // extra STRG entries
  // Chunks written as given, after the script lists and before CODE.
  std::vector<RawChunk> extraChunks;

  // Script records from the built script table (built here when it is not):
  // "fkl_Script_<name>" gives a record <name>; "fkl_GlobalScript_<asset>" a
  // global-init entry and a record <asset>, unless a function of that name
  // has the record (a function asset). Positions in the table are the
  // code indices. False, with the reason, when the table cannot be built.
  bool AddScriptsFromTable(std::string* error);
  // The code index of a compiled function by table name, or -1.
  static int32_t CodeIndexOf(const char* tableName);

  // The whole file; false (with the reason) for data the layout cannot hold:
  // a tag that is not four letters, a use outside its code entry, two uses
  // sharing a word, a use chain longer than its distance field reaches.
  bool Write(std::vector<uint8_t>* out, std::string* error, Layout* layout = nullptr) const;
  bool WriteFile(const std::string& path, std::string* error) const;
};

// The default game data file of the executable: the header, the options and
// the scripts of the script table. An empty game until rooms exist. False
// (with the reason) when the script table cannot be built.
bool DefaultDataFile(DataFile* out, std::string* error);

}  // namespace zqdata

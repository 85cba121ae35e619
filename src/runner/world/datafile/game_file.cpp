// The game data file: reading it, the chunk table, the header scan and the
// chunk pass.
#include "runner/world/datafile/game_file.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "runner/core/console.h"
#include "runner/script/code_link.h"
#include "runner/script/exception.h"
#include "runner/script/gc.h"
#include "runner/script/object.h"
#include "runner/script/script.h"
#include "runner/script/script_api.h"
#include "runner/script/variable_names.h"
#include "runner/script/variables.h"
#include "runner/world/datafile/game_file_format.h"
#include "runner/world/datafile/game_file_internal.h"
#include "runner/world/files/load_save.h"
#include "runner/world/options/game_options.h"

using namespace gamefile_detail;

namespace gamefile_detail {

LoaderState& State() {
  static LoaderState state;
  return state;
}

GameFileStatus Fail(GameFileStatus status, const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  State().lastError = text;
  return status;
}

GameFileStatus Unresolved(const char* what, const char* name) {
  Fail(GAMEFILE_UNRESOLVED_NAME, "Error on load\nUnable to find %s %s\n", what, name != nullptr ? name : "<null>");
  ReleaseConsole().Output("%s", State().lastError.c_str());
  return GAMEFILE_UNRESOLVED_NAME;
}

}  // namespace gamefile_detail

namespace {

GameFileHooks g_hooks;

void AddOnce(std::vector<void (*)()>& list, void (*fn)()) {
  if (fn != nullptr && std::find(list.begin(), list.end(), fn) == list.end()) list.push_back(fn);
}
std::map<std::string, GameFileChunkLoader>& Loaders() {
  static std::map<std::string, GameFileChunkLoader> loaders;
  return loaders;
}

// Every tag the chunk pass knows, and what reads it.
enum class ChunkRole {
  Unknown,
  Loader,    // this file reads it
  External,  // another subsystem's loader (skipped while none is installed)
  Ignored,   // nothing in the chunk pass
};

struct KnownTag {
  const char* tag;
  ChunkRole role;
};
constexpr KnownTag kTags[] = {
    {"GEN8", ChunkRole::Loader}, {"OPTN", ChunkRole::Loader},   {"SCPT", ChunkRole::Loader},
    {"GLOB", ChunkRole::Loader}, {"FKEN", ChunkRole::Loader},   {"FUNC", ChunkRole::Loader},
    {"CODE", ChunkRole::Loader}, {"FEAT", ChunkRole::Loader},   {"NINE", ChunkRole::Loader},
    {"STRG", ChunkRole::Ignored}, {"VARI", ChunkRole::Ignored}, {"EXTN", ChunkRole::Ignored},
    {"DAFL", ChunkRole::Ignored}, {"HELP", ChunkRole::Ignored}, {"RASP", ChunkRole::Ignored},
    {"PSPS", ChunkRole::Ignored}, {"STAT", ChunkRole::Ignored}, {"LANG", ChunkRole::External},
    {"SOND", ChunkRole::External}, {"AGRP", ChunkRole::External}, {"AUDO", ChunkRole::External},
    {"SPRT", ChunkRole::External}, {"BGND", ChunkRole::External}, {"PATH", ChunkRole::External},
    {"SHDR", ChunkRole::External}, {"FONT", ChunkRole::External}, {"TMLN", ChunkRole::External},
    {"OBJT", ChunkRole::External}, {"ACRV", ChunkRole::External}, {"SEQN", ChunkRole::External},
    {"TAGS", ChunkRole::External}, {"ROOM", ChunkRole::External}, {"TPAG", ChunkRole::External},
    {"TXTR", ChunkRole::External}, {"TGIN", ChunkRole::External}, {"EMBI", ChunkRole::External},
    {"PSEM", ChunkRole::External}, {"PSYS", ChunkRole::External}, {"FEDS", ChunkRole::External},
};

ChunkRole RoleOf(const char* tag) {
  for (const KnownTag& known : kTags)
    if (std::strcmp(known.tag, tag) == 0) return known.role;
  return ChunkRole::Unknown;
}

bool IsHeaderTag(const char* tag) {
  return std::strcmp(tag, "GEN8") == 0 || std::strcmp(tag, "GEN7") == 0 || std::strcmp(tag, "GENL") == 0;
}

// Non-printing bytes of a tag are shown as '?' in messages.
void TagText(const uint8_t* bytes, char out[5]) {
  for (int i = 0; i < 4; ++i) out[i] = (bytes[i] >= 0x20 && bytes[i] < 0x7F) ? static_cast<char>(bytes[i]) : '?';
  out[4] = '\0';
}

// A fresh budget for a pass over the current image.
void ResetBudget(LoaderState& s) {
  s.budgetUsed = 0;
  s.budgetLimit = kLoadBudgetFloor + kLoadBudgetPerByte * static_cast<uint64_t>(s.image.size());
  s.budgetExceeded = false;
  s.chunkFault.clear();
}

void ResetTables(LoaderState& s) {
  ResetBudget(s);
  s.scanStatus = GAMEFILE_OK;
  s.scanError.clear();
  s.header = GameFileHeader{};
  s.versionFlag = false;
  s.format15 = false;
  s.scanned = false;
  s.instanceSlotHint = 2;
  s.chunks.clear();
  s.varisLoaded = false;
  s.strings.clear();
  s.codePresent = false;
  s.codeCount = 0;
  s.codeStart = s.codeEnd = 0;
  s.patched.clear();
  s.globalInit.clear();
  s.gameEnd.clear();
  s.features.clear();
  s.optionsChunk = nullptr;
  s.optionsChunkSize = 0;
  s.lastError.clear();
}

// --- Container and chunk table ---------------------------------------------------------

GameFileStatus BuildChunkTable(LoaderState& s) {
  s.chunks.clear();
  const DataCursor& image = s.cursor;
  const uint32_t size = image.Size();
  if (image.Base() == nullptr) return Fail(GAMEFILE_NO_IMAGE, "No game data file is loaded");
  if (size < gamefile::kFormHeaderSize ||
      (std::memcmp(image.Base(), "FORM", 4) != 0 && std::memcmp(image.Base(), "MROF", 4) != 0))
    return Fail(GAMEFILE_DAMAGED, "Damaged game data file: it does not start with a FORM header");
  uint32_t formLength = 0;
  image.U32(4, &formLength);
  if (formLength != size - gamefile::kFormHeaderSize) {
    DebugConsole().Output("Error attempting to load wad file with unexpected size %d szFORM %d\n",
                          static_cast<int32_t>(size), static_cast<int32_t>(formLength));
    return Fail(GAMEFILE_DAMAGED, "Error attempting to load wad file with unexpected size %d szFORM %d",
                static_cast<int32_t>(size), static_cast<int32_t>(formLength));
  }
  uint32_t pos = gamefile::kFormHeaderSize;
  while (pos < size) {
    uint32_t length = 0;
    if (!image.Contains(pos, gamefile::kChunkHeaderSize))
      return Fail(GAMEFILE_DAMAGED, "Damaged game data file: a chunk header at %u runs past the end of the file",
                  pos);
    image.U32(pos + 4, &length);
    GameFileChunk chunk{};
    std::memcpy(chunk.tag, image.Base() + pos, 4);
    chunk.tag[4] = '\0';
    char shown[5];
    TagText(image.Base() + pos, shown);
    const uint32_t payload = pos + gamefile::kChunkHeaderSize;
    if (!image.Contains(payload, length))
      return Fail(GAMEFILE_DAMAGED, "Damaged game data file: chunk %s at %u (length %u) runs past the end of the file",
                  shown, pos, length);
    if (RoleOf(chunk.tag) != ChunkRole::Unknown || IsHeaderTag(chunk.tag)) {
      for (const GameFileChunk& other : s.chunks)
        if (std::strcmp(other.tag, chunk.tag) == 0)
          return Fail(GAMEFILE_DAMAGED, "Damaged game data file: chunk %s appears twice", shown);
    }
    chunk.offset = payload;
    chunk.length = length;
    chunk.data = s.image.data() + payload;
    s.chunks.push_back(chunk);
    pos = payload + length;
  }
  return GAMEFILE_OK;
}

// --- STRG ---------------------------------------------------------------------------------------

GameFileStatus STRG_Load(LoaderState& s, const GameFileChunk& chunk) {
  ChunkReader reader(s.cursor, chunk.offset, chunk.length);
  const uint32_t count = reader.Count(4);
  if (!reader.Ok()) return Fail(GAMEFILE_DAMAGED, "Damaged game data file: the string count of STRG is too large");
  s.strings.clear();
  s.strings.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t entry = reader.U32();
    // An entry is the offset of the length word; the text follows it.
    const char* text = entry <= UINT32_MAX - 4 ? s.cursor.String(entry + 4) : nullptr;
    if (text == nullptr) return Fail(GAMEFILE_DAMAGED, "Damaged game data file: string %u of STRG is not a valid string", i);
    s.strings.push_back(text);
  }
  return GAMEFILE_OK;
}

// --- GEN8 -----------------------------------------------------------------------------------------

const char* HeaderString(const DataCursor& image, uint32_t offset, const char* fallback, bool* ok) {
  if (offset == 0) return fallback;
  const char* text = image.String(offset);
  if (text == nullptr) *ok = false;
  return text != nullptr ? text : fallback;
}

// Reads the whole header; every field the format version declares must be
// inside the chunk.
GameFileStatus ParseHeader(LoaderState& s, const GameFileChunk& chunk, GameFileHeader* out) {
  const DataCursor& image = s.cursor;
  const DataCursor payload(chunk.data, chunk.length);
  GameFileHeader h;
  uint8_t quiet = 0, version = 0;
  uint32_t configName = 0, gameName = 0, displayName = 0;
  bool ok = payload.U8(gamefile::kGen8Quiet, &quiet) && payload.U8(gamefile::kGen8FormatVersion, &version) &&
            payload.U32(gamefile::kGen8ConfigName, &configName) &&
            payload.I32(gamefile::kGen8LastInstanceId, &h.lastInstanceId) &&
            payload.I32(gamefile::kGen8LastTileId, &h.lastTileId) && payload.I32(gamefile::kGen8GameId, &h.gameId) &&
            payload.Contains(gamefile::kGen8Guid, 16) && payload.U32(gamefile::kGen8GameName, &gameName) &&
            payload.I32(gamefile::kGen8MajorVersion, &h.majorVersion);
  if (!ok) return Fail(GAMEFILE_DAMAGED, "Damaged game data file: the GEN8 header is too short (%u bytes)", chunk.length);
  std::memcpy(h.guid, chunk.data + gamefile::kGen8Guid, 16);
  h.quiet = quiet != 0;
  h.formatVersion = version;
  if (version >= 8) {
    ok = payload.I32(gamefile::kGen8WindowWidth, &h.windowWidth) &&
         payload.I32(gamefile::kGen8WindowHeight, &h.windowHeight) &&
         payload.U32(gamefile::kGen8WindowFlags, &h.windowFlags);
  }
  if (ok && version >= 10) ok = payload.U32(gamefile::kGen8DisplayName, &displayName);
  if (ok && version >= 11) ok = payload.U64(gamefile::kGen8Field11, &h.field11);
  if (ok && version >= 12) ok = payload.U64(gamefile::kGen8FeatureMask, &h.featureMask);
  if (ok && version >= 13) ok = payload.U32(gamefile::kGen8Field13, &h.field13);
  if (ok && version >= 14) ok = payload.U32(gamefile::kGen8Field14, &h.field14);
  const uint32_t roomOffset = gamefile::RoomOrderOffset(version);
  uint32_t roomCount = 0;
  if (ok) ok = payload.U32(roomOffset, &roomCount) && payload.ContainsArray(roomOffset + 4, roomCount, 4);
  if (!ok)
    return Fail(GAMEFILE_DAMAGED, "Damaged game data file: the GEN8 header (format version %u) is too short",
                static_cast<unsigned>(version));
  h.roomOrder.resize(roomCount);
  for (uint32_t i = 0; i < roomCount; ++i) payload.I32(roomOffset + 4 + 4 * i, &h.roomOrder[i]);
  if (gamefile::HasGameSpeed(version, h.majorVersion)) {
    if (!payload.F32(gamefile::GameSpeedOffset(roomCount), &h.gameSpeed))
      return Fail(GAMEFILE_DAMAGED, "Damaged game data file: the GEN8 header ends before its game speed");
    if (!std::isfinite(h.gameSpeed) || h.gameSpeed < 0.0f)
      return Fail(GAMEFILE_DAMAGED, "Damaged game data file: the game speed %g is not a usable frame rate",
                  static_cast<double>(h.gameSpeed));
    h.hasGameSpeed = true;
  }
  bool stringsOk = true;
  h.configName = HeaderString(image, configName, "Default", &stringsOk);
  h.gameName = HeaderString(image, gameName, "", &stringsOk);
  if (version >= 10) h.displayName = HeaderString(image, displayName, "Made with Forgekit", &stringsOk);
  if (!stringsOk) return Fail(GAMEFILE_DAMAGED, "Damaged game data file: a GEN8 name is not a valid string");
  if (g_hooks.inAWindow) h.windowFlags &= ~gamefile::kWindowFullScreen;
  h.storeServices = (h.windowFlags & gamefile::kWindowStoreServices) != 0;
  h.read = true;
  *out = std::move(h);
  return GAMEFILE_OK;
}

// GEN8_Load: the counters, the room order and the game speed.
GameFileStatus GEN8_Load(LoaderState& s, const GameFileChunk& chunk) {
  GameFileHeader h;
  if (GameFileStatus status = ParseHeader(s, chunk, &h); status != GAMEFILE_OK) return status;
  s.header = std::move(h);
  if (g_hooks.setLastInstanceId) g_hooks.setLastInstanceId(s.header.lastInstanceId);
  if (g_hooks.setLastTileId) g_hooks.setLastTileId(s.header.lastTileId);
  if (s.header.hasGameSpeed && g_hooks.setGameSpeed) g_hooks.setGameSpeed(static_cast<double>(s.header.gameSpeed));
  return GAMEFILE_OK;
}

// --- SCPT, GLOB, FKEN, FEAT ----------------------------------------------------------------------

int32_t CompiledFunctionCount() {
  CodeLink* link = GameFile_CodeLink();
  return link != nullptr && link->scripts != nullptr ? link->functionCount : 0;
}

GameFileStatus CheckCodeIndex(const char* what, uint32_t i, int32_t codeIndex) {
  const int32_t index = codeIndex & 0x7FFFFFFF;
  const int32_t count = CompiledFunctionCount();
  if (index >= count)
    return Fail(GAMEFILE_DAMAGED,
                "Damaged game data file: %s entry %u names code index %d, but the program has %d compiled functions",
                what, i, index, count);
  return GAMEFILE_OK;
}

GameFileStatus SCPT_Load(LoaderState& s, const GameFileChunk& chunk) {
  ChunkReader reader(s.cursor, chunk.offset, chunk.length);
  const uint32_t count = reader.Count(4);
  if (!reader.Ok()) return Fail(GAMEFILE_DAMAGED, "Damaged game data file: the script count of SCPT is too large");
  std::vector<ScriptLoadRecord> records(count, ScriptLoadRecord{nullptr, 0});
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = reader.U32();
    if (offset == 0) continue;
    uint32_t nameOffset = 0;
    int32_t codeIndex = 0;
    if (!s.cursor.U32(offset, &nameOffset) || !s.cursor.I32(offset + 4, &codeIndex))
      return Fail(GAMEFILE_DAMAGED, "Damaged game data file: script record %u lies outside the file", i);
    const char* name = nameOffset != 0 ? s.cursor.String(nameOffset) : "";
    if (name == nullptr) return Fail(GAMEFILE_DAMAGED, "Damaged game data file: script record %u has a bad name", i);
    if (GameFileStatus status = CheckCodeIndex("SCPT", i, codeIndex); status != GAMEFILE_OK) return status;
    records[i] = ScriptLoadRecord{name, codeIndex};
  }
  Script_Init();
  Script_Load(records.data(), static_cast<int32_t>(count));
  return GAMEFILE_OK;
}

GameFileStatus LoadIndexList(LoaderState& s, const GameFileChunk& chunk, std::vector<int32_t>* out) {
  ChunkReader reader(s.cursor, chunk.offset, chunk.length);
  const uint32_t count = reader.Count(4);
  if (!reader.Ok()) return Fail(GAMEFILE_DAMAGED, "Damaged game data file: the count of %s is too large", chunk.tag);
  std::vector<int32_t> list(count);
  for (uint32_t i = 0; i < count; ++i) {
    list[i] = reader.I32();
    if (GameFileStatus status = CheckCodeIndex(chunk.tag, i, list[i]); status != GAMEFILE_OK) return status;
  }
  *out = std::move(list);
  return GAMEFILE_OK;
}

GameFileStatus FEAT_Load(LoaderState& s, const GameFileChunk& chunk) {
  ChunkReader reader(s.cursor, chunk.offset, chunk.length);
  const uint32_t count = reader.Count(4);
  if (!reader.Ok()) return Fail(GAMEFILE_DAMAGED, "Damaged game data file: the count of FEAT is too large");
  std::vector<const char*> features;
  features.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    const char* text = s.cursor.String(reader.U32());
    if (text == nullptr) return Fail(GAMEFILE_DAMAGED, "Damaged game data file: feature %u is not a valid string", i);
    features.push_back(text);
  }
  s.features = std::move(features);
  return GAMEFILE_OK;
}

GameFileStatus OPTN_Dispatch(LoaderState& s, const GameFileChunk& chunk) {
  s.optionsChunk = chunk.data;
  s.optionsChunkSize = chunk.length;
  OptionsLoadContext context;
  context.image = s.image.data();
  context.imageSize = s.image.size();
  context.formatVersion = s.header.formatVersion;
  context.inAWindow = g_hooks.inAWindow;
  GameOptions_SetLoadContext(context);
  if (GameOptions_LoadChunk(chunk.data, chunk.length, context) == OptionsChunkStatus::Damaged)
    return Fail(GAMEFILE_DAMAGED, "Damaged game data file: OPTN: %s", GameOptions_LastError());
  return GAMEFILE_OK;
}

// The "message" of a script error, or a plain description.
std::string ScriptErrorText(const ZQFKLException& exception) {
  const RValue& value = exception.Value();
  if (value.Kind() == KIND_STRUCT && value.obj != nullptr) {
    const RValue* message = value.obj->FindMemberByName("message");
    const char* text = message != nullptr && message->Kind() == KIND_STRING ? RValue_GetCString(message) : nullptr;
    if (text != nullptr) return text;
  }
  return "a script error was raised";
}

GameFileStatus RunExternal(LoaderState& s, const GameFileChunk& chunk) {
  auto it = Loaders().find(chunk.tag);
  if (it == Loaders().end() || it->second == nullptr) return GAMEFILE_OK;
  s.chunkFault.clear();
  bool loaded = false;
  try {
    loaded = it->second(chunk, s.cursor);
  } catch (const ZQFKLException& exception) {
    // A runtime error raised while the chunk was read (a value that does not
    // convert): the loader has released what it built; the load fails here
    // rather than unwinding through the start-up.
    return Fail(GAMEFILE_DAMAGED, "Damaged game data file: the %s chunk could not be loaded: %s", chunk.tag,
                ScriptErrorText(exception).c_str());
  }
  if (loaded) return GAMEFILE_OK;
  if (s.budgetExceeded)
    return Fail(GAMEFILE_DAMAGED,
                "Refused game data file: the %s chunk builds more than a file of %u bytes may (at most %llu bytes)",
                chunk.tag, GameFile_ImageSize(), static_cast<unsigned long long>(s.budgetLimit));
  if (!s.chunkFault.empty())
    return Fail(GAMEFILE_DAMAGED, "Damaged game data file: the %s chunk could not be loaded: %s", chunk.tag,
                s.chunkFault.c_str());
  return Fail(GAMEFILE_DAMAGED, "Damaged game data file: the %s chunk could not be loaded", chunk.tag);
}

// --- Global object and the link's names ------------------------------------------------------------

GameFileStatus PrepareGlobals(LoaderState& s, CodeLink* link) {
  int32_t globalCount = 0;
  int32_t instanceCount = 0;
  if (const GameFileChunk* vari = GameFile_FindChunk("VARI");
      vari != nullptr && s.format15 && vari->length >= gamefile::kVariMinimumSize) {
    // VARI_Load checked both against kMaxSlotCount.
    std::memcpy(&globalCount, vari->data, 4);
    std::memcpy(&instanceCount, vari->data + 4, 4);
  }
  if (link != nullptr && link->variables != nullptr) {
    globalCount = std::max(globalCount, link->globalSlotCount);
    instanceCount = std::max(instanceCount, link->instanceSlotCount);
  }
  if (instanceCount < 1) instanceCount = 1;
  if (!s.varisLoaded) Variable_Names_Init(globalCount, 0);
  if (link != nullptr && link->variables != nullptr) {
    // The link's first records are the global variables; records that carry
    // a fixed script-variable id keep it.
    int32_t position = 0;
    for (VarRef** ref = link->variables; *ref != nullptr; ++ref, ++position) {
      VarRef* var = *ref;
      if (var->name == nullptr) continue;
      if (position < link->globalSlotCount) {
        var->id = Variable_GlobalId(var->name);
        Variable_AddGlobalName(var->name);
      } else if (var->id >= VARIABLE_ID_SCRIPT_BASE && !Variable_BindScriptName(var->name, var->id)) {
        return Unresolved("variable", var->name);
      }
    }
  }
  GC_SetAllocGeneration(4);
  ZQObjectBase* global = Variable_CreateGlobalObject(std::max(globalCount, instanceCount));
  GC_InitGlobals(global);
  if (g_hooks.startCollectorThread && GC_IsEnabled()) GC_StartThread();
  GC_SetAllocGeneration(0);
  return GAMEFILE_OK;
}

}  // namespace

// --- Public: status and state ------------------------------------------------------------------

int32_t GameFile_ExitCode(GameFileStatus status) { return status == GAMEFILE_OK ? 0 : 1; }

bool GameFile_Charge(uint64_t bytes) {
  LoaderState& s = State();
  if (s.budgetExceeded || bytes > s.budgetLimit - s.budgetUsed) {
    s.budgetExceeded = true;
    return false;
  }
  s.budgetUsed += bytes;
  return true;
}

uint64_t GameFile_BudgetUsed() { return State().budgetUsed; }
uint64_t GameFile_BudgetLimit() { return State().budgetLimit; }
bool GameFile_BudgetExceeded() { return State().budgetExceeded; }

void GameFile_NoteChunkFault(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The first reason is the one that stopped the loader.
  if (State().chunkFault.empty()) State().chunkFault = text;
}

const char* GameFile_LastError() { return State().lastError.c_str(); }

bool GameFile_SetImage(const void* bytes, size_t size) {
  LoaderState& s = State();
  if (size > 0x7FFFFFFFu) return false;
  ResetTables(s);
  const uint8_t* begin = static_cast<const uint8_t*>(bytes);
  if (size == 0 || begin == nullptr) s.image.clear();
  else s.image.assign(begin, begin + size);
  s.cursor = s.image.empty() ? DataCursor() : DataCursor(s.image.data(), static_cast<uint32_t>(s.image.size()));
  return true;
}

void GameFile_Free() {
  LoaderState& s = State();
  if (CodeLink_Active() == &s.ownLink) CodeLink_Free(&s.ownLink);
  ResetTables(s);
  s.image.clear();
  s.image.shrink_to_fit();
  s.cursor = DataCursor();
  s.gameFile.clear();
  s.ownLink = CodeLink{};
  GameFile_SetDebugCompanion(nullptr, 0);
}

uint8_t* GameFile_Image() { return State().image.empty() ? nullptr : State().image.data(); }
uint32_t GameFile_ImageSize() { return static_cast<uint32_t>(State().image.size()); }
const DataCursor& GameFile_Cursor() { return State().cursor; }
const char* GameFile_Name() { return State().gameFile.c_str(); }

const GameFileHeader& GameFile_Header() { return State().header; }
bool GameFile_VersionFlag() { return State().versionFlag; }
bool GameFile_Format15() { return State().format15; }
int32_t GameFile_InstanceSlotHint() { return State().instanceSlotHint; }

int32_t GameFile_StringCount() { return static_cast<int32_t>(State().strings.size()); }
const char* GameFile_String(int32_t i) {
  const auto& strings = State().strings;
  return i >= 0 && static_cast<size_t>(i) < strings.size() ? strings[static_cast<size_t>(i)] : nullptr;
}
bool GameFile_CodePresent() { return State().codePresent; }
int32_t GameFile_CodeCount() { return State().codeCount; }
const std::vector<int32_t>& GameFile_GlobalInitScripts() { return State().globalInit; }
const std::vector<int32_t>& GameFile_GameEndScripts() { return State().gameEnd; }
const std::vector<const char*>& GameFile_Features() { return State().features; }
const uint8_t* GameFile_OptionsChunk() { return State().optionsChunk; }
uint32_t GameFile_OptionsChunkSize() { return State().optionsChunkSize; }

const std::vector<GameFileChunk>& GameFile_Chunks() { return State().chunks; }
const GameFileChunk* GameFile_FindChunk(const char* tag) {
  for (const GameFileChunk& chunk : State().chunks)
    if (std::strncmp(chunk.tag, tag, 4) == 0) return &chunk;
  return nullptr;
}

GameFileHooks& GameFile_Hooks() { return g_hooks; }
void GameFile_AddResetTables(void (*fn)()) { AddOnce(g_hooks.resetList, fn); }
void GameFile_ResetTables() {
  // Later subsystems first: their tables may point into the rooms and
  // objects that the world's own reset frees last.
  const std::vector<void (*)()> resets(g_hooks.resetList.rbegin(), g_hooks.resetList.rend());
  for (void (*fn)() : resets) fn();
  if (g_hooks.resetTables) g_hooks.resetTables();
}
void GameFile_AddAfterChunks(void (*fn)()) { AddOnce(g_hooks.afterList, fn); }

bool GameFile_SetChunkLoader(const char* tag, GameFileChunkLoader loader) {
  if (tag == nullptr || std::strlen(tag) != 4 || RoleOf(tag) != ChunkRole::External) {
    // EXTN is read by the header scan, through the same table.
    if (tag == nullptr || std::strcmp(tag, "EXTN") != 0) return false;
  }
  Loaders()[tag] = loader;
  return true;
}

void GameFile_ClearChunkLoaders() { Loaders().clear(); }

void GameFile_SetCodeLink(CodeLink* link) { State().externalLink = link; }

CodeLink* GameFile_CodeLink() {
  LoaderState& s = State();
  if (s.externalLink != nullptr) return s.externalLink;
  if (s.ownLink.stackTraceHead == nullptr) {
    if (ScriptTable_Entries() == nullptr && !ScriptTable_Build(nullptr)) return nullptr;
    s.ownLink = CodeLink_FromScriptTable(zq::LinkedVariables(), zq::LinkedFunctions(), 0, 0);
  }
  return &s.ownLink;
}

// --- Reading the file ------------------------------------------------------------------------------

namespace {

bool ReadWholeFile(const char* path, std::vector<uint8_t>* out) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(file) : -1;
  ok = ok && size >= 0 && size <= 0x7FFFFFFFL && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    out->resize(static_cast<size_t>(size));
    ok = size == 0 || std::fread(out->data(), 1, out->size(), file) == out->size();
  }
  std::fclose(file);
  if (!ok) out->clear();
  return ok;
}

void PrintWorkingFolder() {
  const char* folder = LoadSave_StartupGameFileFolder();
  if (folder == nullptr || folder[0] == '\0') return;
  const std::string line(73, '#');
  StartupConsole().Output("%s\n", line.c_str());
  StartupConsole().Output("####!!!!$$$$$$ pwd - %s\n", folder);
  StartupConsole().Output("%s\n", line.c_str());
}

void LoadOptionsIni(const char* gameFile) {
  StartupConsole().Output("ZQG Game launching. Game file: %s\n", gameFile);
  // Looks beside the file only when its name has a folder.
  Options_LoadIniBesideGameFile(gameFile);
}

void LoadDebugCompanion(const char* gameFile) {
  char path[4096];
  GameFile_DebugCompanionPath(gameFile, path, sizeof path);
  std::vector<uint8_t> bytes;
  if (path[0] == '\0' || !ReadWholeFile(path, &bytes)) return;
  GameFile_SetDebugCompanion(bytes.data(), bytes.size());
}

}  // namespace

GameFileStatus GameFile_Load(const char* gameFile) {
  LoaderState& s = State();
  if (gameFile == nullptr) gameFile = "";
  StartupConsole().Output("RunnerLoadGame: %s\n", gameFile);
  GameFile_Free();
  s.gameFile = gameFile;
  StartupConsole().Output("RunnerLoadGame() - %s\n", gameFile);
  LoadSave_SetStartupGameFileFolder(gameFile);
  Folders_SetGameFile(gameFile);
  PrintWorkingFolder();
  LoadOptionsIni(gameFile);
  LoadDebugCompanion(gameFile);

  StartupConsole().Output("Reading File %s\n", gameFile);
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(gameFile, &bytes)) {
    ReleaseConsole().Output("FAILED to load File %s\n", gameFile);
    return Fail(GAMEFILE_NOT_FOUND, "Unable to find game!!: %s", gameFile);
  }
  StartupConsole().Output("Loaded File %s(%d)\n", gameFile, static_cast<int32_t>(bytes.size()));
  s.image = std::move(bytes);
  s.cursor = s.image.empty() ? DataCursor() : DataCursor(s.image.data(), static_cast<uint32_t>(s.image.size()));
  if (s.image.size() >= 4 &&
      (std::memcmp(s.image.data(), "FORM", 4) == 0 || std::memcmp(s.image.data(), "MROF", 4) == 0))
    StartupConsole().Output("IFF wad found\n");
  return GAMEFILE_OK;
}

// --- First pass ---------------------------------------------------------------------------------------

namespace {
GameFileStatus ScanHeader(LoaderState& s);
}

GameFileStatus GameFile_ScanHeader() {
  LoaderState& s = State();
  ResetTables(s);
  const GameFileStatus status = ScanHeader(s);
  if (status != GAMEFILE_OK) {
    s.scanStatus = status;
    s.scanError = s.lastError;
  }
  return status;
}

namespace {

GameFileStatus ScanHeader(LoaderState& s) {
  if (s.image.empty()) return Fail(GAMEFILE_NO_IMAGE, "No game data file is loaded");
  if (GameFileStatus status = BuildChunkTable(s); status != GAMEFILE_OK) return status;
  if (const GameFileChunk* code = GameFile_FindChunk("CODE"); code != nullptr && code->length != 0) {
    s.codeStart = code->offset;
    s.codeEnd = code->offset + code->length;
    s.patched.assign(code->length, false);
  }
  // The header decides the layouts of the other chunks, wherever it stands.
  for (const GameFileChunk& chunk : s.chunks) {
    if (chunk.length == 0 || !IsHeaderTag(chunk.tag)) continue;
    StartupConsole().Output("Get Header Information\n");
    GameFileHeader h;
    if (GameFileStatus status = ParseHeader(s, chunk, &h); status != GAMEFILE_OK) return status;
    s.header = std::move(h);
    s.format15 = s.header.formatVersion >= gamefile::kFormatRefsWithCounts;
    Folders_SetGameName(s.header.gameName);
    Folders_SetRoamingSaveArea((s.header.windowFlags & gamefile::kWindowRoamingSaveArea) != 0);
    StartupConsole().Output("InitFKLFunctions\n");
    s.versionFlag = s.header.majorVersion >= 2;
    Console_Settings().newLineEndings = s.versionFlag;
    if (g_hooks.registerFunctions) g_hooks.registerFunctions();
    break;
  }
  for (const GameFileChunk& chunk : s.chunks) {
    if (chunk.length == 0) continue;
    GameFileStatus status = GAMEFILE_OK;
    if (std::strcmp(chunk.tag, "STRG") == 0) {
      StartupConsole().Output("ID_STRG\n");
      status = STRG_Load(s, chunk);
    } else if (std::strcmp(chunk.tag, "CODE") == 0) {
      StartupConsole().Output("Code_Load()\n");
      s.codePresent = true;
      ChunkReader reader(s.cursor, chunk.offset, chunk.length);
      s.codeCount = static_cast<int32_t>(reader.Count(4));
      if (!reader.Ok()) status = Fail(GAMEFILE_DAMAGED, "Damaged game data file: the entry count of CODE is too large");
    } else if (std::strcmp(chunk.tag, "VARI") == 0) {
      StartupConsole().Output("VARI_Load()\n");
      status = VARI_Load(chunk);
    } else if (std::strcmp(chunk.tag, "EXTN") == 0) {
      status = RunExternal(s, chunk);
    }
    if (status != GAMEFILE_OK) return status;
  }
  s.scanned = true;
  return GAMEFILE_OK;
}

}  // namespace

// --- Second pass -------------------------------------------------------------------------------------

GameFileStatus GameFile_LoadChunks() {
  LoaderState& s = State();
  if (s.image.empty()) return Fail(GAMEFILE_NO_IMAGE, "No game data file is loaded");
  // The start-up goes on after a failed scan; the load then fails for the
  // scan's reason.
  if (s.scanStatus != GAMEFILE_OK) return Fail(s.scanStatus, "%s", s.scanError.c_str());
  if (!s.scanned) return Fail(GAMEFILE_DAMAGED, "The game data file's header was not scanned");
  s.lastError.clear();
  ResetBudget(s);
  StartupConsole().Output("initialise everything! %p, %u\n", static_cast<void*>(s.image.data()), GameFile_ImageSize());

  GameFile_ResetTables();
  Script_Init();
  Script_SetGlobalInit(nullptr, 0);
  s.globalInit.clear();
  s.gameEnd.clear();
  s.features.clear();
  Options_Reset();
  ScriptRuntime_InstallHooks();

  // A fresh record each load: the script table may have been rebuilt.
  if (s.externalLink == nullptr) s.ownLink = CodeLink{};
  CodeLink* link = GameFile_CodeLink();
  if (link == nullptr)
    return Fail(GAMEFILE_DAMAGED, "The program's compiled functions do not make a valid script table");
  if (GameFileStatus status = PrepareGlobals(s, link); status != GAMEFILE_OK) return status;

  bool unknownSeen = false;
  for (const GameFileChunk& chunk : s.chunks) {
    char shown[5];
    TagText(reinterpret_cast<const uint8_t*>(chunk.tag), shown);
    StartupConsole().Output("Process Chunk: %s   %u  (%4.2fMB)\n", shown, chunk.length,
                            static_cast<double>(chunk.length) / (1024.0 * 1024.0));
    if (chunk.length == 0) continue;
    GameFileStatus status = GAMEFILE_OK;
    const char* tag = chunk.tag;
    switch (RoleOf(tag)) {
      case ChunkRole::Unknown:
        DebugConsole().Output("unknown Chunk %s:%d\n", shown, static_cast<int32_t>(chunk.length));
        unknownSeen = true;
        break;
      case ChunkRole::Ignored:
        break;
      case ChunkRole::External:
        status = RunExternal(s, chunk);
        break;
      case ChunkRole::Loader:
        if (std::strcmp(tag, "GEN8") == 0) status = GEN8_Load(s, chunk);
        else if (std::strcmp(tag, "OPTN") == 0) status = OPTN_Dispatch(s, chunk);
        else if (std::strcmp(tag, "SCPT") == 0) status = SCPT_Load(s, chunk);
        else if (std::strcmp(tag, "GLOB") == 0) {
          status = LoadIndexList(s, chunk, &s.globalInit);
          if (status == GAMEFILE_OK) Script_SetGlobalInit(s.globalInit.data(), static_cast<int32_t>(s.globalInit.size()));
        } else if (std::strcmp(tag, "FKEN") == 0) status = LoadIndexList(s, chunk, &s.gameEnd);
        else if (std::strcmp(tag, "FUNC") == 0) status = FUNC_Load(chunk);
        else if (std::strcmp(tag, "CODE") == 0) status = CODE_Normalise(chunk);
        else if (std::strcmp(tag, "FEAT") == 0) status = FEAT_Load(s, chunk);
        else if (std::strcmp(tag, "NINE") == 0) DebugConsole().Output("Nine-slice resource type not handled yet\n");
        break;
    }
    if (status != GAMEFILE_OK) return status;
  }
  if (g_hooks.afterChunks) g_hooks.afterChunks();
  const std::vector<void (*)()> after(g_hooks.afterList);
  for (void (*fn)() : after) fn();

  if (CodeLink_Init(link) != CODELINK_OK)
    return Fail(GAMEFILE_UNRESOLVED_NAME, "%s", CodeLink_LastError());
  if (unknownSeen) return Fail(GAMEFILE_UNKNOWN_CHUNK, "The game data file holds a chunk this runner does not know");
  return GAMEFILE_OK;
}

GameFileStatus LoadGameData() {
  StartupConsole().Output("LoadGameData()\n");
  return GameFile_LoadChunks();
}

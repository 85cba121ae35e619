// Texture groups: the TGIN chunk reader, the group table and its status,
// the texture log lines, and the start-up wiring of the texture loader (the
// texture table's load hooks, the texture-manager step, the per-frame step).
#include "runner/graphics/texture_groups.h"

#include <cstring>
#include <utility>

#include "runner/core/console.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/texture_load_manager.h"
#include "runner/graphics/texture_table.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/run/resource_family.h"
#include "runner/world/run/runner.h"
#include "runner/world/run/seams.h"

namespace {

// TGIN layout.
constexpr int32_t kTginLatestVersion = 1;
constexpr uint32_t kGroupName = 0;        // string offset
constexpr uint32_t kGroupDirectory = 4;   // string offset, may be 0
constexpr uint32_t kGroupExtension = 8;   // string offset, may be 0
constexpr uint32_t kGroupLoadType = 12;   // int32
constexpr uint32_t kGroupTextures = 16;   // offset of the page-number list
constexpr uint32_t kGroupSprites = 20;    // offset of the sprite-index list
constexpr uint32_t kGroupFonts = 24;      // offset of the font-index list
constexpr uint32_t kGroupTilesets = 28;   // offset of the tileset-index list
constexpr uint32_t kGroupRecordSize = 32;

std::vector<TextureGroup> g_groups;
int32_t g_debugLevel = 0;

// A string field: null for offset 0; false for an offset naming no text.
bool ReadText(const DataCursor& image, uint32_t offset, const char** out) {
  *out = nullptr;
  if (offset == 0) return true;
  *out = image.String(offset);
  return *out != nullptr;
}

// A list: a count and that many 32-bit entries, all inside the image.
bool ReadList(const DataCursor& image, uint32_t offset, std::vector<int32_t>* out) {
  uint32_t count = 0;
  if (offset == 0 || !image.U32(offset, &count) || !image.ContainsArray(offset + 4, count, 4)) return false;
  if (!GameFile_Charge(uint64_t{count} * sizeof(int32_t))) return false;
  out->resize(count);
  for (uint32_t i = 0; i < count; ++i) image.I32(offset + 4 + 4 * i, &(*out)[i]);
  return true;
}

bool ReadGroup(const DataCursor& image, uint32_t at, TextureGroup* group) {
  uint32_t name = 0, directory = 0, extension = 0, lists[4] = {};
  int32_t loadType = 0;
  if (!image.Contains(at, kGroupRecordSize)) {
    GameFile_NoteChunkFault("texture group record at %u leaves the file", at);
    return false;
  }
  image.U32(at + kGroupName, &name);
  image.U32(at + kGroupDirectory, &directory);
  image.U32(at + kGroupExtension, &extension);
  image.I32(at + kGroupLoadType, &loadType);
  image.U32(at + kGroupTextures, &lists[0]);
  image.U32(at + kGroupSprites, &lists[1]);
  image.U32(at + kGroupFonts, &lists[2]);
  image.U32(at + kGroupTilesets, &lists[3]);
  if (!ReadText(image, name, &group->name) || !ReadText(image, directory, &group->directory) ||
      !ReadText(image, extension, &group->extension)) {
    GameFile_NoteChunkFault("texture group record at %u names a text outside the file", at);
    return false;
  }
  group->loadType = loadType;
  group->loaded = loadType == TEXGROUP_IN_DATA_FILE;
  if (!ReadList(image, lists[0], &group->textures) || !ReadList(image, lists[1], &group->sprites) ||
      !ReadList(image, lists[2], &group->fonts) || !ReadList(image, lists[3], &group->tilesets)) {
    GameFile_NoteChunkFault("texture group record at %u has a missing or damaged list", at);
    return false;
  }
  return true;
}

bool IsAlwaysLoadable(const TextureGroup& group) {
  const size_t n = std::strlen(kAlwaysLoadablePrefix);
  return group.name && std::strncmp(group.name, kAlwaysLoadablePrefix, n) == 0;
}

bool LoadChunk(const GameFileChunk& chunk, const DataCursor& image) {
  return TextureGroup_LoadChunk(chunk, image);
}

void ResetTablesBeforeLoad() {
  TextureGroups_Clear();
}

// --- The texture table's load hooks ---

bool HookImplicitLoading() { return TextureLoadManager::ImplicitLoading(); }

bool HookGroupLoadsWhole(int32_t index, bool* loaded) {
  const TextureGroup* group = TextureGroup_Get(index);
  if (group == nullptr || group->loadType != TEXGROUP_WHOLE) return false;
  *loaded = group->loaded != 0;
  return true;
}

void HookRequestGroup(int32_t group, bool synchronous) {
  if (TextureLoadManager::FindGroupRequest(group, true) >= 0) return;
  const bool queue = synchronous ? false : TextureLoadManager::Asynchronous();
  TextureGroupLoadRequest* r = TextureLoadManager::NewGroupRequest(group, true);
  TextureLoadManager::ProcessGroupRequest(r, queue);
  if (!queue) delete r;
}

void HookRequestTexture(int32_t id, bool synchronous) {
  if (TextureLoadManager::FindPrefetchTextureRequest(id) >= 0) return;
  const bool queue = synchronous ? false : TextureLoadManager::Asynchronous();
  TextureLoadRequest* r = TextureLoadManager::NewTextureRequest(id, true);
  TextureLoadManager::ProcessTextureRequest(r, queue);
  if (!queue) TextureLoadManager::DeleteTextureRequest(r);
}

// Sprites are not in this runner yet: no sprite can be the fallback.
int32_t HookFallbackSpriteTexture() { return -1; }

void HookPageUnloaded(int32_t index) {
  if (TextureGroup* group = TextureGroup_Get(index)) {
    group->loaded = 0;
    group->fetched = 0;  // fetched means loaded and resident
  }
}

void HookResidencyChanged(int32_t index) { TextureGroup_UpdateStatus(index); }

void HookPagesLoaded(const std::vector<int32_t>& pageIds) {
  TextureGroup_ResolveTextureIds(pageIds);
  TextureGroup_AssignTextures();
}

void StartTextureManager() {
  TextureLoadManager::Init();
  TextureLoadManager::CreateMutex();
  g_debugLevel = 0;
}

void LogLine(const char* what, const GPUTexture* texture) {
  if (texture == nullptr || texture->textureId < 0 || g_debugLevel == 0) return;
  if (const TextureGroup* group = TextureGroup_FindByTexture(texture->textureId)) {
    ReleaseConsole().Output("%s - Group: \"%s\", Texture ID: %d, Width: %d, Height %d\n", what,
                            group->name ? group->name : "", texture->textureId, texture->width, texture->height);
  } else if (g_debugLevel > 1) {
    ReleaseConsole().Output("%s - Group: None, Texture ID: %d, Width: %d, Height %d\n", what, texture->textureId,
                            texture->width, texture->height);
  }
}

}  // namespace

// --- The group table ---

int32_t TextureGroup_Count() { return static_cast<int32_t>(g_groups.size()); }

TextureGroup* TextureGroup_Get(int32_t index) {
  if (index < 0 || index >= TextureGroup_Count()) return nullptr;
  return &g_groups[static_cast<size_t>(index)];
}

TextureGroup* TextureGroup_FindByName(const char* name, int32_t* indexOut) {
  if (indexOut) *indexOut = -1;
  if (name == nullptr) return nullptr;
  for (size_t i = 0; i < g_groups.size(); ++i) {
    if (g_groups[i].name && std::strcmp(g_groups[i].name, name) == 0) {
      if (indexOut) *indexOut = static_cast<int32_t>(i);
      return &g_groups[i];
    }
  }
  return nullptr;
}

TextureGroup* TextureGroup_FindByTexture(int32_t textureId, int32_t* indexOut) {
  if (indexOut) *indexOut = -1;
  for (size_t i = 0; i < g_groups.size(); ++i) {
    for (int32_t id : g_groups[i].textures) {
      if (id != textureId) continue;
      if (indexOut) *indexOut = static_cast<int32_t>(i);
      return &g_groups[i];
    }
  }
  return nullptr;
}

void TextureGroups_Clear() { g_groups.clear(); }

// --- Loading ---

bool TextureGroup_LoadChunk(const GameFileChunk& chunk, const DataCursor& image) {
  ChunkReader reader(image, chunk.offset, chunk.length);
  const int32_t version = reader.I32();
  if (reader.Ok() && version > kTginLatestVersion) {
    GameFile_NoteChunkFault("texture group version %d is newer than this runner reads", version);
    return false;
  }
  const uint32_t count = reader.Count(4);
  if (!reader.Ok() || !GameFile_Charge(uint64_t{count} * sizeof(TextureGroup))) {
    GameFile_NoteChunkFault("texture group count leaves the chunk");
    return false;
  }
  std::vector<TextureGroup> groups(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = reader.U32();
    if (!reader.Ok() || !ReadGroup(image, at, &groups[i])) return false;
  }
  g_groups = std::move(groups);
  return true;
}

void TextureGroup_ResolveTextureIds(const std::vector<int32_t>& pageIds) {
  for (TextureGroup& group : g_groups)
    for (int32_t& entry : group.textures)
      if (entry >= 0 && static_cast<size_t>(entry) < pageIds.size()) entry = pageIds[static_cast<size_t>(entry)];
}

void TextureGroup_AssignTextures() {
  for (size_t i = 0; i < g_groups.size(); ++i) {
    const bool always = IsAlwaysLoadable(g_groups[i]);
    for (int32_t id : g_groups[i].textures) {
      TexturePage* entry = id >= 0 && id < Texture_TableLength() ? Texture_Entry(id) : nullptr;
      if (entry == nullptr) continue;
      entry->group = static_cast<int32_t>(i);
      entry->alwaysLoadable = always ? 1 : 0;
    }
  }
}

// --- Status ---

void TextureGroup_UpdateStatus(int32_t index) {
  TextureGroup* group = TextureGroup_Get(index);
  if (group == nullptr) return;
  group->loaded = group->fetched = 1;
  group->failed = 0;
  for (int32_t id : group->textures) {
    const TexturePage* entry = id >= 0 && id < Texture_TableLength() ? Texture_Entry(id) : nullptr;
    if (entry == nullptr || !entry->valid) {
      group->loaded = group->fetched = 0;
      return;
    }
    if (entry->loadFailed != 0) group->failed = 1;
    if (!TexturePage_HasOwnTexture(entry)) {
      group->loaded = group->fetched = 0;
      return;
    }
    if ((entry->gpuTexture->flags & GPUTEX_RESIDENT) == 0) group->fetched = 0;
  }
}

int32_t TextureGroup_GetStatus(int32_t index) {
  const TextureGroup* group = TextureGroup_Get(index);
  if (group == nullptr) return -1;
  if (group->fetched) return 3;
  if (group->loaded) return 2;
  return TextureLoadManager::FindGroupRequest(index, false) >= 0 ? 1 : 0;
}

const char* TextureGroup_StatusText(int32_t index) {
  switch (TextureGroup_GetStatus(index)) {
    case 3: return "Fetched";
    case 2: return "Loaded";
    case 1: return "Loading";
    case 0: return "Unloaded";
    default: return "Unknown";
  }
}

// --- Texture log lines ---

int32_t TextureDebug_Level() { return g_debugLevel; }
void TextureDebug_SetLevel(int32_t level) { g_debugLevel = level; }
void Texture_LogFlushed(const GPUTexture* texture) { LogLine("Texture flushed", texture); }
void Texture_LogUnpacked(const GPUTexture* texture) { LogLine("Texture unpacked", texture); }

// --- Start-up ---

void TextureGroups_Install() {
  GameFile_SetChunkLoader("TGIN", &LoadChunk);
  GameFileHooks& file = GameFile_Hooks();
  GameFile_AddResetTables(&ResetTablesBeforeLoad);
  TextureLoadHooks& hooks = Texture_LoadHooks();
  hooks.implicitLoading = &HookImplicitLoading;
  hooks.groupLoadsWhole = &HookGroupLoadsWhole;
  hooks.requestGroup = &HookRequestGroup;
  hooks.requestTexture = &HookRequestTexture;
  hooks.fallbackSpriteTexture = &HookFallbackSpriteTexture;
  hooks.pageUnloaded = &HookPageUnloaded;
  hooks.residencyChanged = &HookResidencyChanged;
  hooks.pagesLoaded = &HookPagesLoaded;
  GraphicsSeam& seam = Seam_Graphics();
  seam.startTextureManager = &StartTextureManager;
  seam.textureFrame = &TextureLoadManager::Process;
  Resource_OfferBuiltins(TextureGroup_Builtins());
}

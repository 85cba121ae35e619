// Texture groups: the data file's TGIN chunk groups texture pages (and names
// the sprites, fonts and tilesets drawn from them). A group's pages live in
// the data file or in external files beside it, and the group is loaded,
// prefetched, flushed and unloaded as a whole (texture_load_manager.h does
// the loading). Also the texture log lines and the debug level that gates
// them.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "runner/script/builtins.h"
#include "runner/world/datafile/data_cursor.h"

struct GameFileChunk;
struct GPUTexture;

// How a group's pages load.
enum TextureGroupLoadType : int32_t {
  TEXGROUP_IN_DATA_FILE = 0,  // pages are blobs inside the data file; starts loaded
  TEXGROUP_WHOLE = 1,         // first use of any page loads every page of the group
  // Any other value: external pages loaded one at a time on first use.
};

// Pages of a group named like this load on demand even with implicit
// loading switched off (the runner's own groups).
constexpr const char* kAlwaysLoadablePrefix = "__ZQ__";

struct TextureGroup {
  const char* name = nullptr;       // in the data file image; null when absent
  const char* directory = nullptr;  // of its external page files; may be null
  const char* extension = nullptr;  // of its external page files; may be null
  int32_t loadType = TEXGROUP_IN_DATA_FILE;
  uint8_t loaded = 0;   // every page has its own texture
  uint8_t fetched = 0;  // loaded and every page's GPU texture is resident
  uint8_t failed = 0;   // some page's load failed
  // Page numbers in the file; texture ids once the TXTR pages exist.
  std::vector<int32_t> textures;
  std::vector<int32_t> sprites, fonts, tilesets;  // asset indices, as in the file
};

// --- The group table ---
int32_t TextureGroup_Count();
TextureGroup* TextureGroup_Get(int32_t index);  // null out of range
// The first group whose name equals the text (null for a null name or no
// match); indexOut, when given, gets its index (-1 when none).
TextureGroup* TextureGroup_FindByName(const char* name, int32_t* indexOut = nullptr);
// The first group whose texture list holds the id.
TextureGroup* TextureGroup_FindByTexture(int32_t textureId, int32_t* indexOut = nullptr);
void TextureGroups_Clear();

// --- Loading ---
// The TGIN chunk: a version (1 or less), a count and that many group record
// offsets. False (the load fails) for a later version or a damaged record;
// the table is replaced only when the whole chunk has read.
bool TextureGroup_LoadChunk(const GameFileChunk& chunk, const DataCursor& image);
// Page numbers in range become the pages' texture ids (pageIds[n] is page
// n's id); then every listed texture entry learns its group and whether it
// is always loadable.
void TextureGroup_ResolveTextureIds(const std::vector<int32_t>& pageIds);
void TextureGroup_AssignTextures();

// --- Status ---
// Recomputes loaded, fetched and failed from the group's pages. Nothing for
// an index out of range.
void TextureGroup_UpdateStatus(int32_t index);
// -1 no such group; 3 fetched; else 2 loaded, 1 a load request is pending,
// 0 unloaded.
int32_t TextureGroup_GetStatus(int32_t index);
// The status word of the debug overlay's group window: "Fetched", "Loaded",
// "Loading" or "Unloaded".
const char* TextureGroup_StatusText(int32_t index);

// --- Texture log lines (texture_debug_messages) ---
int32_t TextureDebug_Level();
void TextureDebug_SetLevel(int32_t level);
// "Texture flushed - ..." / "Texture unpacked - ..." on the release console
// when the level is not 0; textures outside groups only above level 1.
void Texture_LogFlushed(const GPUTexture* texture);
void Texture_LogUnpacked(const GPUTexture* texture);

// --- Start-up ---
// Installs the TGIN chunk reader, the texture table's load hooks, the
// texture-manager start-up step, the per-frame step of the loads, and offers
// the texture-group built-ins to the resource family.
void TextureGroups_Install();
// The texture and texture-group built-ins of the resource family, which
// registers them for data files of major version 2 and above only.
std::span<const BuiltinDef> TextureGroup_Builtins();

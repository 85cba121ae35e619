// The texture table: every texture the runner can draw has a texture id that
// indexes it. Entries come from the data file's texture pages (TXTR), from
// surfaces, glyph pages, built-in images, run-time images and backgrounds.
// Also the texture page entry record (TPAG) that sprites, fonts and tilesets
// name their images by, and how a script's texture value tells the two apart.
//
// Main thread only. Job threads never touch entries: the texture loader
// (texture groups) hands results to the main thread, which applies them.
#pragma once

#include <cstdint>
#include <vector>

struct GPUTexture;

// A rectangle on a texture page, as laid out in the data file (all fields
// 16-bit signed little-endian, used in place) or made at run time.
#pragma pack(push, 1)
struct TPageEntry {
  int16_t x, y;                      // left and top on the page
  int16_t width, height;             // size of the rectangle on the page
  int16_t xOffset, yOffset;          // where it lies in the uncropped image
  int16_t targetWidth, targetHeight; // what it covers in the uncropped image
  int16_t fullWidth, fullHeight;     // the whole uncropped image
  int16_t texture;                   // page number in the file, texture id once loaded
};
#pragma pack(pop)
static_assert(sizeof(TPageEntry) == 22, "TPAG record layout");

struct TexturePage {
  GPUTexture* gpuTexture = nullptr;  // drawn for this id; null when not loaded
  int16_t width = 0, height = 0;     // the texture's size in pixels
  float texelWidth = 0.0f;           // 1 / GPU width
  float texelHeight = 0.0f;          // 1 / GPU height
  int16_t gpuWidth = 0, gpuHeight = 0;
  int32_t mipLimit = 0;
  int32_t pageNumber = -1;    // position in the TXTR chunk; -1 for run-time textures
  int32_t numberInGroup = 0;  // among its group's external page files
  int32_t group = -1;         // texture group index, -1 for none
  int32_t loadFailed = 0;     // -1 after reading or decoding its file failed
  uint8_t valid = 0;          // the id is in use
  uint8_t borrowed = 0;       // gpuTexture is the fallback's, not this entry's own
  uint8_t alwaysLoadable = 0; // loaded on demand even with implicit loading off
};

// Loaded: has a GPU texture of its own (not borrowed).
inline bool TexturePage_HasOwnTexture(const TexturePage* page) {
  return page && page->gpuTexture && !page->borrowed;
}

// --- The table ---
int32_t Texture_TableLength();     // ids 0 .. length-1 are addressable
int32_t Texture_TableAllocated();  // what a texture value is compared with
// The record behind an addressable id whatever its state (null otherwise).
// For the texture loader, which fills entries in place.
TexturePage* Texture_Entry(int32_t id);

// --- Creating entries (each returns the new id and sets valid) ---
// First free (invalid) slot, else a new one; cleared, page number -1, group
// -1. Does not set valid.
int32_t Texture_NewEntry();
// One TXTR record: blob null when the page lives in an external file.
int32_t Texture_CreateFromChunkEntry(const uint8_t* blob, uint32_t blobLength, bool scaleAllowed);
// Raw pixels when byteCount is width × height × bytes per pixel of the
// format; otherwise the bytes are an image blob (copied).
int32_t Texture_CreateFromPixels(int32_t width, int32_t height, const void* pixels, uint32_t byteCount,
                                 int32_t format);
int32_t Texture_CreateFromImageBlob(const uint8_t* blob, uint32_t length);
// Takes ownership of the GPU texture.
int32_t Texture_CreateFromGPUTexture(GPUTexture* texture, int32_t width, int32_t height);
// White pixels with the bytes as alpha; -1 on failure.
int32_t Texture_CreateFromAlpha8(int32_t width, int32_t height, const uint8_t* alpha);
int32_t Texture_CreateEmpty(int32_t width, int32_t height, bool renderTarget, uint32_t extraFlags, int32_t format);

// --- Access ---
// Makes sure the id's texture is usable. acceptPending: a started load
// counts as yes. force: load even with implicit loading off. synchronous:
// load now rather than on a job. throughGroup: a group that loads as a whole
// is loaded with it.
bool Texture_EnsureLoaded(int32_t id, bool acceptPending, bool force, bool synchronous, bool throughGroup);
// The entry, loaded or borrowing the fallback's texture; null when the id is
// not in use or neither it nor a fallback can be drawn.
TexturePage* Texture_Get(int32_t id, bool acceptPending, bool force, bool synchronous, bool throughGroup);
TexturePage* Texture_GetIfValid(int32_t id);  // never loads
// The id's own GPU texture (loading it when allowed); null when borrowed.
GPUTexture* Texture_GetGPUTexture(int32_t id);
void Texture_Preload(int32_t id);
void Texture_SetPriority(int32_t id, int32_t priority);
// Fraction of its GPU texture the texture value covers (1 for -1 or unknown).
float Texture_GetUVWidth(int64_t value);
float Texture_GetUVHeight(int64_t value);
bool Texture_IsFormatSupported(int32_t format);

// --- Freeing ---
// Frees the id's own GPU texture; a run-time texture's id becomes free, a
// data-file page stays valid and loads again on its next use.
void Texture_FreeGPU(int32_t id);
void Texture_FreeAll();
void Texture_ClearTable();  // forgets entries without touching GPU textures
void Texture_ResidencyChanged(int32_t id);

// --- Texture values (pointer-kind script values) ---
// An id when below the table's allocated length, -1 for none, otherwise the
// address of a TPageEntry. Only entries the runner knows (data-file TPAG
// records and entries it made itself) are accepted as TPEs.
bool TextureValue_IsTPE(int64_t value);
// The TPE a value names, or null when it names none the runner knows.
TPageEntry* TextureValue_TPE(int64_t value);
int64_t TextureValue_FromTPE(const TPageEntry* tpe);
// Registers / forgets a TPE made at run time (backgrounds, added sprites).
void TPageEntry_Register(TPageEntry* tpe);
void TPageEntry_Unregister(TPageEntry* tpe);

// --- Data-file pages ---
// The id of TXTR page n, -1 out of range.
int32_t Texture_IdOfPage(int32_t pageNumber);
int32_t Texture_PageCount();
// The TPAG records of the loaded file (in place in the image).
int32_t TPageEntry_Count();
TPageEntry* TPageEntry_Get(int32_t index);

// --- The texture loader (texture groups) plugs in here ---
// Every hook may be null: then there are no groups, implicit loading is on
// and a page without a GPU texture cannot be loaded.
struct TextureLoadHooks {
  // texturegroup_set_mode: false when pages load only when asked for.
  bool (*implicitLoading)() = nullptr;
  // The group exists and loads as a whole; *loaded says whether it has.
  bool (*groupLoadsWhole)(int32_t group, bool* loaded) = nullptr;
  // Starts loading the group (or the page) unless a prefetch request for
  // it is pending; synchronous loads run to their end before returning.
  void (*requestGroup)(int32_t group, bool synchronous) = nullptr;
  void (*requestTexture)(int32_t id, bool synchronous) = nullptr;
  // The fallback sprite's first frame's texture id, -1 for none.
  int32_t (*fallbackSpriteTexture)() = nullptr;
  // A page of the group lost its GPU texture (the group is no longer loaded).
  void (*pageUnloaded)(int32_t group) = nullptr;
  // A page's GPU texture became or stopped being resident.
  void (*residencyChanged)(int32_t group) = nullptr;
  // After the last chunk: page number → texture id for every page, so the
  // groups can resolve their page lists and assign group and always-loadable.
  void (*pagesLoaded)(const std::vector<int32_t>& pageIds) = nullptr;
};
TextureLoadHooks& Texture_LoadHooks();

// --- Embedded images (EMBI) and the fallback image ---
struct EmbeddedImage {
  const char* name = nullptr;  // in the data file; null when absent
  TPageEntry* tpe = nullptr;
};
// Null for a null name; bySubstring: the first whose name contains the text.
const EmbeddedImage* EmbeddedImage_Find(const char* name, bool bySubstring);
int32_t EmbeddedImage_Count();
// Picks the first embedded image named like "fallbacktexture" (after the chunks).
void Texture_MarkFallback();
const EmbeddedImage* Texture_FallbackImage();

// --- The runner's built-in image table ---
// A 32-bit count, count pairs (size, offset from the table's start), blobs.
void Embedded_SetImageTable(const uint8_t* table, uint32_t size);
GPUTexture* Embedded_CreateTexture(int32_t index);
bool Embedded_Contains(const void* pointer);

// --- The texture scale (texture_global_scale) ---
// Decoding may shrink pages by this power of two when their record allows.
int32_t Texture_GlobalScale();
// False (nothing changes) unless scale is a positive power of 2.
bool Texture_SetGlobalScale(int32_t scale);
void Texture_ResetGlobalScale();

// --- Start-up ---
// Installs the TXTR, TPAG, EMBI and BGND chunk readers and the table's other
// seams of the loader.
void Textures_InstallLoader();
void Register_TextureFunctions();

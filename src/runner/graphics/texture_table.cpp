// The texture table: creating, looking up, loading on demand and freeing
// texture ids; the fallback borrowing; texture values and the registry of
// known page entries; embedded images and the built-in image table.
#include "runner/graphics/texture_table.h"

#include <cstring>
#include <unordered_set>

#include "runner/core/console.h"
#include "runner/core/zq_assert.h"
#include "runner/graphics/gpu_texture.h"

namespace {

struct TableState {
  std::vector<TexturePage*> entries;  // allocated records; ids below length are addressable
  int32_t length = 0;
  std::vector<int32_t> pageIds;  // data-file page number -> texture id
  std::vector<TPageEntry*> tpag;  // the loaded file's TPAG records
  std::vector<TPageEntry*> fileTPEs;  // every file page entry registered (forgotten with the image)
  bool tpagResolved = true;           // the TPAG records hold texture ids
  // Every page entry a texture value may name. A value is dereferenced as a
  // TPE only when it is in here.
  std::unordered_set<const TPageEntry*> knownTPEs;
  std::vector<EmbeddedImage> embedded;
  int32_t fallbackImage = -1;
  const uint8_t* imageTable = nullptr;
  uint32_t imageTableSize = 0;
  uint32_t imageTableExtent = 0;
  TextureLoadHooks hooks;
};
TableState g_table;

bool Addressable(int32_t id) { return id >= 0 && id < g_table.length; }

// Returns true when accept pending, else whether the entry is loaded.
bool Answer(const TexturePage* page, bool acceptPending) { return acceptPending || TexturePage_HasOwnTexture(page); }

bool ImplicitLoading() { return g_table.hooks.implicitLoading ? g_table.hooks.implicitLoading() : true; }

// Sets the entry's sizes from its GPU texture (or the asked size).
void TakeSizes(TexturePage* page, int32_t width, int32_t height, int32_t gpuWidth, int32_t gpuHeight) {
  page->width = static_cast<int16_t>(width);
  page->height = static_cast<int16_t>(height);
  page->gpuWidth = static_cast<int16_t>(gpuWidth);
  page->gpuHeight = static_cast<int16_t>(gpuHeight);
  page->texelWidth = gpuWidth > 0 ? 1.0f / static_cast<float>(gpuWidth) : 1.0f;
  page->texelHeight = gpuHeight > 0 ? 1.0f / static_cast<float>(gpuHeight) : 1.0f;
}

int32_t Finish(int32_t id, GPUTexture* texture) {
  TexturePage* page = g_table.entries[id];
  page->gpuTexture = texture;
  if (texture) texture->textureId = id;
  page->valid = 1;
  page->borrowed = 0;
  return id;
}

// Borrows the fallback's texture for an entry that cannot be drawn yet.
TexturePage* BorrowFrom(TexturePage* page, int32_t fallbackId, bool acceptPending) {
  if (!Addressable(fallbackId)) return nullptr;
  if (!Texture_EnsureLoaded(fallbackId, acceptPending, true, false, false)) return nullptr;
  TexturePage* fallback = g_table.entries[fallbackId];
  if (!TexturePage_HasOwnTexture(fallback)) return nullptr;
  page->gpuTexture = fallback->gpuTexture;
  page->borrowed = 1;
  return page;
}

}  // namespace

// --- The table ---

int32_t Texture_TableLength() { return g_table.length; }
int32_t Texture_TableAllocated() { return static_cast<int32_t>(g_table.entries.size()); }
TexturePage* Texture_Entry(int32_t id) { return Addressable(id) ? g_table.entries[id] : nullptr; }

// --- Creating entries ---

int32_t Texture_NewEntry() {
  int32_t id = -1;
  for (int32_t i = 0; i < g_table.length; ++i) {
    if (g_table.entries[i] && !g_table.entries[i]->valid) {
      id = i;
      break;
    }
  }
  if (id < 0) {
    id = g_table.length++;
    if (id >= static_cast<int32_t>(g_table.entries.size())) g_table.entries.push_back(nullptr);
    if (!g_table.entries[id]) g_table.entries[id] = new TexturePage();
  }
  *g_table.entries[id] = TexturePage{};
  return id;
}

int32_t Texture_CreateFromChunkEntry(const uint8_t* blob, uint32_t blobLength, bool scaleAllowed) {
  const int32_t id = Texture_NewEntry();
  TexturePage* page = g_table.entries[id];
  GPUTexture* texture = nullptr;
  if (blob) {
    TextureInfo info;
    texture = GPUTexture_CreateFromImageBlob(blob, blobLength, &info, scaleAllowed);
    if (texture) TakeSizes(page, info.width, info.height, info.width, info.height);
  }
  if (!texture) {
    TakeSizes(page, 1, 1, 1, 1);
    page->texelWidth = page->texelHeight = 1.0f;
  }
  return Finish(id, texture);
}

int32_t Texture_CreateFromPixels(int32_t width, int32_t height, const void* pixels, uint32_t byteCount, int32_t format) {
  const uint64_t raw = static_cast<uint64_t>(width > 0 ? width : 0) * (height > 0 ? height : 0) *
                       static_cast<uint64_t>(TextureFormat_BytesPerPixel(format));
  GPUTexture* texture = nullptr;
  TextureInfo info;
  if (byteCount == raw) {
    texture = GR_Texture_CreateFromData(pixels, byteCount, width, height, &info, format);
  } else {
    auto* copy = new uint8_t[byteCount ? byteCount : 1];
    if (byteCount) std::memcpy(copy, pixels, byteCount);
    texture = GPUTexture_CreateFromImageBlob(copy, byteCount, &info, false);
    if (!texture) {
      delete[] copy;
      return -1;
    }
    texture->ownsBlob = true;
  }
  const int32_t id = Texture_NewEntry();
  TakeSizes(g_table.entries[id], width, height, texture->width, texture->height);
  return Finish(id, texture);
}

int32_t Texture_CreateFromImageBlob(const uint8_t* blob, uint32_t length) {
  TextureInfo info;
  GPUTexture* texture = GPUTexture_CreateFromImageBlob(blob, length, &info, false);
  if (!texture) return -1;
  const int32_t id = Texture_NewEntry();
  TakeSizes(g_table.entries[id], info.width, info.height, info.width, info.height);
  return Finish(id, texture);
}

int32_t Texture_CreateFromGPUTexture(GPUTexture* texture, int32_t width, int32_t height) {
  const int32_t id = Texture_NewEntry();
  TakeSizes(g_table.entries[id], width, height, width, height);
  return Finish(id, texture);
}

int32_t Texture_CreateFromAlpha8(int32_t width, int32_t height, const uint8_t* alpha) {
  if (width <= 0 || height <= 0 || !alpha) return -1;
  const size_t count = static_cast<size_t>(width) * height;
  std::vector<uint32_t> pixels(count);
  for (size_t i = 0; i < count; ++i) pixels[i] = 0x00FFFFFFu | static_cast<uint32_t>(alpha[i]) << 24;
  GPUTexture* texture = GR_Texture_New(width, height, 0, 0, TEXFMT_RGBA8);
  const int32_t id = Texture_NewEntry();
  TakeSizes(g_table.entries[id], width, height, texture->width, texture->height);
  Finish(id, texture);
  TexturePage* page = Texture_Get(id, false, true, true, true);
  if (!page || !GR_Texture_CopySurface(texture, width, height, pixels.data(), static_cast<uint32_t>(count * 4),
                                      TEXFMT_RGBA8)) {
    Texture_FreeGPU(id);
    return -1;
  }
  return id;
}

int32_t Texture_CreateEmpty(int32_t width, int32_t height, bool renderTarget, uint32_t extraFlags, int32_t format) {
  uint32_t flags = 0;
  if (renderTarget) flags = GPUTEX_CREATE_RENDER_TARGET | GPUTEX_CREATE_DEPTH;
  flags |= extraFlags << 3;
  GPUTexture* texture = GR_Texture_New(width, height, 0, flags, format);
  const int32_t id = Texture_NewEntry();
  TakeSizes(g_table.entries[id], width, height, texture->width, texture->height);
  return Finish(id, texture);
}

// --- Access ---

bool Texture_EnsureLoaded(int32_t id, bool acceptPending, bool force, bool synchronous, bool throughGroup) {
  if (!Addressable(id)) return false;
  TexturePage* page = g_table.entries[id];
  if (!page || !page->valid) return false;
  if (!force && !page->alwaysLoadable && !ImplicitLoading()) return Answer(page, acceptPending);
  const TextureLoadHooks& hooks = g_table.hooks;
  bool groupLoaded = false;
  if (throughGroup && page->group >= 0 && hooks.groupLoadsWhole && hooks.groupLoadsWhole(page->group, &groupLoaded)) {
    if (groupLoaded) return true;
    if (hooks.requestGroup) hooks.requestGroup(page->group, synchronous);
    return Answer(page, acceptPending);
  }
  if (TexturePage_HasOwnTexture(page)) return true;
  if (hooks.requestTexture) hooks.requestTexture(id, synchronous);
  return Answer(page, acceptPending);
}

TexturePage* Texture_Get(int32_t id, bool acceptPending, bool force, bool synchronous, bool throughGroup) {
  if (!Addressable(id)) return nullptr;
  TexturePage* page = g_table.entries[id];
  if (!page || !page->valid) return nullptr;
  if (Texture_EnsureLoaded(id, acceptPending, force, synchronous, throughGroup)) return page;
  if (TexturePage_HasOwnTexture(page)) {
    DebugConsole().Output("State error for texture %d\n", id);
    return page;
  }
  if (g_table.hooks.fallbackSpriteTexture) {
    const int32_t fallback = g_table.hooks.fallbackSpriteTexture();
    if (fallback != id && BorrowFrom(page, fallback, true)) return page;
  }
  if (const EmbeddedImage* image = Texture_FallbackImage(); image && image->tpe && image->tpe->texture != id) {
    if (BorrowFrom(page, image->tpe->texture, false)) return page;
  }
  return nullptr;
}

TexturePage* Texture_GetIfValid(int32_t id) {
  TexturePage* page = Texture_Entry(id);
  return page && page->valid ? page : nullptr;
}

GPUTexture* Texture_GetGPUTexture(int32_t id) {
  TexturePage* page = Texture_Get(id, false, false, false, true);
  return page && !page->borrowed ? page->gpuTexture : nullptr;
}

void Texture_Preload(int32_t id) {
  // The priority hint that follows does nothing on this platform.
  if (Texture_EnsureLoaded(id, false, false, false, true)) Texture_Get(id, false, true, false, true);
}

void Texture_SetPriority(int32_t id, int32_t priority) {
  (void)priority;  // residency priority is not a device feature here
  Texture_Get(id, false, false, false, true);
}

namespace {
float UVFraction(int64_t value, bool width) {
  if (value == -1) return 1.0f;
  int32_t id;
  if (const TPageEntry* tpe = TextureValue_TPE(value)) {
    id = tpe->texture;
  } else {
    if (value < 0 || value >= Texture_TableAllocated()) return 1.0f;
    id = static_cast<int32_t>(value);
  }
  const TexturePage* page = Texture_Get(id, true, false, false, true);
  if (!page) return 1.0f;
  return width ? page->width * page->texelWidth : page->height * page->texelHeight;
}
}  // namespace

float Texture_GetUVWidth(int64_t value) { return UVFraction(value, true); }
float Texture_GetUVHeight(int64_t value) { return UVFraction(value, false); }

bool Texture_IsFormatSupported(int32_t format) {
  switch (format) {
    case TEXFMT_RGBA8: case TEXFMT_R16F: case TEXFMT_R32F: case TEXFMT_R8: case TEXFMT_RG8: case TEXFMT_RGBA16F:
    case TEXFMT_RGBA32F:
      return true;
    default:
      return false;
  }
}

// --- Freeing ---

void Texture_FreeGPU(int32_t id) {
  if (!Addressable(id)) return;
  TexturePage* page = g_table.entries[id];
  if (!page) return;
  if (page->borrowed) {
    // The fallback's texture is never freed through a borrower.
    page->gpuTexture = nullptr;
    page->borrowed = 0;
  } else if (page->gpuTexture) {
    GPUTexture* texture = page->gpuTexture;
    page->gpuTexture = nullptr;
    texture->textureId = -1;  // no residency reports for a texture on its way out
    GR_Texture_Free(texture);
    if (page->group >= 0 && g_table.hooks.pageUnloaded) g_table.hooks.pageUnloaded(page->group);
  }
  if (page->pageNumber == -1) page->valid = 0;
}

namespace texture_detail {
void ForgetFileTPEs();
}

void Texture_FreeAll() {
  for (int32_t id = 0; id < g_table.length; ++id) Texture_FreeGPU(id);
  Texture_ClearTable();
  // The file's page entries go with its image.
  texture_detail::ForgetFileTPEs();
}

void Texture_ClearTable() {
  for (TexturePage* page : g_table.entries) delete page;
  g_table.entries.clear();
  g_table.length = 0;
  g_table.pageIds.clear();
}

void Texture_ResidencyChanged(int32_t id) {
  const TexturePage* page = Texture_GetIfValid(id);
  if (page && page->group >= 0 && g_table.hooks.residencyChanged) g_table.hooks.residencyChanged(page->group);
}

// --- Texture values ---

TPageEntry* TextureValue_TPE(int64_t value) {
  if (value == -1 || value == 0 || (value > 0 && value < Texture_TableAllocated())) return nullptr;
  auto* tpe = reinterpret_cast<TPageEntry*>(static_cast<intptr_t>(value));
  return g_table.knownTPEs.count(tpe) ? tpe : nullptr;
}
bool TextureValue_IsTPE(int64_t value) { return TextureValue_TPE(value) != nullptr; }
int64_t TextureValue_FromTPE(const TPageEntry* tpe) {
  return tpe ? static_cast<int64_t>(reinterpret_cast<intptr_t>(tpe)) : -1;
}
void TPageEntry_Register(TPageEntry* tpe) {
  ZQ_ASSERT(tpe != nullptr, "a page entry to register");
  g_table.knownTPEs.insert(tpe);
}
void TPageEntry_Unregister(TPageEntry* tpe) { g_table.knownTPEs.erase(tpe); }

// --- Data-file pages ---

int32_t Texture_IdOfPage(int32_t pageNumber) {
  return pageNumber >= 0 && pageNumber < static_cast<int32_t>(g_table.pageIds.size()) ? g_table.pageIds[pageNumber] : -1;
}
int32_t Texture_PageCount() { return static_cast<int32_t>(g_table.pageIds.size()); }
int32_t TPageEntry_Count() { return static_cast<int32_t>(g_table.tpag.size()); }
TPageEntry* TPageEntry_Get(int32_t index) {
  return index >= 0 && index < TPageEntry_Count() ? g_table.tpag[index] : nullptr;
}

namespace texture_detail {
// The chunk readers' side of the table (texture_chunks.cpp).
std::vector<int32_t>& PageIds() { return g_table.pageIds; }
std::vector<TPageEntry*>& TPAG() { return g_table.tpag; }
std::vector<EmbeddedImage>& Embedded() { return g_table.embedded; }
// Forgets every page entry of the data file (a new load is coming).
void RegisterFileTPE(TPageEntry* tpe) {
  g_table.knownTPEs.insert(tpe);
  g_table.fileTPEs.push_back(tpe);
}
bool& TPAGResolved() { return g_table.tpagResolved; }
void ForgetFileTPEs() {
  for (TPageEntry* tpe : g_table.fileTPEs) g_table.knownTPEs.erase(tpe);
  g_table.fileTPEs.clear();
  g_table.tpag.clear();
  g_table.embedded.clear();
  g_table.fallbackImage = -1;
}
}  // namespace texture_detail

TextureLoadHooks& Texture_LoadHooks() { return g_table.hooks; }

// --- Embedded images ---

const EmbeddedImage* EmbeddedImage_Find(const char* name, bool bySubstring) {
  if (!name) return nullptr;
  for (const EmbeddedImage& image : g_table.embedded) {
    if (!image.name) continue;
    if (bySubstring ? std::strstr(image.name, name) != nullptr : std::strcmp(image.name, name) == 0) return &image;
  }
  return nullptr;
}
int32_t EmbeddedImage_Count() { return static_cast<int32_t>(g_table.embedded.size()); }

void Texture_MarkFallback() {
  const EmbeddedImage* image = EmbeddedImage_Find("fallbacktexture", true);
  g_table.fallbackImage = image ? static_cast<int32_t>(image - g_table.embedded.data()) : -1;
}
const EmbeddedImage* Texture_FallbackImage() {
  return g_table.fallbackImage >= 0 ? &g_table.embedded[g_table.fallbackImage] : nullptr;
}

// --- The built-in image table ---

void Embedded_SetImageTable(const uint8_t* table, uint32_t size) {
  g_table.imageTable = table;
  g_table.imageTableSize = size;
  g_table.imageTableExtent = 0;
  uint32_t count = 0;
  if (!table || size < 4) return;
  std::memcpy(&count, table, 4);
  for (uint32_t i = 0; i < count && 4 + 8 * (i + 1) <= size; ++i) {
    uint32_t bytes;
    std::memcpy(&bytes, table + 4 + 8 * i, 4);
    g_table.imageTableExtent += bytes;
  }
}

GPUTexture* Embedded_CreateTexture(int32_t index) {
  const uint8_t* table = g_table.imageTable;
  uint32_t count = 0;
  if (table && g_table.imageTableSize >= 4) std::memcpy(&count, table, 4);
  if (index >= 0 && static_cast<uint32_t>(index) < count && 4 + 8 * (static_cast<uint32_t>(index) + 1) <= g_table.imageTableSize) {
    uint32_t bytes, offset;
    std::memcpy(&bytes, table + 4 + 8 * index, 4);
    std::memcpy(&offset, table + 8 + 8 * index, 4);
    // An entry that does not lie inside the table gives the empty blob.
    if (offset <= g_table.imageTableSize && bytes <= g_table.imageTableSize - offset)
      return GPUTexture_CreateFromImageBlob(table + offset, bytes, nullptr, true);
  }
  return GPUTexture_CreateFromImageBlob(nullptr, 0, nullptr, true);
}

bool Embedded_Contains(const void* pointer) {
  const auto* p = static_cast<const uint8_t*>(pointer);
  return g_table.imageTable && p >= g_table.imageTable && p < g_table.imageTable + g_table.imageTableExtent;
}

// The data-file readers of the texture table: TPAG (page entries, used in
// place), TXTR (texture pages, kept compressed until first use), EMBI
// (embedded images) and BGND (backgrounds and tilesets). The file is
// untrusted: every record, blob and entry must lie inside the image, and
// what a chunk builds is charged to the load's budget first. After the last
// chunk the page entries' page numbers become texture ids.
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/graphics/background.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/texture_table.h"
#include "runner/world/datafile/data_cursor.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/datafile/game_file_format.h"
#include "runner/world/files/background_table.h"

namespace texture_detail {
std::vector<int32_t>& PageIds();
std::vector<TPageEntry*>& TPAG();
std::vector<EmbeddedImage>& Embedded();
void RegisterFileTPE(TPageEntry* tpe);
bool& TPAGResolved();
void ForgetFileTPEs();
}  // namespace texture_detail

using namespace gamefile;

namespace {


bool Damaged(const char* tag, const char* what, uint32_t index) {
  DebugConsole().Output("Damaged %s chunk: entry %u: %s\n", tag, index, what);
  GameFile_NoteChunkFault("entry %u: %s", index, what);
  return false;
}

// The offset table of a list chunk: its count and that the table fits.
bool ReadList(const GameFileChunk& chunk, const DataCursor& image, uint32_t* count) {
  if (!image.U32(chunk.offset, count) || !image.ContainsArray(chunk.offset + 4, *count, 4)) {
    DebugConsole().Output("Damaged %s chunk: its list leaves the file\n", chunk.tag);
    GameFile_NoteChunkFault("its list leaves the file");
    return false;
  }
  return true;
}

TPageEntry* TPEAt(const DataCursor& image, uint32_t offset) {
  if (offset == 0 || !image.Contains(offset, kTpagRecordSize)) return nullptr;
  return reinterpret_cast<TPageEntry*>(GameFile_Image() + offset);
}

// Frees the pages of an earlier load: their ids become free.
void ForgetFilePages() {
  for (int32_t id : texture_detail::PageIds()) {
    if (TexturePage* page = Texture_Entry(id)) {
      page->pageNumber = -1;
      Texture_FreeGPU(id);
    }
  }
  texture_detail::PageIds().clear();
}

bool TPAG_Load(const GameFileChunk& chunk, const DataCursor& image) {
  uint32_t count = 0;
  if (!ReadList(chunk, image, &count)) return false;
  if (!GameFile_Charge(static_cast<uint64_t>(count) * 2 * sizeof(void*)))
    return Damaged("TPAG", "it builds more than the file's size allows", 0);
  std::vector<TPageEntry*>& records = texture_detail::TPAG();
  records.clear();  // registered entries stay known until the image goes
  records.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t offset = 0;
    image.U32(chunk.offset + 4 + 4 * i, &offset);
    TPageEntry* tpe = TPEAt(image, offset);
    if (!tpe) return Damaged("TPAG", "its record lies outside the file", i);
    records.push_back(tpe);
    texture_detail::RegisterFileTPE(tpe);
  }
  texture_detail::TPAGResolved() = false;
  return true;
}

bool TXTR_Load(const GameFileChunk& chunk, const DataCursor& image) {
  uint32_t count = 0;
  if (!ReadList(chunk, image, &count)) return false;
  ForgetFilePages();
  if (!GameFile_Charge(static_cast<uint64_t>(count) * (sizeof(TexturePage) + sizeof(GPUTexture) + sizeof(int32_t))))
    return Damaged("TXTR", "it builds more than the file's size allows", 0);
  std::vector<int32_t>& pageIds = texture_detail::PageIds();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t record = 0;
    image.U32(chunk.offset + 4 + 4 * i, &record);
    if (record == 0 || !image.Contains(record, kTxtrRecordSize)) return Damaged("TXTR", "its record lies outside the file", i);
    uint32_t flags = 0, mipLimit = 0, blobLength = 0, width = 0, height = 0, numberInGroup = 0, blobOffset = 0;
    image.U32(record + kTxtrFlags, &flags);
    image.U32(record + kTxtrMipLimit, &mipLimit);
    image.U32(record + kTxtrBlobLength, &blobLength);
    image.U32(record + kTxtrWidth, &width);
    image.U32(record + kTxtrHeight, &height);
    image.U32(record + kTxtrNumberInGroup, &numberInGroup);
    image.U32(record + kTxtrBlobOffset, &blobOffset);
    if (blobOffset != 0 && !image.Contains(blobOffset, blobLength))
      return Damaged("TXTR", "its image lies outside the file", i);
    const uint8_t* blob = blobOffset != 0 ? GameFile_Image() + blobOffset : nullptr;
    const int32_t id = Texture_CreateFromChunkEntry(blob, blobLength, (flags & 1) != 0);
    TexturePage* page = Texture_Entry(id);
    page->pageNumber = static_cast<int32_t>(i);
    page->numberInGroup = static_cast<int32_t>(numberInGroup);
    page->mipLimit = static_cast<int32_t>(mipLimit);
    if (!page->gpuTexture) {
      const int16_t w = static_cast<int16_t>(width), h = static_cast<int16_t>(height);
      page->width = page->gpuWidth = w;
      page->height = page->gpuHeight = h;
      page->texelWidth = w != 0 ? 1.0f / w : 1.0f;
      page->texelHeight = h != 0 ? 1.0f / h : 1.0f;
    } else if (mipLimit != 0) {
      page->gpuTexture->mipLimit = static_cast<int32_t>(mipLimit);
      page->gpuTexture->flags |= GPUTEX_MARKED_FOR_MIPS;
    }
    pageIds.push_back(id);
  }
  return true;
}

bool EMBI_Load(const GameFileChunk& chunk, const DataCursor& image) {
  uint32_t version = 0, count = 0;
  if (!image.U32(chunk.offset, &version) || version != kEmbiVersion) {
    GameFile_NoteChunkFault("version %u is not %u", version, kEmbiVersion);
    return false;
  }
  if (!image.U32(chunk.offset + 4, &count) || !image.ContainsArray(chunk.offset + 8, count, 8))
    return Damaged("EMBI", "its list leaves the file", 0);
  if (!GameFile_Charge(static_cast<uint64_t>(count) * sizeof(EmbeddedImage)))
    return Damaged("EMBI", "it builds more than the file's size allows", 0);
  std::vector<EmbeddedImage>& images = texture_detail::Embedded();
  images.clear();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t nameAt = 0, tpeAt = 0;
    image.U32(chunk.offset + 8 + 8 * i, &nameAt);
    image.U32(chunk.offset + 12 + 8 * i, &tpeAt);
    EmbeddedImage entry;
    if (nameAt != 0 && !(entry.name = image.String(nameAt))) return Damaged("EMBI", "its name is not a text of the file", i);
    if (tpeAt != 0 && !(entry.tpe = TPEAt(image, tpeAt))) return Damaged("EMBI", "its page entry lies outside the file", i);
    if (entry.tpe) texture_detail::RegisterFileTPE(entry.tpe);
    images.push_back(entry);
  }
  return true;
}

char* CopyName(const char* text) {
  const size_t n = std::strlen(text);
  char* copy = static_cast<char*>(MemoryManager::Alloc(n + 1));
  std::memcpy(copy, text, n + 1);
  return copy;
}

bool ReadBackground(const DataCursor& image, uint32_t record, uint32_t index, CBackground* bg, const char** name) {
  if (!image.Contains(record, kBgndRecordSize)) return Damaged("BGND", "its record lies outside the file", index);
  uint32_t nameAt = 0, transparent = 0, smooth = 0, preload = 0, tpeAt = 0, version = 0;
  image.U32(record + kBgndName, &nameAt);
  image.U32(record + kBgndTransparent, &transparent);
  image.U32(record + kBgndSmooth, &smooth);
  image.U32(record + kBgndPreload, &preload);
  image.U32(record + kBgndTpe, &tpeAt);
  image.U32(record + kBgndTilesetVersion, &version);
  *name = nameAt != 0 ? image.String(nameAt) : "";
  if (!*name) return Damaged("BGND", "its name is not a text of the file", index);
  bg->Clear();
  bg->transparent = transparent != 0;
  bg->smooth = smooth != 0;
  bg->preload = preload != 0;
  if (tpeAt != 0) {
    bg->tpe = TPEAt(image, tpeAt);
    if (!bg->tpe) return Damaged("BGND", "its page entry lies outside the file", index);
    texture_detail::RegisterFileTPE(bg->tpe);
    bg->width = bg->tpe->fullWidth;
    bg->height = bg->tpe->fullHeight;
  }
  if (version >= 2 && GameFile_Header().majorVersion >= 2) {
    uint32_t count = 0, perTile = 0;
    image.I32(record + kBgndTileWidth, &bg->tileWidth);
    image.I32(record + kBgndTileHeight, &bg->tileHeight);
    image.I32(record + kBgndTileSeparatorX, &bg->tileSeparatorX);
    image.I32(record + kBgndTileSeparatorY, &bg->tileSeparatorY);
    image.I32(record + kBgndTileColumns, &bg->tileColumns);
    image.U32(record + kBgndFramesPerTile, &perTile);
    image.U32(record + kBgndTileCount, &count);
    uint64_t frameLength = 0;
    image.U64(record + kBgndFrameLength, &frameLength);
    bg->frameLength = static_cast<int64_t>(frameLength);
    const uint64_t frames = static_cast<uint64_t>(count) * perTile;
    if (frames > UINT32_MAX || !image.ContainsArray(record + kBgndFrames, static_cast<uint32_t>(frames), 4))
      return Damaged("BGND", "its tile frames lie outside the file", index);
    bg->tileCount = static_cast<int32_t>(count);
    bg->framesPerTile = static_cast<int32_t>(perTile);
    bg->frames = reinterpret_cast<const int32_t*>(GameFile_Image() + record + kBgndFrames);
  }
  return true;
}

bool BGND_Load(const GameFileChunk& chunk, const DataCursor& image) {
  uint32_t count = 0;
  if (!ReadList(chunk, image, &count)) return false;
  if (count > INT32_MAX / 8 || !GameFile_Charge(static_cast<uint64_t>(count) * (sizeof(CBackground) + 2 * sizeof(void*))))
    return Damaged("BGND", "it builds more than the file's size allows", 0);
  BackgroundTable_FreeAll();
  BackgroundTable_Reserve(static_cast<int32_t>(count));
  BackgroundTable& table = Background_Table();
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t record = 0;
    image.U32(chunk.offset + 4 + 4 * i, &record);
    if (record == 0) continue;
    auto bg = std::make_unique<CBackground>();
    const char* name = nullptr;
    if (!ReadBackground(image, record, i, bg.get(), &name)) {
      BackgroundTable_FreeAll();
      return false;
    }
    table.records[i] = bg.release();
    table.names[i] = CopyName(name);
  }
  return true;
}

// Page numbers of the file's page entries become texture ids.
void ResolvePageEntries() {
  if (texture_detail::TPAGResolved()) return;
  texture_detail::TPAGResolved() = true;
  const int32_t pages = Texture_PageCount();
  for (TPageEntry* tpe : texture_detail::TPAG()) {
    if (tpe->texture >= 0 && tpe->texture < pages) {
      tpe->texture = static_cast<int16_t>(Texture_IdOfPage(tpe->texture) & 0xFFFF);
    } else {
      DebugConsole().Output("what!!!!\n");
    }
  }
}

void ResetTablesBeforeLoad() {
  ForgetFilePages();
  texture_detail::ForgetFileTPEs();
}

void AfterChunks() {
  ResolvePageEntries();
  if (const auto& pagesLoaded = Texture_LoadHooks().pagesLoaded) pagesLoaded(texture_detail::PageIds());
  Texture_MarkFallback();
}

void ReleaseBackgroundTexture(CBackground* record) {
  if (record->texture >= 0) Texture_FreeGPU(record->texture);
  record->texture = -1;
}
void DestroyBackground(CBackground* record) { delete record; }

}  // namespace

void Textures_InstallLoader() {
  GameFile_SetChunkLoader("TPAG", &TPAG_Load);
  GameFile_SetChunkLoader("TXTR", &TXTR_Load);
  GameFile_SetChunkLoader("EMBI", &EMBI_Load);
  GameFile_SetChunkLoader("BGND", &BGND_Load);
  GameFileHooks& hooks = GameFile_Hooks();
  GameFile_AddResetTables(&ResetTablesBeforeLoad);
  GameFile_AddAfterChunks(&AfterChunks);
  Background_Hooks().releaseTexture = &ReleaseBackgroundTexture;
  Background_Hooks().destroy = &DestroyBackground;
}

// The font table: fonts of the data file's FONT chunk, fonts added and
// replaced at run time, the search for font files, the shared FreeType
// library with its SDF spread, and the bracket that draws a line of an SDF
// font through the SDF shader.
#include "runner/graphics/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/gpu/gpu_builtin_shaders.h"
#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/graphics/font_internal.h"
#include "runner/graphics/render_state.h"
#include "runner/graphics/texture_table.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/stdlib/string/utf8.h"
#include "runner/world/datafile/data_cursor.h"
#include "runner/world/files/load_save.h"

namespace {

// Where font_add looks when a font is neither in the save area nor the bundle.
constexpr const char* kSystemFontFolder = "/usr/share/fonts/truetype/";
constexpr const char* kSDFShaderName = "__zq_sdf_shader";
constexpr int32_t kTableGrowth = 5;

struct FontTable {
  std::vector<CFontFK*> fonts;
  std::vector<std::string*> names;
  int32_t used = 0;
};
FontTable g_table;

struct FreeTypeState {
  FT_Library library = nullptr;
  int32_t spread = 8;
  int32_t sdfShader = 0;  // built-in pair, 0 for none
  bool sdfActive = false;
  uint32_t savedMag = 0, savedMin = 0;
};
FreeTypeState g_ft;

uint32_t g_frameCounter = 0;
bool g_addAntialias = true;

void ClearTable() {
  for (CFontFK*& font : g_table.fonts) {
    delete font;
    font = nullptr;
  }
  for (std::string*& name : g_table.names) {
    delete name;
    name = nullptr;
  }
  g_table.fonts.clear();
  g_table.names.clear();
  g_table.used = 0;
}

void StartFreeType() {
  if (g_ft.library) FT_Done_FreeType(g_ft.library);
  g_ft.library = nullptr;
  FT_Error e = FT_Init_FreeType(&g_ft.library);
  if (e != 0) {
    g_ft.library = nullptr;
    DebugConsole().Output("Error while initialising FreeType %d\n", e);
    return;
  }
  FT_Int value = 0;
  e = FT_Property_Get(g_ft.library, "bsdf", "spread", &value);
  if (e != 0) {
    DebugConsole().Output("Couldn't get SDF spread value from FreeType %d\n", e);
  } else {
    g_ft.spread = value;
  }
}

// Makes room for one more entry at the end; the new id.
int32_t ReserveEntry() {
  if (g_table.used == static_cast<int32_t>(g_table.fonts.size())) {
    g_table.fonts.resize(g_table.used + kTableGrowth, nullptr);
    g_table.names.resize(g_table.used + kTableGrowth, nullptr);
  }
  return g_table.used++;
}

// Puts a freshly made font at the end of the table when it is valid.
int32_t AddMade(CFontFK* font) {
  const int32_t id = ReserveEntry();
  if (!font->valid) {
    delete font;
    --g_table.used;
    return -1;
  }
  g_table.fonts[id] = font;
  char name[256];
  std::snprintf(name, sizeof name, "__newfont%d", id);
  delete g_table.names[id];
  g_table.names[id] = new std::string(name);
  return id;
}

// One character per frame, counting up from first.
std::string CharactersFrom(int32_t sprite, int32_t first) {
  FontSpriteInfo info;
  std::string text;
  if (!Font_SpriteHooks().get || !Font_SpriteHooks().get(sprite, &info)) return text;
  for (int32_t i = 0; i < info.frameCount; ++i) {
    char buffer[8];
    char* end = buffer;
    UTF8_EncodeChar(&end, static_cast<uint32_t>(first + i));
    text.append(buffer, end);
  }
  return text;
}

bool ReplaceWith(int32_t id, CFontFK* font) {
  if (!font->valid) {
    delete font;
    return false;
  }
  delete g_table.fonts[id];
  g_table.fonts[id] = font;
  return true;
}

}  // namespace

namespace font_detail {
FT_Library Library() { return g_ft.library; }
int32_t& LibrarySpread() { return g_ft.spread; }
}  // namespace font_detail

// --- The table ---

void Font_Init() {
  // Faces belong to the library: the fonts go before the library is remade.
  ClearTable();
  StartFreeType();
}

void Font_ReinitFreeType() {
  for (int32_t i = 0; i < g_table.used; ++i) {
    if (g_table.fonts[i]) g_table.fonts[i]->FreeTexture();
  }
  // Fonts close their faces before the library that made them goes.
  ClearTable();
  StartFreeType();
}

bool Font_LoadChunk(const uint8_t* image, uint32_t imageSize, uint32_t chunkOffset, uint32_t chunkLength,
                    int32_t formatVersion) {
  const DataCursor cursor(image, imageSize);
  ChunkReader reader(cursor, chunkOffset, chunkLength);
  const uint32_t count = reader.Count(4);
  if (!reader.Ok()) {
    DebugConsole().Output("Damaged FONT chunk: its list leaves the file\n");
    return false;
  }
  ClearTable();
  g_table.fonts.assign(count, nullptr);
  g_table.names.assign(count, nullptr);
  g_table.used = static_cast<int32_t>(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t offset = reader.U32();
    if (offset == 0) continue;
    auto font = std::make_unique<CFontFK>();
    if (!font->LoadFromChunk(image, imageSize, offset, formatVersion)) {
      DebugConsole().Output("Damaged FONT chunk: entry %u: its record leaves the file\n", i);
      return false;
    }
    uint32_t nameOffset = 0;
    cursor.U32(offset, &nameOffset);
    const char* name = cursor.String(nameOffset);
    g_table.names[i] = name ? new std::string(name) : nullptr;
    g_table.fonts[i] = font.release();
  }
  return true;
}

void Font_FindSDFShader() {
  for (int pair = 1; pair <= gpu::kBuiltinPairCount; ++pair) {
    const gpu::BuiltinShaderPair* shaders = gpu::BuiltinShaders(pair);
    if (shaders && std::strcmp(shaders->name, kSDFShaderName) == 0) g_ft.sdfShader = pair;
  }
}

CFontFK* Font_Get(int32_t id) {
  if (id < 0 || id >= g_table.used) return nullptr;
  return g_table.fonts[id];
}

bool Font_Exists(int32_t id) { return Font_Get(id) != nullptr; }

const char* Font_GetName(int32_t id) {
  if (!Font_Exists(id)) return "<undefined>";
  return g_table.names[id] ? g_table.names[id]->c_str() : "";
}

int32_t Font_FindByName(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < g_table.used; ++i) {
    if (g_table.fonts[i] && g_table.names[i] && *g_table.names[i] == name) return i;
  }
  return -1;
}

int32_t Font_Count() { return g_table.used; }

int32_t Font_Add(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last) {
  return AddMade(new CFontFK(fileName, size, bold, italic, first, last));
}

int32_t Font_AddFromBytes(const uint8_t* data, uint32_t length, const char* name, float size, bool bold,
                          bool italic, int32_t first, int32_t last) {
  return AddMade(new CFontFK(data, length, name, size, bold, italic, first, last));
}

int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation) {
  const std::string text = CharactersFrom(sprite, first);
  return AddMade(new CFontFK(sprite, text.c_str(), proportional, separation));
}

int32_t Font_AddSpriteExt(int32_t sprite, const char* characters, bool proportional, int32_t separation) {
  return AddMade(new CFontFK(sprite, characters ? characters : "", proportional, separation));
}

bool Font_ReplaceSprite(int32_t id, int32_t sprite, int32_t first, bool proportional, int32_t separation) {
  if (id < 0 || id >= g_table.used) return false;
  const std::string text = CharactersFrom(sprite, first);
  return ReplaceWith(id, new CFontFK(sprite, text.c_str(), proportional, separation));
}

bool Font_ReplaceSpriteExt(int32_t id, int32_t sprite, const char* characters, bool proportional,
                           int32_t separation) {
  if (id < 0 || id >= g_table.used) return false;
  return ReplaceWith(id, new CFontFK(sprite, characters ? characters : "", proportional, separation));
}

bool Font_Delete(int32_t id) {
  if (!Font_Exists(id)) return false;
  delete g_table.fonts[id];
  g_table.fonts[id] = nullptr;
  delete g_table.names[id];
  g_table.names[id] = nullptr;
  return true;
}

// --- System font files ---

namespace {
std::string SystemFontPath(const char* name) {
  std::string path = std::string(kSystemFontFolder) + (name ? name : "");
  if (!LoadSave_FileExists(path.c_str())) path += ".ttf";
  return path;
}
}  // namespace

bool Font_SystemFontExists(const char* name) { return LoadSave_FileExists(SystemFontPath(name).c_str()); }

std::vector<uint8_t> Font_ReadSystemFont(const char* name, bool* ok) {
  std::vector<uint8_t> data;
  int32_t size = 0;
  uint8_t* block = LoadSave_ReadWholeFile(SystemFontPath(name).c_str(), &size);
  *ok = block != nullptr;
  if (block) {
    data.assign(block, block + size);
    MemoryManager::Free(block);
  }
  return data;
}

// --- The SDF bracket ---

void Font_BeginSDFDraw(CFontFK* font) {
  if (font->IsFreeType() && font->spread != g_ft.spread && g_ft.library) {
    FT_Int value = font->spread;
    if (FT_Property_Set(g_ft.library, "bsdf", "spread", &value) != 0) {
      DebugConsole().Output("Could not set spread value of %d for SDF rendering of font %s\n", font->spread,
                            font->name.empty() ? "unknown" : font->name.c_str());
    } else {
      g_ft.spread = font->spread;
    }
  }
  if (g_ft.sdfShader == 0 || g_ft.sdfActive) return;
  VertexBuilder_SetBuiltinShader(g_ft.sdfShader);
  RenderStateManager& states = RenderStates();
  g_ft.savedMag = states.GetSamplerState(0, SS_MAGFILTER);
  g_ft.savedMin = states.GetSamplerState(0, SS_MINFILTER);
  states.SetSamplerState(0, SS_MAGFILTER, 1);
  states.SetSamplerState(0, SS_MINFILTER, 1);
  g_ft.sdfActive = true;
}

void Font_EndSDFDraw() {
  if (!g_ft.sdfActive) return;
  VertexBuilder_SetBuiltinShader(0);
  RenderStateManager& states = RenderStates();
  states.SetSamplerState(0, SS_MAGFILTER, g_ft.savedMag);
  states.SetSamplerState(0, SS_MINFILTER, g_ft.savedMin);
  g_ft.sdfActive = false;
}

int32_t Font_LibrarySpread() { return g_ft.spread; }

uint32_t Font_FrameCounter() { return g_frameCounter; }
void Font_AdvanceFrameCounter() { ++g_frameCounter; }

bool& Font_AddAntialias() { return g_addAntialias; }

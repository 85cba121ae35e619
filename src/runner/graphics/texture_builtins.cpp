// The texture_* and tileset_* built-ins. A texture value that names neither
// a texture id nor a page entry the runner knows is treated as no texture:
// it is never dereferenced.
#include <cstdint>

#include "runner/graphics/background.h"
#include "runner/graphics/graphics_builtins.h"
#include "runner/graphics/script_values.h"
#include "runner/graphics/texture_table.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"

namespace {

int32_t g_textureScale = 1;

void SetPointer(RValue* result, int64_t value) {
  result->v64 = value;
  result->flags = 0;
  result->kind = KIND_PTR;
}

// The eight numbers of texture_get_uvs: for a page entry its rectangle on the
// page, its offsets and its share of the uncropped image; otherwise the
// whole texture.
void MakeUVs(RValue* result, int64_t value) {
  if (value >= Texture_TableAllocated() && value != -1 && value != 0) {
    if (const TPageEntry* tpe = TextureValue_TPE(value)) {
      if (const TexturePage* page = Texture_Get(tpe->texture, false, false, false, true)) {
        const float iw = 1.0f / page->gpuWidth, ih = 1.0f / page->gpuHeight;
        RValue_MakeRealArray(result, {tpe->x * iw, tpe->y * ih, (tpe->x + tpe->targetWidth) * iw,
                                      (tpe->y + tpe->targetHeight) * ih, static_cast<double>(tpe->xOffset),
                                      static_cast<double>(tpe->yOffset),
                                      static_cast<double>(tpe->width) / tpe->fullWidth,
                                      static_cast<double>(tpe->height) / tpe->fullHeight});
        return;
      }
    }
  }
  RValue_MakeRealArray(result, {0, 0, 1, 1, 0, 0, 1, 1});
}

ZQ_BUILTIN(F_TextureGetWidth) {
  builtin::FixedArgs<1> a(args, argc);
  builtin::SetReal(result, Texture_GetUVWidth(Arg_GetPointer(a.get(), 0)));
}

ZQ_BUILTIN(F_TextureGetHeight) {
  builtin::FixedArgs<1> a(args, argc);
  builtin::SetReal(result, Texture_GetUVHeight(Arg_GetPointer(a.get(), 0)));
}

ZQ_BUILTIN(F_TextureGetUVs) {
  builtin::FixedArgs<1> a(args, argc);
  MakeUVs(result, Arg_GetPointer(a.get(), 0));
}

ZQ_BUILTIN(F_TexturePreload) {
  builtin::FixedArgs<1> a(args, argc);
  Texture_Preload(static_cast<int32_t>(Arg_GetPointer(a.get(), 0)));
}

ZQ_BUILTIN(F_TextureSetPriority) {
  builtin::FixedArgs<2> a(args, argc);
  const int64_t id = Arg_GetPointer(a.get(), 0);
  Texture_SetPriority(static_cast<int32_t>(id), Arg_GetInt32(a.get(), 1));
}

ZQ_BUILTIN(F_TextureGlobalScale) {
  builtin::FixedArgs<1> a(args, argc);
  if (Texture_SetGlobalScale(Arg_GetInt32(a.get(), 0))) return;
  Error_Report("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
}

constexpr const char* kNoBackground = "Trying to get texture from non-existing background.";

ZQ_BUILTIN(F_TilesetGetTexture) {
  builtin::FixedArgs<1> a(args, argc);
  const CBackground* bg = Background_Get(Arg_GetInt32(a.get(), 0));
  if (!bg) {
    Error_Report("%s", kNoBackground);
    return;
  }
  SetPointer(result, bg->GetTPE());
}

ZQ_BUILTIN(F_TilesetGetUVs) {
  builtin::FixedArgs<1> a(args, argc);
  const CBackground* bg = Background_Get(Arg_GetInt32(a.get(), 0));
  if (!bg) {
    Error_Report("%s", kNoBackground);
    return;
  }
  MakeUVs(result, bg->GetTPE());
}

constexpr BuiltinDef kTextureBuiltins[] = {
    {"texture_get_width", F_TextureGetWidth, 1},
    {"texture_get_height", F_TextureGetHeight, 1},
    {"texture_get_uvs", F_TextureGetUVs, 1},
    {"texture_preload", F_TexturePreload, 1},
    {"texture_set_priority", F_TextureSetPriority, 2},
    {"texture_global_scale", F_TextureGlobalScale, 1},
    {"tileset_get_texture", F_TilesetGetTexture, 1},
    {"tileset_get_uvs", F_TilesetGetUVs, 1},
};

}  // namespace

int32_t Texture_GlobalScale() { return g_textureScale; }
bool Texture_SetGlobalScale(int32_t scale) {
  if (scale <= 0 || (scale & (scale - 1)) != 0) return false;
  g_textureScale = scale;
  return true;
}
void Texture_ResetGlobalScale() { g_textureScale = 1; }

void Register_TextureFunctions() { Builtin_RegisterTable(kTextureBuiltins); }

// The surface_*, draw_surface* and screen_save* built-ins, the conversion of
// one read-back pixel into a script value, and surface copies.
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "runner/graphics/bitmap_image.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/image_formats.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_state.h"
#include "runner/graphics/script_values.h"
#include "runner/graphics/surfaces.h"
#include "runner/graphics/texture_table.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/graphics/window.h"
#include "runner/script/array.h"
#include "runner/script/builtin_args.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/world_seam.h"
#include "runner/world/rooms/room.h"
#include "runner/world/run/debug_builtins.h"

namespace {

constexpr const char* kNoSurface = "Trying to use non-existing surface.";

float HalfToFloat(uint16_t h) {
  const int32_t exponent = (h >> 10) & 0x1F;
  const int32_t mantissa = h & 0x3FF;
  float value;
  if (exponent == 0) {
    value = std::ldexp(float(mantissa), -24);
  } else if (exponent == 31) {
    value = mantissa ? NAN : INFINITY;
  } else {
    value = std::ldexp(float(mantissa | 0x400), exponent - 25);
  }
  return (h & 0x8000) ? -value : value;
}

void SetPointer(RValue* result, int64_t value) {
  result->v64 = value;
  result->flags = 0;
  result->kind = KIND_PTR;
}

// One pixel of a surface of the format as a script value: a number for the
// 8-bit formats (rgba4 widened to 8 bits a channel), four numbers for the
// float ones. False for a format it does not know.
bool Pixel_ToValue(const uint8_t* pixel, int32_t format, RValue* result) {
  switch (format) {
    case TEXFMT_RGBA8: {
      uint32_t word;
      std::memcpy(&word, pixel, 4);
      builtin::ReplaceReal(result, double(word));
      return true;
    }
    case TEXFMT_RGBA4: {
      uint16_t bits;
      std::memcpy(&bits, pixel, 2);
      uint32_t word = 0;
      for (int32_t c = 0; c < 4; ++c) word |= (((bits >> (4 * c)) & 0xF) * 17u) << (8 * c);
      builtin::ReplaceReal(result, double(word));
      return true;
    }
    case TEXFMT_R8:
      builtin::ReplaceReal(result, double(pixel[0]));
      return true;
    case TEXFMT_RG8: {
      uint16_t bits;
      std::memcpy(&bits, pixel, 2);
      builtin::ReplaceReal(result, double(bits));
      return true;
    }
    case TEXFMT_R16F:
    case TEXFMT_R32F:
    case TEXFMT_RGBA16F:
    case TEXFMT_RGBA32F: {
      const int32_t channels = (format == TEXFMT_R16F || format == TEXFMT_R32F) ? 1 : 4;
      const bool half = format == TEXFMT_R16F || format == TEXFMT_RGBA16F;
      double values[4] = {0, 0, 0, 0};
      for (int32_t c = 0; c < channels; ++c) {
        if (half) {
          uint16_t h;
          std::memcpy(&h, pixel + 2 * c, 2);
          values[c] = HalfToFloat(h);
        } else {
          float f;
          std::memcpy(&f, pixel + 4 * c, 4);
          values[c] = f;
        }
      }
      RValue_MakeRealArray(result, 4, values);
      return true;
    }
    default:
      return false;
  }
}

// A message for the debugger (it drops it for old data or a quiet game).
[[gnu::format(printf, 1, 2)]] void Announce(const char* format, ...) {
  char text[128];
  va_list list;
  va_start(list, format);
  std::vsnprintf(text, sizeof text, format, list);
  va_end(list);
  Debug_QueueForDebugger(4, text);
}

// --- Table ---

ZQ_BUILTIN(F_SurfaceCreate) {
  builtin::SetReal(result, -1.0);
  builtin::FixedArgs<3> a(args, argc);
  const int32_t width = Arg_GetInt32(a.get(), 0);
  const int32_t height = Arg_GetInt32(a.get(), 1);
  if (width <= 0 || height <= 0) {
    Error_Report("Can't create a surface with either a width or height with a value less than or equal to zero");
    return;
  }
  int32_t format = TEXFMT_RGBA8;
  if (argc > 2) {
    format = Arg_GetInt32(a.get(), 2);
    if (!Surface_IsValidFormat(format)) {
      Error_Report("Surface can't be created with format %d\n", format);
      return;
    }
    if (!Texture_IsFormatSupported(format)) {
      Error_Report("Platform doesn't support surface created with format %d\n", format);
      return;
    }
  }
  const int32_t id = Surface_CreateWithID(width, height, -1, format);
  if (id >= 0) Announce("Create %ix%i surface (id %i)", width, height, id);
  builtin::SetReal(result, id);
}

ZQ_BUILTIN(F_SurfaceCreateExt) {
  builtin::SetReal(result, -1.0);
  Error_Report("surface_create_ext() not supported");
}

ZQ_BUILTIN(F_SurfaceFree) {
  builtin::FixedArgs<1> a(args, argc);
  const int32_t id = Arg_GetInt32(a.get(), 0);
  if (id < 0) return;
  if (Surface_IsTargetInUse(id)) {
    Error_Report(
        "Surface in use via surface_set_target(). It can not be freed until it has been removed from the surface "
        "stack.");
    return;
  }
  if (Surface_Exists(id)) Announce("Free surface (id %i)", id);
  Surface_Free(id, false);
}

ZQ_BUILTIN(F_SurfaceExists) {
  builtin::FixedArgs<1> a(args, argc);
  builtin::SetReal(result, Surface_Exists(Arg_GetInt32(a.get(), 0)) ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_SurfaceResize) {
  builtin::SetReal(result, 0.0);
  builtin::FixedArgs<3> a(args, argc);
  const int32_t id = Arg_GetInt32(a.get(), 0);
  const int32_t width = Arg_GetInt32(a.get(), 1);
  const int32_t height = Arg_GetInt32(a.get(), 2);
  if (width < 1 || height < 1 || width > kSurfaceMaxResize || height > kSurfaceMaxResize) {
    Error_Report("Invalid surface dimensions");
    return;
  }
  if (id == Surface_GetApplicationSurface()) {
    Surface_SetPendingAppSurfaceSize(width, height);
    builtin::SetReal(result, 1.0);
    return;
  }
  if (!Surface_Exists(id)) {
    Error_Report("Surface does not exist");
    return;
  }
  Announce("Resize surface to %ix%i (id %i)", width, height, id);
  builtin::SetReal(result, Surface_Resize(id, width, height) ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_SurfaceGetWidth) {
  builtin::FixedArgs<1> a(args, argc);
  builtin::SetReal(result, Surface_GetWidth(Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_SurfaceGetHeight) {
  builtin::FixedArgs<1> a(args, argc);
  builtin::SetReal(result, Surface_GetHeight(Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_SurfaceGetFormat) {
  builtin::FixedArgs<1> a(args, argc);
  builtin::SetReal(result, Surface_GetFormat(Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_SurfaceGetTexture) {
  builtin::FixedArgs<1> a(args, argc);
  SetPointer(result, Surface_GetTexture(Arg_GetInt32(a.get(), 0)));
}

// --- Targets ---

ZQ_BUILTIN(F_SurfaceGetTarget) { builtin::SetReal(result, Surface_GetTarget()); }

ZQ_BUILTIN(F_SurfaceGetTargetExt) {
  builtin::FixedArgs<1> a(args, argc);
  builtin::SetReal(result, Surface_GetTargetExt(Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_SurfaceSetTarget) {
  builtin::SetReal(result, 0.0);
  builtin::FixedArgs<1> a(args, argc);
  const bool ok = Surface_SetTargetExt(0, Arg_GetInt32(a.get(), 0));
  builtin::SetReal(result, ok ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_SurfaceSetTargetExt) {
  builtin::SetReal(result, 0.0);
  builtin::FixedArgs<2> a(args, argc);
  const bool ok = Surface_SetTargetExt(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1));
  builtin::SetReal(result, ok ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_SurfaceResetTarget) {
  builtin::SetReal(result, 0.0);
  const bool ok = Surface_ResetTarget();
  builtin::SetReal(result, ok ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_SurfaceDepthDisable) {
  builtin::FixedArgs<1> a(args, argc);
  Surface_SetDepthEnabled(!Arg_GetBool(a.get(), 0));
}

ZQ_BUILTIN(F_SurfaceGetDepthDisable) { builtin::SetReal(result, Surface_DepthEnabled() ? 0.0 : 1.0); }

ZQ_BUILTIN(F_SurfaceFormatIsSupported) {
  builtin::FixedArgs<1> a(args, argc);
  const int32_t format = Arg_GetInt32(a.get(), 0);
  builtin::SetReal(result, Surface_IsValidFormat(format) && Texture_IsFormatSupported(format) ? 1.0 : 0.0);
}

// --- Reading ---

// The pixel at (x, y) of a surface as a script value; raises the built-in's
// messages.
void GetPixelExt(RValue* result, RValue* args, int32_t argc) {
  builtin::SetReal(result, 0.0);
  builtin::FixedArgs<3> a(args, argc);
  const int32_t id = Arg_GetInt32(a.get(), 0);
  const int32_t x = Arg_GetInt32(a.get(), 1);
  const int32_t y = Arg_GetInt32(a.get(), 2);
  const Surface* s = Surface_Find(id);
  GPUTexture* texture = s ? Texture_GetGPUTexture(s->textureId) : nullptr;
  if (!texture) {
    Error_Report("%s", kNoSurface);
    return;
  }
  VertexBuilder_Flush();
  std::unique_ptr<uint8_t[]> pixel(GR_Texture_ReadRect(texture, x, y, 1, 1));
  if (!pixel || !Pixel_ToValue(pixel.get(), texture->format, result)) {
    Error_Report("F_SurfaceGetPixelExt trying to get pixel from surface with unsupported format %s",
                 Surface_FormatName(texture->format));
  }
}

ZQ_BUILTIN(F_SurfaceGetPixelExt) { GetPixelExt(result, args, argc); }

ZQ_BUILTIN(F_SurfaceGetPixel) {
  GetPixelExt(result, args, argc);
  if (result->kind == KIND_NUMBER) {
    builtin::ReplaceReal(result, double(uint32_t(int64_t(result->val)) & 0xFFFFFFu));
  } else if (RValue_GetArrayLength(result) > 3) {
    Array_Resize(result->arr, 3);
  }
}

// Saves a rectangle of a surface as PNG; the name of the built-in goes in
// the format message.
void SavePart(RValue* args, int32_t argc, int32_t count, bool whole, const char* formatMessage) {
  builtin::FixedArgs<6> a(args, argc < count ? argc : count);
  const int32_t id = Arg_GetInt32(a.get(), 0);
  const char* name = Arg_GetString(a.get(), 1);
  const Surface* s = Surface_Find(id);
  if (!s) {
    Error_Report("%s", kNoSurface);
    return;
  }
  const int32_t format = Surface_GetFormat(id);
  if (format != TEXFMT_RGBA8) {
    Error_Report(formatMessage, Surface_FormatName(format), "surface_rgba8unorm");
    return;
  }
  int32_t x = 0, y = 0, width = s->width, height = s->height;
  if (!whole) {
    x = Arg_GetInt32(a.get(), 2);
    y = Arg_GetInt32(a.get(), 3);
    width = Arg_GetInt32(a.get(), 4);
    height = Arg_GetInt32(a.get(), 5);
  }
  if (name == nullptr || width <= 0 || height <= 0) return;
  std::unique_ptr<TBitmap> bitmap = GR_Surface_Screenshot_Part(id, x, y, width, height);
  if (!bitmap) return;
  uint8_t* first = bitmap->Lock(0, nullptr, nullptr);
  write_png_file(name, first, width, height);
  bitmap->Unlock();
}

ZQ_BUILTIN(F_SurfaceSave) { SavePart(args, argc, 2, true, "F_SurfaceSave: surface format is %s but must be %s"); }
ZQ_BUILTIN(F_SurfaceSavePart) {
  SavePart(args, argc, 6, false, "F_SurfaceSavePart: surface format is %s but must be %s");
}

// Copies a rectangle of source into destination at (x, y) on the GPU.
void Copy(int32_t destination, int32_t x, int32_t y, int32_t source, int32_t sx, int32_t sy, int32_t width,
          int32_t height, bool whole) {
  const Surface* dst = Surface_Find(destination);
  const Surface* src = Surface_Find(source);
  if (!dst || !src) {
    Error_Report("%s", kNoSurface);
    return;
  }
  if (whole) {
    sx = 0;
    sy = 0;
    width = src->width;
    height = src->height;
  }
  GPUTexture* dstTexture = Texture_GetGPUTexture(dst->textureId);
  GPUTexture* srcTexture = Texture_GetGPUTexture(src->textureId);
  if (!Surface_SetTargetExt(0, destination)) return;
  RenderStateManager& states = RenderStates();
  states.PushStates();
  states.SetRenderState(RS_BLENDENABLE, 0);
  states.SetRenderState(RS_ZTESTENABLE, 0);
  GR_Texture_Blit(dstTexture, x, y, srcTexture, sx, sy, width, height);
  states.PopStates(false);
  Surface_ResetTarget();
}

ZQ_BUILTIN(F_SurfaceCopy) {
  builtin::FixedArgs<4> a(args, argc);
  Copy(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1), Arg_GetInt32(a.get(), 2), Arg_GetInt32(a.get(), 3), 0, 0,
       0, 0, true);
}

ZQ_BUILTIN(F_SurfaceCopyPart) {
  builtin::FixedArgs<8> a(args, argc);
  Copy(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1), Arg_GetInt32(a.get(), 2), Arg_GetInt32(a.get(), 3),
       Arg_GetInt32(a.get(), 4), Arg_GetInt32(a.get(), 5), Arg_GetInt32(a.get(), 6), Arg_GetInt32(a.get(), 7), false);
}

// --- Drawing ---

float DrawAlpha() { return float(Draw_GetAlpha()); }

bool Missing(int32_t id) {
  if (Surface_Exists(id)) return false;
  Error_Report("%s", kNoSurface);
  return true;
}

ZQ_BUILTIN(F_DrawSurface) {
  builtin::FixedArgs<3> a(args, argc);
  const int32_t id = Arg_GetInt32(a.get(), 0);
  if (Missing(id)) return;
  Draw_Surface(id, Arg_GetFloat(a.get(), 1), Arg_GetFloat(a.get(), 2));
}

ZQ_BUILTIN(F_DrawSurfaceExt) {
  builtin::FixedArgs<8> a(args, argc);
  const int32_t id = Arg_GetInt32(a.get(), 0);
  if (Missing(id)) return;
  Draw_SurfaceExt(id, Arg_GetFloat(a.get(), 1), Arg_GetFloat(a.get(), 2), Arg_GetFloat(a.get(), 3),
                  Arg_GetFloat(a.get(), 4), Arg_GetFloat(a.get(), 5), Arg_GetUInt32(a.get(), 6),
                  Arg_GetFloat(a.get(), 7));
}

ZQ_BUILTIN(F_DrawSurfaceGeneral) {
  builtin::FixedArgs<15> a(args, argc);
  const int32_t id = Arg_GetInt32(a.get(), 0);
  if (Missing(id)) return;
  float f[9];
  for (int32_t i = 0; i < 9; ++i) f[i] = Arg_GetFloat(a.get(), 1 + i);
  Draw_SurfaceGeneral(id, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], Arg_GetUInt32(a.get(), 10),
                      Arg_GetUInt32(a.get(), 11), Arg_GetUInt32(a.get(), 12), Arg_GetUInt32(a.get(), 13),
                      Arg_GetFloat(a.get(), 14));
}

ZQ_BUILTIN(F_DrawSurfacePart) {
  builtin::FixedArgs<7> a(args, argc);
  float f[6];
  for (int32_t i = 0; i < 6; ++i) f[i] = Arg_GetFloat(a.get(), 1 + i);
  Draw_SurfacePart(Arg_GetInt32(a.get(), 0), f[0], f[1], f[2], f[3], f[4], f[5], 1.0f, 1.0f, 0xFFFFFF, DrawAlpha());
}

ZQ_BUILTIN(F_DrawSurfacePartExt) {
  builtin::FixedArgs<11> a(args, argc);
  float f[8];
  for (int32_t i = 0; i < 8; ++i) f[i] = Arg_GetFloat(a.get(), 1 + i);
  Draw_SurfacePart(Arg_GetInt32(a.get(), 0), f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7],
                   Arg_GetUInt32(a.get(), 9), Arg_GetFloat(a.get(), 10));
}

ZQ_BUILTIN(F_DrawSurfaceStretched) {
  builtin::FixedArgs<5> a(args, argc);
  const int32_t id = Arg_GetInt32(a.get(), 0);
  if (Missing(id)) return;
  Draw_SurfaceStretchedExt(id, Arg_GetFloat(a.get(), 1), Arg_GetFloat(a.get(), 2), Arg_GetFloat(a.get(), 3),
                           Arg_GetFloat(a.get(), 4), 0xFFFFFF, DrawAlpha());
}

ZQ_BUILTIN(F_DrawSurfaceStretchedExt) {
  builtin::FixedArgs<7> a(args, argc);
  const int32_t id = Arg_GetInt32(a.get(), 0);
  if (Missing(id)) return;
  Draw_SurfaceStretchedExt(id, Arg_GetFloat(a.get(), 1), Arg_GetFloat(a.get(), 2), Arg_GetFloat(a.get(), 3),
                           Arg_GetFloat(a.get(), 4), Arg_GetUInt32(a.get(), 5), Arg_GetFloat(a.get(), 6));
}

void DrawTiled(int32_t id, float x, float y, float xscale, float yscale, uint32_t colour, float alpha) {
  const CRoom* room = Room_Current();
  if (!room) return;
  if (Missing(id)) return;
  Draw_SurfaceTiled(id, x, y, xscale, yscale, true, true, 0.0f, 0.0f, float(room->width), float(room->height),
                    colour, alpha);
}

ZQ_BUILTIN(F_DrawSurfaceTiled) {
  builtin::FixedArgs<3> a(args, argc);
  DrawTiled(Arg_GetInt32(a.get(), 0), Arg_GetFloat(a.get(), 1), Arg_GetFloat(a.get(), 2), 1.0f, 1.0f, 0xFFFFFF,
            DrawAlpha());
}

ZQ_BUILTIN(F_DrawSurfaceTiledExt) {
  builtin::FixedArgs<7> a(args, argc);
  DrawTiled(Arg_GetInt32(a.get(), 0), Arg_GetFloat(a.get(), 1), Arg_GetFloat(a.get(), 2), Arg_GetFloat(a.get(), 3),
            Arg_GetFloat(a.get(), 4), Arg_GetUInt32(a.get(), 5), Arg_GetFloat(a.get(), 6));
}

// --- Screen ---

// Saves the rectangle of the screen texture as an opaque PNG.
void SaveScreen(const char* name, int32_t x, int32_t y, int32_t width, int32_t height, const char* formatMessage) {
  if (name == nullptr || width <= 0 || height <= 0 || !GR_D3D_Device) return;
  VertexBuilder_Flush();
  int32_t format = 0;
  std::unique_ptr<uint8_t[]> block(GR_Screen_ReadRect(x, y, width, height, &format));
  if (!block) return;
  if (format != TEXFMT_RGBA8) {
    Error_Report(formatMessage, Surface_FormatName(format));
    return;
  }
  for (size_t i = 0; i < size_t(width) * height; ++i) block[i * 4 + 3] = 255;
  write_png_file(name, block.get(), width, height);
}

// The game's picture: where the application surface landed in the window,
// without the letterbox bars around it.
ZQ_BUILTIN(F_ScreenSave) {
  builtin::FixedArgs<1> a(args, argc);
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  Window_GetLetterboxRect(&left, &top, &right, &bottom);
  SaveScreen(Arg_GetString(a.get(), 0), left, top, right - left, bottom - top,
             "screen_save() trying to save screen from surface with unsupported format %s");
}

ZQ_BUILTIN(F_ScreenSavePart) {
  builtin::FixedArgs<5> a(args, argc);
  int32_t x = Arg_GetInt32(a.get(), 1), y = Arg_GetInt32(a.get(), 2);
  int32_t width = Arg_GetInt32(a.get(), 3), height = Arg_GetInt32(a.get(), 4);
  if (x < 0) {
    width += x;
    x = 0;
  }
  if (y < 0) {
    height += y;
    y = 0;
  }
  if (width > Window_GetWidth() - x) width = Window_GetWidth() - x;
  if (height > Window_GetHeight() - y) height = Window_GetHeight() - y;
  if (width <= 0 || height <= 0) return;
  SaveScreen(Arg_GetString(a.get(), 0), x, y, width, height,
             "screen_save_part() trying to save screen from surface with unsupported format %s");
}

constexpr BuiltinDef kSurfaceBuiltins[] = {
    {"surface_create", F_SurfaceCreate, -1},
    {"surface_create_ext", F_SurfaceCreateExt, 3},
    {"surface_free", F_SurfaceFree, 1},
    {"surface_exists", F_SurfaceExists, 1},
    {"surface_resize", F_SurfaceResize, 3},
    {"surface_get_width", F_SurfaceGetWidth, 1},
    {"surface_get_height", F_SurfaceGetHeight, 1},
    {"surface_get_format", F_SurfaceGetFormat, 1},
    {"surface_get_texture", F_SurfaceGetTexture, 1},
    {"surface_get_target", F_SurfaceGetTarget, 0},
    {"surface_get_target_ext", F_SurfaceGetTargetExt, 1},
    {"surface_set_target", F_SurfaceSetTarget, 1},
    {"surface_set_target_ext", F_SurfaceSetTargetExt, 2},
    {"surface_reset_target", F_SurfaceResetTarget, 0},
    {"surface_depth_disable", F_SurfaceDepthDisable, 1},
    {"surface_get_depth_disable", F_SurfaceGetDepthDisable, 0},
    {"surface_format_is_supported", F_SurfaceFormatIsSupported, 1},
    {"surface_getpixel_ext", F_SurfaceGetPixelExt, 3},
    {"surface_getpixel", F_SurfaceGetPixel, 3},
    {"surface_save", F_SurfaceSave, 2},
    {"surface_save_part", F_SurfaceSavePart, 6},
    {"surface_copy", F_SurfaceCopy, 4},
    {"surface_copy_part", F_SurfaceCopyPart, 8},
    {"draw_surface", F_DrawSurface, 3},
    {"draw_surface_ext", F_DrawSurfaceExt, 8},
    {"draw_surface_general", F_DrawSurfaceGeneral, 15},
    {"draw_surface_part", F_DrawSurfacePart, 7},
    {"draw_surface_part_ext", F_DrawSurfacePartExt, 11},
    {"draw_surface_stretched", F_DrawSurfaceStretched, 5},
    {"draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7},
    {"draw_surface_tiled", F_DrawSurfaceTiled, 3},
    {"draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7},
    {"screen_save", F_ScreenSave, 1},
    {"screen_save_part", F_ScreenSavePart, 5},
};

}  // namespace

void Register_SurfaceFunctions() { Builtin_RegisterTable(kSurfaceBuiltins); }

// The GIF capture built-ins (see gif_capture.h). Frames are kept in memory
// as they are added; giflib writes the whole file into the GIF's output
// buffer only when it is saved.
#include "runner/stdlib/gif/gif_capture.h"

#include <gif_lib.h>

#include <cstdint>
#include <memory>
#include <mutex>

#include "runner/core/console.h"
#include "runner/core/mutex.h"
#include "runner/script/builtin_args.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/stdlib/buffer/buffer_builtins.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/gif/neuquant.h"

namespace {

using builtin::FixedArgs;
using builtin::SetReal;

constexpr int32_t kFormatRgba8 = 6;
constexpr int32_t kOutputBufferSize = 16384;

struct Frame {
  std::array<GifColorType, 256> palette;
  std::vector<GifPixelType> raster;
  uint16_t delay = 0;
};

struct OpenGif {
  GifFileType* writer = nullptr;  // giflib's, writing into the output buffer
  int32_t buffer = -1;
  int32_t width = 0;
  int32_t height = 0;
  int32_t background = 0;
  std::vector<Frame> frames;
};

std::vector<std::unique_ptr<OpenGif>> g_gifs;
GifSurfaceSource* g_surfaces = nullptr;

// giflib's output: appends to the GIF's buffer, whose handle is the user
// data. Never raises a script error: that would unwind through giflib.
int WriteToBuffer(GifFileType* gif, const GifByteType* bytes, int count) {
  IBuffer* buffer = Buffer_FromIndex(static_cast<int32_t>(reinterpret_cast<intptr_t>(gif->UserData)));
  if (buffer == nullptr) return 0;
  return buffer->WriteBytes(buffer_u8, bytes, count) < 0 ? 0 : count;
}

const char* FormatName(int32_t format) {
  switch (format) {
    case 6: return "surface_rgba8unorm";
    case 9: return "surface_r16float";
    case 10: return "surface_r32float";
    case 11: return "surface_rgba4unorm";
    case 12: return "surface_r8unorm";
    case 13: return "surface_rg8unorm";
    case 14: return "surface_rgba16float";
    case 15: return "surface_rgba32float";
    default: return "surface_unknown";
  }
}

void FixedPalette(std::array<GifColorType, 256>& out) {
  for (int i = 0; i < 256; ++i) {
    const std::array<uint8_t, 3> c = GifCapture_FixedColour(i);
    out[size_t(i)] = {c[0], c[1], c[2]};
  }
}

OpenGif* FindGif(int32_t handle) {
  if (handle < 0 || static_cast<size_t>(handle) >= g_gifs.size()) return nullptr;
  return g_gifs[size_t(handle)].get();
}

void DestroyBuffer(int32_t handle) {
  std::lock_guard<Mutex> lock(*Buffer_AllocMutex());
  Buffer_Destroy(handle);
}

// Writes the whole file into the output buffer and frees the writer. The
// slot is emptied; the buffer's handle is returned (the caller owns it).
int32_t WriteAndClose(int32_t handle) {
  std::unique_ptr<OpenGif> gif = std::move(g_gifs[size_t(handle)]);
  GifFileType* w = gif->writer;
  std::array<GifColorType, 256> fixed;
  FixedPalette(fixed);
  ColorMapObject* global = GifMakeMapObject(256, fixed.data());
  // A failed write stops the writing; what was written stays in the buffer.
  EGifSetGifVersion(w, true);
  bool ok = EGifPutScreenDesc(w, gif->width, gif->height, 8, gif->background, global) == GIF_OK;
  static const GifByteType kNetscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  static const GifByteType kLoopForever[] = {1, 0, 0};
  for (const Frame& f : gif->frames) {
    if (!ok) break;
    const GifByteType control[4] = {0, GifByteType(f.delay & 0xFF), GifByteType(f.delay >> 8), 0xFF};
    ColorMapObject* local = GifMakeMapObject(256, f.palette.data());
    ok = EGifPutExtensionLeader(w, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
         EGifPutExtensionBlock(w, sizeof kNetscape, kNetscape) == GIF_OK &&
         EGifPutExtensionBlock(w, sizeof kLoopForever, kLoopForever) == GIF_OK &&
         EGifPutExtensionTrailer(w) == GIF_OK && EGifPutExtension(w, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK &&
         EGifPutImageDesc(w, 0, 0, gif->width, gif->height, false, local) == GIF_OK;
    GifFreeMapObject(local);
    for (int32_t y = 0; ok && y < gif->height; ++y)
      ok = EGifPutLine(w, const_cast<GifPixelType*>(f.raster.data() + size_t(y) * gif->width), gif->width) == GIF_OK;
  }
  int error = 0;
  EGifCloseFile(w, &error);  // writes the trailer and frees the writer
  GifFreeMapObject(global);
  return gif->buffer;
}

}  // namespace

std::array<uint8_t, 3> GifCapture_FixedColour(int entry) {
  const int r = (entry >> 5) & 7, g = (entry >> 2) & 7, b = entry & 3;
  return {uint8_t((r + 0.5) * 255 / 8), uint8_t((g + 0.5) * 255 / 8), uint8_t((b + 0.5) * 255 / 4)};
}

int GifCapture_FixedEntry(uint8_t r, uint8_t g, uint8_t b) { return (r * 8 / 256) * 32 + (g * 8 / 256) * 4 + b * 4 / 256; }

void GifCapture_SetSurfaceSource(GifSurfaceSource* source) { g_surfaces = source; }

void GifCapture_Reset() {
  for (std::unique_ptr<OpenGif>& gif : g_gifs) {
    if (gif == nullptr) continue;
    int error = 0;
    EGifCloseFile(gif->writer, &error);
    DestroyBuffer(gif->buffer);
  }
  g_gifs.clear();
}

ZQ_BUILTIN(F_GifOpen) {
  SetReal(result, -1);
  if (argc < 2) {
    Error_Report("gif_open: must specify dimensions for gif");
    return;
  }
  const int32_t width = Arg_GetInt32(args, 0);
  const int32_t height = Arg_GetInt32(args, 1);
  // A GIF's screen is 16 bits a side.
  if (width < 1 || height < 1 || width > 0xFFFF || height > 0xFFFF) return;
  size_t slot = 0;
  while (slot < g_gifs.size() && g_gifs[slot] != nullptr) ++slot;
  if (slot == g_gifs.size()) g_gifs.resize(g_gifs.empty() ? 1 : g_gifs.size() * 2);

  auto gif = std::make_unique<OpenGif>();
  gif->buffer = Buffer_New(kOutputBufferSize, buffer_grow, 1);
  if (gif->buffer < 0) return;
  int error = 0;
  gif->writer = EGifOpen(reinterpret_cast<void*>(static_cast<intptr_t>(gif->buffer)), WriteToBuffer, &error);
  if (gif->writer == nullptr) {
    DestroyBuffer(gif->buffer);
    return;
  }
  gif->width = width;
  gif->height = height;
  if (argc >= 3) {
    const uint32_t colour = Arg_GetUInt32(args, 2);  // 0xBBGGRR
    gif->background = GifCapture_FixedEntry(uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16));
  }
  g_gifs[slot] = std::move(gif);
  SetReal(result, static_cast<double>(slot));
}

ZQ_BUILTIN(F_GifAddSurface) {
  SetReal(result, -1);
  FixedArgs<3> a(args, argc);
  OpenGif* gif = FindGif(Arg_GetInt32(a.get(), 0));
  const int32_t surface = Arg_GetInt32(a.get(), 1);
  if (gif == nullptr || g_surfaces == nullptr || !g_surfaces->Exists(surface)) return;
  const int32_t format = g_surfaces->Format(surface);
  if (format != kFormatRgba8) {
    DebugConsole_Printf("gif_add_surface - can't add surface with format %s, must be %s\n", FormatName(format),
                        FormatName(kFormatRgba8));
    return;
  }
  const int32_t delay = Arg_GetInt32(a.get(), 2);
  const int32_t x0 = argc >= 5 ? Arg_GetInt32(args, 3) : 0;
  const int32_t y0 = argc >= 5 ? Arg_GetInt32(args, 4) : 0;
  const bool fixedPalette = argc >= 6 && Arg_GetInt32(args, 5) == 0;

  const int32_t W = gif->width, H = gif->height;
  Frame frame;
  frame.delay = static_cast<uint16_t>(delay);
  frame.raster.assign(size_t(W) * H, static_cast<GifPixelType>(gif->background));
  int32_t sw = 0, sh = 0;
  std::vector<uint8_t> pixels;
  if (!g_surfaces->ReadPixels(surface, sw, sh, pixels) || sw < 0 || sh < 0 ||
      pixels.size() < size_t(sw) * size_t(sh) * 4) {
    SetReal(result, 0);  // the frame is dropped
    return;
  }
  // Surface pixel (row y0 + i, column x0 + j) for GIF pixel (i, j), or null
  // outside the surface.
  auto source = [&](int32_t i, int32_t j) -> const uint8_t* {
    const int64_t y = int64_t(y0) + i, x = int64_t(x0) + j;
    if (y < 0 || x < 0 || y >= sh || x >= sw) return nullptr;
    return pixels.data() + (size_t(y) * size_t(sw) + size_t(x)) * 4;
  };
  if (fixedPalette) {
    FixedPalette(frame.palette);
    for (int32_t i = 0; i < H; ++i)
      for (int32_t j = 0; j < W; ++j)
        if (const uint8_t* p = source(i, j)) frame.raster[size_t(i) * W + j] = GifPixelType(GifCapture_FixedEntry(p[0], p[1], p[2]));
  } else {
    std::vector<uint8_t> image(size_t(W) * H * 4, 0);  // black where the surface does not reach
    for (int32_t i = 0; i < H; ++i)
      for (int32_t j = 0; j < W; ++j)
        if (const uint8_t* p = source(i, j)) std::copy(p, p + 4, image.data() + (size_t(i) * W + j) * 4);
    auto quantizer = std::make_unique<NeuQuant>();
    if (!quantizer->Learn(image.data(), size_t(W) * H)) {
      Error_Report("Gif too small");
      return;
    }
    quantizer->BuildIndex();
    for (int e = 0; e < 256; ++e) {
      const std::array<uint8_t, 3> c = quantizer->Colour(e);
      frame.palette[size_t(e)] = {c[0], c[1], c[2]};
    }
    for (size_t k = 0; k < frame.raster.size(); ++k) {
      const uint8_t* p = image.data() + k * 4;
      frame.raster[k] = GifPixelType(quantizer->MapColour(p[0], p[1], p[2]));
    }
  }
  gif->frames.push_back(std::move(frame));
  SetReal(result, 0);
}

ZQ_BUILTIN(F_GifSave) {
  SetReal(result, -1);
  FixedArgs<2> a(args, argc);
  const int32_t handle = Arg_GetInt32(a.get(), 0);
  if (FindGif(handle) == nullptr) return;
  const char* name = Arg_GetString(a.get(), 1);
  const int32_t buffer = WriteAndClose(handle);
  if (IBuffer* b = Buffer_FromIndex(buffer)) Buffer_Save(b, name, 0, -1);
  DestroyBuffer(buffer);
  SetReal(result, 0);
}

ZQ_BUILTIN(F_GifSaveBuffer) {
  SetReal(result, -1);
  FixedArgs<1> a(args, argc);
  const int32_t handle = Arg_GetInt32(a.get(), 0);
  if (FindGif(handle) == nullptr) return;
  SetReal(result, WriteAndClose(handle));
}

namespace {
const BuiltinDef kGifFunctions[] = {
    {"gif_add_surface", F_GifAddSurface, 3},
    {"gif_save", F_GifSave, 2},
    {"gif_save_buffer", F_GifSaveBuffer, 1},
    {"gif_open", F_GifOpen, -1},
};
}  // namespace

void Register_GifFunctions() { Builtin_RegisterTable(kGifFunctions); }

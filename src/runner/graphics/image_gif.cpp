// GIF decoding through giflib: the first image over the logical screen, its
// transparent index as alpha 0, and the optional colour bleed into
// transparent pixels.
#include <gif_lib.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/graphics/image_formats.h"

namespace {

struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// A read asking for more than remains reads nothing.
int OnRead(GifFileType* gif, GifByteType* out, int count) {
  auto* r = static_cast<MemoryReader*>(gif->UserData);
  if (count < 0 || static_cast<size_t>(count) > r->size - r->pos) return 0;
  std::memcpy(out, r->data + r->pos, static_cast<size_t>(count));
  r->pos += static_cast<size_t>(count);
  return count;
}

struct GifReader {
  MemoryReader source;
  GifFileType* gif = nullptr;
  GifReader(const uint8_t* data, size_t size) : source{data, size, 0} {
    int error = 0;
    if (data != nullptr && size > 0) gif = DGifOpen(&source, OnRead, &error);
  }
  ~GifReader() {
    if (gif != nullptr) DGifCloseFile(gif, nullptr);
  }
};

bool Fail(DecodedImage& out, const char* why) {
  DebugConsole_Printf("ReadGIF :: a GIF error occured\n");
  out.pixels.clear();
  out.width = out.height = 0;
  out.error = std::string("GIF: ") + why;
  return false;
}

// Each transparent pixel takes the truncated average colour of the opaque
// pixels of its 3 × 3 neighbourhood. Only opaque pixels are read, so the
// pass order does not matter.
void Bleed(DecodedImage& image) {
  const int32_t w = image.width;
  const int32_t h = image.height;
  uint8_t* px = image.pixels.data();
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = px + (size_t(y) * w + x) * 4;
      if (p[3] != 0) continue;
      int sum[3] = {0, 0, 0};
      int n = 0;
      for (int32_t yy = y > 0 ? y - 1 : 0; yy <= y + 1 && yy < h; ++yy) {
        for (int32_t xx = x > 0 ? x - 1 : 0; xx <= x + 1 && xx < w; ++xx) {
          const uint8_t* q = px + (size_t(yy) * w + xx) * 4;
          if (q[3] == 0) continue;
          sum[0] += q[0];
          sum[1] += q[1];
          sum[2] += q[2];
          ++n;
        }
      }
      if (n == 0) continue;
      for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(sum[c] / n);
    }
  }
}

}  // namespace

bool Image_GetGIFSize(const uint8_t* data, size_t size, int32_t& width, int32_t& height) {
  width = height = -1;
  GifReader r(data, size);
  if (r.gif == nullptr) return false;
  width = r.gif->SWidth;
  height = r.gif->SHeight;
  return true;
}

bool ReadGIF(const uint8_t* data, size_t size, bool bleed, DecodedImage& out) {
  GifReader r(data, size);
  if (r.gif == nullptr) return Fail(out, "cannot open the data");
  GifFileType* gif = r.gif;
  if (!Image_SizeAllowed(gif->SWidth, gif->SHeight)) return Fail(out, "image too large");

  // Only the first image is used, so the records are read up to its end
  // rather than slurping every frame; each image's size is checked before
  // its raster is allocated.
  int transparent = -1;
  std::vector<GifPixelType> raster;
  GifRecordType type = UNDEFINED_RECORD_TYPE;
  bool haveImage = false;
  while (!haveImage) {
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return Fail(out, "bad record");
    if (type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) return Fail(out, "bad extension");
      // Graphics control: 4 bytes, bit 0 of the first says the index is used.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] == 4)
        transparent = (ext[1] & 1) ? ext[4] : -1;
      while (ext != nullptr)
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) return Fail(out, "bad extension");
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif) == GIF_ERROR) return Fail(out, "bad image descriptor");
      const GifImageDesc& d = gif->Image;
      if (!Image_SizeAllowed(d.Width, d.Height)) return Fail(out, "image too large");
      raster.assign(size_t(d.Width) * d.Height, 0);
      static const int kStart[4] = {0, 4, 2, 1};
      static const int kStep[4] = {8, 8, 4, 2};
      const int passes = d.Interlace ? 4 : 1;
      for (int pass = 0; pass < passes; ++pass) {
        const int start = d.Interlace ? kStart[pass] : 0;
        const int step = d.Interlace ? kStep[pass] : 1;
        for (int y = start; y < d.Height; y += step)
          if (DGifGetLine(gif, raster.data() + size_t(y) * d.Width, d.Width) == GIF_ERROR)
            return Fail(out, "image data ends early");
      }
      haveImage = true;
    }
  }
  if (!haveImage) return Fail(out, "no image");

  const int32_t w = gif->SWidth;
  const int32_t h = gif->SHeight;
  out.pixels.assign(size_t(w) * h * 4, 0);
  out.width = w;
  out.height = h;
  out.error.clear();
  const GifImageDesc& d = gif->Image;
  const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
  if (map == nullptr) return true;  // no colours: the block as allocated

  // The first image covers its own rectangle of the screen (clipped to it);
  // the rest of the screen stays transparent black.
  for (int32_t iy = 0; iy < d.Height; ++iy) {
    const int32_t y = d.Top + iy;
    if (y < 0 || y >= h) continue;
    for (int32_t ix = 0; ix < d.Width; ++ix) {
      const int32_t x = d.Left + ix;
      if (x < 0 || x >= w) continue;
      const int index = raster[size_t(iy) * d.Width + ix];
      uint8_t* p = out.pixels.data() + (size_t(y) * w + x) * 4;
      if (index < map->ColorCount) {
        p[0] = map->Colors[index].Red;
        p[1] = map->Colors[index].Green;
        p[2] = map->Colors[index].Blue;
      }
      p[3] = index == transparent ? 0 : 255;
    }
  }
  if (bleed) Bleed(out);
  return true;
}

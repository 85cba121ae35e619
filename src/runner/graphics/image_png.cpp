// PNG decoding through libpng, into 8-bit RGBA whatever the file's colour
// type and depth, and the texture scale's halving of decoded pixels.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/graphics/image_formats.h"
#include "runner/graphics/texture_table.h"

namespace {

constexpr size_t kSignatureSize = 8;

// One decode's state. libpng reports errors by longjmp, so everything that
// must survive a jump lives here, outside the frame that calls setjmp.
struct PngReader {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  png_structp png = nullptr;
  png_infop info = nullptr;
  char message[128] = {};
  uint32_t width = 0;
  uint32_t height = 0;

  ~PngReader() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

void OnError(png_structp png, png_const_charp message) {
  auto* r = static_cast<PngReader*>(png_get_error_ptr(png));
  std::snprintf(r->message, sizeof r->message, "%s", message != nullptr ? message : "libpng error");
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep out, size_t count) {
  auto* r = static_cast<PngReader*>(png_get_io_ptr(png));
  if (count > r->size - r->pos) png_error(png, "PNG data ends before the image does");
  std::memcpy(out, r->data + r->pos, count);
  r->pos += count;
}

// Reads the header and sets the transforms that give 8-bit RGBA rows; with
// `rows`, also decodes the image into it. False after a libpng error.
bool Run(PngReader& r, uint8_t* rows) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_set_read_fn(r.png, &r, OnRead);
  png_set_sig_bytes(r.png, kSignatureSize);
  png_set_user_limits(r.png, kImageMaxSide, kImageMaxSide);
  png_read_info(r.png, r.info);
  const int depth = png_get_bit_depth(r.png, r.info);
  const int type = png_get_color_type(r.png, r.info);
  // Palette to RGB, grey below 8 bits to 8 bits, a tRNS chunk to alpha.
  png_set_expand(r.png);
  if (depth == 16) png_set_strip_16(r.png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(r.png);
  if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(r.png, r.info, PNG_INFO_tRNS))
    png_set_filler(r.png, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  r.width = png_get_image_width(r.png, r.info);
  r.height = png_get_image_height(r.png, r.info);
  if (!Image_SizeAllowed(r.width, r.height)) png_error(r.png, "image too large");
  if (png_get_rowbytes(r.png, r.info) != size_t{r.width} * 4) png_error(r.png, "unexpected row layout");
  if (rows == nullptr) return true;
  // Rows are read one pass at a time (interlaced images take seven).
  for (int pass = 0; pass < passes; ++pass)
    for (uint32_t y = 0; y < r.height; ++y) png_read_row(r.png, rows + size_t{y} * r.width * 4, nullptr);
  png_read_end(r.png, nullptr);
  return true;
}

// Creates the libpng structures; false when the blob is no PNG.
bool Open(PngReader& r, const uint8_t* data, size_t size) {
  if (data == nullptr || size < kSignatureSize || png_sig_cmp(data, 0, kSignatureSize) != 0) return false;
  r.data = data;
  r.size = size;
  r.pos = kSignatureSize;
  // libpng refuses every call made with a version string not its own.
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, OnError, OnWarning);
  if (r.png == nullptr) return false;
  r.info = png_create_info_struct(r.png);
  return r.info != nullptr;
}

}  // namespace

bool Image_GetPNGSize(const uint8_t* data, size_t size, int32_t& width, int32_t& height) {
  width = height = -1;
  PngReader r;
  if (!Open(r, data, size) || !Run(r, nullptr)) return false;
  width = static_cast<int32_t>(r.width);
  height = static_cast<int32_t>(r.height);
  return true;
}

bool ReadPNG(const uint8_t* data, size_t size, DecodedImage& out) {
  out.pixels.clear();
  out.width = out.height = -1;
  PngReader header;
  if (data == nullptr || size < kSignatureSize || png_sig_cmp(data, 0, kSignatureSize) != 0) {
    DebugConsole_Printf("Not a PNG\n");
    out.error = "PNG: not a PNG";
    return false;
  }
  // The header pass sizes the block; the second reader decodes into it.
  PngReader r;
  bool ok = Open(header, data, size) && Run(header, nullptr);
  if (ok) {
    out.pixels.resize(size_t{header.width} * header.height * 4);
    ok = Open(r, data, size) && Run(r, out.pixels.data());
  }
  if (!ok) {
    DebugConsole_Printf("ReadPNG :: a PNG error occured\n");
    const char* why = r.message[0] != 0 ? r.message : header.message;
    out.error = std::string("PNG: ") + (why[0] != 0 ? why : "cannot create the decoder");
    out.pixels.clear();
    return false;
  }
  out.width = static_cast<int32_t>(r.width);
  out.height = static_cast<int32_t>(r.height);
  out.error.clear();
  return true;
}

uint8_t* ReadPNG_Block(const uint8_t* data, size_t size, int32_t& width, int32_t& height) {
  width = height = -1;
  PngReader header;
  if (!Open(header, data, size) || !Run(header, nullptr)) {
    DebugConsole_Printf("ReadPNG :: a PNG error occured\n");
    return nullptr;
  }
  auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(size_t{header.width} * header.height * 4));
  PngReader r;
  if (!Open(r, data, size) || !Run(r, block) || r.width != header.width || r.height != header.height) {
    DebugConsole_Printf("ReadPNG :: a PNG error occured\n");
    MemoryManager::Free(block);
    return nullptr;
  }
  width = static_cast<int32_t>(r.width);
  height = static_cast<int32_t>(r.height);
  return block;
}

void Image_HalvePixels(uint8_t* px, int32_t& width, int32_t& height, int32_t scale) {
  while (scale >= 2 && width >= 2 && height >= 2) {
    const int32_t w = width / 2;
    const int32_t h = height / 2;
    const size_t stride = size_t(width) * 4;
    // In place: output row y is written after input rows 2y and 2y + 1 are read.
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* a = px + size_t(2 * y) * stride;
      const uint8_t* b = a + stride;
      uint8_t* o = px + size_t(y) * w * 4;
      for (int32_t x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c)
          o[x * 4 + c] = static_cast<uint8_t>((a[x * 8 + c] + a[x * 8 + 4 + c] + b[x * 8 + c] + b[x * 8 + 4 + c]) / 4);
    }
    width = w;
    height = h;
    scale /= 2;
  }
}

void Image_HalveByScale(DecodedImage& image, int32_t scale) {
  Image_HalvePixels(image.pixels.data(), image.width, image.height, scale);
  image.pixels.resize(size_t(image.width) * size_t(image.height) * 4);
}

// --- The cached reader of texture uploads ---

namespace {

// The one image ReadPNG_Scaled holds until ReadPNG_FreeCache. It remembers
// which blob (and scale) it came from, so a caller that forgot to free it
// gets its own image decoded rather than the held one.
struct PngCache {
  bool held = false;
  const uint8_t* blob = nullptr;
  size_t size = 0;
  int32_t scale = 1;
  DecodedImage image;
};
PngCache g_pngCache;

}  // namespace

const uint8_t* ReadPNG_Scaled(const uint8_t* data, size_t size, int32_t& width, int32_t& height, bool scaleAllowed) {
  const int32_t scale = scaleAllowed ? Texture_GlobalScale() : 1;
  PngCache& cache = g_pngCache;
  if (cache.held && (cache.blob != data || cache.size != size || cache.scale != scale)) ReadPNG_FreeCache();
  if (!cache.held) {
    if (!ReadPNG(data, size, cache.image)) {
      cache.image = DecodedImage{};
      width = height = -1;
      return nullptr;
    }
    Image_HalveByScale(cache.image, scale);
    cache.held = true;
    cache.blob = data;
    cache.size = size;
    cache.scale = scale;
  }
  width = cache.image.width;
  height = cache.image.height;
  return cache.image.pixels.data();
}

void ReadPNG_FreeCache() {
  g_pngCache.held = false;
  g_pngCache.blob = nullptr;
  g_pngCache.size = 0;
  g_pngCache.image = DecodedImage{};
}

bool ReadPNG_CacheHeld() { return g_pngCache.held; }

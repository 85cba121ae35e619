// Image_Probe and Image_Decode: a blob's kind from its first bytes, then the
// kind's decoder; "RAW " pixels are unpacked here. Also the shared fuzz body
// of the decoders.
#include "runner/graphics/image_decode.h"

#include <cstring>
#include <vector>

#include "runner/graphics/image_formats.h"

namespace {

uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t{p[3]} << 24); }

ImageKind KindOf(const uint8_t* data, size_t size) {
  if (data == nullptr || size < 4) return ImageKind::Unknown;
  if (std::memcmp(data, "RAW ", 4) == 0) return ImageKind::Raw;
  if (std::memcmp(data, "\x89PNG", 4) == 0) return ImageKind::Png;
  if (std::memcmp(data, "fioq", 4) == 0) return ImageKind::Qoi;
  if (std::memcmp(data, "2zoq", 4) == 0) return ImageKind::Bz2Qoi;
  if (std::memcmp(data, "GIF8", 4) == 0) return ImageKind::Gif;
  if (data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return ImageKind::Jpeg;
  return ImageKind::Unknown;
}

constexpr size_t kRawHeader = 16;

// "RAW ": width, height and pixel kind, then the rows. Kind 1 is 16 bits a
// pixel (blue in bits 0-3, green 4-7, red 8-11, alpha 12-15), widened here;
// any other kind is 32-bit RGBA already.
bool DecodeRaw(const uint8_t* data, size_t size, DecodedImage& out) {
  if (size < kRawHeader) {
    out.error = "RAW: header cut short";
    return false;
  }
  const uint32_t w = U32(data + 4);
  const uint32_t h = U32(data + 8);
  const bool packed16 = U32(data + 12) == 1;
  if (!Image_SizeAllowed(w, h)) {
    out.error = "RAW: bad size";
    return false;
  }
  const size_t count = size_t{w} * h;
  if ((size - kRawHeader) / (packed16 ? 2 : 4) < count) {
    out.error = "RAW: pixel data cut short";
    return false;
  }
  out.pixels.resize(count * 4);
  const uint8_t* src = data + kRawHeader;
  if (!packed16) {
    std::memcpy(out.pixels.data(), src, count * 4);
  } else {
    for (size_t i = 0; i < count; ++i) {
      const uint16_t v = static_cast<uint16_t>(src[i * 2] | (src[i * 2 + 1] << 8));
      uint8_t* p = out.pixels.data() + i * 4;
      p[0] = static_cast<uint8_t>(((v >> 8) & 15) * 17);
      p[1] = static_cast<uint8_t>(((v >> 4) & 15) * 17);
      p[2] = static_cast<uint8_t>((v & 15) * 17);
      p[3] = static_cast<uint8_t>(((v >> 12) & 15) * 17);
    }
  }
  out.width = static_cast<int32_t>(w);
  out.height = static_cast<int32_t>(h);
  return true;
}

}  // namespace

bool Image_SizeAllowed(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= kImageMaxSide && height <= kImageMaxSide &&
         width * height <= kImageMaxPixels;
}

bool Image_Probe(const uint8_t* data, size_t size, ImageInfo& out) {
  out = ImageInfo{};
  const ImageKind kind = KindOf(data, size);
  int32_t w = 0;
  int32_t h = 0;
  bool ok = false;
  switch (kind) {
    case ImageKind::Raw:
      ok = size >= kRawHeader;
      if (ok) {
        w = static_cast<int32_t>(U32(data + 4));
        h = static_cast<int32_t>(U32(data + 8));
      }
      break;
    case ImageKind::Png: ok = Image_GetPNGSize(data, size, w, h); break;
    case ImageKind::Qoi:
    case ImageKind::Bz2Qoi: ok = Image_GetQOISize(data, size, w, h); break;
    case ImageKind::Gif: ok = Image_GetGIFSize(data, size, w, h); break;
    case ImageKind::Jpeg: ok = Image_GetJPEGSize(data, size, w, h); break;
    case ImageKind::Unknown: break;
  }
  if (!ok) return false;
  out.kind = kind;
  out.width = w;
  out.height = h;
  return true;
}

bool Image_Decode(const uint8_t* data, size_t size, DecodedImage& out) {
  out = DecodedImage{};
  bool ok = false;
  switch (KindOf(data, size)) {
    case ImageKind::Raw: ok = DecodeRaw(data, size, out); break;
    case ImageKind::Png: ok = ReadPNG(data, size, out); break;
    case ImageKind::Qoi:
    case ImageKind::Bz2Qoi: ok = ReadQOI(data, size, out); break;
    // Texture pages are filtered, so transparent GIF pixels take their
    // neighbours' colour.
    case ImageKind::Gif: ok = ReadGIF(data, size, true, out); break;
    case ImageKind::Jpeg: ok = ReadJPEG(data, size, out); break;
    case ImageKind::Unknown: out.error = "not an image of a known kind"; break;
  }
  if (!ok) {
    out.pixels.clear();
    out.width = out.height = 0;
    if (out.error.empty()) out.error = "image decoding failed";
  }
  return ok;
}

int ImageFuzz_OneInput(ImageKind kind, const uint8_t* data, size_t size) {
  static const struct {
    ImageKind kind;
    const char* tag;
    size_t length;
  } kTags[] = {{ImageKind::Png, "\x89PNG\r\n\x1a\n", 8}, {ImageKind::Jpeg, "\xFF\xD8\xFF", 3},
               {ImageKind::Gif, "GIF8", 4},           {ImageKind::Qoi, "fioq", 4},
               {ImageKind::Bz2Qoi, "2zoq", 4},        {ImageKind::Raw, "RAW ", 4}};
  std::vector<uint8_t> bytes(data, data + size);
  for (const auto& t : kTags)
    if (t.kind == kind && bytes.size() >= t.length) std::memcpy(bytes.data(), t.tag, t.length);

  DecodedImage image;
  const bool decoded = Image_Decode(bytes.data(), bytes.size(), image);
  ImageInfo info;
  const bool probed = Image_Probe(bytes.data(), bytes.size(), info);
  if (decoded) {
    if (image.width < 1 || image.height < 1 ||
        image.pixels.size() != size_t(image.width) * size_t(image.height) * 4 || !image.error.empty())
      __builtin_trap();
    // What the header says is what the decoder gives.
    if (!probed || info.width != image.width || info.height != image.height) __builtin_trap();
  } else if (!image.pixels.empty() || image.error.empty()) {
    __builtin_trap();
  }
  return decoded ? 1 : 0;
}

// The one entry point of image decoding: an image blob (PNG, JPEG, GIF, the
// "fioq"/"2zoq" page formats, or "RAW ") in, 32-bit pixels out.
//
// Thread-safe: the texture loader calls it from job threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DecodedImage {
  int32_t width = 0;
  int32_t height = 0;
  // width × height pixels, rows top to bottom with no gap, bytes R, G, B, A.
  std::vector<uint8_t> pixels;
  // Why decoding failed (empty on success).
  std::string error;
};

// What a blob's header says without decoding it: the kind and the size.
enum class ImageKind : int32_t { Unknown = 0, Raw, Png, Qoi, Bz2Qoi, Gif, Jpeg };
struct ImageInfo {
  ImageKind kind = ImageKind::Unknown;
  int32_t width = 0;
  int32_t height = 0;
};

// Reads the header only. False (kind Unknown) when the blob is too short or
// of no known kind.
bool Image_Probe(const uint8_t* data, size_t size, ImageInfo& out);

// Decodes the whole blob. On failure returns false, leaves out.pixels empty
// and sets out.error; never reads past data + size.
bool Image_Decode(const uint8_t* data, size_t size, DecodedImage& out);

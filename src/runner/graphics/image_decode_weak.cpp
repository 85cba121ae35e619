// Image decoding while the decoders are not part of the build: weak
// definitions that know no image kind (page blobs of such kinds then give
// no texture, as an undecodable page does). Remove this file once the
// decoders' own definitions are linked: a static archive would otherwise
// keep whichever object it pulls first.
#include "runner/graphics/image_decode.h"

__attribute__((weak)) bool Image_Probe(const uint8_t*, size_t, ImageInfo& out) {
  out = ImageInfo{};
  return false;
}

__attribute__((weak)) bool Image_Decode(const uint8_t*, size_t, DecodedImage& out) {
  out.width = out.height = 0;
  out.pixels.clear();
  out.error = "no decoder for this image kind";
  return false;
}

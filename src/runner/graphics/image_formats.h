// The per-format image decoders behind Image_Decode: PNG (libpng), JPEG
// (libjpeg), GIF (giflib), the runner's own "fioq" page format and its
// bzip2-compressed form "2zoq". Each has a size probe that reads only the
// header and a decoder into 32-bit RGBA pixels, rows top to bottom.
//
// Every decoder is bounded by the blob it is given (never reads past
// data + size), refuses images above the limits below before allocating,
// and may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/graphics/image_decode.h"

// Largest side and pixel count any decoder accepts: a header that claims
// more is refused rather than allocated.
constexpr int32_t kImageMaxSide = 16384;
constexpr int64_t kImageMaxPixels = int64_t{1} << 26;  // 8192 × 8192

// True when width × height fits the limits (both at least 1).
bool Image_SizeAllowed(int64_t width, int64_t height);

// --- PNG ---
// Header only; false with -1 × -1 when the blob is not a readable PNG.
bool Image_GetPNGSize(const uint8_t* data, size_t size, int32_t& width, int32_t& height);
// Any PNG (palette, grey, 16-bit, interlaced) comes out as 8-bit RGBA.
// Prints "Not a PNG" or "ReadPNG :: a PNG error occured" on the debug console
// on failure, with libpng's message in out.error.
bool ReadPNG(const uint8_t* data, size_t size, DecodedImage& out);
// The same into a new memory-manager block the caller frees; null with
// -1 × -1 on failure (any thread).
uint8_t* ReadPNG_Block(const uint8_t* data, size_t size, int32_t& width, int32_t& height);
// Halves the image in place while scale is at least 2 and both sides are at
// least 2, scale halving each time (the texture scale's downsampling). Each
// new pixel is the per-channel truncated average of the 2 × 2 pixels above
// it; an odd last row or column is dropped.
void Image_HalveByScale(DecodedImage& image, int32_t scale);
void Image_HalvePixels(uint8_t* pixels, int32_t& width, int32_t& height, int32_t scale);

// The texture upload's PNG decode: decodes and, with scaleAllowed, halves by
// the texture scale (texture_global_scale). The pixels stay held by one
// cached reader until ReadPNG_FreeCache, which every caller calls once it has
// used them; asked again for the same blob meanwhile, it returns the held
// pixels without decoding (asked for another blob, it decodes that one).
// Null with -1 × -1 on failure, holding nothing. Main thread only.
const uint8_t* ReadPNG_Scaled(const uint8_t* data, size_t size, int32_t& width, int32_t& height, bool scaleAllowed);
void ReadPNG_FreeCache();
bool ReadPNG_CacheHeld();

// Writes width × height RGBA pixels (rows top to bottom) as an 8-bit RGBA
// PNG to the save area's resolution of name, creating its folders. False
// when the file cannot be opened (no message) or libpng fails (a message
// naming the stage on the debug console).
bool write_png_file(const char* name, const uint8_t* pixels, int32_t width, int32_t height);

// --- "fioq" / "2zoq" ---
// The 16-bit width and height of the (outer) header; false for a blob too
// short or of another tag.
bool Image_GetQOISize(const uint8_t* data, size_t size, int32_t& width, int32_t& height);
// Decodes either tag. A stream that ends before width × height pixels are
// written, bzip2 data that does not decompress, or an inner header that does
// not match the outer one gives false.
bool ReadQOI(const uint8_t* data, size_t size, DecodedImage& out);

// --- GIF ---
// The logical screen size; false when giflib cannot open the blob.
bool Image_GetGIFSize(const uint8_t* data, size_t size, int32_t& width, int32_t& height);
// The first image over the logical screen. Transparent pixels (the graphics
// control extension's index, when its flag bit is set) get alpha 0; with
// bleed they take the average colour of their opaque 3 × 3 neighbours, so
// filtering at their edge does not pull in a foreign colour.
bool ReadGIF(const uint8_t* data, size_t size, bool bleed, DecodedImage& out);

// --- JPEG ---
bool Image_GetJPEGSize(const uint8_t* data, size_t size, int32_t& width, int32_t& height);
// Grey, RGB and four-component images; data that ends before the image does
// is a failure (not a grey-filled image).
bool ReadJPEG(const uint8_t* data, size_t size, DecodedImage& out);

// One fuzz input through the decoder of one kind (Png, Jpeg, Gif, Qoi for
// "fioq", Bz2Qoi for "2zoq"), its size probe and Image_Decode; the fuzz
// targets and their replay in the tests share it. The input's tag is forced
// to the kind's, so the bytes after it reach the decoder. Returns 1 when the
// decoder accepted it, 0 when it refused; traps when a decoder claims success
// with pixels that do not match its size or its probe.
int ImageFuzz_OneInput(ImageKind kind, const uint8_t* data, size_t size);

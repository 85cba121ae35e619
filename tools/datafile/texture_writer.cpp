// The TPAG, TXTR, EMBI and BGND chunk writers.
#include "datafile/texture_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "datafile/builder.h"

namespace zqdata {

std::vector<uint8_t> RawImageBlob(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> blob(16 + pixels.size() * 4);
  const int32_t header[4] = {0x20574152 /* "RAW " */, width, height, 0};
  std::memcpy(blob.data(), header, 16);
  if (!pixels.empty()) std::memcpy(blob.data() + 16, pixels.data(), pixels.size() * 4);
  return blob;
}

namespace {

void AppendPngBytes(png_structp png, png_bytep data, size_t count) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + count);
}
void FlushNothing(png_structp) {}

// Kept apart from PngImageBlob so that nothing with a destructor lives in
// the frame libpng's error jump leaves.
bool EncodePng(png_structp png, png_infop info, int32_t width, int32_t height, const uint8_t* bytes,
               std::vector<uint8_t>* out) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, out, AppendPngBytes, FlushNothing);
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // Pages of flat colour compress almost as well without the per-row
  // filter search, in two thirds of the time.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  for (int32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(bytes + static_cast<size_t>(y) * static_cast<size_t>(width) * 4));
  png_write_end(png, info);
  return true;
}

}  // namespace

std::vector<uint8_t> PngImageBlob(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
  std::vector<uint8_t> out;
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
    return out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  const bool ok = info != nullptr &&
                  EncodePng(png, info, width, height, reinterpret_cast<const uint8_t*>(pixels.data()), &out);
  png_destroy_write_struct(&png, &info);
  if (!ok) out.clear();
  return out;
}

namespace detail {

namespace {
constexpr uint32_t kBlobAlignment = 128;

bool EntryOffset(const std::vector<uint32_t>& offsets, int32_t index, uint32_t* out, std::string* error) {
  if (index == -1) {
    *out = 0;
    return true;
  }
  if (index < 0 || index >= static_cast<int32_t>(offsets.size())) {
    *error = "page entry " + std::to_string(index) + " does not exist";
    return false;
  }
  *out = offsets[index];
  return true;
}
}  // namespace

bool WriteTextures(Builder& b, const std::vector<TPageEntryDef>& entries, const std::vector<TexturePageDef>& pages,
                   const std::vector<EmbeddedImageDef>& embedded, bool writeEmbedded,
                   const std::vector<BackgroundDef>& backgrounds, std::string* error,
                   std::vector<uint32_t>* entryOffsetsOut) {
  std::vector<uint32_t> entryOffsets;
  if (!entries.empty()) {
    const uint32_t chunk = b.BeginChunk("TPAG");
    b.U32(static_cast<uint32_t>(entries.size()));
    const uint32_t table = b.Pos();
    b.Zeros(4 * entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
      const TPageEntryDef& e = entries[i];
      b.PatchU32(table + 4 * static_cast<uint32_t>(i), b.Pos());
      entryOffsets.push_back(b.Pos());
      const int16_t fields[11] = {e.x,           e.y,           e.width,        e.height,
                                  e.xOffset,     e.yOffset,     e.targetWidth,  e.targetHeight,
                                  e.fullWidth,   e.fullHeight,  e.page};
      b.Raw(fields, sizeof(fields));
    }
    b.EndChunk(chunk);
  }
  if (entryOffsetsOut) *entryOffsetsOut = entryOffsets;
  if (!pages.empty()) {
    const uint32_t chunk = b.BeginChunk("TXTR");
    b.U32(static_cast<uint32_t>(pages.size()));
    const uint32_t table = b.Pos();
    b.Zeros(4 * pages.size());
    std::vector<uint32_t> blobFields(pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
      const TexturePageDef& p = pages[i];
      b.PatchU32(table + 4 * static_cast<uint32_t>(i), b.Pos());
      b.U32(p.scaleAllowed ? 1 : 0);
      b.U32(p.mipLimit);
      b.U32(p.external ? 0 : static_cast<uint32_t>(p.blob.size()));
      b.U32(static_cast<uint32_t>(p.width) & 0xFFFF);
      b.U32(static_cast<uint32_t>(p.height) & 0xFFFF);
      b.I32(p.numberInGroup);
      blobFields[i] = b.Pos();
      b.U32(0);
    }
    for (size_t i = 0; i < pages.size(); ++i) {
      if (pages[i].external) continue;
      while (b.Pos() % kBlobAlignment != 0) b.U8(0);
      b.PatchU32(blobFields[i], b.Pos());
      b.Raw(pages[i].blob.data(), pages[i].blob.size());
    }
    b.EndChunk(chunk);
  }
  if (writeEmbedded) {
    const uint32_t chunk = b.BeginChunk("EMBI");
    b.U32(1);
    b.U32(static_cast<uint32_t>(embedded.size()));
    for (const EmbeddedImageDef& image : embedded) {
      uint32_t tpe = 0;
      if (!EntryOffset(entryOffsets, image.pageEntry, &tpe, error)) return false;
      if (image.name.empty()) b.U32(0);
      else b.String(image.name);
      b.U32(tpe);
    }
    b.EndChunk(chunk);
  }
  if (!backgrounds.empty()) {
    const uint32_t chunk = b.BeginChunk("BGND");
    b.U32(static_cast<uint32_t>(backgrounds.size()));
    const uint32_t table = b.Pos();
    b.Zeros(4 * backgrounds.size());
    for (size_t i = 0; i < backgrounds.size(); ++i) {
      const BackgroundDef& bg = backgrounds[i];
      if (bg.empty) continue;
      uint32_t tpe = 0;
      if (!EntryOffset(entryOffsets, bg.pageEntry, &tpe, error)) return false;
      b.PatchU32(table + 4 * static_cast<uint32_t>(i), b.Pos());
      b.String(bg.name);
      b.U32(bg.transparent ? 1 : 0);
      b.U32(bg.smooth ? 1 : 0);
      b.U32(bg.preload ? 1 : 0);
      b.U32(tpe);
      b.I32(bg.tilesetVersion);
      b.I32(bg.tileWidth);
      b.I32(bg.tileHeight);
      b.I32(bg.tileSeparatorX);
      b.I32(bg.tileSeparatorY);
      b.I32(bg.tileColumns);
      b.I32(bg.framesPerTile);
      const int32_t perTile = bg.framesPerTile > 0 ? bg.framesPerTile : 1;
      b.I32(static_cast<int32_t>(bg.frames.size()) / perTile);
      b.U32(0);  // not read
      b.U64(bg.frameLength);
      for (int32_t id : bg.frames) b.I32(id);
    }
    b.EndChunk(chunk);
  }
  return true;
}

}  // namespace detail
}  // namespace zqdata

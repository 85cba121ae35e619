// JPEG decoding through libjpeg from a memory blob. libjpeg's fatal errors
// come back by longjmp as a failed decode carrying libjpeg's message; data
// that ends before the image does is one of them.
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <jerror.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "runner/graphics/image_formats.h"

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnError(j_common_ptr info) {
  auto* e = reinterpret_cast<JpegError*>(info->err);
  (*info->err->format_message)(info, e->message);
  std::longjmp(e->jump, 1);
}

void OnMessage(j_common_ptr) {}  // warnings stay quiet

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// The whole blob is in the buffer from the start, so a request for more
// means the data ended early: an error, not the fake end-of-image marker a
// file reader would insert.
boolean FillInput(j_decompress_ptr info) {
  ERREXIT(info, JERR_INPUT_EOF);
  return TRUE;
}

void SkipInput(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = info->src;
  if (static_cast<size_t>(count) > src->bytes_in_buffer) ERREXIT(info, JERR_INPUT_EOF);
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

struct JpegReader {
  jpeg_decompress_struct info{};
  JpegError error{};
  jpeg_source_mgr source{};
  bool created = false;
  ~JpegReader() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// Header (and with `out`, the image). False after a libjpeg error, with the
// message in the reader.
bool Run(JpegReader& r, const uint8_t* data, size_t size, DecodedImage* out) {
  r.info.err = jpeg_std_error(&r.error.mgr);
  r.error.mgr.error_exit = OnError;
  r.error.mgr.output_message = OnMessage;
  if (setjmp(r.error.jump)) return false;
  jpeg_create_decompress(&r.info);
  r.created = true;
  r.source.next_input_byte = data;
  r.source.bytes_in_buffer = size;
  r.source.init_source = InitSource;
  r.source.fill_input_buffer = FillInput;
  r.source.skip_input_data = SkipInput;
  r.source.resync_to_restart = jpeg_resync_to_restart;
  r.source.term_source = TermSource;
  r.info.src = &r.source;
  int header = JPEG_HEADER_TABLES_ONLY;
  while (header == JPEG_HEADER_TABLES_ONLY) header = jpeg_read_header(&r.info, TRUE);
  if (header != JPEG_HEADER_OK) {
    std::snprintf(r.error.message, sizeof r.error.message, "no image in the JPEG data");
    return false;
  }
  // Grey stays grey, four components stay as they are, the rest is RGB.
  if (r.info.jpeg_color_space == JCS_YCCK) r.info.out_color_space = JCS_CMYK;
  else if (r.info.num_components == 3) r.info.out_color_space = JCS_RGB;
  jpeg_calc_output_dimensions(&r.info);
  if (!Image_SizeAllowed(r.info.output_width, r.info.output_height)) {
    std::snprintf(r.error.message, sizeof r.error.message, "image too large");
    return false;
  }
  if (out == nullptr) return true;

  jpeg_start_decompress(&r.info);
  const uint32_t width = r.info.output_width;
  const int components = r.info.output_components;
  if (components != 1 && components != 3 && components != 4) {
    std::snprintf(r.error.message, sizeof r.error.message, "unsupported component count %d", components);
    return false;
  }
  out->pixels.assign(size_t{width} * r.info.output_height * 4, 0);
  out->width = static_cast<int32_t>(width);
  out->height = static_cast<int32_t>(r.info.output_height);
  // The scanline buffer is libjpeg's own, freed with the decompressor.
  JSAMPARRAY line = (*r.info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&r.info), JPOOL_IMAGE,
                                                width * static_cast<JDIMENSION>(components), 1);
  while (r.info.output_scanline < r.info.output_height) {
    uint8_t* dst = out->pixels.data() + size_t{r.info.output_scanline} * width * 4;
    if (jpeg_read_scanlines(&r.info, line, 1) != 1) ERREXIT(&r.info, JERR_INPUT_EOF);
    const uint8_t* s = line[0];
    for (uint32_t x = 0; x < width; ++x, dst += 4) {
      if (components == 1) {
        dst[0] = dst[1] = dst[2] = s[x];
        dst[3] = 255;
      } else if (components == 3) {
        std::memcpy(dst, s + x * 3, 3);
        dst[3] = 255;
      } else {
        std::memcpy(dst, s + x * 4, 4);
      }
    }
  }
  jpeg_finish_decompress(&r.info);
  return true;
}

}  // namespace

bool Image_GetJPEGSize(const uint8_t* data, size_t size, int32_t& width, int32_t& height) {
  width = height = -1;
  if (data == nullptr || size == 0) return false;
  JpegReader r;
  if (!Run(r, data, size, nullptr)) return false;
  width = static_cast<int32_t>(r.info.output_width);
  height = static_cast<int32_t>(r.info.output_height);
  return true;
}

bool ReadJPEG(const uint8_t* data, size_t size, DecodedImage& out) {
  out.pixels.clear();
  out.width = out.height = 0;
  JpegReader r;
  if (data == nullptr || size == 0 || !Run(r, data, size, &out)) {
    out.pixels.clear();
    out.width = out.height = 0;
    out.error = std::string("JPEG: ") + (r.error.message[0] != 0 ? r.error.message : "empty data");
    return false;
  }
  out.error.clear();
  return true;
}

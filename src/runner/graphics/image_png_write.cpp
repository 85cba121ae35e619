// write_png_file: 32-bit RGBA pixels to an 8-bit RGBA PNG in the save area
// (surface and screen saves).
#include <png.h>

#include <csetjmp>
#include <vector>

#include "runner/core/console.h"
#include "runner/graphics/image_formats.h"
#include "runner/world/files/load_save.h"

namespace {

void OnError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnWarning(png_structp, png_const_charp) {}

void OnWrite(png_structp png, png_bytep data, size_t count) {
  LoadSaveFile_Write(data, 1, count, static_cast<LoadSaveFile*>(png_get_io_ptr(png)));
}

// The stages with their own message; a libpng error jumps back to the one
// that was running.
enum Stage { kInitIo, kHeader, kBytes, kEnd };
const char* const kStageMessages[] = {"[write_png_file] Error during init_io\n",
                                      "[write_png_file] Error during writing header\n",
                                      "[write_png_file] Error during writing bytes",
                                      "[write_png_file] Error during end of write"};

bool Write(png_structp png, png_infop info, LoadSaveFile* file, const uint8_t* pixels, int32_t width,
           int32_t height, png_bytep* rows) {
  volatile Stage stage = kInitIo;
  if (setjmp(png_jmpbuf(png))) {
    DebugConsole_Printf("%s", kStageMessages[stage]);
    return false;
  }
  png_set_write_fn(png, file, OnWrite, nullptr);
  stage = kHeader;
  png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  stage = kBytes;
  for (int32_t y = 0; y < height; ++y) rows[y] = const_cast<png_bytep>(pixels + size_t(y) * size_t(width) * 4);
  png_write_image(png, rows);
  stage = kEnd;
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

bool write_png_file(const char* name, const uint8_t* pixels, int32_t width, int32_t height) {
  if (name == nullptr || pixels == nullptr || width < 1 || height < 1) return false;
  char path[4096];
  LoadSave_GetSavePath(path, sizeof path, name);
  if (path[0] == '\0') return false;
  Directory_CreateForFile(path);
  LoadSaveFile* file = LoadSave_fopen(name, "wb");
  if (file == nullptr) return false;
  bool ok = false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (png == nullptr) {
    DebugConsole_Printf("[write_png_file] png_create_write_struct failed\n");
  } else if (info == nullptr) {
    DebugConsole_Printf("[write_png_file] png_create_info_struct failed\n");
  } else {
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    ok = Write(png, info, file, pixels, width, height, rows.data());
  }
  if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
  LoadSave_fclose(file);  // writes the file out
  return ok;
}

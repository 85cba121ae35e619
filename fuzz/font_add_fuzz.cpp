// libFuzzer target of font_add on bytes: every input becomes a FreeType font
// that is measured and rendered, plain and as distance fields
// (FontFuzz_OneInput; tests/runner/graphics/fonts_test.cpp replays the
// fonts Debian ships and mutations of them through the same body).
#include <cstddef>
#include <cstdint>

#include "runner/graphics/fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FontFuzz_OneInput(data, size);
  return 0;
}

// libFuzzer target of the "fioq" page decoder: every input goes through the
// decoder, its size probe and Image_Decode (ImageFuzz_OneInput; the test
// tests/runner/graphics/image_fuzz_replay_test.cpp replays seeds made by the
// encoders and their mutations through the same body).
#include <cstddef>
#include <cstdint>

#include "runner/graphics/image_formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImageFuzz_OneInput(ImageKind::Qoi, data, size);
  return 0;
}

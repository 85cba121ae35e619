// libFuzzer target: arbitrary bytes as a saved input recording (compressed or
// plain, then played frame by frame) or as one frame record of the input
// file (InputPlayback_FuzzOneInput; the input tests replay seeds through it).
#include "runner/input/input_playback.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return InputPlayback_FuzzOneInput(data, size);
}

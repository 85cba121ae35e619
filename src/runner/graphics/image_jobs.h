// Asynchronous image decoding: one job on the job manager's workers per
// blob, for PNG, the "fioq"/"2zoq" page formats, GIF and JPEG. The texture
// load manager and the sprite loader queue them.
#pragma once

#include <cstddef>
#include <cstdint>

// Called on the worker thread once the job has decoded: pixels is a new
// memory-manager block (width × height RGBA pixels, rows top to bottom) that
// the callback's owner frees, or null with -1 × -1 when decoding failed.
// scale is the job's scale flag for the "fioq"/"2zoq" and JPEG jobs, which
// decode at full size and leave the texture scale to the receiver; the PNG
// job has applied the scale already and the GIF job has none, so both pass
// false.
using ImageDecodedCallback = void (*)(uint8_t* pixels, int32_t width, int32_t height, void* userData, bool scale);

// Each queues one decode job under taskToken (-1 for none) and returns
// whether the job manager accepted it; false for a null blob, a zero length
// or a null callback (nothing is queued and the callback is never called).
// The blob is read on the worker: it must stay alive until the callback has
// run. With scale, the PNG job halves its image by the texture scale
// (texture_global_scale, read when the job is queued).
bool ReadPNG_Async(const uint8_t* blob, size_t length, ImageDecodedCallback callback, void* userData,
                   int32_t taskToken, bool scale);
bool ReadQOI_Async(const uint8_t* blob, size_t length, ImageDecodedCallback callback, void* userData,
                   int32_t taskToken, bool scale);
// Transparent pixels take their opaque neighbours' colour (bleed).
bool ReadGIF_Async(const uint8_t* blob, size_t length, ImageDecodedCallback callback, void* userData,
                   int32_t taskToken, bool scale);
bool ReadJPEG_Async(const uint8_t* blob, size_t length, ImageDecodedCallback callback, void* userData,
                    int32_t taskToken, bool scale);

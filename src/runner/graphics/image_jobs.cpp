// The asynchronous decode jobs (see image_jobs.h).
#include "runner/graphics/image_jobs.h"

#include <cstring>

#include "runner/core/job_manager.h"
#include "runner/core/memory.h"
#include "runner/graphics/image_formats.h"
#include "runner/graphics/texture_table.h"

namespace {

enum class JobKind { Png, Qoi, Gif, Jpeg };

struct DecodeJob {
  JobKind kind;
  const uint8_t* blob;
  size_t length;
  bool scale;
  int32_t textureScale;  // the PNG job's halving count, fixed when queued
  ImageDecodedCallback callback;
  void* userData;
};

// The decoders that fill a DecodedImage hand their pixels over in a block
// of the memory manager, as the callback's owner expects.
uint8_t* ToBlock(const DecodedImage& image) {
  auto* block = static_cast<uint8_t*>(MemoryManager::Alloc(image.pixels.size()));
  std::memcpy(block, image.pixels.data(), image.pixels.size());
  return block;
}

void RunDecodeJob(void* userData) {
  auto* job = static_cast<DecodeJob*>(userData);
  uint8_t* pixels = nullptr;
  int32_t width = -1, height = -1;
  bool scaleOut = false;
  if (job->kind == JobKind::Png) {
    pixels = ReadPNG_Block(job->blob, job->length, width, height);
    if (pixels != nullptr && job->scale) Image_HalvePixels(pixels, width, height, job->textureScale);
  } else {
    DecodedImage image;
    bool ok = false;
    switch (job->kind) {
      case JobKind::Qoi: ok = ReadQOI(job->blob, job->length, image); break;
      case JobKind::Gif: ok = ReadGIF(job->blob, job->length, true, image); break;
      case JobKind::Jpeg: ok = ReadJPEG(job->blob, job->length, image); break;
      case JobKind::Png: break;
    }
    if (ok) {
      pixels = ToBlock(image);
      width = image.width;
      height = image.height;
    }
    scaleOut = (job->kind == JobKind::Qoi || job->kind == JobKind::Jpeg) && job->scale;
  }
  if (pixels == nullptr) width = height = -1;
  job->callback(pixels, width, height, job->userData, scaleOut);
  delete job;
}

bool Queue(JobKind kind, const uint8_t* blob, size_t length, ImageDecodedCallback callback, void* userData,
           int32_t taskToken, bool scale) {
  if (blob == nullptr || length == 0 || callback == nullptr) return false;
  JobManager* jobs = JobManager_Get();
  if (jobs == nullptr) return false;
  auto* job = new DecodeJob{kind, blob, length, scale, scale ? Texture_GlobalScale() : 1, callback, userData};
  if (jobs->PushJob(&RunDecodeJob, 0, job, taskToken, nullptr, 0, false) < 0) {
    delete job;
    return false;
  }
  return true;
}

}  // namespace

bool ReadPNG_Async(const uint8_t* blob, size_t length, ImageDecodedCallback callback, void* userData,
                   int32_t taskToken, bool scale) {
  return Queue(JobKind::Png, blob, length, callback, userData, taskToken, scale);
}

bool ReadQOI_Async(const uint8_t* blob, size_t length, ImageDecodedCallback callback, void* userData,
                   int32_t taskToken, bool scale) {
  return Queue(JobKind::Qoi, blob, length, callback, userData, taskToken, scale);
}

bool ReadGIF_Async(const uint8_t* blob, size_t length, ImageDecodedCallback callback, void* userData,
                   int32_t taskToken, bool scale) {
  return Queue(JobKind::Gif, blob, length, callback, userData, taskToken, scale);
}

bool ReadJPEG_Async(const uint8_t* blob, size_t length, ImageDecodedCallback callback, void* userData,
                    int32_t taskToken, bool scale) {
  return Queue(JobKind::Jpeg, blob, length, callback, userData, taskToken, scale);
}

// Device creation: picks the backend.
#include "platform/gpu/gpu_device.h"

#include "platform/gpu/gpu_internal.h"

namespace gpu {

Result CreateDevice(Backend backend, void* window, Device** out) {
  if (!out) return kInvalidArg;
  *out = nullptr;
  switch (backend) {
    case Backend::OpenGL: return detail::CreateGLDevice(window, out);
    case Backend::Recording: return detail::CreateRecordingDevice(out);
  }
  return kInvalidArg;
}

}  // namespace gpu

// The frame cycle, screen size, viewport and 2D view (see frame.h).
#include "runner/graphics/frame.h"

#include <cmath>

#include "runner/core/console.h"
#include "runner/core/timing.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/matrices.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_state.h"
#include "runner/graphics/state_objects.h"
#include "runner/graphics/vertex_buffer.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/script/world_seam.h"

namespace {

constexpr const char* kFile = "frame.cpp";
constexpr int64_t kSecond = 1000000;

struct FrameState {
  bool begun = false;
  int32_t screenWidth = 0, screenHeight = 0;
  int32_t viewport[4] = {0, 0, 0, 0};
  float view2D[5] = {0, 0, 0, 0, 0};
  CullRect cull{0, 0, 0, 0};
  bool orthographic = true;
  int64_t presentTime = 0;
  double gameSpeed = 60.0;
  int32_t swapInterval = 0;
  bool sleepChosen = false;
  bool sleepForced = false;
  double refresh = 60.0;
  int64_t lastTimestamp = -1;
  int64_t error = 0;
  int64_t waitTime = 0;
};
FrameState g_frame;

bool Finite(float v) { return std::isfinite(v); }

}  // namespace

// --- Frame ---

void GR_D3D_StartFrame() {
  if (g_frame.begun || !GR_D3D_Device) return;
  GR_Texture_ResetStages();
  GR_Target_Set(0, GR_Texture_Screen());
  g_frame.begun = true;
}

bool Graphics_StartFrame() {
  if (!GR_D3D_Device) return false;
  GR_D3D_StartFrame();
  return true;
}

void GR_D3D_EndFrame() {
  if (!GR_D3D_Device) return;
  VertexBuilder_Flush();
  VertexBuilder_EndFrame();
  g_frame.begun = false;
}

bool GR_D3D_FrameBegun() { return g_frame.begun; }

bool Graphics_EndFrame(bool present) {
  if (!GR_D3D_Device) return false;
  GR_D3D_EndFrame();
  if (present) {
    const int64_t t0 = Timing_Microseconds();
    g_frame.waitTime = 0;
    GR_D3D_Present();
    g_frame.presentTime = Timing_Microseconds() - t0 - g_frame.waitTime;
  } else {
    GR_D3D_FrameTimingWait();
    g_frame.presentTime = 0;
  }
  return true;
}

void GR_D3D_BlitBackBuffer() {
  if (!GR_D3D_Device) return;
  GR_Target_Push();
  for (int32_t slot = 0; slot < 4; ++slot) GR_Target_Set(slot, nullptr);
  Matrix saved[3];
  for (int32_t i = 0; i < 3; ++i) Matrix_Get(i, &saved[i]);
  Matrix identity;
  Matrix_Identity(&identity);
  Matrix_SetWorldViewProjection(&identity, &identity, &identity);
  StateManager_SetBlendEnable(false);
  StateManager_SaveStates();
  StateManager_SetColourWriteMask(15);
  StateManager_SetAlphaTestEnable(false);
  StateManager_SetCullMode(0);
  StateManager_SetDepth(false, false, CMP_ALWAYS);
  int32_t swapWidth = BackBuffer_GetWidth(), swapHeight = BackBuffer_GetHeight();
  GR_D3D_SetViewport(0, 0, swapWidth, swapHeight);
  if (GPUTexture* screen = GR_Texture_Screen()) {
    auto* v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(PR_TRIANGLESTRIP, screen, VF_UV_COLOUR_POSITION, 4));
    v[0] = Vertex24{0, 1, 0xFFFFFFFF, -1, -1, 0};
    v[1] = Vertex24{0, 0, 0xFFFFFFFF, -1, 1, 0};
    v[2] = Vertex24{1, 1, 0xFFFFFFFF, 1, -1, 0};
    v[3] = Vertex24{1, 0, 0xFFFFFFFF, 1, 1, 0};
    VertexBuilder_Flush();
  }
  Matrix_SetWorldViewProjection(&saved[MATRIX_WORLD], &saved[MATRIX_VIEW], &saved[MATRIX_PROJECTION]);
  StateManager_RestoreStates();
  StateManager_SetBlendEnable(true);
  GR_D3D_SetViewport(0, 0, BackBuffer_GetWidth(), BackBuffer_GetHeight());
  GR_Target_Pop();
}

bool GR_D3D_Present() {
  GR_D3D_BlitBackBuffer();
  if (!g_SwapChain) return true;
  uint32_t interval;
  if (Graphics_SleepTiming()) {
    interval = GR_D3D_Vsync() ? 1 : 0;
  } else {
    const int64_t t0 = Timing_Microseconds();
    const bool follow = GR_D3D_FrameTimingWait();
    g_frame.waitTime = Timing_Microseconds() - t0;
    interval = !follow ? 1 : (g_frame.swapInterval != 0 ? 1 : 0);
  }
  const gpu::Result r = g_SwapChain->Present(interval);
  if (r == gpu::kDeviceRemoved || r == gpu::kDeviceReset) {
    GR_D3D_RecreateDevice();
  } else if (r == gpu::kInvalidCall) {
    // The swap chain no longer fits its window; it is rebuilt on the next
    // display reset.
  } else {
    GR_D3D_CheckResult(r, "", kFile, __LINE__);
  }
  return true;
}

bool GR_D3D_FrameTimingWait() {
  const int64_t previous = g_frame.lastTimestamp;
  const int64_t now = Timing_Microseconds();
  if (g_frame.lastTimestamp == -1) g_frame.lastTimestamp = now;
  const double speed = g_frame.gameSpeed > 0.0 ? g_frame.gameSpeed : 60.0;
  const int64_t period = static_cast<int64_t>(1000000.0 / speed);
  const double refreshPeriod = 1000000.0 / (g_frame.refresh > 0.0 ? g_frame.refresh : 60.0);
  bool result;
  if (g_frame.swapInterval < 1) {
    result = true;
  } else if (now - g_frame.lastTimestamp - g_frame.error >= period) {
    result = true;
  } else {
    int64_t wait = period - 1500 - (now - g_frame.lastTimestamp) + g_frame.error;
    if (wait < 0) wait = 0;
    if (wait > kSecond) wait = kSecond;
    if (wait > 0) Timing_Sleep(wait, true);
    // No output here reports its vertical blank, so counting cannot work.
    if (!g_frame.sleepForced) {
      DebugConsole().Output(
          "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n");
    }
    g_frame.sleepForced = true;
    result = false;
  }
  const int64_t now2 = Timing_Microseconds();
  g_frame.lastTimestamp = now2;
  if (previous != -1) {
    const int64_t limit = static_cast<int64_t>(refreshPeriod);
    int64_t e = previous + g_frame.error + period - now2;
    if (e < -limit) e = -limit;
    if (e > limit) e = limit;
    g_frame.error = e;
  }
  return result;
}

// --- Screen size, viewport and view ---

void GR_SetScreenSizeRaw(int32_t width, int32_t height) {
  g_frame.screenWidth = width;
  g_frame.screenHeight = height;
}

void GR_SetScreenSize(int32_t width, int32_t height) {
  if (width > Window_GetWidth()) width = Window_GetWidth();
  if (height > Window_GetHeight()) height = Window_GetHeight();
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  if (width == g_frame.screenWidth && height == g_frame.screenHeight) return;
  g_frame.screenWidth = width;
  g_frame.screenHeight = height;
  if (GR_D3D_Device) {
    VertexBuilder_Flush();
    g_frame.viewport[0] = 0;
    g_frame.viewport[1] = 0;
    g_frame.viewport[2] = width;
    g_frame.viewport[3] = height;
    GR_D3D_SetViewport(0, 0, width, height);
  }
  GR_SetView2D(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f);
}

void GR_GetScreenSize(int32_t* width, int32_t* height) {
  *width = g_frame.screenWidth;
  *height = g_frame.screenHeight;
}

void GR_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  if (!GR_D3D_Device) return;
  VertexBuilder_Flush();
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  g_frame.viewport[0] = x;
  g_frame.viewport[1] = y;
  g_frame.viewport[2] = width;
  g_frame.viewport[3] = height;
  GR_D3D_SetViewport(x, y, width, height);
}

void GR_SetView2D(float x, float y, float width, float height, float angle) {
  if (!Finite(x) || !Finite(y) || !Finite(width) || !Finite(height) || !Finite(angle)) return;
  g_frame.view2D[0] = x;
  g_frame.view2D[1] = y;
  g_frame.view2D[2] = width;
  g_frame.view2D[3] = height;
  g_frame.view2D[4] = angle;
  View_ComputeCullRect(x, y, width, height, angle);
  View_Set2DMatrices(x, y, width, height, angle);
}

void View_Set2DMatrices(float x, float y, float width, float height, float angle) {
  Matrix view, projection;
  const float cx = x + width / 2.0f, cy = y + height / 2.0f;
  Matrix_BuildLookAt(&view, cx, cy, -16000.0f, cx, cy, 0.0f, std::sin(-angle * kMatrixDegToRad), std::cos(-angle * kMatrixDegToRad),
                     0.0f);
  g_frame.orthographic = true;
  Matrix_BuildOrtho(&projection, width, -height, 1.0f, 32000.0f);
  Matrix_SetWorldViewProjection(nullptr, &view, &projection);
}

void View_ComputeCullRect(float x, float y, float width, float height, float angle) {
  if (std::fabs(angle) < 0.001f) {
    g_frame.cull = CullRect{x - 0.999f, y - 0.999f, x + width + 0.999f, y + height + 0.999f};
    return;
  }
  const float s = std::fabs(std::sin(angle * kMatrixDegToRad)), c = std::fabs(std::cos(angle * kMatrixDegToRad));
  const float bw = c * width + s * height, bh = s * width + c * height;
  g_frame.cull = CullRect{x + (width - bw) / 2.0f, y + (height - bh) / 2.0f, x + (width + bw) / 2.0f,
                          y + (height + bh) / 2.0f};
}

CullRect View_GetCullRect() { return g_frame.cull; }

void View_ComputeFromMatrices(const Matrix& view, const Matrix& projection, const Matrix* inverseView,
                              const Matrix* inverseViewProjection) {
  auto store = [](float x, float y, float width, float height, float angle) {
    const float v[5] = {x, y, width, height, angle};
    for (int i = 0; i < 5; ++i) g_frame.view2D[i] = v[i];
    View_ComputeCullRect(x, y, width, height, angle);
  };
  if (projection.m[11] != 0.0f) {
    const CRoom* room = Room_Current();
    store(0.0f, 0.0f, room ? static_cast<float>(room->width) : 1.0f, room ? static_cast<float>(room->height) : 1.0f, 0.0f);
    return;
  }
  Matrix invView, invViewProj;
  if (inverseView) invView = *inverseView;
  else if (!Matrix_Invert(&invView, view)) return;
  if (inverseViewProjection) {
    invViewProj = *inverseViewProjection;
  } else {
    Matrix viewProj;
    Matrix_MultiplyNoAlias(&viewProj, &view, &projection);
    if (!Matrix_Invert(&invViewProj, viewProj)) return;
  }
  // Image of the clip-space point (x, y, 0, 1) as a row vector.
  auto image = [&invViewProj](float x, float y, float out[2]) {
    const float* m = invViewProj.m;
    out[0] = x * m[0] + y * m[4] + m[12];
    out[1] = x * m[1] + y * m[5] + m[13];
  };
  float right[2], left[2], up[2], down[2];
  image(1.0f, 0.0f, right);
  image(-1.0f, 0.0f, left);
  image(0.0f, 1.0f, up);
  image(0.0f, -1.0f, down);
  const float hx = right[0] - left[0], hy = right[1] - left[1];
  const float vx = up[0] - down[0], vy = up[1] - down[1];
  const float width = std::sqrt(hx * hx + hy * hy), height = std::sqrt(vx * vx + vy * vy);
  if (width == 0.0f || height == 0.0f) return;
  const float x = invView.m[12] - width / 2.0f, y = invView.m[13] - height / 2.0f;
  float angle = std::acos(std::fmin(std::fmax(vy / height, -1.0f), 1.0f)) / kMatrixDegToRad;
  if (vx < 0.0f) angle = 360.0f - angle;
  store(x, y, width, height, angle);
}

void View_Get2D(float out[5]) {
  for (int i = 0; i < 5; ++i) out[i] = g_frame.view2D[i];
}

// --- Pacing ---

void Graphics_SetSwapInterval(int32_t interval) { g_frame.swapInterval = interval; }
int32_t Graphics_SwapInterval() { return g_frame.swapInterval; }
double Graphics_RefreshRate() { return g_frame.refresh; }
bool Graphics_SleepTiming() { return g_frame.sleepChosen || g_frame.sleepForced; }
void Graphics_SetSleepTimingChosen(bool sleep) { g_frame.sleepChosen = sleep; }
bool Graphics_SleepTimingChosen() { return g_frame.sleepChosen; }
void Graphics_SetGameSpeed(double framesPerSecond) { g_frame.gameSpeed = framesPerSecond; }
int64_t Graphics_PresentTime() { return g_frame.presentTime; }

void Graphics_Shutdown() {
  // Frozen vertex buffers keep their records; their device copies go with
  // the device.
  VertexBuffer_ReleaseDeviceBuffers();
  GR_D3D_Shutdown();
}

void GR_Frame_Reset() {
  g_frame = FrameState{};
  GR_Target_Reset();
}

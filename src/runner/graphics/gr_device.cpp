// Device, swap chain and failure report (see gr_device.h).
#include "runner/graphics/gr_device.h"

#include <cstdio>
#include <cstring>

#include "runner/core/console.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/matrices.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_state.h"
#include "runner/graphics/shaders.h"
#include "runner/graphics/state_objects.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/world/run/fatal.h"

gpu::Device* GR_D3D_Device = nullptr;
gpu::SwapChain* g_SwapChain = nullptr;

namespace {

constexpr const char* kDeviceFile = "gr_device.cpp";

struct DisplayState {
  GR_DeviceFactory factory = nullptr;
  gpu::Texture2D* backBuffer = nullptr;
  gpu::RenderTargetView* backBufferView = nullptr;
  void* window = nullptr;
  uint32_t flags = 0;
  bool ready = false;
  bool lost = false;
  uint32_t aaMask = 0;
  int32_t aaLevel = 0;
  bool vsync = false;
  bool interpolate = false;
  int32_t swapWidth = 0, swapHeight = 0;
  int32_t displayWidth = 0, displayHeight = 0;
  int32_t windowWidth = 0, windowHeight = 0;
  int32_t backWidth = 0, backHeight = 0;
  bool fullscreenRequest = false, fullscreenAchieved = false;
  uint32_t generation = 0;
};
DisplayState g_display;

template <typename T>
void ReleaseDeviceObject(T*& object) {
  if (object) object->Release();
  object = nullptr;
}

void UnbindTargets() {
  if (GR_D3D_Device) GR_D3D_Device->OMSetRenderTargets(0, nullptr, nullptr);
}

// The built-ins every frame needs: the blank and screen textures and the
// built-in shaders; every state object dirty.
void CreateBuiltins() {
  GR_Texture_UpdateMaxSize();
  GR_Texture_RecreateBuiltins();
  VertexBuilder_CreateResources();
  ShaderM_RecreateAll();
  StateManager_RaiseDirty(0xFFFFFFFF);
  g_display.ready = true;
}

void ReleaseDeviceObjects() {
  GR_Texture_FreeBuiltins();
  VertexBuilder_ReleaseResources();
  ShaderM_ReleaseAll();
  GR_Texture_ReleaseAllDevice();
  StateManager_ReleaseObjects();
  g_display.ready = false;
}

}  // namespace

void GR_D3D_SetDeviceFactory(GR_DeviceFactory factory) { g_display.factory = factory; }

void GR_D3D_CheckResult(gpu::Result result, const char* call, const char* file, int32_t line) {
  if (!gpu::Failed(result) || g_display.lost) return;
  const char* path = file ? file : "";
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') path = p + 1;
  }
  char message[512];
  int n = std::snprintf(message, sizeof(message), "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s",
                        static_cast<uint32_t>(result), call ? call : "", line, path);
  if (result == gpu::kDeviceRemoved) {
    g_display.lost = true;
    const gpu::Result reason = GR_D3D_Device ? GR_D3D_Device->GetDeviceRemovedReason() : gpu::kDeviceRemoved;
    if (n > 0 && n < static_cast<int>(sizeof(message)))
      std::snprintf(message + n, sizeof(message) - n, "\nDevice lost - reason: 0x%x\n", static_cast<uint32_t>(reason));
    if (reason == gpu::kDeviceRemoved) {
      DebugConsole().Output("%s", message);
      return;
    }
  }
  ShowTopMostMessage(message);
}

void GR_D3D_CreateDevice() {
  g_display.lost = false;
  gpu::Result result = gpu::kFail;
  gpu::Device* device = nullptr;
  if (g_display.factory) result = g_display.factory(g_display.window, &device);
  GR_D3D_CheckResult(result, "", kDeviceFile, __LINE__);
  if (gpu::Failed(result) || !device) {
    if (device) device->Release();
    return;
  }
  GR_D3D_Device = device;
  ++g_display.generation;
  DebugConsole().Output("DirectX11: Using hardware device\n");
}

void GR_D3D_CreateSwapChain(void* window, int32_t width, int32_t height, uint32_t displayFlags) {
  g_display.window = window;
  g_display.flags = displayFlags;
  g_display.swapWidth = g_display.backWidth = width;
  g_display.swapHeight = g_display.backHeight = height;
  gpu::Device* device = GR_D3D_Device;
  if (!device) return;
  const uint32_t w = width > 0 ? static_cast<uint32_t>(width) : 1u;
  const uint32_t h = height > 0 ? static_cast<uint32_t>(height) : 1u;
  if (!g_SwapChain) {
    UnbindTargets();
    ReleaseDeviceObject(g_display.backBufferView);
    ReleaseDeviceObject(g_display.backBuffer);
    device->Flush();
    int32_t dw = 0, dh = 0;
    if (device->OutputSize(&dw, &dh)) {
      g_display.displayWidth = dw;
      g_display.displayHeight = dh;
    }
    const gpu::Result r =
        device->CreateSwapChain(window, w, h, gpu::Format::BGRA8Unorm, !g_display.fullscreenRequest, &g_SwapChain);
    g_display.fullscreenAchieved = g_display.fullscreenRequest;
    if (r == gpu::kStatusOccluded) {
      DebugConsole().Output("Couldn't set app to fullscreen as it's occluded by something. Will try again later...\n");
      g_display.fullscreenAchieved = false;
    }
    GR_D3D_CheckResult(r, "pDXGIFactory->CreateSwapChain", kDeviceFile, __LINE__);
    if (!g_SwapChain) return;
  } else {
    DebugConsole().Output("Resizing swap chain...\n");
    UnbindTargets();
    ReleaseDeviceObject(g_display.backBufferView);
    ReleaseDeviceObject(g_display.backBuffer);
    g_SwapChain->ResizeBuffers(2, w, h, gpu::Format::BGRA8Unorm);
    if (g_display.fullscreenRequest) {
      const gpu::Result r = g_SwapChain->SetFullscreenState(true);
      g_display.fullscreenAchieved = r != gpu::kNotCurrentlyAvailable;
      if (!g_display.fullscreenAchieved)
        DebugConsole().Output("Couldn't set app to fullscreen as it's occluded by something. Will try again later...\n");
    } else {
      g_SwapChain->SetFullscreenState(false);
      g_display.fullscreenAchieved = false;
    }
    const gpu::Result r = g_SwapChain->ResizeBuffers(2, w, h, gpu::Format::BGRA8Unorm);
    if (r == gpu::kDeviceRemoved) {
      GR_D3D_RecreateDevice();
      return;
    }
    GR_D3D_CheckResult(r, "", kDeviceFile, __LINE__);
  }
  GR_D3D_CheckResult(g_SwapChain->GetBuffer(&g_display.backBuffer), "g_SwapChain->GetBuffer", kDeviceFile, __LINE__);
  if (!g_display.backBuffer) return;
  GR_D3D_CheckResult(device->CreateRenderTargetView(g_display.backBuffer, &g_display.backBufferView),
                     "GR_D3D_Device->CreateRenderTargetView", kDeviceFile, __LINE__);
  const gpu::TextureDesc& desc = g_display.backBuffer->Desc();
  gpu::Viewport vp;
  vp.width = static_cast<float>(desc.width);
  vp.height = static_cast<float>(desc.height);
  device->RSSetViewports(1, &vp);
  device->OMSetRenderTargets(1, &g_display.backBufferView, nullptr);
  const float black[4] = {0, 0, 0, 1};
  if (g_display.backBufferView) device->ClearRenderTargetView(g_display.backBufferView, black);
}

bool GR_D3D_InitDisplay(void* window, int32_t width, int32_t height, uint32_t displayFlags) {
  g_display.window = window;
  g_display.flags = displayFlags;
  g_display.fullscreenRequest = (displayFlags & DISPLAY_FULLSCREEN) != 0;
  g_display.aaLevel = 0;
  g_display.vsync = (displayFlags & DISPLAY_VSYNC) != 0;
  GR_D3D_CreateDevice();
  if (g_display.fullscreenRequest && GR_D3D_Device) {
    int32_t dw = 0, dh = 0;
    if (GR_D3D_Device->OutputSize(&dw, &dh) && dw > 0 && dh > 0) {
      width = dw;
      height = dh;
      Window_SetClientSize(dw, dh);
    }
  }
  GR_D3D_CreateSwapChain(window, width, height, displayFlags);
  if (GR_D3D_Device) CreateBuiltins();
  g_display.interpolate = (displayFlags & DISPLAY_INTERPOLATE) != 0;
  g_display.aaMask = 0;
  if (GR_D3D_Device) {
    for (uint32_t count = 2; count <= 16; count *= 2) {
      uint32_t levels = 0;
      GR_D3D_CheckResult(GR_D3D_Device->CheckMultisampleQualityLevels(gpu::Format::RGBA8Unorm, count, &levels),
                         "GR_D3D_Device->CheckMultisampleQualityLevels", kDeviceFile, __LINE__);
      if (levels > 0) g_display.aaMask |= count;
    }
    for (uint32_t count = 2; count <= 16; count *= 2) {
      uint32_t levels = 0;
      GR_D3D_CheckResult(GR_D3D_Device->CheckMultisampleQualityLevels(gpu::Format::D24UnormS8Uint, count, &levels),
                         "GR_D3D_Device->CheckMultisampleQualityLevels", kDeviceFile, __LINE__);
      if (levels == 0) g_display.aaMask &= ~count;
    }
  }
  return true;
}

bool GR_D3D_Init(void* window, int32_t width, int32_t height, uint32_t displayFlags) {
  if (g_display.windowWidth <= 0 || g_display.windowHeight <= 0) Window_SetClientSize(width, height);
  if (width > g_display.windowWidth) width = g_display.windowWidth;
  if (height > g_display.windowHeight) height = g_display.windowHeight;
  if (width < 0) width = 0;
  if (height < 0) height = 0;
  GR_SetScreenSizeRaw(width, height);
  GR_D3D_InitDisplay(window, width, height, displayFlags);
  Matrix identity;
  Matrix_Identity(&identity);
  Matrix_Set(MATRIX_WORLD, identity);
  RenderStates().SetDefaults();
  RenderStates().ResetDevice();
  GR_Clear(0, 1.0f, 0, GR_CLEAR_ALL);
  if (GR_D3D_Device) {
    VertexBuilder_Flush();
    GR_SetViewport(0, 0, g_display.backWidth, g_display.backHeight);
  }
  GR_SetView2D(0.0f, 0.0f, static_cast<float>(g_display.backWidth), static_cast<float>(g_display.backHeight), 0.0f);
  if (GR_D3D_Device) Draw_CreateWhiteTexture();
  return GR_D3D_Device != nullptr;
}

void GR_D3D_RecreateDevice() {
  ReleaseDeviceObject(g_SwapChain);
  ReleaseDeviceObject(g_display.backBufferView);
  ReleaseDeviceObject(g_display.backBuffer);
  if (GR_D3D_Device) {
    UnbindTargets();
    GR_D3D_Device->Flush();
  }
  ReleaseDeviceObjects();
  Draw_ReleaseWhiteTexture();
  ReleaseDeviceObject(GR_D3D_Device);
  GR_D3D_CreateDevice();
  GR_D3D_CreateSwapChain(g_display.window, g_display.swapWidth, g_display.swapHeight, g_display.flags);
  if (GR_D3D_Device) {
    CreateBuiltins();
    Draw_CreateWhiteTexture();
  }
}

void GR_D3D_Shutdown() {
  if (GR_D3D_Device) {
    VertexBuilder_Flush();
    UnbindTargets();
    GR_D3D_Device->Flush();
  }
  Draw_ReleaseWhiteTexture();
  ReleaseDeviceObjects();
  ReleaseDeviceObject(g_display.backBufferView);
  ReleaseDeviceObject(g_display.backBuffer);
  ReleaseDeviceObject(g_SwapChain);
  ReleaseDeviceObject(GR_D3D_Device);
  GR_Frame_Reset();
  // Back to the state before start-up; the factory and the generation stay.
  const GR_DeviceFactory factory = g_display.factory;
  const uint32_t generation = g_display.generation;
  g_display = DisplayState{};
  g_display.factory = factory;
  g_display.generation = generation;
}

void GR_D3D_SetAALevel(int32_t level) {
  g_display.aaLevel = (level != 0 && (static_cast<uint32_t>(level) & g_display.aaMask) != 0) ? level : 0;
}
int32_t GR_D3D_AALevel() { return g_display.aaLevel; }
uint32_t GR_D3D_SupportedAAMask() { return g_display.aaMask; }
void GR_D3D_SetVsync(bool on) { g_display.vsync = on; }
bool GR_D3D_Vsync() { return g_display.vsync; }
bool GR_D3D_TextureInterpolation() { return g_display.interpolate; }
bool GR_D3D_DeviceReady() { return g_display.ready; }
uint32_t GR_D3D_DisplayFlags() { return g_display.flags; }
uint32_t GR_D3D_DeviceGeneration() { return g_display.generation; }
gpu::RenderTargetView* GR_D3D_BackBufferView() { return g_display.backBufferView; }

int32_t Display_GetWidth() { return g_display.displayWidth; }
int32_t Display_GetHeight() { return g_display.displayHeight; }
int32_t Window_GetWidth() { return g_display.windowWidth; }
int32_t Window_GetHeight() { return g_display.windowHeight; }
void Window_SetClientSize(int32_t width, int32_t height) {
  g_display.windowWidth = width;
  g_display.windowHeight = height;
}
void GR_D3D_SetFullscreenRequest(bool fullscreen) { g_display.fullscreenRequest = fullscreen; }
bool GR_D3D_FullscreenRequest() { return g_display.fullscreenRequest; }
bool GR_D3D_FullscreenAchieved() { return g_display.fullscreenAchieved; }
int32_t BackBuffer_GetWidth() { return g_display.backWidth; }
int32_t BackBuffer_GetHeight() { return g_display.backHeight; }

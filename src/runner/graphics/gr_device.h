// The GPU device, its immediate context and the window's swap chain: created
// once at start-up, rebuilt when the device is removed or reset, released at
// shutdown; and the one failure report of every device call.
//
// Every drawing entry point of the graphics layer first checks that
// GR_D3D_Device exists and does nothing when it does not. Main thread only.
#pragma once

#include <cstdint>

#include "platform/gpu/gpu_device.h"

// The device (its immediate context is the same object) and the swap chain;
// null before start-up, after shutdown and when no device could be made.
extern gpu::Device* GR_D3D_Device;
extern gpu::SwapChain* g_SwapChain;

// Display flags of the data file's header.
enum DisplayFlags : uint32_t {
  DISPLAY_FULLSCREEN = 0x1,
  DISPLAY_VSYNC = 0x2,
  DISPLAY_INTERPOLATE = 0x8,   // linear texture filtering by default
  DISPLAY_KEEP_ASPECT = 0x10,
  DISPLAY_SHOW_ONCE = 0x4000,  // the window is shown once at the first present
};

// How devices are made; the start-up installs the real backend, tests a
// recording one. Without a factory no device is made.
using GR_DeviceFactory = gpu::Result (*)(void* window, gpu::Device** out);
void GR_D3D_SetDeviceFactory(GR_DeviceFactory factory);

// The whole start: screen size, device, swap chain, built-in textures and
// shaders, default states, a cleared target and the 2D view. True when the
// device exists (without one the game runs on, drawing nothing).
bool GR_D3D_Init(void* window, int32_t width, int32_t height, uint32_t displayFlags);
bool GR_D3D_InitDisplay(void* window, int32_t width, int32_t height, uint32_t displayFlags);
void GR_D3D_CreateDevice();
// Creates the swap chain, or resizes it when one exists.
void GR_D3D_CreateSwapChain(void* window, int32_t width, int32_t height, uint32_t displayFlags);
// Full rebuild after a removed or reset device.
void GR_D3D_RecreateDevice();
void GR_D3D_Shutdown();

// The failure report: nothing for a non-negative result or after the device
// was lost; a removed device sets the lost latch and adds its reason.
void GR_D3D_CheckResult(gpu::Result result, const char* call, const char* file, int32_t line);

void GR_D3D_SetAALevel(int32_t level);
int32_t GR_D3D_AALevel();
uint32_t GR_D3D_SupportedAAMask();
void GR_D3D_SetVsync(bool on);
bool GR_D3D_Vsync();
bool GR_D3D_TextureInterpolation();
bool GR_D3D_DeviceReady();
uint32_t GR_D3D_DisplayFlags();
// Increases with every device creation; textures made on an older device are
// rebuilt on their next use.
uint32_t GR_D3D_DeviceGeneration();
// The back buffer's render-target view (null without a swap chain).
gpu::RenderTargetView* GR_D3D_BackBufferView();

// The display size (the first output's desktop size).
int32_t Display_GetWidth();
int32_t Display_GetHeight();
// The window and back-buffer sizes of the window state. Until the window
// layer sets them, the window takes the size the game asked for at start-up.
int32_t Window_GetWidth();
int32_t Window_GetHeight();
// The client size as the platform window reports it (window.h's
// Window_SetSize is the request a script makes).
void Window_SetClientSize(int32_t width, int32_t height);
// The full-screen request and whether the swap chain achieved it.
void GR_D3D_SetFullscreenRequest(bool fullscreen);
bool GR_D3D_FullscreenRequest();
bool GR_D3D_FullscreenAchieved();
int32_t BackBuffer_GetWidth();
int32_t BackBuffer_GetHeight();

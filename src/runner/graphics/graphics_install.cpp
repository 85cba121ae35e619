// The graphics seam of the main loop, wired to the graphics layer.
#include "runner/graphics/graphics_install.h"

#include "platform/gpu/gpu_device.h"
#include "platform/window/platform_window.h"
#include "runner/graphics/cameras.h"
#include "runner/graphics/draw_builtins.h"
#include "runner/graphics/effects.h"
#include "runner/graphics/fonts.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/graphics_builtins.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_state.h"
#include "runner/graphics/room_draw.h"
#include "runner/graphics/shaders.h"
#include "runner/graphics/surfaces.h"
#include "runner/graphics/text_layout.h"
#include "runner/graphics/texture_groups.h"
#include "runner/graphics/texture_table.h"
#include "runner/graphics/vertex_buffer.h"
#include "runner/graphics/vertex_format.h"
#include "runner/graphics/window.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/fatal.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/os/clipboard.h"
#include "runner/world/os/os_builtins.h"
#include "runner/world/run/game_speed.h"
#include "runner/world/run/runner.h"
#include "runner/world/run/seams.h"

namespace {

gpu::Result CreateGLDevice(void* window, gpu::Device** out) {
  return gpu::CreateDevice(gpu::Backend::OpenGL, window, out);
}

bool InitGraphics() {
  const GameFileHeader& header = GameFile_Header();
  const int32_t width = header.windowWidth > 0 ? header.windowWidth : 1024;
  const int32_t height = header.windowHeight > 0 ? header.windowHeight : 768;
  Draw_InitCircleTables();
  Display_ResetDefaults();
  Window_SetKeepAspect((header.windowFlags & DISPLAY_KEEP_ASPECT) != 0);
  // The device draws on the main window; without one (headless) it makes a
  // hidden window of its own.
  GR_D3D_Init(Window_Handle(), width, height, header.windowFlags);
  // Without a device the game runs on; every drawing entry point does nothing.
  return true;
}

void StartFrame() {
  Graphics_SetGameSpeed(GameSpeed_GetFPS());
  Views_RecordForMouse();
  Graphics_StartFrame();
}
// A minimised window shows nothing: the frame ends without a present.
void EndFrame(bool present) {
  Graphics_EndFrame(present && !Window_IsMinimised());
  Font_AdvanceFrameCounter();
}
void DisplayChangeTick() {
  PauseEvent_FrameUpdate();
  Display_ChangeTick();
}
void FlushRenderStates() {
  if (GR_D3D_Device) RenderStates().Flush();
}
void SetScreenSize() { GR_SetScreenSize(BackBuffer_GetWidth(), BackBuffer_GetHeight()); }
double RefreshRate() { return Graphics_RefreshRate(); }
bool VsyncOn() { return GR_D3D_Vsync(); }
bool SleepTiming() { return Graphics_SleepTiming(); }
void SetSwapInterval(int32_t interval) { Graphics_SetSwapInterval(interval); }
// The main window: a real one unless the run is headless. A real window
// brings the desktop's clipboard with it.
bool MakeWindow(int32_t width, int32_t height) {
  const bool headless = CommandLine_Options().headless;
  if (!Window_Create(width, height, headless)) return false;
  if (!headless) {
    ClipboardBackend clipboard;
    clipboard.hasText = &platform::Clipboard_HasTextPlatform;
    clipboard.getText = &platform::Clipboard_GetTextPlatform;
    clipboard.setText = &platform::Clipboard_SetTextPlatform;
    Clipboard_SetBackend(clipboard);
  }
  return true;
}
bool PumpMessages() { return Window_ProcessMessages(); }
bool WindowActive() { return Window_HasFocus(); }
bool WindowMinimised() { return Window_IsMinimised(); }
void DestroyWindow() {
  Clipboard_ResetBackend();
  Window_Destroy();
  Window_ResetState();
}

void Shutdown() {
  // Fonts give back their glyph caches; textures go before the device that
  // holds their copies.
  Text_FreeDefaultFont();
  Font_ReinitFreeType();
  // Surfaces and textures go before the device that holds their copies.
  Surface_FreeAll();
  SurfaceStack_Reset();
  Draw_ResetSwitches();
  // The next game in this process starts with the start colour and alpha.
  Draw_ResetState();
  Texture_FreeAll();
  // The next game in this process starts at full size again.
  Texture_ResetGlobalScale();
  // The next game in this process starts with an empty camera table.
  Cameras_Reset();
  // Script vertex buffers and formats belong to the game that made them.
  VertexBuffer_DeleteAll();
  VertexFormat_FreeAll();
  Graphics_Shutdown();
}

// os_get_info's adapter entries: those of the device in use (its immediate
// context is the device object itself).
bool AdapterOfDevice(OsAdapterInfo* out) {
  if (GR_D3D_Device == nullptr) return false;
  const gpu::AdapterInfo& a = GR_D3D_Device->Adapter();
  out->description = a.description;
  out->vendorId = a.vendorId;
  out->deviceId = a.deviceId;
  out->subSysId = a.subSysId;
  out->revision = a.revision;
  out->dedicatedVideoMemory = a.dedicatedVideoMemory;
  out->dedicatedSystemMemory = a.dedicatedSystemMemory;
  out->sharedSystemMemory = a.sharedSystemMemory;
  out->device = GR_D3D_Device;
  out->context = GR_D3D_Device;
  out->swapChain = g_SwapChain;
  return true;
}

// The debugger's read-back of a texture's RGBA8 pixels. This build keeps no
// surface table, so no surface is readable.
uint8_t* ReadImageForDebugger(int32_t id, bool isSurface, int32_t* index, int32_t* width, int32_t* height) {
  if (isSurface || GR_D3D_Device == nullptr) return nullptr;
  TexturePage* page = Texture_GetIfValid(id);
  if (!TexturePage_HasOwnTexture(page)) return nullptr;
  GPUTexture* texture = page->gpuTexture;
  if (texture->format != TEXFMT_RGBA8 || texture->width <= 0 || texture->height <= 0) return nullptr;
  uint8_t* pixels = GR_Texture_ReadRect(texture, 0, 0, texture->width, texture->height);
  if (pixels == nullptr) return nullptr;
  *index = id;
  *width = texture->width;
  *height = texture->height;
  return pixels;
}

}  // namespace

void Graphics_Install() {
  GR_D3D_SetDeviceFactory(&CreateGLDevice);
  WindowSeam& window = Seam_Window();
  window.create = MakeWindow;
  window.pumpMessages = PumpMessages;
  window.isActive = WindowActive;
  window.isMinimised = WindowMinimised;
  window.destroy = DestroyWindow;
  GraphicsSeam& g = Seam_Graphics();
  g.init = InitGraphics;
  g.startFrame = StartFrame;
  g.endFrame = EndFrame;
  g.displayChangeTick = DisplayChangeTick;
  g.flushRenderStates = FlushRenderStates;
  g.setScreenSize = SetScreenSize;
  g.refreshRate = RefreshRate;
  g.vsyncOn = VsyncOn;
  g.sleepTiming = SleepTiming;
  g.setSwapInterval = SetSwapInterval;
  g.shutdown = Shutdown;
  g.readImage = ReadImageForDebugger;
  // A restart draws text as a fresh game does.
  g.resetDisplayDefaults = Text_ResetState;
  Runner_SetFamilyRegistration("Graphic..", &Register_GraphicFunctions);
  Runner_SetFamilyRegistration("3D..", &Register_3DFunctions);
  // Vertex buffers register right after the byte buffers; release mode
  // swaps their fast writers in.
  Runner_AddFamilyRegistration("Buffers..", &Register_VertexBufferFunctions);
  Runner_AddReleaseModeHook(&Register_VertexFunctions);
  OS_SetAdapterProvider(&AdapterOfDevice);
  Textures_InstallLoader();
  TextureGroups_Install();
  Fonts_InstallLoader();
  Shaders_InstallLoader();
  Text_InstallHooks();
  Surfaces_Install();
  Cameras_Install();
  RoomDraw_Install();
  Effects_Install();
}

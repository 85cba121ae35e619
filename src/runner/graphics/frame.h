// The graphics layer's side of the main loop's frame: the start (the screen
// texture becomes the target), the end (the last batch, the blit of the
// screen texture into the swap chain, the frame-timing wait and the present),
// the screen size, the viewport and the 2D view with its cull rectangle.
//
// Main thread only.
#pragma once

#include <cstdint>

// False without a device.
bool Graphics_StartFrame();
bool Graphics_EndFrame(bool present);
void GR_D3D_StartFrame();
void GR_D3D_EndFrame();
bool GR_D3D_Present();
void GR_D3D_BlitBackBuffer();
// False: present with sync interval 1; true: the interval follows the
// swap-interval count.
bool GR_D3D_FrameTimingWait();
bool GR_D3D_FrameBegun();

// The drawing area, clamped to the window size; a change sets the viewport
// and the 2D view.
void GR_SetScreenSize(int32_t width, int32_t height);
// Stores the size only (the device start).
void GR_SetScreenSizeRaw(int32_t width, int32_t height);
void GR_GetScreenSize(int32_t* width, int32_t* height);
// Flushes the batch, stores the viewport and sets the device viewport and
// scissor to it. Nothing without a device.
void GR_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
// View and projection of a 2D view of (x, y, w, h) turned by angle degrees.
// Non-finite values leave the view unchanged.
void GR_SetView2D(float x, float y, float width, float height, float angle);
// Only the view and projection matrices of that 2D view (the remembered view
// and cull rectangle stay).
void View_Set2DMatrices(float x, float y, float width, float height, float angle);

struct Matrix;
// The 2D view and cull rectangle that a view and projection show: the whole
// room (or a 1 x 1 square without one) for a perspective projection,
// otherwise the rectangle the inverse view-projection maps clip space onto.
// Either inverse may be null (computed here). A singular matrix leaves the
// view unchanged.
void View_ComputeFromMatrices(const Matrix& view, const Matrix& projection, const Matrix* inverseView,
                              const Matrix* inverseViewProjection);
// The last 2D view: x, y, width, height, angle.
void View_Get2D(float out[5]);

struct CullRect {
  float left, top, right, bottom;
};
void View_ComputeCullRect(float x, float y, float width, float height, float angle);
CullRect View_GetCullRect();

// Presentation pacing for the main loop.
void Graphics_SetSwapInterval(int32_t interval);
int32_t Graphics_SwapInterval();
double Graphics_RefreshRate();
bool Graphics_SleepTiming();  // chosen or forced
void Graphics_SetSleepTimingChosen(bool sleep);
bool Graphics_SleepTimingChosen();  // chosen only
void Graphics_SetGameSpeed(double framesPerSecond);
int64_t Graphics_PresentTime();

void Graphics_Shutdown();
// The frame state back to its start values (shutdown, tests).
void GR_Frame_Reset();

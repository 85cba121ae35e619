// The room drawing pass of one frame: the application surface the room is
// drawn into, the walk over the room's views with their draw events, the
// copy of the application surface into the window, the GUI events and the
// cursor sprite. Also the automatic cameras that point at a room rectangle
// and the drawing area's size at room start.
//
// Main thread only, inside the frame.
#pragma once

#include <cstdint>

#include "runner/graphics/frame.h"  // CullRect

// Draws one frame of the current room (the graphics seam's drawRoom).
void Room_Draw();
// Clears for one view and runs draw begin, Draw and draw end for it.
void View_DrawContent(const CullRect& cull);
// Moves views that follow an instance and computes the port scale.
void Views_Update();
// Room start and after a saved game: the drawing-area size from the views or
// the room, limited to the window.
void Room_SetScreenSize();
// Copies the application surface into the window; with keepAspect the drawn
// rectangle keeps the surface's aspect ratio (bars centre it). With
// disableStates the render states are switched off around the copy and the
// drawn rectangle is recorded for the window-to-room mapping.
void AppSurface_DrawToWindow(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height,
                             bool keepAspect, bool disableStates);
// The letterbox rectangle AppSurface_DrawToWindow draws into (before the
// x, y offset): out = left, top, width, height.
void AppSurface_ComputeRect(int32_t surfaceWidth, int32_t surfaceHeight, int32_t windowWidth,
                            int32_t windowHeight, bool keepAspect, float out[4]);
// Points a camera at a room rectangle; nothing for a camera id that names
// no camera.
void View_SetFromRect(float x, float y, float width, float height, float angle, int32_t camera);
// The same with the default room camera (the camera manager's default one
// when it is missing), which becomes the active camera.
void Room_ApplyDefaultCamera(float x, float y, float width, float height, float angle);
// Made once when the game data is loaded.
void Room_CreateDefaultCamera();
int32_t Room_DefaultCamera();

// --- Drawing-pass state ---------------------------------------------------------------
struct AppSurfaceState {
  bool enabled = true;
  bool inUse = true;
  bool drawEnabled = true;
  int32_t width = 0;
  int32_t height = 0;
  int32_t startWidth = -1;
  int32_t startHeight = -1;
};
// The application surface's id and pending resize live with the surfaces.
AppSurfaceState& AppSurface_State();

int32_t Draw_GetCurrentView();
void Draw_SetCurrentView(int32_t view);
bool Draw_IsDrawingGUI();
void Draw_GetPortScale(float* sx, float* sy);
void Draw_SetPortScale(float sx, float sy);
// The culling rectangle element drawing tests against.
const CullRect& Draw_GetCullRect();
void Draw_SetCullRect(const CullRect& cull);
// While set, sprite drawing culls nothing (full-target drawing such as
// texture copies sets it around its own drawing).
bool& Draw_CullingOff();

// The drawing-pass state back to its start values (game end, tests).
void RoomDraw_Reset();

// The application_surface_* built-ins.
void Register_AppSurfaceFunctions();
// Installs the graphics seam's drawRoom, the default camera's creation after
// the game data load, the room-start screen size and the built-ins.
void RoomDraw_Install();

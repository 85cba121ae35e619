// The GUI layer's size and its view of the window (the matrices the GUI
// draw events use), and the plain 2D view set
// up through the room's default camera that surfaces and the drawing pass
// point at a rectangle.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/graphics/matrices.h"

// --- GUI size ---
// Width and height below 0: the GUI follows the application surface (the
// window when there is none).
void GUI_SetSize(int32_t width, int32_t height);
// The GUI fills the window at the given scales; offsets in window pixels
// (kGUIOffsetUnset: none).
inline constexpr float kGUIOffsetUnset = 2147483648.0f;
void GUI_SetMaximise(float xscale, float yscale, float xoffset, float yoffset);
// What display_get_gui_width/height answer.
int32_t GUI_GetWidth();
int32_t GUI_GetHeight();
// Back to no size set and no maximise (start-up, game restart, tests).
void GUI_ResetSize();

// The GUI view matrix over the window and its inverse, with the scale and
// offset they use (offsets from the window's centre, in window pixels).
void Draw_ComputeGUIMatrices(Matrix* view, Matrix* inverse, float* sx, float* sy, float* ox, float* oy);
// The whole window as the viewport, the GUI projection and view, and the
// culling rectangle of the GUI events.
void View_RestoreGUI();

// --- The default 2D view ---
// The camera View_SetDefault2D points: the room's default view camera, else
// the camera manager's default one; -1 when neither exists.
int32_t View_Default2DCamera();
// Points that camera at the rectangle and makes it the active camera; false
// (nothing done) without one.
bool View_SetDefault2D(float x, float y, float width, float height, float angle);

// The display_*gui* built-ins.
void Register_GUIFunctions();

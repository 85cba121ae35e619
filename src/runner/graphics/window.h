// The game's one window: its state (caption, colour, cursor, border, size
// limits, the requested size and full-screen state), the operations behind
// the window and display built-ins, the letterbox of the application surface
// inside the window, and the table of views drawn this frame with the
// mapping of window positions (mouse positions) to room positions through it.
//
// The window itself is the platform's (src/platform/window/); without one
// (headless runs, tests) every operation works on the recorded state alone.
// Window_GetWidth/Height and the back-buffer size live with the device
// (gr_device.h) and are re-exported here.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/graphics/gr_device.h"

// --- The platform window ---

// Creates and shows the main window (client size width x height), or with
// `headless` set makes none. False when no window could be made; the game
// then runs on without one.
bool Window_Create(int32_t width, int32_t height, bool headless);
// Takes the queued window messages: close requests, focus, minimise and
// restore, size changes, keys and mouse. True when the window was closed.
bool Window_ProcessMessages();
void Window_Destroy();
// The platform window (an SDL_Window*), null when there is none.
void* Window_Handle();
// The keyboard focus as the window's focus messages left it; true from the
// window's creation until it loses it, and true without a window (headless
// runs) so that a game pausing on lost focus keeps running there.
bool Window_HasFocus();
// True while the window is minimised or its client area is 0 x 0: the loop
// goes on but nothing is drawn or presented.
bool Window_IsMinimised();

// --- Window state ---

void Window_SetCaption(const char* text);  // null or "" = the empty caption
const char* Window_GetCaption();            // null when none was set
void Window_SetColour(uint32_t colour);     // stored with its top byte 0xFF
uint32_t Window_GetColour();                // the colour & 0xFFFFFF
void Window_SetCursor(int32_t cursor);
int32_t Window_GetCursor();
void Window_SetFullscreen(bool fullscreen);
bool Window_GetFullscreen();                // the request
void Window_SetShowBorder(bool show);
bool Window_GetShowBorder();
// Client area's top-left in screen pixels.
void Window_SetPosition(int32_t x, int32_t y);
// Records (w, h) as the pending size and moves the window to it (the swap
// chain follows at the display reset); sizes of 0 or less are ignored.
// Without a platform window the window state takes the size at once.
void Window_SetSize(int32_t width, int32_t height);
void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height);
void Window_Center();
void Window_SetMinWidth(int32_t value);
void Window_SetMaxWidth(int32_t value);
void Window_SetMinHeight(int32_t value);
void Window_SetMaxHeight(int32_t value);
int32_t Window_GetClientWidth();
int32_t Window_GetClientHeight();
int32_t Window_GetClientScreenX();
int32_t Window_GetClientScreenY();
void Window_SetMousePos(int32_t x, int32_t y);  // only while focused
int32_t Mouse_GetWindowX();
int32_t Mouse_GetWindowY();
// Where the mouse of device 0..9 is, in client pixels (the input layer
// reports it; the platform window reports device 0).
void Mouse_SetWindowPos(int32_t device, int32_t x, int32_t y);
// The pending size (-1, -1 when none); applied by the next frame's display
// change and cleared by the display reset.
void Window_GetPendingSize(int32_t* width, int32_t* height);
// Moves the platform window to the pending size and sets the drawing area to
// it (the countdown's frames before the reset).
void Window_ApplyPendingSize();
// The display reset after the countdown: resizes the swap chain to the
// pending size (or the window size), sets the drawing area and clears the
// pending size.
void Display_ApplyWindowMode();
// The display-reset countdown: 0 when nothing is pending.
int32_t Display_GetResetCountdown();
void Display_SetResetCountdown(int32_t frames);
// One frame's step of it (the main loop's display change tick).
void Display_ChangeTick();

// --- Application surface and letterbox ---

// The letterbox and the mapping read the application surface's flags, size
// and port scale from the drawing pass (room_draw.h).
// The keep-aspect flag (bit 0x10 of the display flags) for the letterbox.
void Window_SetKeepAspect(bool keep);
bool Window_GetKeepAspect();
// What the last copy of the application surface into the window covered:
// recorded by AppSurface_DrawToWindow for the window-coordinate mapping.
struct WindowDrawnRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
void Window_RecordDrawnRect(int32_t left, int32_t top, int32_t right, int32_t bottom);
WindowDrawnRect Window_GetDrawnRect();

// The letterbox offsets (l, m) in back-buffer pixels and the rectangle the
// application surface fills.
void Window_GetLetterboxOffsets(int32_t* left, int32_t* top);
void Window_GetLetterboxRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);

// --- Views drawn this frame and window-to-room mapping ---

constexpr int32_t kMouseViewCount = 32;
// Every frame before its stages: the records of the current room's visible
// views (port, view rectangle from the view's camera when cameras are on,
// angle, surface, camera); all eight cleared first.
void Views_RecordForMouse();

void View_RecordForMouse(int32_t view, float portX, float portY, float portW, float portH, float viewX, float viewY,
                         float viewW, float viewH, float angle, int32_t surface, int32_t camera);
void View_ClearForMouse(int32_t view);
int32_t View_MouseRecordCount();
// Outputs stay unwritten for a view that cannot map (see window.cpp).
void Mouse_WindowToRoomForView(int32_t view, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY);
void View_RoomToWindow(int32_t view, float roomX, float roomY, int32_t* x, int32_t* y);
void View_ConvertWindowToRoom(int32_t x, int32_t y, int32_t* roomX, int32_t* roomY);
int32_t View_FindAtWindowPoint(int32_t x, int32_t y);
int32_t Mouse_GetDeviceX(int32_t device);
int32_t Mouse_GetDeviceY(int32_t device);
int32_t Mouse_GetViewX(int32_t view);
int32_t Mouse_GetViewY(int32_t view);

// --- Monitors ---

// Entries of eight doubles: the intersection of the given rectangle with the
// monitor (all 0 when apart), then the monitor's own rectangle.
struct MonitorEntry {
  double part[4];
  double bounds[4];
};
int32_t Display_ListMonitors(double left, double top, double right, double bottom, MonitorEntry** out);
int32_t Display_FindBestForRect(double x, double y, double w, double h, int32_t count, const MonitorEntry* list,
                                bool nearest);
void Window_KeepOnScreen();
double Display_GetFrequency();

// --- Pause events ---
// The desktop sends no "pause" message: a pause event is registered when the
// window is minimised or hidden or the application is sent to the
// background. The next frame's update raises the flag os_is_paused reads
// for exactly that one frame. Losing the focus alone (another window of the
// desktop taking over) is no pause.
void PauseEvent_Register();
void PauseEvent_FrameUpdate();
bool PauseEvent_Registered();

// Every value back to its start (runner start, tests).
void Display_ResetDefaults();
void Window_ResetState();

// The display and window built-ins.
void Register_DisplayFunctions();

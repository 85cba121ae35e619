// The desktop window the game draws into, over SDL2: creation with an OpenGL
// surface (the GPU device's context is made on it), the event pump turned
// into the few window events the runner acts on, and the window's caption,
// position, size, border, size limits, cursor and the monitor list.
//
// One window per process. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct WindowCreateInfo {
  const char* title = "";
  int32_t width = 640, height = 480;  // client size
  bool resizable = false;
  bool borderless = false;
  bool fullscreen = false;
  bool hidden = false;
};

// Null when no window could be made (no display, or a video driver without
// windows); the reason is printed to the standard error.
void* Window_CreatePlatform(const WindowCreateInfo& info);
void Window_DestroyPlatform(void* window);

struct WindowEvent {
  enum Kind {
    Close,        // the user asked to close the window
    FocusGained,
    FocusLost,
    Minimised,
    Hidden,             // the window was hidden
    EnteredBackground,  // the system sent the whole application to the background
    Restored,     // back from minimised, or maximised
    Resized,      // x, y = the new client size
    MouseMoved,   // x, y = the client position
  } kind;
  int32_t x = 0, y = 0;
};
// Takes every queued event; the window's own events come back in order and
// quit requests (the last window closed) come back as Close. Every other
// event (keys, buttons, controllers) goes to the handler set here, or is
// dropped without one, so that the queue never fills up and loses a close.
std::vector<WindowEvent> Window_PumpPlatform(void* window);
using OtherEventHandler = void (*)(const void* sdlEvent);
void Window_SetOtherEventHandler(OtherEventHandler handler);

// The desktop's clipboard (UTF-8), usable while a window exists.
bool Clipboard_HasTextPlatform();
std::string Clipboard_GetTextPlatform();  // "" when there is none
void Clipboard_SetTextPlatform(const char* text);

bool Window_GetClientSizePlatform(void* window, int32_t* width, int32_t* height);
bool Window_GetPositionPlatform(void* window, int32_t* x, int32_t* y);
void Window_SetPositionPlatform(void* window, int32_t x, int32_t y);
void Window_SetSizePlatform(void* window, int32_t width, int32_t height);
void Window_SetTitlePlatform(void* window, const char* utf8);
void Window_SetBorderedPlatform(void* window, bool bordered);
// 0 or less: no limit.
void Window_SetSizeLimitsPlatform(void* window, int32_t minW, int32_t minH, int32_t maxW, int32_t maxH);
bool Window_IsMinimisedPlatform(void* window);
bool Window_HasFocusPlatform(void* window);
void Window_WarpMousePlatform(void* window, int32_t x, int32_t y);

// The system cursors the window can show, in the order of the cursor table.
enum class SystemCursor { Arrow, None, Cross, IBeam, SizeNESW, SizeNS, SizeNWSE, SizeWE, UpArrow, Wait, Hand, No,
                          AppStarting, Help, SizeAll };
void Window_ShowCursorPlatform(SystemCursor cursor);

// Monitor rectangles (x, y, width, height) on the desktop; empty without a
// video driver that knows them.
struct MonitorRect {
  int32_t x, y, width, height;
};
std::vector<MonitorRect> Display_ListPlatform();
// The refresh rate of the desktop mode of the window's monitor (or the
// first monitor); 0 when the system does not report one.
int32_t Display_RefreshRatePlatform(void* window);
// The mouse on the desktop.
bool Display_CursorPlatform(int32_t* x, int32_t* y);

}  // namespace platform

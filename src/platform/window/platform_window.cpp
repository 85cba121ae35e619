// The SDL2 desktop window (see platform_window.h).
#include "platform/window/platform_window.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <string>

namespace platform {

namespace {

struct WindowPlatformState {
  bool videoStarted = false;
  OtherEventHandler other = nullptr;
  SDL_Cursor* cursors[15] = {};
  bool cursorsLoaded = false;
};
WindowPlatformState g_platform;

SDL_Window* AsSdl(void* window) { return static_cast<SDL_Window*>(window); }

void LoadCursors() {
  if (g_platform.cursorsLoaded) return;
  g_platform.cursorsLoaded = true;
  static const SDL_SystemCursor kSystem[15] = {
      SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_ARROW,  SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_IBEAM,
      SDL_SYSTEM_CURSOR_SIZENESW, SDL_SYSTEM_CURSOR_SIZENS, SDL_SYSTEM_CURSOR_SIZENWSE,  SDL_SYSTEM_CURSOR_SIZEWE,
      SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_WAIT,   SDL_SYSTEM_CURSOR_HAND,      SDL_SYSTEM_CURSOR_NO,
      SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_SIZEALL};
  for (int i = 0; i < 15; ++i) {
    // Entry 1 is "no cursor": the cursor is hidden instead.
    if (i != 1) g_platform.cursors[i] = SDL_CreateSystemCursor(kSystem[i]);
  }
}

void FreeCursors() {
  for (SDL_Cursor*& c : g_platform.cursors) {
    if (c) SDL_FreeCursor(c);
    c = nullptr;
  }
  g_platform.cursorsLoaded = false;
}

}  // namespace

void* Window_CreatePlatform(const WindowCreateInfo& info) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "window: SDL video start failed: %s\n", SDL_GetError());
    return nullptr;
  }
  // The GPU device makes a 3.3 core context on this window; X11 picks the
  // window's visual from these at creation.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  flags |= info.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  if (info.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (info.borderless) flags |= SDL_WINDOW_BORDERLESS;
  if (info.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  const int w = info.width > 0 ? info.width : 640;
  const int h = info.height > 0 ? info.height : 480;
  SDL_Window* window =
      SDL_CreateWindow(info.title ? info.title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
  if (!window) {
    std::fprintf(stderr, "window: creation failed: %s\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  g_platform.videoStarted = true;
  return window;
}

void Window_DestroyPlatform(void* window) {
  if (!window) return;
  FreeCursors();
  SDL_DestroyWindow(AsSdl(window));
  if (g_platform.videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  g_platform.videoStarted = false;
}

void Window_SetOtherEventHandler(OtherEventHandler handler) { g_platform.other = handler; }

std::vector<WindowEvent> Window_PumpPlatform(void* window) {
  std::vector<WindowEvent> out;
  if (!window) return out;
  const uint32_t id = SDL_GetWindowID(AsSdl(window));
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_QUIT) {
      out.push_back({WindowEvent::Close});
      continue;
    }
    if (e.type == SDL_WINDOWEVENT) {
      if (e.window.windowID != id) continue;
      switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: out.push_back({WindowEvent::Close}); break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: out.push_back({WindowEvent::FocusGained}); break;
        case SDL_WINDOWEVENT_FOCUS_LOST: out.push_back({WindowEvent::FocusLost}); break;
        case SDL_WINDOWEVENT_MINIMIZED: out.push_back({WindowEvent::Minimised}); break;
        case SDL_WINDOWEVENT_HIDDEN: out.push_back({WindowEvent::Hidden}); break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: out.push_back({WindowEvent::Restored}); break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
          out.push_back({WindowEvent::Resized, e.window.data1, e.window.data2});
          break;
        default: break;
      }
      continue;
    }
    if (e.type == SDL_APP_DIDENTERBACKGROUND) {
      out.push_back({WindowEvent::EnteredBackground});
      continue;
    }
    if (e.type == SDL_MOUSEMOTION && e.motion.windowID == id)
      out.push_back({WindowEvent::MouseMoved, e.motion.x, e.motion.y});
    if (g_platform.other) g_platform.other(&e);
  }
  return out;
}

bool Window_GetClientSizePlatform(void* window, int32_t* width, int32_t* height) {
  if (!window) return false;
  int w = 0, h = 0;
  SDL_GetWindowSize(AsSdl(window), &w, &h);
  *width = w;
  *height = h;
  return true;
}

bool Window_GetPositionPlatform(void* window, int32_t* x, int32_t* y) {
  if (!window) return false;
  int px = 0, py = 0;
  SDL_GetWindowPosition(AsSdl(window), &px, &py);
  *x = px;
  *y = py;
  return true;
}

void Window_SetPositionPlatform(void* window, int32_t x, int32_t y) {
  if (window) SDL_SetWindowPosition(AsSdl(window), x, y);
}
void Window_SetSizePlatform(void* window, int32_t width, int32_t height) {
  if (window && width > 0 && height > 0) SDL_SetWindowSize(AsSdl(window), width, height);
}
void Window_SetTitlePlatform(void* window, const char* utf8) {
  if (window) SDL_SetWindowTitle(AsSdl(window), utf8 ? utf8 : "");
}
void Window_SetBorderedPlatform(void* window, bool bordered) {
  if (window) SDL_SetWindowBordered(AsSdl(window), bordered ? SDL_TRUE : SDL_FALSE);
}
void Window_SetSizeLimitsPlatform(void* window, int32_t minW, int32_t minH, int32_t maxW, int32_t maxH) {
  if (!window) return;
  SDL_SetWindowMinimumSize(AsSdl(window), minW > 0 ? minW : 1, minH > 0 ? minH : 1);
  SDL_SetWindowMaximumSize(AsSdl(window), maxW > 0 ? maxW : 0, maxH > 0 ? maxH : 0);
}
bool Window_IsMinimisedPlatform(void* window) {
  return window && (SDL_GetWindowFlags(AsSdl(window)) & SDL_WINDOW_MINIMIZED) != 0;
}
bool Window_HasFocusPlatform(void* window) {
  return window && (SDL_GetWindowFlags(AsSdl(window)) & SDL_WINDOW_INPUT_FOCUS) != 0;
}
void Window_WarpMousePlatform(void* window, int32_t x, int32_t y) {
  if (window) SDL_WarpMouseInWindow(AsSdl(window), x, y);
}

void Window_ShowCursorPlatform(SystemCursor cursor) {
  if (!g_platform.videoStarted) return;
  LoadCursors();
  const int index = static_cast<int>(cursor);
  if (cursor == SystemCursor::None || !g_platform.cursors[index]) {
    SDL_ShowCursor(SDL_DISABLE);
    return;
  }
  SDL_SetCursor(g_platform.cursors[index]);
  SDL_ShowCursor(SDL_ENABLE);
}

std::vector<MonitorRect> Display_ListPlatform() {
  std::vector<MonitorRect> out;
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return out;
  const int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(i, &r) == 0) out.push_back({r.x, r.y, r.w, r.h});
  }
  return out;
}

int32_t Display_RefreshRatePlatform(void* window) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return 0;
  int index = window ? SDL_GetWindowDisplayIndex(AsSdl(window)) : 0;
  if (index < 0) index = 0;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(index, &mode) != 0) return 0;
  return mode.refresh_rate;
}

bool Display_CursorPlatform(int32_t* x, int32_t* y) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  int gx = 0, gy = 0;
  SDL_GetGlobalMouseState(&gx, &gy);
  *x = gx;
  *y = gy;
  return true;
}

bool Clipboard_HasTextPlatform() { return SDL_HasClipboardText() == SDL_TRUE; }

std::string Clipboard_GetTextPlatform() {
  char* text = SDL_GetClipboardText();  // never null; freed with SDL_free
  std::string result = text != nullptr ? text : "";
  SDL_free(text);
  return result;
}

void Clipboard_SetTextPlatform(const char* text) { SDL_SetClipboardText(text != nullptr ? text : ""); }

}  // namespace platform

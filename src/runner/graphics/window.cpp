// The window state, the letterbox, the views drawn this frame with the
// window-to-room mapping, the monitors and the display reset that carries
// size and full-screen requests to the swap chain (see window.h).
//
// Sections: Platform window, Window state, Requests and display reset,
// Letterbox, Views and mapping, Monitors, Pause events, Reset.
#include "runner/graphics/window.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/window/platform_window.h"
#include "runner/core/console.h"
#include "runner/core/zq_assert.h"
#include "runner/graphics/cameras.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/gui_view.h"
#include "runner/graphics/matrices.h"
#include "runner/graphics/room_draw.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/script/world_seam.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/options/game_options.h"
#include "runner/world/run/seams.h"

namespace {

constexpr int32_t kMouseDevices = 10;
constexpr int32_t kRoomViews = 8;         // only room views 0..7 are ever recorded
constexpr int32_t kResetCountdown = 10;   // frames between a size change and the display reset
constexpr uint32_t kOpaque = 0xFF000000u;
// Window flags of the data file's header.
constexpr uint32_t kHeaderShowCursor = 0x20;
constexpr uint32_t kHeaderResizable = 0x40;
constexpr uint32_t kHeaderBorderless = 0x4000;

struct MouseView {
  bool recorded = false;
  float viewX = 0, viewY = 0, viewW = 0, viewH = 0;
  float portX = 0, portY = 0, portW = 0, portH = 0;
  float angle = 0;
  int32_t surface = -1;
  int32_t camera = -1;
};

struct WindowState {
  void* handle = nullptr;
  bool focus = true;
  bool minimised = false;
  int32_t pendingW = -1, pendingH = -1;
  int32_t savedW = -1, savedH = -1;  // the windowed size kept over a full-screen spell
  bool changed = false;
  bool bordered = true;              // the current style is the bordered one
  bool hasCaption = false;
  std::string caption;
  uint32_t colour = kOpaque;
  int32_t cursor = 0;
  int32_t minW = -1, maxW = -1, minH = -1, maxH = -1;
  bool keepAspect = false;
  WindowDrawnRect drawn;
  bool pausePending = false, pauseRegistered = false;
  int32_t countdown = 0;
  int32_t mouseX[kMouseDevices] = {}, mouseY[kMouseDevices] = {};
  MouseView views[kMouseViewCount];
  int32_t viewCount = 0;
  // Without a platform window: where the client area would be on screen.
  int32_t screenX = 0, screenY = 0;
};
WindowState g_window;

bool UsesCameras() { return GameFile_Header().majorVersion > 1; }

}  // namespace

// --- Platform window ---

bool Window_Create(int32_t width, int32_t height, bool headless) {
  ZQ_ASSERT(g_window.handle == nullptr, "the main window is made once");
  const int32_t w = width > 0 ? width : 640;
  const int32_t h = height > 0 ? height : 480;
  Window_SetClientSize(w, h);
  if (headless) return false;
  const GameFileHeader& header = GameFile_Header();
  platform::WindowCreateInfo info;
  info.title = header.displayName ? header.displayName : "";
  info.width = w;
  info.height = h;
  info.resizable = (header.windowFlags & kHeaderResizable) != 0;
  info.borderless = (header.windowFlags & kHeaderBorderless) != 0;
  g_window.bordered = !info.borderless;
  g_window.handle = platform::Window_CreatePlatform(info);
  g_window.focus = true;
  if (!g_window.handle) {
    ReleaseConsole().Output("Failed to create mainwindow\n");
    return false;
  }
  int32_t cw = w, ch = h;
  if (platform::Window_GetClientSizePlatform(g_window.handle, &cw, &ch) && cw > 0 && ch > 0) Window_SetClientSize(cw, ch);
  Window_SetCaption(info.title);
  // The cursor starts shown only when both the header and the options ask.
  const bool showCursor = (header.windowFlags & kHeaderShowCursor) != 0 && Game_Options().showCursor;
  Window_SetCursor(showCursor ? 0 : -1);
  return true;
}

void Window_Destroy() {
  platform::Window_DestroyPlatform(g_window.handle);
  g_window.handle = nullptr;
  g_window.minimised = false;
}

void* Window_Handle() { return g_window.handle; }
bool Window_HasFocus() { return g_window.focus; }

bool Window_IsMinimised() {
  if (g_window.handle && platform::Window_IsMinimisedPlatform(g_window.handle)) return true;
  return g_window.minimised;
}

bool Window_ProcessMessages() {
  bool closed = false;
  for (const platform::WindowEvent& e : platform::Window_PumpPlatform(g_window.handle)) {
    switch (e.kind) {
      case platform::WindowEvent::Close:
        ReleaseConsole().Output("###game_end###254\n");
        closed = true;
        break;
      case platform::WindowEvent::FocusGained:
        g_window.focus = true;
        if (Seam_Input().activationChanged != nullptr) Seam_Input().activationChanged(true);
        break;
      case platform::WindowEvent::FocusLost:
        g_window.focus = false;
        if (Seam_Input().activationChanged != nullptr) Seam_Input().activationChanged(false);
        break;
      case platform::WindowEvent::Minimised:
        g_window.minimised = true;
        PauseEvent_Register();
        break;
      case platform::WindowEvent::Hidden:
      case platform::WindowEvent::EnteredBackground: PauseEvent_Register(); break;
      case platform::WindowEvent::Restored: g_window.minimised = false; break;
      case platform::WindowEvent::Resized:
        // A 0 x 0 client area is a minimised window: the loop goes on, nothing
        // is drawn, and the swap chain keeps its size.
        if (e.x <= 0 || e.y <= 0) {
          g_window.minimised = true;
          break;
        }
        g_window.minimised = false;
        Window_SetClientSize(e.x, e.y);
        // A size the user gave the window: the back buffer follows once the
        // countdown runs out. One the game asked for is already pending.
        if (g_window.countdown == 0 && (e.x != BackBuffer_GetWidth() || e.y != BackBuffer_GetHeight())) {
          g_window.pendingW = e.x;
          g_window.pendingH = e.y;
          g_window.changed = true;
          g_window.countdown = kResetCountdown;
        }
        break;
      case platform::WindowEvent::MouseMoved: Mouse_SetWindowPos(0, e.x, e.y); break;
    }
  }
  return closed;
}

// --- Window state ---

void Window_SetCaption(const char* text) {
  g_window.caption = text ? text : "";
  g_window.hasCaption = true;
  platform::Window_SetTitlePlatform(g_window.handle, g_window.caption.c_str());
}
const char* Window_GetCaption() { return g_window.hasCaption ? g_window.caption.c_str() : nullptr; }

void Window_SetColour(uint32_t colour) { g_window.colour = colour | kOpaque; }
uint32_t Window_GetColour() { return g_window.colour & 0xFFFFFFu; }

void Window_SetCursor(int32_t cursor) {
  g_window.cursor = cursor;
  using platform::SystemCursor;
  SystemCursor shown;
  switch (cursor) {
    case 0: case -2: shown = SystemCursor::Arrow; break;
    case -1: case -5: shown = SystemCursor::None; break;
    case -3: shown = SystemCursor::Cross; break;
    case -4: shown = SystemCursor::IBeam; break;
    case -6: shown = SystemCursor::SizeNESW; break;
    case -7: shown = SystemCursor::SizeNS; break;
    case -8: shown = SystemCursor::SizeNWSE; break;
    case -9: shown = SystemCursor::SizeWE; break;
    case -10: shown = SystemCursor::UpArrow; break;
    case -11: shown = SystemCursor::Wait; break;
    case -12: case -21: shown = SystemCursor::Hand; break;
    case -13: case -14: case -15: case -16: case -17: case -18: shown = SystemCursor::No; break;
    case -19: shown = SystemCursor::AppStarting; break;
    case -22: shown = SystemCursor::SizeAll; break;
    default: return;  // stored, the shown cursor stays
  }
  if (Game_Options().showCursor && g_window.handle) platform::Window_ShowCursorPlatform(shown);
}
int32_t Window_GetCursor() { return g_window.cursor; }

void Window_SetFullscreen(bool fullscreen) {
  if (fullscreen == GR_D3D_FullscreenRequest()) return;
  if (fullscreen) {
    g_window.savedW = BackBuffer_GetWidth();
    g_window.savedH = BackBuffer_GetHeight();
  }
  GR_D3D_SetFullscreenRequest(fullscreen);
  g_window.countdown = kResetCountdown;
}
bool Window_GetFullscreen() { return GR_D3D_FullscreenRequest(); }

void Window_SetShowBorder(bool show) {
  if (show == g_window.bordered) return;
  g_window.bordered = show;
  if (GR_D3D_FullscreenRequest()) return;
  // The client area keeps its size and place either way.
  g_window.countdown = kResetCountdown;
  platform::Window_SetBorderedPlatform(g_window.handle, show);
}
bool Window_GetShowBorder() { return g_window.bordered; }

void Window_SetPosition(int32_t x, int32_t y) {
  if (GR_D3D_FullscreenRequest()) return;
  g_window.screenX = x;
  g_window.screenY = y;
  platform::Window_SetPositionPlatform(g_window.handle, x, y);
}

void Window_SetSize(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;
  g_window.pendingW = width;
  g_window.pendingH = height;
  if (Window_GetClientWidth() == width && Window_GetClientHeight() == height) return;
  if (GR_D3D_FullscreenRequest()) return;
  if (g_window.countdown <= kResetCountdown && g_window.countdown != 1) g_window.countdown = kResetCountdown;
  g_window.changed = true;
  Window_ApplyPendingSize();
}

void Window_SetRectangle(int32_t x, int32_t y, int32_t width, int32_t height) {
  Window_SetPosition(x, y);
  Window_SetSize(width, height);
  g_window.changed = true;
}

void Window_Center() {
  if (GR_D3D_FullscreenRequest()) return;
  const int32_t x = (Display_GetWidth() - Window_GetClientWidth()) / 2;
  const int32_t y = (Display_GetHeight() - Window_GetClientHeight()) / 2;
  Window_SetPosition(x, y);
}

namespace {
void ApplySizeLimits() {
  platform::Window_SetSizeLimitsPlatform(g_window.handle, g_window.minW, g_window.minH, g_window.maxW, g_window.maxH);
}
}  // namespace
void Window_SetMinWidth(int32_t value) { g_window.minW = value; ApplySizeLimits(); }
void Window_SetMaxWidth(int32_t value) { g_window.maxW = value; ApplySizeLimits(); }
void Window_SetMinHeight(int32_t value) { g_window.minH = value; ApplySizeLimits(); }
void Window_SetMaxHeight(int32_t value) { g_window.maxH = value; ApplySizeLimits(); }

int32_t Window_GetClientWidth() {
  int32_t w = 0, h = 0;
  if (platform::Window_GetClientSizePlatform(g_window.handle, &w, &h)) return w;
  return Window_GetWidth();
}
int32_t Window_GetClientHeight() {
  int32_t w = 0, h = 0;
  if (platform::Window_GetClientSizePlatform(g_window.handle, &w, &h)) return h;
  return Window_GetHeight();
}
int32_t Window_GetClientScreenX() {
  int32_t x = 0, y = 0;
  if (platform::Window_GetPositionPlatform(g_window.handle, &x, &y)) return x;
  return g_window.screenX;
}
int32_t Window_GetClientScreenY() {
  int32_t x = 0, y = 0;
  if (platform::Window_GetPositionPlatform(g_window.handle, &x, &y)) return y;
  return g_window.screenY;
}

void Window_SetMousePos(int32_t x, int32_t y) {
  if (!g_window.focus) return;
  platform::Window_WarpMousePlatform(g_window.handle, x, y);
}
int32_t Mouse_GetWindowX() { return g_window.mouseX[0]; }
int32_t Mouse_GetWindowY() { return g_window.mouseY[0]; }
void Mouse_SetWindowPos(int32_t device, int32_t x, int32_t y) {
  if (device < 0 || device >= kMouseDevices) return;
  g_window.mouseX[device] = x;
  g_window.mouseY[device] = y;
}

// --- Requests and display reset ---

void Window_GetPendingSize(int32_t* width, int32_t* height) {
  *width = g_window.pendingW;
  *height = g_window.pendingH;
}

void Window_ApplyPendingSize() {
  if (GR_D3D_FullscreenRequest() || GR_D3D_FullscreenAchieved()) return;
  if (g_window.pendingW <= 0 || g_window.pendingH <= 0) return;
  if (g_window.handle) {
    platform::Window_SetSizePlatform(g_window.handle, g_window.pendingW, g_window.pendingH);
  }
  // The platform reports the new client size with its next events; until
  // then (and always without a window) the state takes it now.
  Window_SetClientSize(g_window.pendingW, g_window.pendingH);
  GR_SetScreenSize(g_window.pendingW, g_window.pendingH);
}

void Display_ApplyWindowMode() {
  const bool fullscreen = GR_D3D_FullscreenRequest();
  int32_t w = BackBuffer_GetWidth(), h = BackBuffer_GetHeight();
  if (fullscreen) {
    if (Display_GetWidth() > 0 && Display_GetHeight() > 0) {
      w = Display_GetWidth();
      h = Display_GetHeight();
    }
  } else if (g_window.pendingW > 0 && g_window.pendingH > 0) {
    w = g_window.pendingW;
    h = g_window.pendingH;
    g_window.savedW = -1;
  } else if (g_window.savedW > 0 && g_window.savedH > 0) {
    // Back from full screen: the size the window had before.
    w = g_window.savedW;
    h = g_window.savedH;
    g_window.savedW = g_window.savedH = -1;
    platform::Window_SetSizePlatform(g_window.handle, w, h);
  }
  if (w <= 0 || h <= 0) return;
  Window_SetClientSize(w, h);
  GR_D3D_CreateSwapChain(Window_Handle(), w, h, GR_D3D_DisplayFlags());
  if (!fullscreen) Window_KeepOnScreen();
  g_window.changed = false;
  if (GR_D3D_Device) GR_Texture_RecreateScreen();
  GR_SetScreenSize(w, h);
  if (GR_D3D_Device) GR_Clear(0, 1.0f, 0, 7);
  g_window.pendingW = g_window.pendingH = -1;
}

int32_t Display_GetResetCountdown() { return g_window.countdown; }
void Display_SetResetCountdown(int32_t frames) { g_window.countdown = frames; }

void Display_ChangeTick() {
  if (g_window.countdown > 1) {
    Window_ApplyPendingSize();
    --g_window.countdown;
  } else if (g_window.countdown == 1) {
    Display_ApplyWindowMode();
    g_window.countdown = 0;
  }
}

// --- Application surface and letterbox ---

void Window_SetKeepAspect(bool keep) { g_window.keepAspect = keep; }
bool Window_GetKeepAspect() { return g_window.keepAspect; }
void Window_RecordDrawnRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  g_window.drawn = WindowDrawnRect{left, top, right, bottom};
}
WindowDrawnRect Window_GetDrawnRect() { return g_window.drawn; }

namespace {

// The application surface's flags and size are the drawing pass's: it
// creates, resizes and drops the surface, and nothing else keeps a copy.
bool AppInUse() { return AppSurface_State().inUse; }
int32_t AppWidth() { return AppSurface_State().width; }
int32_t AppHeight() { return AppSurface_State().height; }

// The letterbox needs a surface with a shape: without one nothing is barred.
bool LetterboxActive() {
  return g_window.keepAspect && AppInUse() && AppWidth() > 0 && AppHeight() > 0 &&
         BackBuffer_GetWidth() > 0 && BackBuffer_GetHeight() > 0;
}

// The surface size the mapping divides by: the back buffer without one.
void MappingSurfaceSize(float* w, float* h) {
  if (AppInUse() && AppWidth() > 0 && AppHeight() > 0) {
    *w = static_cast<float>(AppWidth());
    *h = static_cast<float>(AppHeight());
  } else {
    *w = static_cast<float>(BackBuffer_GetWidth());
    *h = static_cast<float>(BackBuffer_GetHeight());
  }
}

// A window position as a position on the application surface.
void WindowToSurface(int32_t x, int32_t y, float* ax, float* ay) {
  int32_t l = 0, m = 0;
  Window_GetLetterboxOffsets(&l, &m);
  float sw = 0, sh = 0;
  MappingSurfaceSize(&sw, &sh);
  const float ww = static_cast<float>(Window_GetWidth() - 2 * l);
  const float wh = static_cast<float>(Window_GetHeight() - 2 * m);
  float px = 1.0f, py = 1.0f;
  Draw_GetPortScale(&px, &py);
  if (px == 0.0f) px = 1.0f;
  if (py == 0.0f) py = 1.0f;
  *ax = ww > 0.0f ? std::trunc(sw / ww / px * static_cast<float>(x - l)) : 0.0f;
  *ay = wh > 0.0f ? std::trunc(static_cast<float>(y - m) * (sh / wh / py)) : 0.0f;
}

}  // namespace

void Window_GetLetterboxOffsets(int32_t* left, int32_t* top) {
  *left = 0;
  *top = 0;
  if (!LetterboxActive()) return;
  const float sw = static_cast<float>(AppWidth()), sh = static_cast<float>(AppHeight());
  const float a = sw / sh;
  const float W = static_cast<float>(BackBuffer_GetWidth()), H = static_cast<float>(BackBuffer_GetHeight());
  if (H > W / a) {
    *top = static_cast<int32_t>(std::trunc((H - (sh / sw) * W) * 0.5f));
  } else {
    *left = static_cast<int32_t>(std::trunc((W - a * H) * 0.5f));
  }
}

void Window_GetLetterboxRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
  const int32_t W = BackBuffer_GetWidth(), H = BackBuffer_GetHeight();
  *left = 0;
  *top = 0;
  *right = W;
  *bottom = H;
  if (!LetterboxActive()) return;
  const float sw = static_cast<float>(AppWidth()), sh = static_cast<float>(AppHeight());
  const float a = sw / sh;
  const float fw = static_cast<float>(W), fh = static_cast<float>(H);
  int32_t l = 0, m = 0;
  Window_GetLetterboxOffsets(&l, &m);
  if (fh > fw / a) {
    *top = m;
    *bottom = static_cast<int32_t>(std::trunc((sh / sw) * fw + static_cast<float>(m)));
  } else {
    *left = l;
    *right = static_cast<int32_t>(std::trunc(a * fh + static_cast<float>(l)));
  }
}

// --- Views and mapping ---

void Views_RecordForMouse() {
  for (int32_t i = 0; i < kRoomViews; ++i) View_ClearForMouse(i);
  const CRoom* room = Room_Current();
  if (!room || !room->viewsEnabled) return;
  const bool cameras = UsesCameras();
  for (int32_t i = 0; i < kRoomViews; ++i) {
    const RoomView& v = room->views[i];
    if (!v.visible) continue;
    float x = v.xview, y = v.yview, w = v.wview, h = v.hview, angle = v.angle;
    if (cameras) {
      if (const CCamera* camera = g_CM().GetCamera(v.cameraId)) {
        x = camera->GetViewX();
        y = camera->GetViewY();
        w = camera->GetViewWidth();
        h = camera->GetViewHeight();
        angle = camera->GetViewAngle();
      }
    }
    View_RecordForMouse(i, static_cast<float>(v.xport), static_cast<float>(v.yport), static_cast<float>(v.wport),
                        static_cast<float>(v.hport), x, y, w, h, angle, v.surfaceId, v.cameraId);
  }
}

void View_RecordForMouse(int32_t view, float portX, float portY, float portW, float portH, float viewX, float viewY,
                         float viewW, float viewH, float angle, int32_t surface, int32_t camera) {
  if (view < 0 || view >= kMouseViewCount) return;
  MouseView& v = g_window.views[view];
  if (!v.recorded) ++g_window.viewCount;
  v = MouseView{true, viewX, viewY, viewW, viewH, portX, portY, portW, portH, angle, surface, camera};
}

void View_ClearForMouse(int32_t view) {
  if (view < 0 || view >= kMouseViewCount) return;
  MouseView& v = g_window.views[view];
  if (v.recorded) --g_window.viewCount;
  v.recorded = false;
}

int32_t View_MouseRecordCount() { return g_window.viewCount; }

namespace {

const MouseView* RecordedView(int32_t view) {
  if (view < 0 || view >= kMouseViewCount || !g_window.views[view].recorded) return nullptr;
  return &g_window.views[view];
}

// M(row, col) of a row-major matrix.
float At(const Matrix& m, int row, int col) { return m.m[row * 4 + col]; }

// The camera's inverse view-projection and view x projection, rebuilt first
// when dirty; false when no camera has that id.
bool CameraMatrices(int32_t id, Matrix* inverseViewProjection, Matrix* viewProjection) {
  CCamera* camera = g_CM().GetCamera(id);
  if (!camera) return false;
  if (camera->IsDirty()) camera->RebuildView();
  camera->GetInverseViewProjection(inverseViewProjection);
  camera->GetViewProjection(viewProjection);
  return true;
}

// The mapping through one recorded view from a surface position; false when
// the view cannot map (outputs then unwritten).
bool SurfaceToRoom(const MouseView& v, float ax, float ay, int32_t* roomX, int32_t* roomY) {
  if (v.portW == 0.0f || v.portH == 0.0f) return false;
  const float px = ax - std::trunc(v.portX);
  const float py = ay - std::trunc(v.portY);
  if (UsesCameras()) {
    Matrix inverse, viewProjection;
    if (!CameraMatrices(v.camera, &inverse, &viewProjection)) {
      *roomX = static_cast<int32_t>(px);
      *roomY = static_cast<int32_t>(py);
      return true;
    }
    const float u = 2.0f * px / v.portW - 1.0f;
    const float w = 2.0f * py / v.portH - 1.0f;
    *roomX = static_cast<int32_t>(std::trunc(At(inverse, 0, 0) * u + At(inverse, 1, 0) * w + At(inverse, 3, 0) + 0.5f));
    *roomY = static_cast<int32_t>(std::trunc(At(inverse, 0, 1) * u + At(inverse, 1, 1) * w + At(inverse, 3, 1) + 0.5f));
    return true;
  }
  const double fx = px * v.viewW / v.portW;
  const double fy = py * v.viewH / v.portH;
  if (std::fabs(v.angle) < 0.0001f) {
    *roomX = static_cast<int32_t>(std::rint(v.viewX + fx));
    *roomY = static_cast<int32_t>(std::rint(fy + v.viewY));
    return true;
  }
  const double a = -v.angle * 3.1415927f / 180.0f;
  const double hx = fx - v.viewW / 2.0f;
  const double hy = fy - v.viewH / 2.0f;
  *roomX = static_cast<int32_t>(std::rint(std::cos(a) * hx + (v.viewX + v.viewW / 2.0f) + std::sin(a) * hy));
  *roomY = static_cast<int32_t>(std::rint(v.viewH / 2.0f + v.viewY - std::sin(a) * hx + std::cos(a) * hy));
  return true;
}

bool IsCandidate(const CRoom* room, int32_t index) {
  const MouseView* v = RecordedView(index);
  if (!v || v->surface != -1 || index >= kRoomViews) return false;
  return room->views[index].visible;
}

// The candidate walk from the highest index down: the first view whose port
// (with cameras) or view rectangle (without) holds the point. `last` is the
// lowest-numbered candidate tried; -1 when there was none.
int32_t WalkViews(int32_t x, int32_t y, int32_t* roomX, int32_t* roomY, int32_t* last) {
  *last = -1;
  const CRoom* room = Room_Current();
  if (!room) return -1;
  float ax = 0, ay = 0;
  WindowToSurface(x, y, &ax, &ay);
  const bool cameras = UsesCameras();
  for (int32_t i = kMouseViewCount - 1; i >= 0; --i) {
    if (!IsCandidate(room, i)) continue;
    *last = i;
    const MouseView& v = g_window.views[i];
    int32_t rx = *roomX, ry = *roomY;
    SurfaceToRoom(v, ax, ay, &rx, &ry);
    *roomX = rx;
    *roomY = ry;
    bool inside;
    if (cameras) {
      inside = v.portX <= ax && ax < v.portX + v.portW && v.portY <= ay && ay < v.portY + v.portH;
    } else {
      const float fx = static_cast<float>(rx), fy = static_cast<float>(ry);
      inside = v.viewX <= fx && fx < v.viewX + v.viewW && v.viewY <= fy && fy < v.viewY + v.viewH;
    }
    if (inside) return i;
  }
  return -1;
}

}  // namespace

void Mouse_WindowToRoomForView(int32_t view, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY) {
  const MouseView* v = RecordedView(view);
  if (!v) return;
  float ax = 0, ay = 0;
  WindowToSurface(x, y, &ax, &ay);
  SurfaceToRoom(*v, ax, ay, roomX, roomY);
}

void View_RoomToWindow(int32_t view, float roomX, float roomY, int32_t* x, int32_t* y) {
  *x = static_cast<int32_t>(std::rint(static_cast<double>(roomX)));
  *y = static_cast<int32_t>(std::rint(static_cast<double>(roomY)));
  const MouseView* v = RecordedView(view);
  if (!v || v->viewW == 0.0f || v->viewH == 0.0f) return;
  if (UsesCameras()) {
    Matrix inverse, m;
    if (!CameraMatrices(v->camera, &inverse, &m)) return;
    const float w = At(m, 0, 3) * roomX + At(m, 1, 3) * roomY + At(m, 3, 3);
    const float cx = (At(m, 0, 0) * roomX + At(m, 1, 0) * roomY + At(m, 3, 0)) / w;
    const float cy = (At(m, 0, 1) * roomX + At(m, 1, 1) * roomY + At(m, 3, 1)) / w;
    *x = static_cast<int32_t>(std::trunc((cx * 0.5f + 0.5f) * v->portW + v->portX));
    *y = static_cast<int32_t>(std::trunc((cy * 0.5f + 0.5f) * v->portH + v->portY));
    return;
  }
  const double f = (roomX - v->viewX) * v->portW / v->viewW;
  const double g = (roomY - v->viewY) * v->portH / v->viewH;
  if (std::fabs(v->angle) < 0.01f) {
    *x = static_cast<int32_t>(std::rint(v->portX + f));
    *y = static_cast<int32_t>(std::rint(g + v->portY));
    return;
  }
  const double a = v->angle * 3.1415927f / 180.0f;
  const double d = f - v->portW / 2.0f;
  const double e = g - v->portH / 2.0f;
  *x = static_cast<int32_t>(std::rint(std::cos(a) * d + (v->portW / 2.0f + v->portX) + std::sin(a) * e));
  *y = static_cast<int32_t>(std::rint(v->portH / 2.0f + v->portY - std::sin(a) * d + std::cos(a) * e));
}

void View_ConvertWindowToRoom(int32_t x, int32_t y, int32_t* roomX, int32_t* roomY) {
  int32_t last = -1;
  WalkViews(x, y, roomX, roomY, &last);
  if (last >= 0) return;
  int32_t l = 0, m = 0;
  Window_GetLetterboxOffsets(&l, &m);
  float sx = 1.0f, sy = 1.0f;
  if (const CRoom* room = Room_Current()) {
    const float ww = static_cast<float>(Window_GetWidth() - 2 * l);
    const float wh = static_cast<float>(Window_GetHeight() - 2 * m);
    sx = ww > 0.0f ? static_cast<float>(room->width) / ww : 1.0f;
    sy = wh > 0.0f ? static_cast<float>(room->height) / wh : 1.0f;
  }
  *roomX = static_cast<int32_t>(std::trunc(static_cast<float>(x - l) * sx));
  *roomY = static_cast<int32_t>(std::trunc(static_cast<float>(y - m) * sy));
}

int32_t View_FindAtWindowPoint(int32_t x, int32_t y) {
  int32_t rx = 0, ry = 0, last = -1;
  return WalkViews(x, y, &rx, &ry, &last);
}

int32_t Mouse_GetDeviceX(int32_t device) {
  if (device < 0 || device >= kMouseDevices) return 0;
  if (!Room_Current()) return g_window.mouseX[device];
  int32_t rx = 0, ry = 0;
  View_ConvertWindowToRoom(g_window.mouseX[device], g_window.mouseY[device], &rx, &ry);
  return rx;
}

int32_t Mouse_GetDeviceY(int32_t device) {
  if (device < 0 || device >= kMouseDevices) return 0;
  if (!Room_Current()) return g_window.mouseY[device];
  int32_t rx = 0, ry = 0;
  View_ConvertWindowToRoom(g_window.mouseX[device], g_window.mouseY[device], &rx, &ry);
  return ry;
}

// A view that cannot map gives the window position unchanged.
int32_t Mouse_GetViewX(int32_t view) {
  int32_t rx = g_window.mouseX[0], ry = g_window.mouseY[0];
  Mouse_WindowToRoomForView(view, g_window.mouseX[0], g_window.mouseY[0], &rx, &ry);
  return rx;
}
int32_t Mouse_GetViewY(int32_t view) {
  int32_t rx = g_window.mouseX[0], ry = g_window.mouseY[0];
  Mouse_WindowToRoomForView(view, g_window.mouseX[0], g_window.mouseY[0], &rx, &ry);
  return ry;
}

// --- Monitors ---

int32_t Display_ListMonitors(double left, double top, double right, double bottom, MonitorEntry** out) {
  *out = nullptr;
  const std::vector<platform::MonitorRect> monitors = platform::Display_ListPlatform();
  if (monitors.empty()) return 0;
  auto* list = static_cast<MonitorEntry*>(std::calloc(monitors.size(), sizeof(MonitorEntry)));
  if (!list) return 0;
  for (size_t i = 0; i < monitors.size(); ++i) {
    const platform::MonitorRect& r = monitors[i];
    MonitorEntry& e = list[i];
    e.bounds[0] = r.x;
    e.bounds[1] = r.y;
    e.bounds[2] = static_cast<double>(r.x) + r.width;
    e.bounds[3] = static_cast<double>(r.y) + r.height;
    if (right > e.bounds[0] && left < e.bounds[2] && bottom > e.bounds[1] && top < e.bounds[3]) {
      e.part[0] = std::max(left, e.bounds[0]);
      e.part[1] = std::max(top, e.bounds[1]);
      e.part[2] = std::min(right, e.bounds[2]);
      e.part[3] = std::min(bottom, e.bounds[3]);
    }
  }
  *out = list;
  return static_cast<int32_t>(monitors.size());
}

int32_t Display_FindBestForRect(double x, double y, double w, double h, int32_t count, const MonitorEntry* list,
                                bool nearest) {
  int32_t bestOverlap = -1, bestNear = -1;
  double bestArea = 0.0, bestDistance = 0.0;
  for (int32_t i = 0; i < count; ++i) {
    const double L = list[i].bounds[0], T = list[i].bounds[1], R = list[i].bounds[2], B = list[i].bounds[3];
    const bool apart = L > x + w || x > R || T > y + h || y > B;
    if (!apart) {
      const double area = (std::min(x + w, R) - std::max(x, L)) * (std::min(y + h, B) - std::max(y, T));
      if (bestOverlap < 0 || area > bestArea) {
        bestOverlap = i;
        bestArea = area;
      }
      continue;
    }
    const double gx = L > x + w ? L - (x + w) : (x > R ? x - R : 0.0);
    const double gy = T > y + h ? T - (y + h) : (y > B ? y - B : 0.0);
    const double distance = std::sqrt(gx * gx + gy * gy);
    if (bestNear < 0 || distance < bestDistance) {
      bestNear = i;
      bestDistance = distance;
    }
  }
  if (bestOverlap >= 0) return bestOverlap;
  return nearest ? bestNear : -1;
}

void Window_KeepOnScreen() {
  const int32_t x = Window_GetClientScreenX(), y = Window_GetClientScreenY();
  const int32_t w = Window_GetWidth(), h = Window_GetHeight();
  MonitorEntry* list = nullptr;
  const int32_t count = Display_ListMonitors(x, y, x + w, y + h, &list);
  if (count == 0) return;
  if (Display_FindBestForRect(x, y, w, h, count, list, false) < 0) {
    const int32_t i = Display_FindBestForRect(x, y, w, h, count, list, true);
    const double L = list[i].bounds[0], T = list[i].bounds[1], R = list[i].bounds[2], B = list[i].bounds[3];
    const int32_t nx = x + w < L ? static_cast<int32_t>(L) : (x > R ? static_cast<int32_t>(R) - w : x);
    const int32_t ny = y + h < T ? static_cast<int32_t>(T) : (y > B ? static_cast<int32_t>(B) - h : y);
    Window_SetPosition(nx, ny);
    Window_SetSize(w, h);
    g_window.changed = true;
  }
  std::free(list);
}

double Display_GetFrequency() { return platform::Display_RefreshRatePlatform(g_window.handle); }

// --- Pause events ---

void PauseEvent_Register() { g_window.pausePending = true; }

void PauseEvent_FrameUpdate() {
  if (g_window.pausePending) {
    DebugConsole().Output("Pause event has been registered for this frame\n");
    g_window.pauseRegistered = true;
    g_window.pausePending = false;
  } else if (g_window.pauseRegistered) {
    DebugConsole().Output("Pause event has been unregistered\n");
    g_window.pauseRegistered = false;
  }
}
bool PauseEvent_Registered() { return g_window.pauseRegistered; }

// --- Reset ---

void Display_ResetDefaults() {
  GUI_ResetSize();
  for (MouseView& v : g_window.views) v.recorded = false;
  g_window.viewCount = 0;
}

void Window_ResetState() {
  void* handle = g_window.handle;
  g_window = WindowState{};
  g_window.handle = handle;
}

// The room drawing pass: application surface, views, draw events, the copy
// into the window and the GUI; automatic room cameras and the screen size.
#include "runner/graphics/room_draw.h"

#include <algorithm>
#include <cmath>

#include "runner/graphics/cameras.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/gui_view.h"
#include "runner/graphics/layer_draw.h"
#include "runner/graphics/matrices.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_state.h"
#include "runner/graphics/surfaces.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/graphics/window.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/exception.h"
#include "runner/script/instance.h"
#include "runner/script/world_seam.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/layers/layers.h"
#include "runner/world/objects/object.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/runner.h"
#include "runner/world/run/seams.h"
#include "runner/world/variables/builtin_variables.h"

namespace {

constexpr int32_t kDrawEvent = 8;
constexpr int32_t kPreDraw = 76, kPostDraw = 77, kDrawBegin = 72, kDrawEnd = 73;
constexpr int32_t kGUIBegin = 74, kGUI = 64, kGUIEnd = 75;
constexpr int32_t kViewCount = 8;
constexpr int32_t kCameraCacheSize = 16;

struct CachedCamera {
  bool used = false;
  int64_t stamp = 0;
  float x = 0, y = 0, w = 0, h = 0, angle = 0;
  Matrix view, projection;
};

struct DrawState {
  AppSurfaceState app;
  float portScaleX = 1.0f, portScaleY = 1.0f;
  CullRect cull{0, 0, 0, 0};
  bool drawingGUI = false;
  int32_t currentViewTexture = -1;
  int32_t defaultCamera = -1;
  CachedCamera cache[kCameraCacheSize];
  int64_t frame = 0;
};
DrawState g;


int32_t WindowWidth() { return Window_GetWidth(); }
int32_t WindowHeight() { return Window_GetHeight(); }
uint32_t WindowColour() { return Window_GetColour(); }

void SetCurrentView(int32_t view) { Runner_GameState().viewCurrent = view; }

void ApplyQueued() { Run_FlushInstanceChanges(); }

// The active camera: made active, then its begin script and matrices.
CCamera* ActivateCamera(int32_t id) {
  g_CM().SetActiveCamera(id);
  return g_CM().GetActiveCamera();
}

void SyncApplicationSurfaceVariable() { BuiltinVariables_State().applicationSurface = Surface_GetApplicationSurface(); }

// Step 1 of the pass: the application surface exists at the right size, or
// is gone when disabled.
void PrepareApplicationSurface() {
  AppSurfaceState& app = g.app;
  if (app.enabled) {
    if (!app.inUse && app.startWidth > 0 && app.startHeight > 0) {
      app.width = app.startWidth;
      app.height = app.startHeight;
    }
    int32_t id = Surface_GetApplicationSurface();
    if (!Surface_Exists(id)) {
      if (app.width <= 0 || app.height <= 0) {
        app.width = WindowWidth();
        app.height = WindowHeight();
      }
      id = Surface_Create(app.width, app.height, 6);
      Surface_SetApplicationSurface(id >= 0 ? id : kNoApplicationSurface);
    }
    int32_t w = 0, h = 0;
    if (Surface_TakePendingAppSurfaceSize(&w, &h) && Surface_Resize(Surface_GetApplicationSurface(), w, h)) {
      app.width = w;
      app.height = h;
    }
  } else {
    app.width = WindowWidth();
    app.height = WindowHeight();
    const int32_t id = Surface_GetApplicationSurface();
    if (Surface_Exists(id)) Surface_Free(id, true);
    Surface_SetApplicationSurface(kNoApplicationSurface);
  }
  // Without a device no surface can exist: the pass draws straight into
  // the window.
  app.inUse = app.enabled && Surface_Exists(Surface_GetApplicationSurface());
  SyncApplicationSurfaceVariable();
}

void ClearRoomTarget(const CRoom* room) {
  uint32_t flags = 0;
  if (room->clearDisplayBuffer) flags |= GR_CLEAR_DEPTH;
  if (room->showColour) flags |= GR_CLEAR_COLOUR;
  if (flags == 0) return;
  GR_Clear((room->colour & 0xFFFFFFu) | 0xFF000000u, 1.0f, 0, flags | GR_CLEAR_DEPTH | GR_CLEAR_STENCIL);
}

// A view's followed instance without cameras: an object index names its
// first live instance, a larger value an instance id.
CInstance* FollowTarget(int32_t target) {
  constexpr uint32_t kGone = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_DEFERRED;
  if (target < 0) return nullptr;
  if (target <= 99999) {
    std::vector<CInstance*> own;
    Object_OwnInstances(Object_Get(target), &own);
    for (CInstance* i : own)
      if ((i->m_Instflags & kGone) == 0) return i;
    return nullptr;
  }
  CRoom* room = Room_Current();
  if (room == nullptr) return nullptr;
  for (CInstance* i = room->firstActive; i != nullptr; i = i->nextInRoom)
    if (i->id == target) return (i->m_Instflags & kGone) == 0 ? i : nullptr;
  return nullptr;
}

// One axis of the legacy follow: the new view position.
float FollowAxis(float view, float size, float border, float target, float roomSize, int32_t speed) {
  float next = view;
  if (size <= 2 * border) {
    next = target - size / 2;
  } else if (view > target - border) {
    next = target - border;
  } else if (target + border > view + size) {
    next = target + border - size;
  }
  next = std::max(next, 0.0f);
  next = std::min(next, roomSize - size);
  if (speed >= 0) next = std::clamp(next, view - static_cast<float>(speed), view + static_cast<float>(speed));
  return next;
}

void DrawOneView(CRoom* room, int32_t index) {
  RoomView& view = room->views[index];
  const bool layers = Layers_Active();
  const float savedScaleX = g.portScaleX, savedScaleY = g.portScaleY;
  bool pushed = false;
  if (Surface_Exists(view.surfaceId)) {
    VertexBuilder_Flush();
    if (layers) ActivateCamera(view.cameraId);
    if (Surface_SetTarget(view.surfaceId)) {
      pushed = true;
      g.currentViewTexture = Surface_GetTexture(view.surfaceId);
      GR_SetViewport(0, 0, Surface_GetWidth(view.surfaceId), Surface_GetHeight(view.surfaceId));
    }
  }
  if (!pushed) {
    GR_SetViewport(static_cast<int32_t>(static_cast<float>(view.xport) * g.portScaleX),
                   static_cast<int32_t>(static_cast<float>(view.yport) * g.portScaleY),
                   static_cast<int32_t>(static_cast<float>(view.wport) * g.portScaleX),
                   static_cast<int32_t>(static_cast<float>(view.hport) * g.portScaleY));
  }
  if (layers) {
    if (CCamera* camera = ActivateCamera(view.cameraId)) {
      camera->RunBeginScript();
      camera->ApplyMatrices();
    }
  } else {
    GR_SetView2D(view.xview, view.yview, view.wview, view.hview, view.angle);
  }
  View_DrawContent(View_GetCullRect());
  if (layers) {
    if (CCamera* camera = ActivateCamera(view.cameraId)) camera->RunEndScript();
    g_CM().SetActiveCamera(-1);
  }
  if (pushed) {
    Surface_ResetTarget();
    g.currentViewTexture = -1;
  }
  g.portScaleX = savedScaleX;
  g.portScaleY = savedScaleY;
}

void ReportUnbalancedStack() {
  try {
    Error_Report("Unbalanced surface stack. You MUST use surface_reset_target() for each set.");
  } catch (const ZQFKLException& exception) {
    Run_RequestProcessExit(Exception_HandleUncaught(exception));
  }
}

void DrawCursor() {
  // The cursor sprite draws through the sprite layer once it exists.
}

void AfterChunks() {
  Room_CreateDefaultCamera();
}

// --- Built-ins -----------------------------------------------------------------------------

ZQ_BUILTIN(F_ApplicationSurfaceEnable) {
  builtin::SetReal(result, 0.0);
  if (!builtin::CountIs(argc, 1, "application_surface_enable")) return;
  const bool on = RValue_ToBool(&args[0]);
  if (g.app.enabled) {
    g.app.startWidth = g.app.width;
    g.app.startHeight = g.app.height;
  }
  g.app.enabled = on;
}
ZQ_BUILTIN(F_ApplicationSurfaceDrawEnable) {
  builtin::SetReal(result, 0.0);
  if (!builtin::CountIs(argc, 1, "application_surface_draw_enable")) return;
  g.app.drawEnabled = RValue_ToBool(&args[0]);
}
ZQ_BUILTIN(F_ApplicationSurfaceIsEnabled) {
  builtin::SetBool(result, g.app.enabled);
}
const BuiltinDef kAppSurfaceFunctions[] = {
    {"application_surface_enable", F_ApplicationSurfaceEnable, 1},
    {"application_surface_draw_enable", F_ApplicationSurfaceDrawEnable, 1},
    {"application_surface_is_enabled", F_ApplicationSurfaceIsEnabled, 0},
};

}  // namespace

// --- State ---------------------------------------------------------------------------------

AppSurfaceState& AppSurface_State() { return g.app; }
int32_t Draw_GetCurrentView() { return Runner_GameState().viewCurrent; }
void Draw_SetCurrentView(int32_t view) { SetCurrentView(view); }
bool Draw_IsDrawingGUI() { return g.drawingGUI; }
void Draw_GetPortScale(float* sx, float* sy) {
  *sx = g.portScaleX;
  *sy = g.portScaleY;
}
void Draw_SetPortScale(float sx, float sy) {
  g.portScaleX = sx;
  g.portScaleY = sy;
}
const CullRect& Draw_GetCullRect() { return g.cull; }
void Draw_SetCullRect(const CullRect& cull) { g.cull = cull; }

bool& Draw_CullingOff() {
  static bool off = false;
  return off;
}
int32_t Room_DefaultCamera() { return g.defaultCamera; }

void RoomDraw_Reset() {
  const int32_t id = Surface_GetApplicationSurface();
  if (Surface_Exists(id)) Surface_Free(id, true);
  Surface_SetApplicationSurface(kNoApplicationSurface);
  g = DrawState{};
  const GameFileHeader& header = GameFile_Header();
  g.app.width = header.windowWidth;
  g.app.height = header.windowHeight;
}

// --- The pass ------------------------------------------------------------------------------

void Room_Draw() {
  CRoom* room = Room_Current();
  if (room == nullptr) return;
  ++g.frame;
  const bool layers = Layers_Active();
  const int32_t ww = WindowWidth(), wh = WindowHeight();

  PrepareApplicationSurface();

  GR_SetViewport(0, 0, ww, wh);
  if (layers) {
    Room_ApplyDefaultCamera(0, 0, static_cast<float>(ww), static_cast<float>(wh), 0);
  } else {
    GR_SetView2D(0, 0, static_cast<float>(ww), static_cast<float>(wh), 0);
  }
  g.portScaleX = g.portScaleY = 1.0f;

  const bool clearedByPreDraw = Layers_RunPreDraw(g.cull, kDrawEvent, kPreDraw, room->clearDisplayBuffer);
  bool deferredClear = false;
  if (room->clearDisplayBuffer && !clearedByPreDraw) {
    if (!g.app.inUse) {
      Draw_Clear(WindowColour());
    } else {
      deferredClear = true;
    }
  }

  const bool appPushed = g.app.inUse && Surface_SetTarget(Surface_GetApplicationSurface());

  Views_Update();
  g.currentViewTexture = -1;

  if (room->viewsEnabled) {
    if (room->clearWindowBeforeViews) Draw_Clear(WindowColour());
    for (int32_t i = 0; i < kViewCount; ++i) {
      SetCurrentView(i);
      if (!room->views[i].visible) continue;
      DrawOneView(room, i);
    }
    VertexBuilder_Flush();
  } else {
    SetCurrentView(0);
    VertexBuilder_Flush();
    GR_SetViewport(0, 0, g.app.width, g.app.height);
    const float rw = static_cast<float>(room->width), rh = static_cast<float>(room->height);
    if (layers) {
      Room_ApplyDefaultCamera(0, 0, rw, rh, 0);
      if (CCamera* camera = g_CM().GetActiveCamera()) {
        camera->RunBeginScript();
        camera->ApplyMatrices();
      }
    } else {
      GR_SetView2D(0, 0, rw, rh, 0);
    }
    View_DrawContent(View_GetCullRect());
    if (layers) {
      CCamera* camera = g_CM().GetCamera(g.defaultCamera);
      if (camera == nullptr) camera = g_CM().GetDefaultCamera();
      if (camera != nullptr) camera->RunEndScript();
      g_CM().SetActiveCamera(-1);
    }
  }

  if (appPushed) Surface_ResetTarget();

  GR_SetViewport(0, 0, ww, wh);
  GR_SetView2D(0, 0, static_cast<float>(ww), static_cast<float>(wh), 0);
  g.cull = View_GetCullRect();
  const float savedScaleX = g.portScaleX, savedScaleY = g.portScaleY;
  g.portScaleX = g.portScaleY = 1.0f;
  if (deferredClear) Draw_Clear(WindowColour());

  Layers_RunDrawEvent(g.cull, kDrawEvent, kPostDraw);
  ApplyQueued();

  if (Surface_StackDepth() != 0) {
    ReportUnbalancedStack();
    return;
  }

  g.portScaleX = savedScaleX;
  g.portScaleY = savedScaleY;
  if (layers) Draw_SetDepth(0);

  if (g.app.drawEnabled && g.app.inUse) {
    AppSurface_DrawToWindow(Surface_GetApplicationSurface(), 0, 0, ww, wh,
                            (GR_D3D_DisplayFlags() & DISPLAY_KEEP_ASPECT) != 0, true);
  }

  g.drawingGUI = true;
  View_RestoreGUI();
  Layers_RunDrawEvent(g.cull, kDrawEvent, kGUIBegin);
  ApplyQueued();
  Layers_RunDrawEvent(g.cull, kDrawEvent, kGUI);
  ApplyQueued();
  Layers_RunDrawEvent(g.cull, kDrawEvent, kGUIEnd);
  ApplyQueued();
  g.drawingGUI = false;

  DrawCursor();
  SetCurrentView(0);
}

void View_DrawContent(const CullRect& cull) {
  g.cull = cull;
  if (CRoom* room = Room_Current()) ClearRoomTarget(room);
  Layers_RunDrawEvent(g.cull, kDrawEvent, kDrawBegin);
  ApplyQueued();
  Layers_DrawEvent(g.cull);
  ApplyQueued();
  Layers_RunDrawEvent(g.cull, kDrawEvent, kDrawEnd);
  ApplyQueued();
}

void Views_Update() {
  CRoom* room = Room_Current();
  if (room == nullptr || !room->viewsEnabled) return;
  const bool layers = Layers_Active();
  for (int32_t i = 0; i < kViewCount; ++i) {
    RoomView& view = room->views[i];
    if (!view.visible) continue;
    if (layers) {
      if (view.cameraId == -1) continue;
      if (CCamera* camera = g_CM().GetCamera(view.cameraId)) {
        SetCurrentView(i);
        camera->UpdateFollow();
        SetCurrentView(0);
      }
      continue;
    }
    CInstance* target = FollowTarget(view.object);
    if (target == nullptr) continue;
    target->ComputeBoundingBox(false);
    const float ix = std::floor(target->x), iy = std::floor(target->y);
    view.xview = FollowAxis(view.xview, view.wview, static_cast<float>(view.hborder), ix,
                            static_cast<float>(room->width), view.hspeed);
    view.yview = FollowAxis(view.yview, view.hview, static_cast<float>(view.vborder), iy,
                            static_cast<float>(room->height), view.vspeed);
  }
  float left = 999999.0f, top = 999999.0f, right = -999999.0f, bottom = -999999.0f;
  bool any = false;
  for (const RoomView& view : room->views) {
    if (!view.visible) continue;
    any = true;
    left = std::min(left, static_cast<float>(view.xport));
    top = std::min(top, static_cast<float>(view.yport));
    right = std::max(right, static_cast<float>(view.xport + view.wport));
    bottom = std::max(bottom, static_cast<float>(view.yport + view.hport));
  }
  // No visible view (or ports of no extent) leaves the scale at 1 rather
  // than dividing by zero.
  if (any && right > left && bottom > top) {
    g.portScaleX = static_cast<float>(g.app.width) / (right - left);
    g.portScaleY = static_cast<float>(g.app.height) / (bottom - top);
  }
}

void Room_SetScreenSize() {
  CRoom* room = Room_Current();
  if (room == nullptr) return;
  int32_t w = 8, h = 8;
  if (room->viewsEnabled) {
    for (const RoomView& view : room->views) {
      if (!view.visible) continue;
      w = std::max(w, view.xport + view.wport);
      h = std::max(h, view.yport + view.hport);
    }
  } else {
    w = room->width;
    h = room->height;
  }
  w = std::min(w, WindowWidth());
  h = std::min(h, WindowHeight());
  int32_t cw = 0, ch = 0;
  GR_GetScreenSize(&cw, &ch);
  if (w != cw || h != ch) GR_SetScreenSize(w, h);
}

void AppSurface_ComputeRect(int32_t surfaceWidth, int32_t surfaceHeight, int32_t windowWidth, int32_t windowHeight,
                            bool keepAspect, float out[4]) {
  const float sw = static_cast<float>(surfaceWidth), sh = static_cast<float>(surfaceHeight);
  const float w = static_cast<float>(windowWidth), h = static_cast<float>(windowHeight);
  out[0] = 0, out[1] = 0, out[2] = w, out[3] = h;
  if (!keepAspect || sw <= 0 || sh <= 0 || w <= 0 || h <= 0) return;
  const float surfaceAspect = sw / sh, windowAspect = w / h;
  if (windowAspect < surfaceAspect) {
    // Taller than the surface: full width, bars above and below.
    const float drawn = w / surfaceAspect;
    out[1] = (h - drawn) / 2.0f;
    out[3] = drawn;
  } else if (windowAspect > surfaceAspect) {
    const float drawn = h * surfaceAspect;
    out[0] = (w - drawn) / 2.0f;
    out[2] = drawn;
  }
}

void AppSurface_DrawToWindow(int32_t surface, int32_t x, int32_t y, int32_t width, int32_t height, bool keepAspect,
                             bool disableStates) {
  VertexBuilder_Flush();
  if (Surface_GetTexture(surface) < 0 || GR_D3D_Device == nullptr) return;
  RenderStateManager& rs = RenderStates();
  if (disableStates) {
    rs.PushStates();
    for (int32_t state : {RS_CULLMODE, RS_ZTESTENABLE, RS_FOGENABLE, RS_BLENDENABLE, RS_ALPHATESTENABLE,
                          RS_STENCILENABLE, RS_LIGHTINGENABLE})
      rs.SetRenderState(state, 0);
  }
  float rect[4];
  AppSurface_ComputeRect(Surface_GetWidth(surface), Surface_GetHeight(surface), width, height, keepAspect, rect);
  Draw_SurfaceStretchedExt(surface, rect[0] + static_cast<float>(x), rect[1] + static_cast<float>(y), rect[2],
                           rect[3], 0xFFFFFFu, 1.0f);
  VertexBuilder_Flush();
  if (disableStates) {
    // Only the horizontal extent is recorded; the mapping takes the whole
    // window height.
    Window_RecordDrawnRect(static_cast<int32_t>(rect[0]) + x, 0, static_cast<int32_t>(rect[0] + rect[2]) + x,
                           WindowHeight());
    rs.PopStates(true);
  }
}

void View_SetFromRect(float x, float y, float width, float height, float angle, int32_t cameraId) {
  CCamera* camera = g_CM().GetCamera(cameraId);
  if (camera == nullptr) return;
  // An orthographic camera follows the rectangle with a cached ortho view; a
  // perspective one gets a perspective look at it.
  const bool automatic = camera->Is2D();
  if (automatic) {
    constexpr float kEps = 0.00001f;
    for (CachedCamera& c : g.cache) {
      if (!c.used) continue;
      if (std::fabs(c.x - x) <= kEps && std::fabs(c.y - y) <= kEps && std::fabs(c.w - width) <= kEps &&
          std::fabs(c.h - height) <= kEps && std::fabs(c.angle - angle) <= kEps) {
        c.stamp = g.frame;
        camera->SetViewX(x), camera->SetViewY(y), camera->SetViewWidth(width), camera->SetViewHeight(height);
        camera->SetViewAngle(angle);
        camera->SetViewMatrix(c.view);
        camera->SetProjectionMatrix(c.projection);
        camera->ApplyMatrices();
        return;
      }
    }
    camera->SetViewX(x), camera->SetViewY(y), camera->SetViewWidth(width), camera->SetViewHeight(height);
    camera->SetViewAngle(angle);
    camera->BuildViewOrtho(x + width / 2, y + height / 2);
    camera->ApplyMatrices();
    CachedCamera* slot = nullptr;
    for (CachedCamera& c : g.cache) {
      if (!c.used) {
        slot = &c;
        break;
      }
      if (slot == nullptr || c.stamp < slot->stamp) slot = &c;
    }
    slot->used = true;
    slot->stamp = g.frame;
    slot->x = x, slot->y = y, slot->w = width, slot->h = height, slot->angle = angle;
    camera->GetViewMatrix(&slot->view);
    camera->GetProjectionMatrix(&slot->projection);
    return;
  }
  const float a = angle * kMatrixDegToRad;
  Matrix lookAt, perspective;
  const float cx = x + width / 2, cy = y + height / 2;
  Matrix_BuildLookAt(&lookAt, cx, cy, -width, cx, cy, 0, std::sin(-a), std::cos(-a), 0);
  Matrix_BuildPerspective(&perspective, 1.0f, -(height / width), 1.0f, 32000.0f);
  camera->SetViewMatrix(lookAt);
  camera->SetProjectionMatrix(perspective);
  camera->ApplyMatrices();
  View_ComputeCullRect(x, y, width, height, angle);
}

void Room_ApplyDefaultCamera(float x, float y, float width, float height, float angle) {
  if (View_SetDefault2D(x, y, width, height, angle)) g.cull = View_GetCullRect();
}

void Room_CreateDefaultCamera() {
  CCamera* camera = g_CM().CreateCamera();
  g.defaultCamera = camera != nullptr ? camera->GetID() : -1;
  for (CachedCamera& c : g.cache) c.used = false;
}

void Register_AppSurfaceFunctions() { Builtin_RegisterTable(kAppSurfaceFunctions); }

void RoomDraw_Install() {
  GraphicsSeam& seam = Seam_Graphics();
  seam.drawRoom = Room_Draw;
  seam.setScreenSize = Room_SetScreenSize;
  GameFileHooks& hooks = GameFile_Hooks();
  GameFile_AddAfterChunks(&AfterChunks);
  Runner_AddFamilyRegistration("Graphic..", &Register_AppSurfaceFunctions);
  LayerDraw_Install();
  RoomDraw_Reset();
}

// The GUI layer's size, the GUI view of the window, and the default 2D view
// through the room's view camera.
#include "runner/graphics/gui_view.h"

#include <cmath>

#include "runner/graphics/cameras.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/room_draw.h"
#include "runner/graphics/surfaces.h"
#include "runner/graphics/window.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"

namespace {

struct GUISize {
  int32_t width = -1, height = -1;
  bool maximise = false;
  float scaleX = 1.0f, scaleY = 1.0f;
  float offsetX = kGUIOffsetUnset, offsetY = kGUIOffsetUnset;
};
GUISize g_gui;

bool HasApplicationSurface() { return Surface_Exists(Surface_GetApplicationSurface()); }

// The GUI area before any maximise scale: the size set, else the
// application surface, else the back buffer.
void GUIArea(int32_t* width, int32_t* height) {
  *width = g_gui.width;
  *height = g_gui.height;
  const int32_t app = Surface_GetApplicationSurface();
  const bool surface = HasApplicationSurface();
  if (*width < 0) *width = surface ? Surface_GetWidth(app) : BackBuffer_GetWidth();
  if (*height < 0) *height = surface ? Surface_GetHeight(app) : BackBuffer_GetHeight();
}

// A change made during the GUI events shows in the rest of them; while a
// surface is the target it shows once the surface is reset.
void Recompute() {
  if (GR_D3D_Device != nullptr && Draw_IsDrawingGUI() && Surface_StackDepth() == 0) View_RestoreGUI();
}

int32_t GUIExtent(int32_t set, int32_t client, int32_t surface, float scale) {
  int32_t size = set;
  if (size < 0) size = (g_gui.maximise || !HasApplicationSurface()) ? client : surface;
  const float divisor = scale == 0.0f ? 1.0f : scale;
  return static_cast<int32_t>(std::trunc(static_cast<float>(size) / divisor));
}

ZQ_BUILTIN(F_DisplayGetGUIWidth) { builtin::SetReal(result, GUI_GetWidth()); }
ZQ_BUILTIN(F_DisplayGetGUIHeight) { builtin::SetReal(result, GUI_GetHeight()); }
ZQ_BUILTIN(F_DisplaySetGUISize) {
  builtin::FixedArgs<2> a(args, argc);
  GUI_SetSize(RValue_ToInt32(a + 0), RValue_ToInt32(a + 1));
  builtin::SetReal(result, 0.0);
}
ZQ_BUILTIN(F_DisplaySetGUIMaximise) {
  builtin::FixedArgs<4> a(args, argc);
  float value[4] = {1.0f, 1.0f, kGUIOffsetUnset, kGUIOffsetUnset};
  // Exactly (-1, -1) asks for the window at scale 1.
  const bool reset = argc == 2 && RValue_ToReal(a + 0) == -1.0 && RValue_ToReal(a + 1) == -1.0;
  if (!reset) {
    for (int32_t i = 0; i < argc && i < 4; ++i) value[i] = static_cast<float>(RValue_ToReal(a + i));
  }
  GUI_SetMaximise(value[0], value[1], value[2], value[3]);
}

const BuiltinDef kGUIFunctions[] = {
    {"display_get_gui_width", F_DisplayGetGUIWidth, 0},
    {"display_get_gui_height", F_DisplayGetGUIHeight, 0},
    {"display_set_gui_size", F_DisplaySetGUISize, 2},
    {"display_set_gui_maximise", F_DisplaySetGUIMaximise, 2},
    {"display_set_gui_maximize", F_DisplaySetGUIMaximise, 2},
};

}  // namespace

void GUI_SetSize(int32_t width, int32_t height) {
  g_gui = GUISize{};
  g_gui.width = width;
  g_gui.height = height;
  Recompute();
}

void GUI_SetMaximise(float xscale, float yscale, float xoffset, float yoffset) {
  g_gui = GUISize{};
  g_gui.maximise = true;
  g_gui.scaleX = xscale;
  g_gui.scaleY = yscale;
  g_gui.offsetX = xoffset;
  g_gui.offsetY = yoffset;
  Recompute();
}

int32_t GUI_GetWidth() {
  const int32_t app = Surface_GetApplicationSurface();
  return GUIExtent(g_gui.width, Window_GetClientWidth(), Surface_GetWidth(app), g_gui.scaleX);
}

int32_t GUI_GetHeight() {
  const int32_t app = Surface_GetApplicationSurface();
  return GUIExtent(g_gui.height, Window_GetClientHeight(), Surface_GetHeight(app), g_gui.scaleY);
}

void GUI_ResetSize() { g_gui = GUISize{}; }

void Draw_ComputeGUIMatrices(Matrix* view, Matrix* inverse, float* sx, float* sy, float* ox, float* oy) {
  Matrix_Identity(view);
  Matrix_Identity(inverse);
  int32_t guiW = 0, guiH = 0;
  GUIArea(&guiW, &guiH);
  const float backW = static_cast<float>(BackBuffer_GetWidth()), backH = static_cast<float>(BackBuffer_GetHeight());
  if (g_gui.maximise) {
    const float halfW = std::floor(backW / 2.0f), halfH = std::floor(backH / 2.0f);
    *ox = g_gui.offsetX == kGUIOffsetUnset ? -halfW : g_gui.offsetX - halfW;
    *oy = g_gui.offsetY == kGUIOffsetUnset ? -halfH : g_gui.offsetY - halfH;
    *sx = g_gui.scaleX;
    *sy = g_gui.scaleY;
  } else {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    Window_GetLetterboxRect(&left, &top, &right, &bottom);
    float width = static_cast<float>(right - left), height = static_cast<float>(bottom - top);
    // No letterbox recorded yet: the GUI spans the window.
    if (width <= 0 || height <= 0) {
      width = static_cast<float>(Window_GetWidth());
      height = static_cast<float>(Window_GetHeight());
    }
    *sx = guiW > 0 ? width / static_cast<float>(guiW) : 1.0f;
    *sy = guiH > 0 ? height / static_cast<float>(guiH) : 1.0f;
    *ox = -width / 2.0f;
    *oy = -height / 2.0f;
  }
  view->m[0] *= *sx, view->m[4] *= *sx, view->m[8] *= *sx;
  view->m[1] *= *sy, view->m[5] *= *sy, view->m[9] *= *sy;
  view->m[12] += *ox, view->m[13] += *oy, view->m[14] += 16000.0f;
  // A zero scale has no inverse: the inverse then keeps scale 1.
  const float ix = *sx != 0.0f ? 1.0f / *sx : 1.0f, iy = *sy != 0.0f ? 1.0f / *sy : 1.0f;
  inverse->m[0] *= ix, inverse->m[4] *= ix, inverse->m[8] *= ix;
  inverse->m[1] *= iy, inverse->m[5] *= iy, inverse->m[9] *= iy;
  inverse->m[12] += -(backW / 2.0f + *ox) * ix;
  inverse->m[13] += -(backH / 2.0f + *oy) * iy;
  inverse->m[14] -= 1.0f;
}

void View_RestoreGUI() {
  // The GUI matrices place GUI points in window pixels, so the viewport is
  // the whole window.
  const int32_t w = Window_GetWidth(), h = Window_GetHeight();
  GR_SetViewport(0, 0, w, h);
  Matrix projection, view, inverse;
  Matrix_BuildOrtho(&projection, static_cast<float>(w), -static_cast<float>(h), 1.0f, 32000.0f);
  float sx, sy, ox, oy;
  Draw_ComputeGUIMatrices(&view, &inverse, &sx, &sy, &ox, &oy);
  Matrix_SetWorldViewProjection(nullptr, &view, &projection);
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  if (!(sx > 0.0f) || !(sy > 0.0f)) {
    // A window of no size (minimised) or a flipped scale: cull against the
    // whole window rather than an inverted rectangle.
    Draw_SetCullRect(CullRect{0, 0, fw, fh});
    return;
  }
  CullRect cull;
  cull.left = static_cast<float>(static_cast<int32_t>(std::floor((-fw / 2 - ox) / sx)));
  cull.right = static_cast<float>(static_cast<int32_t>(std::ceil((fw / 2 - ox) / sx)));
  cull.top = static_cast<float>(static_cast<int32_t>(std::floor((-fh / 2 - oy) / sy)));
  cull.bottom = static_cast<float>(static_cast<int32_t>(std::ceil((fh / 2 - oy) / sy)));
  Draw_SetCullRect(cull);
}

int32_t View_Default2DCamera() {
  CCamera* camera = g_CM().GetCamera(Room_DefaultCamera());
  if (camera == nullptr) camera = g_CM().GetDefaultCamera();
  return camera != nullptr ? camera->GetID() : -1;
}

bool View_SetDefault2D(float x, float y, float width, float height, float angle) {
  const int32_t camera = View_Default2DCamera();
  if (camera < 0) return false;
  View_SetFromRect(x, y, width, height, angle, camera);
  g_CM().SetActiveCamera(camera);
  return true;
}

void Register_GUIFunctions() { Builtin_RegisterTable(kGUIFunctions); }

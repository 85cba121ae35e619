// The surface table, the surface stack over the render-target levels, reading
// surfaces back, and drawing them.
#include "runner/graphics/surfaces.h"

#include <cstring>
#include <memory>
#include <unordered_map>

#include "runner/core/console.h"
#include "runner/graphics/bitmap_image.h"
#include "runner/graphics/cameras.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/gui_view.h"
#include "runner/graphics/matrices.h"
#include "runner/graphics/room_draw.h"
#include "runner/graphics/texture_draw.h"
#include "runner/graphics/texture_table.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/script/error.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/variables/builtin_variables.h"

namespace {

struct StackRecord {
  int32_t viewport[4] = {};
  float view[5] = {};  // x, y, width, height, angle
  Matrix viewMatrix{};
  Matrix projectionMatrix{};
  int32_t camera = -1;
  int32_t targets[4] = {-1, -1, -1, -1};
};

struct SurfaceState {
  std::unordered_map<int32_t, std::unique_ptr<Surface>> table;
  int32_t nextId = 0;
  int32_t appSurface = kNoApplicationSurface;
  int32_t appWidth = 1, appHeight = 1;
  bool pendingApp = false;
  int32_t pendingWidth = 0, pendingHeight = 0;
  bool depth = true;
  int32_t targets[4] = {-1, -1, -1, -1};
  StackRecord stack[kSurfaceStackMax];
  int32_t depthCount = 0;  // saved records
};

SurfaceState& S() {
  static SurfaceState state;
  return state;
}

// Largest side a surface may have: the device's texture limit, or a generous
// bound before a device reports one.
int32_t MaxSide() {
  const int32_t max = GR_Texture_MaxSize();
  return max > 2048 ? max : 16384;
}

GPUTexture* TextureOf(const Surface* s) {
  if (!s || s->textureId < 0) return nullptr;
  return Texture_GetGPUTexture(s->textureId);
}

void SetAppCache(int32_t width, int32_t height) {
  S().appWidth = width;
  S().appHeight = height;
}

void RemoveRecord(int32_t id) {
  auto it = S().table.find(id);
  if (it == S().table.end()) return;
  if (it->second->textureId >= 0) Texture_FreeGPU(it->second->textureId);
  S().table.erase(it);
}

}  // namespace

// --- Table ---

int32_t Surface_CreateWithID(int32_t width, int32_t height, int32_t id, int32_t format) {
  SurfaceState& st = S();
  Surface* record = nullptr;
  if (id >= 0) {
    record = Surface_Find(id);
    if (!record) return -1;
  }
  // Refused before anything is allocated: a zero, negative or oversized side.
  const int32_t max = MaxSide();
  if (width <= 0 || height <= 0 || width > max || height > max || !Surface_IsValidFormat(format)) {
    if (record) {
      if (id == st.appSurface) SetAppCache(1, 1);
      RemoveRecord(id);
    }
    return -1;
  }
  if (!record) {
    while (st.table.count(st.nextId) != 0) ++st.nextId;
    id = st.nextId++;
    auto fresh = std::make_unique<Surface>();
    fresh->id = id;
    record = fresh.get();
    st.table.emplace(id, std::move(fresh));
  } else if (record->textureId >= 0) {
    Texture_FreeGPU(record->textureId);
    record->textureId = -1;
  }

  int32_t textureId;
  if (st.depth) {
    textureId = Texture_CreateEmpty(width, height, true, 0, format);
  } else {
    GPUTexture* texture = GR_Texture_New(width, height, 0, GPUTEX_CREATE_RENDER_TARGET, format);
    textureId = Texture_CreateFromGPUTexture(texture, width, height);
  }
  GPUTexture* texture = textureId >= 0 ? Texture_GetGPUTexture(textureId) : nullptr;
  // With a device the render target is made now, so a size or format the
  // device refuses fails here rather than at the first draw.
  if (texture && GR_D3D_Device) {
    GR_Texture_EnsureUploaded(texture, TextureResolve::No);
    if (!texture->device) {
      Texture_FreeGPU(textureId);
      texture = nullptr;
    }
  }
  if (!texture) {
    if (textureId >= 0 && Texture_GetIfValid(textureId)) Texture_FreeGPU(textureId);
    if (id == st.appSurface) SetAppCache(1, 1);
    st.table.erase(id);
    return -1;
  }
  record->textureId = textureId;
  record->width = width;
  record->height = height;
  if (id == st.appSurface) SetAppCache(width, height);
  return id;
}

bool Surface_Exists(int32_t id) { return S().table.count(id) != 0; }

Surface* Surface_Find(int32_t id) {
  auto it = S().table.find(id);
  return it == S().table.end() ? nullptr : it->second.get();
}

int32_t Surface_GetTexture(int32_t id) {
  const Surface* s = Surface_Find(id);
  return s ? s->textureId : -1;
}

int32_t Surface_GetWidth(int32_t id) {
  if (id == S().appSurface) return S().appWidth;
  const Surface* s = Surface_Find(id);
  return s ? s->width : -1;
}

int32_t Surface_GetHeight(int32_t id) {
  if (id == S().appSurface) return S().appHeight;
  const Surface* s = Surface_Find(id);
  return s ? s->height : -1;
}

int32_t Surface_GetFormat(int32_t id) {
  const GPUTexture* t = TextureOf(Surface_Find(id));
  return t ? t->format : 0;
}

bool Surface_Resize(int32_t id, int32_t width, int32_t height) {
  if (Surface_IsTargetInUse(id)) {
    Error_Report(
        "Surface in use via surface_set_target(). It can not be resized until it has been removed from the surface "
        "stack.");
    return false;
  }
  VertexBuilder_Flush();
  Surface* s = Surface_ReleaseTexture(id);
  if (!s) return false;
  s->textureId = -1;
  s->width = 0;
  if (id == S().appSurface) SetAppCache(1, 1);
  return Surface_CreateWithID(width, height, id, TEXFMT_RGBA8) >= 0;
}

void Surface_Free(int32_t id, bool force) {
  if (id == S().appSurface && !force) return;
  if (!Surface_Exists(id)) return;
  VertexBuilder_Flush();
  Surface_ReleaseTexture(id);
  S().table.erase(id);
}

Surface* Surface_ReleaseTexture(int32_t id) {
  Surface* s = Surface_Find(id);
  if (!s) return nullptr;
  for (int32_t slot = 0; slot < 4; ++slot) {
    if (S().targets[slot] == id) {
      Surface_ResetTarget();
      break;
    }
  }
  if (s->textureId >= 0) Texture_FreeGPU(s->textureId);
  s->textureId = -1;
  return s;
}

void Surface_FreeAll() {
  SurfaceState& st = S();
  for (auto& [id, s] : st.table) {
    if (s->textureId >= 0) Texture_FreeGPU(s->textureId);
  }
  st.table.clear();
  Surface_SetApplicationSurface(kNoApplicationSurface);
}

int32_t Surface_Count() { return int32_t(S().table.size()); }

// --- Application surface ---

int32_t Surface_GetApplicationSurface() { return S().appSurface; }

void Surface_SetApplicationSurface(int32_t id) {
  S().appSurface = id;
  const Surface* s = Surface_Find(id);
  if (s) SetAppCache(s->width, s->height);
  BuiltinVariables_State().applicationSurface = id;
}

void Surface_SetPendingAppSurfaceSize(int32_t width, int32_t height) {
  S().pendingApp = true;
  S().pendingWidth = width;
  S().pendingHeight = height;
}

bool Surface_TakePendingAppSurfaceSize(int32_t* width, int32_t* height) {
  if (!S().pendingApp) return false;
  S().pendingApp = false;
  *width = S().pendingWidth;
  *height = S().pendingHeight;
  return true;
}

// --- Formats and depth ---

const char* Surface_FormatName(int32_t format) {
  switch (format) {
    case 6: return "surface_rgba8unorm";
    case 9: return "surface_r16float";
    case 10: return "surface_r32float";
    case 11: return "surface_rgba4unorm";
    case 12: return "surface_r8unorm";
    case 13: return "surface_rg8unorm";
    case 14: return "surface_rgba16float";
    case 15: return "surface_rgba32float";
    default: return "surface_unknown";
  }
}

bool Surface_IsValidFormat(int32_t format) { return format == 6 || (format >= 9 && format <= 15); }
void Surface_SetDepthEnabled(bool on) { S().depth = on; }
bool Surface_DepthEnabled() { return S().depth; }

// --- Target set and stack ---

bool Surface_IsTargetInUse(int32_t id) {
  const SurfaceState& st = S();
  for (int32_t slot = 0; slot < 4; ++slot) {
    if (st.targets[slot] == id) return true;
  }
  for (int32_t r = 0; r < st.depthCount; ++r) {
    for (int32_t slot = 0; slot < 4; ++slot) {
      if (st.stack[r].targets[slot] == id) return true;
    }
  }
  return false;
}

bool Surface_SetTargetExt(int32_t slot, int32_t id) {
  SurfaceState& st = S();
  if (slot < 0 || slot > 3) return false;
  const bool change = st.targets[slot] != id;
  if (change) {
    if (!GR_D3D_Device) return false;
    VertexBuilder_Flush();
  }
  Surface* s = Surface_Find(id);
  if (!s) {
    Error_Report("Trying to set a surface target that does not exist.");
    return false;
  }
  GPUTexture* texture = TextureOf(s);
  if (!texture) return false;
  if (st.depthCount >= kSurfaceStackMax) {
    Error_Report("Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
    return false;
  }
  if (slot != 0) {
    if (!change) return true;
    st.targets[slot] = id;
    return GR_Target_Set(slot, texture);
  }

  StackRecord record;
  GR_D3D_GetViewport(&record.viewport[0], &record.viewport[1], &record.viewport[2], &record.viewport[3]);
  View_Get2D(record.view);
  Matrix_Get(MATRIX_VIEW, &record.viewMatrix);
  Matrix_Get(MATRIX_PROJECTION, &record.projectionMatrix);
  std::memcpy(record.targets, st.targets, sizeof(record.targets));
  const bool cameras = GameFile_Header().majorVersion > 1;
  if (cameras && g_CM().GetActiveCamera()) record.camera = g_CM().GetActiveCamera()->GetID();
  if (change) {
    // A failed push leaves no record: the stack and the render-target levels
    // must stay in step, or a later reset pops a level never pushed.
    if (!GR_Target_Push()) {
      Error_Report("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
      return false;
    }
  }
  st.stack[st.depthCount++] = record;
  if (change) {
    GR_Target_Set(0, texture);
    GR_SetViewport(0, 0, s->width, s->height);
    // The surface is drawn through a plain 2D view of itself: with cameras
    // the room's view camera points at it and becomes the active one.
    const float w = float(s->width), h = float(s->height);
    if (!cameras || !View_SetDefault2D(0.0f, 0.0f, w, h, 0.0f)) GR_SetView2D(0.0f, 0.0f, w, h, 0.0f);
    st.targets[0] = id;
  }
  return true;
}

namespace {

// The viewport, camera and matrices a record saved, after its level is
// popped.
void RestoreView(const StackRecord& record) {
  GR_SetViewport(record.viewport[0], record.viewport[1], record.viewport[2], record.viewport[3]);
  const float* v = record.view;
  if (GameFile_Header().majorVersion <= 1) {
    GR_SetView2D(v[0], v[1], v[2], v[3], v[4]);
    return;
  }
  // A saved camera that still exists comes back as it was, unless it is the
  // view camera the set-up pointed at the surface: that one lost its view.
  const bool ownCamera = record.camera >= 0 && g_CM().GetCamera(record.camera) != nullptr &&
                         record.camera != View_Default2DCamera();
  if (ownCamera) {
    g_CM().SetActiveCamera(record.camera);
  } else if (CCamera* active = g_CM().GetActiveCamera()) {
    View_SetFromRect(v[0], v[1], v[2], v[3], v[4], active->GetID());
  } else {
    GR_SetView2D(v[0], v[1], v[2], v[3], v[4]);
  }
  // The saved matrices win over the rebuilt ones: the view may have been a
  // 3D camera's.
  Matrix_SetWorldViewProjection(nullptr, &record.viewMatrix, &record.projectionMatrix);
  // The remembered 2D view and cull rectangle follow the camera brought back.
  if (ownCamera) View_ComputeFromMatrices(record.viewMatrix, record.projectionMatrix, nullptr, nullptr);
}

}  // namespace

bool Surface_ResetTarget() {
  SurfaceState& st = S();
  if (st.depthCount == 0) {
    Error_Report("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
    return false;
  }
  const StackRecord& record = st.stack[st.depthCount - 1];
  const bool popLevel = std::memcmp(record.targets, st.targets, sizeof(st.targets)) != 0;
  if (popLevel) {
    if (!GR_D3D_Device) return false;
    VertexBuilder_Flush();
    GR_Target_Pop();
  }
  --st.depthCount;
  std::memcpy(st.targets, record.targets, sizeof(st.targets));
  if (st.depthCount == 0 && Draw_IsDrawingGUI()) {
    // Back to the window during the GUI events: the GUI's own view.
    View_RestoreGUI();
  } else if (popLevel) {
    RestoreView(record);
  }
  return true;
}

int32_t Surface_GetTarget() { return S().targets[0]; }

int32_t Surface_GetTargetExt(int32_t slot) {
  if (slot < 0 || slot > 3) return -1;
  return S().targets[slot];
}

int32_t Surface_StackDepth() { return S().depthCount; }

void SurfaceStack_ForgetCamera(int32_t cameraId) {
  SurfaceState& st = S();
  for (int32_t r = 0; r < st.depthCount; ++r) {
    if (st.stack[r].camera == cameraId) st.stack[r].camera = -2;
  }
}

void SurfaceStack_Reset() {
  SurfaceState& st = S();
  st.depthCount = 0;
  for (int32_t& t : st.targets) t = -1;
  st.nextId = 0;
  st.pendingApp = false;
}

// --- Reading back ---

std::unique_ptr<TBitmap> GR_Surface_Screenshot_Part(int32_t id, int32_t x, int32_t y, int32_t width,
                                                    int32_t height) {
  if (!GR_D3D_Device) return nullptr;
  Surface* s = Surface_Find(id);
  GPUTexture* texture = TextureOf(s);
  if (!texture) return nullptr;
  VertexBuilder_Flush();
  if (texture->format != TEXFMT_RGBA8) {
    DebugConsole_Printf("GR_Surface_Screenshot_Part - can't add surface with format %s, must be %s\n",
                        Surface_FormatName(texture->format), "surface_rgba8unorm");
    return nullptr;
  }
  if (width <= 0 || height <= 0) return nullptr;
  if (x < 0 || y < 0 || int64_t(x) + width > s->width || int64_t(y) + height > s->height) {
    DebugConsole_Printf("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x, y,
                        width, height);
  }
  // The read-back zeroes what lies outside the texture.
  std::unique_ptr<uint8_t[]> block(GR_Texture_ReadRect(texture, x, y, width, height));
  if (!block) return nullptr;
  std::unique_ptr<TBitmap> bitmap = TBitmap::Create();
  bitmap->SetPixelKind(PIXEL_32BIT);
  bitmap->SetWidth(width);
  bitmap->SetHeight(height);
  for (int32_t row = 0; row < height; ++row) {
    uint8_t* out = nullptr;
    int32_t rowBytes = 0;
    bitmap->Lock(row, &out, &rowBytes);
    if (out) std::memcpy(out, block.get() + size_t(row) * width * 4, size_t(width) * 4);
    bitmap->Unlock();
  }
  return bitmap;
}

// --- Drawing ---

void Draw_Surface(int32_t id, float x, float y) {
  const Surface* s = Surface_Find(id);
  if (s) GR_Texture_DrawSimple(s->textureId, x, y);
}

void Draw_SurfaceExt(int32_t id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                     float alpha) {
  const Surface* s = Surface_Find(id);
  if (s) GR_Texture_Draw(s->textureId, 0, 0, x, y, xscale, yscale, angle * kMatrixDegToRad, colour, alpha);
}

void Draw_SurfaceGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha) {
  const Surface* s = Surface_Find(id);
  if (s) {
    GR_Texture_DrawGeneral(s->textureId, left, top, width, height, x, y, xscale, yscale, angle * kMatrixDegToRad, c1,
                           c2, c3, c4, alpha);
  }
}

bool Draw_SurfacePart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, uint32_t colour, float alpha) {
  const Surface* s = Surface_Find(id);
  if (!s) {
    Error_Report("Trying to use non-existing surface.");
    return false;
  }
  return GR_Texture_DrawPart(s->textureId, left, top, width, height, x, y, xscale, yscale, 0.0f, colour, alpha);
}

void Draw_SurfaceStretchedExt(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha) {
  const Surface* s = Surface_Find(id);
  if (!s || width <= 0 || height <= 0 || s->width <= 0 || s->height <= 0) return;
  GR_Texture_Draw(s->textureId, 0, 0, x, y, width / float(s->width), height / float(s->height), 0.0f, colour, alpha);
}

void Draw_SurfaceTiled(int32_t id, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                       float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                       float alpha) {
  const Surface* s = Surface_Find(id);
  if (s) {
    GR_Texture_DrawTiled(s->textureId, 0, 0, x, y, xscale, yscale, tileX, tileY, areaLeft, areaTop, areaWidth,
                         areaHeight, colour, alpha);
  }
}

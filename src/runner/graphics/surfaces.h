// Surfaces: render-target textures scripts draw into, held by integer id, and
// the surface stack that surface_set_target / surface_reset_target push and
// pop (saving the viewport, the view or camera and the target set). Also the
// application surface's id and its cached size, reading surfaces back, and
// drawing them.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

class TBitmap;

// The id the application surface has while there is none.
inline constexpr int32_t kNoApplicationSurface = int32_t(0xFEEEDEADu);
// Saved records of the surface stack.
inline constexpr int32_t kSurfaceStackMax = 17;
// Largest side surface_resize accepts.
inline constexpr int32_t kSurfaceMaxResize = 8192;

struct Surface {
  int32_t id = -1;
  int32_t textureId = -1;  // -1 while being re-created
  int32_t width = 0, height = 0;
};

// --- Table ---
// id < 0: a new surface under a new id; else re-creation of the existing
// surface with that id (-1 when it does not exist). -1 on failure, and then
// no record is left behind (an existing one is removed too). A zero,
// negative or oversized size is refused without allocating.
int32_t Surface_CreateWithID(int32_t width, int32_t height, int32_t id, int32_t format);
inline int32_t Surface_Create(int32_t width, int32_t height, int32_t format = 6) {
  return Surface_CreateWithID(width, height, -1, format);
}
bool Surface_Exists(int32_t id);
Surface* Surface_Find(int32_t id);
int32_t Surface_GetTexture(int32_t id);  // texture table id, -1 when missing
// The application surface answers from its cached size; -1 when missing.
int32_t Surface_GetWidth(int32_t id);
int32_t Surface_GetHeight(int32_t id);
int32_t Surface_GetFormat(int32_t id);  // 0 when missing
// Re-creates the surface at the new size in format 6. False when it is a
// target in use, missing, or the re-creation fails.
bool Surface_Resize(int32_t id, int32_t width, int32_t height);
// The application surface only when forced.
void Surface_Free(int32_t id, bool force);
Surface* Surface_ReleaseTexture(int32_t id);
// Every surface's texture released, the table emptied, no application
// surface (device shutdown, tests).
void Surface_FreeAll();
int32_t Surface_Count();

// --- Application surface ---
int32_t Surface_GetApplicationSurface();
void Surface_SetApplicationSurface(int32_t id);
// A size requested by surface_resize of the application surface, applied by
// the frame's draw code; false when none is pending (the pending size is
// taken and cleared).
void Surface_SetPendingAppSurfaceSize(int32_t width, int32_t height);
bool Surface_TakePendingAppSurfaceSize(int32_t* width, int32_t* height);

// --- Formats and depth ---
const char* Surface_FormatName(int32_t format);
bool Surface_IsValidFormat(int32_t format);
void Surface_SetDepthEnabled(bool on);
bool Surface_DepthEnabled();

// --- Target set and stack ---
bool Surface_IsTargetInUse(int32_t id);
bool Surface_SetTargetExt(int32_t slot, int32_t id);
inline bool Surface_SetTarget(int32_t id) { return Surface_SetTargetExt(0, id); }
bool Surface_ResetTarget();
int32_t Surface_GetTarget();
int32_t Surface_GetTargetExt(int32_t slot);
int32_t Surface_StackDepth();  // saved records
// Every record that saved this camera forgets it (the camera was destroyed).
void SurfaceStack_ForgetCamera(int32_t cameraId);
// The stack, target set and id counter back to their start (room/game
// restart, tests). Render-target levels are not touched.
void SurfaceStack_Reset();

// --- Reading back ---
// A new 32-bit bitmap of the rectangle, zero outside the surface; null for no
// device, no such surface, or a format other than 6.
std::unique_ptr<TBitmap> GR_Surface_Screenshot_Part(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);

// --- Drawing (angles in degrees) ---
void Draw_Surface(int32_t id, float x, float y);
void Draw_SurfaceExt(int32_t id, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                     float alpha);
void Draw_SurfaceGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                         float alpha);
bool Draw_SurfacePart(int32_t id, float left, float top, float width, float height, float x, float y, float xscale,
                      float yscale, uint32_t colour, float alpha);
void Draw_SurfaceStretchedExt(int32_t id, float x, float y, float width, float height, uint32_t colour, float alpha);
void Draw_SurfaceTiled(int32_t id, float x, float y, float xscale, float yscale, bool tileX, bool tileY,
                       float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour, float alpha);

// The surface_*, draw_surface* and screen_save* built-ins.
void Register_SurfaceFunctions();

// Wires the camera table into the runner at start-up: a camera per room view
// as rooms load, clones for running rooms, room start and end, the clear
// before a new data file, the saved-game section, the view corners the
// outside-view events test against, the tiled drawing's 2D test, and the
// surface stack forgetting destroyed cameras.
#include "runner/graphics/cameras.h"
#include "runner/graphics/surfaces.h"
#include "runner/graphics/texture_draw.h"
#include "runner/script/world_seam.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/rooms/room.h"
#include "runner/world/run/seams.h"
#include "runner/world/save_state/save_state.h"
#include "runner/world/save_state/state_stream.h"
#include "runner/world/stages/stages.h"

namespace {


int32_t CreateViewCamera(const RoomView& view) {
  CCameraManager& cm = g_CM();
  CCamera* camera = cm.CreateFromRoomView(view);
  // Rooms load one after another, so once the last room is in this is the
  // last camera the loader made: later clean-ups start there.
  cm.SetFirstReusableIndex(camera->GetID());
  return camera->GetID();
}

int32_t CloneCamera(int32_t id) {
  CCamera* clone = g_CM().CloneCamera(id);
  return clone != nullptr ? clone->GetID() : -1;
}

void RoomStart() { g_CM().RoomStart(); }
void RoomEnd() { g_CM().RoomEnd(); }

void ResetTablesBeforeLoad() {
  g_CM().Clear();
  g_CM().SetFirstReusableIndex(0);
  Camera_DefaultId() = -1;
}

bool WriteCameras(StateWriter* writer) { return g_CM().Save(writer); }
bool ReadCameras(StateReader* reader, bool apply) {
  return apply ? g_CM().Load(reader) : CCameraManager::Check(reader);
}

// The room points at the clip-space corners (-1, 1), (1, 1), (1, -1),
// (-1, -1) of the view's camera.
bool CameraCorners(int32_t cameraId, float corners[8]) {
  CCamera* camera = g_CM().GetCamera(cameraId);
  if (camera == nullptr) return false;
  if (camera->IsDirty()) camera->RebuildView();
  Matrix inverse;
  camera->GetInverseViewProjection(&inverse);
  const float* m = inverse.m;
  const float clip[8] = {-1.0f, 1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -1.0f};
  for (int k = 0; k < 4; ++k) {
    const float u = clip[2 * k], v = clip[2 * k + 1];
    corners[2 * k] = u * m[0] + v * m[4] + m[12];
    corners[2 * k + 1] = u * m[1] + v * m[5] + m[13];
  }
  return true;
}

bool ActiveCameraNot2D() {
  const CCamera* active = g_CM().GetActiveCamera();
  return active != nullptr && !active->Is2D();
}

}  // namespace

void Cameras_Install() {
  RoomHooks& room = Room_Hooks();
  room.createViewCamera = &CreateViewCamera;
  room.cloneCamera = &CloneCamera;
  GraphicsSeam& g = Seam_Graphics();
  g.camerasRoomStart = &RoomStart;
  g.camerasRoomEnd = &RoomEnd;
  GameFileHooks& file = GameFile_Hooks();
  GameFile_AddResetTables(&ResetTablesBeforeLoad);
  SaveStateHooks& save = SaveState_Hooks();
  save.writeCameras = &WriteCameras;
  save.readCameras = &ReadCameras;
  Stage_Hooks().cameraCorners = &CameraCorners;
  TextureDraw_Hooks().activeCameraNot2D = &ActiveCameraNot2D;
  Camera_Hooks().forgetCamera = &SurfaceStack_ForgetCamera;
}

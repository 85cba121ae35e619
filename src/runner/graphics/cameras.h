// Cameras: a camera owns a view and a projection matrix built from a 2D view
// rectangle and angle, an optional follow target with a border and a speed
// limit, and three optional scripts run around the drawing of a view. The
// camera table (one global instance) hands out integer ids; room views name
// their cameras by id. Saved games carry the whole table.
//
// Cameras are used for drawing only with data of major version 2 or later;
// the camera_* and view_* built-ins exist in every case.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/graphics/matrices.h"
#include "runner/script/rvalue.h"

class CInstance;
class StateReader;
class StateWriter;
struct RoomView;
class Camera_GCProxy;

class CCamera {
 public:
  CCamera();
  ~CCamera();
  CCamera(const CCamera&) = delete;
  CCamera& operator=(const CCamera&) = delete;

  int32_t GetID() const { return m_id; }
  float GetViewX() const { return m_viewX; }
  float GetViewY() const { return m_viewY; }
  float GetViewWidth() const { return m_viewWidth; }
  float GetViewHeight() const { return m_viewHeight; }
  float GetViewAngle() const { return m_angle; }
  // Store the field only; the built-ins raise the dirty flag.
  void SetViewX(float v) { m_viewX = v; }
  void SetViewY(float v) { m_viewY = v; }
  void SetViewWidth(float v) { m_viewWidth = v; }
  void SetViewHeight(float v) { m_viewHeight = v; }
  void SetViewAngle(float v) { m_angle = v; }

  float GetSpeedX() const { return m_speedX; }
  float GetSpeedY() const { return m_speedY; }
  float GetBorderX() const { return m_borderX; }
  float GetBorderY() const { return m_borderY; }
  void SetSpeed(float x, float y) { m_speedX = x; m_speedY = y; }
  void SetBorder(float x, float y) { m_borderX = x; m_borderY = y; }
  // None when negative; an instance id above 99999; else an object index.
  int32_t GetTarget() const { return m_target; }
  void SetTarget(int32_t target) { m_target = target; }

  // Each copies into out and returns it.
  Matrix* GetViewMatrix(Matrix* out) const;
  Matrix* GetProjectionMatrix(Matrix* out) const;
  Matrix* GetViewProjection(Matrix* out) const;
  Matrix* GetInverseViewProjection(Matrix* out) const;
  const Matrix& ViewMatrix() const { return m_view; }
  const Matrix& ProjectionMatrix() const { return m_projection; }

  bool Is2D() const { return m_is2D; }
  bool IsDirty() const { return m_dirty; }
  void SetDirty() { m_dirty = true; }
  bool IsClone() const { return m_clone; }

  // Each stores the matrix, its inverse (the matrix itself when singular)
  // and the view × projection product with its inverse, then the 2D flag.
  void SetViewMatrix(const Matrix& view);
  void SetProjectionMatrix(const Matrix& projection);
  // Look-at and projection for a view centred on (cx, cy); clear the dirty flag.
  void BuildViewOrtho(float cx, float cy);
  void BuildViewPerspective(float cx, float cy);
  // Orthographic when the projection's element (2,3) is 0, else perspective,
  // centred on the view rectangle.
  void RebuildView();
  // Rebuilds when dirty, sets the 2D view and cull rectangle from the
  // matrices and makes them the device's view and projection (y flipped).
  void ApplyMatrices();

  // Runs a script value (index or method) with the script instance as self
  // and other; false only for the script index -1.
  bool RunScript(const RValue& script);
  bool RunBeginScript() { return RunScript(m_beginScript); }
  bool RunEndScript() { return RunScript(m_endScript); }
  // The Scroll stage's step: the update script, or following the target.
  void UpdateFollow();

  // Check the value (reporting "<name> :: invalid script reference") and
  // store a copy; false when the value was refused.
  bool SetBeginScript(const RValue& script);
  bool SetEndScript(const RValue& script);
  bool SetUpdateScript(const RValue& script);
  const RValue& GetBeginScript() const { return m_beginScript; }
  const RValue& GetEndScript() const { return m_endScript; }
  const RValue& GetUpdateScript() const { return m_updateScript; }

  // The six matrices and the view rectangle with its angle.
  void CopyFrom(const CCamera& other);

  bool Save(StateWriter* writer) const;
  bool Load(StateReader* reader);

 private:
  friend class CCameraManager;
  friend class Camera_GCProxy;
  void Update2DFlag();
  void RecomputeProducts();
  bool SetScript(RValue* slot, const RValue& script, const char* builtinName);
  void ReleaseScripts();

  Camera_GCProxy* m_proxy = nullptr;
  Matrix m_projection;
  Matrix m_view;
  Matrix m_viewProjection;
  Matrix m_inverseProjection;
  Matrix m_inverseView;
  Matrix m_inverseViewProjection;
  float m_viewX = 0.0f;
  float m_viewY = 0.0f;
  float m_viewWidth = 0.0f;
  float m_viewHeight = 0.0f;
  float m_speedX = 0.0f;
  float m_speedY = 0.0f;
  float m_borderX = 0.0f;
  float m_borderY = 0.0f;
  float m_angle = 0.0f;
  int32_t m_target = -1;
  int32_t m_id = -1;
  RValue m_beginScript;
  RValue m_endScript;
  RValue m_updateScript;
  bool m_is2D = true;
  bool m_dirty = false;
  bool m_clone = false;
};

constexpr int32_t CAMERA_VIEW_SLOTS = 9;  // the default camera, then views 0..7

class CCameraManager {
 public:
  CCameraManager() = default;
  ~CCameraManager();
  CCameraManager(const CCameraManager&) = delete;
  CCameraManager& operator=(const CCameraManager&) = delete;

  CCamera* CreateCamera();
  // Index -1: a free slot as CreateCamera finds it; another negative index
  // does nothing (the camera is destroyed); else the slot of that index,
  // replacing the camera in it.
  void AddCamera(CCamera* camera, int32_t index);
  CCamera* GetCamera(int32_t id);
  int32_t FindIndex(int32_t id);
  void DestroyCamera(int32_t id);
  CCamera* GetDefaultCamera();
  CCamera* GetActiveCamera() const { return m_active; }
  // Null for -1 or an id that names no camera.
  void SetActiveCamera(int32_t id);
  CCamera* CloneCamera(int32_t id);
  CCamera* CreateFromRoomView(const RoomView& view);
  void RefreshViewCameras();
  void RoomStart();
  void RoomEnd();
  void Clear();
  bool Save(StateWriter* writer) const;
  bool Load(StateReader* reader);
  // Reads the section without changing anything; false when it is damaged.
  static bool Check(StateReader* reader);

  int32_t Capacity() const { return m_capacity; }
  int32_t FirstReusableIndex() const { return m_firstReusable; }
  void SetFirstReusableIndex(int32_t index) { m_firstReusable = index; }
  // The highest slot that holds a camera, -1 when none.
  int32_t LastUsedIndex() const;
  CCamera* ViewCameraSlot(int32_t slot) const;
  CInstance* ScriptInstance() const { return m_scriptInstance; }

 private:
  int32_t FindFreeSlot() const;
  void Grow(int32_t capacity);

  CCamera* m_active = nullptr;
  CInstance* m_scriptInstance = nullptr;
  CCamera** m_table = nullptr;
  int32_t m_capacity = 0;  // 1 on first use
  CCamera* m_viewCameras[CAMERA_VIEW_SLOTS] = {};
  int32_t m_firstReusable = 0;
  int32_t m_lastFound = -1;
  CCamera* m_default = nullptr;
};

// The one camera table.
CCameraManager& g_CM();
// The default camera id (-1 none): camera_set_default / camera_get_default.
int32_t& Camera_DefaultId();

// What the table tells other parts of the graphics layer.
struct CameraHooks {
  // A destroyed camera: the surface stack forgets every record that saved it.
  void (*forgetCamera)(int32_t cameraId) = nullptr;
};
CameraHooks& Camera_Hooks();

// Accepts a number, int32, int64, bool or a method on a live object; reports
// "<name> :: invalid script reference" otherwise.
bool Value_CheckScriptRef(const RValue& value, const char* builtinName);

// The camera_* and view_* built-ins.
void Register_CameraFunctions();
// The table, the room hooks (a camera per room view, clones on copy), the
// room start and end, the saved-game section, the Scroll stage's camera
// corners and the tiled drawing's 2D test, wired at start-up.
void Cameras_Install();
// Everything back to the start (tests, a new data file).
void Cameras_Reset();

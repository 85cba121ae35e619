// Cameras and the camera table: matrices built from a view rectangle, the
// follow step, the scripts run around a view, room start and end, and the
// saved-game record of the whole table.
#include "runner/graphics/cameras.h"

#include <cmath>
#include <vector>

#include "runner/core/zq_assert.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/matrices.h"
#include "runner/script/calls.h"
#include "runner/script/error.h"
#include "runner/script/event_context.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/instance_id_map.h"
#include "runner/script/object.h"
#include "runner/script/script.h"
#include "runner/script/world_seam.h"
#include "runner/world/objects/object.h"
#include "runner/world/rooms/room.h"
#include "runner/world/save_state/state_stream.h"

// Keeps a camera's method values reachable for the collector.
class Camera_GCProxy : public ZQObjectBase {
 public:
  explicit Camera_GCProxy(CCamera* owner) : ZQObjectBase(0, KIND_UNSET), camera(owner) {
    className = "Camera_GCProxy";
    GC_Register(this);
    objectKind = OBJECT_KIND_CONTAINER;
    GC_AddToGlobalContainer(this);
  }
  bool Mark() override {
    const bool marked = ZQObjectBase::Mark();
    if (marked && camera != nullptr) {
      RValue_Mark(&camera->m_beginScript);
      RValue_Mark(&camera->m_endScript);
      RValue_Mark(&camera->m_updateScript);
    }
    return marked;
  }
  CCamera* camera = nullptr;
};

namespace {

CCameraManager* g_manager = nullptr;
int32_t g_defaultId = -1;

// Follow targets above this are instance ids; below, object indices.
constexpr int32_t kFirstInstanceId = 100000;
// Instances a view never follows: destroyed, deactivated, being destroyed.
constexpr uint32_t kNotFollowed = INSTANCE_DESTROYED | INSTANCE_DEACTIVATED | INSTANCE_DESTROY_DEFERRED;
constexpr float kFarZ = 32000.0f;
constexpr float kEyeDistance2D = -16000.0f;

float& At(Matrix& m, int r, int c) { return m.m[4 * r + c]; }
float At(const Matrix& m, int r, int c) { return m.m[4 * r + c]; }

bool IsMethod(const RValue& v) {
  return v.Kind() == KIND_STRUCT && v.obj != nullptr && v.obj->objectKind == OBJECT_KIND_METHOD;
}

void InvertOrKeep(Matrix* out, const Matrix& m) {
  if (!Matrix_Invert(out, m)) *out = m;
}

}  // namespace

// --- Script references ---------------------------------------------------------------------

bool Value_CheckScriptRef(const RValue& value, const char* builtinName) {
  switch (value.Kind()) {
    case KIND_NUMBER:
    case KIND_INT32:
    case KIND_INT64:
    case KIND_BOOL:
      return true;
    default:
      if (IsMethod(value)) return true;
      Error_Report("%s :: invalid script reference", builtinName);
      return false;
  }
}

// --- CCamera ---------------------------------------------------------------------------------

CCamera::CCamera() {
  Matrix_Identity(&m_projection);
  Matrix_Identity(&m_view);
  Matrix_Identity(&m_viewProjection);
  Matrix_Identity(&m_inverseProjection);
  Matrix_Identity(&m_inverseView);
  Matrix_Identity(&m_inverseViewProjection);
  RValue_InitReal(&m_beginScript, -1.0);
  RValue_InitReal(&m_endScript, -1.0);
  RValue_InitReal(&m_updateScript, -1.0);
}

CCamera::~CCamera() {
  if (m_proxy != nullptr) {
    m_proxy->camera = nullptr;
    // The collector frees the proxy once nothing holds it.
    GC_RemoveFromGlobalContainer(m_proxy);
    m_proxy = nullptr;
  }
  ReleaseScripts();
}

void CCamera::ReleaseScripts() {
  RValue_FreePayload(&m_beginScript);
  RValue_FreePayload(&m_endScript);
  RValue_FreePayload(&m_updateScript);
  RValue_InitReal(&m_beginScript, -1.0);
  RValue_InitReal(&m_endScript, -1.0);
  RValue_InitReal(&m_updateScript, -1.0);
}

Matrix* CCamera::GetViewMatrix(Matrix* out) const { return &(*out = m_view); }
Matrix* CCamera::GetProjectionMatrix(Matrix* out) const { return &(*out = m_projection); }
Matrix* CCamera::GetViewProjection(Matrix* out) const { return &(*out = m_viewProjection); }
Matrix* CCamera::GetInverseViewProjection(Matrix* out) const { return &(*out = m_inverseViewProjection); }

void CCamera::RecomputeProducts() {
  Matrix_MultiplyNoAlias(&m_viewProjection, &m_view, &m_projection);
  InvertOrKeep(&m_inverseViewProjection, m_viewProjection);
}

void CCamera::Update2DFlag() {
  const Matrix& p = m_projection;
  const Matrix& v = m_view;
  // A NaN compares unequal to 0, so it counts as non-zero.
  m_is2D = At(p, 2, 3) == 0.0f && At(p, 1, 0) == 0.0f && At(p, 2, 0) == 0.0f && At(p, 0, 1) == 0.0f &&
           At(p, 2, 1) == 0.0f && At(p, 0, 2) == 0.0f && At(p, 1, 2) == 0.0f && At(v, 0, 2) == 0.0f &&
           At(v, 1, 2) == 0.0f;
}

void CCamera::SetViewMatrix(const Matrix& view) {
  m_view = view;
  InvertOrKeep(&m_inverseView, view);
  RecomputeProducts();
  Update2DFlag();
}

void CCamera::SetProjectionMatrix(const Matrix& projection) {
  m_projection = projection;
  InvertOrKeep(&m_inverseProjection, projection);
  RecomputeProducts();
  Update2DFlag();
}

void CCamera::BuildViewOrtho(float cx, float cy) {
  const float a = -m_angle * kMatrixDegToRad;
  Matrix view, projection;
  Matrix_BuildLookAt(&view, cx, cy, kEyeDistance2D, cx, cy, 0.0f, std::sin(a), std::cos(a), 0.0f);
  Matrix_BuildOrtho(&projection, m_viewWidth, m_viewHeight, 0.0f, kFarZ);
  SetViewMatrix(view);
  SetProjectionMatrix(projection);
  m_dirty = false;
}

void CCamera::BuildViewPerspective(float cx, float cy) {
  const float a = -m_angle * kMatrixDegToRad;
  Matrix view, projection;
  Matrix_BuildLookAt(&view, cx, cy, -m_viewWidth, cx, cy, 0.0f, std::sin(a), std::cos(a), 0.0f);
  Matrix_BuildPerspective(&projection, 1.0f, -m_viewHeight / m_viewWidth, 1.0f, kFarZ);
  SetViewMatrix(view);
  SetProjectionMatrix(projection);
  m_dirty = false;
}

void CCamera::RebuildView() {
  const float cx = m_viewX + m_viewWidth / 2.0f, cy = m_viewY + m_viewHeight / 2.0f;
  if (At(m_projection, 2, 3) == 0.0f) {
    BuildViewOrtho(cx, cy);
  } else {
    BuildViewPerspective(cx, cy);
  }
}

void CCamera::ApplyMatrices() {
  if (m_dirty) RebuildView();
  View_ComputeFromMatrices(m_view, m_projection, &m_inverseView, &m_inverseViewProjection);
  Matrix flip, device;
  Matrix_Identity(&flip);
  At(flip, 1, 1) = -1.0f;
  Matrix_MultiplyNoAlias(&device, &m_projection, &flip);
  Matrix_SetWorldViewProjection(nullptr, &m_view, &device);
}

bool CCamera::RunScript(const RValue& script) {
  EventContext& context = Event_Context();
  const int32_t savedObject = context.objectIndex;
  context.objectIndex = m_id;
  CInstance* instance = g_CM().ScriptInstance();
  if (IsMethod(script)) {
    RValue result;
    RValue_InitUndefined(&result);
    Method_TryCall(instance, instance, &result, &script, 0, nullptr);
    RValue_Free(&result);
  } else {
    const int32_t index = RValue_AsInt32(&script);
    if (index == -1) {
      context.objectIndex = savedObject;
      return false;
    }
    if (instance != nullptr) {
      RValue result;
      RValue_InitUndefined(&result);
      Script_Perform(index, instance, instance, 0, &result, nullptr);
      RValue_Free(&result);
    }
  }
  context.objectIndex = savedObject;
  return true;
}

namespace {

CInstance* FollowedInstance(int32_t target) {
  if (target < 0) return nullptr;
  if (target >= kFirstInstanceId) {
    CInstance* instance = Instance_FindById(target);
    return instance != nullptr && (instance->m_Instflags & kNotFollowed) == 0 ? instance : nullptr;
  }
  CObject* object = Object_Get(target);
  if (object == nullptr) return nullptr;
  std::vector<CInstance*> instances;
  Object_OwnInstances(object, &instances);
  for (CInstance* instance : instances)
    if ((instance->m_Instflags & kNotFollowed) == 0) return instance;
  return nullptr;
}

// One axis of the follow step: the new view start that keeps the target
// inside the border.
float FollowAxis(float target, float viewStart, float viewSize, float border) {
  if (viewSize <= 2.0f * border) return target - viewSize / 2.0f;
  if (viewStart > target - border) return target - border;
  if (target + border > viewStart + viewSize) return target + border - viewSize;
  return viewStart;
}

float ClampToRoom(float start, float viewSize, const CRoom* room, bool horizontal) {
  start = std::fmax(0.0f, start);
  if (room != nullptr) {
    const float extent = static_cast<float>(horizontal ? room->width : room->height);
    if (start + viewSize > extent) start = extent - viewSize;
  }
  return start;
}

float LimitSpeed(float current, float wanted, float speed) {
  if (speed < 0.0f) return wanted;
  if (current > wanted && current - wanted > speed) return current - speed;
  if (wanted > current && wanted - current > speed) return current + speed;
  return wanted;
}

}  // namespace

void CCamera::UpdateFollow() {
  if (!RunScript(m_updateScript)) {
    if (CInstance* instance = FollowedInstance(m_target)) {
      if ((instance->m_Instflags & INSTANCE_BBOX_DIRTY) != 0) instance->ComputeBoundingBox(true);
      const float tx = std::floor(instance->x), ty = std::floor(instance->y);
      float nx = FollowAxis(tx, m_viewX, m_viewWidth, m_borderX);
      float ny = FollowAxis(ty, m_viewY, m_viewHeight, m_borderY);
      const CRoom* room = Room_Current();
      nx = ClampToRoom(nx, m_viewWidth, room, true);
      ny = ClampToRoom(ny, m_viewHeight, room, false);
      nx = LimitSpeed(m_viewX, nx, m_speedX);
      ny = LimitSpeed(m_viewY, ny, m_speedY);
      m_viewX = nx;
      m_viewY = ny;
      RebuildView();
    }
  }
  if (m_dirty) RebuildView();
}

bool CCamera::SetScript(RValue* slot, const RValue& script, const char* builtinName) {
  if (!Value_CheckScriptRef(script, builtinName)) return false;
  if (IsMethod(script) && m_proxy == nullptr) m_proxy = new Camera_GCProxy(this);
  GC_PushTarget(m_proxy);
  RValue_FreePayload(slot);
  slot->v64 = script.v64;
  slot->flags = script.flags;
  slot->kind = script.kind;
  RValue_CopyPayload(slot, &script);
  GC_PopTargets(1);
  return true;
}

bool CCamera::SetBeginScript(const RValue& script) {
  return SetScript(&m_beginScript, script, "camera_set_begin_script");
}
bool CCamera::SetEndScript(const RValue& script) { return SetScript(&m_endScript, script, "camera_set_end_script"); }
bool CCamera::SetUpdateScript(const RValue& script) {
  return SetScript(&m_updateScript, script, "camera_set_update_script");
}

void CCamera::CopyFrom(const CCamera& other) {
  m_projection = other.m_projection;
  m_view = other.m_view;
  m_viewProjection = other.m_viewProjection;
  m_inverseProjection = other.m_inverseProjection;
  m_inverseView = other.m_inverseView;
  m_inverseViewProjection = other.m_inverseViewProjection;
  m_viewX = other.m_viewX;
  m_viewY = other.m_viewY;
  m_viewWidth = other.m_viewWidth;
  m_viewHeight = other.m_viewHeight;
  m_angle = other.m_angle;
  Update2DFlag();
}

// --- Saved-game record ---------------------------------------------------------------------

namespace {

// A method value cannot outlive the game that made it: it goes out as -1.
int32_t ScriptIndexForSave(const RValue& v) { return IsMethod(v) ? -1 : RValue_AsInt32(&v); }

bool WriteMatrix(StateWriter* w, const Matrix& m) {
  for (float f : m.m)
    if (!w->WriteF32(f)) return false;
  return true;
}
bool ReadMatrix(StateReader* r, Matrix* m) {
  for (float& f : m->m)
    if (!r->ReadF32(&f)) return false;
  return true;
}

}  // namespace

bool CCamera::Save(StateWriter* w) const {
  if (!w->WriteI32(m_id)) return false;
  for (const Matrix* m : {&m_projection, &m_view, &m_viewProjection, &m_inverseProjection, &m_inverseView,
                          &m_inverseViewProjection})
    if (!WriteMatrix(w, *m)) return false;
  for (float f : {m_viewX, m_viewY, m_viewWidth, m_viewHeight, m_speedX, m_speedY, m_borderX, m_borderY, m_angle})
    if (!w->WriteF32(f)) return false;
  return w->WriteI32(m_target) && w->WriteI32(ScriptIndexForSave(m_beginScript)) &&
         w->WriteI32(ScriptIndexForSave(m_endScript)) && w->WriteI32(ScriptIndexForSave(m_updateScript)) &&
         w->WriteBool(m_is2D) && w->WriteBool(m_dirty);
}

bool CCamera::Load(StateReader* r) {
  if (!r->ReadI32(&m_id)) return false;
  for (Matrix* m : {&m_projection, &m_view, &m_viewProjection, &m_inverseProjection, &m_inverseView,
                    &m_inverseViewProjection})
    if (!ReadMatrix(r, m)) return false;
  for (float* f : {&m_viewX, &m_viewY, &m_viewWidth, &m_viewHeight, &m_speedX, &m_speedY, &m_borderX, &m_borderY,
                   &m_angle})
    if (!r->ReadF32(f)) return false;
  int32_t scripts[3] = {};
  if (!r->ReadI32(&m_target) || !r->ReadI32(&scripts[0]) || !r->ReadI32(&scripts[1]) || !r->ReadI32(&scripts[2]) ||
      !r->ReadBool(&m_is2D) || !r->ReadBool(&m_dirty))
    return false;
  ReleaseScripts();
  RValue_InitReal(&m_beginScript, scripts[0]);
  RValue_InitReal(&m_endScript, scripts[1]);
  RValue_InitReal(&m_updateScript, scripts[2]);
  m_clone = false;
  return true;
}

// --- CCameraManager --------------------------------------------------------------------------

namespace {

// A saved table larger than this is damaged: ids are int32 but no game makes
// this many cameras.
constexpr int32_t kMaxSavedCameras = 1 << 16;
// id, six matrices, nine floats, target, three scripts, two flags.
constexpr int32_t kCameraRecordBytes = 4 + 6 * 16 * 4 + 9 * 4 + 4 + 3 * 4 + 2 * 4;

}  // namespace

CCameraManager::~CCameraManager() { Clear(); }

void CCameraManager::Grow(int32_t capacity) {
  auto** table = new CCamera*[static_cast<size_t>(capacity)]();
  for (int32_t i = 0; i < m_capacity; ++i) table[i] = m_table[i];
  delete[] m_table;
  m_table = table;
  m_capacity = capacity;
}

int32_t CCameraManager::FindFreeSlot() const {
  for (int32_t i = m_firstReusable < 0 ? 0 : m_firstReusable; i < m_capacity; ++i)
    if (m_table[i] == nullptr) return i;
  return -1;
}

CCamera* CCameraManager::CreateCamera() {
  auto* camera = new CCamera;
  AddCamera(camera, -1);
  return camera;
}

void CCameraManager::AddCamera(CCamera* camera, int32_t index) {
  ZQ_ASSERT(camera != nullptr, "a camera to put in the table");
  if (m_capacity == 0) Grow(1);
  if (index == -1) {
    index = FindFreeSlot();
    if (index < 0) {
      index = m_capacity;
      Grow(m_capacity * 2);
    }
  } else if (index < 0) {
    delete camera;  // no slot will ever hold it
    return;
  } else {
    if (index >= m_capacity) Grow(index < m_capacity * 2 ? m_capacity * 2 : index + 16);
    if (m_table[index] != nullptr && m_table[index] != camera) DestroyCamera(m_table[index]->m_id);
  }
  camera->m_id = index;
  m_table[index] = camera;
  m_lastFound = index;
}

int32_t CCameraManager::FindIndex(int32_t id) {
  if (m_lastFound >= 0 && m_lastFound < m_capacity && m_table[m_lastFound] != nullptr &&
      m_table[m_lastFound]->m_id == id)
    return m_lastFound;
  if (id == -1) return -1;
  for (int32_t i = 0; i < m_capacity; ++i) {
    if (m_table[i] != nullptr && m_table[i]->m_id == id) {
      m_lastFound = i;
      return i;
    }
  }
  return -1;
}

CCamera* CCameraManager::GetCamera(int32_t id) {
  if (m_lastFound >= 0 && m_lastFound < m_capacity && m_table[m_lastFound] != nullptr &&
      m_table[m_lastFound]->m_id == id)
    return m_table[m_lastFound];
  for (CCamera* camera : m_viewCameras)
    if (camera != nullptr && camera->m_id == id) return camera;
  if (id == -1) return nullptr;
  const int32_t index = FindIndex(id);
  return index >= 0 ? m_table[index] : nullptr;
}

CCamera* CCameraManager::GetDefaultCamera() {
  if (m_default == nullptr) m_default = CreateCamera();
  return m_default;
}

void CCameraManager::SetActiveCamera(int32_t id) { m_active = GetCamera(id); }

void CCameraManager::DestroyCamera(int32_t id) {
  if (id == -1) return;
  const int32_t index = FindIndex(id);
  if (index < 0) return;
  CCamera* camera = m_table[index];
  if (m_active == camera) m_active = nullptr;
  if (m_default == camera) m_default = nullptr;
  // A view-camera slot must never point at freed memory, even between
  // rooms when the refresh below does nothing.
  for (CCamera*& slot : m_viewCameras)
    if (slot == camera) slot = nullptr;
  CameraHooks& hooks = Camera_Hooks();
  if (hooks.forgetCamera != nullptr) hooks.forgetCamera(id);
  delete camera;
  m_table[index] = nullptr;
  if (m_lastFound == index) m_lastFound = -1;
  RefreshViewCameras();
}

CCamera* CCameraManager::CloneCamera(int32_t id) {
  CCamera* source = GetCamera(id);
  if (source == nullptr) return nullptr;
  CCamera* camera = CreateCamera();
  camera->m_viewX = source->m_viewX;
  camera->m_viewY = source->m_viewY;
  camera->m_viewWidth = source->m_viewWidth;
  camera->m_viewHeight = source->m_viewHeight;
  camera->m_speedX = source->m_speedX;
  camera->m_speedY = source->m_speedY;
  camera->m_borderX = source->m_borderX;
  camera->m_borderY = source->m_borderY;
  camera->m_angle = source->m_angle;
  camera->m_target = source->m_target;
  camera->SetBeginScript(source->m_beginScript);
  camera->SetEndScript(source->m_endScript);
  camera->SetUpdateScript(source->m_updateScript);
  camera->SetViewMatrix(source->m_view);
  camera->SetProjectionMatrix(source->m_projection);
  camera->m_clone = true;
  return camera;
}

CCamera* CCameraManager::CreateFromRoomView(const RoomView& view) {
  CCamera* camera = CreateCamera();
  // The view rectangle is whole room units.
  camera->m_viewX = static_cast<float>(static_cast<int32_t>(view.xview));
  camera->m_viewY = static_cast<float>(static_cast<int32_t>(view.yview));
  camera->m_viewWidth = static_cast<float>(static_cast<int32_t>(view.wview));
  camera->m_viewHeight = static_cast<float>(static_cast<int32_t>(view.hview));
  camera->m_speedX = static_cast<float>(view.hspeed);
  camera->m_speedY = static_cast<float>(view.vspeed);
  camera->m_borderX = static_cast<float>(view.hborder);
  camera->m_borderY = static_cast<float>(view.vborder);
  camera->m_angle = 0.0f;
  camera->m_target = view.object;
  camera->BuildViewOrtho(camera->m_viewX + camera->m_viewWidth / 2.0f, camera->m_viewY + camera->m_viewHeight / 2.0f);
  return camera;
}

void CCameraManager::RefreshViewCameras() {
  const CRoom* room = Room_Current();
  if (room == nullptr) return;
  m_viewCameras[0] = nullptr;
  if (g_defaultId != -1) {
    const int32_t index = FindIndex(g_defaultId);
    m_viewCameras[0] = index >= 0 ? m_table[index] : nullptr;
  }
  for (int32_t v = 0; v < ROOM_VIEW_COUNT; ++v) {
    const int32_t id = room->views[v].cameraId;
    CCamera* camera = nullptr;
    if (id != -1) {
      const int32_t index = FindIndex(id);
      camera = index >= 0 ? m_table[index] : nullptr;
    }
    m_viewCameras[v + 1] = camera;
  }
}

void CCameraManager::RoomStart() {
  if (m_scriptInstance == nullptr) {
    m_scriptInstance = new CInstance(0.0f, 0.0f, 0, Object_InternalIndex(), false);
    // Held by the camera table, not by a room.
    GC_AddToGlobalContainer(m_scriptInstance);
  }
  RefreshViewCameras();
}

void CCameraManager::RoomEnd() {
  if (m_scriptInstance != nullptr) {
    CInstance* instance = m_scriptInstance;
    m_scriptInstance = nullptr;
    GC_RemoveFromGlobalContainer(instance);
    if (!GC_IsEnabled()) delete instance;
  }
  for (int32_t i = m_firstReusable < 0 ? 0 : m_firstReusable; i < m_capacity; ++i)
    if (m_table[i] != nullptr && m_table[i]->m_clone) DestroyCamera(m_table[i]->m_id);
  for (CCamera*& slot : m_viewCameras) slot = nullptr;
}

void CCameraManager::Clear() {
  for (int32_t i = 0; i < m_capacity; ++i) {
    delete m_table[i];
    m_table[i] = nullptr;
  }
  for (CCamera*& slot : m_viewCameras) slot = nullptr;
  m_active = nullptr;
  m_default = nullptr;
  m_lastFound = -1;
  if (m_scriptInstance != nullptr) {
    CInstance* instance = m_scriptInstance;
    m_scriptInstance = nullptr;
    GC_RemoveFromGlobalContainer(instance);
    if (!GC_IsEnabled()) delete instance;
  }
}

int32_t CCameraManager::LastUsedIndex() const {
  for (int32_t i = m_capacity - 1; i >= 0; --i)
    if (m_table[i] != nullptr) return i;
  return -1;
}

CCamera* CCameraManager::ViewCameraSlot(int32_t slot) const {
  return slot >= 0 && slot < CAMERA_VIEW_SLOTS ? m_viewCameras[slot] : nullptr;
}

bool CCameraManager::Save(StateWriter* w) const {
  if (!w->WriteI32(m_capacity)) return false;
  for (int32_t i = 0; i < m_capacity; ++i) {
    if (m_table[i] == nullptr) {
      if (!w->WriteI32(0)) return false;
    } else if (!w->WriteI32(1) || !m_table[i]->Save(w)) {
      return false;
    }
  }
  return true;
}

bool CCameraManager::Check(StateReader* r) {
  int32_t count = 0;
  if (!r->ReadCount(&count, kMaxSavedCameras, 4)) return false;
  CCamera probe;
  for (int32_t i = 0; i < count; ++i) {
    int32_t present = 0;
    if (!r->ReadI32(&present)) return false;
    if (present == 0) continue;
    if (int64_t{kCameraRecordBytes} > r->Remaining() || !probe.Load(r)) return false;
    // A record naming a negative slot or one past any sane table is damaged.
    if (probe.m_id < 0 || probe.m_id >= kMaxSavedCameras) return false;
  }
  return true;
}

bool CCameraManager::Load(StateReader* r) {
  for (int32_t i = 0; i < m_capacity; ++i)
    if (m_table[i] != nullptr) DestroyCamera(m_table[i]->m_id);
  int32_t count = 0;
  if (!r->ReadCount(&count, kMaxSavedCameras, 4)) return false;
  for (int32_t i = 0; i < count; ++i) {
    bool present = false;
    if (!r->ReadBool(&present)) return false;
    if (!present) continue;
    auto* camera = new CCamera;
    if (!camera->Load(r)) {
      delete camera;
      return false;
    }
    AddCamera(camera, camera->m_id);
  }
  return true;
}

// --- Module state ----------------------------------------------------------------------------

CCameraManager& g_CM() {
  if (g_manager == nullptr) g_manager = new CCameraManager;
  return *g_manager;
}

int32_t& Camera_DefaultId() { return g_defaultId; }

CameraHooks& Camera_Hooks() {
  static CameraHooks hooks;
  return hooks;
}

void Cameras_Reset() {
  if (g_manager != nullptr) {
    delete g_manager;
    g_manager = nullptr;
  }
  g_defaultId = -1;
}

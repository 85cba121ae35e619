// The camera_* built-ins and the view_* built-ins that read and write the
// view variables by function.
#include <cstdint>

#include "runner/graphics/cameras.h"
#include "runner/graphics/matrices.h"
#include "runner/graphics/script_values.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"
#include "runner/script/variable_names.h"
#include "runner/script/variables.h"

namespace {

constexpr const char* kCount = "() - wrong number of arguments";
// Ids above this are instance ids; a target is returned as an instance
// reference either way once it is not negative.
constexpr uint64_t kInstanceRefTag = 0x7FF8000000000000ull;

CCamera* CameraArg(RValue* args, int index) { return g_CM().GetCamera(Arg_GetInt32(args, index)); }

// The device projection: the camera's projection with y flipped.
Matrix DeviceProjection(const CCamera& camera) {
  Matrix flip, out;
  Matrix_Identity(&flip);
  flip.m[5] = -1.0f;
  Matrix_MultiplyNoAlias(&out, &camera.ProjectionMatrix(), &flip);
  return out;
}

// A 16-entry script matrix, or the built-in's error.
bool MatrixArg(RValue* value, Matrix* out) {
  const int32_t length = RValue_GetArrayLength(value);
  if (length < 0) {
    Error_Report("%s() - array invalid (has it been created properly?)", Builtin_CurrentName());
    return false;
  }
  if (length != 16 || !RValue_ReadMatrix(value, out)) {
    Error_Report("%s() - must be 16 entries in array", Builtin_CurrentName());
    return false;
  }
  return true;
}

// --- Creation and table ---

ZQ_BUILTIN(F_CameraCreate) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 0, "() - doesn't take any arguments")) return;
  builtin::SetReal(result, g_CM().CreateCamera()->GetID());
}

ZQ_BUILTIN(F_CameraCreateView) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIn(argc, 4, -1, "() - must have at least 4 arguments")) return;
  CCamera* camera = g_CM().CreateCamera();
  camera->SetViewX(Arg_GetFloat(args, 0));
  camera->SetViewY(Arg_GetFloat(args, 1));
  camera->SetViewWidth(Arg_GetFloat(args, 2));
  camera->SetViewHeight(Arg_GetFloat(args, 3));
  camera->SetViewAngle(argc > 4 ? Arg_GetFloat(args, 4) : 0.0f);
  camera->SetTarget(argc > 5 ? Arg_GetInt32(args, 5) : -1);
  camera->SetSpeed(argc > 6 ? Arg_GetFloat(args, 6) : -1.0f, argc > 7 ? Arg_GetFloat(args, 7) : -1.0f);
  camera->SetBorder(argc > 8 ? Arg_GetFloat(args, 8) : 0.0f, argc > 9 ? Arg_GetFloat(args, 9) : 0.0f);
  camera->BuildViewOrtho(camera->GetViewX() + camera->GetViewWidth() / 2.0f,
                         camera->GetViewY() + camera->GetViewHeight() / 2.0f);
  builtin::SetReal(result, camera->GetID());
}

ZQ_BUILTIN(F_CameraDestroy) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, kCount)) return;
  const int32_t id = Arg_GetInt32(args, 0);
  CCameraManager& cm = g_CM();
  if (cm.GetActiveCamera() != nullptr && cm.GetActiveCamera()->GetID() == id) cm.SetActiveCamera(-1);
  cm.DestroyCamera(id);
}

ZQ_BUILTIN(F_CameraApply) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, kCount)) return;
  if (CCamera* camera = CameraArg(args, 0)) camera->ApplyMatrices();
}

ZQ_BUILTIN(F_CameraCopyTransforms) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 2, kCount)) return;
  CCamera* to = CameraArg(args, 0);
  if (to == nullptr) {
    Error_Report("camera_copy_transforms() - camera to copy to doesn't exist");
    return;
  }
  CCamera* from = CameraArg(args, 1);
  if (from == nullptr) {
    Error_Report("camera_copy_transforms() - camera to copy from doesn't exist");
    return;
  }
  if (to == from) {
    Error_Report("camera_copy_transforms() - source and destination cameras are the same");
    return;
  }
  to->SetViewX(from->GetViewX());
  to->SetViewY(from->GetViewY());
  to->SetViewWidth(from->GetViewWidth());
  to->SetViewHeight(from->GetViewHeight());
  to->SetSpeed(from->GetSpeedX(), from->GetSpeedY());
  to->SetBorder(from->GetBorderX(), from->GetBorderY());
  to->SetViewAngle(from->GetViewAngle());
  to->SetViewMatrix(from->ViewMatrix());
  to->SetProjectionMatrix(from->ProjectionMatrix());
}

ZQ_BUILTIN(F_CameraGetActive) {
  const CCamera* active = g_CM().GetActiveCamera();
  builtin::SetReal(result, active != nullptr ? active->GetID() : -1);
}

ZQ_BUILTIN(F_CameraGetDefault) {
  const int32_t id = Camera_DefaultId();
  builtin::SetReal(result, id != -1 && g_CM().GetCamera(id) != nullptr ? id : -1);
}

ZQ_BUILTIN(F_CameraSetDefault) {
  builtin::FixedArgs<1> a(args, argc);
  const int32_t id = Arg_GetInt32(a.get(), 0);
  if (g_CM().GetCamera(id) != nullptr) Camera_DefaultId() = id;
}

// --- Matrices ---

ZQ_BUILTIN(F_CameraSetViewMat) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 2, kCount)) return;
  CCamera* camera = CameraArg(args, 0);
  if (camera == nullptr) return;
  Matrix m;
  if (!MatrixArg(&args[1], &m)) return;
  if (camera->IsDirty()) camera->RebuildView();
  camera->SetViewMatrix(m);
}

ZQ_BUILTIN(F_CameraSetProjMat) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 2, kCount)) return;
  CCamera* camera = CameraArg(args, 0);
  if (camera == nullptr) return;
  Matrix m;
  if (!MatrixArg(&args[1], &m)) return;
  if (camera->IsDirty()) camera->RebuildView();
  camera->SetProjectionMatrix(m);
}

ZQ_BUILTIN(F_CameraGetViewMat) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, kCount)) return;
  CCamera* camera = CameraArg(args, 0);
  if (camera == nullptr) return;
  if (camera->IsDirty()) camera->RebuildView();
  RValue_MakeMatrixArray(result, camera->ViewMatrix());
}

ZQ_BUILTIN(F_CameraGetProjMat) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, kCount)) return;
  CCamera* camera = CameraArg(args, 0);
  if (camera == nullptr) return;
  if (camera->IsDirty()) camera->RebuildView();
  RValue_MakeMatrixArray(result, DeviceProjection(*camera));
}

// --- Scripts ---

template <bool (CCamera::*Set)(const RValue&)>
ZQ_BUILTIN(F_CameraSetScript) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 2, kCount)) return;
  if (CCamera* camera = CameraArg(args, 0)) (camera->*Set)(args[1]);
}

template <const RValue& (CCamera::*Get)() const>
ZQ_BUILTIN(F_CameraGetScript) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, kCount)) return;
  if (const CCamera* camera = CameraArg(args, 0)) RValue_InitCopy(result, &(camera->*Get)());
}

// --- View rectangle, speed, border, angle, target ---

ZQ_BUILTIN(F_CameraSetViewPos) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 3, kCount)) return;
  if (CCamera* camera = CameraArg(args, 0)) {
    camera->SetViewX(Arg_GetFloat(args, 1));
    camera->SetViewY(Arg_GetFloat(args, 2));
    camera->SetDirty();
  }
}

ZQ_BUILTIN(F_CameraSetViewSize) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 3, kCount)) return;
  if (CCamera* camera = CameraArg(args, 0)) {
    camera->SetViewWidth(Arg_GetFloat(args, 1));
    camera->SetViewHeight(Arg_GetFloat(args, 2));
    camera->SetDirty();
  }
}

ZQ_BUILTIN(F_CameraSetViewSpeed) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 3, kCount)) return;
  if (CCamera* camera = CameraArg(args, 0)) camera->SetSpeed(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}

ZQ_BUILTIN(F_CameraSetViewBorder) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 3, kCount)) return;
  if (CCamera* camera = CameraArg(args, 0)) camera->SetBorder(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}

ZQ_BUILTIN(F_CameraSetViewAngle) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 2, kCount)) return;
  if (CCamera* camera = CameraArg(args, 0)) {
    camera->SetViewAngle(Arg_GetFloat(args, 1));
    camera->SetDirty();
  }
}

ZQ_BUILTIN(F_CameraSetViewTarget) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 2, kCount)) return;
  if (CCamera* camera = CameraArg(args, 0)) camera->SetTarget(Arg_GetInt32(args, 1));
}

template <float (CCamera::*Get)() const>
ZQ_BUILTIN(F_CameraGetFloat) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, kCount)) return;
  if (const CCamera* camera = CameraArg(args, 0)) builtin::SetReal(result, (camera->*Get)());
}

ZQ_BUILTIN(F_CameraGetViewTarget) {
  builtin::SetReal(result, -1.0);
  if (!builtin::CountIs(argc, 1, kCount)) return;
  const CCamera* camera = CameraArg(args, 0);
  if (camera == nullptr) return;
  const int32_t target = camera->GetTarget();
  if (target < 0) {
    builtin::SetReal(result, target);
    return;
  }
  result->v64 = static_cast<int64_t>(kInstanceRefTag | static_cast<uint32_t>(target));
  result->flags = 0;
  result->kind = KIND_REF;
}

// --- View variables by function ---

// The built-in variable of that name, read with the view as array index.
template <const char* Name>
ZQ_BUILTIN(F_ViewGet) {
  builtin::FixedArgs<1> a(args, argc);
  const int32_t view = Arg_GetInt32(a.get(), 0);
  const int32_t index = BuiltinVariable_Find(Name);
  builtin::SetReal(result, -1.0);
  if (index >= 0) {
    RValue value;
    RValue_InitUndefined(&value);
    if (BuiltinVariable_Get(self, index, view, &value)) {
      RValue_Free(result);
      *result = value;
    }
  }
}

template <const char* Name>
ZQ_BUILTIN(F_ViewSet) {
  builtin::FixedArgs<2> a(args, argc);
  const int32_t view = Arg_GetInt32(a.get(), 0);
  RValue value;
  RValue_InitReal(&value, Arg_GetReal(a.get(), 1));
  const int32_t index = BuiltinVariable_Find(Name);
  if (index >= 0) BuiltinVariable_Set(self, index, view, &value);
}

constexpr char kViewCamera[] = "view_camera";
constexpr char kViewVisible[] = "view_visible";
constexpr char kViewXPort[] = "view_xport";
constexpr char kViewYPort[] = "view_yport";
constexpr char kViewWPort[] = "view_wport";
constexpr char kViewHPort[] = "view_hport";
constexpr char kViewSurface[] = "view_surface_id";

const BuiltinDef kCameraBuiltins[] = {
    {"camera_create", F_CameraCreate, 0},
    {"camera_create_view", F_CameraCreateView, 4},
    {"camera_destroy", F_CameraDestroy, 1},
    {"camera_apply", F_CameraApply, 1},
    {"camera_copy_transforms", F_CameraCopyTransforms, 2},
    {"camera_get_active", F_CameraGetActive, 0},
    {"camera_get_default", F_CameraGetDefault, 0},
    {"camera_set_default", F_CameraSetDefault, 1},
    {"camera_set_view_mat", F_CameraSetViewMat, 2},
    {"camera_set_proj_mat", F_CameraSetProjMat, 2},
    {"camera_set_update_script", F_CameraSetScript<&CCamera::SetUpdateScript>, 2},
    {"camera_set_begin_script", F_CameraSetScript<&CCamera::SetBeginScript>, 2},
    {"camera_set_end_script", F_CameraSetScript<&CCamera::SetEndScript>, 2},
    {"camera_set_view_pos", F_CameraSetViewPos, 3},
    {"camera_set_view_size", F_CameraSetViewSize, 3},
    {"camera_set_view_speed", F_CameraSetViewSpeed, 3},
    {"camera_set_view_border", F_CameraSetViewBorder, 3},
    {"camera_set_view_angle", F_CameraSetViewAngle, 2},
    {"camera_set_view_target", F_CameraSetViewTarget, 2},
    {"camera_get_view_mat", F_CameraGetViewMat, 1},
    {"camera_get_proj_mat", F_CameraGetProjMat, 1},
    {"camera_get_update_script", F_CameraGetScript<&CCamera::GetUpdateScript>, 1},
    {"camera_get_begin_script", F_CameraGetScript<&CCamera::GetBeginScript>, 1},
    {"camera_get_end_script", F_CameraGetScript<&CCamera::GetEndScript>, 1},
    {"camera_get_view_x", F_CameraGetFloat<&CCamera::GetViewX>, 1},
    {"camera_get_view_y", F_CameraGetFloat<&CCamera::GetViewY>, 1},
    {"camera_get_view_width", F_CameraGetFloat<&CCamera::GetViewWidth>, 1},
    {"camera_get_view_height", F_CameraGetFloat<&CCamera::GetViewHeight>, 1},
    {"camera_get_view_speed_x", F_CameraGetFloat<&CCamera::GetSpeedX>, 1},
    {"camera_get_view_speed_y", F_CameraGetFloat<&CCamera::GetSpeedY>, 1},
    {"camera_get_view_border_x", F_CameraGetFloat<&CCamera::GetBorderX>, 1},
    {"camera_get_view_border_y", F_CameraGetFloat<&CCamera::GetBorderY>, 1},
    {"camera_get_view_angle", F_CameraGetFloat<&CCamera::GetViewAngle>, 1},
    {"camera_get_view_target", F_CameraGetViewTarget, 1},
    {"view_get_camera", F_ViewGet<kViewCamera>, 1},
    {"view_get_visible", F_ViewGet<kViewVisible>, 1},
    {"view_get_xport", F_ViewGet<kViewXPort>, 1},
    {"view_get_yport", F_ViewGet<kViewYPort>, 1},
    {"view_get_wport", F_ViewGet<kViewWPort>, 1},
    {"view_get_hport", F_ViewGet<kViewHPort>, 1},
    {"view_get_surface_id", F_ViewGet<kViewSurface>, 1},
    {"view_set_camera", F_ViewSet<kViewCamera>, 2},
    {"view_set_visible", F_ViewSet<kViewVisible>, 2},
    {"view_set_xport", F_ViewSet<kViewXPort>, 2},
    {"view_set_yport", F_ViewSet<kViewYPort>, 2},
    {"view_set_wport", F_ViewSet<kViewWPort>, 2},
    {"view_set_hport", F_ViewSet<kViewHPort>, 2},
    {"view_set_surface_id", F_ViewSet<kViewSurface>, 2},
};

}  // namespace

void Register_CameraFunctions() { Builtin_RegisterTable(kCameraBuiltins); }

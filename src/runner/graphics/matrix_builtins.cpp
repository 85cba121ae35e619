// The matrix built-ins, the script matrix stack and the light built-ins.
#include <cmath>
#include <cstdint>

#include "runner/graphics/frame.h"
#include "runner/graphics/graphics_builtins.h"
#include "runner/graphics/lights.h"
#include "runner/graphics/matrices.h"
#include "runner/graphics/render_state.h"
#include "runner/graphics/script_values.h"
#include "runner/script/builtin_args.h"
#include "runner/script/convert.h"
#include "runner/script/error.h"

namespace {

// --- The script matrix stack ---

constexpr int32_t kMatrixStackTop = 50;  // slots 0..50; depth 0 is empty

struct MatrixStack {
  Matrix slots[kMatrixStackTop + 1];
  int32_t depth = 0;
};
MatrixStack g_stack;

Matrix Identity() {
  Matrix m;
  Matrix_Identity(&m);
  return m;
}

bool IsArray(const RValue& value) { return RValue_GetArrayLength(&value) >= 0; }

// --- Matrices ---

ZQ_BUILTIN(F_MatrixGet) {
  builtin::FixedArgs<1> a(args, argc);
  const int32_t type = Arg_GetInt32(a.get(), 0);
  if (static_cast<uint32_t>(type) > MATRIX_WORLD) {
    Error_Report("Illegal matrix type");
    return;
  }
  RValue_MakeMatrixArray(result, Matrix_Ref(type));
}

ZQ_BUILTIN(F_MatrixSet) {
  builtin::FixedArgs<2> a(args, argc);
  const int32_t type = Arg_GetInt32(a.get(), 0);
  if (static_cast<uint32_t>(type) > MATRIX_WORLD) {
    Error_Report("Illegal matrix type");
    return;
  }
  if (!IsArray(a[1])) {
    Error_Report("Illegal argument type, expecting matrix");
    return;
  }
  Matrix m;
  if (!RValue_ReadMatrix(&a[1], &m)) {
    Error_Report("Illegal matrix");
    return;
  }
  if (type == MATRIX_VIEW) {
    // The held projection carries the device's y-flip; undo it for the view.
    Matrix flip = Identity();
    flip.m[5] = -1.0f;
    Matrix projection;
    Matrix_MultiplyNoAlias(&projection, &Matrix_Ref(MATRIX_PROJECTION), &flip);
    Matrix_Set(MATRIX_VIEW, m);
    View_ComputeFromMatrices(m, projection, nullptr, nullptr);
  } else if (type == MATRIX_PROJECTION) {
    const Matrix view = Matrix_Ref(MATRIX_VIEW);
    Matrix_Set(MATRIX_PROJECTION, m);
    View_ComputeFromMatrices(view, m, nullptr, nullptr);
  } else {
    Matrix_Set(MATRIX_WORLD, m);
  }
}

ZQ_BUILTIN(F_MatrixBuildIdentity) { RValue_MakeMatrixArray(result, Identity()); }

ZQ_BUILTIN(F_MatrixBuild) {
  if (argc != 9) {
    Error_Report("Illegal argument count or type");
    return;
  }
  float v[9];
  for (int i = 0; i < 9; ++i) v[i] = Arg_GetFloat(args, i);
  Matrix m;
  Matrix_BuildTransform(&m, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
  RValue_MakeMatrixArray(result, m);
}

ZQ_BUILTIN(F_MatrixBuildLookAt) {
  builtin::FixedArgs<9> a(args, argc);
  float v[9];
  for (int i = 0; i < 9; ++i) v[i] = Arg_GetFloat(a.get(), i);
  Matrix m;
  Matrix_BuildLookAt(&m, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
  RValue_MakeMatrixArray(result, m);
}

ZQ_BUILTIN(F_MatrixBuildProjectionOrtho) {
  builtin::FixedArgs<4> a(args, argc);
  Matrix m;
  Matrix_BuildOrtho(&m, Arg_GetFloat(a.get(), 0), Arg_GetFloat(a.get(), 1), Arg_GetFloat(a.get(), 2),
                    Arg_GetFloat(a.get(), 3));
  RValue_MakeMatrixArray(result, m);
}

ZQ_BUILTIN(F_MatrixBuildProjectionPerspective) {
  builtin::FixedArgs<4> a(args, argc);
  const float width = Arg_GetFloat(a.get(), 0), height = Arg_GetFloat(a.get(), 1);
  if (width == 0.0f || height == 0.0f) {
    Error_Report("matrix_build_projection_perspective() - can't have width or height of zero");
    return;
  }
  Matrix m;
  Matrix_BuildPerspective(&m, width, height, Arg_GetFloat(a.get(), 2), Arg_GetFloat(a.get(), 3));
  RValue_MakeMatrixArray(result, m);
}

ZQ_BUILTIN(F_MatrixBuildProjectionPerspectiveFov) {
  builtin::FixedArgs<4> a(args, argc);
  const float fov = Arg_GetFloat(a.get(), 0), aspect = Arg_GetFloat(a.get(), 1);
  if (fov == 0.0f || aspect == 0.0f) {
    Error_Report("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
    return;
  }
  Matrix m;
  Matrix_BuildPerspectiveFov(&m, fov * kMatrixDegToRad, aspect, Arg_GetFloat(a.get(), 2), Arg_GetFloat(a.get(), 3));
  RValue_MakeMatrixArray(result, m);
}

ZQ_BUILTIN(F_MatrixMultiply) {
  if (argc != 2) {
    Error_Report("Illegal argument count expected 2 got %d", argc);
    return;
  }
  Matrix in[2];
  for (int i = 0; i < 2; ++i) {
    if (!IsArray(args[i])) {
      Error_Report("Illegal argument type expected array");
      return;
    }
    if (!RValue_ReadMatrix(&args[i], &in[i])) {
      Error_Report("Illegal matrix expected array with 16 elements");
      return;
    }
  }
  Matrix out;
  Matrix_MultiplyNoAlias(&out, &in[0], &in[1]);
  RValue_MakeMatrixArray(result, out);
}

ZQ_BUILTIN(F_MatrixTransformVertex) {
  if (argc < 1 || !IsArray(args[0])) {
    Error_Report("Illegal argument type");
    return;
  }
  Matrix m;
  // Only 16-element matrices and (x, y, z [, w]) are defined; anything else
  // is refused rather than read past the values given.
  if (argc < 4 || !RValue_ReadMatrix(&args[0], &m)) {
    Error_Report("Illegal argument count or type");
    return;
  }
  const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2), z = Arg_GetFloat(args, 3);
  const float w = argc >= 5 ? Arg_GetFloat(args, 4) : 1.0f;
  double out[4];
  for (int c = 0; c < 4; ++c) out[c] = x * m.m[c] + y * m.m[4 + c] + z * m.m[8 + c] + w * m.m[12 + c];
  RValue_MakeRealArray(result, argc >= 5 ? 4 : 3, out);
}

// --- The matrix stack ---

ZQ_BUILTIN(F_MatrixStackPush) {
  if (g_stack.depth >= kMatrixStackTop) {
    Error_Report("matrix_stack_push() - stack is full");
    return;
  }
  Matrix& top = g_stack.slots[g_stack.depth];
  Matrix& next = g_stack.slots[g_stack.depth + 1];
  if (argc == 0) {
    next = top;
  } else {
    if (!IsArray(args[0])) {
      Error_Report("matrix_stack_push() - argument must be matrix");
      return;
    }
    Matrix m;
    if (!RValue_ReadMatrix(&args[0], &m)) {
      Error_Report("matrix_stack_push() - matrix not valid");
      return;
    }
    // The pushed matrix applies before those already on the stack.
    Matrix_MultiplyNoAlias(&next, &m, &top);
  }
  ++g_stack.depth;
}

ZQ_BUILTIN(F_MatrixStackPop) {
  if (--g_stack.depth < 0) {
    g_stack.depth = 0;
    g_stack.slots[0] = Identity();
  }
}

ZQ_BUILTIN(F_MatrixStackSet) {
  if (argc != 1 || !IsArray(args[0])) {
    Error_Report("matrix_stack_set() - expects matrix");
    return;
  }
  Matrix m;
  if (!RValue_ReadMatrix(&args[0], &m)) {
    Error_Report("matrix_stack_set() - Illegal matrix");
    return;
  }
  g_stack.slots[g_stack.depth] = m;
}

ZQ_BUILTIN(F_MatrixStackClear) {
  g_stack.depth = 0;
  g_stack.slots[0] = Identity();
}

ZQ_BUILTIN(F_MatrixStackTop) { RValue_MakeMatrixArray(result, g_stack.slots[g_stack.depth]); }

ZQ_BUILTIN(F_MatrixStackIsEmpty) { builtin::SetReal(result, g_stack.depth == 0 ? 1.0 : 0.0); }

// --- Lights ---

constexpr float kByteToUnit = 0.003921569f;

bool LightIndexOk(int32_t index) {
  if (static_cast<uint32_t>(index) < static_cast<uint32_t>(kLightCount)) return true;
  Error_Report("Light index out of range - must be between 0 and 7 (inclusive)");
  return false;
}

void StoreScriptColour(ScriptLight& light, uint32_t colour) {
  light.colour[0] = static_cast<float>(colour & 0xFF) * kByteToUnit;
  light.colour[1] = static_cast<float>((colour >> 8) & 0xFF) * kByteToUnit;
  light.colour[2] = static_cast<float>((colour >> 16) & 0xFF) * kByteToUnit;
  light.colour[3] = 1.0f;
}

ZQ_BUILTIN(F_DrawLightDefineAmbient) {
  builtin::FixedArgs<1> a(args, argc);
  const uint32_t colour = static_cast<uint32_t>(Arg_GetInt32(a.get(), 0));
  Lights_Script().ambient = colour;
  Light_SetAmbient(colour);
}

ZQ_BUILTIN(F_DrawLightDefineDirection) {
  builtin::FixedArgs<5> a(args, argc);
  const int32_t index = Arg_GetInt32(a.get(), 0);
  if (!LightIndexOk(index)) return;
  float dx = Arg_GetFloat(a.get(), 1), dy = Arg_GetFloat(a.get(), 2), dz = Arg_GetFloat(a.get(), 3);
  // A zero direction stays zero (it lights nothing) instead of becoming NaN.
  const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (length > 0.0f) {
    dx /= length;
    dy /= length;
    dz /= length;
  }
  const uint32_t colour = static_cast<uint32_t>(Arg_GetInt32(a.get(), 4)) | 0xFF000000u;
  ScriptLight& light = Lights_Script().lights[index];
  light.type = LIGHT_DIRECTIONAL;
  light.direction[0] = -dx;
  light.direction[1] = -dy;
  light.direction[2] = -dz;
  light.direction[3] = 1.0f;
  for (float& v : light.positionRange) v = 0.0f;
  StoreScriptColour(light, colour);
  Light_SetDirectional(index, dx, dy, dz, colour);
}

ZQ_BUILTIN(F_DrawLightDefinePoint) {
  builtin::FixedArgs<6> a(args, argc);
  const int32_t index = Arg_GetInt32(a.get(), 0);
  if (!LightIndexOk(index)) return;
  const float x = Arg_GetFloat(a.get(), 1), y = Arg_GetFloat(a.get(), 2), z = Arg_GetFloat(a.get(), 3);
  const float range = Arg_GetFloat(a.get(), 4);
  const uint32_t colour = static_cast<uint32_t>(Arg_GetInt32(a.get(), 5)) | 0xFF000000u;
  ScriptLight& light = Lights_Script().lights[index];
  light.type = LIGHT_POINT;
  for (float& v : light.direction) v = 0.0f;
  light.positionRange[0] = x;
  light.positionRange[1] = y;
  light.positionRange[2] = z;
  light.positionRange[3] = range;
  StoreScriptColour(light, colour);
  Light_SetPoint(index, x, y, z, range, colour);
}

ZQ_BUILTIN(F_DrawLightEnable) {
  builtin::FixedArgs<2> a(args, argc);
  const int32_t index = Arg_GetInt32(a.get(), 0);
  if (!LightIndexOk(index)) return;
  const bool enable = Arg_GetBool(a.get(), 1);
  Lights_Script().lights[index].enabled = enable ? 1.0f : 0.0f;
  Light_SetEnabled(index, enable ? 1 : 0);
}

ZQ_BUILTIN(F_DrawLightGet) {
  if (argc != 1) {
    Error_Report("draw_light_get() - wrong number of arguments - should take light index");
    return;
  }
  const int32_t index = Arg_GetInt32(args, 0);
  if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(kLightCount)) {
    Error_Report("draw_light_get() - light index out of range");
    return;
  }
  const ScriptLight& light = Lights_Script().lights[index];
  const float* where = light.type == LIGHT_POINT ? light.positionRange : light.direction;
  uint32_t colour = 0;
  for (int c = 0; c < 4; ++c) colour |= static_cast<uint32_t>(light.colour[c] * 255.0) << (8 * c);
  RValue_MakeRealArray(result, {light.enabled, static_cast<double>(light.type), where[0], where[1], where[2], where[3],
                                static_cast<double>(colour)});
}

ZQ_BUILTIN(F_DrawLightGetAmbient) { builtin::SetReal(result, static_cast<double>(Lights_Script().ambient)); }

ZQ_BUILTIN(F_DrawSetLighting) {
  builtin::FixedArgs<1> a(args, argc);
  const bool on = Arg_GetBool(a.get(), 0);
  Lights_Script().lighting = on;
  RenderStates().SetLightingEnable(on ? 1 : 0);
}

ZQ_BUILTIN(F_DrawGetLighting) { builtin::SetReal(result, Lights_Script().lighting ? 1.0 : 0.0); }

constexpr BuiltinDef kMatrixBuiltins[] = {
    {"matrix_get", F_MatrixGet, 1},
    {"matrix_set", F_MatrixSet, 2},
    {"matrix_build_identity", F_MatrixBuildIdentity, 0},
    {"matrix_build", F_MatrixBuild, 9},
    {"matrix_build_lookat", F_MatrixBuildLookAt, 9},
    {"matrix_build_projection_ortho", F_MatrixBuildProjectionOrtho, 4},
    {"matrix_build_projection_perspective", F_MatrixBuildProjectionPerspective, 4},
    {"matrix_build_projection_perspective_fov", F_MatrixBuildProjectionPerspectiveFov, 4},
    {"matrix_multiply", F_MatrixMultiply, 2},
    {"matrix_transform_vertex", F_MatrixTransformVertex, 4},
};

constexpr BuiltinDef kMatrixStackLightBuiltins[] = {
    {"matrix_stack_push", F_MatrixStackPush, 0},
    {"matrix_stack_pop", F_MatrixStackPop, 0},
    {"matrix_stack_set", F_MatrixStackSet, 1},
    {"matrix_stack_clear", F_MatrixStackClear, 0},
    {"matrix_stack_top", F_MatrixStackTop, 0},
    {"matrix_stack_is_empty", F_MatrixStackIsEmpty, 0},
    {"draw_light_define_ambient", F_DrawLightDefineAmbient, 1},
    {"draw_light_define_direction", F_DrawLightDefineDirection, 5},
    {"draw_light_define_point", F_DrawLightDefinePoint, 6},
    {"draw_light_enable", F_DrawLightEnable, 2},
    {"draw_light_get_ambient", F_DrawLightGetAmbient, 0},
    {"draw_light_get", F_DrawLightGet, 1},
    {"draw_set_lighting", F_DrawSetLighting, 1},
    {"draw_get_lighting", F_DrawGetLighting, 0},
};

}  // namespace

std::span<const BuiltinDef> Matrix_Builtins() { return kMatrixBuiltins; }
std::span<const BuiltinDef> MatrixStackLight_Builtins() { return kMatrixStackLightBuiltins; }

void MatrixStack_Reset() {
  g_stack.depth = 0;
  g_stack.slots[0] = Identity();
}

// The filter host: its native methods, its uniform handles and the drawing
// around a filtered layer (see filter_host.h).
#include "runner/graphics/filter_host.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "runner/core/timing.h"
#include "runner/graphics/cameras.h"
#include "runner/graphics/effects.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/matrices.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_state.h"
#include "runner/graphics/shaders.h"
#include "runner/graphics/surfaces.h"
#include "runner/graphics/texture_table.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/script/array.h"
#include "runner/script/convert.h"
#include "runner/script/event_context.h"
#include "runner/script/gc.h"
#include "runner/script/instance.h"
#include "runner/script/js_object.h"

namespace {

constexpr int32_t kDrawEvent = 8;
constexpr const char* kBuiltinUniformNames[6] = {"fk_vTime",       "fk_pTime",      "fk_pSurfaceDimensions",
                                                 "fk_pSurfaceTexelSize", "fk_pCamOffset", "fk_pPreMultiplyAlpha"};

ZQObjectBase* g_prototype = nullptr;

FilterHost* HostOf(CInstance* self) {
  ZQObjectBase* object = Self_AsObject(self);
  return object != nullptr && object->objectKind == OBJECT_KIND_FILTER_HOST ? static_cast<FilterHost*>(object)
                                                                              : nullptr;
}

ZQ_BUILTIN(F_FilterCleanup) {
  (void)result, (void)other, (void)argc, (void)args;
  if (FilterHost* host = HostOf(self)) host->savedSurface = -1;
}

ZQ_BUILTIN(F_FilterStep) {
  (void)result, (void)other, (void)argc, (void)args;
  FilterHost* host = HostOf(self);
  if (host == nullptr) return;
  const int64_t now = Timing_Microseconds();
  if (host->startTime < 0) host->startTime = now;
  else host->elapsedTime = now - host->startTime;
}

ZQ_BUILTIN(F_FilterLayerBegin) {
  (void)result, (void)other, (void)argc, (void)args;
  if (FilterHost* host = HostOf(self)) host->LayerBegin();
}

ZQ_BUILTIN(F_FilterLayerEnd) {
  (void)result, (void)other, (void)argc, (void)args;
  if (FilterHost* host = HostOf(self)) host->LayerEnd();
}

ZQ_BUILTIN(F_FilterRoomStart) { (void)result, (void)self, (void)other, (void)argc, (void)args; }

ZQ_BUILTIN(F_FilterRoomEnd) {
  (void)result, (void)other, (void)argc, (void)args;
  FilterHost* host = HostOf(self);
  if (host == nullptr) return;
  if (host->savedSurface != -1 && Surface_Exists(host->savedSurface)) Surface_Free(host->savedSurface, false);
  host->savedSurface = -1;
}

void ResetPrototype() { g_prototype = nullptr; }

bool InDrawEvent() { return Event_Context().eventType == kDrawEvent && Event_Context().eventSubtype == 0; }

bool MemberTrue(ZQObjectBase* object, const char* name) {
  RValue* member = object->FindMemberByName(name);
  return member != nullptr && member->Kind() != KIND_UNSET && RValue_AsBool(member);
}

Matrix YFlipped(const Matrix& projection) {
  Matrix flip, out;
  Matrix_Identity(&flip);
  flip.m[5] = -1.0f;
  Matrix_MultiplyNoAlias(&out, &projection, &flip);
  return out;
}

void SetIdentityMatrices() {
  Matrix identity;
  Matrix_Identity(&identity);
  for (int32_t type : {MATRIX_WORLD, MATRIX_VIEW, MATRIX_PROJECTION}) {
    Matrix_Set(type, identity);
    Matrix_FrustumDirty() = true;
  }
}

void SetF(int32_t handle, std::initializer_list<double> values) {
  if (handle < 0) return;
  double v[4] = {0, 0, 0, 0};
  int32_t n = 0;
  for (double x : values) v[n++] = x;
  Shader_SetUniformFValues(handle, n, v);
}

double Reciprocal(int32_t size) { return size < 1 ? 0.0 : 1.0 / size; }

// The default camera takes the saved view and projection and is applied.
void ApplySavedCamera(const FilterHost& host) {
  Matrix world;
  std::memcpy(world.m, host.savedWorld, sizeof world.m);
  Matrix_Set(MATRIX_WORLD, world);
  Matrix_FrustumDirty() = true;
  CCamera* camera = g_CM().GetDefaultCamera();
  if (camera == nullptr) return;
  Matrix view, projection;
  std::memcpy(view.m, host.savedView, sizeof view.m);
  std::memcpy(projection.m, host.savedProjection, sizeof projection.m);
  camera->SetViewMatrix(view);
  camera->SetProjectionMatrix(projection);
  camera->ApplyMatrices();
}

// texture_set_stage's rule: flush, then bind the entry's texture when it can
// be drawn.
void BindSpriteStage(int32_t stage, int64_t textureValue) {
  VertexBuilder_Flush();
  GPUTexture* texture = nullptr;
  if (const TPageEntry* tpe = TextureValue_TPE(textureValue)) texture = Texture_GetGPUTexture(tpe->texture);
  else if (textureValue >= 0) texture = Texture_GetGPUTexture(static_cast<int32_t>(textureValue));
  if (texture != nullptr) RenderStates().SetTexture(stage, texture);
}

}  // namespace

FilterHost::FilterHost(int32_t s, const EffectInfo* d) : ZQObjectBase(0, KIND_UNSET) {
  GC_Register(this);
  objectKind = OBJECT_KIND_FILTER_HOST;
  static const bool hooked = (Object_AddCacheResetHook(&ResetPrototype), true);
  (void)hooked;
  Struct_SetupNativePrototype(this, &g_prototype, "FilterHost", "FilterHostPrototype", nullptr, 0);
  const struct {
    const char* name;
    BuiltinFunction fn;
    int32_t args;
  } methods[] = {{"cleanup", &F_FilterCleanup, 0},        {"step", &F_FilterStep, 0},
                 {"layer_begin", &F_FilterLayerBegin, 1}, {"layer_end", &F_FilterLayerEnd, 1},
                 {"room_start", &F_FilterRoomStart, 0},   {"room_end", &F_FilterRoomEnd, 0},
                 {"@@Dispose@@", &F_FilterCleanup, 0}};
  for (const auto& m : methods) SetMemberObject(m.name, Function_CreateNative(m.fn, m.args, false));
  shader = s;
  description = d;
  if (Shader* program = Shader_Get(shader)) {
    for (int i = 0; i < 6; ++i) builtinHandles[i] = Shader_GetUniform(program, kBuiltinUniformNames[i]);
    if (description != nullptr) LookupParameterUniforms();
  }
}

FilterHost::~FilterHost() = default;

void FilterHost::LookupParameterUniforms() {
  Shader* program = Shader_Get(shader);
  const size_t n = description != nullptr ? description->parameters.size() : 0;
  parameterHandles.assign(n, -1);
  dimensionHandles.assign(n, -1);
  texelSizeHandles.assign(n, -1);
  if (program == nullptr) return;
  for (size_t i = 0; i < n; ++i) {
    const EffectParameterInfo& p = description->parameters[i];
    if (p.name.empty()) continue;
    if (p.type == EFFECT_PARAM_SAMPLER) {
      parameterHandles[i] = Shader_GetSamplerIndex(program, p.name.c_str());
      dimensionHandles[i] = Shader_GetUniform(program, (p.name + "Dimensions").c_str());
      texelSizeHandles[i] = Shader_GetUniform(program, (p.name + "TexelSize").c_str());
    } else {
      parameterHandles[i] = Shader_GetUniform(program, p.name.c_str());
    }
  }
}

void FilterHost::LayerBegin() {
  if (!InDrawEvent() || !MemberTrue(this, "fkAffectsSingleLayerOnly")) return;
  const int32_t target = Surface_GetTarget();
  int32_t w = BackBuffer_GetWidth(), h = BackBuffer_GetHeight();
  if (target >= 0 && Surface_Exists(target)) {
    w = Surface_GetWidth(target);
    h = Surface_GetHeight(target);
  }
  savedSurface = g_EffectsManager.AcquireTempSurface(w, h);
  std::memcpy(savedWorld, Matrix_Ref(MATRIX_WORLD).m, sizeof savedWorld);
  std::memcpy(savedView, Matrix_Ref(MATRIX_VIEW).m, sizeof savedView);
  const Matrix projection = YFlipped(Matrix_Ref(MATRIX_PROJECTION));
  std::memcpy(savedProjection, projection.m, sizeof savedProjection);
  Surface_SetTargetExt(0, savedSurface);
  Draw_ClearAlpha(0, 0.0);
  ApplySavedCamera(*this);
  RenderStateManager& rs = RenderStates();
  rs.PushStates();
  if (rs.GetRenderState(RS_SEPALPHAENABLE) == 0 && rs.GetRenderState(RS_SRCBLEND) == BLEND_SRCALPHA &&
      rs.GetRenderState(RS_DESTBLEND) == BLEND_INVSRCALPHA) {
    rs.SetRenderState(RS_SEPALPHAENABLE, 1);
    rs.SetRenderState(RS_SRCBLENDALPHA, BLEND_INVDESTALPHA);
    rs.SetRenderState(RS_DESTBLENDALPHA, BLEND_ONE);
  }
}

void FilterHost::LayerEnd() {
  if (!InDrawEvent()) return;
  const int32_t target = Surface_GetTarget();
  if (target < 0 || !Surface_Exists(target)) return;
  const int32_t w = Surface_GetWidth(target), h = Surface_GetHeight(target);
  const bool single = savedSurface != -1;
  RenderStateManager& rs = RenderStates();
  int32_t destination = -1;
  if (single) {
    rs.PopStates(true);
    Surface_ResetTarget();
    ApplySavedCamera(*this);
  } else {
    destination = g_EffectsManager.AcquireTempSurface(w, h);
  }

  Shader* remembered = Shader_Current();
  rs.PushStates();
  const Matrix world = Matrix_Ref(MATRIX_WORLD), view = Matrix_Ref(MATRIX_VIEW),
               projection = Matrix_Ref(MATRIX_PROJECTION);
  const float depth = Draw_GetDepth();
  double camX = 0.0, camY = 0.0;
  if (const CCamera* camera = g_CM().GetActiveCamera()) {
    camX = camera->GetViewX();
    camY = camera->GetViewY();
  }
  if (!single) Surface_SetTargetExt(0, destination);

  Shader_SetPending(Shader_Get(shader));
  Shader_Apply();
  rs.SetRenderState(RS_ZTESTENABLE, 0);
  rs.SetRenderState(RS_ZWRITEENABLE, 0);
  rs.SetRenderState(RS_BLENDENABLE, 0);
  rs.SetRenderState(RS_COLORWRITEENABLE, 0xFFFFFFFFu);
  rs.SetRenderState(RS_CULLMODE, 0);
  SetIdentityMatrices();

  const double seconds = static_cast<double>(elapsedTime) / 1000000.0;
  SetF(builtinHandles[0], {seconds});
  SetF(builtinHandles[1], {seconds});
  SetF(builtinHandles[2], {static_cast<double>(w), static_cast<double>(h)});
  SetF(builtinHandles[3], {Reciprocal(w), Reciprocal(h)});
  SetF(builtinHandles[4], {camX, camY});
  SetF(builtinHandles[5], {single ? 1.0 : 0.0});

  if (description != nullptr && parameterHandles.size() == description->parameters.size()) {
    for (size_t i = 0; i < description->parameters.size(); ++i) {
      const EffectParameterInfo& p = description->parameters[i];
      if (p.name.empty()) continue;
      RValue* member = FindMemberByName(p.name.c_str());
      if (member == nullptr || member->Kind() == KIND_UNSET) continue;
      const int32_t handle = parameterHandles[i];
      if (member->Kind() == KIND_ARRAY) {
        const int32_t length = member->arr != nullptr ? member->arr->length : 0;
        if (p.type == EFFECT_PARAM_FLOAT) {
          std::vector<float> values(static_cast<size_t>(length));
          for (int32_t k = 0; k < length; ++k) values[k] = static_cast<float>(RValue_AsReal(&member->arr->elements[k]));
          if (handle >= 0) Shader_SetUniformFArray(handle, length, values.data());
        } else if (p.type == EFFECT_PARAM_INT || p.type == EFFECT_PARAM_BOOL) {
          std::vector<int32_t> values(static_cast<size_t>(length));
          for (int32_t k = 0; k < length; ++k) values[k] = RValue_AsInt32(&member->arr->elements[k]);
          if (handle >= 0) Shader_SetUniformIArray(handle, length, values.data());
        }
        continue;
      }
      if (p.type == EFFECT_PARAM_FLOAT) {
        SetF(handle, {RValue_AsReal(member)});
      } else if (p.type == EFFECT_PARAM_INT || p.type == EFFECT_PARAM_BOOL) {
        const double v[4] = {static_cast<double>(RValue_AsInt32(member)), 0, 0, 0};
        if (handle >= 0) Shader_SetUniformIValues(handle, 1, v);
      } else if (p.type == EFFECT_PARAM_SAMPLER && Effects_SpriteHooks().samplerTexture != nullptr) {
        int64_t texture = -1;
        int32_t sw = 0, sh = 0;
        if (handle < 0 || !Effects_SpriteHooks().samplerTexture(RValue_AsInt32(member), &texture, &sw, &sh)) continue;
        BindSpriteStage(handle, texture);
        SetF(dimensionHandles[i], {static_cast<double>(sw), static_cast<double>(sh)});
        SetF(texelSizeHandles[i], {Reciprocal(sw), Reciprocal(sh)});
        const uint32_t address = p.repeat ? 0u : 1u, filter = p.filter ? 1u : 0u;
        rs.SetSamplerState(handle, SS_ADDRESSU, address);
        rs.SetSamplerState(handle, SS_ADDRESSV, address);
        rs.SetSamplerState(handle, SS_MAGFILTER, filter);
        rs.SetSamplerState(handle, SS_MINFILTER, filter);
      }
    }
  }

  if (single) {
    rs.SetRenderState(RS_BLENDENABLE, 1);
    rs.SetRenderState(RS_SEPALPHAENABLE, 0);
    rs.SetRenderState(RS_SRCBLEND, BLEND_ONE);
    rs.SetRenderState(RS_DESTBLEND, BLEND_INVSRCALPHA);
  }
  Draw_SetDepth(0.0f);
  // With identity matrices this quad covers the whole clip space.
  const float sx = w > 0 ? 2.0f / static_cast<float>(w) : 0.0f, sy = h > 0 ? -2.0f / static_cast<float>(h) : 0.0f;
  Draw_SurfaceExt(target, -1.0f, 1.0f, sx, sy, 0.0f, 0xFFFFFF, 1.0f);
  VertexBuilder_Flush();

  if (single) {
    g_EffectsManager.ReleaseTempSurface(savedSurface);
    savedSurface = -1;
  } else {
    Surface_ResetTarget();
    SetIdentityMatrices();
    Shader_SetPending(nullptr);
    Shader_Apply();
    Draw_SurfaceExt(destination, -1.0f, 1.0f, sx, sy, 0.0f, 0xFFFFFF, 1.0f);
    VertexBuilder_Flush();
    g_EffectsManager.ReleaseTempSurface(destination);
  }

  rs.PopStates(true);
  Shader_SetPending(remembered);
  Shader_Apply();
  Draw_SetDepth(depth);
  Matrix_Set(MATRIX_WORLD, world);
  Matrix_FrustumDirty() = true;
  Matrix_Set(MATRIX_VIEW, view);
  Matrix_FrustumDirty() = true;
  Matrix_Set(MATRIX_PROJECTION, projection);
  Matrix_FrustumDirty() = true;
}

// The render state block: defaults, dirty tracking, the state stack and the
// hand-over to the device state layer (see render_state.h).
#include "runner/graphics/render_state.h"

#include <cstring>

#include "runner/core/console.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/state_objects.h"
#include "runner/graphics/vertex_builder.h"

namespace {

uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof(bits));
  return bits;
}

// Render state defaults; state 0 keeps its applied value.
constexpr uint32_t kRenderDefaults[RS_COUNT] = {
    0,           // 0 not used
    0,           // 1 ztestenable
    3,           // 2 fillmode
    2,           // 3
    1,           // 4 zwriteenable
    0,           // 5 alphatestenable
    BLEND_SRCALPHA,     // 6 srcblend
    BLEND_INVSRCALPHA,  // 7 destblend
    0,           // 8 cullmode
    CMP_LESSEQUAL,      // 9 zfunc
    0,           // 10 alphatestref
    CMP_GREATER,        // 11 alphatestfunc
    1,           // 12 blendenable
    0,           // 13 fogenable
    0,           // 14
    0,           // 15 fogcolor
    1,           // 16
    0x00000000,  // 17 fogstart 0.0
    0x3F800000,  // 18 fogend 1.0
    0,           // 19
    0,           // 20
    0,           // 21 lightingenable
    0,           // 22
    3,           // 23
    15,          // 24 colorwriteenable
    0,           // 25 stencilenable
    1, 1, 1,     // 26-28 stencil ops keep
    CMP_ALWAYS,  // 29 stencilfunc
    0,           // 30 stencilref
    0xFFFFFFFF,  // 31 stencilreadmask
    0xFFFFFFFF,  // 32 stencilwritemask
    0,           // 33 sepalphaenable
    BLEND_SRCALPHA,     // 34 srcblendalpha
    BLEND_INVSRCALPHA,  // 35 destblendalpha
};

uint32_t SamplerDefault(int32_t k) {
  switch (k) {
    case SS_MAGFILTER:
    case SS_MINFILTER:
    case SS_ADDRESSU:
    case SS_ADDRESSV:
    case SS_MIPFILTER:
      return 1;
    case SS_MAXMIP:
      return FloatBits(16.0f);
    case SS_MAXANISO:
      return 16;
    case SS_MIPENABLE:
      return 2;
    default:
      return 0;  // minmip and mipbias 0.0
  }
}

}  // namespace

RenderStateManager& RenderStates() {
  static RenderStateManager block;
  return block;
}

void RenderStateManager::UpdateAnyDirty() {
  anyDirty_ = renderDirty_ | ((samplerDirty_[0] | samplerDirty_[1]) != 0 ? 1u : 0u);
}

void RenderStateManager::SetDefaults() {
  renderDirty_ = (uint64_t{1} << RS_COUNT) - 1;
  samplerDirty_[0] = ~uint64_t{0};
  samplerDirty_[1] = (uint64_t{1} << (kSamplerValues - 64)) - 1;
  for (int32_t i = 1; i < RS_COUNT; ++i) appliedRender_[i] = render_[i] = kRenderDefaults[i];
  render_[0] = appliedRender_[0];
  for (int32_t i = 0; i < kSamplerValues; ++i) appliedSampler_[i] = sampler_[i] = SamplerDefault(i % SS_COUNT);
  for (GPUTexture*& t : textures_) t = nullptr;
  UpdateAnyDirty();
}

void RenderStateManager::SetRenderState(int32_t id, uint32_t value) {
  if (id < 0 || id >= RS_COUNT || render_[id] == value) return;
  const uint64_t bit = uint64_t{1} << id;
  if (value != appliedRender_[id]) renderDirty_ |= bit;
  else renderDirty_ &= ~bit;
  render_[id] = value;
  UpdateAnyDirty();
}

void RenderStateManager::SetRenderStateFloat(int32_t id, float value) { SetRenderState(id, FloatBits(value)); }

uint32_t RenderStateManager::GetRenderState(int32_t id) const { return id >= 0 && id < RS_COUNT ? render_[id] : 0; }

void RenderStateManager::SetSamplerValue(int32_t index, uint32_t value) {
  if (sampler_[index] == value) return;
  const uint64_t bit = uint64_t{1} << (index & 63);
  uint64_t& word = samplerDirty_[index >> 6];
  if (value != appliedSampler_[index]) word |= bit;
  else word &= ~bit;
  sampler_[index] = value;
  UpdateAnyDirty();
}

void RenderStateManager::SetSamplerState(int32_t sampler, int32_t state, uint32_t value) {
  if (sampler < 0 || sampler >= kRenderStateSamplers || state < 0 || state >= SS_COUNT) return;
  SetSamplerValue(sampler * SS_COUNT + state, value);
}

void RenderStateManager::SetSamplerStateFloat(int32_t sampler, int32_t state, float value) {
  SetSamplerState(sampler, state, FloatBits(value));
}

uint32_t RenderStateManager::GetSamplerState(int32_t sampler, int32_t state) const {
  if (sampler < 0 || sampler >= kRenderStateSamplers || state < 0 || state >= SS_COUNT) return 0;
  return sampler_[sampler * SS_COUNT + state];
}

uint32_t RenderStateManager::GetAppliedSamplerState(int32_t sampler, int32_t state) const {
  if (sampler < 0 || sampler >= kRenderStateSamplers || state < 0 || state >= SS_COUNT) return 0;
  return appliedSampler_[sampler * SS_COUNT + state];
}

void RenderStateManager::SetTexture(int32_t stage, GPUTexture* texture) {
  if (stage < 0 || stage >= kTextureStages) return;
  textures_[stage] = texture;
}

GPUTexture* RenderStateManager::StageTexture(int32_t stage) const {
  return stage >= 0 && stage < kTextureStages ? textures_[stage] : nullptr;
}

void RenderStateManager::ForgetTexture(const GPUTexture* texture) {
  if (!texture) return;
  for (GPUTexture*& t : textures_) {
    if (t == texture) t = nullptr;
  }
  for (Entry& e : stack_) {
    for (GPUTexture*& t : e.textures) {
      if (t == texture) t = nullptr;
    }
  }
}

void RenderStateManager::SetAllTexFilter(bool linear) {
  for (int32_t s = 0; s < kRenderStateSamplers; ++s) {
    SetSamplerState(s, SS_MAGFILTER, linear ? 1 : 0);
    SetSamplerState(s, SS_MINFILTER, linear ? 1 : 0);
  }
}

void RenderStateManager::SetBlendMode(int32_t mode) {
  uint32_t src = BLEND_SRCALPHA, dst = BLEND_INVSRCALPHA;
  switch (mode) {
    case BLENDMODE_ADD: dst = BLEND_ONE; break;
    case BLENDMODE_MAX: dst = BLEND_INVSRCCOLOR; break;
    case BLENDMODE_SUBTRACT: src = BLEND_ZERO; dst = BLEND_INVSRCCOLOR; break;
    default: break;
  }
  SetRenderState(RS_SRCBLEND, src);
  SetRenderState(RS_DESTBLEND, dst);
  SetRenderState(RS_SRCBLENDALPHA, src);
  SetRenderState(RS_DESTBLENDALPHA, dst);
}

void RenderStateManager::SetLightingEnable(uint32_t flag) { SetRenderState(RS_LIGHTINGENABLE, flag & 0xFF); }

void RenderStateManager::PushStates() {
  Entry& e = stack_[depth_];
  std::memcpy(e.render, render_, sizeof(render_));
  std::memcpy(e.sampler, sampler_, sizeof(sampler_));
  std::memcpy(e.textures, textures_, sizeof(textures_));
  if (depth_ >= kRenderStateStackSize - 1) {
    DebugConsole().Output("GPU state stack has run out of space\n");
    return;
  }
  ++depth_;
}

void RenderStateManager::PopStates(bool restoreTextures) {
  if (depth_ < 1) {
    DebugConsole().Output("Attempting to drop below bottom of GPU state stack\n");
    depth_ = 0;
  } else {
    --depth_;
  }
  const Entry& e = stack_[depth_];
  for (int32_t i = 0; i < RS_COUNT; ++i) SetRenderState(i, e.render[i]);
  for (int32_t i = 0; i < kSamplerValues; ++i) SetSamplerValue(i, e.sampler[i]);
  if (restoreTextures) {
    VertexBuilder_Flush();
    for (int32_t s = 0; s < kTextureStages; ++s) GR_Texture_SetStage(s, e.textures[s]);
  }
}

uint32_t RenderStateManager::PeekPrevState(int32_t id) const {
  if (depth_ < 1) {
    DebugConsole().Output("RenderStateManager::PeekPrevState() - state stack is empty so nothing to read\n");
    return 0;
  }
  if (id < 0 || id >= RS_COUNT) return 0;
  return stack_[depth_ - 1].render[id];
}

void RenderStateManager::ApplyDirty() {
  if (renderDirty_) {
    for (int32_t i = 0; i < RS_COUNT; ++i) {
      if (renderDirty_ & (uint64_t{1} << i)) {
        StateManager_SetRenderState(i, render_[i]);
        appliedRender_[i] = render_[i];
      }
    }
    renderDirty_ = 0;
  }
  if (samplerDirty_[0] | samplerDirty_[1]) {
    for (int32_t b = 0; b < kSamplerValues; ++b) {
      if (samplerDirty_[b >> 6] & (uint64_t{1} << (b & 63))) {
        StateManager_SetSamplerState(b / SS_COUNT, b % SS_COUNT, sampler_[b]);
        appliedSampler_[b] = sampler_[b];
      }
    }
    samplerDirty_[0] = samplerDirty_[1] = 0;
  }
  anyDirty_ = 0;
}

void RenderStateManager::Flush() {
  renderDirty_ = (uint64_t{1} << RS_COUNT) - 1;
  samplerDirty_[0] = ~uint64_t{0};
  samplerDirty_[1] = (uint64_t{1} << (kSamplerValues - 64)) - 1;
  ApplyDirty();
}

void RenderStateManager::ResetDevice() {
  if (!GR_D3D_Device) return;
  StateManager_ResetStates();
  SetRenderState(RS_BLENDENABLE, 1);
  GR_Texture_SetStage(0, nullptr);
  SetAllTexFilter(GR_D3D_TextureInterpolation());
  VertexBuilder_Flush();
  Flush();
}

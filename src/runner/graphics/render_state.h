// The engine-level block of GPU pipeline state: 36 render states, 8 samplers
// of 10 states each and the texture of each of the 8 stages, with the stack
// behind gpu_push_state / gpu_pop_state. Drawing code sets values here; they
// reach the device state layer (state_objects.h) only between batches: a
// change marks the block dirty, the next vertex allocation closes the batch,
// and the flush hands the dirty values on.
//
// Main thread only.
#pragma once

#include <cstdint>

struct GPUTexture;

// Render state ids.
enum RenderStateId : int32_t {
  RS_ZTESTENABLE = 1,       // depth test on (0/1)
  RS_FILLMODE = 2,          // 1 point, 2 wireframe, 3 solid
  RS_ZWRITEENABLE = 4,      // depth write on
  RS_ALPHATESTENABLE = 5,   // alpha test on
  RS_SRCBLEND = 6,          // source colour blend factor
  RS_DESTBLEND = 7,         // destination colour blend factor
  RS_CULLMODE = 8,          // 0 none, 1 clockwise, 2 counter-clockwise
  RS_ZFUNC = 9,             // depth comparison
  RS_ALPHATESTREF = 10,     // alpha-test reference 0..255
  RS_ALPHATESTFUNC = 11,    // kept and stacked, not passed on
  RS_BLENDENABLE = 12,      // blending on
  RS_FOGENABLE = 13,        // fog on
  RS_FOGCOLOR = 15,         // colour word, red in the low byte
  RS_FOGSTART = 17,         // float bits
  RS_FOGEND = 18,           // float bits
  RS_LIGHTINGENABLE = 21,   // lighting on
  RS_COLORWRITEENABLE = 24, // bit 0 red, 1 green, 2 blue, 3 alpha
  RS_STENCILENABLE = 25,
  RS_STENCILFAIL = 26,
  RS_STENCILZFAIL = 27,
  RS_STENCILPASS = 28,
  RS_STENCILFUNC = 29,
  RS_STENCILREF = 30,
  RS_STENCILREADMASK = 31,  // low byte used
  RS_STENCILWRITEMASK = 32, // low byte used
  RS_SEPALPHAENABLE = 33,   // kept and stacked, not passed on
  RS_SRCBLENDALPHA = 34,
  RS_DESTBLENDALPHA = 35,
  RS_COUNT = 36,
};

// Sampler state indexes (the same 10 for each sampler).
enum SamplerStateId : int32_t {
  SS_MAGFILTER = 0,   // 0 point, 1 linear
  SS_MINFILTER = 1,
  SS_ADDRESSU = 2,    // 0 wrap, 1 clamp
  SS_ADDRESSV = 3,
  SS_MIPFILTER = 4,   // 0 point, 1 linear, 2 anisotropic
  SS_MINMIP = 5,      // float bits
  SS_MAXMIP = 6,      // float bits
  SS_MIPBIAS = 7,     // float bits
  SS_MAXANISO = 8,
  SS_MIPENABLE = 9,   // 0 off, 1 on, 2 marked textures only; read by texture binding
  SS_COUNT = 10,
};

// Values shared with the device state layer.
enum BlendFactor : uint32_t {
  BLEND_ZERO = 1, BLEND_ONE = 2, BLEND_SRCCOLOR = 3, BLEND_INVSRCCOLOR = 4, BLEND_SRCALPHA = 5,
  BLEND_INVSRCALPHA = 6, BLEND_DESTALPHA = 7, BLEND_INVDESTALPHA = 8, BLEND_DESTCOLOR = 9, BLEND_INVDESTCOLOR = 10,
  BLEND_SRCALPHASAT = 11, BLEND_BLENDFACTOR = 14, BLEND_INVBLENDFACTOR = 15,
};
enum CompareFunc : uint32_t {
  CMP_NEVER = 1, CMP_LESS = 2, CMP_EQUAL = 3, CMP_LESSEQUAL = 4, CMP_GREATER = 5, CMP_NOTEQUAL = 6,
  CMP_GREATEREQUAL = 7, CMP_ALWAYS = 8,
};
enum StencilOperation : uint32_t { STENCILOP_KEEP = 1 };
enum BlendMode : int32_t { BLENDMODE_NORMAL = 0, BLENDMODE_ADD = 1, BLENDMODE_MAX = 2, BLENDMODE_SUBTRACT = 3 };

constexpr int32_t kRenderStateSamplers = 8;
constexpr int32_t kTextureStages = 8;
// 32 stack entries; at most 31 pushed.
constexpr int32_t kRenderStateStackSize = 32;

class RenderStateManager {
 public:
  RenderStateManager() { SetDefaults(); }

  // Every state to its default and dirty; stage textures cleared. The stack
  // stays.
  void SetDefaults();

  // A value equal to the current one changes nothing; a change back to the
  // applied value clears the state's dirty bit. Ids out of range are ignored.
  void SetRenderState(int32_t id, uint32_t value);
  void SetRenderStateFloat(int32_t id, float value);
  uint32_t GetRenderState(int32_t id) const;  // 0 out of range
  void SetSamplerState(int32_t sampler, int32_t state, uint32_t value);
  void SetSamplerStateFloat(int32_t sampler, int32_t state, float value);
  uint32_t GetSamplerState(int32_t sampler, int32_t state) const;         // 0 out of range
  uint32_t GetAppliedSamplerState(int32_t sampler, int32_t state) const;  // 0 out of range

  // Records a stage's texture (stages above 7 ignored).
  void SetTexture(int32_t stage, GPUTexture* texture);
  GPUTexture* StageTexture(int32_t stage) const;
  // Clears every stage slot, current and pushed, that refers to the texture.
  void ForgetTexture(const GPUTexture* texture);

  void SetAllTexFilter(bool linear);
  // 1 add, 2 max, 3 subtract, anything else normal.
  void SetBlendMode(int32_t mode);
  void SetLightingEnable(uint32_t flag);

  // Saves the current states and stage textures; past 31 entries prints
  // "GPU state stack has run out of space\n" and keeps the depth.
  void PushStates();
  // Restores the entry below; on an empty stack prints "Attempting to drop
  // below bottom of GPU state stack\n" and restores entry 0. With
  // restoreTextures the batch is flushed and the entry's stage textures bound.
  void PopStates(bool restoreTextures);
  // The top entry's render state; 0 with an empty stack (with a line) or an
  // id out of range.
  uint32_t PeekPrevState(int32_t id) const;
  int32_t StackDepth() const { return depth_; }

  // Hands the dirty states to the device state layer.
  void ApplyDirty();
  // Marks everything dirty and hands it all on.
  void Flush();
  // The device's start state: the state layer reset, blending on, no base
  // texture, the filters from the texture interpolation flag, then a flush.
  void ResetDevice();

  // Non-zero while something is dirty; a non-zero value closes the batch at
  // the next vertex allocation.
  bool AnyDirty() const { return anyDirty_ != 0; }

 private:
  static constexpr int32_t kSamplerValues = kRenderStateSamplers * SS_COUNT;
  struct Entry {
    uint32_t render[RS_COUNT];
    uint32_t sampler[kSamplerValues];
    GPUTexture* textures[kTextureStages];
  };
  void UpdateAnyDirty();
  void SetSamplerValue(int32_t index, uint32_t value);

  uint64_t renderDirty_ = 0;
  uint64_t samplerDirty_[2] = {0, 0};
  uint32_t appliedRender_[RS_COUNT] = {};
  uint32_t appliedSampler_[kSamplerValues] = {};
  GPUTexture* textures_[kTextureStages] = {};
  uint32_t render_[RS_COUNT] = {};
  uint32_t sampler_[kSamplerValues] = {};
  uint64_t anyDirty_ = 0;
  Entry stack_[kRenderStateStackSize] = {};
  int32_t depth_ = 0;
};

// The one global block.
RenderStateManager& RenderStates();

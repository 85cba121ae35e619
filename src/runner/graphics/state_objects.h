// The device-level state layer: a plain record of the pipeline values the GPU
// device needs, fed one value at a time by the render state block, and turned
// into device state objects and constant buffers just before each draw. A
// dirty kind is released and created again from the record (no caching).
//
// Main thread only.
#pragma once

#include <cstdint>

// Dirty flags of the layer.
enum StateDirty : uint32_t {
  STATE_DIRTY_MATRICES = 0x1,        // matrix constant buffer
  STATE_DIRTY_BLEND = 0x2,
  STATE_DIRTY_DEPTHSTENCIL = 0x4,
  STATE_DIRTY_RASTERIZER = 0x8,
  STATE_DIRTY_SAMPLER0 = 0x10,       // shifted left by the sampler (0..7)
  STATE_DIRTY_PIXEL_MATERIAL = 0x1000,
  STATE_DIRTY_VERTEX_MATERIAL = 0x2000,
  STATE_DIRTY_LIGHTS = 0x4000,
  STATE_DIRTY_ALL_STATES = 0x3FFE,   // every kind but the matrices and lights
  STATE_DIRTY_CONSTANTS = 0x7001,    // the constant buffers
};

// Stores a render state value (ids 1..35; others ignored) and raises its kind.
void StateManager_SetRenderState(int32_t id, uint32_t value);
// Stores a sampler value (sampler 0..7, state 0..8); raises the sampler's bit
// only while a texture is bound on that stage.
void StateManager_SetSamplerState(int32_t sampler, int32_t state, uint32_t value);
// Blend one / zero, cull none, blending off, depth test on, lighting on,
// solid fill; raises every state kind.
void StateManager_ResetStates();
// One saved copy of the whole record (not a stack).
void StateManager_SaveStates();
void StateManager_RestoreStates();
// Builds the dirty objects and binds them; builtIn uploads the built-in
// shaders' constant buffers too.
void StateManager_ApplyStates(bool builtIn);
void StateManager_ReleaseObjects();

void StateManager_RaiseDirty(uint32_t bits);
uint32_t StateManager_Dirty();
// The kept copies other parts read.
bool StateManager_LightingEnabled();
bool StateManager_DepthTestEnabled();
bool StateManager_FogEnabled();
int32_t StateManager_CullMode();

// Direct setters for the engine's special draws (the back-buffer blit and the
// viewport-limited clear); each raises its kind.
void StateManager_SetBlendEnable(bool on);
void StateManager_SetColourWriteMask(uint32_t mask);
void StateManager_SetAlphaTestEnable(bool on);
void StateManager_SetCullMode(int32_t mode);
void StateManager_SetDepth(bool testOn, bool writeOn, uint32_t comparison);

// The record's whole state back to zero with every flag raised (tests,
// device start).
void StateManager_Clear();

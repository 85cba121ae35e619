// The struct behind every filter effect: its parameters as members, the
// native methods the layer pass calls around a layer ("layer_begin",
// "layer_end") and the handles of the filter shader's uniforms. Whole-target
// filters run the shader over everything drawn into the target so far;
// single-layer filters draw the layer into a transparent temporary surface
// and blend it, filtered, onto the target.
#pragma once

#include <cstdint>
#include <vector>

#include "runner/script/object.h"

struct EffectInfo;

class FilterHost : public ZQObjectBase {
 public:
  // shader: index into the shader table (-1 none).
  FilterHost(int32_t shader, const EffectInfo* description);
  ~FilterHost() override;

  void LookupParameterUniforms();
  void LayerBegin();
  void LayerEnd();

  int32_t shader = -1;
  const EffectInfo* description = nullptr;
  int32_t savedSurface = -1;
  int64_t startTime = -1;
  int64_t elapsedTime = 0;
  // fk_vTime, fk_pTime, fk_pSurfaceDimensions, fk_pSurfaceTexelSize,
  // fk_pCamOffset, fk_pPreMultiplyAlpha
  int32_t builtinHandles[6] = {-1, -1, -1, -1, -1, -1};
  std::vector<int32_t> parameterHandles;
  std::vector<int32_t> dimensionHandles;
  std::vector<int32_t> texelSizeHandles;
  float savedWorld[16] = {};
  float savedView[16] = {};
  float savedProjection[16] = {};
};

// The two copies of the light state and the light constants (see lights.h).
#include "runner/graphics/lights.h"

#include "platform/gpu/gpu_builtin_shaders.h"
#include "runner/core/zq_assert.h"
#include "runner/graphics/state_objects.h"
#include "runner/graphics/vertex_builder.h"

namespace {

ScriptLights g_script;
DeviceLights g_device;

constexpr float kByteToUnit = 1.0f / 255.0f;

void StoreColour(DeviceLight& light, uint32_t colour) {
  light.colour[0] = static_cast<float>(colour & 0xFF) * kByteToUnit;
  light.colour[1] = static_cast<float>((colour >> 8) & 0xFF) * kByteToUnit;
  light.colour[2] = static_cast<float>((colour >> 16) & 0xFF) * kByteToUnit;
  light.colour[3] = 1.0f;
}

bool InRange(int32_t index) { return static_cast<uint32_t>(index) < static_cast<uint32_t>(kLightCount); }

// The lights are read when a batch is drawn, so the open batch is drawn with
// the lights it was made under before they change.
void Changing() {
  VertexBuilder_Flush();
  StateManager_RaiseDirty(STATE_DIRTY_LIGHTS);
}

}  // namespace

ScriptLights& Lights_Script() { return g_script; }
const DeviceLights& Lights_Device() { return g_device; }

void Light_SetDirectional(int32_t index, float dx, float dy, float dz, uint32_t colour) {
  if (!InRange(index)) return;
  Changing();
  DeviceLight& light = g_device.lights[index];
  light.type = LIGHT_DIRECTIONAL;
  StoreColour(light, colour);
  light.position[0] = dx;
  light.position[1] = dy;
  light.position[2] = dz;
}

void Light_SetPoint(int32_t index, float x, float y, float z, float range, uint32_t colour) {
  if (!InRange(index)) return;
  Changing();
  DeviceLight& light = g_device.lights[index];
  light.type = LIGHT_POINT;
  StoreColour(light, colour);
  light.position[0] = x;
  light.position[1] = y;
  light.position[2] = z;
  light.range = range;
}

void Light_SetEnabled(int32_t index, int32_t enabled) {
  ZQ_ASSERT(InRange(index), "Light_SetEnabled needs a light index 0..7");
  if (!InRange(index)) return;  // asserts are off in release builds
  Changing();
  g_device.lights[index].enabled = enabled;
}

void Light_SetAmbient(uint32_t colour) {
  Changing();
  g_device.ambient[0] = static_cast<float>(colour & 0xFF) * kByteToUnit;
  g_device.ambient[1] = static_cast<float>((colour >> 8) & 0xFF) * kByteToUnit;
  g_device.ambient[2] = static_cast<float>((colour >> 16) & 0xFF) * kByteToUnit;
  g_device.ambient[3] = 1.0f;
}

void Lights_FillConstants(gpu::LightingConstants* out) {
  for (int i = 0; i < 4; ++i) out->ambientcol[i] = g_device.ambient[i];
  const gpu::LightEntry dark{0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  for (int32_t i = 0; i < kLightCount; ++i) {
    out->dirlights[i] = dark;
    out->pointlights[i] = dark;
    const DeviceLight& light = g_device.lights[i];
    if (!light.enabled) continue;
    gpu::LightEntry& entry = light.type == LIGHT_POINT ? out->pointlights[i] : out->dirlights[i];
    entry = {light.position[0], light.position[1], light.position[2], light.range,
             light.colour[0],   light.colour[1],   light.colour[2],   light.colour[3]};
  }
}

void Lights_Reset() {
  g_script = ScriptLights{};
  g_device = DeviceLights{};
  StateManager_RaiseDirty(STATE_DIRTY_LIGHTS);
}

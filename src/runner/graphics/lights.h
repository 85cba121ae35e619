// The light state: eight lights (directional or point) with their colours and
// enabled flags, the ambient colour and the lighting flag. Two copies are
// kept: the script side (what the draw_light_* built-ins read back, with a
// directional light's direction negated) and the device side that the state
// layer turns into the built-in shaders' light constants (direction as
// given). Main thread only.
#pragma once

#include <cstdint>

namespace gpu {
struct LightingConstants;
}

constexpr int32_t kLightCount = 8;

enum LightType : int32_t {
  LIGHT_DIRECTIONAL = 0,
  LIGHT_POINT = 1,
};

// --- Script side ---
struct ScriptLight {
  float enabled = 0.0f;            // 0.0 or 1.0
  int32_t type = LIGHT_DIRECTIONAL;
  float direction[4] = {};         // directional: minus the unit direction, w 1.0
  float positionRange[4] = {};     // point: x, y, z, range
  float colour[4] = {};            // red, green, blue bytes / 255, alpha 1.0
};
struct ScriptLights {
  ScriptLight lights[kLightCount];
  uint32_t ambient = 0xFFFFFFFF;   // colour word, stored as given
  bool lighting = false;
};
ScriptLights& Lights_Script();

// --- Device side ---
struct DeviceLight {
  int32_t type = LIGHT_DIRECTIONAL;
  int32_t enabled = 0;
  float position[3] = {};          // point position or unit direction
  float range = 0.0f;
  float colour[4] = {};            // red, green, blue bytes / 255, alpha 1.0
};
struct DeviceLights {
  DeviceLight lights[kLightCount];
  float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};
const DeviceLights& Lights_Device();

// Each draws the open batch first and marks the light constants dirty. An
// index outside 0..7 is ignored.
void Light_SetDirectional(int32_t index, float dx, float dy, float dz, uint32_t colour);
void Light_SetPoint(int32_t index, float x, float y, float z, float range, uint32_t colour);
// The index must be 0..7 (callers check it).
void Light_SetEnabled(int32_t index, int32_t enabled);
void Light_SetAmbient(uint32_t colour);

// The constants the lit built-in shader reads: the device ambient, then each
// enabled light at its own index in the array of its kind; every other entry
// is the dark one (0, 1, 0, 1, 0, 0, 0, 0).
void Lights_FillConstants(gpu::LightingConstants* out);

// Both copies back to their start values (tests, shutdown).
void Lights_Reset();

// The shape, draw-state and colour built-ins, the colour operations they
// share with particles and text (RGB <-> HSV, merging), the arrow and button
// cores, and the process-wide drawing switches other code reads.
//
// Main thread only.
#pragma once

#include <cstdint>

// Hue, saturation and value, each on 0..255 (hue 255 is 360 degrees).
struct ColourHSV {
  float h = 0, s = 0, v = 0;
  ColourHSV() = default;
  ColourHSV(float hue, float saturation, float value);  // each clamped to 0..255
  uint32_t ToRGB() const;
};

// Bytes kept in the order blue, green, red.
struct ColourRGB {
  uint8_t b = 0, g = 0, r = 0;
  ColourRGB(int32_t red, int32_t green, int32_t blue)
      : b(uint8_t(blue)), g(uint8_t(green)), r(uint8_t(red)) {}
  uint32_t ToColour() const { return (uint32_t(b) << 16) + (uint32_t(g) << 8) + r; }
};

ColourHSV Colour_ToHSV(uint32_t colour);
// Channel-wise col1 * (1 - amount) + col2 * amount; amount is not clamped.
uint32_t Colour_Merge(uint32_t col1, uint32_t col2, float amount);
int32_t Colour_GetRed(int64_t colour);
int32_t Colour_GetGreen(int64_t colour);
int32_t Colour_GetBlue(int64_t colour);
int32_t Colour_MakeRGB(int32_t r, int32_t g, int32_t b);  // no masking: 300 spills into green

void Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void Draw_Button(float x1, float y1, float x2, float y2, bool up);

// Switches: the room is redrawn in the Draw stage only while the draw-event
// flag is on (saved with the game state).
bool Draw_DrawEventEnabled();
void Draw_SetDrawEventEnabled(bool on);
bool Draw_SwfAAEnabled();
float Draw_SwfAALevel();
void Draw_SetSwfAALevel(float level);
bool Draw_SkeletonBlendModes();
// Back to their start values (game restart, tests).
void Draw_ResetSwitches();

// The shape, draw-state, pixel and colour built-ins of the graphic family.
void Register_DrawColourFunctions();

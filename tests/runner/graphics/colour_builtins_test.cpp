// The colour built-ins and the draw-state getters and switches, called by
// name after the runner's start-up: HSV in both directions, merging with its
// rounding and wrap-around, unmasked RGB sums, and the drawing switches.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics_runner_fixture.h"
#include "runner/graphics/draw_builtins.h"

namespace {

using gfxtest::Call;

class ColourBuiltins : public gfxtest::RunnerStarted {};

TEST_F(ColourBuiltins, ValuesOfEachBuiltin) {
  struct Case {
    const char* name;
    std::vector<zq::Value> args;
    double want;
  };
  const Case cases[] = {
      {"colour_get_red", {0x123456}, 0x56},
      {"color_get_green", {0x123456}, 0x34},
      {"colour_get_blue", {0x123456}, 0x12},
      {"colour_get_hue", {0x0000FF}, 0},
      {"colour_get_saturation", {0x0000FF}, 255},
      {"colour_get_value", {0x0000FF}, 255},
      {"colour_get_hue", {0x00FF00}, 85},
      {"colour_get_hue", {0xFF0000}, 170},
      {"color_get_saturation", {0}, 0},
      {"colour_get_value", {0}, 0},
      // Magenta: red is the maximum, (g - b) negative, wrapped by 360.
      {"colour_get_hue", {0xFF00FF}, 212.5},
      {"make_colour_hsv", {0, 255, 255}, 0x0000FF},
      {"make_color_hsv", {255, 255, 255}, 0x0000FF},
      {"make_colour_hsv", {85, 255, 255}, 0x00FF00},
      {"make_colour_hsv", {37, 0, 128}, 0x808080},
      {"make_colour_hsv", {-20, 400, 1000}, 0x0000FF},
      {"make_colour_rgb", {300, 0, 0}, 300},
      {"make_color_rgb", {1, 2, 3}, 1 + 2 * 256 + 3 * 65536},
      {"merge_colour", {0x000000, 0xFFFFFF, 0.5}, 0x808080},
      {"merge_color", {double(0xFF123456u), 0x00ABCDEF, 0}, 0x123456},
      {"merge_colour", {0x123456, 0x7FABCDEF, 1}, 0xABCDEF},
      // Out of range: each channel wraps modulo 256 (2 × 200 = 400 -> 144).
      {"merge_colour", {0, 200, 2}, 144},
  };
  for (const Case& c : cases) EXPECT_EQ(Call(c.name, c.args).Real(), c.want) << c.name;

  // Hues are not rounded: 0x0004FF lies at 4/255 × 60 degrees.
  EXPECT_NEAR(Call("colour_get_hue", {0x0004FF}).Real(), 4.0 * 60.0 / 360.0, 1e-6);
  // Every 24-bit colour survives a trip through HSV and back on the primaries and greys.
  for (double c : {0x0000FF, 0x00FF00, 0xFF0000, 0x404040, 0xFFFFFF}) {
    const double h = Call("colour_get_hue", {c}).Real(), s = Call("colour_get_saturation", {c}).Real(),
                 v = Call("colour_get_value", {c}).Real();
    EXPECT_EQ(Call("make_colour_hsv", {h, s, v}).Real(), c);
  }
}

TEST_F(ColourBuiltins, DrawStateGettersAndSwitches) {
  Call("draw_set_colour", {double(0xAB123456u)});
  Call("draw_set_alpha", {0.5});
  EXPECT_EQ(Call("draw_get_colour").Real(), double(0x123456));
  EXPECT_NEAR(Call("draw_get_alpha").Real(), 0.5, 1.0 / 255);

  EXPECT_EQ(Call("draw_enable_skeleton_blendmodes", {false}).Real(), -1.0);
  EXPECT_EQ(Call("draw_get_enable_skeleton_blendmodes").Real(), 0.0);
  Call("draw_enable_skeleton_blendmodes", {true});
  EXPECT_EQ(Call("draw_get_enable_skeleton_blendmodes").Real(), 1.0);

  EXPECT_TRUE(Draw_DrawEventEnabled());
  Call("draw_enable_drawevent", {0.4});  // a Bool: above 0.5 only
  EXPECT_FALSE(Draw_DrawEventEnabled());
  Call("draw_enable_drawevent", {1});
  EXPECT_TRUE(Draw_DrawEventEnabled());

  Call("draw_set_swf_aa_level", {0.25});
  EXPECT_EQ(Call("draw_get_swf_aa_level").Real(), 0.25);
}

}  // namespace

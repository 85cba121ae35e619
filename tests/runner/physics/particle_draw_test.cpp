// Physics particles drawn as sprite frames, the way a game reaches it: the
// runner started on a written data file whose room has a physics world and
// whose sprite lies on a texture page (headless GL), particles made and
// drawn by name, the result read back from a surface.
#include <gtest/gtest.h>

#include <vector>

#include "../assets/sprite_fixture.h"
#include "runner/assets/assets_install.h"
#include "runner/graphics/graphics_runner_fixture.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/physics/physics_install.h"

namespace {

using gfxtest::Call;

constexpr uint32_t kPageRed = 0xFF0000FFu, kPageGreen = 0xFF00FF00u;
const double kAllTypes = 4294967295.0;  // every type bit

class ParticleDraw : public gfxtest::RunnerStarted {
 protected:
  void PrepareGame(zqdata::DataFile& file, const std::filesystem::path&) override {
    Runner_AddInstaller(&Assets_Install);
    Runner_AddInstaller(&Physics_Install);
    // A 16 x 8 page: a red 4 x 4 entry, then a green one.
    file.texturePages = spritetest::PagesFile().texturePages;
    std::vector<uint32_t> px(16 * 8, 0xFFFFFFFFu);
    for (int32_t y = 0; y < 8; ++y)
      for (int32_t x = 0; x < 8; ++x) px[size_t(y) * 16 + x] = x < 4 ? kPageRed : kPageGreen;
    file.texturePages[0].blob = zqdata::RawImageBlob(16, 8, px);
    file.pageEntries = spritetest::PagesFile().pageEntries;
    // Two frames with their origin at the middle.
    zqdata::SpriteDef dot = spritetest::Bitmap("sprDot", 4, 4, {0, 1});
    dot.originX = 2;
    dot.originY = 2;
    file.sprites = {dot};
    file.rooms[0].physics = true;
    file.rooms[0].pixelsToMetres = 0.1f;
  }

  void SetUp() override {
    gfxtest::RunnerStarted::SetUp();
    if (HasFatalFailure()) return;
    target_ = static_cast<int32_t>(Call("surface_create", {zq::Value(32.0), zq::Value(16.0)}).Real());
  }

  // Draws into a black surface and reads the colours at the given points.
  std::vector<uint32_t> DrawAndRead(std::vector<zq::Value> drawArgs, bool ext,
                                    const std::vector<std::pair<int, int>>& points) {
    Call("surface_set_target", {zq::Value(double(target_))});
    Call("draw_clear_alpha", {zq::Value(0.0), zq::Value(0.0)});
    Call(ext ? "physics_particle_draw_ext" : "physics_particle_draw", std::move(drawArgs));
    Call("surface_reset_target");
    std::vector<uint32_t> out;
    for (auto [x, y] : points)
      out.push_back(static_cast<uint32_t>(
          Call("surface_getpixel_ext", {zq::Value(double(target_)), zq::Value(double(x)), zq::Value(double(y))})
              .Real()));
    return out;
  }

  static zq::Value Particle(double x, double y, double colour, double alpha, double category) {
    // Flags 0 (water), no velocity.
    return Call("physics_particle_create", {zq::Value(0.0), zq::Value(x), zq::Value(y), zq::Value(0.0),
                                            zq::Value(0.0), zq::Value(colour), zq::Value(alpha), zq::Value(category)});
  }

  int32_t target_ = -1;
};

// surface_getpixel_ext packs a | b << 16 ... as alpha << 24 | blue << 16 | green << 8 | red.
constexpr uint32_t kOpaqueRed = 0xFF0000FFu, kOpaqueGreen = 0xFF00FF00u, kClear = 0;

TEST_F(ParticleDraw, EachMatchingParticleShowsTheFrameAtItsPosition) {
  ASSERT_GE(Particle(6, 6, 0xFFFFFF, 1.0, 1).Real(), 0.0);
  ASSERT_GE(Particle(22, 6, 0xFFFFFF, 1.0, 2).Real(), 0.0);
  // Frame 0 (red) centred on each particle; frame 3 wraps to 1 (green),
  // frame -1 to 1 as well.
  const std::vector<std::pair<int, int>> points = {{5, 5}, {21, 5}, {9, 5}, {14, 12}};
  EXPECT_EQ(DrawAndRead({kAllTypes, 0, 0, 0}, false, points),
            (std::vector<uint32_t>{kOpaqueRed, kOpaqueRed, kClear, kClear}));
  EXPECT_EQ(DrawAndRead({kAllTypes, 0, 0, 3}, false, points),
            (std::vector<uint32_t>{kOpaqueGreen, kOpaqueGreen, kClear, kClear}));
  EXPECT_EQ(DrawAndRead({kAllTypes, 0, 0, -1}, false, points)[0], kOpaqueGreen);
  // A category picks its particles only.
  EXPECT_EQ(DrawAndRead({kAllTypes, 2, 0, 0}, false, points),
            (std::vector<uint32_t>{kClear, kOpaqueRed, kClear, kClear}));
  // A sprite index that names no sprite draws nothing.
  EXPECT_EQ(DrawAndRead({kAllTypes, 0, 7, 0}, false, points),
            (std::vector<uint32_t>{kClear, kClear, kClear, kClear}));
}

TEST_F(ParticleDraw, ExtScalesRotatesAndTintsEveryParticleAlike) {
  ASSERT_GE(Particle(8, 8, 0xFFFFFF, 1.0, 0).Real(), 0.0);
  // Twice the size: the 4 x 4 frame covers 8 x 8 about the particle.
  const std::vector<std::pair<int, int>> points = {{5, 5}, {11, 11}, {13, 8}};
  EXPECT_EQ(DrawAndRead({kAllTypes, 0, 0, 0, 2, 2, 0, double(0xFFFFFF), 1.0}, true, points),
            (std::vector<uint32_t>{kOpaqueRed, kOpaqueRed, kClear}));
  // Twice as wide as high, turned a quarter: now tall, so (11, 8) falls out
  // and a point 3 above the particle is in.
  // (11, 8) was inside the unturned box.
  EXPECT_EQ(DrawAndRead({kAllTypes, 0, 0, 0, 2, 1, 90, double(0xFFFFFF), 1.0}, true, {{8, 5}, {11, 8}}),
            (std::vector<uint32_t>{kOpaqueRed, kClear}));
  // The colour multiplies the frame; alpha above 1 is opaque, below 0 clear.
  EXPECT_EQ(DrawAndRead({kAllTypes, 0, 0, 1, 1, 1, 0, double(0x00FF00), 1.5}, true, {{8, 8}})[0], kOpaqueGreen);
  EXPECT_EQ(DrawAndRead({kAllTypes, 0, 0, 1, 1, 1, 0, double(0x0000FF), 1.0}, true, {{8, 8}})[0], 0xFF000000u);
  EXPECT_EQ(DrawAndRead({kAllTypes, 0, 0, 1, 1, 1, 0, double(0xFFFFFF), -0.2}, true, {{8, 8}})[0], kClear);
}

TEST_F(ParticleDraw, TheParticlesOwnColourTintsTheFrame) {
  ASSERT_GE(Particle(8, 8, 0x0000FF, 1.0, 0).Real(), 0.0);  // red in the low byte
  EXPECT_EQ(DrawAndRead({kAllTypes, 0, 0, 1}, false, {{8, 8}})[0], 0xFF000000u);  // green frame, red tint
  EXPECT_EQ(DrawAndRead({kAllTypes, 0, 0, 0}, false, {{8, 8}})[0], kOpaqueRed);
}

}  // namespace

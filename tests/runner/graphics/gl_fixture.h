// The graphics layer started on the OpenGL backend, headless, with a 64 x 64
// screen texture as the frame's target; the debug console is captured and
// must report no failed device call. Helpers read the screen back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/gpu/gpu_device.h"
#include "runner/core/console.h"
#include "runner/graphics/frame.h"
#include "runner/graphics/gpu_texture.h"
#include "runner/graphics/gr_device.h"
#include "runner/graphics/lights.h"
#include "runner/graphics/matrices.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/render_state.h"
#include "runner/graphics/state_objects.h"
#include "runner/graphics/vertex_builder.h"

namespace gltest {

inline constexpr int32_t kSize = 64;
inline constexpr uint32_t kOpaqueBlack = 0xFF000000u;

inline gpu::Result MakeGLDevice(void* window, gpu::Device** out) { return gpu::CreateDevice(gpu::Backend::OpenGL, window, out); }

inline uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) { return r | g << 8 | b << 16 | a << 24; }

inline std::string Hex(uint32_t c) {
  char text[16];
  std::snprintf(text, sizeof(text), "%08X", c);
  return text;
}

class GLFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    console_.clear();
    savedHook_ = Console_Settings().textHook;
    Console_Settings().textHook = [](const char* text) { console_ += text; };
    GR_D3D_SetDeviceFactory(&MakeGLDevice);
    Window_SetClientSize(kSize, kSize);
    Draw_ResetState();
    ASSERT_TRUE(GR_D3D_Init(nullptr, kSize, kSize, 0)) << console_;
    GR_D3D_StartFrame();
    VertexBuilder_Flush();
  }
  void TearDown() override {
    GR_D3D_EndFrame();
    GR_D3D_Shutdown();
    Matrix_ResetState();
    Lights_Reset();
    StateManager_Clear();
    RenderStates().SetDefaults();
    GR_D3D_SetDeviceFactory(nullptr);
    Console_Settings().textHook = savedHook_;
    // A device call the driver refused would have been reported here.
    EXPECT_EQ(console_.find("failed"), std::string::npos) << console_;
  }

  // The whole screen texture as colour words (red in the low byte).
  std::unique_ptr<uint32_t[]> Screen() {
    int32_t format = -1;
    uint8_t* block = GR_Screen_ReadRect(0, 0, kSize, kSize, &format);
    EXPECT_NE(block, nullptr);
    EXPECT_EQ(format, TEXFMT_RGBA8);
    auto words = std::make_unique<uint32_t[]>(kSize * kSize);
    if (block) std::memcpy(words.get(), block, kSize * kSize * 4);
    delete[] block;
    return words;
  }

  // Every pixel is `inside` where in(x, y) holds and `outside` elsewhere;
  // reports the first few that are not.
  template <typename In>
  void ExpectPixels(In in, uint32_t inside, uint32_t outside) {
    auto px = Screen();
    int wrong = 0;
    for (int32_t y = 0; y < kSize; ++y) {
      for (int32_t x = 0; x < kSize; ++x) {
        const uint32_t want = in(x, y) ? inside : outside;
        const uint32_t got = px[y * kSize + x];
        if (got != want && ++wrong <= 8) ADD_FAILURE() << "(" << x << ", " << y << ") " << Hex(got) << " want " << Hex(want);
      }
    }
    EXPECT_EQ(wrong, 0);
    if (wrong) {
      std::string map;
      for (int32_t y = 0; y < kSize; ++y) {
        for (int32_t x = 0; x < kSize; ++x) map += px[y * kSize + x] == inside ? '#' : (px[y * kSize + x] == outside ? '.' : '?');
        map += '\n';
      }
      ADD_FAILURE() << "got:\n" << map;
    }
  }

  static inline std::string console_;
  void (*savedHook_)(const char*) = nullptr;
};

}  // namespace gltest

// The recording backend: calls are logged with their key arguments, state
// descriptions at bind time and the bytes written and drawn.
#include "platform/gpu/gpu_recording.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/gpu/gpu_builtin_shaders.h"

namespace {

using namespace gpu;

TEST(RecordingDevice, LogsCallsWithTheirArgumentsStatesAndBytes) {
  Device* device = nullptr;
  ASSERT_EQ(CreateDevice(Backend::Recording, nullptr, &device), kOk);
  RecordingLog* log = GetRecordingLog(device);
  ASSERT_NE(log, nullptr);

  BufferDesc vbDesc{64, Usage::Dynamic, BindVertexBuffer, CpuWrite};
  Buffer* vb = nullptr;
  ASSERT_EQ(device->CreateBuffer(vbDesc, nullptr, &vb), kOk);
  EXPECT_EQ(RecordingObjectId(vb), 1u);
  const BuiltinShaderPair* pair = BuiltinShaders(3);
  VertexShader* vs = nullptr;
  ASSERT_EQ(device->CreateVertexShader(pair->vertex, &vs), kOk);
  BlendDesc blend;
  blend.target[0].enable = true;
  blend.target[0].srcColor = Blend::SrcAlpha;
  blend.target[0].dstColor = Blend::InvSrcAlpha;
  BlendState* bs = nullptr;
  ASSERT_EQ(device->CreateBlendState(blend, &bs), kOk);
  log->ClearLog();

  // Written through a no-overwrite map at byte 16: the record holds only the
  // changed bytes and where they start.
  MappedResource m;
  ASSERT_EQ(device->Map(vb, MapMode::WriteNoOverwrite, &m), kOk);
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::memcpy(static_cast<uint8_t*>(m.data) + 16, bytes, 8);
  device->Unmap(vb);
  device->IASetVertexBuffer(vb, 8, 0);
  device->IASetPrimitiveTopology(Topology::TriangleList);
  device->OMSetBlendState(bs, nullptr, 0xFFFFFFFF);
  device->Draw(1, 2);

  ASSERT_EQ(log->Records().size(), 6u);
  const CallRecord* unmap = log->Last(Call::Unmap);
  ASSERT_NE(unmap, nullptr);
  EXPECT_EQ(unmap->args[1], 16u);
  EXPECT_EQ(unmap->bytes, std::vector<uint8_t>(bytes, bytes + 8));
  EXPECT_EQ(log->Last(Call::OMSetBlendState)->Text(),
            "OMSetBlendState 3 4294967295 {blend on src=5 dst=6 op=1 srcA=2 dstA=1 opA=1 mask=15}");
  const CallRecord* draw = log->Last(Call::Draw);
  EXPECT_EQ(draw->Text(), "Draw 1 2 4 1");
  EXPECT_EQ(draw->bytes, std::vector<uint8_t>(bytes, bytes + 8));  // the vertex drawn

  // Refused descriptions are logged with their result and make nothing.
  BufferDesc bad{0, Usage::Default, BindVertexBuffer, 0};
  Buffer* none = nullptr;
  EXPECT_EQ(device->CreateBuffer(bad, nullptr, &none), kInvalidArg);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(log->Last(Call::CreateBuffer)->args[1], static_cast<uint32_t>(kInvalidArg));
  EXPECT_EQ(log->Count(Call::Draw), 1u);

  bs->Release();
  vs->Release();
  vb->Release();
  device->Release();
}

}  // namespace

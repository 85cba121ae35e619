// Drawing a world's particles as sprite frames: two triangles a particle,
// straight into the vertex builder's batches, a whole number of particles
// a batch.
#include <algorithm>
#include <cmath>
#include <vector>

#include "runner/assets/sprites.h"
#include "runner/graphics/primitives.h"
#include "runner/graphics/texture_table.h"
#include "runner/graphics/vertex_builder.h"
#include "runner/physics/particles/physics_particles.h"
#include "runner/physics/physics_world.h"

namespace {

// Vertices a batch takes: a whole number of particles within the builder's
// smallest buffer.
constexpr int32_t kBatchParticles = static_cast<int32_t>(kVertexBuilderMinBufferSize / sizeof(Vertex24) / 6);

// A frame's rectangle about the sprite's origin (room units) and its
// texture coordinates.
struct FrameQuad {
  float left, top, w, h;
  float ua, va, ub, vb;
  GPUTexture* texture;
};

bool FrameOf(int32_t spriteIndex, int32_t subImage, FrameQuad* q) {
  const CSprite* sprite = Sprite_Get(spriteIndex);
  if (sprite == nullptr || sprite->frameCount <= 0) return false;
  int32_t frame = subImage % sprite->frameCount;
  if (frame < 0) frame += sprite->frameCount;
  TPageEntry* tpe = sprite->FrameEntry(frame);
  if (tpe == nullptr) return false;
  const TexturePage* page = Texture_Get(tpe->texture, false, false, false, true);
  if (page == nullptr || page->gpuTexture == nullptr) return false;
  // A zero-sized frame record draws one texel (and keeps that size).
  if (tpe->width == 0) tpe->width = 1;
  if (tpe->height == 0) tpe->height = 1;
  q->left = static_cast<float>(tpe->xOffset - sprite->originX);
  q->top = static_cast<float>(tpe->yOffset - sprite->originY);
  q->w = tpe->width;
  q->h = tpe->height;
  q->ua = tpe->x * page->texelWidth;
  q->va = tpe->y * page->texelHeight;
  q->ub = (tpe->x + tpe->width) * page->texelWidth;
  q->vb = (tpe->y + tpe->height) * page->texelHeight;
  q->texture = page->gpuTexture;
  return true;
}

// Emits the matching particles: corner(i) gives the four corner offsets
// (top-left, top-right, bottom-right, bottom-left), colourOf(i) the colour.
template <typename ColourOf>
void EmitParticles(const PhysicsParticles& particles, uint32_t typeMask, int32_t category, const FrameQuad& q,
                   const float dx[4], const float dy[4], ColourOf colourOf) {
  const ParticleSystem& system = particles.System();
  std::vector<int32_t> matching;
  for (int32_t i = 0; i < system.Count(); ++i)
    if (particles.Matches(i, typeMask, category)) matching.push_back(i);
  if (matching.empty()) return;
  const float s = particles.Scale();
  const float z = Draw_GetDepth();
  const float us[4] = {q.ua, q.ub, q.ub, q.ua}, vs[4] = {q.va, q.va, q.vb, q.vb};
  static constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
  size_t next = 0;
  while (next < matching.size()) {
    const int32_t n = static_cast<int32_t>(std::min<size_t>(matching.size() - next, kBatchParticles));
    auto* v = static_cast<Vertex24*>(VertexBuilder_AllocVerts(PR_TRIANGLELIST, q.texture, VF_UV_COLOUR_POSITION, n * 6));
    if (v == nullptr) return;
    for (int32_t k = 0; k < n; ++k, ++next) {
      const int32_t i = matching[next];
      const b2Vec2 p = system.Positions()[static_cast<size_t>(i)];
      const float px = p.x / s, py = p.y / s;
      const uint32_t colour = colourOf(i);
      for (int c = 0; c < 6; ++c) {
        const int corner = kOrder[c];
        v[k * 6 + c] = Vertex24{us[corner], vs[corner], colour, px + dx[corner], py + dy[corner], z};
      }
    }
  }
}

}  // namespace

void CPhysicsWorld::DrawParticleSprites(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subImage) {
  FrameQuad q;
  if (particles == nullptr || !FrameOf(sprite, subImage, &q)) return;
  const float dx[4] = {q.left, q.left + q.w, q.left + q.w, q.left};
  const float dy[4] = {q.top, q.top, q.top + q.h, q.top + q.h};
  const std::vector<ParticleColour>& colours = particles->System().Colours();
  EmitParticles(*particles, typeMask, category, q, dx, dy, [&](int32_t i) {
    const ParticleColour& c = colours[static_cast<size_t>(i)];
    return uint32_t{c.r} | uint32_t{c.g} << 8 | uint32_t{c.b} << 16 | uint32_t{c.a} << 24;
  });
}

void CPhysicsWorld::DrawParticleSpritesExt(uint32_t typeMask, int32_t category, int32_t sprite, int32_t subImage,
                                           float xScale, float yScale, float angle, uint32_t colour, float alpha) {
  FrameQuad q;
  if (particles == nullptr || !FrameOf(sprite, subImage, &q)) return;
  const float left = q.left * xScale, top = q.top * yScale, w = q.w * xScale, h = q.h * yScale;
  float dx[4] = {left, left + w, left + w, left};
  float dy[4] = {top, top, top + h, top + h};
  if (std::fabs(angle) >= 0.001f) {
    const float sn = std::sin(angle), cs = std::cos(angle);
    for (int c = 0; c < 4; ++c) {
      const float x = dx[c], y = dy[c];
      dx[c] = x * cs + y * sn;
      dy[c] = -x * sn + y * cs;
    }
  }
  const double a = std::isnan(alpha) ? 0.0 : std::clamp(static_cast<double>(alpha) * 255.0, 0.0, 255.0);
  const uint32_t packed = (colour & 0xFFFFFFu) | static_cast<uint32_t>(static_cast<int32_t>(a)) << 24;
  EmitParticles(*particles, typeMask, category, q, dx, dy, [packed](int32_t) { return packed; });
}

// A physics room under load: 500 dynamic bodies and 5,000 particles in a
// walled tank, stepped for 600 frames at 60 frames per second. Reports the
// median, mean and worst time of one frame's step against the 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "runner/physics/particles/physics_particles.h"
#include "runner/physics/physics_world.h"

namespace {

constexpr int kBodies = 500;
constexpr int kParticles = 5000;
constexpr int kFrames = 600;

// Metres throughout: scale 1, so room units are metres.
std::unique_ptr<CPhysicsWorld> MakeScene() {
  auto world = std::make_unique<CPhysicsWorld>(1.0f, 60);
  b2World* w = world->world;
  // The tank: a floor and two walls, 80 m wide.
  b2BodyDef groundDef;
  b2Body* ground = w->CreateBody(&groundDef);
  b2PolygonShape wall;
  wall.SetAsBox(40.0f, 1.0f, b2Vec2(40.0f, 61.0f), 0.0f);
  ground->CreateFixture(&wall, 0.0f);
  wall.SetAsBox(1.0f, 40.0f, b2Vec2(-1.0f, 30.0f), 0.0f);
  ground->CreateFixture(&wall, 0.0f);
  wall.SetAsBox(1.0f, 40.0f, b2Vec2(81.0f, 30.0f), 0.0f);
  ground->CreateFixture(&wall, 0.0f);
  // Bodies: boxes and balls half a metre across, scattered over the top.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> x(2.0f, 78.0f), y(0.0f, 25.0f);
  b2PolygonShape box;
  box.SetAsBox(0.25f, 0.25f);
  b2CircleShape ball;
  ball.m_radius = 0.25f;
  for (int k = 0; k < kBodies; ++k) {
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(x(rng), y(rng));
    b2Body* body = w->CreateBody(&def);
    body->CreateFixture(k % 2 == 0 ? static_cast<b2Shape*>(&box) : static_cast<b2Shape*>(&ball), 1.0f);
  }
  // Particles: a block of 100 x 50 at the lattice spacing of a 0.15 m radius.
  PhysicsParticles& particles = *world->particles;
  particles.System().setRadius(0.15f);
  const float stride = particles.System().Spacing();
  for (int row = 0; row < kParticles / 100; ++row)
    for (int column = 0; column < 100; ++column)
      particles.CreateParticle(0, 28.0f + column * stride, 40.0f + row * stride, 0, 0, 0xFF8800, 1.0f, 1);
  return world;
}

void BM_PhysicsFrame(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<CPhysicsWorld> world = MakeScene();
    const int32_t count = world->particles->System().Count();
    std::vector<double> ms;
    ms.reserve(kFrames);
    for (int f = 0; f < kFrames; ++f) {
      const auto start = std::chrono::steady_clock::now();
      world->Step(60, false);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    // Whatever left the tank would make the figure meaningless.
    int escaped = 0;
    for (const b2Vec2& p : world->particles->System().Positions())
      escaped += (p.y > 60.0f || p.x < 0.0f || p.x > 80.0f) ? 1 : 0;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    double total = 0.0;
    for (double v : ms) total += v;
    state.counters["particles"] = count;
    state.counters["median_ms"] = sorted[sorted.size() / 2];
    state.counters["mean_ms"] = total / static_cast<double>(ms.size());
    state.counters["max_ms"] = sorted.back();
    state.counters["escaped"] = escaped;
    std::printf(
        "%d bodies, %d particles (%d left the tank), %d frames: median %.3f ms, mean %.3f ms, worst %.3f ms per "
        "step (frame 16.7 ms)\n",
        kBodies, count, escaped, kFrames, sorted[sorted.size() / 2], total / static_cast<double>(ms.size()),
        sorted.back());
  }
}
BENCHMARK(BM_PhysicsFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

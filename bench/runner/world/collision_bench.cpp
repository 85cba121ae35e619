// One frame of 2,000 moving instances whose object has a collision event
// with itself: the motion step (done here directly) and the collision stage
// (box updates, tree moves, pair search, events). Reports ms per frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "runner/script/bench_runtime.h"
#include "runner/script/code_link.h"
#include "runner/script/world_seam.h"
#include "runner/world/collision/collision_events.h"
#include "runner/world/collision/collision_sprite.h"
#include "runner/world/collision/collision_tree.h"
#include "runner/world/objects/object.h"
#include "runner/world/run/main_loop.h"

namespace {

int64_t g_events = 0;
void OnCollision(CInstance *, CInstance *) { ++g_events; }

constexpr int kInstances = 2000;
constexpr float kRoomSize = 2000.0f;

struct Scene {
  CRoom room;
  std::vector<CInstance *> instances;

  Scene() {
    // The event function joins the script table before the code is linked.
    zqbench::EnsureRuntime([] { ScriptTable_Register("fkl_Object_oBenchBall_Collision_oBenchBall", &OnCollision); });
    Run_Reset();  // no room change pending: events run
    Objects_Install();
    Collision_Install();
    Room_SetCurrent(&room);
    CollisionSprite sprite;  // 16 x 16, origin at the centre
    sprite.right = sprite.bottom = 15.0f;
    sprite.originX = sprite.originY = 8;
    CollisionSprite_Set(0, sprite);
    CObject *ball = Object_Create(0, "oBenchBall");
    Object_AddEvent(ball, 4, 0, ScriptTable_Find("fkl_Object_oBenchBall_Collision_oBenchBall"));
    ball->flags |= OBJECT_COLLISION_EVENTS;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> pos(0.0f, kRoomSize), speed(-3.0f, 3.0f);
    for (int k = 0; k < kInstances; ++k) {
      auto *i = new CInstance(pos(rng), pos(rng), 100001 + k, 0, true);
      i->i_spriteindex = 0;
      i->i_hspeed = speed(rng);
      i->i_vspeed = speed(rng);
      room.AddInstance(i);
      instances.push_back(i);
    }
    CollisionTree_Rebuild(true);
    Collision_ProcessEvents();
  }

  void Frame() {
    for (CInstance *i : instances) {
      i->i_xprevious = i->x;
      i->i_yprevious = i->y;
      if (i->x + i->i_hspeed < 0.0f || i->x + i->i_hspeed > kRoomSize) i->i_hspeed = -i->i_hspeed;
      if (i->y + i->i_vspeed < 0.0f || i->y + i->i_vspeed > kRoomSize) i->i_vspeed = -i->i_vspeed;
      i->x += i->i_hspeed;
      i->y += i->i_vspeed;
      i->MarkBBoxDirty();
    }
    Collision_ProcessEvents();
  }
};

void BM_MotionAndCollisionFrame(benchmark::State &state) {
  static Scene *scene = new Scene();  // lives for the process
  g_events = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    scene->Frame();
    ++frames;
  }
  state.counters["events_per_frame"] = frames > 0 ? static_cast<double>(g_events) / frames : 0.0;
  state.SetItemsProcessed(frames * kInstances);
}
BENCHMARK(BM_MotionAndCollisionFrame)->Unit(benchmark::kMillisecond);

}  // namespace

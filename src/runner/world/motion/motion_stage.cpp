// The frame's motion stage and the installation of motion into the runner.
#include <vector>

#include "runner/script/instance.h"
#include "runner/script/world_seam.h"
#include "runner/stdlib/ds_builtins/ds_builtins.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/events/event_types.h"
#include "runner/world/motion/motion.h"
#include "runner/world/motion/motion_grid.h"
#include "runner/world/motion/path.h"
#include "runner/world/run/seams.h"

namespace {

PotentialSettings g_potential;

// Paths of an earlier file do not outlive the load of the next one. Other
// subsystems chain their resets the same way, so installing twice can make
// the chain come back here: the guard ends it.
void ResetTablesBeforeLoad() {
  static bool running = false;
  if (running) return;
  running = true;
  Path_FreeAll();
  running = false;
}

float AtLeastOne(float v) { return v < 1.0f ? 1.0f : v; }

}  // namespace

void Run_Motion(int64_t pass) {
  CRoom* room = Room_Current();
  if (room == nullptr) return;
  // Events may create, destroy or deactivate instances and so relink the
  // room's list: walk a copy and look at each instance as it comes.
  std::vector<CInstance*> instances;
  instances.reserve(static_cast<size_t>(room->activeCount > 0 ? room->activeCount : 0));
  for (CInstance* i = room->firstActive; i != nullptr; i = i->nextInRoom) instances.push_back(i);
  for (CInstance* i : instances) {
    if (!i->IsActive()) continue;
    i->ApplyFrictionGravity();
    if (i->pPath != nullptr && i->pPath->i_pathindex >= 0 && i->AdvancePath() && i->dispatchStamp <= pass)
      PerformEventForInstance(i, i, EVENT_OTHER, EVENT_OTHER_END_OF_PATH);
    if (!i->IsActive()) continue;
    if (i->i_hspeed != 0.0f || i->i_vspeed != 0.0f) i->SetPosition(i->x + i->i_hspeed, i->y + i->i_vspeed);
  }
}

void Motion_SetPotentialSettings(float maxRotation, float rotationStep, float ahead, bool rotateOnSpot) {
  g_potential.maxRotation = AtLeastOne(maxRotation);
  g_potential.rotationStep = AtLeastOne(rotationStep);
  g_potential.ahead = AtLeastOne(ahead);
  g_potential.rotateOnSpot = rotateOnSpot;
}

const PotentialSettings& Motion_PotentialSettings() { return g_potential; }

void Motion_Install() {
  Seam_World().motion = &Run_Motion;
  DsGrid_SetMotionGridConverter(&MotionGrid_FromDSGrid);
  GameFile_SetChunkLoader("PATH", &PATH_Load);
  GameFile_AddResetTables(&ResetTablesBeforeLoad);
}

void Motion_Reset() {
  Path_FreeAll();
  MotionGrid_FreeAll();
  g_potential = PotentialSettings{};
}

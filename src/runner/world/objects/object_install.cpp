// Where the world's object and event services plug into the rest of the
// runner: the OBJT chunk loader, the name lookups of error headers, the
// prepare step, the dispatch seam of the main loop and the error dialog.
#include "runner/core/console.h"
#include "runner/script/error.h"
#include "runner/script/event_context.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/events/error_dialog.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/events/event_names.h"
#include "runner/world/events/object_lists.h"
#include "runner/world/objects/object.h"
#include "runner/world/run/seams.h"

namespace {

const char* ObjectName(int32_t index) {
  const CObject* object = Object_Get(index);
  return object != nullptr ? object->name : nullptr;
}

bool PrepareObjects() {
  if (!Object_Prepare()) return false;
  ObjectLists_Build();
  return true;
}

int ShowErrorDialog(const char* text, bool allowIgnore) { return ErrorDialog_Show(ErrorRecord{text, allowIgnore}); }

}  // namespace

bool Object_Prepare() {
  StartupConsole().Output("Preparing %d objects:\n", Object_Count());
  return true;
}

void Objects_Install() {
  GameFile_SetChunkLoader("OBJT", OBJT_Load);
  RunnerNameLookups& names = Runner_NameLookups();
  names.eventName = Event_DisplayName;
  names.objectName = ObjectName;
  WorldSeam& world = Seam_World();
  world.prepareObjects = PrepareObjects;
  world.performEventForAll = PerformEventForAll;
  Error_Hooks().showDialog = ShowErrorDialog;
}

// Registration of every built-in variable in its fixed order, the runner-wide
// values they keep, and the read-only values of the OS, rollback and
// wallpaper layers.
#include "runner/world/variables/builtin_variables.h"

#include <iterator>

#include "runner/script/variable_names.h"
#include "runner/script/variables.h"
#include "runner/world/collision/collision_sprite.h"
#include "runner/world/variables/variables_internal.h"

using namespace builtin_vars;

namespace {

BuiltinVariableState g_state;
BuiltinVariableHooks g_variableHooks;

#define VAR_GET(fn) bool fn([[maybe_unused]] CInstance* self, [[maybe_unused]] int32_t index, RValue* out)

// os_type shares this getter with transition_steps: both read 0.
VAR_GET(GetZero) {
  SetReal(out, 0.0);
  return true;
}
VAR_GET(GetMinusOne) {
  SetReal(out, -1.0);
  return true;
}
VAR_GET(GetOsVersion) {
  SetReal(out, g_variableHooks.osVersion != nullptr ? g_variableHooks.osVersion() : 0.0);
  return true;
}
VAR_GET(GetBrowserWidth) {
  SetReal(out, g_state.browserWidth);
  return true;
}
VAR_GET(GetBrowserHeight) {
  SetReal(out, g_state.browserHeight);
  return true;
}
// Without a rollback session: frames 0, no event (-1), not running, no server.
template <int32_t Which>
VAR_GET(GetRollback) {
  if (g_variableHooks.rollbackValue != nullptr) return g_variableHooks.rollbackValue(Which, out);
  if (Which == 5) {
    RValue_InitString(out, "");
  } else {
    SetReal(out, Which == 2 ? -1.0 : 0.0);
  }
  return true;
}
// No config was declared yet: the read fails and gives no value.
VAR_GET(GetWallpaperConfig) { return g_variableHooks.wallpaperConfig != nullptr && g_variableHooks.wallpaperConfig(out); }

struct Entry {
  const char* name;
  BuiltinVariableGetter get;
};
const Entry kTrailingVariables[] = {
    {"os_type", GetZero},
    {"os_device", GetMinusOne},
    {"os_version", GetOsVersion},
    {"os_browser", GetMinusOne},
    {"browser_width", GetBrowserWidth},
    {"browser_height", GetBrowserHeight},
    {"rollback_current_frame", GetRollback<0>},
    {"rollback_confirmed_frame", GetRollback<1>},
    {"rollback_event_id", GetRollback<2>},
    {"rollback_event_param", GetRollback<3>},
    {"rollback_game_running", GetRollback<4>},
    {"rollback_api_server", GetRollback<5>},
    {"wallpaper_config", GetWallpaperConfig},
};
static_assert(std::size(kTrailingVariables) == BUILTIN_TRAILING_VARIABLE_COUNT);

// Until the sprite assets answer, the collision table the loader fills knows
// each sprite's size and origin.
bool CollisionSpriteGeometry(int32_t sprite, int32_t* width, int32_t* height, int32_t* xorigin, int32_t* yorigin) {
  const CollisionSprite* record = CollisionSprite_Get(sprite);
  if (record == nullptr) return false;
  *width = record->width;
  *height = record->height;
  *xorigin = record->originX;
  *yorigin = record->originY;
  return true;
}

}  // namespace

void BuiltinVariables_RegisterTrailing() {
  for (const Entry& e : kTrailingVariables) BuiltinVariable_Register(e.name, e.get, nullptr, true);
}

void BuiltinVariables_RegisterAll() {
  BuiltinVariable_ClearAll();
  BuiltinVariable_ClearFunctions();
  BuiltinVariables_RegisterInstance();
  BuiltinVariable_MarkInstanceBoundary();
  BuiltinVariables_RegisterGlobal();
  BuiltinVariables_RegisterTrailing();
}

void Variables_Install() {
  BuiltinVariables_RegisterAll();
  if (g_variableHooks.spriteGeometry == nullptr) g_variableHooks.spriteGeometry = CollisionSpriteGeometry;
}

BuiltinVariableState& BuiltinVariables_State() { return g_state; }
BuiltinVariableHooks& BuiltinVariables_Hooks() { return g_variableHooks; }

void BuiltinVariables_ResetState() {
  g_state = BuiltinVariableState{};
  g_variableHooks = BuiltinVariableHooks{};
  Variables_SetArgumentFrame(ScriptArgumentFrame{});
}

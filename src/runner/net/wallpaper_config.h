// The live-wallpaper settings: the game declares them with
// wallpaper_set_config (items and sections), scripts read the current values
// through wallpaper_config, and the wallpaper companion's messages update or
// reset them. Every change raises the other event 79 on every instance.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runner/script/builtins.h"

struct RValue;

// Where the config and definition messages go (the link's send); null: not
// linked, nothing is sent.
using WallpaperSendFn = int32_t (*)(const char* text, int32_t length);
void Wallpaper_SetSender(WallpaperSendFn send);

// wallpaper_set_config's work: builds the config struct from the definition
// array, keeps it with the definition's message text and the initial
// values, raises the config event and sends both messages when linked.
// Errors are script errors; the previous config then stays.
void Wallpaper_SetConfig(const RValue* definition);
// Merges an update object into the config and raises the config event.
void Wallpaper_ApplyUpdate(const RValue* value);
// Merges the initial values back in, raises the event, sends the config.
void Wallpaper_ResetConfig();
void Wallpaper_SendConfig();
void Wallpaper_SendDefinition();
// One message text from the companion ("config_update", "config_reset",
// "connected"; others are ignored).
void Wallpaper_HandleMessage(const char* text);
// The config struct (an owned copy in out); false before the first config.
bool Wallpaper_GetConfig(RValue* out);
// Forgets the config and the texts (tests, restart).
void Wallpaper_ResetState();

ZQ_BUILTIN(F_WallpaperSetConfig);
void Register_WallpaperFunctions();

// The game's data file, made from the content registry and the script table
// of the compiled game code linked into the program: the header, the
// scripts with the top-level code of every script asset, the objects with
// their events bound to the compiled functions, the rooms with their placed
// instances, a sound record for every sound of the registry (each playing
// one shared placeholder wave until real audio exists) and a sprite record
// for every sprite (placeholder frames on a few texture pages). zqgamedata
// writes it for the executable; the tests build it in memory from the same
// function.
#pragma once

#include <string>

#include "datafile/writer.h"
#include "gamedata/registry.h"

namespace gamedata {

// The game's name: the save folder and the data file's header use it.
inline constexpr const char* GAME_NAME = "zqgame";

// Fills file from the registry and the built script table. False, with the
// reason, when they disagree: a compiled object event of an object the
// table lacks, or one the object's row does not list; an event the row lists
// with no compiled function; a script table that cannot be built; a sprite
// too large for a texture page.
bool GameData_Build(const Registry& registry, zqdata::DataFile* file, std::string* error);

}  // namespace gamedata

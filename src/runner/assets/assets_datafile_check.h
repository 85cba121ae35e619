// One whole load of a byte string as a game data file with the asset
// chunk readers (sprites, languages, sequences, animation curves) beside the graphics layer's and the
// world's, from a clean state back to a clean one: the data-file fuzz target
// and its replay tests run every input through here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/world/datafile/game_file.h"

// The load's status; the sprite, language, sequence and curve tables, the collision layer's
// sprite records and the graphics tables are empty again afterwards.
GameFileStatus Assets_CheckDataFileBytes(const uint8_t* data, size_t size);

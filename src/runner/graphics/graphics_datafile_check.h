// One whole load of a byte string as a game data file with the graphics
// layer's chunk readers (texture pages and their entries, embedded images,
// backgrounds and tilesets, texture groups, effect descriptions) beside the world's, from a clean
// state back to a clean one: the data-file fuzz target and its replay test
// run every input through here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/world/datafile/game_file.h"

// The load's status; the texture table, the background table and the
// texture groups and the effect descriptions are empty again afterwards.
GameFileStatus Graphics_CheckDataFileBytes(const uint8_t* data, size_t size);

// One whole load of a byte string as a game data file, from a clean runtime
// state back to a clean one: the fuzz target and its replay test both run
// every input through here, so the test replays exactly what the fuzzer ran.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/world/datafile/game_file.h"

// Sets up the script runtime as the start sequence would (names, built-in
// registries empty, no collector thread) and installs the world's chunk
// loaders as Runner_PreInit does, loads the bytes through both passes, then
// frees everything the load made. Returns the load's status. A library
// above the world adds its own chunk loaders through installMore, called
// after the world's (the caller frees what those loaders made).
GameFileStatus GameFile_CheckBytes(const uint8_t* data, size_t size, void (*installMore)() = nullptr);

// The runner's ten-place high-score table, best first, and its file
// "hiscore.dat" in the save area. Cleared at pre-init, loaded when the
// built-in families are registered, saved at shutdown when it changed.
//
// File layout (little-endian): "HISC", the total file size (u32), then the
// ten places in order, each a name length L (s32, 0 = no name), the L name
// bytes padded with 0xF0 to a multiple of 4, and the score (s32).
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr int32_t HIGHSCORE_PLACES = 10;
constexpr int32_t HIGHSCORE_MAX_NAME = 256;  // longer records stop a load
inline constexpr const char kHighscoreDefaultName[] = "<nobody>";
inline constexpr const char kHighscoreFileName[] = "hiscore.dat";

// Every place becomes "<nobody>" with score 0. The changed mark is left as
// it is, so a cleared table is saved only after a later insert.
void Highscore_Clear();
// Inserts at the first place whose score is lower (a tie goes below the
// existing entry); the places below move down one and the tenth drops out.
// A score that beats no place is not entered. Marks the table changed.
void HighScore_Insert(const char* name, int32_t score);
// Places 1..10: the name (null for a place without one) and score. Outside
// that range: null and 0.
const char* Highscore_GetName(int32_t place);
int32_t Highscore_GetValue(int32_t place);
bool Highscore_Changed();

// The file's bytes for the current table.
std::vector<uint8_t> Highscore_ToBytes();
// Reads a table image over the current table. Wrong magic or a stored size
// above the data's size leaves the table alone; a record with a length
// outside 0..256, or one that runs past the data, stops the read there
// (that place and those below keep what they had). Clears the changed mark.
void Highscore_FromBytes(const uint8_t* data, size_t size);

// Reads "hiscore.dat" from the save area (a missing file leaves the table
// alone; the changed mark is cleared either way).
void Highscore_Load();
// Writes "hiscore.dat" to the save area when the table changed, then clears
// the mark, also when the file could not be written.
void HighScore_Save();

// Cleared table, changed mark off (tests, restart).
void Highscore_Reset();

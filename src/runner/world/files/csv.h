// load_csv: a CSV file read into a new ds_grid of strings.
#pragma once

#include <cstdint>

// The grid's index, or -1 when the file is in neither the save area nor the
// game folder, is empty, or would make a grid of more than
// CSV_MAX_CELLS cells.
int32_t Command_LoadCsv(const char* name);

constexpr int64_t CSV_MAX_CELLS = int64_t{1} << 24;

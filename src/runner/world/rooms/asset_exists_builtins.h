// The existence tests of the object and room tables: object_exists and
// room_exists (1 when the table holds the index, else 0). The game measures
// its tables with them at start-up. Main thread only.
#pragma once

// Registers both (the resource family runs it).
void Register_AssetExistsFunctions();

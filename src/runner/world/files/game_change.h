// Which program game_change may start: the game's own program, or a program
// file of the game folder. Scripts name it; the file-name resolution keeps
// them from naming anything else (the start itself is Command_GameChange of
// the process layer, which runs what it is given).
#pragma once

#include <string>

// "" (this program) gives the program's own path; any other name gives its
// read resolution when that is an existing regular file. "" when refused.
std::string GameChange_ProgramPath(const char* program);

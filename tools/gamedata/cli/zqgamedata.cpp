// zqgamedata: writes the game's data file from the content registry and the
// game code linked into this program (the same code as the executable's, so
// every code index names its own function).
//
//   zqgamedata REGISTRY_FOLDER OUTPUT_FILE
#include <cstdio>
#include <string>

#include "gamedata/game_data.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zqgamedata REGISTRY_FOLDER OUTPUT_FILE\n");
    return 2;
  }
  gamedata::Registry registry;
  zqdata::DataFile file;
  std::string error;
  if (!gamedata::Registry_Load(argv[1], &registry, &error) || !gamedata::GameData_Build(registry, &file, &error) ||
      !file.WriteFile(argv[2], &error)) {
    std::fprintf(stderr, "zqgamedata: %s\n", error.c_str());
    return 1;
  }
  std::printf("zqgamedata: wrote %s (%zu objects, %zu rooms, %zu scripts, %zu sounds, %zu sprites on %zu pages)\n",
              argv[2], file.objects.size(), file.rooms.size(), file.scripts.size(), file.sounds.size(),
              file.sprites.size(), file.texturePages.size());
  return 0;
}

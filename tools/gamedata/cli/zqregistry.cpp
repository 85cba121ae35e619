// zqregistry: checks the content registry and writes the index header the
// game's code includes.
//
//   zqregistry REGISTRY_FOLDER OUTPUT_HEADER
//
// The header is rewritten only when its text changes, so an unchanged
// registry does not rebuild the game.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "gamedata/registry.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zqregistry REGISTRY_FOLDER OUTPUT_HEADER\n");
    return 2;
  }
  gamedata::Registry registry;
  std::string error;
  if (!gamedata::Registry_Load(argv[1], &registry, &error)) {
    std::fprintf(stderr, "zqregistry: %s\n", error.c_str());
    return 1;
  }
  const std::string text = gamedata::Registry_IndexHeader(registry);
  std::ifstream old(argv[2], std::ios::binary);
  std::stringstream previous;
  previous << old.rdbuf();
  if (old && previous.str() == text) return 0;
  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) {
    std::fprintf(stderr, "zqregistry: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

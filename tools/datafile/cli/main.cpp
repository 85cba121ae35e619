// zqdata: writes the default game data file of the executable.
//
//   zqdata [-o FILE] [--name NAME] [--display-name TEXT] [--speed FPS]
//
// FILE defaults to data.win. The scripts come from the script table of the
// compiled code linked into this program, so their code indices match the
// executable built from the same code.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "datafile/writer.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: zqdata [-o FILE] [--name NAME] [--display-name TEXT] [--speed FPS]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string output = "data.win";
  zqdata::DataFile file;
  std::string error;
  if (!zqdata::DefaultDataFile(&file, &error)) {
    std::fprintf(stderr, "zqdata: %s\n", error.c_str());
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if ((std::strcmp(arg, "-o") == 0 || std::strcmp(arg, "--output") == 0) && hasValue) {
      output = argv[++i];
    } else if (std::strcmp(arg, "--name") == 0 && hasValue) {
      file.header.gameName = argv[++i];
    } else if (std::strcmp(arg, "--display-name") == 0 && hasValue) {
      file.header.displayName = argv[++i];
    } else if (std::strcmp(arg, "--speed") == 0 && hasValue) {
      char* end = nullptr;
      const double fps = std::strtod(argv[++i], &end);
      if (end == argv[i] || *end != '\0' || !(fps > 0.0 && fps <= 1000.0)) {
        std::fprintf(stderr, "zqdata: --speed needs a frame rate between 0 and 1000\n");
        return 2;
      }
      file.header.gameSpeed = static_cast<float>(fps);
    } else {
      return Usage();
    }
  }
  if (!file.WriteFile(output, &error)) {
    std::fprintf(stderr, "zqdata: %s\n", error.c_str());
    return 1;
  }
  std::printf("zqdata: wrote %s (%zu scripts)\n", output.c_str(), file.scripts.size());
  return 0;
}

#include "runner/world/files/game_change.h"

#include <sys/stat.h>

#include "platform/folders.h"
#include "runner/world/files/load_save.h"

std::string GameChange_ProgramPath(const char* program) {
  if (program == nullptr) return {};
  if (program[0] == '\0') return GetProgramFileName();
  std::string path = LoadSave_BundlePath(program);
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return path;
}

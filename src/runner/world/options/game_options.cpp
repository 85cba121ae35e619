#include "runner/world/options/game_options.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/core/timing.h"
#include "runner/core/zq_assert.h"
#include "runner/script/array.h"
#include "runner/script/error.h"
#include "runner/world/files/ini_file.h"
#include "runner/world/files/load_save.h"

namespace {

GameOptions g_options;
OptionsLoadContext g_context;
std::string g_lastError;
PreGraphicsSettings g_preGraphics;
PreGraphicsInitHook g_initHook = nullptr;
OrientationFlags g_orientation;
OptionsIniHooks g_iniHooks;

void FreeConstants(GameOptions& options) {
  for (int32_t i = 0; i < options.constantCount; ++i) {
    MemoryManager::Free(options.constantNames[i]);
    MemoryManager::Free(options.constantValues[i]);
  }
  MemoryManager::Free(options.constantNames);
  MemoryManager::Free(options.constantValues);
  options.constantNames = nullptr;
  options.constantValues = nullptr;
  options.constantCount = 0;
}

// An integer the way C's atoi reads one, but without overflow: values beyond
// int32 are held at its ends.
int32_t TextToInt(const char* text, int base = 10) {
  if (text == nullptr) return 0;
  errno = 0;
  long long value = strtoll(text, nullptr, base);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

// The chunk's fields, read only inside its bounds.
class OptionsChunkReader {
 public:
  OptionsChunkReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}
  bool Has(size_t offset, size_t width) const { return offset <= size_ && width <= size_ - offset; }
  int32_t Int(size_t offset) const {
    uint32_t v = static_cast<uint32_t>(bytes_[offset]) | static_cast<uint32_t>(bytes_[offset + 1]) << 8 |
                 static_cast<uint32_t>(bytes_[offset + 2]) << 16 | static_cast<uint32_t>(bytes_[offset + 3]) << 24;
    return static_cast<int32_t>(v);
  }
  uint32_t UInt(size_t offset) const { return static_cast<uint32_t>(Int(offset)); }
  bool Bool(size_t offset) const { return Int(offset) != 0; }

 private:
  const uint8_t* bytes_;
  size_t size_;
};

// A string of the image by its offset: it must start inside the image and
// end with a NUL inside it. Offset 0 is no string ("").
bool ImageString(const OptionsLoadContext& context, uint32_t offset, const char** out) {
  if (offset == 0) {
    *out = "";
    return true;
  }
  if (context.image == nullptr || offset >= context.imageSize) return false;
  const void* end = memchr(context.image + offset, 0, context.imageSize - offset);
  if (end == nullptr) return false;
  *out = reinterpret_cast<const char*>(context.image + offset);
  return true;
}

OptionsChunkStatus Damaged(const char* why) {
  g_lastError = why;
  return OptionsChunkStatus::Damaged;
}

}  // namespace

GameOptions& Game_Options() { return g_options; }

void Options_Reset() {
  GameOptions& o = g_options;
  FreeConstants(o);
  GameOptions fresh;
  // Kept across a reset: what the old chunk form cannot set, and the values
  // that come from constants.
  fresh.audioEngineOn = o.audioEngineOn;
  fresh.collisionEdgeMargin = o.collisionEdgeMargin;
  fresh.unrestrictedFileNames = o.unrestrictedFileNames;
  fresh.copyArraysOnWrite = o.copyArraysOnWrite;
  fresh.drawColour = o.drawColour;
  fresh.defaultDrawColour = o.defaultDrawColour;
  fresh.drawColourSet = o.drawColourSet;
  fresh.versionMajor = o.versionMajor;
  fresh.versionMinor = o.versionMinor;
  fresh.versionBuild = o.versionBuild;
  fresh.versionRevision = o.versionRevision;
  o = fresh;
  Error_State().showErrorDialog = true;
  Error_State().abortOnAllErrors = false;
  g_lastError.clear();
}

void Options_Shutdown() { FreeConstants(g_options); }

void GameOptions_SetLoadContext(const OptionsLoadContext& context) { g_context = context; }
const OptionsLoadContext& GameOptions_LoadContext() { return g_context; }
const char* GameOptions_LastError() { return g_lastError.c_str(); }

OptionsChunkStatus GameOptions_LoadChunk(const uint8_t* bytes, size_t size) {
  return GameOptions_LoadChunk(bytes, size, g_context);
}

OptionsChunkStatus GameOptions_LoadChunk(const uint8_t* bytes, size_t size, const OptionsLoadContext& context) {
  g_lastError.clear();
  if (bytes == nullptr) return Damaged("options chunk missing");
  OptionsChunkReader r(bytes, size);
  if (!r.Has(0, 4)) return Damaged("options chunk shorter than its marker");
  bool newForm = r.Int(0) < 0;
  bool formatFive = context.formatVersion >= 5;

  // Everything is read into a copy first; the options change only when the
  // whole chunk has been found sound.
  GameOptions o = g_options;
  o.constantNames = nullptr;
  o.constantValues = nullptr;
  o.constantCount = 0;
  size_t countOffset;
  if (newForm) {
    if (!r.Has(4, 4)) return Damaged("options chunk shorter than its version");
    if (r.Int(4) != 2) return OptionsChunkStatus::WrongVersion;
    if (!r.Has(0, 64)) return Damaged("options chunk shorter than its fields");
    uint32_t flags = r.UInt(8);
    auto bit = [flags](int n) { return ((flags >> n) & 1u) != 0; };
    o.fullScreen = bit(0) && !context.inAWindow;
    o.option1 = bit(1);
    o.audioEngineOn = bit(2);
    o.option3 = bit(3);
    o.showCursor = bit(4);
    o.option5 = bit(5);
    o.option6 = bit(6);
    o.option8 = bit(8);
    o.altEnterFullScreen = bit(9);
    for (int i = 0; i < 5; ++i) o.options10to14[i] = bit(10 + i);
    o.freezeWhenInactive = bit(15);
    o.option16 = bit(16);
    o.option17 = bit(17);
    o.option18 = bit(18);
    o.option20 = bit(20);
    o.errorsAlwaysAbort = bit(21);
    o.option22 = bit(22);
    if (formatFive) o.option23 = bit(23);
    o.option24 = bit(24);
    o.option25 = bit(25);
    o.collisionEdgeMargin = bit(27);
    o.unrestrictedFileNames = bit(28);
    o.copyArraysOnWrite = bit(29);
    o.scale = r.Int(16);
    o.windowColour = r.UInt(20);
    o.vsyncValue = r.Int(36);
    o.priorityValue = r.Int(40);
    o.loadImageOffset = r.UInt(52);
    o.loadAlpha = r.Int(56) != 0 ? 1 : 0;
    countOffset = 60;
  } else {
    if (!r.Has(0, 144)) return Damaged("options chunk shorter than its fields");
    o.fullScreen = r.Bool(0) && !context.inAWindow;
    o.option1 = r.Bool(4);
    o.audioEngineOn = r.Bool(8);
    o.option3 = r.Bool(12);
    o.showCursor = r.Bool(16);
    o.scale = r.Int(20);
    o.option5 = r.Bool(24);
    o.option6 = r.Bool(28);
    o.windowColour = r.UInt(32);
    o.option8 = r.Bool(52);
    o.vsyncValue = r.Int(56);
    o.altEnterFullScreen = r.Bool(60);
    for (int i = 0; i < 5; ++i) o.options10to14[i] = r.Bool(64 + 4 * static_cast<size_t>(i));
    o.priorityValue = r.Int(84);
    o.freezeWhenInactive = r.Bool(88);
    o.option16 = r.Bool(92);
    o.loadImageOffset = r.UInt(104);
    o.option17 = r.Bool(108);
    o.loadAlpha = r.Int(112);
    o.option18 = r.Bool(116);
    o.option20 = r.Bool(124);
    o.errorsAlwaysAbort = r.Bool(128);
    o.option22 = r.Bool(132);
    if (formatFive) o.option23 = r.Bool(136);
    o.option24 = false;
    o.option25 = false;
    countOffset = 140;
  }
  // The load image is only remembered when it lies inside the image.
  o.loadImage = context.image != nullptr && o.loadImageOffset < context.imageSize ? context.image + o.loadImageOffset : nullptr;

  int32_t count = r.Int(countOffset);
  size_t first = countOffset + 4;
  if (count < 0) return Damaged("options chunk has a negative constant count");
  if (!r.Has(first, static_cast<size_t>(count) * 8)) return Damaged("options chunk constants run past its end");

  std::vector<const char*> names(static_cast<size_t>(count));
  std::vector<const char*> values(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) {
    size_t at = first + 8 * static_cast<size_t>(i);
    if (!ImageString(context, r.UInt(at), &names[static_cast<size_t>(i)]) ||
        !ImageString(context, r.UInt(at + 4), &values[static_cast<size_t>(i)]))
      return Damaged("options chunk constant string outside the file");
  }

  // First pass: the two constants that are settings rather than names.
  bool sleepMarginSet = false;
  int32_t sleepMargin = 0;
  int32_t keep = count;
  for (int32_t i = 0; i < count; ++i) {
    const char* name = names[static_cast<size_t>(i)];
    const char* value = values[static_cast<size_t>(i)];
    if (strcmp(name, "@@SleepMargin") == 0) {
      sleepMarginSet = true;
      sleepMargin = TextToInt(value);
      --keep;
    } else if (strcmp(name, "@@DrawColour") == 0) {
      o.drawColour = static_cast<uint32_t>(strtoull(value, nullptr, 0));
      o.defaultDrawColour = o.drawColour;
      o.drawColourSet = true;
      --keep;
    }
  }
  // Second pass: versions, then every other constant in chunk order.
  if (keep > 0) {
    o.constantNames = static_cast<char**>(MemoryManager::AllocArray(static_cast<size_t>(keep), sizeof(char*)));
    o.constantValues = static_cast<char**>(MemoryManager::AllocArray(static_cast<size_t>(keep), sizeof(char*)));
  }
  for (int32_t i = 0; i < count; ++i) {
    const char* name = names[static_cast<size_t>(i)];
    const char* value = values[static_cast<size_t>(i)];
    if (strcmp(name, "@@SleepMargin") == 0 || strcmp(name, "@@DrawColour") == 0) continue;
    if (strcmp(name, "@@VersionMajor") == 0) {
      o.versionMajor = TextToInt(value);
    } else if (strcmp(name, "@@VersionMinor") == 0) {
      o.versionMinor = TextToInt(value);
    } else if (strcmp(name, "@@VersionBuild") == 0) {
      o.versionBuild = TextToInt(value);
    } else if (strcmp(name, "@@VersionRevision") == 0) {
      o.versionRevision = TextToInt(value);
    } else {
      o.constantNames[o.constantCount] = MemoryManager::StrDup(name);
      o.constantValues[o.constantCount] = MemoryManager::StrDup(value);
      ++o.constantCount;
    }
  }

  FreeConstants(g_options);
  g_options = o;
  if (sleepMarginSet) Timing_SetSleepMargin(sleepMargin < 0 ? 0 : sleepMargin);
  Error_State().abortOnAllErrors = o.errorsAlwaysAbort;
  Array_SetCopyOnWrite(o.copyArraysOnWrite);
  return OptionsChunkStatus::Loaded;
}

bool OPTN_Load(const uint8_t* bytes, size_t size) {
  return GameOptions_LoadChunk(bytes, size) == OptionsChunkStatus::Loaded;
}

// --- Pre-graphics settings ------------------------------------------------------

PreGraphicsSettings& PreGraphics_Settings() { return g_preGraphics; }

void PreGraphics_ResetSettings() {
  MemoryManager::Free(g_preGraphics.preGraphicsInitFile);
  MemoryManager::Free(g_preGraphics.preGraphicsInitArg);
  g_preGraphics = PreGraphicsSettings();
}

void PreGraphics_SetInitHook(PreGraphicsInitHook hook) { g_initHook = hook; }

void PreGraphics_LoadIni(IniFile* ini) {
  ZQ_ASSERT(ini != nullptr, "the options file to read");
  PreGraphicsSettings& s = g_preGraphics;
  for (IniSection* section = ini->Sections(); section != nullptr; section = section->next) {
    IniKey* file = ini->Find(section->name, "PreGraphicsInitFile");
    if (file == nullptr) continue;
    IniKey* argument = ini->Find(section->name, "PreGraphicsInitArg");
    const char* argText = argument != nullptr ? argument->value : "";
    MemoryManager::Free(s.preGraphicsInitFile);
    MemoryManager::Free(s.preGraphicsInitArg);
    s.preGraphicsInitFile = MemoryManager::StrDup(file->value);
    s.preGraphicsInitArg = MemoryManager::StrDup(argText);
    if (g_initHook != nullptr) g_initHook(file->value, argText);
  }
  if (!s.vertexBuffersFromCommandLine) {
    if (IniKey* key = ini->Find("Windows", "VertexBufferMethod")) {
      switch (TextToInt(key->value)) {
        case 0: s.vertexBufferFirst = true; s.vertexBufferSecond = false; break;
        case 1: s.vertexBufferFirst = false; s.vertexBufferSecond = false; break;
        case 2: s.vertexBufferFirst = false; s.vertexBufferSecond = true; break;
        default: break;
      }
    }
  }
  if (!s.manualVsyncFromCommandLine) {
    if (IniKey* key = ini->Find("Windows", "AlternateSyncMethod")) s.manualVsync = TextToInt(key->value) != 0;
  }
  if (!s.sleepMarginFromCommandLine) {
    if (IniKey* key = ini->Find("Windows", "SleepMargin")) {
      int32_t margin = TextToInt(key->value);
      Timing_SetSleepMargin(margin < 0 ? 0 : margin);
    }
  }
}

// --- options.ini -------------------------------------------------------------------

OrientationFlags& Options_Orientation() { return g_orientation; }
OptionsIniHooks& Options_IniHooks() { return g_iniHooks; }

void Options_LoadIni(IniFile* ini, const char* section) {
  ZQ_ASSERT(ini != nullptr, "the options file to read");
  if (section == nullptr) section = "DEFAULT";
  PreGraphics_LoadIni(ini);
  struct {
    const char* key;
    bool* flag;
  } orientations[] = {{"OrientLandscape", &g_orientation.landscape},
                      {"OrientLandscapeFlipped", &g_orientation.landscapeFlipped},
                      {"OrientPortrait", &g_orientation.portrait},
                      {"OrientPortraitFlipped", &g_orientation.portraitFlipped}};
  for (auto& o : orientations) {
    IniKey* key = ini->Find(section, o.key);
    if (key == nullptr) continue;
    if (strcmp(key->value, "True") == 0)
      *o.flag = true;
    else if (strcmp(key->value, "False") == 0)
      *o.flag = false;
    else
      *o.flag = TextToInt(key->value) != 0;
  }
  if (IniKey* key = ini->Find(section, "Debug")) {
    bool on = TextToInt(key->value) != 0;
    if (g_iniHooks.setDebugMode != nullptr) g_iniHooks.setDebugMode(on);
    if (on && g_iniHooks.applyDebug != nullptr) g_iniHooks.applyDebug();
  }
  if (IniKey* key = ini->Find(section, "Trace")) {
    if (g_iniHooks.setTrace != nullptr) g_iniHooks.setTrace(TextToInt(key->value) != 0);
  }
}

bool Options_LoadIniBesideGameFile(const char* gameFile) {
  if (gameFile == nullptr) return false;
  std::string folder = FileName_Directory(gameFile, true);
  if (folder.empty()) return false;
  std::string path = folder + "options.ini";
  StartupConsole().Output("Checking if INIFile exists at %s\n", path.c_str());
  if (!File_Exists(path.c_str())) return false;
  StartupConsole().Output("INIFile %s Exists, loading....\n", path.c_str());
  // Read from exactly this path: a copy in the save area must not stand in
  // for the game's own settings.
  uint8_t* text = LoadSave_ReadWholeFile(path.c_str(), nullptr);
  if (text == nullptr) return false;
  IniFile ini(reinterpret_cast<const char*>(text));
  MemoryManager::Free(text);
  Options_LoadIni(&ini);
  return true;
}

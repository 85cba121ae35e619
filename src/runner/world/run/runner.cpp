// Process start and shut-down: the pre-initialisation that wires every
// subsystem together, the start steps, the built-in families in their
// registration order, and the passes of the process entry.
#include "runner/world/run/runner.h"

#include "runner/world/extensions/extension_binding.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/process.h"
#include "runner/audio/audio_builtins.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/audio_group.h"
#include "runner/audio/audio_tick.h"
#include "runner/audio/buffer_sounds.h"
#include "runner/audio/end_of_playback.h"
#include "runner/audio/ogg_voices.h"
#include "runner/world/datafile/chunk_sond.h"
#include "runner/core/console.h"
#include "runner/core/crc32.h"
#include "runner/core/job_manager.h"
#include "runner/core/main_thread.h"
#include "runner/core/memory.h"
#include "runner/core/timing.h"
#include "runner/script/builtins.h"
#include "runner/script/code.h"
#include "runner/script/code_link.h"
#include "runner/script/error.h"
#include "runner/script/exception.h"
#include "runner/script/gc.h"
#include "runner/script/script.h"
#include "runner/script/profiler.h"
#include "runner/script/variable_names.h"
#include "runner/script/variables.h"
#include "runner/script/vm.h"
#include "runner/stdlib/builtin_families.h"
#include "runner/stdlib/gif/gif_capture.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/ds/ds_handles.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/events/event_dispatch.h"
#include "runner/world/events/object_lists.h"
#include "runner/world/files/background_table.h"
#include "runner/world/files/file_handles.h"
#include "runner/world/files/load_save.h"
#include "runner/world/files/ini_file.h"
#include "runner/world/interaction/highscore.h"
#include "runner/world/layers/layers.h"
#include "runner/world/collision/collision_events.h"
#include "runner/world/collision/collision_sprite.h"
#include "runner/world/motion/motion.h"
#include "runner/world/net/http.h"
#include "runner/world/objects/object.h"
#include "runner/world/variables/builtin_variables.h"
#include "runner/world/options/game_options.h"
#include "runner/world/rooms/room.h"
#include "runner/world/run/builtin_families.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/fatal.h"
#include "runner/world/run/game_speed.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/resource_family.h"
#include "runner/world/run/seams.h"
#include "runner/world/save_state/save_state.h"
#include "runner/world/stages/stages.h"

namespace {

struct RunnerState {
  bool restart = false;
  // The command line of the next pass: the program's own at first, a chained
  // game's afterwards.
  std::vector<std::string> commandLine;
  int32_t schedulerResolution = -1;
  int32_t savedSleepMargin = 10;
  GameStateValues gameState;
};
RunnerState g_runner;

// Installers of the subsystems above the world, run by the pre-init.
constexpr int kMaxInstallers = 16;
void (*g_installers[kMaxInstallers])() = {};

// The built-in families in registration order; the order decides the
// built-ins' indices.
// A family gathers the registrations of several areas (the file family holds
// the INI, file-handle and file-system built-ins, ...), run in this order.
constexpr int kMaxFamilyParts = 8;
struct Family {
  const char* label;
  void (*registrations[kMaxFamilyParts])();
};
Family g_families[] = {
    {"HighScore..", {Register_HighScoreFamily}},
    {"Game..", {Register_GameFamily}},
    {"Math..", {Register_MathFunctions}},
    {"Graphic..", {}},
    {"Action..", {}},
    {"File..", {Register_FileFamily}},
    {"Resource..", {Register_ResourceFunctions}},
    {"Interaction..", {Register_InteractionFamily}},
    {"3D..", {}},
    {"Particle..", {}},
    {"Misc..", {Register_MiscFamily}},
    {"Time..", {}},
    {"DS..", {Register_DataStructureFunctions}},
    {"Sound..", {Register_AudioFunctions}},
    {"Physics..", {}},
    {"Gamepad..", {}},
    {"Buffers..", {Register_BuffersFamily}},
    {"Networking..", {}},
    {"Shaders..", {}},
    {"Quillon..", {Register_QuillonFamily}},
    {"Multiplayer..", {}},
};

char* CopyText(const char* text) {
  const size_t n = std::strlen(text);
  char* copy = static_cast<char*>(MemoryManager::Alloc(n + 1));
  std::memcpy(copy, text, n + 1);
  return copy;
}

void FreeText(char*& text) {
  if (text) MemoryManager::Free(text);
  text = nullptr;
}

bool FileReadable(const std::string& path) {
  struct stat st {};
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

// data.win beside the program, when it can be read.
void ChooseDefaultGameFile() {
  const std::string folder = FileName_Directory(GetProgramFileName(), true);
  const std::string candidate = folder + "data.win";
  if (!folder.empty() && FileReadable(candidate)) CommandLine_Options().gameFile = candidate;
}

void ParseCurrentCommandLine() {
  std::vector<const char*> argv;
  argv.reserve(g_runner.commandLine.size());
  for (const std::string& a : g_runner.commandLine) argv.push_back(a.c_str());
  ParseCommandLineArgs(static_cast<int>(argv.size()), argv.data());
}

// Ends the start with the process: Runner_ExitCode holds the code.
RunnerStartResult EndProcess(int32_t exitCode) {
  Run_RequestProcessExit(exitCode);
  return RUNNER_START_EXIT;
}

// Chooses and reads the game file (the loader reads options.ini and the
// debug companion beside it). A missing file ends the process with code 1.
RunnerStartResult LoadGame() {
  CommandLineOptions& options = CommandLine_Options();
  if (options.gameFile.empty()) {
    // No file to run: a headless run ends; otherwise the file dialog asks.
    std::string chosen;
    if (options.headless || !GameFile_OpenDialog(&chosen) || chosen.empty()) return EndProcess(1);
    options.gameFile = Path_MakeAbsolute(chosen.c_str());
  }
  const GameFileStatus status = GameFile_Load(options.gameFile.c_str());
  if (status == GAMEFILE_OK) return RUNNER_START_RUNNING;
  ShowTopMostMessage(GameFile_LastError());
  return EndProcess(1);
}

// The prepare steps after the full load; a failure shows its text.
bool PrepareGame() {
  tagIConsole& out = ReleaseConsole();
  WorldSeam& w = Seam_World();
  out.Output("Audio_Init()\n");
  if (Seam_Audio().init) Seam_Audio().init();
  out.Output("Game_Prepare()\n");
  if (GameFile_VersionFlag()) {
    GameOptions& o = Game_Options();
    o.drawColour = o.defaultDrawColour;
    const GameFileHeader& h = GameFile_Header();
    GameSpeed_SetFPS(h.hasGameSpeed ? h.gameSpeed : 0.0);
  }
  GameStateValues& s = g_runner.gameState;
  s.lives = -1.0;
  s.score = 0.0;
  s.transitionKind = 0;
  s.cursorSprite = -1;
  Run_Timing().drawnFrames = 0;

  const char* failure = nullptr;
  out.Output("Script_Prepare() \n");
  if (!Script_Prepare()) failure = "Failed to compile the scripts.";
  if (!failure) {
    out.Output("TimeLine_Prepare() \n");
    if (w.prepareTimelines && !w.prepareTimelines()) failure = "Failed to compile the actions in the time lines.";
  }
  if (!failure) {
    out.Output("Object_Prepare() \n");
    if (w.prepareObjects && !w.prepareObjects()) failure = "Failed to compile the actions in the objects.";
  }
  if (!failure) {
    out.Output("Room_Prepare() \n");
    if (w.prepareSequences && !w.prepareSequences()) failure = "Failed to prepare Sequences";
  }
  if (failure) {
    ShowTopMostMessage(failure);
    return false;
  }
  Seam_Call(Seam_Graphics().flushRenderStates);
  out.Output("Finished PrepareGame() \n");
  return true;
}

bool SplashExists() {
  const std::string folder = GetGameDirectory();
  return FileReadable(folder + "splash.png");
}

void ShowSplash() {
  GraphicsSeam& g = Seam_Graphics();
  if (!g.drawSplash) return;
  for (int32_t step = 0; step < 5; ++step) {
    Seam_Call(g.startFrame);
    g.drawSplash(step);
    Seam_Call(g.endFrame, true);
    Run_ProcessMessages();
  }
  g.drawSplash(-1);
}

RunnerStartResult StartSteps() {
  tagIConsole& startup = StartupConsole();
  CommandLineOptions& options = CommandLine_Options();

  startup.Output("Create Error Form\n");
  JobManager_Startup();
  Seam_Call(Seam_Graphics().startTextureManager);
  startup.Output(
      "\n***************************************\n*     Quillon Games Runner v%d.%d(%d)[r%d]    *\n"
      "***************************************\t \n",
      RUNNER_VERSION_MAJOR, RUNNER_VERSION_MINOR, RUNNER_VERSION_PATCH, RUNNER_VERSION_BUILD);
  MemoryManager::EnablePools();

  if (RunnerStartResult r = LoadGame(); r != RUNNER_START_RUNNING) return r;
  if (options.minidump) Runner_UpdateCrashFolder();

  startup.Output("Get Resolution\n");
  GameFile_ScanHeader();  // a failure here fails the full load below
  if (options.minidump) Runner_UpdateCrashFolder();

  const GameFileHeader& header = GameFile_Header();
  startup.Output("Create Window\n");
  seam::WindowCreate(header.windowWidth, header.windowHeight);
  startup.Output("Init Graphics\n");
  if (!seam::GraphicsInit()) return RUNNER_START_STOPPED;
  startup.Output("IO Init\n");
  Seam_Call(Seam_Input().init);
  startup.Output("Process Messages\n");
  Run_ProcessMessages();
  startup.Output("Splash!\n");
  if (!options.headless && SplashExists()) ShowSplash();
  startup.Output("Start Frame\n");
  Seam_Call(Seam_Graphics().startFrame);
  startup.Output("Part Create Textures\n");
  Seam_Call(Seam_Graphics().createParticleTextures);
  startup.Output("Debug Init Remote Interface\n");
  startup.Output("VM Init\n");
  if (options.wallpaper) {
    startup.Output("Wallpaper Network\n");
    Seam_Call(Seam_Network().wallpaperStart);
  }
  startup.Output("Create Load Form\n");
  startup.Output("Do The Work\n");
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  Crc32_InitTable();

  const GameFileStatus loaded = LoadGameData();
  if (loaded != GAMEFILE_OK) {
    // The reason, and an exit code a launcher or a script can tell from a
    // game that ended normally.
    DebugConsole().Output("Failed to load the game\n");
    DebugConsole().Output("%s\n", GameFile_LastError());
    return EndProcess(GameFile_ExitCode(loaded));
  }
  ReleaseConsole().Output("Variable_Global_Init()\n");
  Variable_Global_Init();
  ReleaseConsole().Output("PrepareGame()\n");
  if (!PrepareGame()) return RUNNER_START_STOPPED;
  ReleaseConsole().Output("Run_Start\n");
  Run_Start();
  Seam_Call(Seam_Audio().sendSystemStatus, "available");
  return RUNNER_START_RUNNING;
}

void SetDebugModeFromIni(bool on) { CommandLine_Options().debugMode = on; }

// Token misuse in the job manager is a runtime error like any other (on a
// worker thread the error path only logs it).
void ReportJobError(const char* text) { Error_Report("%s", text); }

// Background elements wrap their image index by the frame count of the sprite
// table that exists today (the collision sprites); an unknown sprite has none.
int32_t LayerSpriteFrameCount(int32_t sprite) {
  const int32_t frames = CollisionSprite_FrameCount(sprite);
  return frames > 0 ? frames : 0;
}
void SetTraceFromIni(bool on) { CommandLine_Options().trace = on; }
bool TraceOn() { return CommandLine_Options().trace; }
void PumpForInterpreter() { seam::PumpMessages(); }

// Headless runs mix on the null device, so they need no sound card.
bool StartAudio() {
  const CommandLineOptions& options = CommandLine_Options();
  return Audio_Init(options.headless ? AUDIO_OUTPUT_NULL : AUDIO_OUTPUT_PLATFORM, options.noAudio);
}

// Audio group files come from the game's folder.
bool ReadAudioGroupFile(const char* name, std::vector<uint8_t>* bytes) {
  int32_t size = 0;
  uint8_t* block = LoadSave_ReadBundleFile(name, &size);
  if (block == nullptr) return false;
  bytes->assign(block, block + size);
  MemoryManager::Free(block);
  return true;
}

// Streamed sound files lie in the game's folder.
std::string ResolveStreamFile(const char* fileName) {
  std::string path = LoadSave_BundlePath(fileName);
  return LoadSave_FileExists(path.c_str()) ? path : std::string();
}

// The audio engine behind the loop's audio seam; ended playbacks reach the
// scripts through the asynchronous event queue.
void InstallAudio() {
  AudioSeam& audio = Seam_Audio();
  audio.init = &StartAudio;
  audio.tick = &Audio_Tick;
  audio.stopAll = &Audio_StopAll;
  audio.shutdown = &Audio_Shutdown;
  audio.sendSystemStatus = &Audio_SendSystemStatus;
  audio.pollStreams = &Audio_PollStreams;
  Audio_SetAsyncEventHook(&Async_CreateEventWithMap);
  Audio_SetAsyncBufferEventHook(&Async_QueueEventRequest);
  Audio_SetDebugFlagsWord(&CommandLine_Options().debugOverlayFlags);
  AudioFileHooks files;
  files.saveFileExists = &LoadSave_SaveFileExists;
  files.bundleFileExists = &LoadSave_BundleFileExists;
  files.savePath = &LoadSave_GetSavePath;
  files.bundlePath = &LoadSave_GetBundlePath;
  Audio_InstallRuntimeSounds(files);
  AudioGroups_Hooks().readBundleFile = &ReadAudioGroupFile;
  Audio_SetStreamFileResolver(&ResolveStreamFile);
}

}  // namespace

// --- Game state ---------------------------------------------------------------------------------

GameStateValues& Runner_GameState() { return g_runner.gameState; }

void Runner_InitGameState() {
  Run_SetRunning(false);
  Run_SetPaused(false);
  Run_SetWindowClosed(false);
  GameStateValues& s = g_runner.gameState;
  FreeText(s.captionScore);
  FreeText(s.captionLives);
  FreeText(s.captionHealth);
  s = GameStateValues{};
  s.captionScore = CopyText("Score: '");
  s.captionLives = CopyText("Lives: ");
  s.captionHealth = CopyText("Health: ");
  Run_SetDrawEnabled(true);
  Run_Timing().drawnFrames = 0;
}

// --- Start ----------------------------------------------------------------------------------------

bool Runner_PreInit() {
  try {
    Run_InstallErrorHooks();
    // Failed allocations and job-token misuse reach the error path.
    MemoryManager::SetFailureHook(&Error_ReportHook);
    JobManager::SetReportHook(&ReportJobError);
    Timing_Init();
    Crc32_InitTable();
    TempDirectory_Init();
    Runner_InitGameState();
    Run_FlushInstanceChanges();
    GameFileHooks& hooks = GameFile_Hooks();
    hooks.registerFunctions = InitFKLFunctions;
    hooks.setGameSpeed = GameSpeed_SetFPS;
    Runner_InstallWorld();
    for (auto* installer : g_installers) {
      if (installer) installer();
    }
    // Buffers and secure maps reach files through the file layer; the loop's
    // tick lock is the buffer lock, so buffer users and the frame never overlap.
    Files_Install();
    Run_SetTickLock(Buffer_DataMutex());
    Highscore_Clear();
    InstallAudio();
    OptionsIniHooks& ini = Options_IniHooks();
    ini.setDebugMode = SetDebugModeFromIni;
    ini.applyDebug = CommandLine_ApplyDebug;
    ini.setTrace = SetTraceFromIni;
    // The interpreter reads the data file's strings, the trace switch and
    // keeps the window alive in long loops.
    VM_SetStringLookup(&GameFile_String);
    VM_SetTraceQuery(&TraceOn);
    VM_SetMessagePump(&PumpForInterpreter);
    // Interpreted calls of built-ins and scripts are profiler blocks too.
    VM_ProfilerHooks() = VMProfilerHooks{&Profiler_Active, &Profiler_Push, &Profiler_Pop};
    Run_ProcessMessages();
    return true;
  } catch (const ZQFKLException& exception) {
    Exception_HandleUncaught(exception);
    return true;
  }
}

void Runner_AddInstaller(void (*installer)()) {
  for (auto*& slot : g_installers) {
    if (slot == installer) return;
    if (!slot) {
      slot = installer;
      return;
    }
  }
}

void Runner_InstallWorld() {
  // The world model: objects with their events, rooms and the frame's stages.
  Objects_Install();
  Rooms_Install();
  Collision_Install();
  Motion_Install();
  Variables_Install();
  Layers_Install();
  Layer_Hooks().spriteFrameCount = &LayerSpriteFrameCount;
  SaveState_Install();
  Extensions_Install();
  Sounds_InstallLoaders();
}

RunnerStartResult Runner_Start() {
  MainThread::Claim();
  try {
    return StartSteps();
  } catch (const ZQFKLException& exception) {
    Run_RequestProcessExit(Exception_HandleUncaught(exception));
    return RUNNER_START_EXIT;
  }
}

void InitFKLFunctions() {
  for (const Family& family : g_families) {
    StartupConsole().Output("%s", family.label);
    for (auto* registration : family.registrations) {
      if (registration) registration();
    }
  }
  StartupConsole().Output("Fini\n");
}

bool Runner_SetFamilyRegistration(const char* label, void (*registration)()) {
  for (Family& family : g_families) {
    if (label && std::strcmp(family.label, label) == 0) {
      for (auto*& part : family.registrations) part = nullptr;
      family.registrations[0] = registration;
      return true;
    }
  }
  return false;
}

bool Runner_AddFamilyRegistration(const char* label, void (*registration)()) {
  for (Family& family : g_families) {
    if (!label || std::strcmp(family.label, label) != 0) continue;
    for (auto*& part : family.registrations) {
      if (part == registration) return true;
      if (part == nullptr) {
        part = registration;
        return true;
      }
    }
    return false;
  }
  return false;
}

// --- After the loop -------------------------------------------------------------------------------

void Runner_EndIO() {
  Seam_Call(Seam_Input().shutdown);
  // The last report, while the built-in and script names still exist.
  Profiler_DumpAtExit();
}

void Runner_Shutdown() {
  try {
    Seam_Call(Seam_Network().shutdown);
    HttpEngine_Shutdown();  // before the async request list goes
    AsyncRequests_FreeAll();  // undelivered events, while their maps exist
    HighScore_Save();
    Builtin_ClearAll();
    Motion_Reset();  // the motion grids and paths
    Seam_Call(Seam_World().shutdown);  // rooms, their instances, the carried ones
    ObjectLists_Free();
    BackgroundTable_Shutdown();
    Script_Free();
    BuiltinVariable_ClearAll();
    if (CodeLink* link = CodeLink_Active()) CodeLink_Free(link);
    Code_FreeTable();
    // Every table built from the data file (sprites, fonts, texture records,
    // paths, cameras...) goes with it; the devices they use shut down after.
    GameFile_ResetTables();
    GameFile_Free();
    Profiler_Free();
    Options_Shutdown();
    Seam_Call(Seam_Audio().shutdown);
    Seam_Call(Seam_Graphics().shutdown);
    Seam_Call(Seam_Window().destroy);
    GC_WaitForThread();
    File_CloseAll();
    Ds_ResetTables();
    GifCapture_Reset();  // open GIFs hold output buffers
    Buffers_Reset();
    Variable_Global_Free();
    GC_FreeAll();
    Variable_Names_Free();
  } catch (const ZQFKLException& exception) {
    Run_RequestProcessExit(Exception_HandleUncaught(exception));
  }
}

void Runner_ChainNextGame() {
  CommandLineOptions& options = CommandLine_Options();
  if (options.exitGame.empty()) return;
  // The next pass reads "-game" and the file as its whole command line.
  g_runner.commandLine = {"-game", options.exitGame};
  g_runner.restart = true;
  options.exitGame.clear();
  Error_State().gameAborted = false;
  Folders_SetGameName("");
}

void Runner_ClearGameState() {
  GameStateValues& s = g_runner.gameState;
  FreeText(s.captionScore);
  FreeText(s.captionLives);
  FreeText(s.captionHealth);
  s.gameId = 0;
  CommandLine_Options().gameFile.clear();
  Run_Reset();
}

bool Runner_RestartRequested() { return g_runner.restart; }

// --- Scheduler ------------------------------------------------------------------------------------

void Scheduler_SetResolution(int32_t milliseconds) {
  if (g_runner.schedulerResolution >= 0) {
    DebugConsole().Output("Unsetting previous scheduler resolution of %d\n", g_runner.schedulerResolution);
    g_runner.schedulerResolution = -1;
    Timing_SetSleepMargin(g_runner.savedSleepMargin);
  }
  if (milliseconds <= 0) return;
  // The system's sleeps are good to about a millisecond; a period above a
  // second is never useful.
  if (milliseconds > 1000) milliseconds = 1000;
  g_runner.schedulerResolution = milliseconds;
  DebugConsole().Output("Setting scheduler resolution to %d\n", milliseconds);
  g_runner.savedSleepMargin = Timing_GetSleepMargin();
  if (Timing_GetSleepMargin() > milliseconds) Timing_SetSleepMargin(milliseconds);
}

int32_t Scheduler_GetResolution() { return g_runner.schedulerResolution; }

// --- The process entry ----------------------------------------------------------------------------

int Runner_Main(int argc, const char* const* argv) {
  MainThread::Claim();
  Runner_ExitCode = 0;
  g_runner.commandLine.clear();
  for (int i = 0; i < argc; ++i) g_runner.commandLine.emplace_back(argv[i] ? argv[i] : "");
  Process_UnpackFlattenedNames(".");

  do {
    g_runner.restart = false;
    CommandLineOptions& options = CommandLine_Options();
    options.gameFile.clear();
    ChooseDefaultGameFile();
    ParseCurrentCommandLine();
    if (options.minidump) Runner_InstallCrashHandler();
    if (!options.gameFile.empty()) options.gameFile = Path_MakeAbsolute(options.gameFile.c_str());
    if (!Runner_PreInit()) return 0;
    Scheduler_SetResolution(1);
    const RunnerStartResult started = Runner_Start();
    if (started != RUNNER_START_EXIT && !options.headless) {
      while (Run_IsRunning()) {
        MainLoop_Tick();
        if (Run_IsRunning()) Run_ProcessMessages();
        if (CommandLine_Options().headless) break;
      }
    }
    if (!Run_IsRunning() && !Run_ProcessExitRequested()) Run_GameEnd();
    Runner_EndIO();
    Run_PostQuit();
    Runner_Shutdown();
    const bool exitNow = Run_ProcessExitRequested();
    if (!exitNow) Runner_ChainNextGame();
    Runner_ClearGameState();
    if (exitNow) break;
  } while (g_runner.restart);

  if (g_runner.schedulerResolution >= 0) Scheduler_SetResolution(0);
  JobManager_Shutdown();
  return Runner_ExitCode;
}

void Runner_ResetState() {
  GameStateValues& s = g_runner.gameState;
  FreeText(s.captionScore);
  FreeText(s.captionLives);
  FreeText(s.captionHealth);
  g_runner.gameState = GameStateValues{};
  g_runner.restart = false;
  g_runner.commandLine.clear();
  if (g_runner.schedulerResolution >= 0) Scheduler_SetResolution(0);
  Profiler_Free();
}

// The runner's own start-up wires every family that has its other side: each
// row starts the runner as the process entry does (command line, pre-init,
// start on a data file written by the data-file writer, the built-in families
// registered) and then reaches one family the way a game does, by calling
// built-ins by name through the registry.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "datafile/writer.h"
#include "runner/audio/al.h"
#include "runner/audio/audio_device.h"
#include "runner/audio/audio_engine.h"
#include "runner/audio/end_of_playback.h"
#include "runner/audio/voices.h"
#include "platform/folders.h"
#include "runner/core/job_manager.h"
#include "runner/core/main_thread.h"
#include "runner/core/memory.h"
#include "runner/core/mutex.h"
#include "runner/script/builtins.h"
#include "runner/script/error.h"
#include "runner/script/exception.h"
#include "runner/script/script.h"
#include "runner/script/script_api.h"
#include "runner/script/code.h"
#include "runner/script/vm.h"
#include "runner/script/vm_assembler.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/ds/ds_common.h"
#include "runner/world/stages/stages.h"
#include "runner/world/collision/collision_sprite.h"
#include "runner/world/datafile/game_file.h"
#include "runner/world/events/event_types.h"
#include "runner/input/keyboard_state.h"
#include "runner/world/run/command_line.h"
#include "runner/world/run/fatal.h"
#include "runner/world/run/main_loop.h"
#include "runner/world/run/runner.h"
#include "runner/world/run/headless_start.h"
#include "runner/world/run/seams.h"
#include "runner/script/test_support.h"

namespace fs = std::filesystem;

namespace {

// The test game: one object whose create event counts its runs and whose
// "audio playback ended" event keeps what async_load held, placed once in the
// only room.
int g_creates = 0;
void StartupCreate(CInstance*, CInstance*) { ++g_creates; }
constexpr const char* kCreateName = "fkl_Object_oStartupWiring_Create_0";
struct PlaybackEnded {
  double soundId, assetId, wasStopped;
};
std::vector<PlaybackEnded> g_playbacksEnded;  // what async_load held, per run
zq::Value Call(const char* name, std::vector<zq::Value> args = {});
void StartupPlaybackEnded(CInstance*, CInstance*) {
  const int32_t map = Async_LoadValue();
  auto find = [map](const char* key) { return Call("ds_map_find_value", {map, zq::Value(key)}).Real(); };
  g_playbacksEnded.push_back({find("sound_id"), find("asset_id"), find("was_stopped")});
}
constexpr const char* kPlaybackEndedName = "fkl_Object_oStartupWiring_Other_80";
constexpr const char* kGameName = "zq_startup_wiring";

void EnsureGameFunctions() {
  ScriptTable_Build(nullptr);
  if (ScriptTable_Find(kCreateName) >= 0) return;
  ScriptTable_Register(kCreateName, &StartupCreate);
  ScriptTable_Register(kPlaybackEndedName, &StartupPlaybackEnded);
  const char* error = nullptr;
  ASSERT_TRUE(ScriptTable_Build(&error)) << (error ? error : "");
}

zqdata::DataFile StartupGame() {
  zqdata::DataFile file;
  file.header.gameName = kGameName;
  file.header.lastInstanceId = 100100;
  zqdata::ObjectDef object;
  object.name = "oStartupWiring";
  object.events = {{EVENT_CREATE, 0}, {EVENT_OTHER, EVENT_ASYNC_AUDIO_PLAYBACK_ENDED}};
  file.objects.push_back(object);
  zqdata::RoomDef room;
  room.name = "rStartupWiring";
  zqdata::RoomInstanceDef placed;
  placed.object = 0;
  placed.id = 100001;
  room.instances.push_back(placed);
  file.rooms.push_back(room);
  file.header.roomOrder = {0};
  // Sound 0 an empty slot, sound 1 a second of tone in the wave table.
  file.sounds.resize(2);
  file.sounds[0].empty = true;
  file.sounds[1].name = "sndStartup";
  file.sounds[1].volume = 0.5f;
  file.sounds[1].waveIndex = 1;
  file.waves.resize(2);
  file.waves[0].empty = true;
  file.waves[1].bytes = zqdata::WavImage(std::vector<int16_t>(48000, 3000), 1, 48000);
  return file;
}

// A built-in called by name through the registry, as compiled game code
// reaches it; a script error it raises propagates.
zq::Value Call(const char* name, std::vector<zq::Value> args) {
  int32_t id = -1;
  const BuiltinFunctionEntry* entry = Function_FindByName(name, &id) ? Builtin_Entry(id) : nullptr;
  zq::Value result;
  if (entry == nullptr) {
    ADD_FAILURE() << name << " is not registered";
    return result;
  }
  entry->function(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.empty() ? nullptr : args.data());
  return result;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct StartupWiring;
struct Row {
  const char* family;
  std::vector<std::string> options;  // command-line options beyond "-headless -game <file>"
  void (*check)(StartupWiring& t);
};
void PrintTo(const Row& row, std::ostream* out) { *out << row.family; }

struct StartupWiring : ::testing::TestWithParam<Row> {
  fs::path folder;
  fs::path saveArea;
  std::string oldXdg;
  bool hadXdg = false;

  void SetUp() override {
    MainThread::Claim();
    char pattern[] = "/tmp/zq_startup_wiring_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    if (const char* xdg = getenv("XDG_DATA_HOME")) {
      hadXdg = true;
      oldXdg = xdg;
    }
    setenv("XDG_DATA_HOME", (folder / "xdg").c_str(), 1);
    saveArea = folder / "xdg" / kGameName;
    EnsureGameFunctions();
    std::string error;
    ASSERT_TRUE(StartupGame().WriteFile((folder / "game.win").string(), &error)) << error;
    g_creates = 0;

    // The process entry's steps up to the main loop.
    zqtest::StartRunnerHeadless((folder / "game.win").string(), GetParam().options);
  }

  void TearDown() override {
    zqtest::StopRunner();
    CollisionSprite_Clear();
    MemoryManager::SetFailureHook(nullptr);
    JobManager::SetReportHook(nullptr);
    if (hadXdg) {
      setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
    } else {
      unsetenv("XDG_DATA_HOME");
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

// --- The rows ----------------------------------------------------------------------------------

void BuffersSaveAndLoadThroughTheFileLayer(StartupWiring& t) {
  const int32_t buffer = Call("buffer_create", {16, 1, 1}).Int();  // grow, alignment 1
  Call("buffer_write", {buffer, 11, zq::Value("saved bytes")});      // a terminated text
  EXPECT_EQ(Call("buffer_save", {buffer, zq::Value("out/data.bin")}).Real(), 0.0);
  EXPECT_EQ(ReadFile(t.saveArea / "out" / "data.bin"), std::string("saved bytes", 12)) << "written into the save area";

  const int32_t loaded = Call("buffer_load", {zq::Value("out/data.bin")}).Int();
  ASSERT_GE(loaded, 0);
  EXPECT_STREQ(Call("buffer_read", {loaded, 11}).Text(), "saved bytes");
  // The game's own files are read when the save area has no such file.
  std::ofstream(t.folder / "bundled.bin", std::ios::binary) << "from the game folder";
  const int32_t bundled = Call("buffer_load", {zq::Value("bundled.bin")}).Int();
  ASSERT_GE(bundled, 0);
  EXPECT_STREQ(Call("buffer_read", {bundled, 11}).Text(), "from the game folder");
  // A name leaving both folders reads nothing.
  EXPECT_EQ(Call("buffer_load", {zq::Value("../../etc/passwd")}).Real(), -1.0);
}

void SecureMapsSaveAndLoadThroughTheFileLayerAndBuffers(StartupWiring& t) {
  const int32_t map = Call("ds_map_create").Int();
  Call("ds_map_add", {map, zq::Value("level"), 7});
  EXPECT_EQ(Call("ds_map_secure_save", {map, zq::Value("progress.sav")}).Real(), 0.0);
  EXPECT_GT(ReadFile(t.saveArea / "progress.sav").size(), 80u);
  const int32_t loaded = Call("ds_map_secure_load", {zq::Value("progress.sav")}).Int();
  ASSERT_GE(loaded, 0);
  EXPECT_EQ(Call("ds_map_find_value", {loaded, zq::Value("level")}).Real(), 7.0);

  const int32_t buffer = Call("buffer_create", {64, 1, 1}).Int();
  EXPECT_EQ(Call("ds_map_secure_save_buffer", {map, buffer}).Real(), 0.0);
  Call("buffer_seek", {buffer, 0, 0});
  const int32_t fromBuffer = Call("ds_map_secure_load_buffer", {buffer}).Int();
  ASSERT_GE(fromBuffer, 0);
  EXPECT_EQ(Call("ds_map_find_value", {fromBuffer, zq::Value("level")}).Real(), 7.0);
}

void GridConvertsToAMotionGrid(StartupWiring&) {
  const int32_t grid = Call("ds_grid_create", {3, 2}).Int();
  Call("ds_grid_set", {grid, 1, 1, 5});
  const int32_t motion = Call("mp_grid_create", {0, 0, 3, 2, 16, 16}).Int();
  Call("ds_grid_to_mp_grid", {grid, motion});
  EXPECT_EQ(Call("mp_grid_get_cell", {motion, 1, 1}).Real(), -1.0);
  EXPECT_EQ(Call("mp_grid_get_cell", {motion, 0, 0}).Real(), 0.0);
  const int32_t wrongSize = Call("ds_grid_create", {2, 2}).Int();
  const std::string error = zqtest::ExpectScriptError([&] { Call("ds_grid_to_mp_grid", {wrongSize, motion}); });
  EXPECT_EQ(error, "ds_grid_to_mp_grid :: Error, grid sizes do not match");
}

void JobTokenMisuseIsAnError(StartupWiring&) {
  EXPECT_FALSE(Error_State().errorOccurred);
  try {
    JobManager_Get()->ReleaseTaskToken(987654);
    ADD_FAILURE() << "the misuse was not reported";
  } catch (const ZQFKLException& e) {
    EXPECT_EQ(zqtest::ExceptionMessage(e), "JobManager::ReleaseTaskToken() - token 987654 doesn't exist\n");
    // Uncaught, as the runner's start would handle it.
    Exception_HandleUncaught(e);
  }
  EXPECT_TRUE(Error_State().errorOccurred);
}

void OutOfMemoryIsReported(StartupWiring&) {
  const std::string error = zqtest::ExpectScriptError([] { MemoryManager::Alloc(SIZE_MAX - 1); });
  EXPECT_EQ(error, "Memory allocation failed: Attempting to allocate 18446744073709551614 bytes\n");
}

void ShownErrorsClearKeysAndButtons(StartupWiring&) {
  IO_SetKeyState(65, true, true, false);
  EXPECT_EQ(Call("keyboard_check", {65}).Real(), 1.0);
  Error_Show("shown while a key is held", false);
  EXPECT_EQ(Call("keyboard_check", {65}).Real(), 0.0);
  EXPECT_TRUE(Error_State().errorOccurred);
}

void ReleaseModeSwitchesTheGridAccessChecks(StartupWiring&) {
  // fkl_release_mode arrives with the display built-ins; this is what it calls.
  const int32_t grid = Call("ds_grid_create", {2, 2}).Int();
  EXPECT_TRUE(Ds_AccessCheck());
  Runner_SetReleaseMode(false);
  EXPECT_FALSE(Ds_AccessCheck());
  // The plain accessors bound for release mode see no handle check either.
  EXPECT_EQ(Call("ds_grid_get", {grid, 1, 1}).Real(), 0.0);
  Runner_SetReleaseMode(true);
  EXPECT_TRUE(Ds_AccessCheck());
  EXPECT_EQ(zqtest::ExpectScriptError([] { Call("ds_grid_get", {999, 0, 0}); }),
            "Data structure with index does not exist.");
}

void TheTickHoldsTheBufferLock(StartupWiring&) { EXPECT_EQ(Run_TickLock(), Buffer_DataMutex()); }

void OldExecStopsCodeObjects(StartupWiring&) {
  EXPECT_EQ(g_creates, 0) << "the placed instance's create event ran under -oldexec";
}

void BackgroundFramesWrapByTheSpriteTable(StartupWiring&) {
  // Sprites are not loaded from the data file yet: the frame table the runner
  // has is the collision sprites'.
  CollisionSprite sprite;
  sprite.frameCount = 3;
  CollisionSprite_Set(4, sprite);
  const int32_t layer = Call("layer_create", {100, zq::Value("backdrop")}).Int();
  const int32_t background = Call("layer_background_create", {layer, 4}).Int();
  Call("layer_background_index", {background, 7});
  EXPECT_EQ(Call("layer_background_get_index", {background}).Real(), 1.0);
  Call("layer_background_index", {background, -1});
  EXPECT_EQ(Call("layer_background_get_index", {background}).Real(), 2.0);
}

void AudioPlaysOnTheNullDeviceAndEndsThroughTheFrame(StartupWiring&) {
  // A headless start mixes on the null device's own thread, on the wall clock.
  ASSERT_TRUE(Audio_IsRunning());
  ALCcontext_struct* context = alcGetCurrentContext();
  ASSERT_NE(context, nullptr);
  EXPECT_NE(dynamic_cast<ALCdevice_null*>(context->device), nullptr);
  EXPECT_STREQ(alcGetString(context->device, ALC_DEVICE_SPECIFIER), "ZQOpenAL Device");

  // 50 ms of tone, started the way the voice code starts a sound.
  static const std::vector<int16_t> tone(2400, 3000);
  uint32_t buffer = 0, source = 0;
  alGenBuffers(1, &buffer);
  alBufferData(buffer, AL_FORMAT_MONO16, tone.data(), static_cast<int32_t>(tone.size() * 2), 48000);
  alGenSources(1, &source);
  alSourcei(source, AL_BUFFER, static_cast<int32_t>(buffer));
  ASSERT_EQ(alGetError(), AL_NO_ERROR);
  EndOfPlayback().Add(source, 400123, 9);
  g_playbacksEnded.clear();
  alSourcePlay(source);

  int32_t state = AL_PLAYING;
  for (int i = 0; i < 500 && state == AL_PLAYING; ++i) {
    usleep(10000);
    alGetSourcei(source, AL_SOURCE_STATE, &state);
  }
  ASSERT_EQ(state, AL_STOPPED) << "the mix thread played the sound to its end";
  EXPECT_TRUE(g_playbacksEnded.empty()) << "the event waits for the main thread";

  // One frame of the real loop: its audio tick queues the event, its
  // asynchronous stage runs the object's event with async_load set.
  Run_SetFrameWaitEnabled(false);
  MainLoop_Tick();
  MainLoop_Tick();
  Run_SetFrameWaitEnabled(true);
  ASSERT_EQ(g_playbacksEnded.size(), 1u) << "one event for one playback, over two frames";
  EXPECT_EQ(g_playbacksEnded[0].soundId, 400123.0);
  EXPECT_EQ(g_playbacksEnded[0].assetId, 9.0);
  EXPECT_EQ(g_playbacksEnded[0].wasStopped, 0.0);
  alDeleteSources(1, &source);
  alDeleteBuffers(1, &buffer);
}

// A sound of the written data file played by name through the registry; a
// soft stop silences it at once, raises its ended event in the next frame and
// stops its source in the frame after.
void SoundsPlayByNameAndASoftStopEndsThroughTheFrame(StartupWiring&) {
  EXPECT_STREQ(Call("audio_get_name", {1}).Text(), "sndStartup");
  EXPECT_EQ(Call("audio_sound_length", {1}).Real(), 1.0);
  EXPECT_EQ(Call("audio_play_sound", {0, 1, false}).Real(), -1.0) << "an empty slot";
  const double id = Call("audio_play_sound", {1, 1, false}).Real();
  EXPECT_EQ(id, 400001.0) << "the first voice id";
  EXPECT_EQ(Call("audio_is_playing", {id}).Real(), 1.0);
  EXPECT_EQ(Call("audio_sound_get_gain", {1}).Real(), 0.5) << "the entry's volume";
  EXPECT_EQ(Call("audio_play_sound", {1, 1, false, 0.25, zq::Value(), 2.0}).Real(), 400002.0);
  EXPECT_EQ(Call("audio_sound_get_pitch", {400002.0}).Real(), 2.0);
  EXPECT_EQ(Call("audio_sound_get_gain", {400002.0}).Real(), 0.25);
  EXPECT_EQ(Call("audio_system").Real(), 1.0);
  EXPECT_EQ(Call("lin_to_db", {1}).Real(), 0.0);
  EXPECT_NEAR(Call("db_to_lin", {-6}).Real(), 0.501, 1e-3);
  EXPECT_EQ(zqtest::ExpectScriptError([] { Call("audio_play_sound", {1, 1}); }),
            "audio_play_sound requires at least 3 arguments");
  const double emitter = Call("audio_emitter_create").Real();
  Call("audio_emitter_set_listener_mask", {emitter, 6});
  const double onEmitter = Call("audio_play_sound_on", {emitter, 1, false, 1}).Real();
  EXPECT_EQ(onEmitter, 400003.0);
  EXPECT_EQ(Call("audio_sound_get_listener_mask", {onEmitter}).Real(), 6.0) << "the emitter's mask";
  EXPECT_EQ(zqtest::ExpectScriptError([] { Call("audio_emitter_get_x", {7}); }),
            "Audio emitter with index 7 does not exist!\n");

  g_playbacksEnded.clear();
  Call("audio_stop_sound", {id});
  EXPECT_EQ(Call("audio_is_playing", {id}).Real(), 0.0);
  Run_SetFrameWaitEnabled(false);
  MainLoop_Tick();
  EXPECT_EQ(Call("audio_is_playing", {400002.0}).Real(), 1.0);
  MainLoop_Tick();
  Run_SetFrameWaitEnabled(true);
  EXPECT_FALSE(Audio_VoiceAt(0)->isActive) << "hard-stopped two ticks after the soft stop";
  ASSERT_EQ(g_playbacksEnded.size(), 1u);
  EXPECT_EQ(g_playbacksEnded[0].soundId, id);
  EXPECT_EQ(g_playbacksEnded[0].assetId, 1.0);
  EXPECT_EQ(g_playbacksEnded[0].wasStopped, 1.0);
}

void InterpreterReadsTheDataFilesStringsAndBuiltins(StartupWiring&) {
  // push.s reads the data file's string table; call.i reaches a built-in by
  // its registry index; -trace reaches the interpreter's switch.
  int32_t name = -1;
  for (int32_t i = 0; i < GameFile_StringCount(); ++i)
    if (std::string(GameFile_String(i)) == kGameName) name = i;
  ASSERT_GE(name, 0);
  int32_t stringLength = -1;
  ASSERT_TRUE(Function_FindByName("string_length", &stringLength));
  vmasm::Asm a;
  a.Op(VMOP_PUSH, VM_STRING).Word(static_cast<uint32_t>(name)).Conv(VM_STRING, VM_VARIABLE);
  a.Dup(VM_VARIABLE).Call(stringLength, 1).Conv(VM_VARIABLE, VM_STRING).Conv(VM_STRING, VM_VARIABLE);
  a.Bin(VMOP_ADD, VM_VARIABLE, VM_VARIABLE);
  const std::vector<uint8_t> bytes = a.Bytes();
  CCode code(-1, 0);
  code.name = "startup_program";
  Code_AttachBytecode(&code, new VMBuffer(bytes.data(), static_cast<uint32_t>(bytes.size())), 0);
  zq::Value result;
  EXPECT_TRUE(Code_Execute(nullptr, nullptr, &code, &result, 0));  // the code object runs its bytecode
  EXPECT_EQ(zqtest::TextOf(result), std::string(kGameName) + "17");
  EXPECT_TRUE(VM_TraceSwitch());
}

const Row kRows[] = {
    {"Interpreter", {"-trace"}, InterpreterReadsTheDataFilesStringsAndBuiltins},
    {"Buffers", {}, BuffersSaveAndLoadThroughTheFileLayer},
    {"SecureMaps", {}, SecureMapsSaveAndLoadThroughTheFileLayerAndBuffers},
    {"MotionGrids", {}, GridConvertsToAMotionGrid},
    {"Jobs", {}, JobTokenMisuseIsAnError},
    {"OutOfMemory", {}, OutOfMemoryIsReported},
    {"ErrorIoClear", {}, ShownErrorsClearKeysAndButtons},
    {"ReleaseMode", {}, ReleaseModeSwitchesTheGridAccessChecks},
    {"TickLock", {}, TheTickHoldsTheBufferLock},
    {"OldExec", {"-oldexec"}, OldExecStopsCodeObjects},
    {"LayerBackgrounds", {}, BackgroundFramesWrapByTheSpriteTable},
    {"Audio", {}, AudioPlaysOnTheNullDeviceAndEndsThroughTheFrame},
    {"Sounds", {}, SoundsPlayByNameAndASoftStopEndsThroughTheFrame},
};

TEST_P(StartupWiring, FamilyWorksAfterTheRealStartUp) {
  const Row& row = GetParam();
  if (row.options.empty()) {
    EXPECT_EQ(g_creates, 1) << "the first room's placed instance ran its create event";
  }
  try {
    row.check(*this);
  } catch (const ZQFKLException& e) {
    ADD_FAILURE() << "unexpected script error: " << zqtest::ExceptionMessage(e);
  }
}

INSTANTIATE_TEST_SUITE_P(Families, StartupWiring, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.family); });

}  // namespace

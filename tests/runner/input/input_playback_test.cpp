// Input recordings and the input file: what is recorded comes back frame by
// frame with the same random numbers, and damaged data stops playback with a
// console line instead of reading past its end.
#include "runner/input/input_playback.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runner/core/console.h"
#include "runner/core/random.h"
#include "runner/input/input_main.h"
#include "runner/input/input_state.h"
#include "runner/input/keyboard_state.h"
#include "runner/world/files/load_save.h"
#include "runner/world/run/command_line.h"
#include "runner/world/variables/builtin_variables.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

std::string g_console;
int g_stopped = 0;

struct InputPlaybackTest : ::testing::Test {
  fs::path folder;
  void SetUp() override {
    char pattern[] = "/tmp/zq_input_playback_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
    FileAllowList_Add(FileAllowList_Read(), (folder.string() + "/").c_str(), true);
    FileAllowList_Add(FileAllowList_Write(), (folder.string() + "/").c_str(), true);
    ResetInput();
    InputPlayback_SetStoppedEventSink([] { ++g_stopped; });
    g_stopped = 0;
    g_console.clear();
    Console_Settings().textHook = [](const char* text) { g_console += text; };
    IO_Init();
    IO_Update();
  }
  void TearDown() override {
    Console_Settings().textHook = nullptr;
    InputPlayback_SetStoppedEventSink(nullptr);
    ResetInput();
    FileAllowList_ClearAll();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  static void ResetInput() {
    InputPlayback_Reset();
    InputMain_Reset();
    KeyboardState_Reset();
    InputState_Reset();
    CommandLine_Reset();
    BuiltinVariableState& vars = BuiltinVariables_State();
    vars.currentKey = vars.lastKey = 0;
    vars.keyboardString.clear();
  }
  std::string Path(const char* name) const { return (folder / name).string(); }
};

// What one frame shows to scripts, for the keys and the mouse the test uses.
struct Seen {
  bool aHeld, aPressed, aReleased, bHeld, bPressed;
  int32_t current, last;
  uint8_t leftHeld, leftPressed, leftReleased;
  int32_t mouseX;
  bool wheelDown;
  uint32_t random;  // the frame's first random number
  bool operator==(const Seen&) const = default;
};
Seen Look() {
  return {IO_KeyDown('A'), IO_KeyPressed('A'), IO_KeyReleased('A'), IO_KeyDown('B'), IO_KeyPressed('B'),
          BuiltinVariables_State().currentKey, BuiltinVariables_State().lastKey, IO_MouseButtonDown(1, 0),
          IO_MouseButtonPressed(1, 0), IO_MouseButtonReleased(1, 0), IO_GetDeviceWindowX(0), IO_MouseWheelDown(),
          Random_Next()};
}

// Six frames of input: each entry runs before that frame's input step.
void FrameInput(int frame) {
  switch (frame) {
    case 0: IO_OnKeyDown('A', false); break;
    case 1: IO_OnKeyDown('B', false); IO_OnMouseDown(1, 40, 5); break;
    case 2: IO_OnKeyUp('B'); IO_OnMouseWheelDown(); break;
    case 3: IO_OnKeyUp('A'); IO_OnMouseUp(1, 44, 6); break;
    case 4: IO_OnKeyDown('A', false); IO_OnKeyUp('A'); break;
    default: break;
  }
}
constexpr int kFrames = 6;

TEST_F(InputPlaybackTest, ARecordingPlaysBackKeyStatesAndRandomNumbersFrameByFrame) {
  Random_SetSeed(1234);
  Random_Next();
  InputPlayback_Record(INPUT_RECORD_MOUSE0 | INPUT_RECORD_KEYS);
  std::vector<Seen> recorded;
  for (int f = 0; f < kFrames; ++f) {
    FrameInput(f);
    IO_Update();
    recorded.push_back(Look());
  }
  InputPlayback_Save(Path("run.rec").c_str());
  ASSERT_TRUE(fs::exists(Path("run.rec"))) << g_console;

  ResetInput();
  IO_Init();
  IO_Update();
  Random_SetSeed(999);  // a different series until the recording is loaded
  g_console.clear();
  InputPlayback_Load(Path("run.rec").c_str());
  EXPECT_EQ(g_console, "Found input playback of 6 frames \n");
  InputPlayback_Play();
  ASSERT_TRUE(InputPlayback_IsPlaying());
  for (int f = 0; f < kFrames; ++f) {
    IO_OnKeyDown('Z', false);  // live keys are overwritten by the recording
    IO_Update();
    EXPECT_EQ(Look(), recorded[static_cast<size_t>(f)]) << "frame " << f;
    EXPECT_FALSE(IO_KeyPressed('Z'));
  }
  IO_Update();
  EXPECT_FALSE(InputPlayback_IsPlaying());
  EXPECT_EQ(g_stopped, 1);
  EXPECT_NE(g_console.find("Ending playback as we have reached the end of the buffer"), std::string::npos) << g_console;
}

TEST_F(InputPlaybackTest, RecordingsHoldTheHeaderAndOneBlockPerFrameOfTheFlaggedSize) {
  struct Case {
    int32_t flags;
    size_t blockBytes;
  };
  const Case cases[] = {{0, 0}, {INPUT_RECORD_MOUSE0, 84}, {INPUT_RECORD_MOUSE0 | INPUT_RECORD_ALL_MICE, 840},
                        {INPUT_RECORD_KEYS, 3092}, {INPUT_RECORD_ALL_MICE | INPUT_RECORD_KEYS, 840 + 3092}};
  for (const Case& c : cases) {
    InputPlayback_Reset();
    InputPlayback_Record(c.flags);
    for (int f = 0; f < 3; ++f) IO_Update();
    EXPECT_EQ(InputPlayback_RecordedBytes().size(), 88 + 1 + 3 * c.blockBytes) << "flags " << c.flags;
  }
}

TEST_F(InputPlaybackTest, RefusalsPrintTheirMessagesAndKeepTheState) {
  InputPlayback_Record(INPUT_RECORD_KEYS);
  InputPlayback_Record(INPUT_RECORD_KEYS);
  InputPlayback_Play();
  InputPlayback_Save(Path("a.rec").c_str());
  InputPlayback_Save(Path("b.rec").c_str());
  InputPlayback_RecordFrame();
  EXPECT_EQ(g_console,
            "Input already recording, can't record\n"
            "Input already recording, can't playback\n"
            "Unable to find RecordBuffer, can't save recording\n"
            "Not recording, can't record frame\n");
  g_console.clear();
  InputPlayback_Load(Path("missing.rec").c_str());
  InputPlayback_Play();
  IO_Update();
  IO_Update();
  EXPECT_EQ(g_console, "Unable to load file unable to playback input " + Path("missing.rec") +
                           "\nUnable to find PlayBuffer, can't playback frame\n"
                           "Unable to find PlayBuffer, can't playback frame\n");
}

Bytes Header(int32_t version, int32_t flags, int32_t frames, const std::string& name, bool terminated = true) {
  Bytes b;
  auto put = [&b](uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(static_cast<uint32_t>(version));
  for (int i = 0; i < 19; ++i) put(static_cast<uint32_t>(i));
  put(static_cast<uint32_t>(frames));
  put(static_cast<uint32_t>(flags));
  b.insert(b.end(), name.begin(), name.end());
  if (terminated) b.push_back(0);
  return b;
}

TEST_F(InputPlaybackTest, DamagedRecordingsStopWithAMessage) {
  Bytes cutHeader = Header(kInputRecordingVersion, 0, 0, "");
  cutHeader.resize(60);
  Bytes cutBlock = Header(kInputRecordingVersion, INPUT_RECORD_KEYS, 1, "x");
  cutBlock.resize(cutBlock.size() + 100, 1);
  struct Case {
    const char* what;
    Bytes data;
    bool loads;
    const char* message;
  };
  const Case cases[] = {
      {"empty", {}, false, "Input playback data is damaged: 0 bytes, no header\n"},
      {"other version", Header(1, INPUT_RECORD_KEYS, 1, ""), false, "Version mismatch in input playback 1 to 20817 \n"},
      {"header cut short", cutHeader, false, "Input playback data is damaged: the header is cut short or invalid\n"},
      {"name not terminated", Header(kInputRecordingVersion, 0, 0, "name", false), false,
       "Input playback data is damaged: the header is cut short or invalid\n"},
      {"negative frame count", Header(kInputRecordingVersion, 0, -5, ""), false,
       "Input playback data is damaged: the header is cut short or invalid\n"},
      {"frame block cut short", cutBlock, true,
       "Found input playback of 1 frames \nInput playback data is damaged: frame 0 needs 3092 bytes, 100 left; playback stops\n"},
      {"header only", Header(kInputRecordingVersion, 0, 0, ""), true,
       "Found input playback of 0 frames \nEnding playback as we have reached the end of the buffer 89\n"},
  };
  for (const Case& c : cases) {
    InputPlayback_Reset();
    g_console.clear();
    g_stopped = 0;
    EXPECT_EQ(InputPlayback_LoadData(c.data.data(), c.data.size()), c.loads) << c.what;
    InputPlayback_Play();
    IO_Update();
    if (c.loads) {
      EXPECT_EQ(g_console, c.message) << c.what;
      EXPECT_EQ(g_stopped, 1) << c.what;
      EXPECT_FALSE(InputPlayback_IsPlaying()) << c.what;
    } else {
      EXPECT_EQ(g_console, std::string(c.message) + "Unable to find PlayBuffer, can't playback frame\n") << c.what;
    }
  }
  const uint8_t notZlib[] = {1, 2, 3, 4, 5};
  g_console.clear();
  EXPECT_FALSE(InputPlayback_LoadCompressed(notZlib, sizeof notZlib, "junk.rec"));
  EXPECT_EQ(g_console, "Input playback file junk.rec is damaged: it does not decompress\n");
}

TEST_F(InputPlaybackTest, TheInputFileReplaysFramesIgnoresLiveInputAndStopsAtACutRecord) {
  const std::string path = Path("frames.bin");
  InputFile_Open(path.c_str(), false);
  std::vector<Seen> recorded;
  for (int f = 0; f < kFrames; ++f) {
    FrameInput(f);
    IO_Update();
    recorded.push_back(Look());
  }
  InputFile_Close();
  ASSERT_EQ(fs::file_size(path), kFrames * kInputFrameRecordSize);

  for (bool cut : {false, true}) {
    if (cut) fs::resize_file(path, 2 * kInputFrameRecordSize + 100);
    ResetInput();
    const std::vector<const char*> argv = {"zqrunner", "-playback", path.c_str()};
    ParseCommandLineArgs(static_cast<int>(argv.size()), argv.data());
    IO_Init();
    g_console.clear();
    const int frames = cut ? 2 : kFrames;
    for (int f = 0; f < frames; ++f) {
      IO_OnKeyDown('Z', false);
      IO_Update();
      Seen seen = Look();
      seen.random = recorded[static_cast<size_t>(f)].random;  // the file holds no random state
      seen.mouseX = recorded[static_cast<size_t>(f)].mouseX;  // nor per-device positions
      EXPECT_EQ(seen, recorded[static_cast<size_t>(f)]) << "frame " << f << (cut ? " (cut file)" : "");
    }
    IO_Update();  // the end, or the cut record: held keys stay, frame flags clear
    EXPECT_FALSE(IO_KeyDown('Z') || IO_KeyPressed('Z'));
    if (cut)
      EXPECT_EQ(g_console, "Input playback file ends inside frame 2 (100 of 5146 bytes); playback stops\n");
    else
      EXPECT_EQ(g_console, "");
    IO_Shutdown();
  }
}

// The fuzz body on seeds and a fixed set of mutations of them.
TEST_F(InputPlaybackTest, FuzzBodyHoldsOnSeedsAndMutations) {
  Bytes plain = Header(kInputRecordingVersion, INPUT_RECORD_MOUSE0 | INPUT_RECORD_KEYS, 2, "seed");
  plain.resize(plain.size() + 2 * (84 + 3092), 1);
  uLongf packedSize = compressBound(static_cast<uLong>(plain.size()));
  Bytes packed(packedSize);
  ASSERT_EQ(compress(packed.data(), &packedSize, plain.data(), static_cast<uLong>(plain.size())), Z_OK);
  packed.resize(packedSize);
  std::vector<Bytes> seeds;
  seeds.push_back(Bytes{0});
  seeds.back().insert(seeds.back().end(), packed.begin(), packed.end());
  seeds.push_back(Bytes{1});
  seeds.back().insert(seeds.back().end(), plain.begin(), plain.end());
  seeds.push_back(Bytes(1 + kInputFrameRecordSize, 0xFF));
  seeds.back()[0] = 2;
  for (const Bytes& seed : seeds) ASSERT_EQ(InputPlayback_FuzzOneInput(seed.data(), seed.size()), 0);
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int run = 0; run < 600; ++run) {
    Bytes b = seeds[next() % seeds.size()];
    const int edits = 1 + static_cast<int>(next() % 4);
    for (int e = 0; e < edits; ++e) {
      const size_t at = next() % b.size();
      switch (next() % 3) {
        case 0: b.insert(b.begin() + static_cast<ptrdiff_t>(at), static_cast<uint8_t>(next())); break;
        case 1: b.resize(at > 0 ? at : 1); break;
        default: b[at] = static_cast<uint8_t>(next()); break;
      }
    }
    ASSERT_EQ(InputPlayback_FuzzOneInput(b.data(), b.size()), 0) << "run " << run;
  }
}

}  // namespace

// The input file of the command line and the scripts' input recordings.
#include "runner/input/input_playback.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "runner/core/console.h"
#include "runner/core/memory.h"
#include "runner/core/random.h"
#include "runner/input/input_main.h"
#include "runner/input/input_state.h"
#include "runner/input/keyboard_state.h"
#include "runner/world/files/load_save.h"
#include "runner/world/run/command_line.h"
#include "runner/world/variables/builtin_variables.h"

namespace {

// --- Input file -------------------------------------------------------------------------

struct InputFile {
  FILE* file = nullptr;
  bool playback = false;
  bool record = false;
  int64_t frame = 0;
};
InputFile g_file;

// --- Input recording ------------------------------------------------------------------------

constexpr size_t kHeaderSize = 88;  // up to the name
constexpr size_t kFrameCountOffset = 80;
constexpr size_t kMouseBlockValues = 21;
constexpr size_t kKeyBlockValues = 2 + 3 * KEY_CODE_COUNT + 3;
// A decompressed recording larger than this is refused (a damaged or hostile
// file must not take all memory).
constexpr size_t kMaxRecording = size_t{256} << 20;

struct Recording {
  std::vector<uint8_t> record;  // the record buffer while recording
  bool hasRecord = false;
  std::vector<uint8_t> play;    // the decompressed recording
  bool hasPlay = false;
  size_t readAt = 0;
  std::string name;
  int32_t frameCount = 0;
  int32_t flags = 0;
  int32_t framesDone = 0;
  bool playing = false;
  bool recording = false;
  void (*stoppedSink)() = nullptr;
};
Recording g_rec;

int32_t MouseDevicesOf(int32_t flags) {
  if ((flags & INPUT_RECORD_ALL_MICE) != 0) return MOUSE_DEVICE_COUNT;
  return (flags & INPUT_RECORD_MOUSE0) != 0 ? 1 : 0;
}

size_t BlockSize(int32_t flags) {
  size_t values = static_cast<size_t>(MouseDevicesOf(flags)) * kMouseBlockValues;
  if ((flags & INPUT_RECORD_KEYS) != 0) values += kKeyBlockValues;
  return values * 4;
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

uint32_t Get32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
         static_cast<uint32_t>(at[3]) << 24;
}

void EndPlayback() {
  g_rec.playing = false;
  if (g_rec.stoppedSink != nullptr) g_rec.stoppedSink();
}

// Inflates one zlib stream, refusing output above kMaxRecording.
bool Inflate(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  out->clear();
  uint8_t chunk[16384];
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    result = inflate(&z, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) break;
    out->insert(out->end(), chunk, chunk + (sizeof chunk - z.avail_out));
    if (out->size() > kMaxRecording) {
      result = Z_MEM_ERROR;
      break;
    }
    if (result == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
      result = Z_DATA_ERROR;  // the stream stops before its end
      break;
    }
  }
  inflateEnd(&z);
  return result == Z_STREAM_END;
}

}  // namespace

// --- Input file -------------------------------------------------------------------------

void InputFile_OpenFromCommandLine() {
  const CommandLineOptions& options = CommandLine_Options();
  if ((options.record || options.playback) && !options.recordFile.empty())
    InputFile_Open(options.recordFile.c_str(), options.playback);
  else if (options.playback)
    g_file.playback = true;  // live input stays off even without a file
}

void InputFile_Open(const char* path, bool playback) {
  InputFile_Close();
  g_file.playback = playback;
  g_file.record = !playback;
  g_file.frame = 0;
  g_file.file = File_FOpenUTF8(path, playback ? "rb" : "w+b");
  if (g_file.file == nullptr) {
    DebugConsole_Printf("Unable to open input %s file %s\n", playback ? "playback" : "record", path);
    g_file.record = false;
    return;
  }
  std::setvbuf(g_file.file, nullptr, _IONBF, 0);
}

void InputFile_Close() {
  if (g_file.file != nullptr) std::fclose(g_file.file);
  g_file = InputFile{};
}

bool InputFile_IsPlayback() { return g_file.playback; }

bool InputFile_PlayFrame() {
  if (!g_file.playback) return false;
  if (g_file.file == nullptr) return true;
  uint8_t record[kInputFrameRecordSize];
  const size_t got = std::fread(record, 1, sizeof record, g_file.file);
  if (got == 0) return true;  // the end: held keys stay, the frame flags stay clear
  IO_ReadFrameRecord(record, got);
  if (got < sizeof record) {
    DebugConsole_Printf("Input playback file ends inside frame %lld (%zu of %zu bytes); playback stops\n",
                        static_cast<long long>(g_file.frame), got, sizeof record);
    std::fclose(g_file.file);
    g_file.file = nullptr;
  }
  ++g_file.frame;
  return true;
}

void InputFile_RecordFrame() {
  if (!g_file.record || g_file.file == nullptr) return;
  uint8_t record[kInputFrameRecordSize];
  IO_WriteFrameRecord(record);
  if (std::fwrite(record, 1, sizeof record, g_file.file) != sizeof record) {
    DebugConsole_Printf("Unable to write input record file; recording stops\n");
    std::fclose(g_file.file);
    g_file.file = nullptr;
    return;
  }
  std::fflush(g_file.file);
  ++g_file.frame;
}

// --- Input recording ------------------------------------------------------------------------

void InputPlayback_Record(int32_t flags) {
  if (g_rec.playing) {
    DebugConsole_Printf("Input already playing back, can't record\n");
    return;
  }
  if (g_rec.recording) {
    DebugConsole_Printf("Input already recording, can't record\n");
    return;
  }
  if (g_rec.hasRecord) {
    DebugConsole_Printf("Record buffer already set, can't record\n");
    return;
  }
  g_rec.record.clear();
  g_rec.record.reserve(1024);
  g_rec.hasRecord = true;
  g_rec.recording = true;
  g_rec.flags = flags;
  RandomState random{};
  Random_SaveState(&random);
  std::vector<uint8_t>& out = g_rec.record;
  Put32(&out, static_cast<uint32_t>(kInputRecordingVersion));
  Put32(&out, RandomSeed);
  Put32(&out, random.index);
  for (uint32_t word : random.words) Put32(&out, word);
  Put32(&out, 0);  // reserved
  Put32(&out, 0);  // the frame count, written when saved
  Put32(&out, static_cast<uint32_t>(flags));
  out.insert(out.end(), g_rec.name.begin(), g_rec.name.end());
  out.push_back(0);
  g_rec.frameCount = 0;
  g_rec.framesDone = 0;
}

void InputPlayback_RecordFrame() {
  if (!g_rec.recording) {
    DebugConsole_Printf("Not recording, can't record frame\n");
    return;
  }
  if (!g_rec.hasRecord) {
    DebugConsole_Printf("Unable to find RecordBuffer, can't record frame\n");
    return;
  }
  ++g_rec.frameCount;
  ++g_rec.framesDone;
  std::vector<uint8_t>& out = g_rec.record;
  const int32_t devices = MouseDevicesOf(g_rec.flags);
  for (int32_t d = 0; d < devices; ++d) {
    Put32(&out, static_cast<uint32_t>(IO_GetDeviceWindowX(d)));
    Put32(&out, static_cast<uint32_t>(IO_GetDeviceWindowY(d)));
    Put32(&out, static_cast<uint32_t>(IO_GetMouseLastButton(d)));
    Put32(&out, static_cast<uint32_t>(IO_GetMouseButton(d)));
    for (int32_t b = 1; b <= MOUSE_BUTTON_COUNT; ++b) {
      Put32(&out, IO_MouseButtonDown(b, d));
      Put32(&out, IO_MouseButtonReleased(b, d));
      Put32(&out, IO_MouseButtonPressed(b, d));
    }
    Put32(&out, d == 0 && IO_MouseWheelUp() ? 1 : 0);
    Put32(&out, d == 0 && IO_MouseWheelDown() ? 1 : 0);
  }
  if ((g_rec.flags & INPUT_RECORD_KEYS) != 0) {
    const BuiltinVariableState& vars = BuiltinVariables_State();
    Put32(&out, static_cast<uint32_t>(vars.lastKey));
    Put32(&out, static_cast<uint32_t>(vars.currentKey));
    for (int32_t k = 0; k < KEY_CODE_COUNT; ++k) {
      Put32(&out, IO_KeyDown(k) ? 1 : 0);
      Put32(&out, IO_KeyReleased(k) ? 1 : 0);
      Put32(&out, IO_KeyPressed(k) ? 1 : 0);
    }
    const AnyKeyFlags& any = IO_AnyKeyFlags();
    Put32(&out, any.pressed);
    Put32(&out, any.released);
    Put32(&out, any.held);
  }
}

void InputPlayback_Save(const char* fileName) {
  g_rec.recording = false;
  if (!g_rec.hasRecord) {
    DebugConsole_Printf("Unable to find RecordBuffer, can't save recording\n");
    return;
  }
  std::vector<uint8_t>& data = g_rec.record;
  const uint32_t count = static_cast<uint32_t>(g_rec.frameCount);
  for (int i = 0; i < 4; ++i) data[kFrameCountOffset + static_cast<size_t>(i)] = static_cast<uint8_t>(count >> (8 * i));
  uLongf packedSize = compressBound(static_cast<uLong>(data.size()));
  std::vector<uint8_t> packed(packedSize);
  if (compress(packed.data(), &packedSize, data.data(), static_cast<uLong>(data.size())) != Z_OK || packedSize == 0) {
    DebugConsole_Printf("Unable to Compress buffer\n");
    return;
  }
  if (!LoadSave_WriteSaveFile(fileName != nullptr ? fileName : "", packed.data(), packedSize))
    DebugConsole_Printf("Unable to write input recording %s\n", fileName != nullptr ? fileName : "");
  g_rec.record.clear();
  g_rec.hasRecord = false;
}

bool InputPlayback_LoadData(const uint8_t* data, size_t size) {
  g_rec.play.assign(data, data + size);
  g_rec.hasPlay = true;
  g_rec.readAt = 0;
  if (size < 4) {
    DebugConsole_Printf("Input playback data is damaged: %zu bytes, no header\n", size);
    g_rec.hasPlay = false;
    return false;
  }
  const int32_t version = static_cast<int32_t>(Get32(data));
  if (version != kInputRecordingVersion) {
    DebugConsole_Printf("Version mismatch in input playback %d to %d \n", version, kInputRecordingVersion);
    g_rec.hasPlay = false;  // what follows would be read as frames otherwise
    return false;
  }
  const uint8_t* nameStart = data + kHeaderSize;
  const void* end = size > kHeaderSize ? std::memchr(nameStart, 0, size - kHeaderSize) : nullptr;
  const int32_t frameCount = size >= kHeaderSize ? static_cast<int32_t>(Get32(data + kFrameCountOffset)) : -1;
  if (end == nullptr || frameCount < 0) {
    DebugConsole_Printf("Input playback data is damaged: the header is cut short or invalid\n");
    g_rec.hasPlay = false;
    return false;
  }
  RandomState random{};
  random.seed = static_cast<int32_t>(Get32(data + 4));
  random.index = Get32(data + 8) & 15u;
  for (size_t i = 0; i < 16; ++i) random.words[i] = Get32(data + 12 + 4 * i);
  Random_RestoreState(&random);
  RandomSeed = Get32(data + 4);
  g_rec.frameCount = frameCount;
  g_rec.flags = static_cast<int32_t>(Get32(data + 84));
  g_rec.name.assign(reinterpret_cast<const char*>(nameStart));
  g_rec.readAt = static_cast<size_t>(static_cast<const uint8_t*>(end) - data) + 1;
  g_rec.framesDone = 0;
  DebugConsole_Printf("Found input playback of %d frames \n", frameCount);
  return true;
}

bool InputPlayback_LoadCompressed(const uint8_t* data, size_t size, const char* name) {
  std::vector<uint8_t> plain;
  if (!Inflate(data, size, &plain)) {
    DebugConsole_Printf("Input playback file %s is damaged: it does not decompress\n", name);
    g_rec.play.clear();
    g_rec.hasPlay = false;
    return false;
  }
  return InputPlayback_LoadData(plain.data(), plain.size());
}

void InputPlayback_Load(const char* fileName) {
  const char* name = fileName != nullptr ? fileName : "";
  int32_t size = 0;
  uint8_t* block = LoadSave_ReadBundleFile(name, &size);
  if (block == nullptr) block = LoadSave_ReadSaveFile(name, &size);
  if (block == nullptr) {
    DebugConsole_Printf("Unable to load file unable to playback input %s\n", name);
    return;
  }
  InputPlayback_LoadCompressed(block, static_cast<size_t>(size), name);
  MemoryManager::Free(block);
}

int InputPlayback_FuzzOneInput(const uint8_t* data, size_t size) {
  InputPlayback_Reset();
  if (size == 0) return 0;
  const uint8_t mode = data[0] % 3;
  ++data;
  --size;
  if (mode == 2) {
    IO_ReadFrameRecord(data, size);
    return 0;
  }
  const bool loaded = mode == 0 ? InputPlayback_LoadCompressed(data, size, "fuzz") : InputPlayback_LoadData(data, size);
  if (!loaded) return 0;
  InputPlayback_Play();
  for (int frame = 0; frame < 64 && InputPlayback_IsPlaying(); ++frame) InputPlayback_PlayFrame();
  InputPlayback_Reset();
  return 0;
}

void InputPlayback_Play() {
  if (g_rec.playing) {
    DebugConsole_Printf("Input already playing back\n");
    return;
  }
  if (g_rec.recording) {
    DebugConsole_Printf("Input already recording, can't playback\n");
    return;
  }
  g_rec.playing = true;
}

void InputPlayback_PlayFrame() {
  if (g_rec.recording) {
    DebugConsole_Printf("Recording, can't playback frame\n");
    return;
  }
  if (!g_rec.hasPlay) {
    DebugConsole_Printf("Unable to find PlayBuffer, can't playback frame\n");
    return;
  }
  const size_t size = g_rec.play.size();
  const size_t left = size - g_rec.readAt;
  const size_t block = BlockSize(g_rec.flags);
  if (left <= 16 || block == 0) {
    DebugConsole_Printf("Ending playback as we have reached the end of the buffer %d\n", static_cast<int32_t>(size));
    EndPlayback();
    return;
  }
  if (left < block) {
    DebugConsole_Printf("Input playback data is damaged: frame %d needs %zu bytes, %zu left; playback stops\n",
                        g_rec.framesDone, block, left);
    EndPlayback();
    return;
  }
  ++g_rec.framesDone;
  const uint8_t* at = g_rec.play.data() + g_rec.readAt;
  g_rec.readAt += block;
  auto next = [&at]() {
    const uint32_t v = Get32(at);
    at += 4;
    return v;
  };
  auto flag = [&next]() -> uint8_t { return next() != 0 ? 1 : 0; };
  const int32_t devices = MouseDevicesOf(g_rec.flags);
  for (int32_t d = 0; d < devices; ++d) {
    const int32_t x = static_cast<int32_t>(next());
    const int32_t y = static_cast<int32_t>(next());
    IO_SetDeviceWindowPosition(d, x, y);
    const int32_t last = static_cast<int32_t>(next());
    const int32_t button = static_cast<int32_t>(next());
    IO_StoreMouseButtons(d, button, last);
    for (int32_t b = 1; b <= MOUSE_BUTTON_COUNT; ++b) {
      const uint8_t held = flag();
      const uint8_t released = flag();
      const uint8_t pressed = flag();
      IO_SetMouseButtonState(b, d, held, pressed, released);
    }
    const uint8_t up = flag();
    const uint8_t down = flag();
    if (d == 0) IO_SetMouseWheel(up != 0, down != 0);
  }
  if ((g_rec.flags & INPUT_RECORD_KEYS) != 0) {
    BuiltinVariableState& vars = BuiltinVariables_State();
    vars.lastKey = static_cast<int32_t>(next());
    const int32_t current = static_cast<int32_t>(next());
    vars.currentKey = current >= 0 && current < KEY_CODE_COUNT ? current : 0;
    for (int32_t k = 0; k < KEY_CODE_COUNT; ++k) {
      const uint8_t held = flag();
      const uint8_t released = flag();
      const uint8_t pressed = flag();
      IO_SetKeyState(k, held != 0, pressed != 0, released != 0);
    }
    AnyKeyFlags& any = IO_AnyKeyFlags();
    any.pressed = flag();
    any.released = flag();
    any.held = flag();
  }
}

bool InputPlayback_IsRecording() { return g_rec.recording; }
bool InputPlayback_IsPlaying() { return g_rec.playing; }
int32_t InputPlayback_FrameCount() { return g_rec.frameCount; }
int32_t InputPlayback_FramesDone() { return g_rec.framesDone; }
const std::vector<uint8_t>& InputPlayback_RecordedBytes() { return g_rec.record; }
void InputPlayback_SetStoppedEventSink(void (*sink)()) { g_rec.stoppedSink = sink; }

void InputPlayback_Reset() {
  void (*sink)() = g_rec.stoppedSink;
  g_rec = Recording{};
  g_rec.stoppedSink = sink;
  InputFile_Close();
}

// Recordings on the capture devices and their events.
#include "runner/audio/recording.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "runner/audio/al.h"
#include "runner/audio/end_of_playback.h"
#include "runner/core/console.h"
#include "runner/script/builtin_args.h"
#include "runner/script/builtins.h"
#include "runner/script/convert.h"
#include "runner/stdlib/buffer/buffer_table.h"
#include "runner/stdlib/ds/ds_map.h"

namespace {

struct SRecordingInfo {
  int32_t rate = 0;
  int32_t format = 0;
  std::string deviceName;
  bool isRecording = false;
  ALCdevice_struct* device = nullptr;
};

std::vector<std::string> g_deviceNames;
std::vector<std::unique_ptr<SRecordingInfo>> g_recordings;

}  // namespace

int32_t Audio_GetRecorderCount() {
  g_deviceNames.clear();
  const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
  if (list == nullptr) return 0;
  while (*list != '\0') {
    g_deviceNames.emplace_back(list);
    list += g_deviceNames.back().size() + 1;
  }
  return static_cast<int32_t>(g_deviceNames.size());
}

int32_t Audio_GetRecorderInfo(int32_t d) {
  const auto size = static_cast<int32_t>(g_deviceNames.size());
  if (d < 0 || d > size) {
    DebugConsole().Output("audio_get_recorder_info: device %d not available\n", d);
    return -1;
  }
  if (d == size || g_deviceNames[static_cast<size_t>(d)].empty()) {
    DebugConsole().Output("audio_get_recorder_info: device %d no longer attached\n", d);
    return -1;
  }
  return DsMap_CreateWith(5, "name", 0.0, g_deviceNames[static_cast<size_t>(d)].c_str(), "index",
                          static_cast<double>(d), static_cast<const char*>(nullptr), "data_format", 4.0,
                          static_cast<const char*>(nullptr), "sample_rate", 16000.0, static_cast<const char*>(nullptr),
                          "channels", 0.0, static_cast<const char*>(nullptr));
}

int32_t Audio_StartRecording(int32_t d) {
  const auto size = static_cast<int32_t>(g_deviceNames.size());
  if (d < 0 || d > size) {
    DebugConsole().Output("audio_start_recording: device %d out of range\n", d);
    return -1;
  }
  if (d == size || g_deviceNames[static_cast<size_t>(d)].empty()) {
    DebugConsole().Output("audio_start_recording: device %d not available\n", d);
    return -1;
  }
  const std::string& name = g_deviceNames[static_cast<size_t>(d)];
  SRecordingInfo* info = nullptr;
  for (auto& r : g_recordings)
    if (r && r->deviceName == name) info = r.get();
  if (info != nullptr && info->isRecording) {
    DebugConsole().Output("audio_start_recording: device %d already recording\n", d);
    return -1;
  }
  if (info == nullptr) {
    size_t slot = 0;
    while (slot < g_recordings.size() && g_recordings[slot]) ++slot;
    if (slot == g_recordings.size()) g_recordings.emplace_back();
    g_recordings[slot] = std::make_unique<SRecordingInfo>();
    info = g_recordings[slot].get();
    info->device = alcCaptureOpenDevice(name.c_str(), 32000);
    if (info->device == nullptr) {
      g_recordings[slot].reset();
      DebugConsole().Output("audio_start_recording : Unable to open recording device '%s'\n", name.c_str());
      return -1;
    }
    info->rate = 16000;
    info->format = AL_FORMAT_MONO16;
    info->deviceName = name;
  }
  alcCaptureStart(info->device);
  info->isRecording = true;
  for (size_t i = 0; i < g_recordings.size(); ++i)
    if (g_recordings[i].get() == info) return static_cast<int32_t>(i);
  DebugConsole().Output("audio_start_recording: error finding recording device\n");
  return -1;
}

int32_t Audio_StopRecording(int32_t slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= g_recordings.size() || !g_recordings[static_cast<size_t>(slot)] ||
      !g_recordings[static_cast<size_t>(slot)]->isRecording) {
    DebugConsole().Output("audio_stop_recording : recorder %d is not currently recording\n", slot);
    return -1;
  }
  SRecordingInfo& info = *g_recordings[static_cast<size_t>(slot)];
  alcCaptureStop(info.device);
  alcCaptureCloseDevice(info.device);
  g_recordings[static_cast<size_t>(slot)].reset();
  return 0;
}

ALCdevice_struct* Audio_RecordingDevice(int32_t slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= g_recordings.size() || !g_recordings[static_cast<size_t>(slot)])
    return nullptr;
  return g_recordings[static_cast<size_t>(slot)]->device;
}

void Audio_PollRecordings() {
  for (size_t i = 0; i < g_recordings.size(); ++i) {
    SRecordingInfo* info = g_recordings[i].get();
    if (info == nullptr || !info->isRecording) continue;
    int32_t n = -1;
    alcGetIntegerv(info->device, ALC_CAPTURE_SAMPLES, 1, &n);
    if (n <= 0 || static_cast<double>(n) / info->rate <= 0.1) continue;
    const int32_t buffer = Buffer_New(n * 2, 3, 0);
    IBuffer* b = Buffer_FromIndex(buffer);
    if (b == nullptr) continue;
    alcCaptureSamples(info->device, b->m_pData, n);
    b->m_usedSize = std::min(n * 2, b->m_size);
    AudioAsyncBufferEventFn raise = Audio_AsyncBufferEventHook();
    if (raise == nullptr) {
      Buffer_Destroy(buffer);
      continue;
    }
    const int32_t map = DsMap_CreateWith(3, "buffer_id", static_cast<double>(buffer), static_cast<const char*>(nullptr),
                                         "channel_index", static_cast<double>(i), static_cast<const char*>(nullptr),
                                         "data_len", static_cast<double>(n * 2), static_cast<const char*>(nullptr));
    raise(map, buffer, kAsyncAudioRecording);
  }
}

void Audio_ShutdownRecordings() {
  for (size_t i = 0; i < g_recordings.size(); ++i)
    if (g_recordings[i] && g_recordings[i]->isRecording) Audio_StopRecording(static_cast<int32_t>(i));
  g_recordings.clear();
  g_deviceNames.clear();
}

namespace {

ZQ_BUILTIN(F_AudioGetRecorderCount) {
  if (!builtin::CountIs(argc, 0, "() - wrong number of arguments")) return;
  builtin::SetReal(result, Audio_GetRecorderCount());
}
ZQ_BUILTIN(F_AudioGetRecorderInfo) {
  if (!builtin::CountIs(argc, 1, "() - wrong number of arguments")) return;
  builtin::SetReal(result, Audio_GetRecorderInfo(Arg_GetInt32(args, 0)));
}
ZQ_BUILTIN(F_AudioStartRecording) {
  if (!builtin::CountIs(argc, 1, "() - wrong number of arguments")) return;
  builtin::SetReal(result, Audio_StartRecording(Arg_GetInt32(args, 0)));
}
ZQ_BUILTIN(F_AudioStopRecording) {
  if (!builtin::CountIs(argc, 1, "() - wrong number of arguments")) return;
  builtin::SetReal(result, Audio_StopRecording(Arg_GetInt32(args, 0)));
}

constexpr BuiltinDef kRecordingFunctions[] = {
    {"audio_get_recorder_count", &F_AudioGetRecorderCount, 0},
    {"audio_get_recorder_info", &F_AudioGetRecorderInfo, 1},
    {"audio_start_recording", &F_AudioStartRecording, 1},
    {"audio_stop_recording", &F_AudioStopRecording, 1},
};

}  // namespace

std::span<const BuiltinDef> Audio_RecordingBuiltins() { return kRecordingFunctions; }

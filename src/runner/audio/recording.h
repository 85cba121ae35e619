// Audio recording: the capture device names, recordings opened on them
// (16-bit signed mono at 16000 Hz) and the tick step that hands every 100 ms
// or more of captured sound to the scripts as a buffer in an asynchronous
// event of kind 73.
#pragma once

#include <cstdint>
#include <span>

#include "runner/script/builtins.h"

struct ALCdevice_struct;

constexpr int32_t kAsyncAudioRecording = 73;

// Rebuilds the device-name list; its size.
int32_t Audio_GetRecorderCount();
// A new ds_map describing the device, or -1.
int32_t Audio_GetRecorderInfo(int32_t device);
// The recording's slot, or -1.
int32_t Audio_StartRecording(int32_t device);
int32_t Audio_StopRecording(int32_t slot);
// The tick step: one event per recording with more than 0.1 s waiting.
void Audio_PollRecordings();
// Stops every recording and forgets the device names (audio shutdown).
void Audio_ShutdownRecordings();
// The capture device of a recording slot (null when empty).
ALCdevice_struct* Audio_RecordingDevice(int32_t slot);

// The recording rows of the audio family (added to its areas at registration).
std::span<const BuiltinDef> Audio_RecordingBuiltins();

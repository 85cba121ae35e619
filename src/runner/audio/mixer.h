// The mixer: turns the playing sources into one block of device output.
// Mixer_RenderBlock resamples, attenuates, cones, doppler-shifts and pans each
// audible source into its bus, runs the buses and converts the result to the
// device format; Mixer_AdvanceSources moves the play positions on, follows
// loops and queues, stops sources that ran out and reports them. Both run on
// the device's mix thread and allocate nothing in steady state.
#pragma once

#include <cstdint>

#include "runner/audio/al.h"

struct ALCdevice_struct;

void Mixer_RenderBlock(ALCdevice_struct* device, void* output, int32_t frames, bool spatialise);
void Mixer_AdvanceSources(ALCdevice_struct* device, int32_t frames);
// Fills params for one source (the caller holds "ALC").
void Mixer_CalcSourceParams(const ALsource* source, const ALCcontext_struct* context, const ALCdevice_struct* device,
                            float gain, MixParams* params, bool spatialise);
// Adds resampled frames into a bus input, each source channel ramping from
// its own previous gain to its target over rampFrames.
void Mixer_MixRamped(const ALCdevice_struct* device, int32_t sourceChannels, const float* scratch,
                     int32_t outputChannels, float* destination, const float* previousGains, const float* currentGains,
                     int32_t rampFrames, int32_t offset, int32_t frames);
float Mixer_ChannelWeight(const ALCdevice_struct* device, int32_t sourceChannels, int32_t outputChannels,
                          int32_t sourceChannel, int32_t outputChannel);
// Distance attenuation of a model (the table of the distance models).
float Mixer_Attenuation(int32_t model, float distance, float reference, float maximum, float rolloff);
void Vector3_Normalize(float* v);

// Resamples up to `frames` frames of the source's current buffer into scratch
// (one or two floats per frame) from its stored position; returns the frames
// produced. Null when the buffer's format has no resampler.
using MixResampler = int32_t (*)(float* scratch, int32_t frames, const ALbuffer* buffer, const ALsource* source,
                                 const ALCdevice_struct* device);
MixResampler Mixer_FindResampler(int32_t channels, int32_t bytesPerSample);

// The last-mix timestamp: set at the end of every render; the audio tick sets
// it when still 0.
int64_t Mixer_LastMixTimestamp();
void Mixer_SetLastMixTimestamp(int64_t microseconds);

// One entry per block rendered since the last advance (the debug overlay
// plots them).
struct MixedBlock {
  const void* output;
  int32_t frames;
  int32_t channels;
  int32_t bytesPerSample;
};
int32_t Mixer_MixedBlockCount();

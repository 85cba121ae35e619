// What the scripts ask of sounds and voices: playing, paused, existing, name,
// type, group, length; the track position; loop points and looping; voice
// listener masks; the output device's channels and rate. Ids follow the
// voice rule: kVoiceIdBase and above name one voice, lower ids a sound.
#pragma once

#include <cstdint>
#include <string>

bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);
bool Audio_Exists(int32_t id);
std::string Audio_GetName(int32_t id);
int32_t Audio_GetType(int32_t id);
int32_t Audio_GetSoundGroup(int32_t id);
bool Audio_IsGroupUnused(uint32_t group);
double Audio_GetLength(int32_t id);
void Audio_SetTrackPosition(int32_t id, float seconds);
double Audio_GetTrackPosition(int32_t id);
void Audio_SetLoop(int32_t voiceId, bool loop);
bool Audio_GetLoop(int32_t id);
void Audio_SetLoopStart(int32_t id, double seconds);
void Audio_SetLoopEnd(int32_t id, double seconds);
double Audio_GetLoopStart(int32_t id);
double Audio_GetLoopEnd(int32_t id);
void Audio_SetVoiceListenerMask(int32_t voiceId, int32_t mask);
int32_t Audio_GetVoiceListenerMask(int32_t id);
int32_t Audio_GetOutputChannels();
int32_t Audio_GetOutputRate();

// The audio built-ins: thin workers that read their arguments, call the
// voice, emitter or query code and write the result. Under -noaudio a worker
// returns without writing a result, except the few that say otherwise.
#include "runner/audio/audio_builtins.h"

#include <cmath>
#include <vector>

#include "runner/audio/audio_bus.h"
#include "runner/audio/audio_group.h"
#include "runner/audio/recording.h"
#include "runner/audio/audio_effect_structs.h"
#include "runner/audio/emitters.h"
#include "runner/audio/end_of_playback.h"
#include "runner/audio/playback_queries.h"
#include "runner/audio/sound_assets.h"
#include "runner/audio/sync_groups.h"
#include "runner/audio/voices.h"
#include "runner/core/console.h"
#include "runner/script/array.h"
#include "runner/script/builtin_args.h"
#include "runner/script/convert.h"
#include "runner/script/object.h"
#include "runner/stdlib/ds/ds_map.h"

namespace {

constexpr int32_t kAsyncSystemEvent = 75;
constexpr uint32_t kDebugFlagAudio = 1u << 4;
constexpr uint32_t kDebugFlagOverlay = 1u << 30;

uint32_t* g_debugFlags = nullptr;
std::vector<std::span<const BuiltinDef>> g_areas;

bool Off() { return Audio_NoAudio(); }
bool Given(int32_t argc, RValue* args, int32_t index) {
  return index < argc && args[index].Kind() != KIND_UNDEFINED;
}

void SetInt(RValue* result, int32_t v) { builtin::SetReal(result, static_cast<double>(v)); }

void SetObject(RValue* result, ZQObjectBase* object) {
  if (object == nullptr) {
    builtin::SetUndefined(result);
    return;
  }
  result->v64 = 0;
  result->obj = object;
  result->flags = 0;
  result->kind = KIND_STRUCT;
}

void SetNumberArray(RValue* result, const std::vector<int32_t>& values) {
  result->v64 = 0;
  result->arr = Array_Create();
  result->flags = 0;
  result->kind = KIND_ARRAY;
  Array_Resize(result->arr, static_cast<int32_t>(values.size()));
  for (size_t i = 0; i < values.size(); ++i) RValue_InitReal(&result->arr->elements[i], values[i]);
}

AudioBus* BusArg(RValue* args, int index) {
  ZQObjectBase* o = Arg_GetStruct(args, index);
  return o != nullptr && o->objectKind == OBJECT_KIND_AUDIO_BUS ? static_cast<AudioBus*>(o) : nullptr;
}

float NonNegative(double v) { return v > 0.0 ? static_cast<float>(v) : 0.0f; }

// The optional gain, offset, pitch and listener mask from index first on.
void ApplyOptional(PlayRequest& r, int32_t argc, RValue* args, int32_t first) {
  if (Given(argc, args, first)) r.gain = NonNegative(Arg_GetReal(args, first));
  if (Given(argc, args, first + 1)) r.offset = NonNegative(Arg_GetReal(args, first + 1));
  if (Given(argc, args, first + 2)) r.pitch = NonNegative(Arg_GetReal(args, first + 2));
  if (Given(argc, args, first + 3)) r.listenerMask = Arg_GetUInt32(args, first + 3);
}

// A struct member as a number: numbers, int32 and bools; false otherwise.
bool MemberNumber(ZQObjectBase* o, const char* name, double* out) {
  RValue* m = o != nullptr ? o->FindMemberByName(name) : nullptr;
  if (m == nullptr) return false;
  const int32_t kind = m->Kind();
  if (kind != KIND_NUMBER && kind != KIND_INT32 && kind != KIND_BOOL && kind != KIND_INT64) return false;
  *out = RValue_AsReal(m);
  return true;
}

PlayRequest RequestFromStruct(ZQObjectBase* o) {
  PlayRequest r;
  double v = 0.0;
  if (MemberNumber(o, "sound", &v)) r.soundId = static_cast<int32_t>(v);
  r.sound = r.soundId >= 0 ? Audio_GetSound(r.soundId) : nullptr;
  if (MemberNumber(o, "emitter", &v)) r.emitterIndex = static_cast<int32_t>(v);
  if (r.emitterIndex != -1) {
    r.kind = PLAY_ON_EMITTER;
    r.emitter = Audio_EmitterAt(r.emitterIndex);
  } else if (RValue* p = o != nullptr ? o->FindMemberByName("position") : nullptr;
             p != nullptr && p->Kind() == KIND_STRUCT && p->obj != nullptr) {
    r.kind = PLAY_AT_POSITION;
    ZQObjectBase* at = p->obj;
    if (MemberNumber(at, "x", &v)) r.x = static_cast<float>(v);
    if (MemberNumber(at, "y", &v)) r.y = static_cast<float>(v);
    if (MemberNumber(at, "z", &v)) r.z = static_cast<float>(v);
    if (MemberNumber(at, "falloff_ref", &v)) r.falloffRef = static_cast<float>(v);
    if (MemberNumber(at, "falloff_max", &v)) r.falloffMax = static_cast<float>(v);
    if (MemberNumber(at, "falloff_factor", &v)) r.falloffFactor = static_cast<float>(v);
  }
  if (MemberNumber(o, "priority", &v)) r.priority = static_cast<float>(v);
  if (MemberNumber(o, "loop", &v)) r.loop = v != 0.0 ? 1 : 0;
  if (MemberNumber(o, "gain", &v)) r.gain = NonNegative(v);
  if (MemberNumber(o, "offset", &v) && v != -1.0) r.offset = NonNegative(v);
  if (MemberNumber(o, "pitch", &v)) r.pitch = NonNegative(v);
  if (MemberNumber(o, "listener_mask", &v)) r.listenerMask = static_cast<uint32_t>(static_cast<int64_t>(v));
  return r;
}

// --- Playing -----------------------------------------------------------------

ZQ_BUILTIN(F_AudioPlaySound) {
  if (!builtin::CountIn(argc, 3, -1, " requires at least 3 arguments", "audio_play_sound")) return;
  if (Off()) return;
  PlayRequest r = PlayRequest_Init(Arg_GetInt32(args, 0), static_cast<float>(Arg_GetReal(args, 1)),
                                   Arg_GetBool(args, 2));
  ApplyOptional(r, argc, args, 3);
  SetInt(result, Audio_PlaySound(r));
}

ZQ_BUILTIN(F_AudioPlaySoundAt) {
  if (!builtin::CountIn(argc, 9, -1, " requires at least 9 arguments", "audio_play_sound_at")) return;
  if (Off()) return;
  PlayPosition at;
  at.x = static_cast<float>(Arg_GetReal(args, 1));
  at.y = static_cast<float>(Arg_GetReal(args, 2));
  at.z = static_cast<float>(Arg_GetReal(args, 3));
  at.falloffRef = static_cast<float>(Arg_GetReal(args, 4));
  at.falloffMax = static_cast<float>(Arg_GetReal(args, 5));
  at.falloffFactor = static_cast<float>(Arg_GetReal(args, 6));
  PlayRequest r = PlayRequest_InitAtPosition(Arg_GetInt32(args, 0), Arg_GetBool(args, 7),
                                             static_cast<float>(Arg_GetReal(args, 8)), at);
  ApplyOptional(r, argc, args, 9);
  SetInt(result, Audio_PlaySound(r));
}

ZQ_BUILTIN(F_AudioPlaySoundOn) {
  if (!builtin::CountIn(argc, 4, -1, " requires at least 4 arguments", "audio_play_sound_on")) return;
  if (Off()) return;
  PlayRequest r = PlayRequest_InitOnEmitter(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetBool(args, 2),
                                            static_cast<float>(Arg_GetReal(args, 3)));
  ApplyOptional(r, argc, args, 4);
  SetInt(result, Audio_PlaySound(r));
}

ZQ_BUILTIN(F_AudioPlaySoundExt) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  SetInt(result, Audio_PlaySound(RequestFromStruct(Arg_GetStruct(a.get(), 0))));
}

// Workers of one id argument and no result.
template <void (*Fn)(int32_t)>
ZQ_BUILTIN(F_IdAction) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  Fn(Arg_GetInt32(a.get(), 0));
}

template <void (*Fn)()>
ZQ_BUILTIN(F_Action) {
  if (Off()) return;
  Fn();
}

void StopAllSoft() { Audio_StopAllVoices(false); }

template <bool (*Fn)(int32_t)>
ZQ_BUILTIN(F_IdQuery) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  builtin::SetReal(result, Fn(Arg_GetInt32(a.get(), 0)) ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_AudioSoundIsPlayable) {
  builtin::FixedArgs<1> a(args, argc);
  builtin::SetReal(result, !Off() && Audio_Exists(Arg_GetInt32(a.get(), 0)) ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_AudioGetName) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  const std::string name = Audio_GetName(Arg_GetInt32(a.get(), 0));
  RValue_InitString(result, name.c_str());
}

ZQ_BUILTIN(F_AudioGetType) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  SetInt(result, Audio_GetType(Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_AudioSoundLength) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  builtin::SetReal(result, Audio_GetLength(Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_AudioSoundGetAudioGroup) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  const int32_t group = Audio_GetSoundGroup(Arg_GetInt32(a.get(), 0));
  result->v64 = 0;
  result->v32 = group;
  result->flags = 0;
  result->kind = KIND_INT32;
}

ZQ_BUILTIN(F_AudioSoundGain) {
  builtin::FixedArgs<3> a(args, argc);
  if (Off()) return;
  Audio_SetGain(Arg_GetInt32(a.get(), 0), Arg_GetFloat(a.get(), 1), Arg_GetInt32(a.get(), 2));
}

ZQ_BUILTIN(F_AudioSoundGetGain) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  builtin::SetReal(result, Audio_GetGain(Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_AudioSoundPitch) {
  builtin::FixedArgs<2> a(args, argc);
  if (Off()) return;
  Audio_SetPitch(Arg_GetInt32(a.get(), 0), Arg_GetFloat(a.get(), 1));
}

ZQ_BUILTIN(F_AudioSoundGetPitch) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  builtin::SetReal(result, Audio_GetPitch(Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_AudioSoundSetTrackPosition) {
  builtin::FixedArgs<2> a(args, argc);
  if (Off()) return;
  Audio_SetTrackPosition(Arg_GetInt32(a.get(), 0), Arg_GetFloat(a.get(), 1));
}

ZQ_BUILTIN(F_AudioSoundGetTrackPosition) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  builtin::SetReal(result, Audio_GetTrackPosition(Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_AudioSoundLoop) {
  builtin::FixedArgs<2> a(args, argc);
  if (Off()) return;
  Audio_SetLoop(Arg_GetInt32(a.get(), 0), Arg_GetBool(a.get(), 1));
}

ZQ_BUILTIN(F_AudioSoundGetLoop) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  builtin::SetBool(result, Audio_GetLoop(Arg_GetInt32(a.get(), 0)));
}

template <void (*Fn)(int32_t, double)>
ZQ_BUILTIN(F_IdSeconds) {
  builtin::FixedArgs<2> a(args, argc);
  if (Off()) return;
  Fn(Arg_GetInt32(a.get(), 0), Arg_GetReal(a.get(), 1));
}

template <double (*Fn)(int32_t)>
ZQ_BUILTIN(F_IdNumber) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  builtin::SetReal(result, Fn(Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_AudioSoundSetListenerMask) {
  builtin::FixedArgs<2> a(args, argc);
  if (Off()) return;
  Audio_SetVoiceListenerMask(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1));
}

ZQ_BUILTIN(F_AudioSoundGetListenerMask) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  SetInt(result, Audio_GetVoiceListenerMask(Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_AudioChannelNum) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  Audio_SetChannelCount(Arg_GetInt32(a.get(), 0));
}

ZQ_BUILTIN(F_AudioSystem) {
  if (Off()) return;
  builtin::SetReal(result, Audio_IsActive() ? 1.0 : 0.0);
}

ZQ_BUILTIN(F_AudioTrue) { builtin::SetBool(result, true); }

// --- Emitters, listener, buses ---------------------------------------------------

ZQ_BUILTIN(F_AudioEmitterCreate) {
  if (Off()) return;
  const int32_t index = Audio_EmitterCreate();
  result->v64 = 0;
  result->v32 = index;
  result->flags = 0;
  result->kind = KIND_INT32;
}

ZQ_BUILTIN(F_AudioEmitterExists) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  builtin::SetBool(result, Audio_EmitterExists(Arg_GetInt32(a.get(), 0)));
}

template <void (*Fn)(int32_t, float, float, float)>
ZQ_BUILTIN(F_EmitterThree) {
  builtin::FixedArgs<4> a(args, argc);
  if (Off()) return;
  Fn(Arg_GetInt32(a.get(), 0), static_cast<float>(Arg_GetReal(a.get(), 1)), static_cast<float>(Arg_GetReal(a.get(), 2)),
     static_cast<float>(Arg_GetReal(a.get(), 3)));
}

template <void (*Fn)(int32_t, float)>
ZQ_BUILTIN(F_EmitterOne) {
  builtin::FixedArgs<2> a(args, argc);
  if (Off()) return;
  Fn(Arg_GetInt32(a.get(), 0), static_cast<float>(Arg_GetReal(a.get(), 1)));
}

template <bool Velocity, int Axis>
ZQ_BUILTIN(F_EmitterCoordinate) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  float v[3];
  if (Velocity) Audio_EmitterGetVelocity(Arg_GetInt32(a.get(), 0), v);
  else Audio_EmitterGetPosition(Arg_GetInt32(a.get(), 0), v);
  builtin::SetReal(result, v[Axis]);
}

ZQ_BUILTIN(F_AudioEmitterGetGain) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  builtin::SetReal(result, Audio_EmitterGetGain(Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_AudioEmitterGetPitch) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  builtin::SetReal(result, Audio_EmitterGetPitch(Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_AudioEmitterSetListenerMask) {
  builtin::FixedArgs<2> a(args, argc);
  if (Off()) return;
  Audio_EmitterSetListenerMask(Arg_GetInt32(a.get(), 0), Arg_GetInt32(a.get(), 1));
}

ZQ_BUILTIN(F_AudioEmitterGetListenerMask) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  const int32_t mask = Audio_EmitterGetListenerMask(Arg_GetInt32(a.get(), 0));
  result->v64 = 0;
  result->v32 = mask;
  result->flags = 0;
  result->kind = KIND_INT32;
}

ZQ_BUILTIN(F_AudioEmitterBus) {
  builtin::FixedArgs<2> a(args, argc);
  if (Off()) return;
  Audio_EmitterSetBus(Arg_GetInt32(a.get(), 0), BusArg(a.get(), 1));
  builtin::SetUndefined(result);
}

ZQ_BUILTIN(F_AudioEmitterGetBus) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  SetObject(result, Audio_EmitterGetBus(Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_AudioBusCreate) {
  if (Off()) return;
  AudioBusManager* buses = AudioBusManager_Get();
  SetObject(result, buses != nullptr ? buses->CreateBus() : nullptr);
}

ZQ_BUILTIN(F_AudioBusGetEmitters) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  SetNumberArray(result, Audio_BusGetEmitters(BusArg(a.get(), 0)));
}

ZQ_BUILTIN(F_AudioBusClearEmitters) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  Audio_BusClearEmitters(BusArg(a.get(), 0));
  builtin::SetUndefined(result);
}

ZQ_BUILTIN(F_AudioEffectCreate) {
  if (!builtin::CountIn(argc, 1, -1, " requires at least 1 argument", "audio_effect_create")) return;
  if (Off()) return;
  ZQObjectBase* init = argc >= 2 ? Arg_GetStruct(args, 1) : nullptr;
  SetObject(result, AudioEffectStruct_CreateByType(Arg_GetUInt32(args, 0), init));
}

template <int First>
ZQ_BUILTIN(F_ListenerPosition) {
  builtin::FixedArgs<4> a(args, argc);
  if (Off()) return;
  const int32_t listener = First == 0 ? 0 : Arg_GetInt32(a.get(), 0);
  Audio_ListenerSetPosition(listener, static_cast<float>(Arg_GetReal(a.get(), First)),
                            static_cast<float>(Arg_GetReal(a.get(), First + 1)),
                            static_cast<float>(Arg_GetReal(a.get(), First + 2)));
}

template <int First>
ZQ_BUILTIN(F_ListenerVelocity) {
  builtin::FixedArgs<4> a(args, argc);
  if (Off()) return;
  const int32_t listener = First == 0 ? 0 : Arg_GetInt32(a.get(), 0);
  Audio_ListenerSetVelocity(listener, static_cast<float>(Arg_GetReal(a.get(), First)),
                            static_cast<float>(Arg_GetReal(a.get(), First + 1)),
                            static_cast<float>(Arg_GetReal(a.get(), First + 2)));
}

template <int First>
ZQ_BUILTIN(F_ListenerOrientation) {
  builtin::FixedArgs<7> a(args, argc);
  if (Off()) return;
  const int32_t listener = First == 0 ? 0 : Arg_GetInt32(a.get(), 0);
  float v[6];
  for (int i = 0; i < 6; ++i) v[i] = static_cast<float>(Arg_GetReal(a.get(), First + i));
  Audio_ListenerSetOrientation(listener, v[0], v[1], v[2], v[3], v[4], v[5]);
}

ZQ_BUILTIN(F_AudioListenerGetData) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  SetInt(result, Audio_ListenerGetData(Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_AudioGetListenerInfo) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  SetInt(result, Audio_GetListenerInfo(Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_AudioGetListenerCount) {
  if (Off()) return;
  builtin::SetReal(result, 1.0);
}

ZQ_BUILTIN(F_AudioGetListenerMask) {
  if (Off()) return;
  SetInt(result, Audio_GetListenerMask());
}

ZQ_BUILTIN(F_AudioSetListenerMask) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  Audio_SetListenerMask(Arg_GetInt32(a.get(), 0));
}

ZQ_BUILTIN(F_AudioMasterGain) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  Audio_SetMasterGain(0, static_cast<float>(Arg_GetReal(a.get(), 0)));
}

ZQ_BUILTIN(F_AudioSetMasterGain) {
  builtin::FixedArgs<2> a(args, argc);
  if (Off()) return;
  Audio_SetMasterGain(Arg_GetInt32(a.get(), 0), static_cast<float>(Arg_GetReal(a.get(), 1)));
}

ZQ_BUILTIN(F_AudioGetMasterGain) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  builtin::SetReal(result, Audio_GetMasterGain(Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_AudioFalloffSetModel) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  Audio_SetFalloffModel(Arg_GetInt32(a.get(), 0));
}

// --- Groups, debug and the rest ---------------------------------------------------

ZQ_BUILTIN(F_AudioDebug) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  if (g_debugFlags == nullptr) return;
  if (Arg_GetReal(a.get(), 0) > 0.0) *g_debugFlags |= kDebugFlagOverlay | kDebugFlagAudio;
  else *g_debugFlags &= ~kDebugFlagAudio;
}

ZQ_BUILTIN(F_AudioGroupStopAll) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  Audio_StopGroup(static_cast<uint32_t>(Arg_GetInt32(a.get(), 0)));
}

ZQ_BUILTIN(F_AudioGroupGetAssets) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  const int32_t group = Arg_GetInt32(a.get(), 0);
  std::vector<int32_t> assets;
  std::vector<std::unique_ptr<cAudio_Sound>>& table = Audio_SoundTable();
  for (size_t i = 0; i < table.size(); ++i)
    if (table[i] && static_cast<int32_t>(table[i]->group) == group) assets.push_back(static_cast<int32_t>(i));
  result->v64 = 0;
  result->arr = Array_Create();
  result->flags = 0;
  result->kind = KIND_ARRAY;
  Array_Resize(result->arr, static_cast<int32_t>(assets.size()));
  for (size_t i = 0; i < assets.size(); ++i) {
    RValue& e = result->arr->elements[i];
    e.v64 = 0;
    e.v32 = assets[i];
    e.flags = 0;
    e.kind = KIND_INT32;
  }
}

template <const char* Name, bool AnswersZero>
ZQ_BUILTIN(F_Deprecated) {
  if (Off()) return;
  DebugConsole().Output("%s :: deprecated function\n", Name);
  if (AnswersZero) builtin::SetReal(result, 0.0);
}

constexpr char kPlayMusic[] = "audio_play_music";
constexpr char kStopMusic[] = "audio_stop_music";
constexpr char kPauseMusic[] = "audio_pause_music";
constexpr char kResumeMusic[] = "audio_resume_music";
constexpr char kMusicGain[] = "audio_music_gain";
constexpr char kMusicIsPlaying[] = "audio_music_is_playing";

// The media control interface is a Windows service; this platform has none,
// so every command answers an empty text.
ZQ_BUILTIN(F_MCICommand) {
  builtin::FixedArgs<1> a(args, argc);
  (void)Arg_GetString(a.get(), 0);
  RValue_InitString(result, "");
}

ZQ_BUILTIN(F_LinToDb) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  builtin::SetReal(result, 20.0 * std::log10(Arg_GetReal(a.get(), 0)));
}

ZQ_BUILTIN(F_DbToLin) {
  builtin::FixedArgs<1> a(args, argc);
  if (Off()) return;
  builtin::SetReal(result, std::pow(10.0, Arg_GetReal(a.get(), 0) / 20.0));
}

const BuiltinDef kRows[] = {
    {"audio_play_sound", F_AudioPlaySound, -1},
    {"audio_play_sound_at", F_AudioPlaySoundAt, -1},
    {"audio_play_sound_on", F_AudioPlaySoundOn, -1},
    {"audio_play_sound_ext", F_AudioPlaySoundExt, 1},
    {"audio_stop_sound", F_IdAction<Audio_StopSound>, 1},
    {"audio_pause_sound", F_IdAction<Audio_PauseSound>, 1},
    {"audio_resume_sound", F_IdAction<Audio_ResumeSound>, 1},
    {"audio_stop_all", F_Action<StopAllSoft>, 0},
    {"audio_pause_all", F_Action<Audio_PauseAll>, 0},
    {"audio_resume_all", F_Action<Audio_ResumeAll>, 0},
    {"audio_is_playing", F_IdQuery<Audio_IsPlaying>, 1},
    {"audio_is_paused", F_IdQuery<Audio_IsPaused>, 1},
    {"audio_exists", F_IdQuery<Audio_Exists>, 1},
    {"audio_sound_is_playable", F_AudioSoundIsPlayable, 1},
    {"audio_get_name", F_AudioGetName, 1},
    {"audio_get_type", F_AudioGetType, 1},
    {"audio_sound_length", F_AudioSoundLength, 1},
    {"audio_sound_get_audio_group", F_AudioSoundGetAudioGroup, 1},
    {"audio_sound_gain", F_AudioSoundGain, 3},
    {"audio_sound_get_gain", F_AudioSoundGetGain, 1},
    {"audio_sound_pitch", F_AudioSoundPitch, 2},
    {"audio_sound_get_pitch", F_AudioSoundGetPitch, 1},
    {"audio_sound_set_track_position", F_AudioSoundSetTrackPosition, 2},
    {"audio_sound_get_track_position", F_AudioSoundGetTrackPosition, 1},
    {"audio_sound_loop", F_AudioSoundLoop, 2},
    {"audio_sound_get_loop", F_AudioSoundGetLoop, 1},
    {"audio_sound_loop_start", F_IdSeconds<Audio_SetLoopStart>, 2},
    {"audio_sound_get_loop_start", F_IdNumber<Audio_GetLoopStart>, 1},
    {"audio_sound_loop_end", F_IdSeconds<Audio_SetLoopEnd>, 2},
    {"audio_sound_get_loop_end", F_IdNumber<Audio_GetLoopEnd>, 1},
    {"audio_sound_set_listener_mask", F_AudioSoundSetListenerMask, 2},
    {"audio_sound_get_listener_mask", F_AudioSoundGetListenerMask, 1},
    {"audio_channel_num", F_AudioChannelNum, 1},
    {"audio_system", F_AudioSystem, 0},
    {"audio_system_is_available", F_AudioTrue, 0},
    {"audio_system_is_initialised", F_AudioTrue, 0},
    {"audio_emitter_create", F_AudioEmitterCreate, 0},
    {"audio_emitter_free", F_IdAction<Audio_EmitterFree>, 1},
    {"audio_emitter_exists", F_AudioEmitterExists, 1},
    {"audio_emitter_position", F_EmitterThree<Audio_EmitterPosition>, 4},
    {"audio_emitter_velocity", F_EmitterThree<Audio_EmitterVelocity>, 4},
    {"audio_emitter_falloff", F_EmitterThree<Audio_EmitterFalloff>, 4},
    {"audio_emitter_gain", F_EmitterOne<Audio_EmitterGain>, 2},
    {"audio_emitter_pitch", F_EmitterOne<Audio_EmitterPitch>, 2},
    {"audio_emitter_get_x", F_EmitterCoordinate<false, 0>, 1},
    {"audio_emitter_get_y", F_EmitterCoordinate<false, 1>, 1},
    {"audio_emitter_get_z", F_EmitterCoordinate<false, 2>, 1},
    {"audio_emitter_get_vx", F_EmitterCoordinate<true, 0>, 1},
    {"audio_emitter_get_vy", F_EmitterCoordinate<true, 1>, 1},
    {"audio_emitter_get_vz", F_EmitterCoordinate<true, 2>, 1},
    {"audio_emitter_get_gain", F_AudioEmitterGetGain, 1},
    {"audio_emitter_get_pitch", F_AudioEmitterGetPitch, 1},
    {"audio_emitter_set_listener_mask", F_AudioEmitterSetListenerMask, 2},
    {"audio_emitter_get_listener_mask", F_AudioEmitterGetListenerMask, 1},
    {"audio_emitter_bus", F_AudioEmitterBus, 2},
    {"audio_emitter_get_bus", F_AudioEmitterGetBus, 1},
    {"audio_bus_create", F_AudioBusCreate, 0},
    {"audio_bus_get_emitters", F_AudioBusGetEmitters, 1},
    {"audio_bus_clear_emitters", F_AudioBusClearEmitters, 1},
    {"audio_effect_create", F_AudioEffectCreate, -1},
    {"audio_listener_position", F_ListenerPosition<0>, 3},
    {"audio_listener_velocity", F_ListenerVelocity<0>, 3},
    {"audio_listener_orientation", F_ListenerOrientation<0>, 6},
    {"audio_listener_set_position", F_ListenerPosition<1>, 4},
    {"audio_listener_set_velocity", F_ListenerVelocity<1>, 4},
    {"audio_listener_set_orientation", F_ListenerOrientation<1>, 7},
    {"audio_listener_get_data", F_AudioListenerGetData, 1},
    {"audio_get_listener_info", F_AudioGetListenerInfo, 1},
    {"audio_get_listener_count", F_AudioGetListenerCount, 0},
    {"audio_get_listener_mask", F_AudioGetListenerMask, 0},
    {"audio_set_listener_mask", F_AudioSetListenerMask, 1},
    {"audio_master_gain", F_AudioMasterGain, 1},
    {"audio_set_master_gain", F_AudioSetMasterGain, 2},
    {"audio_get_master_gain", F_AudioGetMasterGain, 1},
    {"audio_falloff_set_model", F_AudioFalloffSetModel, 1},
    {"audio_debug", F_AudioDebug, 1},
    {"audio_group_stop_all", F_AudioGroupStopAll, 1},
    {"audio_group_get_assets", F_AudioGroupGetAssets, 1},
    {"audio_play_music", F_Deprecated<kPlayMusic, false>, 2},
    {"audio_music_gain", F_Deprecated<kMusicGain, false>, 2},
    {"audio_stop_music", F_Deprecated<kStopMusic, false>, 0},
    {"audio_pause_music", F_Deprecated<kPauseMusic, false>, 0},
    {"audio_resume_music", F_Deprecated<kResumeMusic, false>, 0},
    {"audio_music_is_playing", F_Deprecated<kMusicIsPlaying, true>, 0},
    {"MCI_command", F_MCICommand, 1},
    {"lin_to_db", F_LinToDb, 1},
    {"db_to_lin", F_DbToLin, 1},
};

// The family in registration order: a member's index in the built-in table
// follows from it. Run-time sounds, sync groups, recording and audio groups
// come from the areas that own them.
const char* const kOrder[] = {
    "audio_play_sound", "audio_play_sound_at", "audio_play_sound_on", "audio_play_sound_ext", "audio_stop_sound",
    "audio_pause_sound", "audio_resume_sound", "audio_stop_all", "audio_pause_all", "audio_resume_all",
    "audio_is_playing", "audio_is_paused", "audio_exists", "audio_sound_is_playable", "audio_get_name",
    "audio_get_type", "audio_sound_length", "audio_sound_get_audio_group", "audio_sound_gain",
    "audio_sound_get_gain", "audio_sound_pitch", "audio_sound_get_pitch", "audio_sound_set_track_position",
    "audio_sound_get_track_position", "audio_sound_loop", "audio_sound_get_loop", "audio_sound_loop_start",
    "audio_sound_get_loop_start", "audio_sound_loop_end", "audio_sound_get_loop_end",
    "audio_sound_set_listener_mask", "audio_sound_get_listener_mask", "audio_channel_num", "audio_system",
    "audio_system_is_available", "audio_system_is_initialised", "audio_emitter_create", "audio_emitter_free",
    "audio_emitter_exists", "audio_emitter_position", "audio_emitter_velocity", "audio_emitter_falloff",
    "audio_emitter_gain", "audio_emitter_pitch", "audio_emitter_get_x", "audio_emitter_get_y",
    "audio_emitter_get_z", "audio_emitter_get_vx", "audio_emitter_get_vy", "audio_emitter_get_vz",
    "audio_emitter_get_gain", "audio_emitter_get_pitch", "audio_emitter_set_listener_mask",
    "audio_emitter_get_listener_mask", "audio_emitter_bus", "audio_emitter_get_bus", "audio_bus_create",
    "audio_bus_get_emitters", "audio_bus_clear_emitters", "audio_effect_create", "audio_listener_position",
    "audio_listener_velocity", "audio_listener_orientation", "audio_listener_set_position",
    "audio_listener_set_velocity", "audio_listener_set_orientation", "audio_listener_get_data",
    "audio_get_listener_info", "audio_get_listener_count", "audio_get_listener_mask", "audio_set_listener_mask",
    "audio_master_gain", "audio_set_master_gain", "audio_get_master_gain", "audio_falloff_set_model",
    "audio_create_buffer_sound", "audio_free_buffer_sound", "audio_create_play_queue", "audio_queue_sound",
    "audio_free_play_queue", "audio_create_stream", "audio_destroy_stream", "audio_create_sync_group",
    "audio_play_in_sync_group", "audio_destroy_sync_group", "audio_start_sync_group", "audio_stop_sync_group",
    "audio_pause_sync_group", "audio_resume_sync_group", "audio_sync_group_get_track_pos",
    "audio_sync_group_is_playing", "audio_sync_group_is_paused", "audio_sync_group_debug", "audio_debug",
    "audio_get_recorder_count", "audio_get_recorder_info", "audio_start_recording", "audio_stop_recording",
    "audio_group_load", "audio_group_unload", "audio_group_is_loaded", "audio_group_load_progress",
    "audio_group_name", "audio_group_set_gain", "audio_group_get_gain", "audio_group_stop_all",
    "audio_group_get_assets", "audio_play_music", "audio_music_gain", "audio_stop_music", "audio_pause_music",
    "audio_resume_music", "audio_music_is_playing", "MCI_command", "lin_to_db", "db_to_lin",
};

}  // namespace

std::span<const BuiltinDef> Audio_Builtins() { return kRows; }
std::span<const char* const> Audio_BuiltinOrder() { return kOrder; }

void Audio_AddBuiltinArea(std::span<const BuiltinDef> rows) {
  for (std::span<const BuiltinDef> area : g_areas)
    if (area.data() == rows.data()) return;
  g_areas.push_back(rows);
}

void Register_AudioFunctions() {
  Audio_AddBuiltinArea(AudioGroups_Builtins());
  Audio_AddBuiltinArea(Audio_RecordingBuiltins());
  Audio_AddBuiltinArea(Audio_SyncGroupBuiltins());
  for (const char* name : kOrder) {
    const BuiltinDef* row = BuiltinDef_Find(kRows, name);
    for (size_t i = 0; row == nullptr && i < g_areas.size(); ++i) row = BuiltinDef_Find(g_areas[i], name);
    if (row != nullptr) Builtin_Register(row->name, row->function, row->argumentCount);
  }
}

void Audio_SendSystemStatus(const char* status) {
  AudioAsyncEventFn raise = Audio_AsyncEventHook();
  if (raise == nullptr) return;
  const int32_t map = DsMap_CreateWith(2, "event_type", 0.0, "audio_system_status", "status", 0.0, status);
  raise(map, kAsyncSystemEvent);
}

void Audio_SetDebugFlagsWord(uint32_t* word) { g_debugFlags = word; }
uint32_t* Audio_DebugFlagsWord() { return g_debugFlags; }

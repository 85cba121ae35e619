// Sync-group entry points and built-ins over the streaming engine.
#include "runner/audio/sync_groups.h"

#include "runner/audio/audio_builtins.h"
#include "runner/audio/ogg_stream.h"
#include "runner/audio/ogg_voices.h"
#include "runner/audio/playback_queries.h"
#include "runner/audio/sound_assets.h"
#include "runner/audio/voices.h"
#include "runner/core/console.h"
#include "runner/script/builtin_args.h"
#include "runner/script/convert.h"

namespace {

constexpr uint32_t kDebugFlagOverlay = 1u << 30;
constexpr uint32_t kDebugFlagSyncGroup = 1u << 5;

}  // namespace

int32_t Audio_CreateSyncGroup(double looping) {
  const int32_t slot = COggAudio::CreateSyncGroup(looping > 0.0);
  Audio_CheckError("Audio_CreateSyncGroup");
  return slot;
}

int32_t Audio_PlayInSyncGroup(int32_t group, int32_t soundId) {
  if (!Audio_IsActive()) return -1;
  cAudio_Sound* s = Audio_GetSound(soundId);
  if (s == nullptr) {
    DebugConsole().Output("Error: no sound exists for soundid %d\n", soundId);
    return -1;
  }
  if (!s->IsStreamed()) {
    DebugConsole().Output("Error: cannot play uncompressed sounds in a sync group\n");
    return -1;
  }
  if (!Audio_IsGroupLoaded(s->group)) {
    DebugConsole().Output("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId).c_str(),
                          static_cast<int32_t>(s->group));
    return -1;
  }
  const OggStreamSound* stream = Audio_StreamSoundOf(s, soundId);
  if (stream == nullptr) {
    OggStreamSound missing;  // the engine refuses it with its message
    missing.name = Audio_GetName(soundId);
    missing.isFileStream = true;
    return COggAudio::PlayInSyncGroup(group, &missing);
  }
  return COggAudio::PlayInSyncGroup(group, stream);
}

namespace {

ZQ_BUILTIN(F_AudioCreateSyncGroup) {
  if (!builtin::CountIs(argc, 1, "() - wrong number of arguments")) return;
  builtin::SetReal(result, Audio_CreateSyncGroup(Arg_GetReal(args, 0)));
}
ZQ_BUILTIN(F_AudioPlayInSyncGroup) {
  if (!builtin::CountIs(argc, 2, "() - wrong number of arguments")) return;
  builtin::SetReal(result, Audio_PlayInSyncGroup(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1)));
}
template <void (*Fn)(int32_t)>
ZQ_BUILTIN(F_SyncGroupCommand) {
  if (!builtin::CountIs(argc, 1, "() - wrong number of arguments")) return;
  Fn(Arg_GetInt32(args, 0));
}
ZQ_BUILTIN(F_AudioSyncGroupGetTrackPos) {
  if (!builtin::CountIs(argc, 1, "() - wrong number of arguments")) return;
  builtin::SetReal(result, COggAudio::SyncGroupGetTrackPos(Arg_GetInt32(args, 0)));
}
template <bool (*Fn)(int32_t)>
ZQ_BUILTIN(F_SyncGroupQuery) {
  if (!builtin::CountIs(argc, 1, "() - wrong number of arguments")) return;
  builtin::SetReal(result, Audio_IsActive() && Fn(Arg_GetInt32(args, 0)) ? 1.0 : 0.0);
}
ZQ_BUILTIN(F_AudioSyncGroupDebug) {
  if (!builtin::CountIs(argc, 1, "() - wrong number of arguments")) return;
  const int32_t group = Arg_GetInt32(args, 0);
  if (uint32_t* flags = Audio_DebugFlagsWord()) *flags = group == -1 ? 0u : (kDebugFlagOverlay | kDebugFlagSyncGroup);
  COggAudio::SetDebugGroup(group);
}

constexpr BuiltinDef kSyncGroupFunctions[] = {
    {"audio_create_sync_group", &F_AudioCreateSyncGroup, 1},
    {"audio_play_in_sync_group", &F_AudioPlayInSyncGroup, 2},
    {"audio_destroy_sync_group", &F_SyncGroupCommand<&COggAudio::DestroySyncGroup>, 1},
    {"audio_start_sync_group", &F_SyncGroupCommand<&COggAudio::SyncGroupStart>, 1},
    {"audio_stop_sync_group", &F_SyncGroupCommand<&COggAudio::SyncGroupStop>, 1},
    {"audio_pause_sync_group", &F_SyncGroupCommand<&COggAudio::SyncGroupPause>, 1},
    {"audio_resume_sync_group", &F_SyncGroupCommand<&COggAudio::SyncGroupResume>, 1},
    {"audio_sync_group_get_track_pos", &F_AudioSyncGroupGetTrackPos, 1},
    {"audio_sync_group_is_playing", &F_SyncGroupQuery<&COggAudio::SyncGroupIsPlaying>, 1},
    {"audio_sync_group_is_paused", &F_SyncGroupQuery<&COggAudio::SyncGroupIsPaused>, 1},
    {"audio_sync_group_debug", &F_AudioSyncGroupDebug, 1},
};

}  // namespace

std::span<const BuiltinDef> Audio_SyncGroupBuiltins() { return kSyncGroupFunctions; }

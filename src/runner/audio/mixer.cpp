// The mixer: source parameters (distance, cone, doppler, panning), the
// resamplers, ramped mixing into the buses, output conversion and the advance
// of the play positions.
#include "runner/audio/mixer.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "runner/audio/audio_bus.h"
#include "runner/audio/audio_device.h"
#include "runner/audio/end_of_playback.h"
#include "runner/core/console.h"
#include "runner/core/timing.h"

namespace {

constexpr float kRadiansToDegrees = 180.0f / 3.1415927f;
constexpr float kInvSqrt2 = 0.70710677f;
constexpr float kRampEpsilon = 1.1920929e-7f;
constexpr float kSilentGain = 0.001f;

std::atomic<int64_t> g_lastMix{0};
std::vector<MixedBlock> g_mixedBlocks;

float Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// --- Resamplers -------------------------------------------------------------------------------------

struct DecodeU8 {
  static float At(const uint8_t* p) { return (static_cast<float>(*p) - 128.0f) / 128.0f; }
};
struct DecodeS16 {
  static float At(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return static_cast<float>(v) / 32768.0f;
  }
};
struct DecodeF32 {
  static float At(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
  }
};

int32_t StepOf(const ALsource* s, const ALbuffer* b, const ALCdevice_struct* d) {
  const float pitchFactor = s->pitchFactor > 0.0f ? s->pitchFactor : 1.0f;
  const float step = pitchFactor * s->pitch * static_cast<float>(b->frequency) / static_cast<float>(d->frequency) *
                     static_cast<float>(kFractionOne);
  return static_cast<int32_t>(step);
}

// The frame after (buffer, frame): the loop start at the loop end, else the
// next queued buffer's first frame past the end, else the frame itself.
void NextFrame(const ALsource* s, const ALbuffer* b, uint32_t frame, const ALbuffer** nb, uint32_t* nf) {
  const uint32_t next = frame + 1;
  if (s->looping && next == b->loopEnd) {
    *nb = b, *nf = b->loopStart;
  } else if (next >= b->frameCount) {
    if (b->queueNext != nullptr) {
      *nb = b->queueNext, *nf = 0;
    } else {
      *nb = b, *nf = frame;
    }
  } else {
    *nb = b, *nf = next;
  }
}

template <int Channels, typename Decode, int Bytes>
int32_t Resample(float* scratch, int32_t frames, const ALbuffer* buffer, const ALsource* source,
                 const ALCdevice_struct* device) {
  const int32_t step = StepOf(source, buffer, device);
  const ALbuffer* b = buffer;
  uint32_t pos = source->offset;
  uint32_t f = source->fraction;
  const ALbuffer* nb;
  uint32_t nf;
  NextFrame(source, b, pos, &nb, &nf);
  constexpr float kScale = 1.0f / static_cast<float>(kFractionOne);
  for (int32_t i = 0; i < frames; ++i) {
    const float t = static_cast<float>(f) * kScale;
    const uint8_t* a = b->data + static_cast<size_t>(pos) * b->frameSize;
    const uint8_t* c = nb->data + static_cast<size_t>(nf) * nb->frameSize;
    for (int ch = 0; ch < Channels; ++ch) {
      scratch[i * Channels + ch] = Decode::At(a + ch * Bytes) * (1.0f - t) + Decode::At(c + ch * Bytes) * t;
    }
    // Move the cursor.
    f += static_cast<uint32_t>(step);
    const uint32_t before = pos;
    pos += f >> kFractionBits;
    f &= kFractionMask;
    if (source->looping && before < b->loopEnd && pos >= b->loopEnd) {
      pos = b->loopStart + (pos - b->loopEnd);
    } else if (pos >= b->frameCount) {
      if (b->queueNext == nullptr) return i;
      pos -= b->frameCount;
      b = b->queueNext;
      if (pos >= b->frameCount) return i;
    }
    NextFrame(source, b, pos, &nb, &nf);
  }
  return frames;
}

struct ResamplerRow {
  MixResampler byBytes[5];
};
const ResamplerRow kResamplers[3] = {
    {{nullptr, nullptr, nullptr, nullptr, nullptr}},
    {{nullptr, Resample<1, DecodeU8, 1>, Resample<1, DecodeS16, 2>, nullptr, Resample<1, DecodeF32, 4>}},
    {{nullptr, Resample<2, DecodeU8, 1>, Resample<2, DecodeS16, 2>, nullptr, Resample<2, DecodeF32, 4>}},
};

}  // namespace

MixResampler Mixer_FindResampler(int32_t channels, int32_t bytesPerSample) {
  if (channels < 1 || channels > 2 || bytesPerSample < 1 || bytesPerSample > 4) return nullptr;
  return kResamplers[channels].byBytes[bytesPerSample];
}

int64_t Mixer_LastMixTimestamp() { return g_lastMix.load(); }
void Mixer_SetLastMixTimestamp(int64_t microseconds) { g_lastMix = microseconds; }
int32_t Mixer_MixedBlockCount() { return static_cast<int32_t>(g_mixedBlocks.size()); }

void Vector3_Normalize(float* v) {
  const float length = std::sqrt(Dot(v, v));
  if (length > 0.0f) {
    v[0] /= length, v[1] /= length, v[2] /= length;
  }
}

float Mixer_Attenuation(int32_t model, float d, float ref, float max, float rf) {
  float dc = d < ref ? ref : d;
  if (dc > max) dc = max;
  auto inverse = [ref, rf](float x) {
    const float denominator = ref + rf * (x - ref);
    return (ref > 0.0f && denominator > 0.0f) ? ref / denominator : 1.0f;
  };
  auto linear = [ref, max, rf](float x) {
    return ref != max ? 1.0f - rf * ((x < max ? x : max) - ref) / (max - ref) : 1.0f;
  };
  auto exponent = [ref, rf](float x) {
    return (x > 0.0f && ref > 0.0f) ? static_cast<float>(std::pow(static_cast<double>(x) / ref, -static_cast<double>(rf)))
                                    : 1.0f;
  };
  auto falloff = [ref, max, dc]() {
    return static_cast<float>(std::pow((static_cast<double>(max) - dc) / (static_cast<double>(max) - ref),
                                       static_cast<double>(dc) / max));
  };
  switch (model) {
    case AL_INVERSE_DISTANCE: return inverse(d);
    case AL_INVERSE_DISTANCE_CLAMPED: return ref > max ? 1.0f : inverse(dc);
    case AL_LINEAR_DISTANCE: return linear(d);
    case AL_LINEAR_DISTANCE_CLAMPED: return ref > max ? 1.0f : linear(dc);
    case AL_EXPONENT_DISTANCE: return exponent(d);
    case AL_EXPONENT_DISTANCE_CLAMPED: return ref > max ? 1.0f : exponent(dc);
    case AL_INVERSE_EXPONENT_DISTANCE: {
      const float denominator = ref + rf * (dc - ref);
      return (ref < max && ref > 0.0f && denominator > 0.0f) ? falloff() * (ref / denominator) : 1.0f;
    }
    case AL_EXPONENT_EXPONENT_DISTANCE:
      return (ref < max && ref > 0.0f)
                 ? falloff() * static_cast<float>(std::pow(static_cast<double>(dc) / ref, -static_cast<double>(rf)))
                 : 1.0f;
    default: return 1.0f;
  }
}

void Mixer_CalcSourceParams(const ALsource* s, const ALCcontext_struct* c, const ALCdevice_struct* device, float gain,
                            MixParams* params, bool spatialise) {
  const float df = s->dopplerFactor * c->dopplerFactor;
  const float dv = c->dopplerVelocity;
  const float ss = c->speedOfSound;
  float p[3], v[3], dir[3], lv[3] = {0, 0, 0};
  if (s->relative) {
    std::memcpy(p, s->position, sizeof p);
    std::memcpy(v, s->velocity, sizeof v);
    std::memcpy(dir, s->direction, sizeof dir);
  } else {
    float at[3], up[3], right[3];
    std::memcpy(at, c->listener.at, sizeof at);
    std::memcpy(up, c->listener.up, sizeof up);
    Vector3_Normalize(at);
    Vector3_Normalize(up);
    right[0] = at[1] * up[2] - at[2] * up[1];
    right[1] = at[2] * up[0] - at[0] * up[2];
    right[2] = at[0] * up[1] - at[1] * up[0];
    Vector3_Normalize(right);
    auto toListener = [&](const float* in, float* out) {
      out[0] = Dot(right, in), out[1] = Dot(up, in), out[2] = -Dot(at, in);
    };
    const float r[3] = {s->position[0] - c->listener.position[0], s->position[1] - c->listener.position[1],
                        s->position[2] - c->listener.position[2]};
    toListener(r, p);
    toListener(s->velocity, v);
    toListener(s->direction, dir);
    toListener(c->listener.velocity, lv);
  }
  float s2l[3] = {-p[0], -p[1], -p[2]};
  Vector3_Normalize(s2l);
  Vector3_Normalize(dir);
  const float d = std::sqrt(Dot(p, p));
  const float ref = s->referenceDistance;
  const float attenuation = Mixer_Attenuation(s->distanceModel, d, ref, s->maxDistance, s->rolloffFactor);
  const float g = attenuation * gain;

  float cosine = Dot(s2l, dir);
  cosine = cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine);
  const float angle = std::acos(cosine) * kRadiansToDegrees;
  const float inner = s->coneInnerAngle, outer = s->coneOuterAngle;
  float cone = 1.0f;
  if (inner <= angle && angle <= outer) {
    cone = outer > inner ? 1.0f + (angle - inner) / (outer - inner) * (s->coneOuterGain - 1.0f) : 1.0f;
  } else if (angle > outer) {
    cone = s->coneOuterGain;
  }
  float total = cone * g;
  if (total > s->maxGain) total = s->maxGain;
  if (total < s->minGain) total = s->minGain;
  total *= c->listener.gain;

  for (float& x : params->gains) x = 0.0f;
  const int32_t speakers = device->speakerCount < kSpeakerCount ? device->speakerCount : kSpeakerCount;
  if (s->direct) {
    params->pitch = 1.0f;
    for (int32_t i = 0; i < speakers; ++i) params->gains[i] = total;
    return;
  }
  if (df != 0.0f) {
    const float m = ss * dv / df;
    auto limit = [m](float x) { return x >= m ? m - 1.0f : (x <= -m ? 1.0f - m : x); };
    const float vs = limit(Dot(v, s2l));
    const float vl = limit(Dot(lv, s2l));
    params->pitch = (ss * dv - df * vl) / (ss * dv - df * vs);
  } else {
    params->pitch = 1.0f;
  }
  const float k = d > ref ? d : ref;
  const float x = k > 0.0f ? p[0] / k : p[0];
  const float z = k > 0.0f ? p[2] / k : p[2];
  const float dirGain = std::sqrt(x * x + z * z);
  const float ambient = speakers > 0 ? 1.0f / std::sqrt(static_cast<float>(speakers)) : 0.0f;
  const float* row = device->panning[PanningLUT_Position(-z, x)];
  for (int32_t i = 0; i < speakers; ++i) {
    const int32_t speaker = device->speakerMap[i];
    if (speaker == SPEAKER_LOW_FREQUENCY || !spatialise) {
      params->gains[i] = total;
    } else {
      params->gains[i] = (dirGain * row[speaker] + ambient * (1.0f - dirGain)) * total;
    }
  }
}

float Mixer_ChannelWeight(const ALCdevice_struct* device, int32_t sourceChannels, int32_t outputChannels,
                          int32_t sourceChannel, int32_t outputChannel) {
  if (sourceChannels == 1) return 1.0f;
  if (sourceChannels != 2 || outputChannel < 0 || outputChannel >= kSpeakerCount) return 0.0f;
  const bool left = sourceChannel == 0;
  const int32_t speaker = device->speakerMap[outputChannel];
  switch (outputChannels) {
    case 1:
      return kInvSqrt2;
    case 2:
      return speaker == (left ? SPEAKER_FRONT_LEFT : SPEAKER_FRONT_RIGHT) ? 1.0f : 0.0f;
    case 4:
      if (left) return (speaker == SPEAKER_FRONT_LEFT || speaker == SPEAKER_BACK_LEFT) ? 1.0f : 0.0f;
      return (speaker == SPEAKER_FRONT_RIGHT || speaker == SPEAKER_BACK_RIGHT) ? 1.0f : 0.0f;
    case 6:
    case 7:
    case 8:
      if (left ? (speaker == SPEAKER_FRONT_LEFT || speaker == SPEAKER_BACK_LEFT)
               : (speaker == SPEAKER_FRONT_RIGHT || speaker == SPEAKER_BACK_RIGHT)) {
        return 1.0f;
      }
      if (speaker == SPEAKER_FRONT_CENTER) return kInvSqrt2;
      if (outputChannels == 7 && speaker == SPEAKER_BACK_CENTER) return kInvSqrt2;
      if (outputChannels == 8 && speaker == (left ? SPEAKER_SIDE_LEFT : SPEAKER_SIDE_RIGHT)) return 0.5f;
      return 0.0f;
    default:
      return 0.0f;
  }
}

void Mixer_MixRamped(const ALCdevice_struct* device, int32_t sourceChannels, const float* scratch,
                     int32_t outputChannels, float* destination, const float* previousGains, const float* currentGains,
                     int32_t rampFrames, int32_t offset, int32_t frames) {
  // Every (source channel, output channel) pair ramps from its own weighted
  // previous gain to its own weighted target; the gains passed in are never
  // changed here, so one channel's ramp cannot leak into the next.
  for (int32_t j = 0; j < sourceChannels; ++j) {
    for (int32_t k = 0; k < outputChannels && k < kSpeakerCount; ++k) {
      const float w = Mixer_ChannelWeight(device, sourceChannels, outputChannels, j, k);
      const float start = w * previousGains[k];
      const float target = w * currentGains[k];
      if (start == 0.0f && target == 0.0f) continue;
      const float increment = rampFrames >= 1 ? (target - start) / static_cast<float>(rampFrames) : 0.0f;
      float* out = destination + static_cast<size_t>(offset) * outputChannels + k;
      const float* in = scratch + j;
      float g = start;
      int32_t i = 0;
      if (std::fabs(increment) > kRampEpsilon) {
        const int32_t ramped = frames < rampFrames ? frames : rampFrames;
        for (; i < ramped; ++i) {
          out[static_cast<size_t>(i) * outputChannels] += g * in[static_cast<size_t>(i) * sourceChannels];
          g += increment;
        }
        if (ramped == rampFrames) g = target;
      }
      if (std::fabs(g) <= kSilentGain) continue;
      for (; i < frames; ++i) out[static_cast<size_t>(i) * outputChannels] += g * in[static_cast<size_t>(i) * sourceChannels];
    }
  }
}

void Mixer_RenderBlock(ALCdevice_struct* device, void* output, int32_t frames, bool spatialise) {
  ALCcontext_struct* c = alcGetCurrentContext();
  AudioBusManager* buses = AudioBusManager_Get();
  if (c == nullptr || buses == nullptr || buses->MainBus() == nullptr || frames <= 0) return;
  std::lock_guard<Mutex> busLock(buses->LockObject());
  std::lock_guard<Mutex> contextLock(c->lock);

  auto audible = [device](const ALsource* s) {
    return s->state == AL_PLAYING && s->buffer != nullptr && (s->listenerMask & device->listenerMask) != 0;
  };
  int32_t widest = 1;
  for (const ALsource* s = c->sourceFirst; s != nullptr; s = s->next) {
    if (audible(s)) {
      const int32_t ch = FormatChannels(s->buffer->format);
      if (ch > widest) widest = ch;
    }
  }
  const int32_t outChannels = FormatChannels(device->format);
  const int32_t bytesPerSample = FormatBytesPerSample(device->format);
  buses->PrepareBuffers(widest, outChannels, frames);
  float* scratch = buses->OutputBuffer()->Data();
  const int64_t lastMix = g_lastMix.load();

  for (ALsource* s = c->sourceFirst; s != nullptr; s = s->next) {
    if (!audible(s)) continue;
    if (s->bus == nullptr) s->bus = buses->MainBus();
    float* destination = s->bus->buffer.Data();
    int32_t n = frames;
    int32_t offset = 0;
    s->lateStartFrames = 0;
    if (s->offset == 0 && lastMix > 0) {
      const int64_t delay = (s->playTimestamp - lastMix) * device->frequency / 1000000;
      if (delay >= 1 && delay < frames) {
        offset = static_cast<int32_t>(delay);
        n = frames - offset;
        s->lateStartFrames = n;
      }
    }
    int32_t ramp = n;
    if (s->justStarted) {
      s->appliedGain = s->gain;
      Mixer_CalcSourceParams(s, c, device, s->gain, &s->previous, spatialise);
      s->justStarted = false;
      ramp = 0;
    }
    MixParams current;
    Mixer_CalcSourceParams(s, c, device, s->gain, &current, spatialise);
    s->pitchFactor = current.pitch;
    const ALbuffer* b = s->buffer;
    const int32_t srcChannels = FormatChannels(b->format);
    const MixResampler resample = Mixer_FindResampler(srcChannels, FormatBytesPerSample(b->format));
    if (resample == nullptr) {
      DebugConsole().Output("no mixing function for %d source channels %d source bytes\n", srcChannels,
                            FormatBytesPerSample(b->format));
      continue;
    }
    const int32_t produced = resample(scratch, n, b, s, device);
    const float* previous = spatialise ? s->previous.gains : current.gains;
    Mixer_MixRamped(device, srcChannels, scratch, outChannels, destination, previous, current.gains, ramp, offset,
                    produced < n ? produced : n);
    s->previous = current;
    s->appliedGain = s->gain;
  }

  AudioBuffer* mixed = buses->OutputBuffer();
  mixed->Resize(outChannels, frames);
  buses->ProcessBuses(mixed, outChannels, frames);
  const float* in = mixed->Data();
  const size_t samples = static_cast<size_t>(frames) * outChannels;
  if (bytesPerSample == 2) {
    auto* out = static_cast<int16_t*>(output);
    for (size_t i = 0; i < samples; ++i) {
      float v = in[i] * 32768.0f;
      v = v > 32767.0f ? 32767.0f : (v < -32768.0f ? -32768.0f : v);
      out[i] = static_cast<int16_t>(v);
    }
  } else if (bytesPerSample == 4) {
    std::memcpy(output, in, samples * sizeof(float));
  }
  g_mixedBlocks.push_back(MixedBlock{output, frames, outChannels, bytesPerSample});
  g_lastMix = Timing_Microseconds();
}

void Mixer_AdvanceSources(ALCdevice_struct* device, int32_t frames) {
  ALCcontext_struct* c = alcGetCurrentContext();
  if (c == nullptr) return;
  uint32_t endedLocal[32];
  int32_t endedCount = 0;
  std::vector<uint32_t> endedMore;  // only when more than 32 end in one block
  {
    std::lock_guard<Mutex> lock(c->lock);
    for (ALsource* s = c->sourceFirst; s != nullptr; s = s->next) {
      if (s->state != AL_PLAYING || s->buffer == nullptr) continue;
      const int64_t m = s->lateStartFrames > 0 ? s->lateStartFrames : frames;
      const uint64_t step = static_cast<uint32_t>(StepOf(s, s->buffer, device));
      const uint64_t moved = static_cast<uint64_t>(m) * step + s->fraction;
      const uint64_t advance = moved >> kFractionBits;
      uint64_t position = s->offset + advance;
      s->fraction = static_cast<uint32_t>(moved & kFractionMask);
      bool ended = false;
      for (;;) {
        ALbuffer* b = s->buffer;
        if (s->looping && b->loopEnd > b->loopStart && position >= b->loopEnd && position - advance < b->loopEnd) {
          position = (position - b->loopEnd) % (b->loopEnd - b->loopStart) + b->loopStart;
          continue;
        }
        if (position < b->frameCount) break;
        if (s->queueFirst != nullptr && b->queueNext != nullptr) {
          position -= b->frameCount;
          s->buffer = b->queueNext;
          ++s->processed;
          continue;
        }
        if (s->queueFirst != nullptr) ++s->processed;
        ended = true;
        break;
      }
      if (ended) {
        s->state = AL_STOPPED;
        s->offset = 0;
        s->fraction = 0;
        if (endedCount < 32) endedLocal[endedCount++] = s->id; else endedMore.push_back(s->id);
      } else {
        s->offset = static_cast<uint32_t>(position);
      }
      s->lateStartFrames = 0;
    }
    g_mixedBlocks.clear();
  }
  if (endedCount > 0) EndOfPlayback().ReportEnded(endedLocal, endedCount);
  if (!endedMore.empty()) EndOfPlayback().ReportEnded(endedMore.data(), static_cast<int32_t>(endedMore.size()));
}

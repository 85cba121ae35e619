// The effect DSP: buffers, parameter tables, smoothing, and the gain,
// bitcrusher, delay, reverb, tremolo, filter and equaliser instances.
#include "runner/audio/audio_effects.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runner/audio/al.h"
#include "runner/audio/audio_device.h"

namespace {

constexpr float kFltMax = 3.4028235e38f;
constexpr float kGainSmoothing = 0.974160f;       // e^-0.02617994
constexpr float kSlowSmoothing = 0.991311f;       // e^-0.008726646
constexpr int32_t kMaxEffectChannels = 8;

const EffectParamInfo kBypass = {"bypass", 0, 1, 0, 1};
const EffectParamInfo kBitcrusherRows[] = {kBypass, {"gain", 0, kFltMax, 1.0f, 0}, {"factor", 1, 100, 20, 1},
                                           {"resolution", 2, 16, 8, 1}, {"mix", 0, 1, 0.8f, 0}};
const EffectParamInfo kDelayRows[] = {kBypass, {"time", 0, 5, 0.2f, 0}, {"feedback", 0, 1, 0.5f, 0},
                                      {"mix", 0, 1, 0.35f, 0}};
const EffectParamInfo kGainRows[] = {kBypass, {"gain", 0, kFltMax, 0.5f, 0}};
const EffectParamInfo kHpfRows[] = {kBypass, {"cutoff", 10, 20000, 1500, 0}, {"q", 1, 100, 1.5f, 0}};
const EffectParamInfo kLpfRows[] = {kBypass, {"cutoff", 10, 20000, 500, 0}, {"q", 1, 100, 1.5f, 0}};
const EffectParamInfo kReverbRows[] = {kBypass, {"size", 0, 1, 0.7f, 0}, {"damp", 0, 1, 0.1f, 0},
                                       {"mix", 0, 1, 0.35f, 0}};
const EffectParamInfo kTremoloRows[] = {kBypass, {"rate", 0, 20, 5, 0}, {"intensity", 0, 1, 1, 0},
                                        {"offset", 0, 1, 0, 0}, {"shape", 0, 4, 0, 1}};
const EffectParamInfo kPeakRows[] = {kBypass, {"freq", 10, 20000, 1500, 0}, {"q", 1, 100, 1, 0},
                                     {"gain", 0.000001f, kFltMax, 0.01f, 0}};
const EffectParamInfo kHiShelfRows[] = {kBypass, {"freq", 10, 20000, 5000, 0}, {"q", 1, 100, 1, 0},
                                        {"gain", 0.000001f, kFltMax, 0.01f, 0}};
const EffectParamInfo kLoShelfRows[] = {kBypass, {"freq", 10, 20000, 500, 0}, {"q", 1, 100, 1, 0},
                                        {"gain", 0.000001f, kFltMax, 0.01f, 0}};
const EffectParamInfo kEqRows[] = {kBypass};

bool IsFilter(int32_t type) {
  return type == AUDIO_EFFECT_HPF2 || type == AUDIO_EFFECT_LPF2 || type == AUDIO_EFFECT_PEAKEQ ||
         type == AUDIO_EFFECT_HISHELF || type == AUDIO_EFFECT_LOSHELF;
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

EffectParamTable AudioEffect_ParamTable(int32_t type) {
  switch (type) {
    case AUDIO_EFFECT_BITCRUSHER: return {kBitcrusherRows, 5};
    case AUDIO_EFFECT_DELAY: return {kDelayRows, 4};
    case AUDIO_EFFECT_GAIN: return {kGainRows, 2};
    case AUDIO_EFFECT_HPF2: return {kHpfRows, 3};
    case AUDIO_EFFECT_LPF2: return {kLpfRows, 3};
    case AUDIO_EFFECT_REVERB1: return {kReverbRows, 4};
    case AUDIO_EFFECT_TREMOLO: return {kTremoloRows, 5};
    case AUDIO_EFFECT_PEAKEQ: return {kPeakRows, 4};
    case AUDIO_EFFECT_HISHELF: return {kHiShelfRows, 4};
    case AUDIO_EFFECT_LOSHELF: return {kLoShelfRows, 4};
    case AUDIO_EFFECT_EQ: return {kEqRows, 1};
    default: return {nullptr, 0};
  }
}

const char* AudioEffect_ClassName(int32_t type) {
  static const char* const kNames[] = {"BitcrusherEffect", "DelayEffect", "GainEffect",   "HPF2Effect",
                                       "LPF2Effect",       "Reverb1Effect", "TremoloEffect", "PeakEQEffect",
                                       "HiShelfEffect",    "LoShelfEffect", "EQEffect"};
  return type >= 0 && type < kAudioEffectTypeCount ? kNames[type] : nullptr;
}

float AudioEffect_ClampParam(int32_t type, int32_t row, float value) {
  const EffectParamTable table = AudioEffect_ParamTable(type);
  if (row < 0 || row >= table.count) return value;
  const EffectParamInfo& info = table.rows[row];
  if (IsFilter(type) && row == 1) {
    // Frequencies are held at half the output rate.
    if (!(value >= info.minimum)) return info.minimum;
    const float nyquist = static_cast<float>(Audio_OutputSampleRate()) / 2.0f;
    return std::min(value, std::min(info.maximum, nyquist));
  }
  float v = std::isnan(value) ? info.minimum : Clamp(value, info.minimum, info.maximum);
  if (info.isInteger) v = std::floor(v);
  return v;
}

int32_t Audio_OutputSampleRate() {
  ALCcontext_struct* c = alcGetCurrentContext();
  return (c != nullptr && c->device != nullptr) ? c->device->frequency : 48000;
}

int32_t Audio_OutputChannelCount() {
  ALCcontext_struct* c = alcGetCurrentContext();
  return (c != nullptr && c->device != nullptr) ? FormatChannels(c->device->format) : 2;
}

// --- Buffers ----------------------------------------------------------------------------------------

AudioBuffer::~AudioBuffer() { Free(); }

void AudioBuffer::Free() {
  std::free(data_);
  data_ = nullptr;
  capacity_ = channels_ = frames_ = 0;
}

void AudioBuffer::Resize(int64_t channels, int64_t frames) {
  channels = std::max<int64_t>(channels, 1);
  frames = std::max<int64_t>(frames, 1);
  if (channels * frames > capacity_) {
    std::free(data_);
    data_ = static_cast<float*>(std::malloc(static_cast<size_t>(channels * frames) * sizeof(float)));
    capacity_ = channels * frames;
  }
  channels_ = channels;
  frames_ = frames;
  std::memset(data_, 0, static_cast<size_t>(channels * frames) * sizeof(float));
}

float AudioBuffer::Get(int64_t channel, int64_t frame) const {
  if (channel < 0 || channel >= channels_ || frame < 0 || frame >= frames_) return 0.0f;
  return data_[frame * channels_ + channel];
}

void AudioBuffer::Set(int64_t channel, int64_t frame, float value) {
  if (channel < 0 || channel >= channels_ || frame < 0 || frame >= frames_) return;
  data_[frame * channels_ + channel] = value;
}

void DelayLine::Resize(int64_t channels, int64_t frames) {
  AudioBuffer::Resize(channels, frames);
  for (int64_t& w : writePosition) w = 0;
}

// --- Smoothing --------------------------------------------------------------------------------------

void RampedValue::Start(float value) {
  target = current = value;
  step = 0.0f;
  framesLeft = 0;
}

void RampedValue::SetTarget(float value) {
  target = value;
  framesLeft = length;
  step = (target - current) / static_cast<float>(length);
}

float RampedValue::Next() {
  if (framesLeft > 0) {
    --framesLeft;
    current += step;
    if (framesLeft == 0) current = target, step = 0.0f;
  } else {
    current = target;
    step = 0.0f;
  }
  return current;
}

// --- Gain --------------------------------------------------------------------------------------------

GainEffect::GainEffect(float gain)
    : target(gain), oneMinusA(1.0f - kGainSmoothing), a(kGainSmoothing), current(gain) {}

void GainEffect::Process(float* samples, int32_t channels, int32_t frames) {
  for (int32_t f = 0; f < frames; ++f) {
    current = oneMinusA * target + a * current;
    if (bypass) continue;
    float* frame = samples + static_cast<size_t>(f) * channels;
    for (int32_t c = 0; c < channels; ++c) frame[c] *= current;
  }
}

void GainEffect::SetParam(int32_t index, float value) {
  if (index == 0) return SetBypass(value);
  if (index == 1) target = current = AudioEffect_ClampParam(AUDIO_EFFECT_GAIN, 1, value);
}

// --- Bitcrusher ---------------------------------------------------------------------------------------

BitcrusherEffect::BitcrusherEffect(const float* v)
    : gainTarget(v[1]), oneMinusA(1.0f - kSlowSmoothing), a(kSlowSmoothing), gain(v[1]) {
  SetBypass(v[0]);
  factor = static_cast<int32_t>(AudioEffect_ClampParam(AUDIO_EFFECT_BITCRUSHER, 2, v[2]));
  resolution = static_cast<int32_t>(AudioEffect_ClampParam(AUDIO_EFFECT_BITCRUSHER, 3, v[3]));
  mix.Start(AudioEffect_ClampParam(AUDIO_EFFECT_BITCRUSHER, 4, v[4]));
}

void BitcrusherEffect::Process(float* samples, int32_t channels, int32_t frames) {
  const int32_t n = std::min(channels, kMaxEffectChannels);
  const float levels = std::ldexp(1.0f, resolution - 1);
  for (int32_t f = 0; f < frames; ++f) {
    gain = oneMinusA * gainTarget + a * gain;
    const float m = mix.Next();
    float* frame = samples + static_cast<size_t>(f) * channels;
    for (int32_t j = 0; j < n; ++j) {
      if (holdCounter == 0) held[j] = Clamp(gain * frame[j], -1.0f, 1.0f);
      if (bypass) continue;
      const float h = held[j] > 0.0f ? levels - 1.0f : levels;
      held[j] = std::round(h * held[j]) / h;
      frame[j] = (1.0f - m) * frame[j] + m * held[j];
    }
    holdCounter = (holdCounter + 1) % factor;
  }
}

void BitcrusherEffect::SetParam(int32_t index, float value) {
  const float v = AudioEffect_ClampParam(AUDIO_EFFECT_BITCRUSHER, index, value);
  switch (index) {
    case 0: SetBypass(value); break;
    case 1: gainTarget = v; break;
    case 2: factor = static_cast<int32_t>(v); holdCounter %= factor; break;
    case 3: resolution = static_cast<int32_t>(v); break;
    case 4: mix.SetTarget(v); break;
    default: break;
  }
}

// --- Delay -------------------------------------------------------------------------------------------

DelayEffect::DelayEffect(const float* v) : sampleRate(Audio_OutputSampleRate()) {
  SetBypass(v[0]);
  time.Start(AudioEffect_ClampParam(AUDIO_EFFECT_DELAY, 1, v[1]));
  feedback.Start(AudioEffect_ClampParam(AUDIO_EFFECT_DELAY, 2, v[2]));
  mix.Start(AudioEffect_ClampParam(AUDIO_EFFECT_DELAY, 3, v[3]));
  line.Resize(Audio_OutputChannelCount(), static_cast<int64_t>(sampleRate) * 5 + 1);
}

void DelayEffect::Process(float* samples, int32_t channels, int32_t frames) {
  const int32_t n = std::min<int32_t>(std::min(channels, kMaxEffectChannels), static_cast<int32_t>(line.Channels()));
  const int64_t length = line.Frames();
  float* data = line.Data();
  const int64_t lineChannels = line.Channels();
  for (int32_t f = 0; f < frames; ++f) {
    const float t = time.Next();
    const float fb = feedback.Next();
    const float m = bypass ? (mix.Next(), 0.0f) : mix.Next();
    float* frame = samples + static_cast<size_t>(f) * channels;
    const float d = static_cast<float>(sampleRate) * t;
    const int64_t i = static_cast<int64_t>(d);
    const float part = d - static_cast<float>(i);
    for (int32_t j = 0; j < n; ++j) {
      int64_t& w = line.writePosition[j];
      int64_t ia = w - i;
      while (ia < 0) ia += length;
      int64_t ib = ia - 1;
      if (ib < 0) ib += length;
      const float A = data[ia * lineChannels + j];
      const float B = data[ib * lineChannels + j];
      w = (w + 1) % length;
      const float y = A + (B - A) * part;
      data[w * lineChannels + j] = fb * y + frame[j];
      frame[j] = (1.0f - m) * frame[j] + m * y;
    }
  }
}

void DelayEffect::SetParam(int32_t index, float value) {
  const float v = AudioEffect_ClampParam(AUDIO_EFFECT_DELAY, index, value);
  switch (index) {
    case 0: SetBypass(value); break;
    case 1: time.SetTarget(v); break;
    case 2: feedback.SetTarget(v); break;
    case 3: mix.SetTarget(v); break;
    default: break;
  }
}

// --- Reverb ---------------------------------------------------------------------------------------------

namespace {
constexpr int32_t kCombLengths[8] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr int32_t kAllPassLengths[4] = {556, 441, 341, 225};
constexpr int32_t kStereoSpread = 23;
}  // namespace

Reverb1Effect::Reverb1Effect(const float* v) {
  for (int32_t ch = 0; ch < 8; ++ch) {
    const int32_t spread = (ch % 2 == 1) ? kStereoSpread : 0;
    for (int32_t i = 0; i < 8; ++i) {
      Comb& comb = combs[ch * 8 + i];
      comb.length = kCombLengths[i] + spread;
      comb.buffer = static_cast<float*>(std::calloc(static_cast<size_t>(comb.length), sizeof(float)));
    }
    for (int32_t i = 0; i < 4; ++i) {
      AllPass& pass = allPasses[ch * 4 + i];
      pass.length = kAllPassLengths[i] + spread;
      pass.buffer = static_cast<float*>(std::calloc(static_cast<size_t>(pass.length), sizeof(float)));
    }
  }
  SetBypass(v[0]);
  SetParam(1, v[1]);
  SetParam(2, v[2]);
  mix.Start(AudioEffect_ClampParam(AUDIO_EFFECT_REVERB1, 3, v[3]));
}

Reverb1Effect::~Reverb1Effect() {
  for (Comb& c : combs) std::free(c.buffer);
  for (AllPass& p : allPasses) std::free(p.buffer);
}

void Reverb1Effect::Process(float* samples, int32_t channels, int32_t frames) {
  const int32_t n = std::min(channels, kMaxEffectChannels);
  for (int32_t f = 0; f < frames; ++f) {
    const float m = bypass ? (mix.Next(), 0.0f) : mix.Next();
    float* frame = samples + static_cast<size_t>(f) * channels;
    for (int32_t j = 0; j < n; ++j) {
      const float in = frame[j] * 0.015f;
      float s = 0.0f;
      for (int32_t i = 0; i < 8; ++i) {
        Comb& c = combs[j * 8 + i];
        const float out = c.buffer[c.index];
        c.store = out * c.damp2 + c.store * c.damp1;
        c.buffer[c.index] = in + c.store * c.feedback;
        if (++c.index >= c.length) c.index = 0;
        s += out;
      }
      for (int32_t i = 0; i < 4; ++i) {
        AllPass& p = allPasses[j * 4 + i];
        const float out = p.buffer[p.index];
        p.buffer[p.index] = s + out * p.feedback;
        if (++p.index >= p.length) p.index = 0;
        s = out - s;
      }
      frame[j] = (1.0f - m) * frame[j] + m * s;
    }
  }
}

void Reverb1Effect::SetParam(int32_t index, float value) {
  const float v = AudioEffect_ClampParam(AUDIO_EFFECT_REVERB1, index, value);
  switch (index) {
    case 0: SetBypass(value); break;
    case 1:
      roomFeedback = Clamp(v * 0.28f + 0.7f, 0.0f, 1.0f);
      for (Comb& c : combs) c.feedback = roomFeedback;
      break;
    case 2:
      damping = Clamp(v * 0.4f, 0.0f, 1.0f);
      for (Comb& c : combs) c.damp1 = damping, c.damp2 = 1.0f - damping;
      break;
    case 3: mix.SetTarget(v); break;
    default: break;
  }
}

// --- Tremolo and its oscillator --------------------------------------------------------------------------

namespace {

constexpr int32_t kTableSize = 512;

const float* Wavetables() {
  static const auto* tables = [] {
    auto* t = new float[5 * kTableSize];
    for (int32_t n = 0; n < kTableSize; ++n) {
      const double x = static_cast<double>(n) / kTableSize;
      t[0 * kTableSize + n] = static_cast<float>(1.0 - x);
      t[1 * kTableSize + n] = static_cast<float>(x);
      t[2 * kTableSize + n] = static_cast<float>((std::sin(2.0 * M_PI * x - M_PI / 2.0) + 1.0) * 0.5);
      t[3 * kTableSize + n] = x < 0.5 ? 0.0f : 1.0f;
      t[4 * kTableSize + n] = static_cast<float>(x < 0.5 ? 2.0 * x : 2.0 - 2.0 * x);
    }
    return t;
  }();
  return tables;
}

}  // namespace

WavetableLFO::WavetableLFO() { Wavetables(); }

float WavetableLFO::Sample() {
  const float* table = Wavetables() + shape * kTableSize;
  const float p = Clamp(phase, 0.0f, 1.0f) * kTableSize;
  int32_t n = static_cast<int32_t>(p);
  const float f = p - static_cast<float>(n);
  if (n >= kTableSize) n = 0;
  const float A = table[n];
  const float B = table[n + 1 < kTableSize ? n + 1 : 0];
  phase += increment;
  while (phase >= 1.0f) phase -= 1.0f;
  return A + (B - A) * f;
}

void WavetableLFO::SetFrequency(float hz) {
  frequency = Clamp(hz, 0.0f, 20.0f);
  increment = frequency / static_cast<float>(sampleRate);
}

void WavetableLFO::SetSampleRate(int64_t rate) {
  sampleRate = rate > 0 ? rate : 48000;
  increment = frequency / static_cast<float>(sampleRate);
}

void WavetableLFO::SetShape(int32_t s) { shape = std::clamp(s, 0, 4); }

void WavetableLFO::SetPhaseOffset(float offset) {
  offset = Clamp(offset, 0.0f, 1.0f);
  phase += offset - phaseOffset;
  while (phase >= 1.0f) phase -= 1.0f;
  while (phase < 0.0f) phase += 1.0f;
  phaseOffset = offset;
}

TremoloEffect::TremoloEffect(const float* v)
    : intensityTarget(0), oneMinusA(1.0f - kSlowSmoothing), a(kSlowSmoothing), intensity(0) {
  SetBypass(v[0]);
  SetParam(1, v[1]);
  SetParam(3, v[3]);
  SetParam(4, v[4]);
  intensityTarget = intensity = AudioEffect_ClampParam(AUDIO_EFFECT_TREMOLO, 2, v[2]);
  for (WavetableLFO& lfo : lfos) lfo.SetSampleRate(Audio_OutputSampleRate());
}

void TremoloEffect::Process(float* samples, int32_t channels, int32_t frames) {
  const int32_t n = std::min(channels, kMaxEffectChannels);
  for (int32_t f = 0; f < frames; ++f) {
    intensity = oneMinusA * intensityTarget + a * intensity;
    float* frame = samples + static_cast<size_t>(f) * channels;
    for (int32_t j = 0; j < n; ++j) {
      const float v = lfos[j].Sample();
      if (!bypass) frame[j] = (1.0f - intensity) * frame[j] + frame[j] * v * intensity;
    }
  }
}

void TremoloEffect::SetParam(int32_t index, float value) {
  const float v = AudioEffect_ClampParam(AUDIO_EFFECT_TREMOLO, index, value);
  switch (index) {
    case 0: SetBypass(value); break;
    case 1: for (WavetableLFO& lfo : lfos) lfo.SetFrequency(v); break;
    case 2: intensityTarget = v; break;
    case 3: for (int32_t j = 1; j < 8; j += 2) lfos[j].SetPhaseOffset(v); break;
    case 4: for (WavetableLFO& lfo : lfos) lfo.SetShape(static_cast<int32_t>(v)); break;
    default: break;
  }
}

// --- Filters -------------------------------------------------------------------------------------------

BiquadEffect::BiquadEffect(int32_t t, const float* v) : type(t) {
  SetBypass(v[0]);
  frequency = AudioEffect_ClampParam(type, 1, v[1]);
  q = AudioEffect_ClampParam(type, 2, v[2]);
  if (type != AUDIO_EFFECT_HPF2 && type != AUDIO_EFFECT_LPF2) gain = AudioEffect_ClampParam(type, 3, v[3]);
  UpdateCoefficients();
}

void BiquadEffect::UpdateCoefficients() {
  const float rate = static_cast<float>(Audio_OutputSampleRate());
  const float w0 = 2.0f * 3.1415927f * frequency / rate;
  float c, s;
  if (type == AUDIO_EFFECT_HPF2 || type == AUDIO_EFFECT_LPF2) {
    c = static_cast<float>(std::cos(static_cast<double>(w0)));
    s = static_cast<float>(std::sin(static_cast<double>(w0)));
  } else {
    c = std::cos(w0);
    s = std::sin(w0);
  }
  const float alpha = s / (2.0f * q);
  const float A = std::sqrt(gain);
  float a0;
  switch (type) {
    case AUDIO_EFFECT_LPF2:
      a0 = 1.0f + alpha;
      b0 = b2 = (1.0f - c) / 2.0f / a0;
      b1 = (1.0f - c) / a0;
      a1 = -2.0f * c / a0;
      a2 = (1.0f - alpha) / a0;
      break;
    case AUDIO_EFFECT_HPF2:
      a0 = 1.0f + alpha;
      b0 = b2 = (1.0f + c) / 2.0f / a0;
      b1 = -(1.0f + c) / a0;
      a1 = -2.0f * c / a0;
      a2 = (1.0f - alpha) / a0;
      break;
    case AUDIO_EFFECT_PEAKEQ:
      a0 = 1.0f + alpha / A;
      b0 = (1.0f + alpha * A) / a0;
      b1 = a1 = -2.0f * c / a0;
      b2 = (1.0f - alpha * A) / a0;
      a2 = (1.0f - alpha / A) / a0;
      break;
    case AUDIO_EFFECT_LOSHELF: {
      const float k = 2.0f * std::sqrt(A) * alpha;
      a0 = (A + 1) + (A - 1) * c + k;
      b0 = A * ((A + 1) - (A - 1) * c + k) / a0;
      b1 = 2 * A * ((A - 1) - (A + 1) * c) / a0;
      b2 = A * ((A + 1) - (A - 1) * c - k) / a0;
      a1 = -2 * ((A - 1) + (A + 1) * c) / a0;
      a2 = ((A + 1) + (A - 1) * c - k) / a0;
      break;
    }
    case AUDIO_EFFECT_HISHELF: {
      const float k = 2.0f * std::sqrt(A) * alpha;
      a0 = (A + 1) - (A - 1) * c + k;
      b0 = A * ((A + 1) + (A - 1) * c + k) / a0;
      b1 = -2 * A * ((A - 1) + (A + 1) * c) / a0;
      b2 = A * ((A + 1) + (A - 1) * c - k) / a0;
      a1 = 2 * ((A - 1) - (A + 1) * c) / a0;
      a2 = ((A + 1) - (A - 1) * c - k) / a0;
      break;
    }
    default:
      break;
  }
}

void BiquadEffect::Process(float* samples, int32_t channels, int32_t frames) {
  const int32_t n = std::min(channels, kMaxEffectChannels);
  for (int32_t f = 0; f < frames; ++f) {
    float* frame = samples + static_cast<size_t>(f) * channels;
    for (int32_t j = 0; j < n; ++j) {
      History& h = history[j];
      const float x = frame[j];
      const float y = b0 * x + b1 * h.x1 + b2 * h.x2 - a1 * h.y1 - a2 * h.y2;
      h.x2 = h.x1, h.x1 = x, h.y2 = h.y1, h.y1 = y;
      if (!bypass) frame[j] = y;
    }
  }
}

void BiquadEffect::SetParam(int32_t index, float value) {
  const float v = AudioEffect_ClampParam(type, index, value);
  switch (index) {
    case 0: SetBypass(value); return;
    case 1: frequency = v; break;
    case 2: q = v; break;
    case 3:
      if (type == AUDIO_EFFECT_HPF2 || type == AUDIO_EFFECT_LPF2) return;
      gain = v;
      break;
    default: return;
  }
  UpdateCoefficients();
}

// --- Equaliser ---------------------------------------------------------------------------------------------

void EQEffect::Process(float* samples, int32_t channels, int32_t frames) {
  // The dry copy keeps the block's own layout, so the bypass restores it
  // sample for sample; each band works on its first 8 channels.
  dry.Resize(channels, frames);
  std::memcpy(dry.Data(), samples, static_cast<size_t>(channels) * frames * sizeof(float));
  for (std::weak_ptr<AudioEffect>& band : bands) {
    if (std::shared_ptr<AudioEffect> held = band.lock()) held->Process(samples, channels, frames);
  }
  if (bypass) std::memcpy(samples, dry.Data(), static_cast<size_t>(channels) * frames * sizeof(float));
}

void EQEffect::SetParam(int32_t index, float value) {
  if (index == 0) SetBypass(value);
}

std::shared_ptr<AudioEffect> AudioEffect_CreateByType(int32_t type, const float* values) {
  switch (type) {
    case AUDIO_EFFECT_BITCRUSHER: return std::make_shared<BitcrusherEffect>(values);
    case AUDIO_EFFECT_DELAY: return std::make_shared<DelayEffect>(values);
    case AUDIO_EFFECT_GAIN: {
      auto g = std::make_shared<GainEffect>(AudioEffect_ClampParam(AUDIO_EFFECT_GAIN, 1, values[1]));
      g->SetBypass(values[0]);
      return g;
    }
    case AUDIO_EFFECT_HPF2: case AUDIO_EFFECT_LPF2: case AUDIO_EFFECT_PEAKEQ:
    case AUDIO_EFFECT_HISHELF: case AUDIO_EFFECT_LOSHELF:
      return std::make_shared<BiquadEffect>(type, values);
    case AUDIO_EFFECT_REVERB1: return std::make_shared<Reverb1Effect>(values);
    case AUDIO_EFFECT_TREMOLO: return std::make_shared<TremoloEffect>(values);
    default: return nullptr;
  }
}

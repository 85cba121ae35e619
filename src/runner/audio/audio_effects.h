// The effects that run on bus buffers: the DSP instances (gain, bitcrusher,
// delay, reverb, tremolo, the second-order filters and the equaliser) and the
// float sample buffer they work on. Each processes interleaved 32-bit floats
// in place, at most 8 channels, and allocates nothing while processing.
// Parameters arrive from the game thread through SetParam between blocks.
#pragma once

#include <cstdint>
#include <memory>

// --- Buffers -------------------------------------------------------------------------------------
// Interleaved float samples; sample (channel c, frame f) is at f * channels + c.
class AudioBuffer {
 public:
  AudioBuffer() = default;
  virtual ~AudioBuffer();
  AudioBuffer(const AudioBuffer&) = delete;
  AudioBuffer& operator=(const AudioBuffer&) = delete;
  // Each dimension at least 1; storage grows only when channels x frames
  // passes its capacity, so the mix thread does not allocate in steady
  // state; the current channels x frames samples are cleared.
  virtual void Resize(int64_t channels, int64_t frames);
  float Get(int64_t channel, int64_t frame) const;  // 0 outside
  void Set(int64_t channel, int64_t frame, float value);  // ignored outside
  float* Data() { return data_; }
  const float* Data() const { return data_; }
  int64_t Channels() const { return channels_; }
  int64_t Frames() const { return frames_; }
  void Free();

 protected:
  float* data_ = nullptr;
  int64_t capacity_ = 0;  // samples
  int64_t channels_ = 0;
  int64_t frames_ = 0;
};

// A delay line: a buffer of channels x frames with one write position per
// channel. Resizing keeps nothing and rewinds every channel.
class DelayLine : public AudioBuffer {
 public:
  void Resize(int64_t channels, int64_t frames) override;
  int64_t writePosition[8] = {};
};

// --- Effect types and parameters ------------------------------------------------------------------
enum AudioEffectType : int32_t {
  AUDIO_EFFECT_BITCRUSHER = 0,
  AUDIO_EFFECT_DELAY = 1,
  AUDIO_EFFECT_GAIN = 2,
  AUDIO_EFFECT_HPF2 = 3,
  AUDIO_EFFECT_LPF2 = 4,
  AUDIO_EFFECT_REVERB1 = 5,
  AUDIO_EFFECT_TREMOLO = 6,
  AUDIO_EFFECT_PEAKEQ = 7,
  AUDIO_EFFECT_HISHELF = 8,
  AUDIO_EFFECT_LOSHELF = 9,
  AUDIO_EFFECT_EQ = 10,
};
constexpr int32_t kAudioEffectTypeCount = 11;

// One parameter row; row 0 of every table is "bypass".
struct EffectParamInfo {
  const char* name;
  float minimum;
  float maximum;
  float defaultValue;
  int32_t isInteger;
};
struct EffectParamTable {
  const EffectParamInfo* rows;
  int32_t count;
};
// The rows of a type (0..10), and the class name of its DSP ("GainEffect").
EffectParamTable AudioEffect_ParamTable(int32_t type);
const char* AudioEffect_ClassName(int32_t type);
// A value clamped into its row (integers floored); filter frequency rows are
// also held at half the output rate.
float AudioEffect_ClampParam(int32_t type, int32_t row, float value);

// The output sample rate effects compute with: the open device's, else 48000.
int32_t Audio_OutputSampleRate();
// The open device's output channel count, 2 when none.
int32_t Audio_OutputChannelCount();

// --- Smoothing -----------------------------------------------------------------------------------
// A linear glide to a new target over 720 frames.
struct RampedValue {
  float target = 0.0f;
  float current = 0.0f;
  float step = 0.0f;
  int64_t framesLeft = 0;
  int64_t length = 720;
  void Start(float value);  // no glide: current = target
  void SetTarget(float value);
  float Next();             // advances one frame
};

// --- Instances ------------------------------------------------------------------------------------
class AudioEffect {
 public:
  virtual ~AudioEffect() = default;
  virtual void Process(float* samples, int32_t channels, int32_t frames) = 0;
  virtual void SetParam(int32_t index, float value) = 0;
  void SetBypass(float value) { bypass = !(value == 0.0f); }  // NaN bypasses too
  bool bypass = false;
};

class GainEffect : public AudioEffect {
 public:
  explicit GainEffect(float gain = 0.5f);
  void Process(float* samples, int32_t channels, int32_t frames) override;
  void SetParam(int32_t index, float value) override;
  float target;
  float oneMinusA;
  float a;
  float current;
};

class BitcrusherEffect : public AudioEffect {
 public:
  explicit BitcrusherEffect(const float* values);
  void Process(float* samples, int32_t channels, int32_t frames) override;
  void SetParam(int32_t index, float value) override;
  float gainTarget;
  float oneMinusA;
  float a;
  float gain;
  int32_t factor = 20;
  int32_t resolution = 8;
  RampedValue mix;
  float held[8] = {};
  int32_t holdCounter = 0;
};

class DelayEffect : public AudioEffect {
 public:
  explicit DelayEffect(const float* values);
  void Process(float* samples, int32_t channels, int32_t frames) override;
  void SetParam(int32_t index, float value) override;
  RampedValue time;
  RampedValue feedback;
  RampedValue mix;
  DelayLine line;
  int32_t sampleRate;
};

class Reverb1Effect : public AudioEffect {
 public:
  explicit Reverb1Effect(const float* values);
  ~Reverb1Effect() override;
  void Process(float* samples, int32_t channels, int32_t frames) override;
  void SetParam(int32_t index, float value) override;
  struct Comb {
    float damp1 = 0, damp2 = 1, feedback = 0, store = 0;
    float* buffer = nullptr;
    int64_t index = 0;
    int64_t length = 0;
  };
  struct AllPass {
    float feedback = 0.5f;
    float* buffer = nullptr;
    int64_t index = 0;
    int64_t length = 0;
  };
  float roomFeedback = 0;
  float damping = 0;
  RampedValue mix;
  Comb combs[64];
  AllPass allPasses[32];
};

class WavetableLFO {
 public:
  WavetableLFO();
  float Sample();
  void SetFrequency(float hz);
  void SetSampleRate(int64_t rate);
  void SetShape(int32_t shape);
  void SetPhaseOffset(float offset);
  int64_t sampleRate = 48000;
  int32_t shape = 0;
  float frequency = 1.0f;
  float phase = 0.0f;
  float increment = 0.0f;
  float phaseOffset = 0.0f;
};

class TremoloEffect : public AudioEffect {
 public:
  explicit TremoloEffect(const float* values);
  void Process(float* samples, int32_t channels, int32_t frames) override;
  void SetParam(int32_t index, float value) override;
  float intensityTarget;
  float oneMinusA;
  float a;
  float intensity;
  WavetableLFO lfos[8];
};

// The five second-order filters share one design (direct form I biquads).
class BiquadEffect : public AudioEffect {
 public:
  BiquadEffect(int32_t type, const float* values);
  void Process(float* samples, int32_t channels, int32_t frames) override;
  void SetParam(int32_t index, float value) override;
  void UpdateCoefficients();
  int32_t type;
  float frequency = 0, q = 1, gain = 1;
  float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  struct History {
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  } history[8];
};

// The equaliser runs its eight bands (owned by their structs) in order and
// keeps the dry block for its own bypass.
class EQEffect : public AudioEffect {
 public:
  void Process(float* samples, int32_t channels, int32_t frames) override;
  void SetParam(int32_t index, float value) override;
  std::weak_ptr<AudioEffect> bands[8];
  AudioBuffer dry;
};

// A new instance of type 0..9 from one value per parameter row.
std::shared_ptr<AudioEffect> AudioEffect_CreateByType(int32_t type, const float* values);

#include "runner/core/random.h"

#include <array>

namespace {

constexpr uint32_t kTemperMask = 0xDA442D24u;

struct Generator {
  std::array<uint32_t, 16> words;
  uint32_t index;
};

constexpr Generator Seeded(uint32_t seed) {
  Generator g{};
  uint32_t v = seed;
  for (uint32_t& word : g.words) {
    v = (v * 214013u + 2531011u) >> 16;
    word = v;
  }
  g.index = 0;
  return g;
}

// A game that never seeds draws the series of seed 0 on every run.
Generator g_state = Seeded(0);
RandomSource g_source = nullptr;

}  // namespace

uint32_t RandomSeed = 0;

uint32_t Random_SetSeed(uint32_t seed) {
  RandomSeed = seed;
  g_state = Seeded(seed);
  return seed;
}

uint32_t Random_Next() {
  if (g_source) return g_source();
  std::array<uint32_t, 16>& s = g_state.words;
  uint32_t i = g_state.index;
  uint32_t a = s[i];
  uint32_t c = s[(i + 13) & 15];
  uint32_t b = a ^ c ^ (a << 16) ^ (c << 15);
  c = s[(i + 9) & 15];
  c ^= c >> 11;
  a = s[i] = b ^ c;
  uint32_t d = a ^ ((a << 5) & kTemperMask);
  i = (i + 15) & 15;
  a = s[i];
  s[i] = a ^ b ^ d ^ (a << 2) ^ (b << 18) ^ (c << 28);
  g_state.index = i;
  return s[i];
}

uint32_t Random_Int(int32_t n) {
  // |INT32_MIN| only fits unsigned; 0 would divide by zero.
  uint32_t m = n < 0 ? 0u - static_cast<uint32_t>(n) : static_cast<uint32_t>(n);
  if (m == 0) return 0;
  return Random_Next() % m;
}

double Random_Float(double x) {
  double unit = static_cast<double>(Random_Next()) * (1.0 / 4294967296.0);
  return x == 1.0 ? unit : unit * x;
}

void Random_SaveState(RandomState* record) {
  for (int k = 0; k < 16; ++k) record->words[k] = g_state.words[k];
  record->index = g_state.index;
  record->seed = static_cast<int32_t>(RandomSeed);
}

void Random_RestoreState(const RandomState* record) {
  for (int k = 0; k < 16; ++k) g_state.words[k] = record->words[k];
  g_state.index = record->index & 15;  // a bad index must not read outside the words
  RandomSeed = static_cast<uint32_t>(record->seed);
}

void Random_SetSource(RandomSource source) { g_source = source; }

// The runner's one random generator: WELL512 over 16 words, seeded by a
// linear congruential fill. It is a process-wide state used from the main
// thread only; the rollback layer saves and restores it, and tests can stand
// a source of their own in for it.
#pragma once

#include <cstdint>

struct RandomState {
  uint32_t words[16];
  uint32_t index;
  int32_t seed;
};

// The seed last given to Random_SetSeed (0 before any seeding).
extern uint32_t RandomSeed;

// Refills the state from seed and restarts the series; returns the seed.
uint32_t Random_SetSeed(uint32_t seed);
uint32_t Random_Next();
// Random_Next modulo |n|, in [0, |n|); 0 for n = 0.
uint32_t Random_Int(int32_t n);
// In [0, x) for x > 0: Random_Next x 2^-32 x x.
double Random_Float(double x);

void Random_SaveState(RandomState* record);
void Random_RestoreState(const RandomState* record);

// Test seam: while set, Random_Next returns the source's values and leaves
// the generator's state alone. Null restores the generator.
using RandomSource = uint32_t (*)();
void Random_SetSource(RandomSource source);

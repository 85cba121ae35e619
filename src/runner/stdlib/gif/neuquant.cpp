// NeuQuant, the GIF capture's palette learner (see neuquant.h).
#include "runner/stdlib/gif/neuquant.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr int kReserved = 3;                    // black, white, background
constexpr int kLearnable = NeuQuant::kNetSize - kReserved;
constexpr int kCycles = 100;
constexpr int kSampleFactor = 30;
constexpr int kRateOne = 1024;                  // learning rate 1.0
constexpr int kRadiusBiasShift = 6;
constexpr int kInitialBiasRadius = (NeuQuant::kNetSize / 8) << kRadiusBiasShift;  // 32 × 64
constexpr int kRadiusDecrease = 30;
constexpr double kBeta = 1.0 / 1024.0;
constexpr double kBetaGamma = kBeta * 1024.0;
constexpr int kPrimes[4] = {499, 491, 487, 503};

}  // namespace

bool NeuQuant::Learn(const uint8_t* rgba, size_t count) {
  if (count < static_cast<size_t>(kPrimes[3])) return false;
  for (int i = 0; i < kNetSize; ++i) {
    const double grey = i < kReserved ? 0.0 : (i - kReserved) * 255.0 / kLearnable;
    network_[i][0] = network_[i][1] = network_[i][2] = grey;
    freq_[i] = 1.0 / kNetSize;
    bias_[i] = 0.0;
  }
  network_[1][0] = network_[1][1] = network_[1][2] = 255.0;

  // A step through the image that is prime to its length visits spread-out
  // pixels without repeating.
  size_t step = kPrimes[3];
  for (int p = 0; p < 3; ++p)
    if (count % kPrimes[p] != 0) {
      step = kPrimes[p];
      break;
    }
  const size_t samples = count / kSampleFactor;
  const size_t delta = samples / kCycles > 0 ? samples / kCycles : 1;
  const int rateDecrease = 30 + (kSampleFactor - 1) / 3;
  int rate = kRateOne;
  int biasRadius = kInitialBiasRadius;
  int radius = biasRadius >> kRadiusBiasShift;
  if (radius <= 1) radius = 0;

  size_t pos = 0;
  for (size_t i = 0; i < samples;) {
    const uint8_t* p = rgba + pos * 4;
    const double b = p[2], g = p[1], r = p[0];
    if (i == 0) {  // the background entry takes the first sampled colour
      network_[2][0] = b;
      network_[2][1] = g;
      network_[2][2] = r;
    }
    bool reserved = false;
    for (int k = 0; k < kReserved && !reserved; ++k)
      reserved = network_[k][0] == b && network_[k][1] == g && network_[k][2] == r;
    if (!reserved) {
      const int j = Contest(b, g, r);
      const double a = static_cast<double>(rate) / kRateOne;
      AlterSingle(a, j, b, g, r);
      if (radius > 0) AlterNeighbours(a, radius, j, b, g, r);
    }
    pos += step;
    while (pos >= count) pos -= count;
    ++i;
    if (i % delta == 0) {
      rate -= rate / rateDecrease;
      biasRadius -= biasRadius / kRadiusDecrease;
      radius = biasRadius >> kRadiusBiasShift;
      if (radius <= 1) radius = 0;
    }
  }
  return true;
}

// The learnable entry with the smallest biased distance; frequencies and
// biases move so that entries that win often win less.
int NeuQuant::Contest(double b, double g, double r) {
  double best = HUGE_VAL, bestBiased = HUGE_VAL;
  int bestPos = kReserved, bestBiasedPos = kReserved;
  for (int i = kReserved; i < kNetSize; ++i) {
    const double d = std::fabs(network_[i][0] - b) + std::fabs(network_[i][1] - g) + std::fabs(network_[i][2] - r);
    if (d < best) {
      best = d;
      bestPos = i;
    }
    const double biased = d - bias_[i];
    if (biased < bestBiased) {
      bestBiased = biased;
      bestBiasedPos = i;
    }
    freq_[i] -= kBeta * freq_[i];
    bias_[i] += kBetaGamma * freq_[i];
  }
  freq_[bestPos] += kBeta;
  bias_[bestPos] -= kBetaGamma;
  return bestBiasedPos;
}

void NeuQuant::AlterSingle(double alpha, int i, double b, double g, double r) {
  network_[i][0] -= alpha * (network_[i][0] - b);
  network_[i][1] -= alpha * (network_[i][1] - g);
  network_[i][2] -= alpha * (network_[i][2] - r);
}

// Entries within the radius move by (radius² - distance²) / radius² of the
// rate; the reserved entries never move.
void NeuQuant::AlterNeighbours(double alpha, int rad, int i, double b, double g, double r) {
  const int lo = i - rad < kReserved - 1 ? kReserved - 1 : i - rad;
  const int hi = i + rad > kNetSize ? kNetSize : i + rad;
  const double rad2 = static_cast<double>(rad) * rad;
  for (int d = 1, j = i + 1, k = i - 1; j < hi || k > lo; ++d, ++j, --k) {
    const double a = alpha * (rad2 - static_cast<double>(d) * d) / rad2;
    if (j < hi) AlterSingle(a, j, b, g, r);
    if (k > lo) AlterSingle(a, k, b, g, r);
  }
}

void NeuQuant::BuildIndex() {
  for (int i = 0; i < kNetSize; ++i) {
    for (int c = 0; c < 3; ++c) {
      const double v = std::floor(network_[i][c] + 0.5);
      palette_[i][c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      sorted_[i][c] = palette_[i][c];
    }
    sorted_[i][3] = i;
  }
  // Selection sort by green; greenIndex_[g] is where the search for green g
  // starts.
  int previous = 0;
  int start = 0;
  for (int i = 0; i < kNetSize; ++i) {
    int smallest = i;
    for (int j = i + 1; j < kNetSize; ++j)
      if (sorted_[j][1] < sorted_[smallest][1]) smallest = j;
    if (smallest != i)
      for (int c = 0; c < 4; ++c) {
        const int t = sorted_[i][c];
        sorted_[i][c] = sorted_[smallest][c];
        sorted_[smallest][c] = t;
      }
    const int green = sorted_[i][1];
    if (green != previous) {
      greenIndex_[previous] = (start + i) >> 1;
      for (int j = previous + 1; j < green; ++j) greenIndex_[j] = i;
      previous = green;
      start = i;
    }
  }
  greenIndex_[previous] = (start + kNetSize - 1) >> 1;
  for (int j = previous + 1; j < 256; ++j) greenIndex_[j] = kNetSize - 1;
}

int NeuQuant::MapColour(uint8_t r, uint8_t g, uint8_t b) const {
  int bestDistance = 1000;
  int best = -1;
  int up = greenIndex_[g];
  int down = up - 1;
  auto visit = [&](const int* p, int greenDistance) {
    int d = greenDistance + std::abs(p[0] - b);
    if (d >= bestDistance) return;
    d += std::abs(p[2] - r);
    if (d < bestDistance) {
      bestDistance = d;
      best = p[3];
    }
  };
  while (up < kNetSize || down >= 0) {
    if (up < kNetSize) {
      const int* p = sorted_[up];
      const int gd = p[1] - g;
      if (gd >= bestDistance) {
        up = kNetSize;  // every entry further up is further away in green alone
      } else {
        ++up;
        visit(p, gd < 0 ? -gd : gd);
      }
    }
    if (down >= 0) {
      const int* p = sorted_[down];
      const int gd = g - p[1];
      if (gd >= bestDistance) {
        down = -1;
      } else {
        --down;
        visit(p, gd < 0 ? -gd : gd);
      }
    }
  }
  return best;
}

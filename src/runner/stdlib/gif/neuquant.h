// The colour quantizer of the GIF capture: NeuQuant (Dekker's 1994
// self-organising network), floating-point form, 256 entries of which the
// first three are reserved (black, white, and the first sampled pixel's
// colour). Learns a palette from an RGBA image and maps colours onto it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

class NeuQuant {
 public:
  static constexpr int kNetSize = 256;

  // Learns from count RGBA pixels (alpha ignored), visiting one in 30.
  // False when the image has fewer than 503 pixels (too few for the prime
  // step through it); nothing is learnt then.
  bool Learn(const uint8_t* rgba, size_t count);
  // Rounds the network into the palette and builds the green index that
  // MapColour searches; after Learn.
  void BuildIndex();
  // The palette entry nearest (Manhattan distance) to the colour.
  int MapColour(uint8_t r, uint8_t g, uint8_t b) const;
  // Palette entry i as red, green, blue (after BuildIndex).
  std::array<uint8_t, 3> Colour(int i) const { return {palette_[i][2], palette_[i][1], palette_[i][0]}; }

 private:
  int Contest(double b, double g, double r);
  void AlterSingle(double alpha, int i, double b, double g, double r);
  void AlterNeighbours(double alpha, int rad, int i, double b, double g, double r);

  double network_[kNetSize][3] = {};  // blue, green, red
  double bias_[kNetSize] = {};
  double freq_[kNetSize] = {};
  uint8_t palette_[kNetSize][3] = {};  // blue, green, red by entry
  int sorted_[kNetSize][4] = {};      // blue, green, red, entry; sorted by green
  int greenIndex_[256] = {};
};

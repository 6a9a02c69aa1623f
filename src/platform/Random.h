#pragma once
#include <cstdint>
#include <random>

// The game's random source; seedable so a board can be dealt again.
class Random {
 public:
  static void Seed(std::uint32_t seed);
  static void SeedFromTime();
  // The seed given last, so that a record can say which deal it came from.
  static std::uint32_t CurrentSeed();
  // An integer in [minInclusive, maxExclusive).
  static int Range(int minInclusive, int maxExclusive);
  // A float in [min, max], both ends included.
  static float Range(float min, float max);
};

#include "Random.h"

#include <chrono>

namespace {
std::mt19937& Engine() {
  static std::mt19937 engine(12345u);
  return engine;
}
std::uint32_t& LastSeed() {
  static std::uint32_t seed = 12345u;
  return seed;
}
}  // namespace

void Random::Seed(std::uint32_t seed) { Engine().seed(LastSeed() = seed); }
void Random::SeedFromTime() {
  Seed(static_cast<std::uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
}
std::uint32_t Random::CurrentSeed() { return LastSeed(); }
int Random::Range(int minInclusive, int maxExclusive) {
  if (maxExclusive <= minInclusive) return minInclusive;
  return std::uniform_int_distribution<int>(minInclusive, maxExclusive - 1)(Engine());
}
float Random::Range(float min, float max) {
  if (max <= min) return min;
  // Closed range: draw on a fine integer grid so both ends can come out.
  constexpr std::uint32_t kSteps = 1u << 24;
  std::uint32_t k = std::uniform_int_distribution<std::uint32_t>(0, kSteps)(Engine());
  return min + (max - min) * (static_cast<float>(k) / static_cast<float>(kSteps));
}

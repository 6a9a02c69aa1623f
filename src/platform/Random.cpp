#include "Random.h"

#include <chrono>

namespace {
std::mt19937& Engine() {
  static std::mt19937 engine(12345u);
  return engine;
}

// A whole number in [0, span) from the engine's 32-bit words, by rejection: the words past the
// last whole multiple of `span` are drawn again, so every value is equally likely. Written out
// here rather than taken from std::uniform_int_distribution, whose algorithm each standard
// library chooses for itself: one seed deals one board in every build (native and browser).
std::uint32_t Below(std::uint32_t span) {
  if (span == 0) return Engine()();  // the whole 32-bit range
  const std::uint32_t limit = static_cast<std::uint32_t>(0x100000000ull - (0x100000000ull % span));
  while (true) {
    const std::uint32_t word = Engine()();
    // limit is 0 when span divides 2^32: every word is accepted.
    if (limit == 0 || word < limit) return word % span;
  }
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
  const auto span = static_cast<std::uint32_t>(static_cast<std::int64_t>(maxExclusive) - minInclusive);
  return static_cast<int>(static_cast<std::int64_t>(minInclusive) + Below(span));
}
float Random::Range(float min, float max) {
  if (max <= min) return min;
  // Closed range: draw on a fine integer grid so both ends can come out.
  constexpr std::uint32_t kSteps = 1u << 24;
  const std::uint32_t k = Below(kSteps + 1);
  return min + (max - min) * (static_cast<float>(k) / static_cast<float>(kSteps));
}

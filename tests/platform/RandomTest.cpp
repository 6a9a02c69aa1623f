#include "platform/Random.h"

#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <vector>

namespace {

// What every build deals from these seeds, the browser's included (its standard library has a
// uniform distribution of its own, which this source does not use). A different number here
// means a seeded board or research run is no longer the same on every device.
TEST(Random, OneSeedDealsTheSameNumbersInEveryBuild) {
  Random::Seed(2026);
  std::vector<int> tiles;
  for (int i = 0; i < 12; ++i) tiles.push_back(Random::Range(0, 9));
  EXPECT_EQ(tiles, (std::vector<int>{6, 0, 5, 3, 3, 8, 3, 7, 3, 7, 1, 5}));

  Random::Seed(7);
  std::vector<int> wide;
  for (int i = 0; i < 6; ++i) wide.push_back(Random::Range(-1000000, 1000000));
  EXPECT_EQ(wide, (std::vector<int>{741615, -586108, 725721, 975286, -46717, 435347}));

  Random::Seed(7);
  const std::vector<float> expected{0.674607038f, -1.00600135f, 1.29599905f, 1.28442717f};
  for (float e : expected) EXPECT_FLOAT_EQ(Random::Range(-2.0f, 3.0f), e);
}

TEST(Random, RangesKeepTheirEnds) {
  Random::Seed(99);
  struct Case {
    int min, max;
  };
  for (const Case c : {Case{5, 6}, Case{-4, -1}, Case{0, 16}, Case{INT_MIN, INT_MAX}, Case{INT_MIN, INT_MIN + 3},
                       Case{INT_MAX - 2, INT_MAX}}) {
    for (int i = 0; i < 2000; ++i) {
      const int v = Random::Range(c.min, c.max);
      ASSERT_GE(v, c.min) << c.min << ".." << c.max;
      ASSERT_LT(v, c.max) << c.min << ".." << c.max;
    }
  }
  EXPECT_EQ(Random::Range(3, 3), 3) << "an empty range gives its start";
  EXPECT_EQ(Random::Range(3, 1), 3);
  EXPECT_EQ(Random::Range(1.5f, 1.5f), 1.5f);
  for (int i = 0; i < 2000; ++i) {
    const float f = Random::Range(-0.25f, 0.25f);
    ASSERT_GE(f, -0.25f);
    ASSERT_LE(f, 0.25f);
  }
}

// Each tile of a 16-tile board is drawn about equally often: none is left out or favoured.
TEST(Random, EveryValueComesOutAboutEquallyOften) {
  Random::Seed(1);
  constexpr int kDraws = 160000, kTiles = 16;
  std::map<int, int> counts;
  for (int i = 0; i < kDraws; ++i) ++counts[Random::Range(0, kTiles)];
  ASSERT_EQ(counts.size(), static_cast<size_t>(kTiles));
  for (const auto& [tile, n] : counts) {
    EXPECT_GT(n, kDraws / kTiles * 9 / 10) << tile;
    EXPECT_LT(n, kDraws / kTiles * 11 / 10) << tile;
  }
}

}  // namespace

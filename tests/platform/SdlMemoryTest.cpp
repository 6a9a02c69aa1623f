/*
 * Exercises an allocator that handles blocks of kLargeBlockBytes and more apart from smaller ones,
 * first through its own calls and at the end through SDL. Blocks are filled with a seeded pattern
 * and read back, so a short block, an overlap or a lost copy shows up as a wrong byte, while
 * IsLargeBlock tells which kind of block was handed out.
 */
#include "platform/SdlMemory.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using sdl::IsLargeBlock;
using sdl::kLargeBlockBytes;
using sdl::LargeAwareCalloc;
using sdl::LargeAwareFree;
using sdl::LargeAwareMalloc;
using sdl::LargeAwareRealloc;

// Fills `bytes` bytes with a pattern that depends on `seed`, and checks it back.
void Fill(void* block, size_t bytes, int seed) {
  auto* p = static_cast<uint8_t*>(block);
  // The low byte of i * 13 repeats every 256 bytes, so alone it would look the same on each page.
  // The i / 4093 term shifts it: with seed 3, byte 0 holds 3 and byte 4096 holds 4, so swapped
  // pages are noticed.
  for (size_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(i * 13 + seed + i / 4093);
}
bool Holds(const void* block, size_t bytes, int seed) {
  const auto* p = static_cast<const uint8_t*>(block);
  for (size_t i = 0; i < bytes; ++i)
    if (p[i] != static_cast<uint8_t>(i * 13 + seed + i / 4093)) return false;
  return true;
}
bool AllZero(const void* block, size_t bytes) {
  const auto* p = static_cast<const uint8_t*>(block);
  for (size_t i = 0; i < bytes; ++i)
    if (p[i] != 0) return false;
  return true;
}

TEST(SdlMemory, BlocksOfEverySizeAreWholeAndZeroedWhenAskedAndLargeOnlyFromTheThreshold) {
  struct Case {
    size_t bytes;
    bool large;
  };
  // The pair one byte below and exactly at kLargeBlockBytes pins the limit as inclusive.
  const Case cases[] = {{1, false}, {4096, false}, {kLargeBlockBytes - 1, false}, {kLargeBlockBytes, true},
                        // a 1920x1080 texture and an odd size that ends inside a page
                        {1920 * 1080 * 4, true}, {3 * kLargeBlockBytes + 77, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    void* m = LargeAwareMalloc(c.bytes);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(IsLargeBlock(m), c.large);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m) % alignof(std::max_align_t), 0u);
    Fill(m, c.bytes, 3);
    EXPECT_TRUE(Holds(m, c.bytes, 3));
    void* z = LargeAwareCalloc(c.bytes, 1);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(IsLargeBlock(z), c.large);
    EXPECT_TRUE(AllZero(z, c.bytes));
    LargeAwareFree(m);
    LargeAwareFree(z);
    // A freed address must stop counting as large, or a C library block placed there later would
    // be taken for a large one.
    EXPECT_FALSE(IsLargeBlock(m));
  }
  LargeAwareFree(nullptr);
  EXPECT_EQ(LargeAwareCalloc(SIZE_MAX / 2, 4), nullptr);  // the count times the size overflows
}

TEST(SdlMemory, ResizingKeepsTheContentsAcrossTheThresholdBothWays) {
  struct Case {
    size_t from, to;
  };
  // In order: small to large, large growing, large shrinking but still large, and large falling
  // below the threshold.
  const Case cases[] = {{100, 3 * kLargeBlockBytes},
                        {3 * kLargeBlockBytes, 4 * kLargeBlockBytes + 5},
                        {4 * kLargeBlockBytes, kLargeBlockBytes + 1},
                        {3 * kLargeBlockBytes, 1000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    void* m = LargeAwareMalloc(c.from);
    ASSERT_NE(m, nullptr);
    Fill(m, c.from, 7);
    void* r = LargeAwareRealloc(m, c.to);
    ASSERT_NE(r, nullptr);
    // A C library block grown stays the C library's.
    EXPECT_EQ(IsLargeBlock(r), c.from >= kLargeBlockBytes && c.to >= kLargeBlockBytes);
    // Only the shorter length survives a resize: going down to 1000, just the first 1000 bytes are
    // compared.
    EXPECT_TRUE(Holds(r, std::min(c.from, c.to), 7));
    Fill(r, c.to, 9);  // all of the new size is usable
    LargeAwareFree(r);
  }
  void* fresh = LargeAwareRealloc(nullptr, 2 * kLargeBlockBytes);
  ASSERT_NE(fresh, nullptr);
  Fill(fresh, 2 * kLargeBlockBytes, 1);
  LargeAwareFree(fresh);
}

TEST(SdlMemory, TheCLibrarysBlocksOnAPageAreFreedByIt) {
  // Made before the allocator took over (or by the C library directly), starting on a page like
  // a large block: freed and resized by the C library, never unmapped.
  void* aligned = std::aligned_alloc(4096, 3 * kLargeBlockBytes);
  ASSERT_NE(aligned, nullptr);
  EXPECT_FALSE(IsLargeBlock(aligned));
  Fill(aligned, 64, 2);
  void* moved = LargeAwareRealloc(aligned, 5 * kLargeBlockBytes);
  ASSERT_NE(moved, nullptr);
  EXPECT_TRUE(Holds(moved, 64, 2));
  EXPECT_FALSE(IsLargeBlock(moved));
  LargeAwareFree(moved);
  LargeAwareFree(std::aligned_alloc(4096, 8192));
}

TEST(SdlMemory, ThreadsMakeAndFreeBlocksSideBySide) {
  std::vector<std::thread> threads;
  // Each thread writes only its own int, so no lock is needed; the packed bits of a vector<bool>
  // would share bytes between threads.
  std::vector<int> good(6, 0);
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([t, &good] {
      for (int i = 0; i < 8; ++i) {
        // Odd rounds take a large block, a page longer for each thread number (thread 5 adds 20480
        // bytes), and even rounds a small one, so both paths run at once.
        const size_t bytes = (i % 2 ? kLargeBlockBytes + 4096 * static_cast<size_t>(t) : 512);
        void* m = LargeAwareMalloc(bytes);
        // Leaving early keeps this thread's entry at 0, which the main thread reports after
        // joining.
        if (!m) return;
        Fill(m, bytes, t + i);
        if (!Holds(m, bytes, t + i)) return;
        LargeAwareFree(m);
      }
      good[static_cast<size_t>(t)] = 1;
    });
  for (auto& th : threads) th.join();
  for (int g : good) EXPECT_EQ(g, 1);
}

TEST(SdlMemory, SdlTakesTheAllocatorAndItsSurfacesStartClear) {
  sdl::UseFastLargeBlocks();
  void* m = SDL_malloc(3 * kLargeBlockBytes);
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(IsLargeBlock(m));
  SDL_free(m);
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 1920, 1080, 32, SDL_PIXELFORMAT_ARGB8888);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(AllZero(s->pixels, static_cast<size_t>(s->pitch) * static_cast<size_t>(s->h)));
  SDL_FillRect(s, nullptr, 0xff336699u);
  // The last pixel can be indexed as width times height because a row of 1920 four-byte pixels is
  // 7680 bytes, with no padding.
  EXPECT_EQ(static_cast<Uint32*>(s->pixels)[1920 * 1080 - 1], 0xff336699u);
  SDL_FreeSurface(s);
}

}  // namespace

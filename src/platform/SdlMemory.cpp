#include "SdlMemory.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>
#define ZORVIK_LARGE_BLOCKS 1
#endif

namespace sdl {

#ifdef ZORVIK_LARGE_BLOCKS
namespace {

// The large blocks alive, by address. Plain data and a mutex with nothing to undo, so SDL may
// still free a block while the program ends.
constexpr int kSlots = 256;
struct Slot {
  void* block;
  size_t bytes;
};
struct LargeBlocks {
  std::mutex mutex;
  Slot slots[kSlots];
};
LargeBlocks& Blocks() {
  static LargeBlocks blocks{};
  return blocks;
}

// The threads that touch a new block's pages, besides the caller: one per 2 MB, at most 3.
constexpr int kMaxHelpers = 3;

// The cores this process may run on (fewer than the machine's when it is held to some).
unsigned Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

void TouchPages(char* from, size_t bytes, size_t page) {
  for (size_t at = 0; at < bytes; at += page) from[at] = 0;
}

// Faults in every page of the fresh mapping, the work shared by a few threads.
void Prefault(char* block, size_t bytes) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const unsigned cores = Cores();
  const int helpers = static_cast<int>(std::min<size_t>({kMaxHelpers, cores - 1, bytes / kLargeBlockBytes}));
  const int parts = helpers + 1;
  // Each part a whole number of pages.
  const size_t share = (bytes / page + static_cast<size_t>(parts) - 1) / static_cast<size_t>(parts) * page;
  std::vector<std::thread> threads;
  size_t start = 0;
  for (int i = 0; i < helpers && start + share < bytes; ++i, start += share) {
    try {
      threads.emplace_back(TouchPages, block + start, share, page);
    } catch (...) {
      break;  // no thread to be had: the caller touches the rest
    }
  }
  TouchPages(block + start, bytes - start, page);
  for (std::thread& t : threads) t.join();
}

void* MapLarge(size_t bytes) {
  void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED) return nullptr;
  LargeBlocks& b = Blocks();
  {
    std::lock_guard<std::mutex> lock(b.mutex);
    Slot* free = std::find_if(std::begin(b.slots), std::end(b.slots), [](const Slot& s) { return !s.block; });
    if (free == std::end(b.slots)) {
      munmap(block, bytes);
      return nullptr;  // too many at once: the C library's block instead
    }
    *free = {block, bytes};
  }
  Prefault(static_cast<char*>(block), bytes);
  return block;
}

// The size of a large block, which is then forgotten when `forget`; 0 for any other block.
size_t LargeBytes(const void* block, bool forget) {
  // Large blocks start on a page; the C library's blocks seldom do, and are not looked up.
  if (!block || reinterpret_cast<uintptr_t>(block) % static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)) != 0) return 0;
  LargeBlocks& b = Blocks();
  std::lock_guard<std::mutex> lock(b.mutex);
  for (Slot& s : b.slots)
    if (s.block == block) {
      const size_t bytes = s.bytes;
      if (forget) s = {nullptr, 0};
      return bytes;
    }
  return 0;
}

}  // namespace

void* LargeAwareMalloc(size_t bytes) {
  if (bytes >= kLargeBlockBytes)
    if (void* block = MapLarge(bytes)) return block;  // fresh mappings are zeroed
  return std::malloc(bytes);
}

void* LargeAwareCalloc(size_t count, size_t size) {
  if (size != 0 && count > SIZE_MAX / size) return nullptr;
  if (count * size >= kLargeBlockBytes)
    if (void* block = MapLarge(count * size)) return block;
  return std::calloc(count, size);
}

void* LargeAwareRealloc(void* block, size_t bytes) {
  const size_t old = LargeBytes(block, false);
  if (old == 0) return std::realloc(block, bytes);
  void* moved = LargeAwareMalloc(bytes);
  if (!moved) return nullptr;  // the old block stays as it was
  std::memcpy(moved, block, std::min(old, bytes));
  LargeAwareFree(block);
  return moved;
}

void LargeAwareFree(void* block) {
  if (const size_t bytes = LargeBytes(block, true)) munmap(block, bytes);
  else std::free(block);
}

bool IsLargeBlock(const void* block) { return LargeBytes(block, false) != 0; }

void UseFastLargeBlocks() {
  SDL_SetMemoryFunctions(LargeAwareMalloc, LargeAwareCalloc, LargeAwareRealloc, LargeAwareFree);
}

#else

void* LargeAwareMalloc(size_t bytes) { return std::malloc(bytes); }
void* LargeAwareCalloc(size_t count, size_t size) { return std::calloc(count, size); }
void* LargeAwareRealloc(void* block, size_t bytes) { return std::realloc(block, bytes); }
void LargeAwareFree(void* block) { std::free(block); }
bool IsLargeBlock(const void*) { return false; }
void UseFastLargeBlocks() {}

#endif

}  // namespace sdl

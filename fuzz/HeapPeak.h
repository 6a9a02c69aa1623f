// The most heap one input took, counted by the sanitizer's allocation hooks: the fuzz targets
// check it against the budget the reader promises, so an input that costs far more memory than
// its size allows is a finding at once, long before it would pass the fuzzer's RSS limit.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

// clang ships the sanitizer's interface header; gcc's runtime has the same two functions.
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
extern "C" {
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*));
size_t __sanitizer_get_allocated_size(const volatile void* p);
}
#endif

namespace heap_peak {

inline std::atomic<int64_t> live{0};
inline std::atomic<int64_t> peak{0};

inline void OnMalloc(const volatile void*, size_t size) {
  const int64_t now = live.fetch_add(static_cast<int64_t>(size)) + static_cast<int64_t>(size);
  int64_t seen = peak.load();
  while (now > seen && !peak.compare_exchange_weak(seen, now)) {
  }
}
inline void OnFree(const volatile void* p) {
  if (p) live.fetch_sub(static_cast<int64_t>(__sanitizer_get_allocated_size(p)));
}

// Measures the heap `body` takes at most beyond what was live before it.
template <class Body>
size_t Measure(Body body) {
  static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
  (void)installed;
  const int64_t before = live.load();
  peak.store(before);
  body();
  const int64_t most = peak.load() - before;
  return most > 0 ? static_cast<size_t>(most) : 0;
}

}  // namespace heap_peak

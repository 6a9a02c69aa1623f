// SDL's large blocks (the window's pixels, picture textures) come ready to use: their pages are
// touched by a few threads at once instead of one by one as SDL first clears them, which on a
// frame-sized buffer takes most of its cost. Smaller blocks are the C library's, as before.
#pragma once

#include <cstddef>

namespace sdl {

// Hands SDL's allocations to the functions below; called before SDL's first allocation that
// matters (blocks made before stay the C library's and are freed by it).
void UseFastLargeBlocks();

// The allocator itself, for the tests: a block of `bytes` (zeroed), its release, its resizing.
void* LargeAwareMalloc(size_t bytes);
void* LargeAwareCalloc(size_t count, size_t size);
void* LargeAwareRealloc(void* block, size_t bytes);
void LargeAwareFree(void* block);
// Whether `block` is one of the large blocks (mapped by the allocator, not the C library's).
bool IsLargeBlock(const void* block);

// Blocks of at least this many bytes are mapped and touched ahead (a 1280x800 screen is 4 MB).
inline constexpr size_t kLargeBlockBytes = size_t{2} << 20;

}  // namespace sdl

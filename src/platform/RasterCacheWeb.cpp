// The raster cache in a browser: there is none (the page's storage is copied whole at each save,
// and the browser keeps no cache folder of ours), so the backend never makes one. These stand in
// for the native ones only so that the pictures' code is the same in every build.
#include "RasterCache.h"

RasterCache::RasterCache(std::string dir, size_t budgetBytes, uint64_t reserveBytes, bool readOnly)
    : dir_(std::move(dir)), budget_(budgetBytes), reserve_(reserveBytes), readOnly_(readOnly) {}

std::string RasterCache::Name(const std::string&, const std::string&, int, int, int, int, int, int) { return ""; }

std::optional<RasterCache::Raster> RasterCache::Find(const std::string&, int, int) { return std::nullopt; }

bool RasterCache::FindInto(const std::string&, int, int, const std::function<uint8_t*(uint32_t, int&)>&) { return false; }

bool RasterCache::Store(const std::string&, int, int, uint32_t, const void*, int) { return false; }

size_t RasterCache::Bytes() { return 0; }

uint64_t RasterCache::Hash(const void*, size_t, uint64_t seed) { return seed; }

void RasterCache::RemoveOldFolder(const std::string&) {}

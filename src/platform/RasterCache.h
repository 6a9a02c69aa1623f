#pragma once
// Rasters kept on disk between runs, so that a picture made once is read back instead of made
// again. A raster is found by a name made of the picture file's content (a hash), the size it
// was rasterised at and the part of it that was made. Each one is a file of its own: a small
// header (with a checksum of the pixels) and the pixel rows compressed with LZ4 (a picture's
// flat colours shrink some 20 to 30 times). Files are written whole under a temporary name and
// renamed, so a crash leaves none half-written; a damaged, short or foreign file is ignored and
// removed, and made again by whoever asked. The folder is kept under a size bound: the files used
// longest ago go first (a use marks the file's time, so the next run knows it too). Nothing is
// stored while the folder's file system has less than `reserveBytes` free, so a full disk is
// never filled by rasters. Safe to use from several threads at once, and from several processes
// sharing the folder (each keeps the bound as it counts the folder: read once, at first use, plus
// its own stores).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class RasterCache {
 public:
  struct Raster {
    int w = 0, h = 0;
    uint32_t format = 0;          // the pixel format's code, as the caller gave it
    std::vector<uint8_t> pixels;  // w * 4 bytes a row, h rows
  };

  // `dir` (and the folders above it) is made when the first raster is stored; `budgetBytes`
  // bounds the files in it; `reserveBytes` is the free space a store always leaves.
  // A read-only folder (the rasters made when the game was built or installed) is only read:
  // nothing is stored, marked as used or removed in it.
  RasterCache(std::string dir, size_t budgetBytes, uint64_t reserveBytes = 0, bool readOnly = false);

  // A name for the raster of the part (x, y, w, h) of the picture whose file holds `content`
  // (with `salt`: what else decides its pixels, such as the rasteriser's version) rasterised
  // at fullW x fullH pixels.
  static std::string Name(const std::string& content, const std::string& salt, int fullW, int fullH, int x, int y,
                          int w, int h);

  // The raster stored under `name`, if it is there, whole and w x h pixels.
  std::optional<Raster> Find(const std::string& name, int w, int h);
  // The same, read straight into the rows that `into` gives for the raster's pixel format
  // (w * 4 bytes each, `pitch` apart; null: none). False when it is not there whole, or `into`
  // gave none; the rows may then hold anything.
  bool FindInto(const std::string& name, int w, int h, const std::function<uint8_t*(uint32_t format, int& pitch)>& into);
  // Stores a raster of w x h pixels whose rows are `pitch` bytes apart; false when it could not
  // be written or the disk is too full for it (nothing is left behind then).
  bool Store(const std::string& name, int w, int h, uint32_t format, const void* pixels, int pitch);

  // The bytes of every raster file in the folder, as this cache counts them.
  size_t Bytes();
  const std::string& Dir() const { return dir_; }

  // A fast 64-bit hash of bytes (not for secrets: for telling contents apart).
  static uint64_t Hash(const void* data, size_t size, uint64_t seed);

  // Removes a raster folder left by an earlier version (its raster files, then the folder if
  // that leaves it empty); a link in its place is removed, never followed.
  static void RemoveOldFolder(const std::string& dir);

 private:
  struct Entry {
    size_t bytes = 0;
    int64_t used = 0;  // the last use, in nanoseconds of the file clock
  };
  void ScanLocked();
  void Touch(const std::string& name, size_t bytes);
  void TouchLocked(const std::string& name, size_t bytes);
  void Forget(const std::string& name);
  void TrimLocked(const std::string& keep);

  std::string dir_;
  size_t budget_;
  uint64_t reserve_;
  bool readOnly_;
  std::mutex mutex_;
  bool scanned_ = false;                 // guarded
  std::map<std::string, Entry> files_;   // guarded
  size_t total_ = 0;                     // guarded
  int64_t tick_ = 0;                     // guarded: orders uses within one clock tick
};

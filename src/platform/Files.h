#pragma once
#include <optional>
#include <string>

// The application's persistent data folder and whole-file reads and writes.
class Files {
 public:
  // The data folder, without a trailing separator. `--data-dir` overrides the platform's own.
  static std::string DataDir();
  static void SetDataDir(const std::string& dir);
  // The user's cache folder for the game: `--cache-dir` when given, else the XDG cache directory
  // ($XDG_CACHE_HOME when it is an absolute path, else ~/.cache) and "/Zorvik"; empty when there
  // is none (no home, or a browser).
  static std::string CacheDir();
  static void SetCacheDir(const std::string& dir);
  // The folder in the cache folder where pictures' rasters are kept between runs; empty when
  // there is none, or when it would be in (or hold) the data folder, whose room is the roster's.
  static std::string RasterCacheDir();
  static bool Exists(const std::string& path);
  static bool IsRegularFile(const std::string& path);
  // Reads a whole file; nothing when it cannot be read or is larger than maxBytes.
  static std::optional<std::string> ReadAll(const std::string& path, size_t maxBytes);
  // Replaces the file atomically: a temporary file beside it is written, flushed and renamed,
  // so a crash mid-write leaves either the old file or the new one. Returns an error text, or
  // empty on success.
  static std::string WriteAtomic(const std::string& path, const std::string& bytes);
  static bool Rename(const std::string& from, const std::string& to);
};

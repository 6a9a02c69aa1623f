#pragma once
#include <optional>
#include <string>

// The application's persistent data folder and whole-file reads and writes.
class Files {
 public:
  // The data folder, without a trailing separator. `--data-dir` overrides the platform's own.
  static std::string DataDir();
  static void SetDataDir(const std::string& dir);
  // The folder inside the data folder where pictures' rasters are kept between runs.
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
  // A data file of the game (pictures, spoken prompts, the font): where an installed copy keeps
  // it, beside the program (its folder's ../share/zorvik/NAME), when it is there; else the
  // build's own path, which a copy run from its build folder uses.
  static std::string GameFile(const std::string& name, const std::string& buildPath);
};

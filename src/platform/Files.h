#pragma once
#include <optional>
#include <string>

// The application's persistent data folder and whole-file reads and writes.
//
// Every file of the data folder is opened without following a symbolic link and without
// waiting (a FIFO put in a file's place never blocks), and only a regular file is read; reads
// are bounded by the caller.
class Files {
 public:
  // The data folder, without a trailing separator. `--data-dir` overrides the platform's own.
  static std::string DataDir();
  static void SetDataDir(const std::string& dir);
  // Makes the folder and every missing folder above it (mode 0700: a child's data is private).
  // Returns an error text, or empty when the folder is there and is a folder.
  static std::string MakeDataDir(const std::string& dir);
  // The folder inside the data folder where pictures' rasters are kept between runs.
  static std::string RasterCacheDir();
  static bool Exists(const std::string& path);
  // A regular file itself, not a link to one.
  static bool IsRegularFile(const std::string& path);
  // Opens a file for reading or writing (`flags`: O_RDONLY, O_WRONLY | O_APPEND, ...) with no
  // link followed and no wait, and only when it is a regular file; -1 with errno set otherwise
  // (ELOOP for a link, EINVAL for anything that is not a regular file).
  static int OpenRegular(const std::string& path, int flags, int mode = 0600);
  // Reads a whole file; nothing when it cannot be read, is not a regular file or is larger
  // than maxBytes.
  static std::optional<std::string> ReadAll(const std::string& path, size_t maxBytes);
  // Replaces the file atomically: a temporary file beside it, of a name no other writer uses,
  // is written, flushed and renamed, so a crash mid-write leaves either the old file or the new
  // one. Returns an error text, or empty on success.
  static std::string WriteAtomic(const std::string& path, const std::string& bytes);
  // Creates a new temporary file beside `path` (exclusively, under a name made of the process
  // and a random part); returns its descriptor and puts its name in *name, or -1.
  static int CreateTemporary(const std::string& path, std::string* name);
  // Removes the temporary files in `dir` that writers of earlier runs left behind when they were
  // killed: only those whose process is gone (or that are older than an hour), never the live
  // temporary file of a writer that is still at work.
  static void RemoveStaleTemporaries(const std::string& dir);
  static bool Rename(const std::string& from, const std::string& to);
};

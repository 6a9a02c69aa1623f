#pragma once
#include <memory>
#include <string>

// The data folder held by one program at a time: the game for its whole run, a tool for its
// write. Two copies on one folder would each write the roster and the journal from their own
// memory and lose what the other wrote, so the second one does not start.
//
// The hold is an exclusive lock (flock) on a lock file in the folder, taken without waiting; it
// goes when the holder closes it or ends, however it ends (a crash leaves no stale lock).
class DataLock {
 public:
  static constexpr const char* kFile = "/ZorvikData.lock";

  enum class Result { taken, busy, failed };

  // Takes the folder's lock, trying again for up to `waitSeconds` while another holds it.
  // Null unless taken; *result says which, *error why it failed. On a file system that has no
  // locks the folder is taken unheld, with *error saying so.
  static std::unique_ptr<DataLock> Take(const std::string& dir, double waitSeconds, Result* result,
                                        std::string* error);
  // Holds the lock on an open lock file (Take makes one).
  explicit DataLock(int fd) : fd_(fd) {}
  ~DataLock();
  DataLock(const DataLock&) = delete;
  DataLock& operator=(const DataLock&) = delete;

 private:
  int fd_;
};

#include "DataLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "Clock.h"
#include "Files.h"

namespace {
// The lock file, made when missing. Something else in its place (a link, a FIFO, a folder) is
// set aside and a new file made; the folder itself is locked meanwhile, so two programs that
// find it at once never each make a lock file of their own.
int OpenLockFile(const std::string& dir, std::string* error) {
  const std::string path = dir + DataLock::kFile;
  int fd = Files::OpenRegular(path, O_RDWR | O_CREAT);
  if (fd >= 0 || (errno != ELOOP && errno != EINVAL && errno != EISDIR && errno != ENXIO)) {
    if (fd < 0) *error = "cannot open " + path + ": " + std::strerror(errno);
    return fd;
  }
  const int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0 || ::flock(folder, LOCK_EX) != 0) {
    *error = "cannot lock the folder " + dir + ": " + std::strerror(errno);
    if (folder >= 0) ::close(folder);
    return -1;
  }
  fd = Files::OpenRegular(path, O_RDWR | O_CREAT);
  if (fd < 0) {
    std::string date = Clock::Now().Format();
    for (char& c : date)
      if (c == ' ' || c == ':') c = c == ' ' ? '_' : '-';
    const std::string aside = path + ".unreadable-" + date;
    if (::rename(path.c_str(), aside.c_str()) == 0) fd = Files::OpenRegular(path, O_RDWR | O_CREAT | O_EXCL);
    if (fd < 0) *error = "cannot make the lock file " + path + ": " + std::strerror(errno);
  }
  ::close(folder);  // and its lock with it
  return fd;
}
}  // namespace

std::unique_ptr<DataLock> DataLock::Take(const std::string& dir, double waitSeconds, Result* result,
                                         std::string* error) {
  *result = Result::failed;
  const int fd = OpenLockFile(dir, error);
  if (fd < 0) return nullptr;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(waitSeconds);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS) {
      // A file system without locks: the folder is used unheld rather than not at all.
      *error = "the data folder " + dir + " cannot be locked (" + std::strerror(errno) + "); it is used without a lock";
      break;
    }
    if (errno != EWOULDBLOCK) {
      *error = "cannot lock " + dir + DataLock::kFile + ": " + std::strerror(errno);
      ::close(fd);
      return nullptr;
    }
    if (std::chrono::steady_clock::now() >= until) {
      *result = Result::busy;
      *error = "the data folder " + dir + " is in use by another copy of Zorvik or one of its tools";
      ::close(fd);
      return nullptr;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  *result = Result::taken;
  return std::make_unique<DataLock>(fd);
}

DataLock::~DataLock() { ::close(fd_); }

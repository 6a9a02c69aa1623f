// The journal's work on the disk, the same in every build: reading the file once, appending
// to it, and replacing it whole. Natively it runs on the journal's worker thread, in the browser
// on the main thread (JournalFile.cpp, JournalFileWeb.cpp). Every write is made durable with
// fsync (a rewrite: temporary file, fsync, rename, fsync of the folder).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "JournalFile.h"

namespace {
std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string Folder(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}
}  // namespace

void JournalFile::ReadOnce(std::string& text, std::string& error) const {
  int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buf[65536];
    while (true) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = ErrnoText("read " + path_);
      if (n <= 0) break;
      text.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
  } else if (errno != ENOENT) {
    error = ErrnoText("open " + path_);
  }
}

std::string JournalFile::Do(const Op& op) {
  if (op.rewrite) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    const std::string tmp = path_ + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return ErrnoText("open " + tmp);
    bool ok = WriteAll(fd, op.text) && ::fsync(fd) == 0;
    std::string failure = ok ? "" : ErrnoText("write " + tmp);
    ::close(fd);
    if (!ok) {
      ::unlink(tmp.c_str());
      return failure;
    }
    if (::rename(tmp.c_str(), path_.c_str()) != 0) {
      failure = ErrnoText("rename " + tmp);
      ::unlink(tmp.c_str());
      return failure;
    }
    int dir = ::open(Folder(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return "";
  }
  if (fd_ < 0) {
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ < 0) return ErrnoText("open " + path_);
  }
  if (!WriteAll(fd_, op.text) || ::fsync(fd_) != 0) {
    std::string failure = ErrnoText("write " + path_);
    ::close(fd_);
    fd_ = -1;
    return failure;
  }
  return "";
}

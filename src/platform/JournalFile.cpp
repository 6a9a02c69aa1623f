#include "JournalFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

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

JournalFile::JournalFile(std::string path, Reader reader) : path_(std::move(path)), reader_(std::move(reader)) {
  worker_ = std::thread([this] { Run(); });
}

JournalFile::~JournalFile() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
  if (fd_ >= 0) ::close(fd_);
}

bool JournalFile::Loaded() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return loaded_;
}

uint64_t JournalFile::Append(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back({false, std::move(text), ++nextTicket_});
  wake_.notify_all();
  return nextTicket_;
}

uint64_t JournalFile::Rewrite(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  queue_.push_back({true, std::move(text), ++nextTicket_});
  wake_.notify_all();
  return nextTicket_;
}

bool JournalFile::Durable(uint64_t ticket) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return durable_ >= ticket;
}

std::string JournalFile::WriteError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return writeError_;
}

void JournalFile::Flush() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return loaded_ && queue_.empty() && durable_ == nextTicket_; });
}

void JournalFile::Run() {
  // Read the file once, before any write.
  std::string text, error;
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
  if (reader_) reader_(text, error);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    loaded_ = true;
  }
  idle_.notify_all();

  std::unique_lock<std::mutex> lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (queue_.empty()) return;  // stopping, with every write done
    Op op = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    std::string failure = Do(op);
    lock.lock();
    // A failed write still moves the ticket on: the caller sees the error and decides.
    if (!failure.empty()) writeError_ = failure;
    durable_ = op.ticket;
    if (queue_.empty()) idle_.notify_all();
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

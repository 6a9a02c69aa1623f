// The journal's work on the disk, the same in every build: reading the file once, appending
// to it, and replacing it whole. Natively it runs on the journal's worker thread, in the browser
// on the main thread (JournalFile.cpp, JournalFileWeb.cpp). Every write is made durable with
// fsync (a rewrite: temporary file, fsync, rename, fsync of the folder), and every step is
// checked: a write that did not reach the disk is noted as failed for its owner.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "Clock.h"
#include "Files.h"
#include "JournalFile.h"

namespace {
std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string Folder(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// The file renamed aside, as it is, for a person to look at; the journal starts empty.
std::string SetAside(const std::string& path, const std::string& why) {
  std::string date = Clock::Now().Format();
  for (char& c : date)
    if (c == ' ' || c == ':') c = c == ' ' ? '_' : '-';
  const std::string aside = path + ".unreadable-" + date;
  if (::rename(path.c_str(), aside.c_str()) != 0) return why + ", and it could not be set aside: " + std::strerror(errno);
  return why + "; it is kept aside as " + aside;
}
}  // namespace

void JournalFile::ReadOnce(std::string& text, std::string& error) {
  // Read and write: a torn last line is cut back before the first append.
  int fd = Files::OpenRegular(path_, O_RDWR);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = Files::OpenRegular(path_, O_RDONLY);
  if (fd < 0) {
    if (errno == ENOENT) return;
    if (errno == ELOOP || errno == EINVAL || errno == ENXIO || errno == EISDIR)
      error = SetAside(path_, path_ + " is not a regular file");
    else
      error = ErrnoText("open " + path_);
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > kMaxBytes) {
    ::close(fd);
    error = SetAside(path_, path_ + " is larger than " + std::to_string(kMaxBytes) + " bytes");
    return;
  }
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = ErrnoText("read " + path_);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
    if (text.size() > kMaxBytes) {
      // It grew while it was read.
      ::close(fd);
      text.clear();
      error = SetAside(path_, path_ + " is larger than " + std::to_string(kMaxBytes) + " bytes");
      return;
    }
  }
  if (error.empty() && !text.empty() && text.back() != '\n') {
    // A line torn by a kill mid-append: its record had not been sent. Cut off, so that the
    // next append is not glued to it.
    const size_t keep = text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1;
    if (::ftruncate(fd, static_cast<off_t>(keep)) == 0 && ::fsync(fd) == 0) text.resize(keep);
    else tornTail_ = true;  // the next append starts on a line of its own
  }
  ::close(fd);
}

std::string JournalFile::Do(const Op& op) {
  std::string failure = op.rewrite ? DoRewrite(op.text) : DoAppend(op.text);
  std::lock_guard<std::mutex> lock(mutex_);
  lastWriteError_ = failure;
  if (!failure.empty()) failed_.insert(op.ticket);
  return failure;
}

std::string JournalFile::DoRewrite(const std::string& text) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  std::string tmp;
  int fd = Files::CreateTemporary(path_, &tmp);
  if (fd < 0) return ErrnoText("open " + tmp);
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  std::string failure = ok ? "" : ErrnoText("write " + tmp);
  if (::close(fd) != 0 && ok) {
    ok = false;
    failure = ErrnoText("write " + tmp);
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return failure;
  }
  if (::rename(tmp.c_str(), path_.c_str()) != 0) {
    failure = ErrnoText("rename " + tmp);
    ::unlink(tmp.c_str());
    return failure;
  }
  tornTail_ = false;
  int dir = ::open(Folder(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return ErrnoText("open " + Folder(path_));
  ok = ::fsync(dir) == 0;
  failure = ok ? "" : ErrnoText("fsync " + Folder(path_));
  ::close(dir);
  return failure;
}

std::string JournalFile::DoAppend(const std::string& text) {
  if (fd_ < 0) {
    fd_ = Files::OpenRegular(path_, O_WRONLY | O_CREAT | O_APPEND);
    if (fd_ < 0) return ErrnoText("open " + path_);
  }
  const off_t before = ::lseek(fd_, 0, SEEK_END);
  const std::string line = tornTail_ ? "\n" + text : text;
  if (WriteAll(fd_, line) && ::fsync(fd_) == 0) {
    tornTail_ = false;
    return "";
  }
  std::string failure = ErrnoText("write " + path_);
  // A line cut short by a full disk is cut back off, so that the next append starts clean.
  if (before < 0 || ::ftruncate(fd_, before) != 0) tornTail_ = true;
  ::close(fd_);
  fd_ = -1;
  return failure;
}

bool JournalFile::Failed(uint64_t ticket) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return durable_ >= ticket && failed_.count(ticket) > 0;
}

uint64_t JournalFile::LastFailed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_.empty() ? 0 : *failed_.rbegin();
}

std::string JournalFile::LastWriteError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastWriteError_;
}

/*
 * Keeps a program's files under one data folder and reads, replaces and tidies them through POSIX
 * calls. A write goes to a temporary file made beside its target, which then takes the target's
 * name, so the old content stays whole until that rename. Temporary names carry the process id,
 * which the clean-up later reads back to tell abandoned files from live ones. Reads go through one
 * opening routine that refuses anything but a regular file. The folder override is the only state
 * kept between calls.
 */
#include "Files.h"

#include <SDL.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

#ifdef __EMSCRIPTEN__
#include "StorageWeb.h"
#endif

namespace {
std::string& DataDirOverride() {
  static std::string dir;
  return dir;
}
}  // namespace

std::string Files::DataDir() {
  // An empty override means none was set, so passing an empty folder to SetDataDir brings the
  // platform's own back.
  if (!DataDirOverride().empty()) return DataDirOverride();
  char* pref = SDL_GetPrefPath("Zorvik", "Zorvik");
  std::string dir = pref ? pref : ".";
  SDL_free(pref);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

void Files::SetDataDir(const std::string& dir) {
  std::string d = dir;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  DataDirOverride() = d;
}

std::string Files::MakeDataDir(const std::string& dir) {
  if (dir.empty()) return "no data folder given";
  // Each missing folder from the top down; one that is there already is left as it is.
  for (size_t at = dir.find('/', 1);; at = dir.find('/', at + 1)) {
    // The search starts at index 1 to step over a leading slash: "/a/b" gives "/a", then, with no
    // slash left, the whole "/a/b".
    const std::string part = at == std::string::npos ? dir : dir.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
      return "cannot create the data folder " + part + ": " + std::strerror(errno);
    if (at == std::string::npos) break;
  }
  struct stat st {};
  // EEXIST also comes back when a plain file has the name, so the result is checked here. `stat`
  // follows links, so a link to a folder is accepted.
  if (::stat(dir.c_str(), &st) != 0) return "cannot use the data folder " + dir + ": " + std::strerror(errno);
  if (!S_ISDIR(st.st_mode)) return "the data folder " + dir + " is not a folder";
  return "";
}

std::string Files::RasterCacheDir() { return DataDir() + "/raster-cache"; }

bool Files::Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool Files::IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int Files::OpenRegular(const std::string& path, int flags, int mode) {
  const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  struct stat st {};
  // The check is made on the open descriptor, not the path, so the file examined is the very one
  // the caller gets.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // Set after the close, which could itself change errno.
    errno = EINVAL;
    return -1;
  }
  return fd;
}

std::optional<std::string> Files::ReadAll(const std::string& path, size_t maxBytes) {
  const int fd = OpenRegular(path, O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::string data;
  struct stat st {};
  // Refuses an oversized file before reading any of it.
  if (::fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return std::nullopt;
  }
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
    // The file may grow while it is read: the bound holds for what is read.
    if (data.size() > maxBytes) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  return data;
}

namespace {
constexpr const char* kTemporaryMark = ".tmp-";

std::string RandomHex() {
  std::random_device azar;
  char buf[17];
  // Two 32-bit values give 16 hex digits, and the terminating null fills the 17th byte.
  std::snprintf(buf, sizeof buf, "%08x%08x", azar(), azar());
  return buf;
}
}  // namespace

int Files::CreateTemporary(const std::string& path, std::string* name) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    *name = path + kTemporaryMark + std::to_string(::getpid()) + "-" + RandomHex();
    const int fd = ::open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a name already taken earns another try; other errors return at once with errno intact
    // for the caller's message.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void Files::RemoveStaleTemporaries(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  const time_t now = ::time(nullptr);
  while (dirent* e = ::readdir(d)) {
    const std::string entry = e->d_name;
    const size_t mark = entry.rfind(kTemporaryMark);
    // "<file>.tmp-<pid>-<random>", or the single "<file>.tmp" that older versions wrote.
    const bool legacy = entry.size() > 4 && entry.compare(entry.size() - 4, 4, ".tmp") == 0;
    if (mark == std::string::npos && !legacy) continue;
    const std::string path = dir + "/" + entry;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // The old form holds no process id to test, so it goes at any age. For the newer form, an age
    // of 3601 seconds is enough, while 3600 still leads to the process test.
    bool stale = legacy || now - st.st_mtime > 3600;
    if (!stale && mark != std::string::npos) {
      char* end = nullptr;
      const long pid = std::strtol(entry.c_str() + mark + std::strlen(kTemporaryMark), &end, 10);
      if (pid <= 0 || !end || *end != '-') continue;  // not one of ours
      // Signal 0 delivers nothing and only tests for the process. Only ESRCH proves it gone: EPERM
      // means it runs under another user, so its file stays.
      stale = ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    }
    if (stale) ::unlink(path.c_str());
  }
  ::closedir(d);
}

std::string Files::WriteAtomic(const std::string& path, const std::string& bytes) {
  std::string tmp;
  int fd = CreateTemporary(path, &tmp);
  if (fd < 0) return "cannot create " + tmp + ": " + std::strerror(errno);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string err = "cannot write " + tmp + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return err;
    }
    // A write may take fewer bytes than asked: if 4 of 10 go out, the next call sends the 6 from
    // offset 4.
    done += static_cast<size_t>(n);
  }
  // Flushed before the rename, or a crash could leave the final name on content that never reached
  // the disk.
  if (::fsync(fd) != 0) {
    std::string err = "cannot flush " + tmp + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(tmp.c_str());
    return err;
  }
  // Some file systems report a failed write only when the file is closed.
  if (::close(fd) != 0) {
    std::string err = "cannot write " + tmp + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return err;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    std::string err = "cannot replace " + path + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return err;
  }
  // The new name itself is kept safe by flushing the folder that holds it.
  const size_t slash = path.rfind('/');
  // "a.txt" gives ".", "/a.txt" gives "/" and "/d/a.txt" gives "/d".
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
#ifdef __EMSCRIPTEN__
  // In a browser the file is kept once the data folder is copied to IndexedDB.
  web_storage::Persist();
#endif
  return "";
}

bool Files::Rename(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

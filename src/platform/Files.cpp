#include "Files.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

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
  ::mkdir(d.c_str(), 0755);
  DataDirOverride() = d;
}

std::string Files::RasterCacheDir() { return DataDir() + "/raster-cache"; }

bool Files::Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool Files::IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> Files::ReadAll(const std::string& path, size_t maxBytes) {
  if (!IsRegularFile(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data;
  char buf[65536];
  while (in) {
    in.read(buf, sizeof buf);
    data.append(buf, static_cast<size_t>(in.gcount()));
    if (data.size() > maxBytes) return std::nullopt;
  }
  return data;
}

std::string Files::WriteAtomic(const std::string& path, const std::string& bytes) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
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
    done += static_cast<size_t>(n);
  }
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
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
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

std::string Files::GameFile(const std::string& name, const std::string& buildPath) {
#ifdef ZORVIK_SHARE_FROM_BIN
  // The folder of the running program, read once (/proc/self/exe; SDL's base path elsewhere).
  static const std::string installed = [] {
    std::string base;
    if (char* p = SDL_GetBasePath()) {
      base = p;
      SDL_free(p);
    }
    return base.empty() ? base : base + ZORVIK_SHARE_FROM_BIN + "/";
  }();
  if (!installed.empty() && Exists(installed + name)) return installed + name;
#else
  (void)name;
#endif
  return buildPath;
}

#include "RasterCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <lz4.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

// The file: this mark, width, height, pixel format, a byte-order mark, the checksum of the rows
// packed together, the length of their LZ4 block and a spare word; then that block. Numbers are
// in the machine's own byte order (a cache is never moved between machines of another kind; if
// it were, the mark would not match).
constexpr char kMark[8] = {'Z', 'V', 'R', 'A', 'S', 'T', 'R', '2'};
constexpr uint32_t kOrderMark = 0x01020304;
struct Header {
  char mark[8];
  uint32_t w, h, format, order;
  uint64_t checksum;
  uint32_t packed, spare;
};
static_assert(sizeof(Header) == 40);
constexpr const char* kSuffix = ".raster";
// A temporary file this old was left by a writer that stopped: it is removed.
constexpr int64_t kStaleTemporaryNs = 60'000'000'000;

constexpr uint64_t kP1 = 0x9E3779B185EBCA87ull, kP2 = 0xC2B2AE3D27D4EB4Full, kP3 = 0x165667B19E3779F9ull,
                   kP4 = 0x85EBCA77C2B2AE63ull, kP5 = 0x27D4EB2F165667C5ull;
uint64_t Rotl(uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }
uint64_t Round(uint64_t acc, uint64_t in) { return Rotl(acc + in * kP2, 31) * kP1; }
uint64_t Merge(uint64_t acc, uint64_t v) { return (acc ^ Round(0, v)) * kP1 + kP4; }
uint64_t Read64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

int64_t NowNs() {
  timespec t{};
  clock_gettime(CLOCK_REALTIME, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

bool EndsWith(const std::string& s, const char* end) {
  const size_t n = std::strlen(end);
  return s.size() >= n && s.compare(s.size() - n, n, end) == 0;
}

bool ReadFully(int fd, void* to, size_t size) {
  auto* p = static_cast<uint8_t*>(to);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteFully(int fd, const void* from, size_t size) {
  auto* p = static_cast<const uint8_t*>(from);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::atomic<unsigned> g_temporaries{0};

// The folder and every one above it that is missing.
void MakeFolders(const std::string& dir) {
  for (size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1))
    ::mkdir(dir.substr(0, slash).c_str(), 0700);
  ::mkdir(dir.c_str(), 0700);
}

}  // namespace

RasterCache::RasterCache(std::string dir, size_t budgetBytes, uint64_t reserveBytes, bool readOnly)
    : dir_(std::move(dir)), budget_(budgetBytes), reserve_(reserveBytes), readOnly_(readOnly) {
  while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
}

// Four lanes of multiply-rotate rounds over 32-byte blocks, then the tail (the xxHash64 scheme).
uint64_t RasterCache::Hash(const void* data, size_t size, uint64_t seed) {
  const auto* p = static_cast<const uint8_t*>(data);
  const uint8_t* end = p + size;
  uint64_t h;
  if (size >= 32) {
    uint64_t v1 = seed + kP1 + kP2, v2 = seed + kP2, v3 = seed, v4 = seed - kP1;
    for (; p + 32 <= end; p += 32) {
      v1 = Round(v1, Read64(p));
      v2 = Round(v2, Read64(p + 8));
      v3 = Round(v3, Read64(p + 16));
      v4 = Round(v4, Read64(p + 24));
    }
    h = Rotl(v1, 1) + Rotl(v2, 7) + Rotl(v3, 12) + Rotl(v4, 18);
    h = Merge(Merge(Merge(Merge(h, v1), v2), v3), v4);
  } else {
    h = seed + kP5;
  }
  h += static_cast<uint64_t>(size);
  for (; p + 8 <= end; p += 8) h = Rotl(h ^ Round(0, Read64(p)), 27) * kP1 + kP4;
  for (; p < end; ++p) h = Rotl(h ^ (*p * kP5), 11) * kP1;
  h ^= h >> 33;
  h *= kP2;
  h ^= h >> 29;
  h *= kP3;
  h ^= h >> 32;
  return h;
}

std::string RasterCache::Name(const std::string& content, const std::string& salt, int fullW, int fullH, int x, int y,
                              int w, int h) {
  const uint64_t s = Hash(salt.data(), salt.size(), 0);
  const uint64_t a = Hash(content.data(), content.size(), s), b = Hash(content.data(), content.size(), ~s);
  char name[160];
  std::snprintf(name, sizeof name, "%016llx%016llx-%zu-%dx%d-%d_%d_%dx%d%s", static_cast<unsigned long long>(a),
                static_cast<unsigned long long>(b), content.size(), fullW, fullH, x, y, w, h, kSuffix);
  return name;
}

std::optional<RasterCache::Raster> RasterCache::Find(const std::string& name, int w, int h) {
  Raster r;
  const bool found = FindInto(name, w, h, [&](uint32_t format, int& pitch) {
    r.w = w;
    r.h = h;
    r.format = format;
    r.pixels.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
    pitch = w * 4;
    return r.pixels.data();
  });
  if (!found) return std::nullopt;
  return r;
}

bool RasterCache::FindInto(const std::string& name, int w, int h,
                           const std::function<uint8_t*(uint32_t format, int& pitch)>& into) {
  if (w <= 0 || h <= 0) return false;
  const std::string path = dir_ + "/" + name;
  // No link followed and no wait: a FIFO in a raster's place is not a raster.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (!readOnly_) Forget(name);
    return false;
  }
  const size_t row = static_cast<size_t>(w) * 4, bytes = row * static_cast<size_t>(h);
  bool found = false, refused = false;  // refused: whole, but the caller had no room for it
  struct stat st {};
  Header head{};
  if (bytes <= static_cast<size_t>(LZ4_MAX_INPUT_SIZE) && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) > sizeof head && ReadFully(fd, &head, sizeof head) &&
      std::memcmp(head.mark, kMark, sizeof kMark) == 0 && head.order == kOrderMark &&
      head.w == static_cast<uint32_t>(w) && head.h == static_cast<uint32_t>(h) &&
      static_cast<uint64_t>(st.st_size) == sizeof head + head.packed &&
      head.packed <= static_cast<uint32_t>(LZ4_compressBound(static_cast<int>(bytes)))) {
    std::vector<char> block(head.packed);
    int pitch = 0;
    uint8_t* to = nullptr;
    if (ReadFully(fd, block.data(), block.size())) {
      to = into(head.format, pitch);
      refused = !to || pitch < 0 || static_cast<size_t>(pitch) < row;
    }
    if (to && !refused) {
      // The checksum is of the rows packed together: rows apart are unpacked beside them first.
      std::vector<uint8_t> packed(static_cast<size_t>(pitch) == row ? 0 : bytes);
      uint8_t* rows = packed.empty() ? to : packed.data();
      found = LZ4_decompress_safe(block.data(), reinterpret_cast<char*>(rows), static_cast<int>(block.size()),
                                  static_cast<int>(bytes)) == static_cast<int>(bytes) &&
              Hash(rows, bytes, bytes) == head.checksum;
      for (int y = 0; found && !packed.empty() && y < h; ++y)
        std::memcpy(to + static_cast<size_t>(y) * pitch, packed.data() + y * row, row);
    }
  }
  const size_t fileBytes = static_cast<size_t>(st.st_size);
  if (found) {
    // Marked as used, for this process and for the next one that looks at the folder.
    if (!readOnly_) ::futimens(fd, nullptr);
    ::close(fd);
    if (!readOnly_) Touch(name, fileBytes);
    return true;
  }
  ::close(fd);
  if (!refused && !readOnly_) {
    // Damaged, cut short or not ours: it goes, and the raster is made and stored again.
    ::unlink(path.c_str());
    Forget(name);
  }
  return false;
}

bool RasterCache::Store(const std::string& name, int w, int h, uint32_t format, const void* pixels, int pitch) {
  if (readOnly_ || w <= 0 || h <= 0 || !pixels || pitch < w * 4) return false;
  const size_t row = static_cast<size_t>(w) * 4, bytes = row * static_cast<size_t>(h);
  if (bytes > static_cast<size_t>(LZ4_MAX_INPUT_SIZE)) return false;
  // The checksum is of the rows packed together, as they are compressed.
  std::vector<uint8_t> packed;
  const uint8_t* data = static_cast<const uint8_t*>(pixels);
  if (static_cast<size_t>(pitch) != row) {
    packed.resize(bytes);
    for (int y = 0; y < h; ++y) std::memcpy(packed.data() + y * row, data + static_cast<size_t>(y) * pitch, row);
    data = packed.data();
  }
  std::vector<char> block(static_cast<size_t>(LZ4_compressBound(static_cast<int>(bytes))));
  const int blockBytes = LZ4_compress_default(reinterpret_cast<const char*>(data), block.data(), static_cast<int>(bytes),
                                              static_cast<int>(block.size()));
  if (blockBytes <= 0 || sizeof(Header) + static_cast<size_t>(blockBytes) > budget_) return false;
  Header head{};
  std::memcpy(head.mark, kMark, sizeof kMark);
  head.w = static_cast<uint32_t>(w);
  head.h = static_cast<uint32_t>(h);
  head.format = format;
  head.order = kOrderMark;
  head.checksum = Hash(data, bytes, bytes);
  head.packed = static_cast<uint32_t>(blockBytes);
  const size_t fileBytes = sizeof head + head.packed;

  MakeFolders(dir_);
  // A disk short of space keeps it for what matters more than a raster made again.
  struct statvfs fs {};
  if (::statvfs(dir_.c_str(), &fs) != 0 ||
      static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize < reserve_ + fileBytes)
    return false;
  const std::string path = dir_ + "/" + name;
  const std::string tmp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++g_temporaries);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  // No flush to the disk: a file lost or damaged in a crash is only a raster to make again.
  bool ok = WriteFully(fd, &head, sizeof head) && WriteFully(fd, block.data(), head.packed);
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  TouchLocked(name, fileBytes);
  TrimLocked(name);
  return true;
}

void RasterCache::RemoveOldFolder(const std::string& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return;
  if (S_ISLNK(st.st_mode)) {
    ::unlink(dir.c_str());
    return;
  }
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (EndsWith(name, kSuffix) || name.find(std::string(kSuffix) + ".tmp-") != std::string::npos)
      ::unlinkat(fd, name.c_str(), 0);
  }
  ::closedir(d);
  ::rmdir(dir.c_str());  // only once nothing else is left in it
}

size_t RasterCache::Bytes() {
  std::lock_guard<std::mutex> lock(mutex_);
  ScanLocked();
  return total_;
}

void RasterCache::ScanLocked() {
  if (scanned_) return;
  scanned_ = true;
  DIR* d = ::opendir(dir_.c_str());
  if (!d) return;
  const int64_t now = NowNs();
  while (dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    const std::string path = dir_ + "/" + name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const int64_t mtime = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    if (name.find(std::string(kSuffix) + ".tmp-") != std::string::npos) {
      if (now - mtime > kStaleTemporaryNs) ::unlink(path.c_str());
    } else if (EndsWith(name, kSuffix) && !files_.count(name)) {
      files_[name] = {static_cast<size_t>(st.st_size), mtime};
      total_ += static_cast<size_t>(st.st_size);
    }
  }
  ::closedir(d);
}

void RasterCache::Touch(const std::string& name, size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  TouchLocked(name, bytes);
}

void RasterCache::TouchLocked(const std::string& name, size_t bytes) {
  ScanLocked();
  Entry& e = files_[name];
  total_ = total_ - e.bytes + bytes;
  e.bytes = bytes;
  tick_ = e.used = std::max(NowNs(), tick_ + 1);
}

void RasterCache::Forget(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = files_.find(name); it != files_.end()) {
    total_ -= it->second.bytes;
    files_.erase(it);
  }
}

// The files used longest ago are removed until the rest fit the budget; `keep` stays.
void RasterCache::TrimLocked(const std::string& keep) {
  while (total_ > budget_) {
    auto oldest = files_.end();
    for (auto it = files_.begin(); it != files_.end(); ++it)
      if (it->first != keep && (oldest == files_.end() || it->second.used < oldest->second.used)) oldest = it;
    if (oldest == files_.end()) return;
    ::unlink((dir_ + "/" + oldest->first).c_str());
    total_ -= oldest->second.bytes;
    files_.erase(oldest);
  }
}

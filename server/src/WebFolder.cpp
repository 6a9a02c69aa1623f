#include "WebFolder.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include <fstream>
#include <sstream>

namespace research {
namespace {

// Larger files are not served from memory: the page's biggest, the wasm, is a few MB.
constexpr off_t kMaxFileBytes = 64 << 20;

std::string TypeOf(const std::string& path) {
  const auto dot = path.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : path.substr(dot + 1);
  if (ext == "html") return "text/html; charset=utf-8";
  if (ext == "js") return "application/javascript";
  // Browsers compile a wasm file while it streams in only when it comes as application/wasm.
  if (ext == "wasm") return "application/wasm";
  if (ext == "json") return "application/json";
  if (ext == "css") return "text/css";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "webmanifest") return "application/manifest+json";
  return "application/octet-stream";
}

// Plain names only: no segment that starts with a dot (".", "..", hidden files such as .env or
// .git), no backslash, no percent escape, no control byte.
bool SafePath(const std::string& path) {
  if (path.empty() || path[0] != '/') return false;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string segment = path.substr(start, end - start);
    if (segment.starts_with('.')) return false;
    start = end + 1;
  }
  for (unsigned char c : path)
    if (c < 0x20 || c == 0x7f || c == '\\' || c == '%') return false;
  return true;
}

// Whether `path`, with every link followed, still lies inside the folder `dir`.
bool Inside(const std::string& dir, const std::string& path) {
  char* realDir = ::realpath(dir.c_str(), nullptr);
  char* realPath = ::realpath(path.c_str(), nullptr);
  const std::string d = realDir ? realDir : "";
  const std::string p = realPath ? realPath : "";
  std::free(realDir);
  std::free(realPath);
  return !d.empty() && !p.empty() && p.size() > d.size() && p.starts_with(d) &&
         (d.back() == '/' || p[d.size()] == '/');
}

// A regular file of the folder: its bytes and the validator that names this version of them.
struct FileVersion {
  std::string bytes;
  std::string etag;
};

std::optional<FileVersion> ReadRegularFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  char tag[96];
  std::snprintf(tag, sizeof tag, "\"%llx-%llx-%llx.%09ld\"", static_cast<unsigned long long>(st.st_ino),
                static_cast<unsigned long long>(st.st_size), static_cast<unsigned long long>(st.st_mtim.tv_sec),
                static_cast<long>(st.st_mtim.tv_nsec));
  return FileVersion{bytes.str(), tag};
}

// If-None-Match: "*", or a list of tags (weak ones compared as if strong, as a GET may).
bool Matches(const std::string& ifNoneMatch, const std::string& etag) {
  std::size_t at = 0;
  while (at < ifNoneMatch.size()) {
    std::size_t end = ifNoneMatch.find(',', at);
    if (end == std::string::npos) end = ifNoneMatch.size();
    std::string one = ifNoneMatch.substr(at, end - at);
    const auto first = one.find_first_not_of(" \t");
    const auto last = one.find_last_not_of(" \t");
    one = first == std::string::npos ? "" : one.substr(first, last - first + 1);
    if (one.rfind("W/", 0) == 0) one.erase(0, 2);
    if (one == "*" || one == etag) return true;
    at = end + 1;
  }
  return false;
}

}  // namespace

bool WebFolder::Usable() const {
  struct stat st {};
  return ::stat(dir_.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<Response> WebFolder::Serve(const std::string& method, const std::string& path, bool gzipAccepted,
                                         const std::string& ifNoneMatch) const {
  if ((method != "GET" && method != "HEAD") || path.rfind("/api/", 0) == 0 || !SafePath(path)) return std::nullopt;
  const std::string name = path.back() == '/' ? path + "index.html" : path;
  const std::string file = dir_ + name;
  // Only files of the folder itself: a link that leads out of it is not followed.
  if (!Inside(dir_, file)) return std::nullopt;
  gzipAccepted = gzipAccepted && Inside(dir_, file + ".gz");
  std::optional<FileVersion> version;
  Response r;
  if (gzipAccepted && (version = ReadRegularFile(file + ".gz")) && ReadRegularFile(file)) {
    r.headers.emplace_back("Content-Encoding", "gzip");
  } else if (!(version = ReadRegularFile(file))) {
    return std::nullopt;
  }
  r.headers.emplace_back("Content-Type", TypeOf(name));
  r.headers.emplace_back("Vary", "Accept-Encoding");
  // Asked again each time, but a file the browser holds costs only the question.
  r.headers.emplace_back("Cache-Control", "no-cache");
  r.headers.emplace_back("ETag", version->etag);
  if (!ifNoneMatch.empty() && Matches(ifNoneMatch, version->etag)) {
    r.status = 304;
    return r;
  }
  r.status = 200;
  r.body = std::move(version->bytes);
  return r;
}

}  // namespace research
